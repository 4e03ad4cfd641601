"""kuvo's UFF typing and parameter table against RDKit's and Open Babel's independent UFF implementations."""
import glob

import numpy as np
import pytest
from rdkit import Chem
from rdkit.Chem import AllChem, rdForceFieldHelpers, rdMolTransforms
from rdkit.Geometry import Point3D

from uff_io import molecule

# Molecules whose atoms both programs type alike (kuvo types a three-neighbor carbon with a
# double bond "C_R" and a two-neighbor aromatic nitrogen "N_2", RDKit does not, so carbonyls,
# alkenes and pyridines are left out).
SMILES = ["CC", "CCO", "CN", "CC#N", "C#C", "c1ccccc1", "Cc1ccccc1", "CF", "CCl", "CBr", "CI", "CSC", "CS",
          "COC", "CN(C)C", "O", "N", "[SiH4]", "P", "[GeH4]", "[SeH2]", "C[SiH2]C", "CS(=O)(=O)C", "CS(C)=O",
          "OP(O)(O)=O", "CP(C)C", "[AsH3]", "C[Sn](C)(C)C", "C[Te]C", "[SbH3]", "BrCBr"]


def kuvo_parameters(probe, mol):
    _, bonds, angles, vdw, _ = probe.uff_parameters(*molecule(mol, lambda atom: atom.GetAtomicNum()))
    return {"bond": {(i, j): (r0, k) for i, j, r0, k in bonds},
            "angle": {(a, b, c): theta0 for a, b, c, theta0 in angles},
            "vdw": {(i, j): (x, depth) for i, j, x, depth in vdw}}


@pytest.mark.parametrize("smiles", SMILES)
def test_parameters_agree_with_rdkit(probe, smiles):
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    assert AllChem.EmbedMolecule(mol, randomSeed=7) == 0
    ours = kuvo_parameters(probe, mol)
    assert len(ours["bond"]) == mol.GetNumBonds()
    for (i, j), (r0, k) in ours["bond"].items():
        kb, rdkit_r0 = rdForceFieldHelpers.GetUFFBondStretchParams(mol, i, j)
        assert r0 == pytest.approx(rdkit_r0, rel=1e-6), (i, j)
        assert k == pytest.approx(kb, rel=1e-6), (i, j)
    for (a, b, c), theta0 in ours["angle"].items():
        _, rdkit_theta0 = rdForceFieldHelpers.GetUFFAngleBendParams(mol, a, b, c)
        # RDKit keeps theta0 in radians; its degrees differ from the table's in the last bit.
        assert theta0 == pytest.approx(rdkit_theta0, rel=1e-14), (a, b, c)
    for (i, j), (x, depth) in ours["vdw"].items():
        rdkit_x, rdkit_depth = rdForceFieldHelpers.GetUFFVdWParams(mol, i, j)
        assert x == rdkit_x, (i, j)
        assert depth == rdkit_depth, (i, j)


def test_table_matches_open_babels_copy_of_the_published_set(probe):
    """Every row, in order: label, r1, theta0, x1, D1, zeta, Z1, Xi and Vi exactly as Open Babel stores them."""
    files = sorted(glob.glob("/usr/share/openbabel/*/UFF.prm"))
    if not files:
        pytest.skip("Open Babel's UFF.prm is not installed")
    theirs = []
    with open(files[-1]) as prm:
        for line in prm:
            if line.startswith("param"):
                # label r1 theta0 x1 D1 zeta Z1 Vi Uj Xi hardness radius
                label, *v = line.split()[1:]
                theirs.append([label] + [float(v[k]) for k in (0, 1, 2, 3, 4, 5, 8, 6)])
    ours = [list(row) for row in probe.uff_table()]
    assert len(ours) == 129
    assert ours == theirs


def kuvo_torsions(probe, mol):
    """(a, b, c, d) -> the energy of kuvo's torsion term a-b-c-d at the molecule's positions."""
    torsions = probe.uff_parameters(*molecule(mol, lambda atom: atom.GetAtomicNum()))[4]
    return {(a, b, c, d): energy for a, b, c, d, energy in torsions}


def is_sp2(atom):
    return atom.GetHybridization() == Chem.HybridizationType.SP2 or atom.GetIsAromatic()


def is_sp3(atom):
    return atom.GetHybridization() == Chem.HybridizationType.SP3 and not atom.GetIsAromatic()


def torsions_about(mol, b, c):
    """RDKit's count of the torsions about the bond b-c, among which it shares the bond's barrier."""
    ends_b = [n.GetIdx() for n in mol.GetAtomWithIdx(b).GetNeighbors() if n.GetIdx() != c]
    ends_c = [n.GetIdx() for n in mol.GetAtomWithIdx(c).GetNeighbors() if n.GetIdx() != b]
    return sum(a != d for a in ends_b for d in ends_c)


GROUP_6 = {8, 16, 34, 52, 84}


@pytest.mark.parametrize("smiles", ["C=C", "C=CC=C", "C=Cc1ccccc1", "c1ccsc1", "c1ccoc1", "c1ccncc1", "CC=NC", "CC",
                                    "CCCC", "CC(C)(C)C", "CCO", "CN(C)C", "C1CC1", "C1CCC1", "CSC", "C[SiH2]C"])
def test_torsion_barriers_agree_with_rdkit(probe, smiles):
    """About double and aromatic bonds between sp2 atoms and about single bonds between sp3 atoms, at
    distorted positions, each torsion's energy is RDKit's: RDKit's barrier V shared among the bond's
    torsions, V/2 (1 - cos 2 phi) and V/2 (1 + cos 3 phi) with RDKit's dihedral phi. RDKit's special
    barriers between two group 6 atoms and about sp2-sp3 bonds have no counterpart in kuvo."""
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    assert AllChem.EmbedMolecule(mol, randomSeed=5) == 0
    conf = mol.GetConformer()
    noise = np.random.default_rng(5).normal(scale=0.2, size=(mol.GetNumAtoms(), 3))
    for k in range(mol.GetNumAtoms()):
        conf.SetAtomPosition(k, conf.GetAtomPosition(k) + Point3D(*noise[k]))
    checked = 0
    for (a, b, c, d), energy in kuvo_torsions(probe, mol).items():
        order = mol.GetBondBetweenAtoms(b, c).GetBondTypeAsDouble()
        ends = mol.GetAtomWithIdx(b), mol.GetAtomWithIdx(c)
        phi = rdMolTransforms.GetDihedralRad(conf, a, b, c, d)
        if order > 1.2 and all(map(is_sp2, ends)):
            shape = 1 - np.cos(2 * phi)
        elif order == 1.0 and all(map(is_sp3, ends)) and not all(e.GetAtomicNum() in GROUP_6 for e in ends):
            shape = 1 + np.cos(3 * phi)
        else:
            continue
        barrier = rdForceFieldHelpers.GetUFFTorsionParams(mol, a, b, c, d) / torsions_about(mol, b, c)
        assert energy == pytest.approx(barrier / 2 * shape, rel=1e-9, abs=1e-9), (a, b, c, d)
        checked += 1
    assert checked > 0


def test_ethylene_twist_energy_agrees_with_rdkits_force_field(probe):
    """RDKit's whole UFF energy (no van der Waals pairs) of ethylene twisted rigidly about its double
    bond: both programs share the bond's barrier among its four torsions."""
    mol = Chem.AddHs(Chem.MolFromSmiles("C=C"))
    assert AllChem.EmbedMolecule(mol, randomSeed=3) == 0
    AllChem.UFFOptimizeMolecule(mol)

    def rdkit_energy(m):
        return AllChem.UFFGetMoleculeForceField(m, vdwThresh=1e-6).CalcEnergy()

    planar = rdkit_energy(mol)
    for twist in (20.0, 45.0, 90.0, 130.0):
        twisted = Chem.Mol(mol)
        rdMolTransforms.SetDihedralDeg(twisted.GetConformer(), 2, 0, 1, 4, twist)
        ours = sum(kuvo_torsions(probe, twisted).values())
        assert ours == pytest.approx(rdkit_energy(twisted) - planar, rel=1e-8), twist
