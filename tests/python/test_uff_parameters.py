"""kuvo's UFF typing and parameter table against RDKit's and Open Babel's independent UFF implementations."""
import glob
import subprocess

import pytest
from rdkit import Chem
from rdkit.Chem import AllChem, rdForceFieldHelpers

from uff_io import run_tool

# Molecules whose atoms both programs type alike (kuvo types a three-neighbor carbon with a
# double bond "C_R" and a two-neighbor aromatic nitrogen "N_2", RDKit does not, so carbonyls,
# alkenes and pyridines are left out).
SMILES = ["CC", "CCO", "CN", "CC#N", "C#C", "c1ccccc1", "Cc1ccccc1", "CF", "CCl", "CBr", "CI", "CSC", "CS",
          "COC", "CN(C)C", "O", "N", "[SiH4]", "P", "[GeH4]", "[SeH2]", "C[SiH2]C", "CS(=O)(=O)C", "CS(C)=O",
          "OP(O)(O)=O", "CP(C)C", "[AsH3]", "C[Sn](C)(C)C", "C[Te]C", "[SbH3]", "BrCBr"]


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
        assert x == rdkit_x, (i, j)
        assert depth == rdkit_depth, (i, j)


def test_table_matches_open_babels_copy_of_the_published_set(build_dir):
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
    out = subprocess.run([build_dir / "tests/cpp/uff_params", "table"], check=True, capture_output=True,
                         text=True).stdout
    ours = [[label] + [float(x) for x in rest] for label, *rest in (line.split() for line in out.splitlines())]
    assert len(ours) == 129
    assert ours == theirs
