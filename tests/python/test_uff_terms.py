"""kuvo's UFF angle bend and torsion against RDKit's, energies and forces at the same coordinates,
from ordinary bond angles up to straight ones.

RDKit gives only whole force fields, so each term is cut out of small heavy-atom molecules (their
hydrogens implicit, hence not in either force field) whose bonds sit at their natural length, where
the stretch contributes nothing: propane holds one angle bend, butane two bends, one torsion and, in
RDKit, its 1-4 van der Waals pair, which a two-atom molecule gives alone. kuvo runs with a cutoff
below every distance, so it adds no non-bonded pairs.
"""
import numpy as np
import pytest
from rdkit import Chem
from rdkit.Chem import AllChem, rdMolTransforms
from rdkit.Geometry import Point3D

from uff_io import molecule

R0 = 1.514  # the C_3-C_3 natural length, the same in both programs


def with_positions(smiles, positions):
    mol = Chem.MolFromSmiles(smiles)
    conformer = Chem.Conformer(mol.GetNumAtoms())
    for k, p in enumerate(positions):
        conformer.SetAtomPosition(k, Point3D(*map(float, p)))
    mol.AddConformer(conformer)
    return mol


def rdkit_terms(smiles, positions):
    """RDKit's energy and forces for the molecule."""
    mol = with_positions(smiles, positions)  # the force field reads it, so it must outlive the calls
    field = AllChem.UFFGetMoleculeForceField(mol, ignoreInterfragInteractions=False)
    return field.CalcEnergy(), -np.array(field.CalcGrad()).reshape(-1, 3)


def kuvo_terms(probe, smiles, positions):
    """kuvo's energy breakdown (bond, angle, torsion, vdw, electrostatic, total) and forces."""
    energies, forces = probe.uff_energy(*molecule(with_positions(smiles, positions), lambda atom: "C_3"), 0.5)
    return energies, np.array(forces, dtype=float).reshape(-1, 3)


def chain(theta_b, theta_c=112.0, phi=20.0):
    """Four carbons a-b-c-d at the natural bond length, bond angles theta_b (a-b-c) and theta_c
    (b-c-d) and dihedral phi, in degrees."""
    tb, tc, ph = np.radians([theta_b, theta_c, phi])
    b, c = np.zeros(3), np.array([0.0, 0.0, R0])
    a = b + R0 * np.array([np.sin(tb), 0.0, np.cos(tb)])
    d = c + R0 * np.array([np.sin(tc) * np.cos(ph), np.sin(tc) * np.sin(ph), -np.cos(tc)])
    return np.array([a, b, c, d])


ANGLES = [100.0, 125.0, 150.0, 165.0, 175.0, 179.0, 179.9, 179.999, 180.0]


@pytest.mark.parametrize("theta", ANGLES)
def test_angle_bend_matches_rdkit_up_to_a_straight_angle(probe, theta):
    positions = chain(theta)[:3]
    theirs_energy, theirs_forces = rdkit_terms("CCC", positions)
    ours, forces = kuvo_terms(probe, "CCC", positions)
    assert ours[0] == pytest.approx(0.0, abs=1e-20)  # the bonds sit at their natural length
    assert ours[1] == pytest.approx(theirs_energy, rel=1e-9)
    np.testing.assert_allclose(forces, theirs_forces, rtol=1e-7, atol=1e-7)


def rdkit_torsion(positions):
    energy, forces = rdkit_terms("CCCC", positions)
    for smiles, atoms in (("CCC", [0, 1, 2]), ("CCC", [1, 2, 3]), ("C.C", [0, 3])):
        part_energy, part_forces = rdkit_terms(smiles, positions[atoms])
        energy -= part_energy
        forces[atoms] -= part_forces
    return energy, forces


def kuvo_torsion(probe, positions):
    energy, forces = kuvo_terms(probe, "CCCC", positions)
    for atoms in ([0, 1, 2], [1, 2, 3]):
        forces[atoms] -= kuvo_terms(probe, "CCC", positions[atoms])[1]
    return energy[2], forces


@pytest.mark.parametrize("phi", [0.0, 20.0, 75.0, 140.0])
@pytest.mark.parametrize("theta", ANGLES[:-1])
def test_torsion_matches_rdkit_up_to_a_straight_angle(probe, theta, phi):
    """Butane's one torsion carries the bond's whole barrier sqrt(Vi Vj) in both programs. Energy and
    forces agree up to the line, both programs' forces growing as 1/sin of the bond angle. On the
    line itself, where the dihedral is undefined, kuvo drops the term (tests/cpp) and RDKit keeps an
    arbitrary value."""
    for positions in (chain(theta, phi=phi), chain(112.0, theta, phi=phi)):
        theirs_energy, theirs_forces = rdkit_torsion(positions)
        ours_energy, ours_forces = kuvo_torsion(probe, positions)
        assert ours_energy == pytest.approx(theirs_energy, rel=1e-7, abs=1e-9)
        scale = max(1.0, np.abs(theirs_forces).max())
        np.testing.assert_allclose(ours_forces, theirs_forces, rtol=1e-6, atol=1e-6 * scale)


@pytest.mark.parametrize("smiles", ["CC", "CCC"])
def test_rotation_profile_matches_rdkit(probe, smiles):
    """The torsion energy of ethane and propane turned rigidly about a C-C bond, a full turn, against
    RDKit's whole UFF energy without van der Waals pairs, whose bonds and angles do not change with
    the turn: both share the bond's barrier among its nine torsions, so eclipsed ethane sits one
    barrier, sqrt(Vi Vi) = 2.119 kcal/mol, above staggered."""
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    assert AllChem.EmbedMolecule(mol, randomSeed=7) == 0
    AllChem.UFFOptimizeMolecule(mol)
    h = next(n.GetIdx() for n in mol.GetAtomWithIdx(0).GetNeighbors() if n.GetAtomicNum() == 1)
    dihedral = (h, 0, 1, 2 if smiles == "CCC" else 5)  # RDKit numbers ethane's hydrogens 2 to 7
    profile = []
    for twist in np.arange(0.0, 360.0, 15.0):
        turned = Chem.Mol(mol)
        rdMolTransforms.SetDihedralDeg(turned.GetConformer(), *dihedral, float(twist))
        theirs = AllChem.UFFGetMoleculeForceField(turned, vdwThresh=1e-6).CalcEnergy()
        energies, _ = probe.uff_energy(*molecule(turned, lambda atom: atom.GetAtomicNum()), 0.5)
        profile.append((energies[2], theirs))
    ours, theirs = np.array(profile).T
    np.testing.assert_allclose(ours - ours.min(), theirs - theirs.min(), atol=1e-8)
    if smiles == "CC":
        assert ours.max() - ours.min() == pytest.approx(2.119, abs=1e-6)
