#!/usr/bin/python3
"""Times kuvo's trajectory loading against mdtraj's and MDAnalysis's readers on the same files.

The files (a 30,000-atom, 20-frame .gro and a 4,000-atom, 100-frame LAMMPS dump with unsorted ids)
are written by build/bench/bench_trajectory, which also gives kuvo's figures. Every figure is the
best of a few runs, in megabytes (10^6 bytes) per second of file read, on one thread; each peer's
row also gives kuvo's rate for the same format divided by the peer's.

    /usr/bin/python3 bench/compare_trajectory_readers.py [--build build] [--dir /tmp/kuvo_bench]
"""
import argparse
import json
import os
import pathlib
import subprocess
import tempfile
import time
import warnings

import numpy as np

ROOT = pathlib.Path(__file__).resolve().parents[1]
GRO = "bench_30000x20.gro"
DUMP = "bench_4000x100.lammpstrj"


def best_seconds(run, repeats=3):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best


def kuvo_figures(build, folder):
    env = dict(os.environ, KUVO_BENCH_TRAJECTORY_DIR=str(folder))
    out = subprocess.run([build / "bench/bench_trajectory", "--benchmark_format=json",
                          "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"],
                         env=env, check=True, capture_output=True, text=True).stdout
    figures = {}
    for row in json.loads(out)["benchmarks"]:
        if row.get("aggregate_name") == "median":
            kind = "gro" if "Gro" in row["run_name"] else "dump"
            figures[kind] = row["bytes_per_second"] / 1e6
    return figures


def mdtraj_gro(path):
    import mdtraj
    return mdtraj.load(str(path)).xyz


def mdanalysis_gro_first_frame(path):
    # MDAnalysis reads only the first frame of a .gro file.
    import MDAnalysis
    return MDAnalysis.Universe(str(path)).atoms.positions


def mdanalysis_dump(path):
    import MDAnalysis
    universe = MDAnalysis.Universe(str(path), format="LAMMPSDUMP")
    return np.array([ts.positions.copy() for ts in universe.trajectory])


def mdtraj_dump(path):
    import mdtraj
    topology = mdtraj.Topology()
    chain = topology.add_chain()
    for _ in range(4000):
        topology.add_atom("Ar", mdtraj.element.argon, topology.add_residue("AR", chain))
    return mdtraj.load_lammpstrj(str(path), top=topology).xyz


def first_frame_bytes(path):
    """Bytes of a .gro file's first frame: title, count, atom lines and box line."""
    with open(path, "rb") as handle:
        title, count = handle.readline(), handle.readline()
        rest = sum(len(handle.readline()) for _ in range(int(count) + 1))
    return len(title) + len(count) + rest


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=pathlib.Path, default=ROOT / "build")
    parser.add_argument("--dir", type=pathlib.Path, default=None, help="folder for the files (kept)")
    args = parser.parse_args()
    folder = args.dir or pathlib.Path(tempfile.mkdtemp(prefix="kuvo_bench_"))
    folder.mkdir(parents=True, exist_ok=True)
    warnings.simplefilter("ignore")

    kuvo = kuvo_figures(args.build.resolve(), folder)
    gro, dump = folder / GRO, folder / DUMP
    gro_mb, dump_mb = gro.stat().st_size / 1e6, dump.stat().st_size / 1e6
    gro_first_mb = first_frame_bytes(gro) / 1e6
    rows = [
        ("kuvo load_trajectory", "gro, 20 frames", kuvo["gro"]),
        ("mdtraj.load", "gro, 20 frames", gro_mb / best_seconds(lambda: mdtraj_gro(gro))),
        ("MDAnalysis Universe", "gro, first frame only", gro_first_mb / best_seconds(lambda: mdanalysis_gro_first_frame(gro))),
        ("kuvo load_trajectory", "dump, 100 frames", kuvo["dump"]),
        ("MDAnalysis LAMMPSDUMP", "dump, 100 frames", dump_mb / best_seconds(lambda: mdanalysis_dump(dump))),
        ("mdtraj.load_lammpstrj", "dump, 100 frames", dump_mb / best_seconds(lambda: mdtraj_dump(dump))),
    ]
    print(f"files in {folder}: {GRO} {gro_mb:.1f} MB, {DUMP} {dump_mb:.1f} MB")
    for reader, what, rate in rows:
        # Peer rows also show how many times faster kuvo read the same format in this run.
        own = kuvo["gro" if what.startswith("gro") else "dump"]
        ratio = "" if reader.startswith("kuvo") else f"   kuvo {own / rate:5.1f}x"
        print(f"{reader:<24}{what:<24}{rate:8.1f} MB/s{ratio}")


if __name__ == "__main__":
    main()
