"""The Molecule class from Python: its surface, files checked by RDKit and Open Babel, polymers
checked by RDKit's graph and stereo perception, relaxation and charges, and the error table."""
import inspect
import math
import types

import numpy as np
import pytest
from openbabel import pybel
from rdkit import Chem
from rdkit.Chem import AllChem

from polymer_probe import signed_volumes
from polymer_probe import to_rdkit as chain_to_rdkit
from structure_peers import DATA, MOL2_FIXTURES, MOL_FIXTURES, obabel_read, rdkit_read, same_bonds

# The class's method table, in order, with each text signature.
METHODS = [
    ("from_smiles", "(smiles, name=None)"),
    ("from_rdkit", "(mol, name=None)"),
    ("from_file", "(path, name=None, format=None)"),
    ("from_polymer",
     "(monomer, degree, head=None, tail=None, h_leaving=None, t_leaving=None, tacticity=None, name=None)"),
    ("to_file", "($self, path)"),
    ("relax", "($self, steps=None, threshold=None, verbose=True, num_threads=0, cutoff=6.0, history_size=10)"),
    ("get_positions", "($self)"),
    ("get_bonds", "($self)"),
    ("get_charges", "($self)"),
    ("get_elements", "($self)"),
    ("assign_partial_charges", "($self)"),
    ("to_rdkit", "($self)"),
    ("to_openff", "($self, forcefield=None)"),
    ("from_openff", "(obj)"),
]
STATIC = {"from_smiles", "from_rdkit", "from_file", "from_polymer", "from_openff"}

WATER_MOL = """water
  hand-written

  3  2  0  0  0  0  0  0  0  0999 V2000
    0.0000    0.0000    0.1173 O   0  0  0  0  0  0  0  0  0  0  0  0
    0.0000    0.7572   -0.4692 H   0  0  0  0  0  0  0  0  0  0  0  0
    0.0000   -0.7572   -0.4692 H   0  0  0  0  0  0  0  0  0  0  0  0
  1  2  1  0
  1  3  1  0
M  END
"""
EMPTY_MOL = "empty\n\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n"


def mol2_text(positions, name="many"):
    """A MOL2 file of unbonded carbons at the given positions."""
    atoms = "".join(f"{k + 1} C {x} {y} {z} C.3 1 {name} 0.0\n" for k, (x, y, z) in enumerate(positions))
    return f"@<TRIPOS>MOLECULE\n{name}\n{len(positions)} 0 0 0 0\nSMALL\nNO_CHARGES\n\n@<TRIPOS>ATOM\n{atoms}"


def write(path, text):
    path.write_text(text)
    return path


def rdkit_graph(molecule, positions=None):
    """The molecule as RDKit sees its atoms and bonds alone, every hydrogen explicit (independent of
    kuvo's own RDKit export)."""
    chain = types.SimpleNamespace(elements=molecule.get_elements(), bonds=molecule.get_bonds())
    return chain_to_rdkit(chain, positions)


def canonical(smiles):
    return Chem.MolToSmiles(Chem.AddHs(Chem.MolFromSmiles(smiles)))


def test_method_table_signatures_and_kinds(kuvo):
    cls = kuvo.Molecule
    members = [name for name in vars(cls) if not name.startswith("__")]
    assert members == [name for name, _ in METHODS] + ["n_atoms", "name"]
    for name, signature in METHODS:
        assert getattr(cls, name).__text_signature__ == signature, name
        assert isinstance(inspect.getattr_static(cls, name), staticmethod) == (name in STATIC), name
    for name in ("n_atoms", "name"):
        assert inspect.isdatadescriptor(vars(cls)[name]) and vars(cls)[name].__set__ is not None
        with pytest.raises(AttributeError):
            setattr(kuvo.Molecule.from_smiles("C"), name, 1)


def test_getters_copy_the_value_out(kuvo):
    molecule = kuvo.Molecule.from_smiles("C=O")
    assert (molecule.name, molecule.n_atoms) == ("MOL", 4)
    assert molecule.get_elements() == ["C", "O", "H", "H"]
    assert molecule.get_bonds() == [(0, 1, 2.0), (0, 2, 1.0), (0, 3, 1.0)]
    assert sum(molecule.get_charges()) == pytest.approx(0.0, abs=1e-12)
    first, second = molecule.get_positions(), molecule.get_positions()
    assert first.dtype == np.float64 and first.shape == (4, 3) and first is not second
    first[:] = 0.0
    np.testing.assert_array_equal(second, molecule.get_positions())
    assert not np.all(second == 0.0)
    assert kuvo.Molecule.from_smiles("C=O", name="formaldehyde").name == "formaldehyde"


def test_a_molecule_without_atoms(kuvo, tmp_path):
    empty = kuvo.Molecule.from_file(str(write(tmp_path / "empty.mol", EMPTY_MOL)))
    positions = empty.get_positions()
    assert positions.shape == (0, 3) and positions.dtype == np.float64
    assert (empty.n_atoms, empty.get_bonds(), empty.get_charges(), empty.get_elements()) == (0, [], [], [])
    empty.relax(verbose=False)
    empty.assign_partial_charges()
    empty.to_file(str(tmp_path / "again.mol"))
    assert kuvo.Molecule.from_file(str(tmp_path / "again.mol")).n_atoms == 0


# ---- files --------------------------------------------------------------------------------------


@pytest.mark.parametrize("name", MOL_FIXTURES + MOL2_FIXTURES)
def test_peer_written_files_read_as_the_peers_read_them(kuvo, name):
    path = DATA / name
    if name in MOL2_FIXTURES:
        theirs, bonds = obabel_read(path)
        molecule = kuvo.Molecule.from_file(str(path))
        np.testing.assert_allclose(molecule.get_charges(), [a[2] for a in theirs], atol=1e-12)
    else:
        theirs, bonds = rdkit_read(path)
        molecule = kuvo.Molecule.from_file(str(path), format="mol")  # .sdf is no format of its own
    assert molecule.get_elements() == [a[0] for a in theirs]
    np.testing.assert_allclose(molecule.get_positions(), [a[1] for a in theirs], atol=1e-12)
    assert same_bonds(molecule.get_bonds()) == same_bonds(bonds)
    assert molecule.name == "MOL"


# Neutral, charged, aromatic and hetero-atom molecules, with a multi-fragment salt.
WRITTEN = ["Oc1ccccc1", "CC(=O)[O-]", "C[NH3+]", "c1ccncc1", "OCCN", "FC(F)(F)C#N", "[Na+].[Cl-]"]


@pytest.mark.parametrize("smiles", WRITTEN)
def test_written_files_read_back_in_rdkit_and_open_babel(kuvo, tmp_path, smiles):
    molecule = kuvo.Molecule.from_smiles(smiles, name="written by kuvo")
    elements, positions = molecule.get_elements(), molecule.get_positions()
    bonds = same_bonds(molecule.get_bonds())

    molecule.to_file(str(tmp_path / "out.mol"))
    atoms, their_bonds = rdkit_read(tmp_path / "out.mol")
    assert [a[0] for a in atoms] == elements
    np.testing.assert_allclose([a[1] for a in atoms], positions, atol=5.1e-5)  # four decimals
    assert same_bonds(their_bonds) == bonds
    assert Chem.MolFromMolFile(str(tmp_path / "out.mol"), sanitize=False).GetProp("_Name") == "written by kuvo"

    molecule.to_file(str(tmp_path / "out.mol2"))
    atoms, their_bonds = obabel_read(tmp_path / "out.mol2")
    assert [a[0] for a in atoms] == elements
    np.testing.assert_allclose([a[1] for a in atoms], positions, atol=5.1e-7)  # six decimals
    np.testing.assert_allclose([a[2] for a in atoms], molecule.get_charges(), atol=5.1e-7)
    # Open Babel perceives aromaticity itself; only order-1.5 bonds may read as aromatic.
    assert [(i, j) for i, j, _ in same_bonds(their_bonds)] == [(i, j) for i, j, _ in bonds]
    assert {order for *_, order in same_bonds(their_bonds)} <= {order for *_, order in bonds}


def test_file_names_and_formats(kuvo, tmp_path):
    mol2 = write(tmp_path / "phenol.MOL2", (DATA / "obabel_phenol.mol2").read_text())
    assert kuvo.Molecule.from_file(str(mol2)).n_atoms == 13  # the extension is lower-cased
    text = write(tmp_path / "water.txt", WATER_MOL)
    water = kuvo.Molecule.from_file(str(text), format="Mol", name="H2O")
    assert (water.name, water.get_elements()) == ("H2O", ["O", "H", "H"])  # not the file's "water"
    assert kuvo.Molecule.from_file(str(text), format="mol").name == "MOL"

    target = tmp_path / "upper.MOL"
    water.to_file(str(target))
    assert target.read_text().splitlines()[0] == "H2O"
    water.to_file(str(tmp_path / "water.mol2"))
    records = [line for line in (tmp_path / "water.mol2").read_text().splitlines() if line.startswith("@<TRIPOS>")]
    assert records == ["@<TRIPOS>MOLECULE", "@<TRIPOS>ATOM", "@<TRIPOS>BOND"]  # no CRYSIN
    assert (tmp_path / "water.mol2").read_text().splitlines()[1] == "KUVO_System"


@pytest.mark.parametrize("file_name, text, format, exception, message", [
    ("water.xyz", WATER_MOL, None, ValueError, "Unsupported file format: xyz"),
    ("missing.xyz", None, None, OSError, "Failed to read file: No such file or directory (os error 2)"),
    (".mol", WATER_MOL, None, ValueError, "Unsupported file format: "),
    ("water.", WATER_MOL, None, ValueError, "Unsupported file format: "),
    ("water.mol", WATER_MOL, "SDF", ValueError, "Unsupported file format: sdf"),
    ("latin1.mol", b"caf\xe9\n" + WATER_MOL.encode()[6:], None, OSError,
     "Failed to read file: stream did not contain valid UTF-8"),
    ("short.mol", "title\n", None, RuntimeError, "Failed to parse MOL: Unexpected EOF in MOL counts line"),
    ("bond.mol2", mol2_text([(0, 0, 0)]) + "@<TRIPOS>BOND\n1 1 9 1\n", None, RuntimeError,
     "Failed to parse MOL2: Unknown atom id in MOL2 bond: 9"),
])
def test_from_file_errors(kuvo, tmp_path, file_name, text, format, exception, message):
    path = tmp_path / file_name
    if isinstance(text, bytes):
        path.write_bytes(text)
    elif text is not None:
        path.write_text(text)
    with pytest.raises(exception) as raised:
        kuvo.Molecule.from_file(str(path), format=format)
    assert type(raised.value) is exception and str(raised.value) == message


@pytest.mark.parametrize("file_name", ["water", "water.sdf", "water.mol.txt", ".mol"])
def test_to_file_refuses_other_extensions_before_writing(kuvo, tmp_path, file_name):
    water = kuvo.Molecule.from_smiles("O")
    with pytest.raises(ValueError) as raised:
        water.to_file(str(tmp_path / file_name))
    assert str(raised.value) == "Supported formats for Molecule.to_file: .mol, .mol2"
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("suffix, message", [("mol", "Failed to write MOL: "), ("mol2", "Failed to write MOL2: ")])
def test_to_file_reports_a_failed_write_as_an_io_error(kuvo, tmp_path, suffix, message):
    with pytest.raises(OSError) as raised:
        kuvo.Molecule.from_smiles("O").to_file(str(tmp_path / "missing" / f"water.{suffix}"))
    assert str(raised.value) == message + "No such file or directory (os error 2)"


def test_paths_with_a_nul_character_touch_no_file(kuvo, tmp_path):
    water = kuvo.Molecule.from_smiles("O")
    for call in (lambda p: kuvo.Molecule.from_file(p), water.to_file):
        with pytest.raises(ValueError) as raised:
            call(str(tmp_path / "a\0b.mol"))
        assert str(raised.value) == "Path contains a NUL character"
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("positions, message", [
    ([(k * 1.5, 0.0, 0.0) for k in range(1000)], "Too many atoms for a MOL file: 1000 (at most 999)"),
    ([(0.0, 0.0, 0.0), (123456.0, 0.0, 0.0)], "Coordinate too wide for a MOL file: '123456.0000' (atom index 1)"),
])
def test_mol_files_that_would_read_back_differently_are_refused(kuvo, tmp_path, positions, message):
    molecule = kuvo.Molecule.from_file(str(write(tmp_path / "in.mol2", mol2_text(positions))))
    target = write(tmp_path / "out.mol", "earlier contents\n")
    with pytest.raises(ValueError) as raised:
        molecule.to_file(str(target))
    assert str(raised.value) == "Failed to write MOL: " + message
    assert target.read_text() == "earlier contents\n"  # written whole or not at all
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in.mol2", "out.mol"]
    # MOL2 has room for them, and reads back the same.
    molecule.to_file(str(tmp_path / "out.mol2"))
    again = kuvo.Molecule.from_file(str(tmp_path / "out.mol2"))
    np.testing.assert_array_equal(again.get_positions(), molecule.get_positions())


def test_names_are_sanitised_in_file_fields(kuvo, tmp_path):
    # The title becomes the MOL title (blanks kept, controls dropped, no record separator) and, read
    # back, every atom's residue name, which MOL2 writes in a white-space separated column.
    source = write(tmp_path / "in.mol", "MY MOL\t1\n" + WATER_MOL.split("\n", 1)[1])
    water = kuvo.Molecule.from_file(str(source), name="my\tmol $$$$ 2")
    water.to_file(str(tmp_path / "out.mol"))
    mol = Chem.MolFromMolFile(str(tmp_path / "out.mol"), removeHs=False)
    assert mol.GetProp("_Name") == "mymol _$$$ 2" and mol.GetNumAtoms() == 3

    residue = kuvo.Molecule.from_file(str(source))
    residue.to_file(str(tmp_path / "out.mol2"))
    ob_mol = next(pybel.readfile("mol2", str(tmp_path / "out.mol2")))
    assert [r.name for r in ob_mol.residues] == ["MY_MOL_1"]
    assert kuvo.Molecule.from_file(str(tmp_path / "out.mol2")).get_elements() == ["O", "H", "H"]


# ---- relaxation and charges ---------------------------------------------------------------------


def test_relax_defaults_and_report(kuvo, capfd):
    molecule = kuvo.Molecule.from_smiles("CCO")
    before = molecule.get_positions()
    capfd.readouterr()
    molecule.relax(threshold=1e-9)
    lines = capfd.readouterr().out.splitlines()
    assert "Max Iter:  1000       |                      " in lines  # absent steps: 1000
    assert "Cutoff:    6.0        | Threshold: 0.0000     kcal/mol/Å" in lines
    assert not np.array_equal(molecule.get_positions(), before)
    molecule.relax(steps=5, verbose=False)
    assert capfd.readouterr().out == ""


@pytest.mark.parametrize("cutoff", [0.0, -1.0, math.nan, math.inf])
def test_relax_refuses_a_cutoff_that_is_not_finite_and_positive(kuvo, cutoff):
    molecule = kuvo.Molecule.from_smiles("CCO")
    before = molecule.get_positions()
    with pytest.raises(ValueError) as raised:
        molecule.relax(cutoff=cutoff, verbose=False)
    assert str(raised.value) == "Cutoff must be finite and positive"
    np.testing.assert_array_equal(molecule.get_positions(), before)


def test_relax_argument_errors_come_in_signature_order(kuvo):
    molecule = kuvo.Molecule.from_smiles("C")
    with pytest.raises(TypeError) as raised:
        molecule.relax(verbose=None)
    assert str(raised.value) == "argument 'verbose': 'NoneType' object cannot be converted to 'bool'"
    with pytest.raises(OverflowError):
        molecule.relax(steps=-1, verbose=None)
    with pytest.raises(TypeError, match="^argument 'threshold': "):
        molecule.relax(threshold="1", num_threads=-1)


def test_assign_partial_charges_gives_the_pipelines_charges(kuvo, tmp_path):
    # A MOL file carries no charges; assigning them gives what the SMILES pipeline gave.
    phenol = kuvo.Molecule.from_smiles("Oc1ccccc1")
    phenol.to_file(str(tmp_path / "phenol.mol"))
    read = kuvo.Molecule.from_file(str(tmp_path / "phenol.mol"))
    assert read.get_charges() == [0.0] * 13
    read.assign_partial_charges()
    np.testing.assert_allclose(read.get_charges(), phenol.get_charges(), atol=1e-12)


# ---- polymers -----------------------------------------------------------------------------------


@pytest.mark.parametrize("monomer, degree, kwargs, expected", [
    ("*CC*", 5, {}, "CCCCCCCCCC"),
    ("*CC(C)*", 4, {"tacticity": "atactic"}, "[H]" + "CC(C)" * 4 + "[H]"),
    ("*CC(*)c1ccccc1", 3, {"tacticity": "syndiotactic"}, "[H]" + "CC(c1ccccc1)" * 3 + "[H]"),
    ("CC", 2, {}, "CCCC"),
    # Head and tail on one carbon: the two ends leave different hydrogens.
    ("C", 3, {}, "CCC"),
    # The given tail (atom 1) is the resolved head: its leaving atom is another of its hydrogens.
    ("[H]CC", 3, {"tail": 1}, "CCC(C)CC"),
    # Both ends given, leaving atoms too: the resolver's answer by hand.
    ("CC", 2, {"head": 0, "tail": 1, "h_leaving": 2, "t_leaving": 5}, "CCCC"),
])
def test_polymer_graphs_match_rdkit(kuvo, monomer, degree, kwargs, expected):
    chain = kuvo.Molecule.from_polymer(kuvo.Molecule.from_smiles(monomer), degree, **kwargs)
    assert Chem.MolToSmiles(rdkit_graph(chain)) == canonical(expected)
    assert np.all(np.isfinite(chain.get_positions()))
    assert sum(chain.get_charges()) == pytest.approx(0.0, abs=1e-9)


def propylene_centers(chain):
    """(CH2 of the unit, CH, methyl, H) for each CH of a *CC(C)* chain with three carbon neighbors.
    Units keep the monomer's order and come one after another, so of the three carbons the lowest
    index is the unit's own CH2, the middle one its methyl and the highest the next unit's CH2."""
    mol = rdkit_graph(chain)
    centers = []
    for atom in mol.GetAtoms():
        carbons = sorted(n.GetIdx() for n in atom.GetNeighbors() if n.GetSymbol() == "C")
        hydrogens = [n.GetIdx() for n in atom.GetNeighbors() if n.GetSymbol() == "H"]
        if atom.GetSymbol() == "C" and len(carbons) == 3 and len(hydrogens) == 1:
            centers.append((carbons[0], atom.GetIdx(), carbons[1], hydrogens[0]))
    return centers


@pytest.mark.parametrize("tacticity, alternate", [
    ("isotactic", False), ("syndiotactic", True), (None, False),
    ("Syndiotactic", False),  # words match exactly: this one names no tacticity
])
def test_polypropylene_tacticity(kuvo, tacticity, alternate):
    chain = kuvo.Molecule.from_polymer(kuvo.Molecule.from_smiles("*CC(C)*"), 8, tacticity=tacticity)
    centers = propylene_centers(chain)
    assert len(centers) == 7  # the last unit's CH has a capping hydrogen instead of a next unit
    signs = np.sign(signed_volumes(chain.get_positions(), centers))
    assert signs[0] != 0
    np.testing.assert_array_equal(signs, signs[0] * (-1.0) ** np.arange(7) if alternate else np.full(7, signs[0]))
    # RDKit reads the same handedness from the coordinates on its own.
    mol = rdkit_graph(chain, chain.get_positions())
    Chem.AssignStereochemistryFrom3D(mol)
    tags = [mol.GetAtomWithIdx(c).GetChiralTag() for _, c, _, _ in centers[1:]]
    assert Chem.ChiralType.CHI_UNSPECIFIED not in tags
    assert [t == tags[0] for t in tags] == ([k % 2 == 0 for k in range(6)] if alternate else [True] * 6)


@pytest.mark.parametrize("tacticity", ["syndiotactic", "atactic"])
def test_mirrored_units_without_a_chain_axis_stay_finite(kuvo, tacticity):
    # Head and tail are one atom: no head-to-tail axis to mirror across.
    chain = kuvo.Molecule.from_polymer(kuvo.Molecule.from_smiles("C"), 4, tacticity=tacticity)
    assert np.all(np.isfinite(chain.get_positions()))
    assert Chem.MolToSmiles(rdkit_graph(chain)) == canonical("CCCC")


def test_polymer_names_and_the_monomer_left_alone(kuvo):
    monomer = kuvo.Molecule.from_smiles("*CC*")
    positions, charges = monomer.get_positions(), monomer.get_charges()
    assert kuvo.Molecule.from_polymer(monomer, 10).name == "MOL_10"
    assert kuvo.Molecule.from_polymer(kuvo.Molecule.from_smiles("*CC*", name="PE"), 2).name == "PE_2"
    assert kuvo.Molecule.from_polymer(monomer, 2, name="chain").name == "chain"
    np.testing.assert_array_equal(monomer.get_positions(), positions)
    assert monomer.get_charges() == charges


def test_given_head_and_tail_resolve_nothing(kuvo):
    ethane = kuvo.Molecule.from_smiles("CC")  # C0 C1, hydrogens 2 to 7
    # No leaving atom given, none dropped: every unit keeps all eight atoms.
    assert kuvo.Molecule.from_polymer(ethane, 2, head=0, tail=1).n_atoms == 16
    # A leaving index outside the monomer drops nothing.
    assert kuvo.Molecule.from_polymer(ethane, 2, head=0, tail=1, h_leaving=99, t_leaving=5).n_atoms == 15


@pytest.mark.parametrize("smiles, kwargs, message", [
    ("CC", {"head": 8, "tail": 0}, "Failed to generate polymer chain: Head index 8 is outside the monomer's 8 atoms"),
    ("CC", {"head": 0, "tail": 8}, "Failed to generate polymer chain: Tail index 8 is outside the monomer's 8 atoms"),
    ("CC", {"head": 5}, "Failed to resolve polymer indices: Head/Tail index out of bounds. Found 2 heavy atoms."),
    ("[H][H]", {}, "Failed to resolve polymer indices: No heavy atoms found in template"),
])
def test_polymer_errors(kuvo, smiles, kwargs, message):
    with pytest.raises(RuntimeError) as raised:
        kuvo.Molecule.from_polymer(kuvo.Molecule.from_smiles(smiles), 3, **kwargs)
    assert type(raised.value) is RuntimeError and str(raised.value) == message


@pytest.mark.parametrize("degree", [2**62, 2**64 - 1])
def test_a_chain_beyond_memory_is_refused_before_any_work(kuvo, degree):
    with pytest.raises(RuntimeError) as raised:
        kuvo.Molecule.from_polymer(kuvo.Molecule.from_smiles("*CC*"), degree)
    assert str(raised.value) == (f"Failed to generate polymer chain: Polymer chain too large: {degree} units of 8 "
                                 "atoms need more memory than the machine has")


def test_conversion_errors(kuvo):
    with pytest.raises(TypeError) as raised:
        kuvo.Molecule.from_polymer("CC", 2)
    assert str(raised.value) == "argument 'monomer': 'str' object cannot be converted to 'Molecule'"
    with pytest.raises(OverflowError):
        kuvo.Molecule.from_polymer(kuvo.Molecule.from_smiles("CC"), -1)
    with pytest.raises(TypeError, match="^argument 'smiles': "):
        kuvo.Molecule.from_smiles(b"CC")
    with pytest.raises(RuntimeError) as raised:
        kuvo.Molecule.from_smiles("C(")
    assert str(raised.value) == "Failed to parse SMILES: Failed to parse SMILES 'C(': EndOfLine"


# ---- RDKit and OpenFF ---------------------------------------------------------------------------

# Neutral, charged, aromatic, multi-fragment and ring molecules. Aromatic rings are written
# aromatic: kuvo keeps the orders a SMILES text gives, so a Kekule ring keeps single and double
# bonds, while RDKit perceives it as aromatic and its UFF then aims at aromatic rest lengths.
SMILES = ["CCO", "CC(=O)[O-]", "C[NH3+]", "C[N+](C)(C)C", "OS(=O)(=O)[O-]", "[O-][n+]1ccccc1", "[Na+].[Cl-]",
          "c1ccncc1", "c1ccc2ccccc2c1", "CC(=O)Oc1ccccc1C(=O)O", "Cn1cnc2c1c(=O)n(C)c(=O)n2C", "NC(=O)c1ccccc1",
          "FC(F)(F)C#N", "C=CC=C", "O=C=O", "CC(C)(C)C", "C1CC1", "C1CCCCC1", "CCCCCCCC", "CS(=O)(=O)C"]


def bond_lengths(mol, positions):
    return np.array([np.linalg.norm(positions[b.GetBeginAtomIdx()] - positions[b.GetEndAtomIdx()])
                     for b in mol.GetBonds()])


@pytest.mark.parametrize("smiles", SMILES)
def test_smiles_molecules_have_rdkits_topology_and_uff_bond_lengths(kuvo, smiles):
    exported = kuvo.Molecule.from_smiles(smiles).to_rdkit()
    reference = Chem.AddHs(Chem.MolFromSmiles(smiles))
    # Both put each heavy atom's hydrogens after the heavy atoms, grouped by parent, so atoms compare
    # one to one.
    assert [(a.GetSymbol(), a.GetFormalCharge(), a.GetTotalNumHs(includeNeighbors=True)) for a in exported.GetAtoms()] \
        == [(a.GetSymbol(), a.GetFormalCharge(), a.GetTotalNumHs(includeNeighbors=True)) for a in reference.GetAtoms()]
    assert {(frozenset((b.GetBeginAtomIdx(), b.GetEndAtomIdx())), b.GetBondType()) for b in exported.GetBonds()} == \
        {(frozenset((b.GetBeginAtomIdx(), b.GetEndAtomIdx())), b.GetBondType()) for b in reference.GetBonds()}
    assert Chem.MolToSmiles(exported) == Chem.MolToSmiles(reference)
    # RDKit's UFF, started from kuvo's coordinates, leaves every bond within 0.05 Angstrom.
    optimised = Chem.Mol(exported)
    AllChem.UFFOptimizeMolecule(optimised, maxIters=10000)
    ours = bond_lengths(exported, exported.GetConformer().GetPositions())
    np.testing.assert_allclose(ours, bond_lengths(optimised, optimised.GetConformer().GetPositions()), atol=0.05)


@pytest.mark.parametrize("smiles, hydrogens", [("CCO", True), ("c1ccncc1", False), ("CC(=O)[O-]", True),
                                               ("C[NH3+]", False)])
def test_from_rdkit_keeps_what_rdkit_holds(kuvo, smiles, hydrogens):
    mol = Chem.MolFromSmiles(smiles)
    if hydrogens:
        mol = Chem.AddHs(mol)
    assert AllChem.EmbedMolecule(mol, randomSeed=7) == 0
    molecule = kuvo.Molecule.from_rdkit(mol, name="LIG")
    assert molecule.name == "LIG"
    assert molecule.get_elements() == [a.GetSymbol() for a in mol.GetAtoms()]
    assert sorted(tuple(sorted(b[:2])) for b in molecule.get_bonds()) == sorted(
        tuple(sorted((b.GetBeginAtomIdx(), b.GetEndAtomIdx()))) for b in mol.GetBonds())
    np.testing.assert_array_equal(molecule.get_positions(), mol.GetConformer().GetPositions())
    assert molecule.get_charges() == [0.0] * mol.GetNumAtoms()
    # The formal charges come along: the partial charges add up to the net charge, and the name is
    # every atom's residue name.
    molecule.assign_partial_charges()
    assert sum(molecule.get_charges()) == pytest.approx(Chem.GetFormalCharge(mol), abs=1e-9)
    exported = molecule.to_rdkit()
    assert {a.GetPDBResidueInfo().GetResidueName() for a in exported.GetAtoms()} == {"LIG"}
    assert [a.GetFormalCharge() for a in exported.GetAtoms()] == [a.GetFormalCharge() for a in mol.GetAtoms()]
    assert kuvo.Molecule.from_rdkit(mol).name == "MOL"


def test_from_rdkit_passes_rdkits_errors_on(kuvo):
    mol = Chem.MolFromSmiles("CCO")  # no conformer
    with pytest.raises(Exception) as theirs:
        mol.GetConformer()
    with pytest.raises(type(theirs.value)) as ours:
        kuvo.Molecule.from_rdkit(mol)
    assert str(ours.value) == str(theirs.value)
    with pytest.raises(AttributeError, match="GetConformer"):
        kuvo.Molecule.from_rdkit(5)


def test_to_rdkit_copies_and_passes_rdkits_errors_on(kuvo):
    molecule = kuvo.Molecule.from_smiles("CCO")
    exported = molecule.to_rdkit()
    np.testing.assert_array_equal(exported.GetConformer().GetPositions(), molecule.get_positions())
    assert {a.GetPDBResidueInfo().GetResidueName() for a in exported.GetAtoms()} == {"MOL"}
    exported.GetConformer().SetAtomPosition(0, (9.0, 9.0, 9.0))
    assert molecule.get_positions()[0][0] != 9.0
    # The attachment dummy is no element of RDKit's: its own error, unchanged.
    with pytest.raises(RuntimeError, match="Element 'R' not found"):
        kuvo.Molecule.from_smiles("*CC*").to_rdkit()


def test_openff_round_trip_through_the_stand_in(kuvo, openff):
    # One fragment: OpenFF orders atoms molecule by molecule, kuvo's SMILES heavy atoms first.
    glycine = kuvo.Molecule.from_smiles("[NH3+]CC(=O)[O-]", name="zwitterion")
    topology = glycine.to_openff()
    assert isinstance(topology, openff.toolkit.Topology) and topology.box_vectors is None
    back = kuvo.Molecule.from_openff(topology)
    assert back.name == "MOL"
    assert back.get_elements() == glycine.get_elements()
    assert same_bonds(back.get_bonds()) == same_bonds(glycine.get_bonds())
    np.testing.assert_allclose(back.get_positions(), glycine.get_positions(), atol=1e-9)
    np.testing.assert_allclose(back.get_charges(), glycine.get_charges(), atol=1e-9)
    formal = [a.GetFormalCharge() for a in back.to_rdkit().GetAtoms()]
    assert formal == [a.GetFormalCharge() for a in glycine.to_rdkit().GetAtoms()] and formal[:5] == [1, 0, 0, 0, -1]

    salt = kuvo.Molecule.from_smiles("CC(=O)[O-].C[NH3+]")
    assert [m.n_atoms for m in salt.to_openff().molecules] == [7, 8]
    interchange = glycine.to_openff(forcefield="openff-2.1.0.offxml")
    assert isinstance(interchange, openff.interchange.Interchange)
    np.testing.assert_allclose(kuvo.Molecule.from_openff(interchange).get_charges(), glycine.get_charges(), atol=1e-9)
    with pytest.raises(TypeError) as raised:
        kuvo.Molecule.from_openff(5)
    assert str(raised.value) == "Unsupported type: <class 'int'>"
