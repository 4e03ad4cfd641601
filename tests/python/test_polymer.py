"""Chains grown by kuvo against RDKit: the graph and the mass, the tacticity, the relaxed geometry.

Every chain comes from a monomer made by kuvo's SMILES pipeline and the attachment points kuvo's
resolver proposes for it (kuvo_probe's polymer_chains, tests/tools/template_entries.cpp).
"""
import numpy as np
import pytest
from rdkit import Chem
from rdkit.Chem import AllChem, Descriptors, rdForceFieldHelpers

from polymer_probe import chains, signed_volumes, to_rdkit

# Monomer, degree, resolved (h_leaving, head, tail, t_leaving) or None, and the chain as RDKit reads
# it: the units joined tail to head, the two open ends capped with hydrogen.
CHAINS = [
    ("*CC*", 3, (0, 1, 2, 3), "CCCCCC"),
    ("*CC(C)*", 5, None, "[H]" + "CC(C)" * 5 + "[H]"),
    ("*CC(*)c1ccccc1", 4, None, "[H]" + "CC(c1ccccc1)" * 4 + "[H]"),
    ("*OCCOC(=O)c1ccc(cc1)C(=O)*", 3, None, "[H]" + "OCCOC(=O)c1ccc(cc1)C(=O)" * 3 + "[H]"),
    ("CC", 2, (2, 0, 1, 5), "CCCC"),
    # One carbon as head and tail gives up two different hydrogens, not one twice.
    ("C", 3, (1, 0, 0, 2), "CCC"),
]


@pytest.mark.parametrize("tacticity", ["isotactic", "syndiotactic", "atactic"])
def test_chain_graph_and_mass_match_rdkit(build_dir, tacticity):
    grown = chains(build_dir, [(monomer, degree, tacticity) for monomer, degree, _, _ in CHAINS])
    for (monomer, degree, indices, expected), chain in zip(CHAINS, grown):
        assert not isinstance(chain, str), (monomer, chain)
        if indices is not None:
            assert chain.indices == indices, monomer
        reference = Chem.AddHs(Chem.MolFromSmiles(expected))
        # No hydrogen is implied on our side, so a lost or doubled atom cannot be papered over.
        assert Chem.MolToSmiles(to_rdkit(chain)) == Chem.MolToSmiles(reference), monomer
        assert chain.mass == pytest.approx(Descriptors.MolWt(reference), abs=1e-3), monomer
        assert sorted(set(chain.res_ids)) == list(range(1, degree + 1)), monomer


def propylene_centers(chain):
    """For each unit of a *CC(C)* chain: its CH2, the CH, the methyl and the CH's own hydrogen.
    A unit keeps the monomer's atom order, so its carbons come as CH2, CH, methyl; the CH's own
    hydrogen follows the monomer's dummies, so it is the last hydrogen of the unit bonded to it."""
    centers = []
    for unit in range(1, chain.res_ids.max() + 1):
        ch2, ch, methyl = [k for k in np.flatnonzero(chain.res_ids == unit) if chain.elements[k] == "C"]
        own = [i + j - ch for i, j, _ in chain.bonds
               if ch in (i, j) and chain.elements[i + j - ch] == "H" and chain.res_ids[i + j - ch] == unit]
        centers.append((ch2, ch, methyl, max(own)))
    return centers


@pytest.mark.parametrize("seed", [1, 2])
def test_tacticity_of_polypropylene(build_dir, seed):
    iso, syndio = chains(build_dir, [("*CC(C)*", 10, "isotactic"), ("*CC(C)*", 10, "syndiotactic")], seed=seed,
                         relax=True)
    for chain, alternate in ((iso, False), (syndio, True)):
        centers = propylene_centers(chain)
        before = np.sign(signed_volumes(chain.grown, centers))
        after = np.sign(signed_volumes(chain.relaxed, centers))
        pattern = before[0] * (-1.0) ** np.arange(10) if alternate else np.full(10, before[0])
        assert before[0] != 0
        np.testing.assert_array_equal(before, pattern)
        np.testing.assert_array_equal(after, pattern)

        # RDKit reads the handedness from the relaxed coordinates on its own. Each CH lists its
        # bonds in one order (CH2, methyl, hydrogen, next unit), so equal tags mean equal
        # handedness. The first and last units' CH are no stereocenters (capped ends).
        mol = to_rdkit(chain, chain.relaxed)
        Chem.AssignStereochemistryFrom3D(mol)
        tags = [mol.GetAtomWithIdx(int(c)).GetChiralTag() for _, c, _, _ in centers[1:-1]]
        assert Chem.ChiralType.CHI_UNSPECIFIED not in tags
        same = [tags[k] == tags[0] for k in range(len(tags))]
        assert same == ([k % 2 == 0 for k in range(len(tags))] if alternate else [True] * len(tags))


def bond_lengths(mol, positions):
    return np.array([np.linalg.norm(positions[b.GetBeginAtomIdx()] - positions[b.GetEndAtomIdx()])
                     for b in mol.GetBonds()])


RELAXED = [
    pytest.param("*CC(*)c1ccccc1", 6, "atactic", id="polystyrene"),
    pytest.param("*OCCOC(=O)c1ccc(cc1)C(=O)*", 3, "atactic", id="polyester"),
    pytest.param("*CC(C)*", 6, "isotactic", id="polypropylene"),
    pytest.param("*CC*", 6, "isotactic", id="polyethylene"),
]


@pytest.mark.parametrize("monomer,degree,tacticity", RELAXED)
def test_relaxed_bonds_stay_near_their_natural_lengths(build_dir, monomer, degree, tacticity):
    chain, = chains(build_dir, [(monomer, degree, tacticity)], relax=True)
    mol = to_rdkit(chain, chain.relaxed)
    natural = np.array([rdForceFieldHelpers.GetUFFBondStretchParams(mol, b.GetBeginAtomIdx(), b.GetEndAtomIdx())[1]
                        for b in mol.GetBonds()])
    assert np.all(np.isfinite(chain.relaxed))
    assert np.max(bond_lengths(mol, chain.relaxed) / natural) < 1.3
    assert chain.charges.sum() == pytest.approx(0.0, abs=1e-9)


@pytest.mark.parametrize("monomer,degree,tacticity", RELAXED)
def test_relaxed_bonds_match_rdkits_uff_from_the_same_start(build_dir, monomer, degree, tacticity):
    chain, = chains(build_dir, [(monomer, degree, tacticity)], relax=True)
    mol = to_rdkit(chain, chain.relaxed)
    reference = Chem.Mol(mol)
    AllChem.UFFOptimizeMolecule(reference, maxIters=10000)
    theirs = reference.GetConformer().GetPositions()
    np.testing.assert_allclose(bond_lengths(mol, chain.relaxed), bond_lengths(mol, theirs), atol=0.05)
