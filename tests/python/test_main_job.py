"""The main job as a user runs it: the example recipe in examples/ built by the installed kuvo-build in a
subprocess and by build_system in Python. Both give the recipe's composition; the MOL2 files, read back by
MDAnalysis with its own masses, have the target density and, when placement printed no warning, no two
clash atoms (all but "H") of different molecules within 2.5 Angstrom under periodic boundaries."""
import collections
import os
import pathlib
import subprocess
import sys
import warnings

import numpy as np
import pytest

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import MDAnalysis as mda
    from MDAnalysis.lib.distances import capped_distance
    from MDAnalysis.topology.guessers import guess_masses

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples/mixed_box.yaml"
AVOGADRO_SCALED = 0.602214076  # N_A x 1e-24: g/cm^3 to g/mol per cubic Angstrom
DENSITY = 0.7
# 4 chains of 8 CH2CH2 units with a hydrogen at each end, 300 waters, 60 ethanols.
COMPOSITION = collections.Counter(C=4 * 16 + 60 * 2, H=4 * 34 + 300 * 2 + 60 * 6, O=300 + 60)


def check_box(path, printed):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        universe = mda.Universe(str(path))
    lines = path.read_text().splitlines()
    # MDAnalysis's MOL2 reader skips the CRYSIN record.
    box = np.array([float(v) for v in lines[lines.index("@<TRIPOS>CRYSIN") + 1].split()[:6]])
    np.testing.assert_allclose(box[3:], 90.0)
    assert collections.Counter(universe.atoms.types) == COMPOSITION
    masses = guess_masses(universe.atoms.types)
    assert masses.sum() / (np.prod(box[:3]) * AVOGADRO_SCALED) == pytest.approx(DENSITY, abs=1e-3)
    clash_atoms = universe.atoms[universe.atoms.types != "H"]
    pairs, distances = capped_distance(clash_atoms.positions, clash_atoms.positions, 2.5, box=box)
    between = clash_atoms.resids[pairs[:, 0]] != clash_atoms.resids[pairs[:, 1]]
    if "Warning" not in printed:
        assert not between.any(), distances[between].min()
    return universe


def test_example_recipe_through_build_system(kuvo, tmp_path, capfd):
    system = kuvo.build_system(str(EXAMPLE))
    printed = capfd.readouterr().out
    assert collections.Counter(system.get_elements()) == COMPOSITION
    system.to_file(str(tmp_path / "box.mol2"))
    universe = check_box(tmp_path / "box.mol2", printed)
    assert len(universe.residues) == 4 + 300 + 60


def test_example_recipe_through_kuvo_build(tmp_path):
    command = pathlib.Path(sys.executable).parent / "kuvo-build"
    if not command.is_file():
        pytest.fail(f"kuvo-build is not installed beside {sys.executable}; run scripts/test.sh")
    env = {k: v for k, v in os.environ.items() if k != "RULVA_NUM_THREADS"}
    done = subprocess.run([str(command), "-r", str(EXAMPLE), "-o", "box.mol2"], cwd=tmp_path, env=env,
                          capture_output=True, text=True, timeout=600)
    assert (done.returncode, done.stderr) == (0, "")
    lines = done.stdout.splitlines()
    assert lines[-4:] == ["System built successfully.", "  Atoms: 1640", "  Bonds: 1276", "Saved to box.mol2"]
    assert "  - [Polymer] PE: degree=8, n_chains=4, tacticity=Atactic" in lines
    universe = check_box(tmp_path / "box.mol2", done.stdout)
    assert len(universe.residues) == 4 + 300 + 60
