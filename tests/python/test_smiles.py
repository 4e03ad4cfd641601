"""SMILES templates against RDKit: the molecular graph, hydrogens and bond orders, and the geometry.

The molecules (tests/python/data/molecules.smi) are written in the organic subset or with brackets
that state their hydrogens or a charge, where kuvo's hydrogen rules and SMILES meaning agree.
"""
import numpy as np
import pytest
from rdkit import Chem
from rdkit.Chem import AllChem, rdForceFieldHelpers
from rdkit.Geometry import Point3D

from smiles_probe import read_molecules, templates
from uff_io import molecule

MOLECULES = read_molecules()


def test_graph_hydrogens_and_bond_orders_match_rdkit(build_dir):
    smiles = [s for s, _, _ in MOLECULES]
    for (text, name, _), (t,) in zip(MOLECULES, templates(build_dir, smiles, stage="start")):
        assert not isinstance(t, str), (name, t)
        mol = Chem.AddHs(Chem.MolFromSmiles(text))
        assert t.elements == [a.GetSymbol() for a in mol.GetAtoms()], name
        ours = {frozenset((i, j)) for i, j, _ in t.bonds}
        assert ours == {frozenset((b.GetBeginAtomIdx(), b.GetEndAtomIdx())) for b in mol.GetBonds()}, name
        # Both put each heavy atom's hydrogens after all heavy atoms, grouped by parent, so equal
        # elements and bonds also mean equal hydrogen counts per heavy atom.
        raw = Chem.MolFromSmiles(text, sanitize=False)
        heavy = raw.GetNumAtoms()
        assert {(i, j, order) for i, j, order in t.bonds if j < heavy} == {
            (min(b.GetBeginAtomIdx(), b.GetEndAtomIdx()), max(b.GetBeginAtomIdx(), b.GetEndAtomIdx()),
             b.GetBondTypeAsDouble()) for b in raw.GetBonds()}, name


def angle(p, a, center, b):
    u, v = p[a] - p[center], p[b] - p[center]
    return np.degrees(np.arccos(np.clip(u @ v / np.linalg.norm(u) / np.linalg.norm(v), -1.0, 1.0)))


def test_geometry_is_near_rdkits_uff_minimum(build_dir, probe):
    """RDKit's UFF, started from kuvo's template, moves it only a little.

    kuvo's engine is not RDKit's UFF: it weakens rather than drops 1-3 and 1-4 pairs, has no
    torsion barrier through sp2 atoms, types conjugated nitrogens and oxygens differently, and the
    pipeline stops after 500 steps. So only bonds and angles whose UFF parameters the two programs
    set alike are compared, and by share: a tangled or broken template fails the bound on every
    bond, a wrong start geometry the shares.
    """
    drugs = [row for row in MOLECULES if row[2] == "drug"]
    bond_errors, angle_errors = [], []
    for (text, name, _), (t,) in zip(drugs, templates(build_dir, [s for s, _, _ in drugs], seed=3)):
        mol = Chem.AddHs(Chem.MolFromSmiles(text))
        conformer = Chem.Conformer(mol.GetNumAtoms())
        for k, p in enumerate(t.positions):
            conformer.SetAtomPosition(k, Point3D(*p))
        mol.AddConformer(conformer)
        reference = Chem.Mol(mol)
        AllChem.UFFOptimizeMolecule(reference, maxIters=10000)
        ours, theirs = t.positions, reference.GetConformer().GetPositions()
        bonds = []
        _, bond_rows, angle_rows, _, _ = probe.uff_parameters(*molecule(mol, lambda atom: atom.GetAtomicNum()))
        for i, j, r0, _ in bond_rows:
            if r0 == pytest.approx(rdForceFieldHelpers.GetUFFBondStretchParams(mol, i, j)[1], rel=1e-6):
                bonds.append(abs(np.linalg.norm(ours[i] - ours[j]) - np.linalg.norm(theirs[i] - theirs[j])))
        for a, c, b, theta0 in angle_rows:
            if theta0 == pytest.approx(rdForceFieldHelpers.GetUFFAngleBendParams(mol, a, c, b)[1], rel=1e-9):
                angle_errors.append(abs(angle(ours, a, c, b) - angle(theirs, a, c, b)))
        assert max(bonds) < 0.2, name
        bond_errors += bonds
    assert np.mean(np.array(bond_errors) < 0.05) > 0.95
    assert np.mean(np.array(angle_errors) < 5.0) > 0.9
