#!/usr/bin/python3
"""Times kuvo's MSD against MDAnalysis's EinsteinMSD with its direct algorithm (fft=False) on the same files.

The files (random walks of 1,000 to 4,000 atoms over 500 to 2,000 frames, LAMMPS dumps wrapped into
their box) are written by build/bench/bench_msd, which also gives kuvo's figures. Two figures per file
and program: the computation alone on coordinates already in memory, and loading the file plus the
computation. Both read the same wrapped walk; the peer does not unwrap, so its values differ, but its
work per lag is the same. kuvo's figures are the median of three runs; the peer runs once per file
(the larger files take minutes).

    /usr/bin/python3 bench/compare_msd.py [--build build] [--dir /tmp/kuvo_msd_bench]
"""
import argparse
import json
import os
import pathlib
import subprocess
import tempfile
import time
import warnings

ROOT = pathlib.Path(__file__).resolve().parents[1]
SIZES = [(1000, 500), (4000, 1000), (1000, 2000)]


def kuvo_figures(build, folder):
    env = dict(os.environ, KUVO_BENCH_MSD_DIR=str(folder))
    out = subprocess.run([build / "bench/bench_msd", "--benchmark_format=json", "--benchmark_repetitions=3",
                          "--benchmark_report_aggregates_only=true"],
                         env=env, check=True, capture_output=True, text=True).stdout
    figures = {}
    for row in json.loads(out)["benchmarks"]:
        if row.get("aggregate_name") == "median":
            name = row["run_name"]  # BM_MsdKernel/1000x500
            kind, tag = name.split("/")
            scale = {"ms": 1e-3, "s": 1.0, "us": 1e-6, "ns": 1e-9}[row["time_unit"]]
            figures[(kind.removeprefix("BM_Msd"), tag)] = row["real_time"] * scale
    return figures


def mdanalysis_figures(path):
    import MDAnalysis
    from MDAnalysis.analysis.msd import EinsteinMSD
    start = time.perf_counter()
    universe = MDAnalysis.Universe(str(path), format="LAMMPSDUMP")
    msd = EinsteinMSD(universe, select="all", msd_type="xyz", fft=False)
    msd.run()
    whole = time.perf_counter() - start
    start = time.perf_counter()
    msd._conclude_simple()  # the direct algorithm again, on the coordinates run() gathered
    return time.perf_counter() - start, whole


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=pathlib.Path, default=ROOT / "build")
    parser.add_argument("--dir", type=pathlib.Path, default=None, help="folder for the files (kept)")
    args = parser.parse_args()
    folder = args.dir or pathlib.Path(tempfile.mkdtemp(prefix="kuvo_msd_bench_"))
    folder.mkdir(parents=True, exist_ok=True)
    warnings.simplefilter("ignore")

    kuvo = kuvo_figures(args.build.resolve(), folder)
    print(f"files in {folder}; seconds, ratio = MDAnalysis time / kuvo time")
    print(f"{'atoms x frames':<16}{'kuvo kernel':>12}{'MDA kernel':>12}{'ratio':>8}"
          f"{'kuvo load+msd':>15}{'MDA load+msd':>14}{'ratio':>8}")
    for atoms, frames in SIZES:
        tag = f"{atoms}x{frames}"
        peer_kernel, peer_whole = mdanalysis_figures(folder / f"bench_msd_{tag}.lammpstrj")
        own_kernel, own_whole = kuvo[("Kernel", tag)], kuvo[("LoadCompute", tag)]
        print(f"{tag:<16}{own_kernel:12.3f}{peer_kernel:12.3f}{peer_kernel / own_kernel:7.1f}x"
              f"{own_whole:15.3f}{peer_whole:14.3f}{peer_whole / own_whole:7.1f}x")


if __name__ == "__main__":
    main()
