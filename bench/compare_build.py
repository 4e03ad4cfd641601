#!/usr/bin/python3
"""Times the whole build command on 1,000 and 10,000 waters at 1.0 g/cm^3, with and without --relax, beside
Packmol (Debian's `packmol`) packing the same molecule into the same box.

The command is the installed kuvo-build (.venv/bin/kuvo-build: SMILES template, optimisation, placement, MOL2 output,
and the relaxation with --relax) on a recipe that compare_packing.py's kuvo run also builds once,
to write the optimised template and the box edge that Packmol then packs (`inside box 0 0 0 L L L`,
tolerance 2.0). Times are wall clock of whole program runs; the command without --relax is the best of
three runs, with --relax one run, the interpreter's start and the module import included. How the
relaxation splits between evaluation and the rest is build/bench/bench_build's BM_RelaxSplit.

With --tool the command timed is another program taking the same arguments.

    /usr/bin/python3 bench/compare_build.py [--build build] [--tool PROGRAM]
"""
import argparse
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from compare_packing import run_kuvo, run_packmol  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[1]
COUNTS = (1000, 10000)


def command_seconds(runner, folder, relax):
    start = time.perf_counter()
    subprocess.run([runner, "-r", "recipe.yaml", "-o", "system.mol2", *(["--relax"] if relax else [])], cwd=folder,
                   check=True, capture_output=True)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=pathlib.Path, default=ROOT / "build")
    parser.add_argument("--tool", type=pathlib.Path, help="the command to time (default: .venv/bin/kuvo-build)")
    args = parser.parse_args()
    build = args.build.resolve()
    tool = (args.tool or ROOT / ".venv/bin/kuvo-build").resolve()
    have_packmol = shutil.which("packmol") is not None
    work = pathlib.Path(tempfile.mkdtemp(prefix="kuvo_build_"))
    try:
        print(f"{'waters':>7} {'atoms':>6} {'command s':>10} {'--relax s':>10} {'Packmol s':>10} {'ratio':>6} {'success':>8}")
        for count in COUNTS:
            folder = work / str(count)
            run_kuvo(build, folder, "O", count, 1.0)
            plain = min(command_seconds(tool, folder, False) for _ in range(3))
            relaxed = command_seconds(tool, folder, True)
            if have_packmol:
                packmol, success, _ = run_packmol(folder, count)
                peer = f"{packmol:>10.2f} {packmol / plain:>6.1f} {'yes' if success else 'no':>8}"
            else:
                peer = f"{'(none)':>10}"
            print(f"{count:>7} {3 * count:>6} {plain:>10.3f} {relaxed:>10.2f} {peer}")
        print("ratio: Packmol / the command without --relax; success: Packmol reported a packing within tolerance")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
