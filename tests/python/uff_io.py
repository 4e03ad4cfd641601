"""An RDKit molecule as kuvo_probe's UFF entries take it (tests/tools/uff_entries.cpp)."""


def molecule(mol, atom_field):
    """(atoms, bonds): (atom_field(atom) as text, [x, y, z]) per atom and (i, j, order) per bond; the
    field is an atomic number or a UFF label that overrides kuvo's typing."""
    positions = mol.GetConformer().GetPositions()
    atoms = [(str(atom_field(atom)), positions[atom.GetIdx()].tolist()) for atom in mol.GetAtoms()]
    bonds = [(b.GetBeginAtomIdx(), b.GetEndAtomIdx(), b.GetBondTypeAsDouble()) for b in mol.GetBonds()]
    return atoms, bonds
