#!/usr/bin/python3
"""Times kuvo's box packing against Packmol (Debian's `packmol`) on the same molecules and boxes.

Cases: 1,000 and 10,000 waters at 1.0 g/cm^3 and 2,000 ethanol at 0.79 g/cm^3. kuvo builds each from
a recipe through kuvo_probe's place_recipe (SMILES template, optimisation, placement) in a process of
its own, which writes the box as MOL2 and the optimised template as an XYZ file that Packmol then packs
into the box kuvo sized from the density (`inside box 0 0 0 L L L`, tolerance 2.0, its default seed).
Times are wall clock of the whole process run (kuvo's includes the interpreter's start and the module
import); "build" is kuvo's BuilderModel::build alone. kuvo's best of three
runs is reported; Packmol runs once. "fallbacks" counts kuvo's molecules placed by the fallback
(the overlap warnings); Packmol's column says whether it reported success.

    /usr/bin/python3 bench/compare_packing.py [--build build] [--keep DIR]
"""
import argparse
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]

CASES = [
    ("1,000 waters", "O", 1000, 1.0),
    ("10,000 waters", "O", 10000, 1.0),
    ("2,000 ethanol", "CCO", 2000, 0.79),
]


# Run as its own process: the build's lines (the overlap warnings among them) go to its standard output.
PLACE = """import sys
sys.path.insert(0, sys.argv[1])
import probe_module
folder = sys.argv[3]
system, seconds, templates = probe_module.load(sys.argv[2]).place_recipe(folder + "/recipe.yaml")
system.to_file(folder + "/system.mol2")
edges = [float(system.cell[k][k]) for k in range(3)]
open(folder + "/cell.txt", "w").write(" ".join(map(repr, edges)) + "\\n")
elements = system.get_elements()[:len(templates[0])]
rows = "".join(f"{e} {x!r} {y!r} {z!r}\\n" for e, (x, y, z) in zip(elements, templates[0]))
open(folder + "/molecule.xyz", "w").write(f"{len(elements)}\\ntemplate\\n" + rows)
print("build_seconds", seconds, file=sys.stderr)
"""


def run_kuvo(build_dir, folder, smiles, count, density):
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "recipe.yaml").write_text(
        f"system:\n  density: {density}\ncomponents:\n"
        f"  - {{name: MOL, role: molecule, input: {{smiles: '{smiles}'}}, count: {count}}}\n")
    start = time.perf_counter()
    done = subprocess.run([sys.executable, "-c", PLACE, str(ROOT / "tests/python"), str(build_dir), str(folder)],
                          check=True, capture_output=True, text=True)
    wall = time.perf_counter() - start
    build = float(done.stderr.split("build_seconds")[1].split()[0])
    fallbacks = done.stdout.count("Warning: Possible overlap detected")
    return wall, build, fallbacks


def run_packmol(folder, count):
    edge = float((folder / "cell.txt").read_text().split()[0])
    (folder / "pack.inp").write_text(
        "tolerance 2.0\nfiletype xyz\noutput packed.xyz\n"
        f"structure molecule.xyz\n  number {count}\n  inside box 0. 0. 0. {edge:.6f} {edge:.6f} {edge:.6f}\n"
        "end structure\n")
    start = time.perf_counter()
    with open(folder / "pack.inp") as stdin:
        done = subprocess.run(["packmol"], stdin=stdin, cwd=folder, capture_output=True, text=True)
    wall = time.perf_counter() - start
    return wall, "Success!" in done.stdout, edge


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--keep", help="keep the work files in this folder")
    args = parser.parse_args()
    have_packmol = shutil.which("packmol") is not None
    work = pathlib.Path(args.keep) if args.keep else pathlib.Path(tempfile.mkdtemp(prefix="kuvo_packing_"))
    try:
        print(f"{'case':<15} {'edge A':>8} {'kuvo s':>8} {'build s':>8} {'fallbacks':>9} {'Packmol s':>10} "
              f"{'success':>8} {'ratio':>7}")
        for name, smiles, count, density in CASES:
            folder = work / name.replace(",", "").replace(" ", "_")
            runs = [run_kuvo(args.build, folder, smiles, count, density) for _ in range(3)]
            wall, build, fallbacks = min(runs)
            if have_packmol:
                packmol_wall, success, edge = run_packmol(folder, count)
                print(f"{name:<15} {edge:>8.3f} {wall:>8.3f} {build:>8.3f} {fallbacks:>9} {packmol_wall:>10.2f} "
                      f"{str(success):>8} {packmol_wall / wall:>7.1f}")
            else:
                print(f"{name:<15} {'':>8} {wall:>8.3f} {build:>8.3f} {fallbacks:>9} {'(no packmol)':>10}")
    finally:
        if not args.keep:
            shutil.rmtree(work)


if __name__ == "__main__":
    main()
