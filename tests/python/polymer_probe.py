"""Chains grown by kuvo_probe from chain requests, as RDKit molecules too."""
import dataclasses

import numpy as np
from rdkit import Chem
from rdkit.Geometry import Point3D

import probe_module

BOND_TYPES = {1.0: Chem.BondType.SINGLE, 1.5: Chem.BondType.AROMATIC, 2.0: Chem.BondType.DOUBLE,
              3.0: Chem.BondType.TRIPLE}


@dataclasses.dataclass
class Chain:
    indices: tuple  # (h_leaving, head, tail, t_leaving), a missing leaving atom None
    mass: float
    elements: list
    res_ids: np.ndarray
    grown: np.ndarray  # positions before charges and relaxation
    bonds: list  # (i, j, order)
    charges: np.ndarray = None  # after the charge-and-relax tail, with relax=True
    relaxed: np.ndarray = None


def _chain(result):
    if isinstance(result, str):
        return result
    indices, mass, elements, res_ids, grown, bonds, charges, relaxed = result
    chain = Chain(indices=indices, mass=mass, elements=elements, res_ids=np.array(res_ids, dtype=int),
                  grown=np.array(grown, dtype=float).reshape(-1, 3), bonds=bonds)
    if relaxed:
        chain.charges, chain.relaxed = np.array(charges), np.array(relaxed, dtype=float).reshape(-1, 3)
    return chain


def chains(build_dir, requests, seed=1, relax=False):
    """One Chain (or error message) per (smiles, degree, tacticity) request, grown by kuvo_probe under one seed."""
    return [_chain(result) for result in probe_module.load(build_dir).polymer_chains(list(requests), seed, relax)]


def to_rdkit(chain, positions=None):
    """The chain as a sanitised RDKit molecule with every hydrogen explicit and none implied, so a
    missing atom shows as a radical instead of being filled in; with a conformer when positions are given."""
    mol = Chem.RWMol()
    for element in chain.elements:
        atom = Chem.Atom(element)
        atom.SetNoImplicit(True)
        mol.AddAtom(atom)
    for i, j, order in chain.bonds:
        mol.AddBond(i, j, BOND_TYPES[order])
        if order == 1.5:
            mol.GetBondBetweenAtoms(i, j).SetIsAromatic(True)
            mol.GetAtomWithIdx(i).SetIsAromatic(True)
            mol.GetAtomWithIdx(j).SetIsAromatic(True)
    mol = mol.GetMol()
    Chem.SanitizeMol(mol)
    if positions is not None:
        conformer = Chem.Conformer(mol.GetNumAtoms())
        for k, p in enumerate(positions):
            conformer.SetAtomPosition(k, Point3D(*p))
        mol.AddConformer(conformer, assignId=True)
    return mol


def signed_volumes(positions, centers):
    """The handedness of each (a, center, m, h): the sign of the volume a, m and h span around the center."""
    return np.array([np.linalg.det(np.array([positions[a] - positions[c], positions[m] - positions[c],
                                             positions[h] - positions[c]])) for a, c, m, h in centers])
