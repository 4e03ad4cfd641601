"""kuvo's relaxation engine beside LAMMPS on the same boxes with the same force field.

Builds each box with kuvo (the installed module: run with the venv's interpreter), clears the
packing's clashes with a short kuvo relaxation (kuvo clamps the forces of overlapping atoms and
LAMMPS does not, so forces are compared where no clamp acts), and writes the matching LAMMPS input:

- pair hybrid/overlay lj/mdf 5.4 6.0 (kuvo's Lennard-Jones with its quintic switch from 0.9 rc,
  epsilon = sqrt(D1_i D1_j), sigma = sqrt(x1_i x1_j) / 2^(1/6) per pair of types) and coul/dsf
  0.35 6.0 (kuvo's damped shifted force; charges scaled by sqrt(0.5 x 332.0637 / 332.06371) for
  kuvo's factor 0.5 and Coulomb constant);
- special_bonds lj 0 0.1 0.5 coul 0 1 1 (kuvo's 1-2, 1-3 and 1-4 rules);
- bond table: kuvo's harmonic stretch, minus whatever coul/dsf leaves on an excluded 1-2 pair (its
  damped-minus-bare Coulomb); the script measures whether LAMMPS lists such pairs at all;
- angle cosine/squared (UFF's Fourier form for a non-linear center is exactly K (cos t - cos t0)^2)
  and cosine for linear centers; dihedral harmonic K [1 + d cos(n phi)].
  The coefficients come from kuvo's own terms (bench_relax_tool terms).

Then it checks that the forces agree, and times one evaluation on 1 and 4 threads (LAMMPS: 1 and 4
MPI ranks; Debian's LAMMPS has no OpenMP package) and a whole FIRE relaxation to the largest force
kuvo's relaxation ended with, in one run, with the ratios. Both sides rebuild their pair search at
every evaluation (LAMMPS: neighbor 0.0, neigh_modify every 1 delay 0 check no); one more row
gives LAMMPS's relaxation on its default skin list.

  .venv/bin/python bench/compare_lammps_relax.py [--waters 10000] [--quick] [--tool OTHER/bench_relax_tool]
"""

import argparse
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

import kuvo

ROOT = Path(__file__).resolve().parent.parent
TOOL = Path(os.environ.get("KUVO_BUILD_DIR", ROOT / "build")) / "bench" / "bench_relax_tool"  # or --tool
CUTOFF = 6.0
CHARGE_SCALE = math.sqrt(0.5 * 332.0637 / 332.06371)
MASSES = {"H": 1.008, "C": 12.011, "N": 14.007, "O": 15.999, "S": 32.06, "Cl": 35.45, "F": 18.998}


def build_box(kind, waters, folder):
    """The packed box as kuvo builds it, cleared of clashes, written as MOL2 with its cell."""
    builder = kuvo.Builder(density=1.0)
    if kind == "polymer":
        # Polyethylene chains of 100 units (602 atoms) and waters, about half the atoms each.
        chains = max(1, waters // 600)
        builder.add_polymer("PE", chains, 100, smiles="*CC*", tacticity="atactic")
        builder.add_molecule_smiles("WAT", waters // 2, "O")
    else:
        builder.add_molecule_smiles("WAT", waters, "O")
    builder.build()
    path = folder / f"{kind}.mol2"
    builder.get_system().to_file(str(path))
    if kind == "tilted":
        tilt(path)
    system = kuvo.System.from_file(str(path))
    system.relax(steps=150, threshold=1e-9, verbose=False)
    system.to_file(str(path))
    return path


def rows_from_parameters(a, b, c, alpha, beta, gamma):
    """Lattice rows as kuvo's MOL2 reader makes them: a along x, b in the xy plane."""
    al, be, ga = (math.radians(v) for v in (alpha, beta, gamma))
    cx = c * math.cos(be)
    cy = c * (math.cos(al) - math.cos(be) * math.cos(ga)) / math.sin(ga)
    return np.array([[a, 0, 0], [b * math.cos(ga), b * math.sin(ga), 0], [cx, cy, math.sqrt(c * c - cx * cx - cy * cy)]])


def tilt(path):
    """Rewrites the MOL2 box into a tilted cell of the same edges along x, y, z: each residue is
    moved rigidly to where its center's fractional coordinates fall in the new cell."""
    lines = path.read_text().splitlines()
    at = lines.index("@<TRIPOS>ATOM")
    end = next(k for k in range(at + 1, len(lines)) if lines[k].startswith("@"))
    crysin = lines.index("@<TRIPOS>CRYSIN") + 1
    old = [float(v) for v in lines[crysin].split()[:6]]
    edge = old[0]
    wanted = np.array([[edge, 0, 0], [0.18 * edge, edge, 0], [-0.12 * edge, 0.15 * edge, edge]])
    lengths = np.linalg.norm(wanted, axis=1)
    angle = lambda u, v: math.degrees(math.acos(np.dot(u, v) / np.linalg.norm(u) / np.linalg.norm(v)))
    params = [round(v, 4) for v in (*lengths, angle(wanted[1], wanted[2]), angle(wanted[2], wanted[0]),
                                    angle(wanted[0], wanted[1]))]
    rows = rows_from_parameters(*params)
    cube = rows_from_parameters(*old)
    fields = [lines[k].split() for k in range(at + 1, end)]
    xyz = np.array([[float(f[2]), float(f[3]), float(f[4])] for f in fields])
    residue = np.array([int(f[6]) for f in fields])
    moved = xyz.copy()
    inverse = np.linalg.inv(cube)
    for r in np.unique(residue):
        members = residue == r
        center = xyz[members].mean(axis=0)
        moved[members] += (center @ inverse) @ rows - center
    for k, f in enumerate(fields):
        f[2:5] = [f"{v:.6f}" for v in moved[k]]
        lines[at + 1 + k] = " ".join(f)
    lines[crysin] = " ".join(f"{v:.4f}" for v in params) + " 1 1"
    path.write_text("\n".join(lines) + "\n")


def read_terms(box):
    """What bench_relax_tool terms prints: the cell, the typed atoms and the bonded terms."""
    out = subprocess.run([TOOL, "terms", box], check=True, capture_output=True, text=True).stdout.splitlines()
    terms = {"cell": np.array([float(v) for v in out[0].split()[1:]]).reshape(3, 3)}
    n = int(out[1].split()[1])
    terms["atoms"] = [line.split() for line in out[2:2 + n]]
    k = 2 + n
    m = int(out[k].split()[1])
    terms["bonds"] = [line.split() for line in out[k + 1:k + 1 + m]]
    k += 1 + m
    assert out[k] == "angles"
    end = out.index("dihedrals", k)
    terms["angles"] = [line.split() for line in out[k + 1:end]]
    stop = next(j for j in range(end, len(out)) if out[j].startswith("planarity"))
    terms["dihedrals"] = [line.split() for line in out[end + 1:stop]]
    terms["planarity"] = int(out[stop].split()[1])
    return terms


def dsf_excluded_leftover(r, qq):
    """What LAMMPS's coul/dsf leaves on a pair whose Coulomb weight is 0 (damped minus bare), as
    energy and force at r, for the product qqrd2e q_i q_j."""
    alpha, ewald_p = 0.35, 0.3275911
    a1, a2, a3, a4, a5 = 0.254829592, -0.284496736, 1.421413741, -1.453152027, 1.061405429
    def erfc(x):
        t = 1.0 / (1.0 + ewald_p * x)
        return t * (a1 + t * (a2 + t * (a3 + t * (a4 + t * a5)))) * math.exp(-x * x)
    rc = CUTOFF
    erfcc_c = erfc(alpha * rc)
    erfcd_c = math.exp(-alpha * alpha * rc * rc)
    f_shift = -(erfcc_c / rc / rc + 2.0 / math.sqrt(math.pi) * alpha * erfcd_c / rc)
    e_shift = erfcc_c / rc - f_shift * rc
    prefactor = qq / r
    erfcd = math.exp(-alpha * alpha * r * r)
    erfcc = erfc(alpha * r)
    force = (prefactor * (erfcc / r + 2.0 * alpha / math.sqrt(math.pi) * erfcd + r * f_shift) * r - prefactor) / r
    energy = prefactor * (erfcc - r * e_shift - r * r * f_shift) - prefactor
    return energy, force


def write_lammps(terms, folder, correct_bonds):
    """The data file and force field of the box; returns the list of settings lines."""
    atoms = terms["atoms"]
    labels = sorted({a[0] for a in atoms})
    type_of = {label: k + 1 for k, label in enumerate(labels)}
    params = {a[0]: (float(a[2]), float(a[3])) for a in atoms}
    charges = [float(a[1]) * CHARGE_SCALE for a in atoms]
    bond_types, bond_of = {}, []
    for i, j, r0, k in terms["bonds"]:
        qq = 332.06371 * charges[int(i)] * charges[int(j)] if correct_bonds else 0.0
        key = (round(float(r0), 12), round(float(k), 9), round(qq, 12))
        bond_of.append(bond_types.setdefault(key, len(bond_types) + 1))
    angle_types, angle_of = {}, []
    for a, c, b, style, K, theta in terms["angles"]:
        key = (style, round(float(K), 10), round(float(theta), 10))
        angle_of.append(angle_types.setdefault(key, len(angle_types) + 1))
    dihedral_types, dihedral_of = {}, []
    for a, b, c, d, K, sign, n in terms["dihedrals"]:
        key = (round(float(K), 12), int(sign), int(n))
        dihedral_of.append(dihedral_types.setdefault(key, len(dihedral_types) + 1))

    m = terms["cell"]
    tilt = lambda v: 0.0 if abs(v) < 1e-9 else v
    out = ["kuvo box", "", f"{len(atoms)} atoms", f"{len(terms['bonds'])} bonds", f"{len(terms['angles'])} angles",
           f"{len(terms['dihedrals'])} dihedrals", "", f"{len(labels)} atom types", f"{len(bond_types)} bond types",
           f"{max(1, len(angle_types))} angle types", f"{max(1, len(dihedral_types))} dihedral types", "",
           f"0 {m[0][0]!r} xlo xhi", f"0 {m[1][1]!r} ylo yhi", f"0 {m[2][2]!r} zlo zhi",
           f"{tilt(m[1][0])!r} {tilt(m[2][0])!r} {tilt(m[2][1])!r} xy xz yz", "", "Masses", ""]
    for label in labels:
        element = label.split("_")[0]
        out.append(f"{type_of[label]} {MASSES.get(element, 12.0)}")
    out += ["", "Atoms # full", ""]
    for k, a in enumerate(atoms):
        out.append(f"{k + 1} 1 {type_of[a[0]]} {charges[k]!r} {a[4]} {a[5]} {a[6]}")
    out += ["", "Bonds", ""]
    for k, (i, j, *_rest) in enumerate(terms["bonds"]):
        out.append(f"{k + 1} {bond_of[k]} {int(i) + 1} {int(j) + 1}")
    if terms["angles"]:
        out += ["", "Angles", ""]
        for k, (a, c, b, *_rest) in enumerate(terms["angles"]):
            out.append(f"{k + 1} {angle_of[k]} {int(a) + 1} {int(c) + 1} {int(b) + 1}")
    if terms["dihedrals"]:
        out += ["", "Dihedrals", ""]
        for k, (a, b, c, d, *_rest) in enumerate(terms["dihedrals"]):
            out.append(f"{k + 1} {dihedral_of[k]} {int(a) + 1} {int(b) + 1} {int(c) + 1} {int(d) + 1}")
    (folder / "box.data").write_text("\n".join(out) + "\n")

    # The bond table: kuvo's harmonic stretch (its clamp at 1000 never acts on a cleared box),
    # minus coul/dsf's leftover on the bonded pair when LAMMPS computes one.
    points, r_lo, r_hi = 10000, 0.2, 10.0
    table = ["# kuvo bonds", ""]
    for (r0, k, qq), number in bond_types.items():
        table += [f"B{number}", f"N {points}", ""]
        for p in range(points):
            r = r_lo + (r_hi - r_lo) * p / (points - 1)
            energy, force = 0.5 * k * (r - r0) ** 2, -k * (r - r0)
            if qq != 0.0:
                e_left, f_left = dsf_excluded_leftover(r, qq)
                energy, force = energy - e_left, force - f_left
            table.append(f"{p + 1} {r!r} {energy!r} {force!r}")
        table.append("")
    (folder / "bonds.table").write_text("\n".join(table))

    angle_styles = sorted({key[0] for key in angle_types})
    settings = ["units real", "atom_style full", "boundary p p p",
                f"angle_style {'hybrid ' if len(angle_styles) > 1 else ''}{' '.join(angle_styles) or 'none'}",
                "dihedral_style harmonic" if dihedral_types else "dihedral_style none",
                f"bond_style table linear {points}", "read_data box.data",
                f"pair_style hybrid/overlay lj/mdf {0.9 * CUTOFF!r} {CUTOFF!r} coul/dsf 0.35 {CUTOFF!r}",
                "pair_coeff * * coul/dsf", "special_bonds lj 0.0 0.1 0.5 coul 0.0 1.0 1.0"]
    for a in labels:
        for b in labels:
            if type_of[a] <= type_of[b]:
                x = math.sqrt(params[a][0] * params[b][0])
                eps = math.sqrt(params[a][1] * params[b][1])
                settings.append(f"pair_coeff {type_of[a]} {type_of[b]} lj/mdf {eps!r} {x / 2 ** (1 / 6)!r}")
    for number in bond_types.values():
        settings.append(f"bond_coeff {number} bonds.table B{number}")
    for (style, K, theta), number in angle_types.items():
        prefix = f"{style} " if len(angle_styles) > 1 else ""
        settings.append(f"angle_coeff {number} {prefix}{K!r}" + (f" {theta!r}" if style == "cosine/squared" else ""))
    for (K, sign, n), number in dihedral_types.items():
        settings.append(f"dihedral_coeff {number} {K!r} {sign} {n}")
    # Rebuilt at every evaluation, as kuvo does, a pair list wants no skin: LAMMPS's fastest
    # setting for that (its default 2 Angstrom skin makes each build and pass half again slower).
    settings += ["neighbor 0.0 bin", "neigh_modify every 1 delay 0 check no one 10000",
                 "thermo_style custom step pe ebond eangle edihed evdwl ecoul fmax", "thermo_modify norm no format float %.10g"]
    return settings


def run_lammps(folder, settings, body, ranks, name):
    """Runs LAMMPS on `ranks` MPI ranks; returns its log text."""
    script = folder / f"{name}.in"
    script.write_text("\n".join(settings + body) + "\n")
    command = ["lmp", "-in", script.name, "-log", f"{name}.log", "-screen", "none"]
    if ranks > 1:
        command = ["mpirun", "--oversubscribe", "-np", str(ranks)] + command
    # Open MPI refuses to start as root unless told twice; these machines run everything as root.
    env = dict(os.environ, OMP_NUM_THREADS="1", OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1")
    done = subprocess.run(command, cwd=folder, env=env, capture_output=True, text=True)
    log = (folder / f"{name}.log").read_text()
    if done.returncode != 0:
        errors = [line for line in log.splitlines() + done.stdout.splitlines() if "ERROR" in line]
        raise RuntimeError(f"LAMMPS failed: {errors[-1] if errors else done.stderr.strip()[-300:]}")
    return log


def lammps_forces(folder, settings, n_atoms):
    run_lammps(folder, settings, ["run 0",
                                  "write_dump all custom forces.dump id fx fy fz modify sort id format float %.17g"],
               1, "forces")
    lines = (folder / "forces.dump").read_text().splitlines()
    start = lines.index(next(l for l in lines if l.startswith("ITEM: ATOMS"))) + 1
    return np.array([[float(v) for v in l.split()[1:]] for l in lines[start:start + n_atoms]])


def lammps_evaluation(folder, settings, ranks, steps=20):
    """Seconds per force evaluation: a run without an integrator evaluates (and rebuilds the pair
    search) once per step and moves nothing."""
    log = run_lammps(folder, settings, [f"run {steps}"], ranks, f"eval{ranks}")
    loop = float(re.search(r"Loop time of ([0-9.eE+-]+)", log).group(1))
    return loop / steps


def lammps_relaxation(folder, settings, ranks, fmax, default_list=False):
    """Seconds and evaluations of LAMMPS's FIRE down to a largest force of `fmax`; with
    `default_list`, on LAMMPS's own default pair list (2 Angstrom skin, rebuilt only when some atom
    moved half of it), which kuvo's pass, rebuilt every evaluation, does not have."""
    if default_list:
        settings = [line for line in settings if not line.startswith(("neighbor", "neigh_modify"))]
    log = run_lammps(folder, settings, ["min_style fire", "min_modify norm max",
                                        f"minimize 0.0 {fmax!r} 100000 100000"], ranks, f"relax{ranks}")
    loop = float(re.search(r"Loop time of ([0-9.eE+-]+)", log).group(1))
    evaluations = int(re.search(r"Iterations, force evaluations = +\d+ +(\d+)", log).group(1))
    return loop, evaluations


def kuvo_evaluation(box, threads, repeats, folder):
    out = subprocess.run([TOOL, "eval", box, str(threads), str(repeats), folder / f"kuvo_forces_{threads}.txt"],
                         check=True, capture_output=True, text=True).stdout
    return float(re.search(r"seconds (\S+)", out).group(1)), np.loadtxt(folder / f"kuvo_forces_{threads}.txt")


def kuvo_relaxation(box, threads, threshold, steps):
    out = subprocess.run([TOOL, "relax", box, str(threads), str(threshold), str(steps)], check=True,
                         capture_output=True, text=True).stdout
    value = lambda key: float(re.search(key + r" (\S+)", out).group(1))
    return value("seconds"), int(value("evaluations")), value("fmax")


def compare(kind, args, folder):
    box = build_box(kind, args.waters, folder)
    terms = read_terms(box)
    n = len(terms["atoms"])
    print(f"\n## {kind}: {n} atoms, cell rows {np.round(terms['cell'], 3).tolist()}")
    if terms["planarity"]:
        print(f"   {terms['planarity']} planarity centers: LAMMPS has no matching term; forces will differ")
    seconds_1, kuvo_f = kuvo_evaluation(box, 1, args.repeats, folder)
    seconds_4, kuvo_f4 = kuvo_evaluation(box, 4, args.repeats, folder)
    same = np.array_equal(kuvo_f, kuvo_f4)
    print(f"   kuvo's forces on 1 and 4 workers: {'the same bits' if same else 'differ'}"
          + ("" if same else f" (largest difference {np.abs(kuvo_f - kuvo_f4).max():.1e})"))
    # Does LAMMPS list excluded 1-2 pairs? Compare with and without the bond correction.
    diffs = {}
    for correct in (False, True):
        settings = write_lammps(terms, folder, correct)
        diffs[correct] = np.abs(lammps_forces(folder, settings, n) - kuvo_f).max()
    correct = diffs[True] < diffs[False]
    settings = write_lammps(terms, folder, correct)
    print(f"   max |F_kuvo - F_LAMMPS| = {diffs[correct]:.2e} kcal/mol/A (bond table "
          f"{'with' if correct else 'without'} the 1-2 Coulomb correction; the other way {diffs[not correct]:.2e})")
    lmp_1 = min(lammps_evaluation(folder, settings, 1) for _ in range(3))
    lmp_4 = min(lammps_evaluation(folder, settings, 4) for _ in range(3))
    rows = [("one evaluation, 1 thread", seconds_1, lmp_1), ("one evaluation, 4 threads (LAMMPS 4 ranks)", seconds_4, lmp_4)]
    if not args.quick:
        try:
            relaxations(box, args, folder, settings, rows)
        except RuntimeError as error:
            print(f"   relaxation: {error}")
    print_table(rows)


def relaxations(box, args, folder, settings, rows):
    """Appends the rows of the whole relaxations: FIRE on 1 thread (LAMMPS also on its default
    skin list) and on 4 threads, LAMMPS down to the largest force kuvo ended with."""
    kuvo_time, kuvo_evals, fmax = kuvo_relaxation(box, 1, args.threshold, 5000)
    lmp_time, lmp_evals = lammps_relaxation(folder, settings, 1, fmax)
    rows.append((f"FIRE to Fmax {fmax:.3g}, 1 thread ({kuvo_evals} / {lmp_evals} evaluations)", kuvo_time, lmp_time))
    lmp_time, lmp_evals = lammps_relaxation(folder, settings, 1, fmax, default_list=True)
    rows.append((f"the same, LAMMPS on its default skin list ({kuvo_evals} / {lmp_evals} evaluations)", kuvo_time,
                 lmp_time))
    kuvo_time, kuvo_evals, fmax = kuvo_relaxation(box, 4, args.threshold, 5000)
    lmp_time, lmp_evals = lammps_relaxation(folder, settings, 4, fmax)
    rows.append((f"FIRE to Fmax {fmax:.3g}, 4 threads ({kuvo_evals} / {lmp_evals} evaluations)", kuvo_time, lmp_time))


def print_table(rows):
    print(f"   | | kuvo | LAMMPS | kuvo / LAMMPS |\n   |---|---|---|---|")
    for name, kuvo_s, lmp_s in rows:
        unit, scale = ("ms", 1e3) if kuvo_s < 10 else ("s", 1)
        print(f"   | {name} | {kuvo_s * scale:.1f} {unit} | {lmp_s * scale:.1f} {unit} | {kuvo_s / lmp_s:.2f} |")


def main():
    global TOOL
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--waters", type=int, default=10000, help="waters of the water boxes (default 10000)")
    parser.add_argument("--repeats", type=int, default=10, help="kuvo evaluations timed, fastest kept")
    parser.add_argument("--threshold", type=float, default=1.0, help="kuvo's force threshold for the relaxation")
    parser.add_argument("--quick", action="store_true", help="single evaluations only, no relaxation")
    parser.add_argument("--boxes", default="water,polymer,tilted", help="which boxes, comma-separated")
    parser.add_argument("--tool", type=Path, default=TOOL, help="the bench_relax_tool to time (default: this build's)")
    args = parser.parse_args()
    TOOL = args.tool
    if shutil.which("lmp") is None:
        sys.exit("LAMMPS (Debian's lammps: lmp) is not installed")
    with tempfile.TemporaryDirectory(prefix="kuvo_lammps_") as name:
        for kind in args.boxes.split(","):
            compare(kind, args, Path(name))


if __name__ == "__main__":
    main()
