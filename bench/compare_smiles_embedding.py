#!/usr/bin/python3
"""Times kuvo's SMILES pipeline against RDKit's EmbedMolecule + UFFOptimizeMolecule.

Both take the drug-like molecules of tests/python/data/molecules.smi (20 to 71 atoms with
hydrogens) from SMILES to a relaxed 3D structure, on one thread: kuvo by build/bench/bench_smiles
(layout, VSEPR, charges, 500 UFF steps), RDKit by MolFromSmiles, AddHs, EmbedMolecule (ETKDG, its
default) and UFFOptimizeMolecule (its default 200 iterations). Figures are the best of a few
passes over the whole set.

    /usr/bin/python3 bench/compare_smiles_embedding.py [--build build] [--repeats 3]
"""
import argparse
import json
import pathlib
import subprocess
import sys
import time

from rdkit import Chem
from rdkit.Chem import AllChem

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests/python"))
from smiles_probe import read_molecules  # noqa: E402


def kuvo_seconds(build, repeats):
    out = subprocess.run([build / "bench/bench_smiles", "--benchmark_format=json",
                          "--benchmark_filter=SmilesToTemplate/DrugLike", f"--benchmark_repetitions={repeats}",
                          "--benchmark_min_time=0"],
                         check=True, capture_output=True, text=True).stdout
    runs = [row for row in json.loads(out)["benchmarks"] if row.get("run_type") == "iteration"]
    return min(row["real_time"] for row in runs) / 1e3  # reported in milliseconds


def rdkit_seconds(smiles, repeats):
    best = float("inf")
    for seed in range(repeats):
        start = time.perf_counter()
        for text in smiles:
            mol = Chem.AddHs(Chem.MolFromSmiles(text))
            if AllChem.EmbedMolecule(mol, randomSeed=seed + 1) != 0:
                raise RuntimeError(f"RDKit could not embed {text}")
            AllChem.UFFOptimizeMolecule(mol)
        best = min(best, time.perf_counter() - start)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=pathlib.Path, default=ROOT / "build")
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()
    smiles = [s for s, _, _ in read_molecules({"drug"})]
    ours = kuvo_seconds(args.build.resolve(), args.repeats)
    theirs = rdkit_seconds(smiles, args.repeats)
    print(f"{len(smiles)} drug-like molecules, one thread, best of {args.repeats}")
    print(f"kuvo smiles_to_template               {ours:8.3f} s")
    print(f"RDKit EmbedMolecule + UFFOptimize     {theirs:8.3f} s")
    print(f"kuvo / RDKit                          {ours / theirs:8.2f}")


if __name__ == "__main__":
    main()
