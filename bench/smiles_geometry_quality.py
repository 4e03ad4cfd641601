#!/usr/bin/python3
"""Counts SMILES templates that come out of kuvo's pipeline with a tangled or broken geometry.

Every molecule of tests/python/data/molecules.smi is built RUNS times (each molecule with its own
fixed seed, so a bad run can be replayed with build/tests/cpp/smiles_probe). A result is bad when
  - a bond is longer than 1.3 times its UFF natural length (RDKit's UFF parameters),
  - an aromatic ring (RDKit's perception) has an atom further than 0.1 Angstrom from the ring's
    least-squares plane, or
  - a bond whose atoms are not in a ring passes through that ring (the ring's surface is the fan of
    triangles from its centre to each ring bond).
Ring and aromaticity perception and the natural lengths come from RDKit, not from kuvo.

    /usr/bin/python3 bench/smiles_geometry_quality.py [--build build] [--runs 20] [--seed 1000]
        [--stage vsepr|full] [--jobs 2]
"""
import argparse
import concurrent.futures
import pathlib
import sys

import numpy as np
from rdkit import Chem
from rdkit.Chem import ChemicalForceFields

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests/python"))
from smiles_probe import read_molecules, templates  # noqa: E402

STRETCH = 1.3
PLANE = 0.1


def segment_hits_triangle(p, q, a, b, c, eps=1e-12):
    """Whether the segment p-q crosses the triangle a-b-c (Moller-Trumbore)."""
    d = q - p
    e1, e2 = b - a, c - a
    h = np.cross(d, e2)
    det = np.dot(e1, h)
    if abs(det) < eps:
        return False
    s = p - a
    u = np.dot(s, h) / det
    if u < 0 or u > 1:
        return False
    qv = np.cross(s, e1)
    v = np.dot(d, qv) / det
    if v < 0 or u + v > 1:
        return False
    t = np.dot(e2, qv) / det
    return 0 <= t <= 1


def ordered_ring(mol, ring):
    """The ring's atoms in walking order (RDKit lists them so already; keep it explicit)."""
    ring = list(ring)
    order = [ring[0]]
    members = set(ring)
    while len(order) < len(ring):
        last = order[-1]
        nxt = [n.GetIdx() for n in mol.GetAtomWithIdx(last).GetNeighbors()
               if n.GetIdx() in members and n.GetIdx() not in order]
        if not nxt:
            return ring
        order.append(nxt[0])
    return order


def faults(mol, template):
    """Names of the faults of one template (empty when it is sound)."""
    pos = template.positions
    found = set()
    for i, j, _ in template.bonds:
        params = ChemicalForceFields.GetUFFBondStretchParams(mol, i, j)
        if params and np.linalg.norm(pos[i] - pos[j]) > STRETCH * params[1]:
            found.add("stretched bond")
    rings = [ordered_ring(mol, r) for r in mol.GetRingInfo().AtomRings()]
    for ring in rings:
        if all(mol.GetAtomWithIdx(a).GetIsAromatic() for a in ring):
            points = pos[ring] - pos[ring].mean(axis=0)
            normal = np.linalg.svd(points)[2][-1]
            if np.max(np.abs(points @ normal)) > PLANE:
                found.add("non-planar aromatic ring")
        centre = pos[ring].mean(axis=0)
        members = set(ring)
        for i, j, _ in template.bonds:
            if i in members or j in members:
                continue
            for k in range(len(ring)):
                a, b = pos[ring[k]], pos[ring[(k + 1) % len(ring)]]
                if segment_hits_triangle(pos[i], pos[j], centre, a, b):
                    found.add("pierced ring")
                    break
    return found


def same_topology(mol, template):
    if [a.GetSymbol() for a in mol.GetAtoms()] != template.elements:
        return False
    ours = {frozenset((i, j)) for i, j, _ in template.bonds}
    theirs = {frozenset((b.GetBeginAtomIdx(), b.GetEndAtomIdx())) for b in mol.GetBonds()}
    return ours == theirs


def study(build, smiles, runs, seed, stage):
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    results = templates(build, [smiles], runs=runs, seed=seed, stage=stage)[0]
    bad = []
    for run, t in enumerate(results):
        if isinstance(t, str):
            bad.append((run, {"error: " + t}))
        elif not same_topology(mol, t):
            bad.append((run, {"topology differs from RDKit"}))
        else:
            found = faults(mol, t)
            if found:
                bad.append((run, found))
    return bad


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=pathlib.Path, default=ROOT / "build")
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--seed", type=int, default=1000, help="molecule k uses seed SEED + k")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--stage", choices=["vsepr", "full"], default="full",
                        help="judge the whole pipeline's result or the VSEPR geometry before charges and UFF")
    args = parser.parse_args()

    molecules = read_molecules()
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        outcomes = list(pool.map(lambda k: study(args.build, molecules[k][0], args.runs, args.seed + k, args.stage),
                                 range(len(molecules))))
    total_bad = 0
    for k, ((smiles, name, kind), bad) in enumerate(zip(molecules, outcomes)):
        total_bad += len(bad)
        if bad:
            kinds = sorted(set().union(*(found for _, found in bad)))
            runs = " ".join(str(run) for run, _ in bad)
            print(f"{name:<22}{kind:<9}{len(bad):3d}/{args.runs}  seed {args.seed + k}  runs {runs}  "
                  f"({', '.join(kinds)})")
    kinds = {}
    for bad in outcomes:
        for _, found in bad:
            for kind in found:
                kinds[kind] = kinds.get(kind, 0) + 1
    total = len(molecules) * args.runs
    print("results with each fault: " + (", ".join(f"{k} {v}" for k, v in sorted(kinds.items())) or "none"))
    print(f"bad results: {total_bad} of {total} ({100.0 * total_bad / total:.1f} %), "
          f"{sum(1 for b in outcomes if b)} of {len(molecules)} molecules affected")


if __name__ == "__main__":
    main()
