"""kuvo's VSEPR start geometry against RDKit's embedded and MMFF-optimised conformers.

The optimiser starts from the coordinates the SMILES pipeline gives (heavy atom i at x = 1.5 i,
hydrogens offset from their parent, both with small random shifts) and only aims at a plausible
start: every bond angle at a center should lie within a few degrees of the reference. Water's angle
is one of the largest differences, since VSEPR puts its lone pairs at the tetrahedral angle.
"""
import numpy as np
import pytest
from rdkit import Chem
from rdkit.Chem import AllChem

from template_probe import probe

MOLECULES = ["CC", "C=C", "CO", "CC(C)=O", "COC", "C=CC", "CCCC", "O", "N", "CN", "CCl"]


def start_positions(mol, rng):
    positions = np.zeros((mol.GetNumAtoms(), 3))
    offsets = [(0, 1.1, 0), (0, -1.1, 0), (0, 0, 1.1), (0, 0, -1.1)]
    seen = {}
    for atom in mol.GetAtoms():  # AddHs appends the hydrogens after the heavy atoms, by parent
        i = atom.GetIdx()
        if atom.GetSymbol() != "H":
            positions[i] = (1.5 * i, rng.uniform(-0.3, 0.3), rng.uniform(-0.3, 0.3))
        else:
            parent = atom.GetNeighbors()[0].GetIdx()
            k = seen.get(parent, 0)
            seen[parent] = k + 1
            positions[i] = positions[parent] + offsets[k % 4] + rng.uniform(-0.1, 0.1, 3)
    return positions


def bond_angles(mol, positions):
    angles = {}
    for center in mol.GetAtoms():
        ends = [n.GetIdx() for n in center.GetNeighbors()]
        for x, a in enumerate(ends):
            for b in ends[x + 1:]:
                u = positions[a] - positions[center.GetIdx()]
                v = positions[b] - positions[center.GetIdx()]
                cosine = np.dot(u, v) / (np.linalg.norm(u) * np.linalg.norm(v))
                angles[(a, center.GetIdx(), b)] = np.degrees(np.arccos(np.clip(cosine, -1.0, 1.0)))
    return angles


@pytest.mark.parametrize("smiles", MOLECULES)
def test_bond_angles_are_close_to_rdkit_conformers(build_dir, smiles):
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    reference = Chem.Mol(mol)
    assert AllChem.EmbedMolecule(reference, randomSeed=7) == 0
    AllChem.MMFFOptimizeMolecule(reference)
    expected = bond_angles(mol, reference.GetConformer().GetPositions())
    for seed in range(3):
        ours = bond_angles(mol, probe(build_dir, "geometry", mol, start_positions(mol, np.random.default_rng(seed))))
        for key, angle in expected.items():
            assert ours[key] == pytest.approx(angle, abs=8.0), (seed, key)
