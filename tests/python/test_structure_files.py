"""kuvo's MOL and MOL2 files against RDKit and Open Babel.

The fixtures in tests/cpp/parsers/data were written by RDKit (MOL, SDF) and Open Babel (MOL2);
make_fixtures.py there regenerates them. kuvo must read them as the peers do, and the peers must
read what kuvo writes as they read the originals. A file cut short reads whole or not at all, and an
element that would not read back the same is refused, with the reader's message.
"""
import numpy as np
import pytest
from openbabel import pybel
from rdkit import Chem

from structure_peers import (DATA, MOL2_FIXTURES, MOL_FIXTURES, assert_same_atoms, obabel_read, rdkit_read,
                             same_bonds)


def kuvo_read(probe, fmt, path):
    atoms, bonds = probe.read_structure(fmt, str(path))
    return [(element, list(pos), charge) for element, pos, charge, _ in atoms], [tuple(b) for b in bonds]


def kuvo_write(probe, fmt, source, target, *name):
    probe.write_structure(fmt, str(source), str(target), *name)


@pytest.mark.parametrize("name", MOL_FIXTURES)
def test_rdkit_files_read_as_rdkit_reads_them(probe, name):
    ours_atoms, ours_bonds = kuvo_read(probe, "mol", DATA / name)
    their_atoms, their_bonds = rdkit_read(DATA / name)
    assert_same_atoms(ours_atoms, their_atoms, charges=False, atol=0)
    assert ours_bonds == their_bonds


@pytest.mark.parametrize("name", MOL2_FIXTURES)
def test_open_babel_files_read_as_open_babel_reads_them(probe, name):
    ours_atoms, ours_bonds = kuvo_read(probe, "mol2", DATA / name)
    their_atoms, their_bonds = obabel_read(DATA / name)
    assert_same_atoms(ours_atoms, their_atoms, charges=True, atol=1e-12)
    assert same_bonds(ours_bonds) == same_bonds(their_bonds)


@pytest.mark.parametrize("name", MOL_FIXTURES)
def test_our_mol_files_read_back_in_rdkit(probe, tmp_path, name):
    target = tmp_path / "out.mol"
    kuvo_write(probe, "mol", DATA / name, target)
    ours_atoms, ours_bonds = rdkit_read(target)
    their_atoms, their_bonds = rdkit_read(DATA / name)
    assert_same_atoms(ours_atoms, their_atoms, charges=False, atol=0)
    assert ours_bonds == their_bonds
    assert Chem.MolFromMolFile(str(target), removeHs=False) is not None  # sanitises cleanly


@pytest.mark.parametrize("name", MOL2_FIXTURES)
def test_our_mol2_files_read_back_in_open_babel(probe, tmp_path, name):
    target = tmp_path / "out.mol2"
    kuvo_write(probe, "mol2", DATA / name, target)
    ours_atoms, ours_bonds = obabel_read(target)
    their_atoms, their_bonds = obabel_read(DATA / name)
    assert_same_atoms(ours_atoms, their_atoms, charges=True, atol=1e-12)
    assert same_bonds(ours_bonds) == same_bonds(their_bonds)


def test_mol_title_keeps_its_blanks_in_rdkit(probe, tmp_path):
    target = tmp_path / "out.mol"
    kuvo_write(probe, "mol", DATA / "rdkit_benzoic_acid.mol", target, "benzoic acid,\t2-methyl $$$$ ")
    mol = Chem.MolFromMolFile(str(target), removeHs=False)
    assert mol.GetProp("_Name") == "benzoic acid,2-methyl _$$$ "
    assert mol.GetNumAtoms() == len(rdkit_read(DATA / "rdkit_benzoic_acid.mol")[0])


def test_stacked_mol2_with_colliding_ids_reads_in_open_babel(probe, tmp_path):
    """Serials 5, 1, 2 give ids 4, 0, 1; stacked on itself the copy's ids 7, 3, 4 collide with
    the first copy's 4, so kuvo writes serials by position and Open Babel, which takes serials
    as positions, must see each bond on the atoms kuvo means."""
    source = tmp_path / "water.mol2"
    source.write_text("@<TRIPOS>MOLECULE\nwater\n 3 2 0 0 0\nSMALL\nGASTEIGER\n\n@<TRIPOS>ATOM\n"
                      "      5 O          -0.0057    0.3852   -0.0000 O.3     1  HOH1       -0.4105\n"
                      "      1 H          -0.7961   -0.1947   -0.0000 H       1  HOH1        0.2052\n"
                      "      2 H           0.8018   -0.1905    0.0000 H       1  HOH1        0.2052\n"
                      "@<TRIPOS>BOND\n     1     5     1    1\n     2     5     2    2\n")
    target = tmp_path / "stacked.mol2"
    probe.stack_structure(str(source), str(target))
    atoms, bonds = kuvo_read(probe, "mol2", source)
    shifted = [(e, [x + 20.0, y, z], q) for e, (x, y, z), q in atoms]  # the 20 Angstrom default cube
    doubled = bonds + [(i + 3, j + 3, order) for i, j, order in bonds]
    their_atoms, their_bonds = obabel_read(target)
    assert_same_atoms(their_atoms, atoms + shifted, charges=True, atol=1e-12)
    assert same_bonds(their_bonds) == same_bonds(doubled)


@pytest.mark.parametrize("name, counts", [
    ("obabel_phenol.mol2", " 13 13 0 0 0"),
    ("obabel_phenol.mol2", " 13 13"),
    ("obabel_phenol.mol2", " 13"),  # no bond count: the bonds are read, not checked
    ("obabel_two_molecules.mol2", None),
])
def test_counts_lines_read_as_the_peers_read_them(probe, tmp_path, name, counts):
    text = (DATA / name).read_text()
    path = tmp_path / name
    path.write_text(text if counts is None else text.replace(" 13 13 0 0 0", counts))
    ours_atoms, ours_bonds = kuvo_read(probe, "mol2", path)
    their_atoms, their_bonds = obabel_read(path)
    assert_same_atoms(ours_atoms, their_atoms, charges=True, atol=1e-12)
    assert same_bonds(ours_bonds) == same_bonds(their_bonds)
    # RDKit reads the first record only (and its bonds only when the counts line numbers them).
    first = Chem.MolFromMol2File(str(path), sanitize=False, removeHs=False)
    assert [a[0] for a in ours_atoms[:first.GetNumAtoms()]] == [a.GetSymbol() for a in first.GetAtoms()]
    assert first.GetNumAtoms() == int(text.split("\n")[2].split()[0])


def test_a_cut_file_is_refused_where_the_peers_read_less(kuvo, tmp_path):
    """Open Babel reads a phenol cut inside its last bond line as 13 atoms and 12 bonds, and RDKit
    refuses every cut; kuvo reads only the cuts after the last bond type, as the whole file."""
    text = (DATA / "obabel_phenol.mol2").read_text()
    path = tmp_path / "cut.mol2"
    whole = kuvo.Molecule.from_file(str(DATA / "obabel_phenol.mol2"))
    partial = []
    for size in range(len(text) + 1):
        path.write_text(text[:size])
        theirs = [(m.OBMol.NumAtoms(), m.OBMol.NumBonds()) for m in pybel.readfile("mol2", str(path))]
        try:
            ours = kuvo.Molecule.from_file(str(path))
        except RuntimeError as error:
            assert str(error).startswith("Failed to parse MOL2: ")
            if theirs and theirs != [(13, 13)]:
                partial.append(size)
            continue
        assert size >= len(text) - 1 and theirs == [(13, 13)]
        assert ours.get_elements() == whole.get_elements() and ours.get_bonds() == whole.get_bonds()
        np.testing.assert_array_equal(ours.get_positions(), whole.get_positions())
    assert partial  # the cuts Open Babel reads in part


@pytest.mark.parametrize("name", MOL_FIXTURES)
def test_a_cut_mol_file_reads_where_open_babel_reads_it_whole(kuvo, tmp_path, name):
    """Open Babel reads a cut MOL file whole or not at all (RDKit refuses every cut before "M  END");
    kuvo reads it at the same cuts, and as the whole file."""
    text = (DATA / name).read_text()
    path = tmp_path / "cut.mol"
    whole = kuvo.Molecule.from_file(str(DATA / name), format="mol")
    ours, theirs = [], []
    for size in range(len(text) + 1):
        path.write_text(text[:size])
        mol = next(pybel.readfile("mol", str(path)), None)
        if mol is not None and mol.OBMol.NumAtoms() > 0:
            theirs.append(size)
        try:
            cut = kuvo.Molecule.from_file(str(path))
        except RuntimeError as error:
            assert str(error).startswith("Failed to parse MOL: ")
            continue
        ours.append(size)
        assert cut.get_elements() == whole.get_elements() and cut.get_bonds() == whole.get_bonds()
        np.testing.assert_array_equal(cut.get_positions(), whole.get_positions())
    assert ours == theirs and ours


WATER_MOL = ("water\n\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n"
             "    0.0000    0.0000    0.1173 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
             "    0.0000    0.7572   -0.4692 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
             "    0.0000   -0.7572   -0.4692 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
             "  1  2  1  0\n  1  3  1  0\nM  END\n")
WATER_MOL2 = ("@<TRIPOS>MOLECULE\nwater\n3 2\n@<TRIPOS>ATOM\n"
              "1 O 0 0 0.1173 O.3\n2 H 0 0.7572 -0.4692 H\n3 H 0 -0.7572 -0.4692 H\n"
              "@<TRIPOS>BOND\n1 1 2 1\n2 1 3 1\n")


@pytest.mark.parametrize("file_name, text, message", [
    ("water.mol", WATER_MOL, None),
    ("water.mol2", WATER_MOL2, None),
    ("empty.mol2", "", "Failed to parse MOL2: MOL2 text holds no MOLECULE record"),
    ("cut.mol2", (DATA / "obabel_phenol.mol2").read_text()[:1000],
     "Failed to parse MOL2: MOL2 ATOM section holds 12 atoms, MOLECULE record 1 declares 13"),
    ("cut.mol", WATER_MOL[:WATER_MOL.index("  1  3  1") + 6],
     "Failed to parse MOL: MOL bond line 2 is shorter than 9 bytes"),
    ("control.mol2", WATER_MOL2.replace("H\n3", "H\x01\n3"),
     "Failed to parse MOL2: Control character U+0001 in MOL2 atom type: line 6"),
    ("nul.mol", WATER_MOL.replace(" H  ", " H\0 ", 1),
     "Failed to parse MOL: Control character U+0000 in MOL element field: atom line 2"),
    ("delete.mol", WATER_MOL.replace(" O  ", " O\x7f ", 1),
     "Failed to parse MOL: Control character U+007F in MOL element field: atom line 1"),
])
def test_cut_files_and_control_characters_raise_the_readers_message(kuvo, tmp_path, file_name, text, message):
    path = tmp_path / file_name
    path.write_text(text)
    if message is None:
        assert kuvo.Molecule.from_file(str(path)).get_elements() == ["O", "H", "H"]
        return
    with pytest.raises(RuntimeError) as raised:
        kuvo.Molecule.from_file(str(path))
    assert type(raised.value) is RuntimeError and str(raised.value) == message
