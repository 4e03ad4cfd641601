"""kuvo's Gasteiger-Marsili charges against RDKit's ComputeGasteigerCharges.

The two differ on purpose (kuvo types atoms by their number of bonds alone, runs 6 sweeps and
divides by chi(+1) for hydrogen too), so only what both methods must agree on is compared: the
sign of every heteroatom and polar hydrogen, and every charge to 0.3 e.
"""
import pytest
from rdkit import Chem
from rdkit.Chem import AllChem

from template_probe import probe

MOLECULES = [
    "O", "CO", "CCO", "CC(=O)O", "CC(C)=O", "C=O", "CC#N", "CN", "COC", "CCl", "CBr", "CI", "ClC(Cl)(Cl)Cl",
    "Fc1ccccc1", "c1ccncc1", "Oc1ccccc1", "OC(=O)c1ccccc1", "c1ccc2[nH]ccc2c1", "CCS", "CSSC",
    "COP(=O)(OC)OC", "NCC(=O)O", "NC(N)=O", "CC(=O)NC", "C1CCOC1", "N#CC#N", "OCC(O)CO", "CC(=O)[O-]",
]


@pytest.mark.parametrize("smiles", MOLECULES)
def test_charges_agree_with_rdkit_in_sign_and_size(build_dir, smiles):
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    AllChem.ComputeGasteigerCharges(mol)
    ours = probe(build_dir, "charges", mol)[:, 0]
    assert ours.sum() == pytest.approx(Chem.GetFormalCharge(mol), abs=1e-12)
    for atom, charge in zip(mol.GetAtoms(), ours):
        reference = atom.GetDoubleProp("_GasteigerCharge")
        where = f"{atom.GetSymbol()}{atom.GetIdx()}"
        assert charge == pytest.approx(reference, abs=0.3), where
        polar_hydrogen = atom.GetSymbol() == "H" and atom.GetNeighbors()[0].GetSymbol() != "C"
        if atom.GetSymbol() not in ("C", "H") or polar_hydrogen:
            assert (charge > 0) == (reference > 0), where
