#!/usr/bin/python3
"""Times kuvo's chain growth and growth + charges + relaxation beside RDKit's UFF optimisation.

Atactic polystyrene ("*CC(*)c1ccccc1") of 30 and 100 units. kuvo by build/bench/bench_polymer:
grow_polymer alone, and build_polymer (growth, Gasteiger-Marsili charges, at most 500 UFF steps on
the engine's default threads). Growth has no peer; as a reference, RDKit's UFFOptimizeMolecule
(500 iterations, force field set-up included, one thread) relaxes the same grown chain, printed by
kuvo_probe's polymer_chains from the same monomer and seed. RDKit's iterations are BFGS steps with a
line search and a dense inverse Hessian, so they cost more than FIRE steps and grow with the
square of the atom count: about a minute at 100 units, hence one RDKit run by default. kuvo's
figures are the best of --repeats runs.

    /usr/bin/python3 bench/compare_polymer.py [--build build] [--repeats 3] [--rdkit-repeats 1]
"""
import argparse
import json
import pathlib
import subprocess
import sys
import time

from rdkit.Chem import AllChem

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests/python"))
from polymer_probe import chains, to_rdkit  # noqa: E402

MONOMER = "*CC(*)c1ccccc1"
DEGREES = (30, 100)


def kuvo_seconds(build, repeats):
    """{(benchmark, degree): (seconds, atoms)} from the Google Benchmark program."""
    out = subprocess.run([build / "bench/bench_polymer", "--benchmark_format=json",
                          f"--benchmark_repetitions={repeats}", "--benchmark_min_time=0"],
                         check=True, capture_output=True, text=True).stdout
    best = {}
    for row in json.loads(out)["benchmarks"]:
        if row.get("run_type") != "iteration":
            continue
        name, degree = row["run_name"].split("/")
        seconds = row["real_time"] * {"us": 1e-6, "ms": 1e-3, "ns": 1e-9, "s": 1.0}[row["time_unit"]]
        key = (name, int(degree))
        best[key] = (min(seconds, best.get(key, (float("inf"),))[0]), int(row["atoms"]))
    return best


def rdkit_seconds(build, degree, repeats):
    chain, = chains(build, [(MONOMER, degree, "atactic")], seed=1)
    best = float("inf")
    for _ in range(repeats):
        mol = to_rdkit(chain, chain.grown)
        start = time.perf_counter()
        AllChem.UFFOptimizeMolecule(mol, maxIters=500)
        best = min(best, time.perf_counter() - start)
    return best, len(chain.elements)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=pathlib.Path, default=ROOT / "build")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--rdkit-repeats", type=int, default=1)
    args = parser.parse_args()
    build = args.build.resolve()
    ours = kuvo_seconds(build, args.repeats)
    print(f"atactic polystyrene, kuvo best of {args.repeats}, RDKit best of {args.rdkit_repeats}")
    print(f"{'degree':>6} {'atoms':>6} {'growth':>10} {'growth+relax':>13} {'RDKit UFF':>10} {'ratio':>6}")
    for degree in DEGREES:
        grow, atoms = ours[("BM_GrowAtacticPolystyrene", degree)]
        build_s, _ = ours[("BM_BuildAtacticPolystyrene", degree)]
        theirs, rdkit_atoms = rdkit_seconds(build, degree, args.rdkit_repeats)
        assert rdkit_atoms == atoms
        print(f"{degree:>6} {atoms:>6} {grow * 1e3:>8.3f}ms {build_s:>12.3f}s {theirs:>9.3f}s {build_s / theirs:>6.2f}")
    print("ratio: kuvo growth + charges + relaxation / RDKit UFF optimisation of the same grown chain")


if __name__ == "__main__":
    main()
