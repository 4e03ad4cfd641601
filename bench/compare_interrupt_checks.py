#!/usr/bin/python3
"""Times two kuvo builds side by side on the same inputs, to show what a change costs: by default the
checks that let Ctrl-C stop long work, comparing the module installed for one interpreter (--before,
e.g. a virtual environment holding the build before the change) with another's (--after, this
checkout's .venv).

Two jobs, each timed inside the process around the one call (not the import): the relaxation of a
10,000-water box (30,000 atoms, made once here by build_system at 1.0 g/cm^3 and read back from MOL2 by
both, so both relax the same coordinates) for a fixed number of FIRE steps, and compute_rdf of the
largest trajectory of compare_rdf.py (a GROMACS water box of 34,000 atoms x 5 frames, O-O, r_max
9.87654, 100 bins) repeated in one process on the frames as ASE objects. The two builds run in turn, before, after, before, ...;
the figures are medians and the ratio after / before of the medians.

    /usr/bin/python3 bench/compare_interrupt_checks.py --before OTHER/.venv/bin/python [--after .venv/bin/python]
        [--runs 5] [--steps 50]
"""
import argparse
import pathlib
import statistics
import subprocess
import sys
import tempfile
import textwrap

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from compare_rdf import make_water  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[1]

RELAX = textwrap.dedent("""
    import sys, time, kuvo
    system = kuvo.System.from_file(sys.argv[1])
    start = time.perf_counter()
    system.relax(steps=int(sys.argv[2]), threshold=0.0, verbose=False, history_size=10**6)
    print(time.perf_counter() - start)
""")

RDF = textwrap.dedent("""
    import statistics, sys, time, warnings
    import ase, kuvo
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        import MDAnalysis as mda
        universe = mda.Universe(sys.argv[1], sys.argv[2])
    symbols = [name[0] for name in universe.atoms.names]
    frames = [ase.Atoms(symbols=symbols, positions=ts.positions, cell=ts.dimensions[:3], pbc=True)
              for ts in universe.trajectory]
    times = []
    for _ in range(7):
        start = time.perf_counter()
        kuvo.compute_rdf(frames, "element O", r_max=9.87654, n_bins=100)
        times.append(time.perf_counter() - start)
    print(statistics.median(times))
""")


def seconds(python, script, *args, cwd):
    done = subprocess.run([str(python), "-c", script, *map(str, args)], cwd=cwd, check=True, capture_output=True,
                          text=True)
    return float(done.stdout.split()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--before", type=pathlib.Path, required=True, help="interpreter with the earlier kuvo")
    parser.add_argument("--after", type=pathlib.Path, default=ROOT / ".venv/bin/python")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--steps", type=int, default=50)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="kuvo_checks_") as folder:
        work = pathlib.Path(folder)
        (work / "box.yaml").write_text("system:\n  density: 1.0\ncomponents:\n"
                                       "  - {name: WAT, role: molecule, input: {smiles: O}, count: 10000}\n")
        subprocess.run([str(args.after), "-c", "import kuvo; kuvo.build_system('box.yaml').to_file('box.mol2')"],
                       cwd=work, check=True, capture_output=True)
        gro, xtc = make_water(work, "water_big", 7.0, 5)
        jobs = [(f"relax 10,000 waters, {args.steps} steps", RELAX, ("box.mol2", args.steps)),
                ("compute_rdf 34,000 atoms x 5 frames", RDF, (gro, xtc))]
        print(f"{'job':38} {'before s':>10} {'after s':>10} {'after/before':>13}   (medians of {args.runs} runs)")
        for name, script, job_args in jobs:
            before, after = [], []
            for _ in range(args.runs):
                before.append(seconds(args.before, script, *job_args, cwd=work))
                after.append(seconds(args.after, script, *job_args, cwd=work))
            b, a = statistics.median(before), statistics.median(after)
            print(f"{name:38} {b:>10.4f} {a:>10.4f} {a / b:>13.3f}   (before {min(before):.4f}-{max(before):.4f}, "
                  f"after {min(after):.4f}-{max(after):.4f})", flush=True)


if __name__ == "__main__":
    main()
