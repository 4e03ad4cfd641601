"""The charges or the VSEPR geometry kuvo_probe gives an RDKit molecule, one row per atom."""
import numpy as np

import probe_module


def probe(build_dir, mode, mol, positions=None):
    if positions is None:
        positions = np.zeros((mol.GetNumAtoms(), 3))
    atoms = [(a.GetSymbol(), float(a.GetFormalCharge()), [float(x) for x in positions[a.GetIdx()]])
             for a in mol.GetAtoms()]
    bonds = [(b.GetBeginAtomIdx(), b.GetEndAtomIdx(), b.GetBondTypeAsDouble()) for b in mol.GetBonds()]
    module = probe_module.load(build_dir)
    if mode == "charges":
        return np.array(module.template_charges(atoms, bonds), dtype=float).reshape(-1, 1)
    return np.array(module.template_geometry(atoms, bonds), dtype=float).reshape(-1, 3)
