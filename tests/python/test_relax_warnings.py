"""A relaxation that leaves a bond torn says so, verbose or not: the report's abnormal-bond warnings are
printed after every relaxation of a system or a molecule, and nothing else of the report without verbose."""
import pytest

TORN_MOL = """torn
  kuvo

  2  1  0  0  0  0  0  0  0  0999 V2000
    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    3.5000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
  1  2  1  0  0  0  0
M  END
"""

TORN_MOL2 = """@<TRIPOS>MOLECULE
torn
2 1 0 0 0
SMALL
USER_CHARGES

@<TRIPOS>ATOM
      1 C1          0.0000    0.0000    0.0000 C         1 TORN       0.0000
      2 C2          3.5000    0.0000    0.0000 C         1 TORN       0.0000
@<TRIPOS>BOND
     1     1     2    1
@<TRIPOS>CRYSIN
   20.0000   20.0000   20.0000   90.0000   90.0000   90.0000 1 1
"""


@pytest.mark.parametrize("kind", ["Molecule", "System"])
def test_torn_bonds_are_reported_without_verbose(kuvo, tmp_path, capfd, kind):
    if kind == "Molecule":
        path = tmp_path / "torn.mol"
        path.write_text(TORN_MOL)
        torn = kuvo.Molecule.from_file(str(path))
    else:
        path = tmp_path / "torn.mol2"
        path.write_text(TORN_MOL2)
        torn = kuvo.System.from_file(str(path))
    capfd.readouterr()
    torn.relax(steps=1, verbose=False)
    lines = capfd.readouterr().out.splitlines()
    assert lines[0] == "!!! ABNORMAL BONDS DETECTED (1 total) !!!"
    assert lines[1].startswith("  Bond 1-2 : Length 3.")
    assert len(lines) == 2
    torn.relax(verbose=False)  # relaxed whole, it has nothing to say
    assert capfd.readouterr().out == ""
