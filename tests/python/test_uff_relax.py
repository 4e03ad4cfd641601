"""Geometries relaxed by kuvo's template relaxation against RDKit's UFF optimisation."""
import numpy as np
import pytest
from rdkit import Chem
from rdkit.Chem import AllChem


def kuvo_relax(probe, mol, steps=5000, threshold=0.01):
    positions = mol.GetConformer().GetPositions()
    atoms = [(atom.GetSymbol(), 0.0, positions[atom.GetIdx()].tolist()) for atom in mol.GetAtoms()]
    bonds = [(b.GetBeginAtomIdx(), b.GetEndAtomIdx(), b.GetBondTypeAsDouble()) for b in mol.GetBonds()]
    return np.array(probe.relax_template(atoms, bonds, steps, threshold), dtype=float).reshape(-1, 3)


def bond_lengths(mol, xyz):
    return np.array([np.linalg.norm(xyz[b.GetBeginAtomIdx()] - xyz[b.GetEndAtomIdx()]) for b in mol.GetBonds()])


def angles(mol, xyz):
    out = []
    for center in mol.GetAtoms():
        nbrs = [n.GetIdx() for n in center.GetNeighbors()]
        for s in range(len(nbrs)):
            for t in range(s + 1, len(nbrs)):
                u = xyz[nbrs[s]] - xyz[center.GetIdx()]
                v = xyz[nbrs[t]] - xyz[center.GetIdx()]
                out.append(np.degrees(np.arccos(np.clip(u @ v / np.linalg.norm(u) / np.linalg.norm(v), -1, 1))))
    return np.array(out)


@pytest.mark.parametrize("smiles", ["CC", "CC(C)(C)C", "C1CCCCC1", "c1ccccc1", "CCCCCCCCCCCC"])
def test_relaxed_geometry_matches_rdkit(probe, smiles):
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    assert AllChem.EmbedMolecule(mol, randomSeed=11) == 0
    start = mol.GetConformer().GetPositions()
    ours = kuvo_relax(probe, mol)
    reference = Chem.Mol(mol)
    assert AllChem.UFFOptimizeMolecule(reference, maxIters=5000) == 0
    theirs = reference.GetConformer().GetPositions()
    assert not np.allclose(ours, start)
    # kuvo's force field keeps 1-3 pairs at a tenth of their van der Waals energy, where RDKit
    # leaves them out: that pushes ethane's C-C bond 0.033 Angstrom beyond RDKit's.
    np.testing.assert_allclose(bond_lengths(mol, ours), bond_lengths(mol, theirs), atol=0.035)
    np.testing.assert_allclose(angles(mol, ours), angles(mol, theirs), atol=3.0)
