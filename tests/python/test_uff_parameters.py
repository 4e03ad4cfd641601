"""kuvo's UFF typing and parameter table against RDKit's independent UFF implementation."""
import pytest
from rdkit import Chem
from rdkit.Chem import AllChem, rdForceFieldHelpers

from uff_io import run_tool

# Molecules whose atoms both programs type alike (kuvo types a three-neighbour carbon with a
# double bond "C_R" and a two-neighbour aromatic nitrogen "N_2", RDKit does not, so carbonyls,
# alkenes and pyridines are left out).
SMILES = ["CC", "CCO", "CN", "CC#N", "C#C", "c1ccccc1", "Cc1ccccc1", "CF", "CCl", "CBr", "CI", "CSC", "CS",
          "COC", "CN(C)C", "O", "N", "[SiH4]", "P", "[GeH4]", "[SeH2]", "C[SiH2]C"]


def kuvo_parameters(build_dir, mol):
    out = run_tool(build_dir / "tests/cpp/uff_params", mol, lambda atom: atom.GetAtomicNum())
    result = {"bond": {}, "angle": {}, "vdw": {}}
    for line in out.splitlines():
        kind, *fields = line.split()
        if kind == "bond":
            result["bond"][(int(fields[0]), int(fields[1]))] = (float(fields[2]), float(fields[3]))
        elif kind == "angle":
            result["angle"][tuple(map(int, fields[:3]))] = float(fields[3])
        elif kind == "vdw":
            result["vdw"][(int(fields[0]), int(fields[1]))] = (float(fields[2]), float(fields[3]))
    return result


@pytest.mark.parametrize("smiles", SMILES)
def test_parameters_agree_with_rdkit(build_dir, smiles):
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    assert AllChem.EmbedMolecule(mol, randomSeed=7) == 0
    ours = kuvo_parameters(build_dir, mol)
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
        assert x == pytest.approx(rdkit_x, rel=1e-12), (i, j)
        assert depth == pytest.approx(rdkit_depth, rel=1e-12), (i, j)
