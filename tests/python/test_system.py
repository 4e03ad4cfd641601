"""The Python System class: MOL2 files (read back by kuvo, MDAnalysis, Open Babel and ParmEd), wrap
and unwrap against ASE, relaxation of a small box checked with RDKit's UFF, stacking, charges, the
ASE export, and the exception of every documented failure."""
import pathlib
import re
import subprocess
import sys

import ase
import ase.geometry
import MDAnalysis as mda
import numpy as np
import parmed
import pytest
from openbabel import openbabel as ob
from openbabel import pybel
from rdkit import Chem
from rdkit.Chem import AllChem

from system_fixtures import bond_lengths, embedded, mol2_text, rdkit_bonds, write_system

pybel.ob.obErrorLog.SetOutputLevel(0)

TRICLINIC = (12.0, 14.0, 16.0, 70.0, 80.0, 100.0)
WATER = (["O.3", "H", "H"], [[0.0, 0.0, 0.0], [0.9572, 0.0, 0.0], [-0.2399, 0.9266, 0.0]],
         [(0, 1, 1.0), (0, 2, 1.0)])


@pytest.fixture
def water(kuvo, tmp_path):
    return write_system(kuvo, tmp_path / "water.mol2", *WATER, cellpar=(10, 10, 10, 90, 90, 90))


def ethanol_system(kuvo, tmp_path, cellpar, shift=(0.0, 0.0, 0.0)):
    mol = embedded("CCO")
    positions = mol.GetConformer().GetPositions() + np.array(shift)
    types = [a.GetSymbol() for a in mol.GetAtoms()]
    return write_system(kuvo, tmp_path / "ethanol.mol2", types, positions, rdkit_bonds(mol), cellpar), positions


@pytest.mark.parametrize("cellpar", [None, (10.0, 12.0, 14.0, 90.0, 90.0, 90.0), TRICLINIC])
def test_from_file_gives_the_cell_rows_as_lattice_vectors(kuvo, tmp_path, cellpar):
    system = write_system(kuvo, tmp_path / "s.mol2", *WATER, cellpar=cellpar)
    expected = np.eye(3) * 20.0 if cellpar is None else ase.geometry.cellpar_to_cell(cellpar)
    np.testing.assert_allclose(system.cell, expected, atol=1e-12)
    assert isinstance(system.cell, list) and all(isinstance(row, list) for row in system.cell)
    assert system.n_atoms == 3
    assert system.get_elements() == ["O", "H", "H"]
    assert system.get_bonds() == [(0, 1, 1.0), (0, 2, 1.0)]
    np.testing.assert_array_equal(system.get_positions(), WATER[1])


def test_from_file_takes_the_given_format_over_the_extension(kuvo, tmp_path):
    path = tmp_path / "water.txt"
    path.write_text(mol2_text(*WATER))
    assert kuvo.System.from_file(str(path), "MOL2").n_atoms == 3
    assert kuvo.System.from_file(str(path), format="mol2").n_atoms == 3


def test_getters_return_fresh_copies(water):
    positions = water.get_positions()
    positions[:] = 99.0
    assert water.get_positions()[0, 0] == 0.0
    assert water.get_positions().flags.writeable and water.get_positions() is not water.get_positions()
    cell = water.cell
    cell[0][0] = 1.0
    assert water.cell[0][0] == 10.0
    assert water.get_charges() == [0.0, 0.0, 0.0]


def open_babel_read(path):
    mol = next(pybel.readfile("mol2", str(path)))
    atoms = [(ob.GetSymbol(a.GetAtomicNum()), [a.GetX(), a.GetY(), a.GetZ()]) for a in ob.OBMolAtomIter(mol.OBMol)]
    bonds = sorted(tuple(sorted((b.GetBeginAtomIdx() - 1, b.GetEndAtomIdx() - 1))) for b in ob.OBMolBondIter(mol.OBMol))
    return atoms, bonds


def test_mol2_written_reads_back_the_same_in_kuvo_and_the_peers(kuvo, tmp_path):
    mol = embedded("c1ccccc1O")
    types = [{"C": "C.ar", "O": "O.3", "H": "H"}[a.GetSymbol()] for a in mol.GetAtoms()]
    positions = mol.GetConformer().GetPositions() + 3.0
    Chem.Kekulize(mol, clearAromaticFlags=False)
    system = write_system(kuvo, tmp_path / "in.mol2", types, positions, rdkit_bonds(mol), TRICLINIC)
    system.assign_partial_charges()
    out = tmp_path / "out.MOL2"
    system.to_file(str(out))

    again = kuvo.System.from_file(str(out))
    assert again.get_elements() == system.get_elements()
    assert again.get_bonds() == system.get_bonds()
    np.testing.assert_allclose(again.get_positions(), system.get_positions(), atol=5e-7)
    np.testing.assert_allclose(again.get_charges(), system.get_charges(), atol=5e-7)
    np.testing.assert_allclose(again.cell, system.cell, atol=1e-3)

    symbols = [a.GetSymbol() for a in mol.GetAtoms()]
    pairs = sorted((min(i, j), max(i, j)) for i, j, _ in rdkit_bonds(mol))
    universe = mda.Universe(str(out))
    assert [t.split(".")[0] for t in universe.atoms.types] == symbols
    np.testing.assert_allclose(universe.atoms.positions, positions, atol=1e-4)  # MDAnalysis keeps float32
    assert sorted(tuple(sorted(b)) for b in universe.bonds.indices.tolist()) == pairs
    babel_atoms, babel_bonds = open_babel_read(out)
    assert [a[0] for a in babel_atoms] == symbols
    np.testing.assert_allclose([a[1] for a in babel_atoms], positions, atol=5e-7)
    assert babel_bonds == pairs
    # Neither MDAnalysis nor Open Babel reads the CRYSIN record; ParmEd does.
    structure = parmed.load_file(str(out), structure=True)
    np.testing.assert_allclose(structure.box, TRICLINIC, atol=1e-4)
    assert [a.name for a in structure.atoms] and len(structure.bonds) == len(pairs)


def test_wrap_agrees_with_ase_and_keeps_bonds_and_cell(kuvo, tmp_path):
    cell = ase.geometry.cellpar_to_cell(TRICLINIC)
    rng = np.random.default_rng(4)
    positions = rng.uniform(-1.5, 2.5, (40, 3)) @ cell
    system = write_system(kuvo, tmp_path / "s.mol2", ["C"] * 40, positions, [(0, 1, 1.0)], TRICLINIC)
    system.wrap()
    expected = ase.geometry.wrap_positions(positions, system.cell, pbc=True, eps=0.0)
    np.testing.assert_allclose(system.get_positions(), expected, atol=1e-9)
    assert system.get_bonds() == [(0, 1, 1.0)]
    np.testing.assert_allclose(system.cell, cell, atol=1e-12)


def test_unwrap_makes_a_molecule_cut_by_the_cell_whole(kuvo, tmp_path):
    system, positions = ethanol_system(kuvo, tmp_path, (10, 10, 10, 90, 90, 90), shift=(0.3, 9.8, 0.1))
    whole = bond_lengths(system)
    system.wrap()
    assert bond_lengths(system).max() > 5.0
    system.unwrap()
    np.testing.assert_allclose(bond_lengths(system), whole, atol=1e-9)
    offset = system.get_positions() - positions
    np.testing.assert_allclose(offset, np.broadcast_to(offset[0], offset.shape), atol=1e-9)
    np.testing.assert_allclose(offset[0] / 10.0, np.round(offset[0] / 10.0), atol=1e-9)


def perturbed_box(kuvo, seed=11):
    """Waters and ethanols, their geometry disturbed, several cut by the faces of kuvo's 20 A cube;
    with the molecules and their first atoms' offsets in the joined list."""
    rng = np.random.default_rng(seed)
    parts, joined, offset = [], None, 0
    centers = [(0.2, 5, 5), (19.8, 12, 4), (10, 0.3, 10), (6, 14, 19.7), (15, 15, 15), (4, 4, 12)]
    for k, center in enumerate(centers):
        mol = embedded("O" if k % 2 else "CCO", seed=k + 1)
        conf = mol.GetConformer()
        xyz = conf.GetPositions()
        xyz += np.array(center) - xyz.mean(axis=0) + rng.normal(0.0, 0.12, xyz.shape)
        for i, p in enumerate(xyz):
            conf.SetAtomPosition(i, p.tolist())
        parts.append((mol, offset))
        offset += mol.GetNumAtoms()
        joined = mol if joined is None else Chem.CombineMols(joined, mol)
    return kuvo.from_rdkit(joined), parts


def rdkit_uff_energy(parts, positions):
    """The sum of RDKit's UFF energies of the molecules one by one: no periodic images."""
    total = 0.0
    for mol, offset in parts:
        mol = Chem.Mol(mol)
        conf = mol.GetConformer()
        for i in range(mol.GetNumAtoms()):
            conf.SetAtomPosition(i, positions[offset + i].tolist())
        total += AllChem.UFFGetMoleculeForceField(mol).CalcEnergy()
    return total


def report_energies(text):
    rows = [float(m.group(1)) for m in re.finditer(r"^\s*\d+ \|[^|]*\|[^|]*\|\s*(\S+)\s*\|", text, re.M)]
    final = float(re.search(r"Final Energy:\s*(\S+)", text).group(1))
    return rows, final


def test_relax_lowers_the_energy_and_leaves_molecules_whole(kuvo, capfd):
    system, parts = perturbed_box(kuvo)
    before = system.get_positions()
    bonds = system.get_bonds()
    system.relax(steps=400, threshold=0.05)
    text = capfd.readouterr().out
    rows, final = report_energies(text)
    assert final < rows[0]
    after = system.get_positions()
    assert rdkit_uff_energy(parts, after) < 0.5 * rdkit_uff_energy(parts, before)
    assert system.get_bonds() == bonds and system.n_atoms == len(before)
    assert bond_lengths(system).max() < 1.6
    assert (after < 0).any() or (after > 20).any()  # molecules cut by a face stay whole, not wrapped
    # What relax leaves is a fixed point of wrap-then-unwrap: wrapped by the engine, made whole after.
    system.wrap()
    system.unwrap()
    np.testing.assert_allclose(system.get_positions(), after, atol=1e-9)


BUILT_BOX = """
system:
  density: 0.9
components:
  - {name: WAT, role: molecule, input: {smiles: O}, count: 60}
  - {name: ETH, role: molecule, input: {smiles: CCO}, count: 30}
"""


def test_relax_of_a_placed_box_lowers_its_energy_and_keeps_molecules_whole(kuvo, tmp_path, capfd):
    (tmp_path / "recipe.yaml").write_text(BUILT_BOX)
    system = kuvo.build_system(str(tmp_path / "recipe.yaml"))
    assert system.n_atoms == 60 * 3 + 30 * 9
    capfd.readouterr()
    system.relax(steps=300)
    rows, final = report_energies(capfd.readouterr().out)
    assert final < rows[0] - 1.0
    assert bond_lengths(system).max() < 1.6
    after = system.get_positions()
    edge = np.diag(system.cell)
    assert ((after < 0) | (after > edge)).any()
    system.wrap()
    system.unwrap()
    np.testing.assert_allclose(system.get_positions(), after, atol=1e-9)


def test_relax_defaults_to_at_most_1000_steps_and_can_be_quiet(kuvo, capfd):
    system, _ = perturbed_box(kuvo)
    system.relax(threshold=1e-9)
    text = capfd.readouterr().out
    assert re.search(r"Max Iter:\s+1000\b", text)
    rows, _ = report_energies(text)
    assert rows and max(int(line.split("|")[0]) for line in re.findall(r"^\s*\d+ \|", text, re.M)) <= 1000
    system.relax(steps=5, verbose=False)
    assert capfd.readouterr().out == ""


@pytest.mark.parametrize("axis", [0, 1, 2])
def test_stack_appends_the_other_system_along_an_axis(kuvo, tmp_path, axis):
    system = write_system(kuvo, tmp_path / "a.mol2", *WATER, cellpar=TRICLINIC)
    other, _ = ethanol_system(kuvo, tmp_path, (8, 9, 10, 90, 90, 90))
    cell, positions, other_positions = np.array(system.cell), system.get_positions(), other.get_positions()
    other_bonds, other_cell = other.get_bonds(), other.cell
    system.stack(other, axis)
    n = len(positions)
    assert system.n_atoms == n + len(other_positions) == len(system.get_positions())
    shifted = other_positions.copy()
    shifted[:, axis] += cell[axis, axis]
    np.testing.assert_array_equal(system.get_positions(), np.vstack([positions, shifted]))
    assert system.get_bonds() == WATER[2] + [(i + n, j + n, o) for i, j, o in other_bonds]
    grown = cell.copy()
    grown[axis, axis] += other_cell[axis][axis]
    np.testing.assert_array_equal(system.cell, grown)
    assert other.get_positions().tolist() == other_positions.tolist() and other.cell == other_cell


def test_partial_charges_add_up_to_the_formal_charge(kuvo):
    for smiles, net in [("CC(=O)[O-]", -1), ("C[NH3+]", 1), ("[O-]C(=O)CC[NH3+]", 0), ("CCO", 0)]:
        system = kuvo.from_rdkit(embedded(smiles))
        system.assign_partial_charges()
        charges = system.get_charges()
        assert sum(charges) == pytest.approx(net, abs=1e-9), smiles
        assert any(abs(q) > 0.01 for q in charges)


def test_to_ase_gives_symbols_positions_cell_and_pbc(kuvo, tmp_path):
    positions = [[0.0, 0.0, 0.0], [1.8, 0.0, 0.0], [0.0, 1.4, 0.0], [9.0, 9.0, 9.0]]
    system = write_system(kuvo, tmp_path / "s.mol2", ["C.3", "CL", "o", "Na"], positions, cellpar=TRICLINIC)
    atoms = system.to_ase()
    assert isinstance(atoms, ase.Atoms)
    assert atoms.get_chemical_symbols() == ["C", "Cl", "O", "Na"]
    np.testing.assert_array_equal(atoms.positions, positions)
    np.testing.assert_array_equal(atoms.cell.array, system.cell)
    assert atoms.pbc.all()
    back = kuvo.from_ase(atoms)
    assert back.get_elements() == ["C", "Cl", "O", "Na"]
    np.testing.assert_array_equal(back.get_positions(), positions)
    assert back.cell == system.cell


def test_to_ase_without_ase_raises_import_error(kuvo):
    code = ("import sys\nsys.modules['ase'] = None\nimport kuvo\n"
            "from system_fixtures import embedded\n"
            "s = kuvo.from_rdkit(embedded('C'))\n"
            "try:\n    s.to_ase()\nexcept ImportError as e:\n    print(type(e).__name__, e)\n")
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60,
                            cwd=pathlib.Path(__file__).parent)
    assert result.returncode == 0, result.stderr
    assert result.stdout == ("ImportError The 'ase' library is required for to_ase(). "
                             "Please install it via 'pip install ase'.\n")


def failures(kuvo, tmp_path, water):
    missing = str(tmp_path / "missing.mol2")
    mol_file = tmp_path / "x.mol"
    mol_file.write_text("x\n")
    bad = tmp_path / "bad.mol2"
    bad.write_text("@<TRIPOS>MOLECULE\nbad\n1 0\n@<TRIPOS>ATOM\n 1 C 0 zero 0 C.3\n")
    unknown = tmp_path / "unknown.mol2"
    unknown.write_text("@<TRIPOS>MOLECULE\nunknown\n1 1\n@<TRIPOS>ATOM\n 1 C 0 0 0 C\n@<TRIPOS>BOND\n 1 1 9 1\n")
    cut = tmp_path / "cut.mol2"
    cut.write_text("@<TRIPOS>MOLECULE\ncut\n2 1\n@<TRIPOS>ATOM\n 1 O 0 0 0 O.3\n 2 H 1 0 0 H\n")
    return [
        (lambda: kuvo.System.from_file(missing), OSError,
         "Failed to read file: No such file or directory (os error 2)"),
        (lambda: kuvo.System.from_file(str(mol_file)), ValueError,
         "Only .mol2 is supported for System.from_file currently"),
        (lambda: kuvo.System.from_file(str(bad)), RuntimeError, "Failed to parse MOL2 as system: invalid float literal"),
        (lambda: kuvo.System.from_file(str(unknown)), ValueError,
         "Failed to parse MOL2 as system: Unknown atom id in MOL2 bond: 9"),
        (lambda: kuvo.System.from_file(str(cut)), RuntimeError,
         "Failed to parse MOL2 as system: MOL2 BOND section holds 0 bonds, MOLECULE record 1 declares 1"),
        (lambda: kuvo.System.from_file(str(tmp_path / "a\0.mol2")), ValueError, "Path contains a NUL character"),
        (lambda: water.to_file(str(tmp_path / "w.mol")), ValueError, "Only .mol2 is supported for to_file currently"),
        (lambda: water.to_file(str(tmp_path / "no/such/dir/w.mol2")), OSError,
         "Failed to write file: No such file or directory (os error 2)"),
        (lambda: water.stack(water, 0), RuntimeError, "Already mutably borrowed"),
        (lambda: water.stack(kuvo.from_ase(ase.Atoms("H")), 3), RuntimeError, "Invalid axis"),
        (lambda: water.stack(1, 0), TypeError, "argument 'other': 'int' object cannot be converted to 'System'"),
        (lambda: kuvo.System(), TypeError, "No constructor defined for System"),
        (lambda: water.relax(cutoff=0.0), ValueError, "Cutoff must be finite and positive"),
        (lambda: water.relax(cutoff=-6.0), ValueError, "Cutoff must be finite and positive"),
        (lambda: water.relax(cutoff=float("nan")), ValueError, "Cutoff must be finite and positive"),
        (lambda: water.relax(cutoff=float("inf")), ValueError, "Cutoff must be finite and positive"),
        (lambda: water.relax(verbose=None), TypeError, "argument 'verbose': 'NoneType' object cannot be converted "
         "to 'bool'"),
    ]


def test_every_documented_failure_raises_its_class_and_text(kuvo, tmp_path, water):
    before = (water.get_positions().tolist(), water.get_bonds(), water.cell, water.n_atoms)
    for call, exception, message in failures(kuvo, tmp_path, water):
        with pytest.raises(exception) as raised:
            call()
        assert str(raised.value) == message
        assert (water.get_positions().tolist(), water.get_bonds(), water.cell, water.n_atoms) == before
    assert not (tmp_path / "w.mol").exists()
    with pytest.raises(OverflowError):
        water.stack(kuvo.from_ase(ase.Atoms("H")), -1)


@pytest.mark.parametrize("method", ["wrap", "unwrap", "relax"])
def test_a_singular_cell_is_refused_and_nothing_moves(kuvo, method):
    system = kuvo.from_ase(ase.Atoms("H2", positions=[[0, 0, 0], [30, 0, 0]], cell=[[10, 0, 0], [0, 10, 0], [0, 0, 0]]))
    with pytest.raises(ValueError, match="^Cell matrix is singular$"):
        getattr(system, method)()
    np.testing.assert_array_equal(system.get_positions(), [[0, 0, 0], [30, 0, 0]])
