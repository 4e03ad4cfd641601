#!/usr/bin/python3
"""Regenerates the peer-made MOL, SDF and MOL2 fixtures in this folder.

RDKit writes the MOL and SDF files and Open Babel the MOL2 files, so the readers are tested on
files that kuvo did not write. Coordinates come from RDKit's embedding with a fixed seed; Open
Babel adds its Gasteiger charges to the MOL2 files. Run with Debian's /usr/bin/python3.
"""
import pathlib

from openbabel import pybel
from rdkit import Chem
from rdkit.Chem import AllChem

HERE = pathlib.Path(__file__).resolve().parent


def embedded(smiles, name):
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    AllChem.EmbedMolecule(mol, randomSeed=42)
    mol.SetProp("_Name", name)
    return mol


def main():
    # Kekule bonds (types 1 and 2) with hydrogens.
    (HERE / "rdkit_benzoic_acid.mol").write_text(Chem.MolToMolBlock(embedded("OC(=O)c1ccccc1", "benzoic acid")))
    # Aromatic bonds written as V2000 type 4.
    (HERE / "rdkit_pyridine_aromatic.mol").write_text(
        Chem.MolToMolBlock(embedded("c1ccncc1", "pyridine"), kekulize=False))
    # Two records: readers take the first only.
    writer = Chem.SDWriter(str(HERE / "rdkit_two_records.sdf"))
    for smiles, name in [("CCO", "ethanol"), ("CC(=O)O", "acetic acid")]:
        writer.write(embedded(smiles, name))
    writer.close()

    phenol = pybel.readstring("mol", Chem.MolToMolBlock(embedded("Oc1ccccc1", "phenol")))
    phenol.write("mol2", str(HERE / "obabel_phenol.mol2"), overwrite=True)
    # Two MOLECULE records whose atom ids both start at 1.
    out = pybel.Outputfile("mol2", str(HERE / "obabel_two_molecules.mol2"), overwrite=True)
    for smiles, name in [("O", "water"), ("CO", "methanol")]:
        out.write(pybel.readstring("mol", Chem.MolToMolBlock(embedded(smiles, name))))
    out.close()


if __name__ == "__main__":
    main()
