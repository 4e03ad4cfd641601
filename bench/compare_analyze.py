#!/usr/bin/python3
"""Times the whole analyze command against the peers' scripts on the same files in the same run.

Files, made here in a temporary folder by the real programs: an SPC water box of about 30,000 atoms by
GROMACS (`gmx solvate`, 10 frames as translated copies wrapped by `gmx trjconv`) and a binary
Lennard-Jones mixture of 6,912 atoms run by LAMMPS for 51 frames, both made as compare_rdf.py makes
them. LAMMPS dumps the run twice, wrapped (x y z), which kuvo reads, and unwrapped (xu yu zu), which
the MSD peer reads because it does not unwrap.

Each case runs as a whole process from start to data file: the installed kuvo-analyze
(.venv/bin/kuvo-analyze, the interpreter's start and the module import included), with its default
worker count (4, or RULVA_NUM_THREADS) and with --threads 1; the peer as tests/python/analyze_peers.py (MDAnalysis for
the dumps, mdtraj for the .gro file), interpreter start and imports included. kuvo's figure is the
best of three runs, the peer's of two. The ratio is peer time / kuvo time; "dev" is the largest
difference between the two data files (printed with four decimals).

With --tool the command timed is another program taking the same arguments.

    /usr/bin/python3 bench/compare_analyze.py [--tool PROGRAM] [--keep DIR]
"""
import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "bench"))
from compare_rdf import make_lj, make_water  # noqa: E402

PEERS = ROOT / "tests/python/analyze_peers.py"


def best_time(command, repeats, cwd, env=None):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        subprocess.run(command, cwd=cwd, env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        best = min(best, time.perf_counter() - start)
    return best


def atom_count(path):
    """The atom count of a trajectory's first frame: line 2 of a .gro file, line 4 of a dump."""
    with open(path) as f:
        lines = [next(f) for _ in range(4)]
    return int(lines[1] if path.suffix == ".gro" else lines[3])


def read_table(path):
    return np.loadtxt(path, comments="#", ndmin=2)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", type=pathlib.Path, help="the command to time (default: .venv/bin/kuvo-analyze)")
    parser.add_argument("--keep", type=pathlib.Path, help="make the files in this folder and keep them")
    args = parser.parse_args()
    work = args.keep or pathlib.Path(tempfile.mkdtemp(prefix="kuvo_analyze_bench_"))
    work.mkdir(parents=True, exist_ok=True)
    tool = (args.tool or ROOT / ".venv/bin/kuvo-analyze").resolve()
    env = {k: v for k, v in os.environ.items() if k != "RULVA_NUM_THREADS"}
    try:
        water, _ = make_water(work, "water", 6.7, 10)
        wrapped = make_lj(work, "lj", "block 0 12 0 12 0 12")
        unwrapped = wrapped.with_name("lj_unwrapped.lammpstrj")
        # name, kuvo's arguments, the peer's arguments (its input may be another file of the same run).
        # The water frames lie on a 0.01 Angstrom grid; an odd r_max keeps pairs off round bin edges.
        cases = [
            ("RDF water O-O", ["rdf", water, "-q", "element O", "--rmax", "9.87654", "--bins", "100"],
             ["rdf", water, "--first", "element O", "--rmax", "9.87654", "--bins", "100"]),
            ("RDF LJ 1-2", ["rdf", wrapped, "-q", "type 1 with type 2", "--rmax", "4.0", "--bins", "200"],
             ["rdf", wrapped, "--first", "type 1", "--second", "type 2", "--rmax", "4.0", "--bins", "200"]),
            ("MSD LJ type 1", ["msd", wrapped, "-q", "type 1", "--dt", "0.05"],
             ["msd", unwrapped, "--select", "type 1", "--dt", "0.05"]),
        ]
        print("whole runs, seconds; ratio = peer / kuvo; dev = largest difference of the data files")
        print(f"{'case':16} {'atoms x frames':>15} {'kuvo':>8} {'kuvo 1w':>8} {'peer':>8} {'ratio':>7} "
              f"{'ratio 1w':>8} {'dev':>8}")
        for name, own, peer in cases:
            own_out, peer_out = work / f"{name}.kuvo.dat", work / f"{name}.peer.dat"
            kuvo = best_time([tool, *own, "-o", own_out], 3, work, env)
            kuvo_one = best_time([tool, *own, "--threads", "1", "-o", own_out], 3, work, env)
            peer_time = best_time(["/usr/bin/python3", PEERS, *peer, "-o", peer_out], 2, work, env)
            progress = subprocess.run([tool, *own], cwd=work, env=env, check=True, capture_output=True,
                                      text=True).stdout.splitlines()
            frames = progress[2].split("Frames: ")[1].split(",")[0]
            atoms = atom_count(own[1])
            dev = np.abs(read_table(own_out) - read_table(peer_out)).max()
            print(f"{name:16} {f'{atoms} x {frames}':>15} {kuvo:8.3f} {kuvo_one:8.3f} {peer_time:8.2f} "
                  f"{peer_time / kuvo:6.0f}x {peer_time / kuvo_one:7.0f}x {dev:8.1e}", flush=True)
    finally:
        if args.keep is None:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
