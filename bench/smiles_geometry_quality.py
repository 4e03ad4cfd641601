#!/usr/bin/python3
"""Counts SMILES templates that come out of kuvo's pipeline with a tangled or broken geometry.

Every molecule of tests/python/data/molecules.smi is built RUNS times (each molecule with its own
fixed seed, so a bad run can be replayed with tests/python/smiles_probe.py). A result is bad when
  - a bond is longer than 1.3 times its UFF natural length (RDKit's UFF parameters),
  - an aromatic ring (RDKit's perception) has an atom further than 0.1 Angstrom from the ring's
    least-squares plane, or
  - a bond is shorter than 0.8 times its natural length (a hydrogen squeezed inside a cage),
  - a bond whose atoms are not in a ring passes through that ring (the ring's surface is the fan of
    triangles from its center to each ring bond); counted apart for rings of more than 8 atoms
    ("bond across a macrocycle"), where an inward hydrogen is no fault and a fan stands only
    roughly for a puckered ring, or
  - an atom in no ring sits inside a cage: every one of 14 rays from it meets the surface of a ring
    of at most 8 atoms. The rings for this test are RDKit's and, for each pair of ring bonds at an
    atom, the smallest ring through both, so that every face of a cage is closed; larger rings are
    hosts whose inside is open to atoms (crown ethers, cryptands, macrobicycles).
Ring and aromaticity perception and the natural lengths come from RDKit, not from kuvo.

    /usr/bin/python3 bench/smiles_geometry_quality.py [--build build] [--runs 20] [--seed 1000]
        [--stage start|vsepr|full] [--kind cage] [--jobs 2]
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
SQUEEZE = 0.8
PLANE = 0.1
CAGE_FACE = 8  # atoms in the largest ring nothing passes through
# Ray directions of the cage test: the faces and corners of a cube, slightly turned so that no ray
# runs along a symmetric cage's edges.
_TURN = np.linalg.qr(np.array([[1.0, 0.3, 0.1], [0.2, 1.0, 0.4], [0.3, 0.1, 1.0]]))[0]
RAYS = np.array([d for d in np.array(np.meshgrid(*[[-1, 0, 1]] * 3)).reshape(3, -1).T
                 if np.count_nonzero(d) in (1, 3)], dtype=float) @ _TURN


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


def angle_rings(mol):
    """For each pair of ring bonds b-a-c, the smallest ring through them, in walking order: the
    shortest path from b to c that avoids a (breadth first), closed by a."""
    neighbors = [[n.GetIdx() for n in atom.GetNeighbors()] for atom in mol.GetAtoms()]
    info = mol.GetRingInfo()
    found = {}
    for a in range(mol.GetNumAtoms()):
        ring_neighbors = [n for n in neighbors[a] if info.NumBondRings(mol.GetBondBetweenAtoms(a, n).GetIdx())]
        for x in range(len(ring_neighbors)):
            for y in range(x + 1, len(ring_neighbors)):
                b, c = ring_neighbors[x], ring_neighbors[y]
                parent = {b: None, a: a}
                queue = [b]
                for head in queue:
                    if head == c:
                        break
                    for n in neighbors[head]:
                        if n not in parent:
                            parent[n] = head
                            queue.append(n)
                if c not in parent:
                    continue
                path = [c]
                while parent[path[-1]] is not None:
                    path.append(parent[path[-1]])
                found.setdefault(frozenset(path + [a]), path + [a])
    return list(found.values())


def fan(pos, ring):
    """The triangles of a ring's surface (center, corner, next corner), as three (n, 3) arrays."""
    ring = list(ring)
    center = np.repeat(pos[ring].mean(axis=0)[None], len(ring), axis=0)
    return center, pos[ring], pos[ring[1:] + ring[:1]]


def hits(p, d, triangles, ray=False, eps=1e-12):
    """Which of the triangles the segment p to p + d (or the ray from p along d) crosses
    (Moller-Trumbore, for many triangles at once)."""
    a, b, c = triangles
    e1, e2 = b - a, c - a
    h = np.cross(d, e2)
    det = np.einsum("ij,ij->i", e1, h)
    ok = np.abs(det) > eps
    det = np.where(ok, det, 1.0)
    s = p - a
    u = np.einsum("ij,ij->i", s, h) / det
    qv = np.cross(s, e1)
    v = qv @ d / det
    t = np.einsum("ij,ij->i", e2, qv) / det
    return ok & (u >= 0) & (u <= 1) & (v >= 0) & (u + v <= 1) & (t >= 0) & (ray | (t <= 1))


def caged(point, triangles):
    """Whether every ray from the point meets one of the triangles."""
    return all(hits(point, ray, triangles, ray=True).any() for ray in RAYS)


def faults(mol, template):
    """Names of the faults of one template (empty when it is sound)."""
    pos = template.positions
    found = set()
    for i, j, _ in template.bonds:
        params = ChemicalForceFields.GetUFFBondStretchParams(mol, i, j)
        if params and np.linalg.norm(pos[i] - pos[j]) > STRETCH * params[1]:
            found.add("stretched bond")
        if params and np.linalg.norm(pos[i] - pos[j]) < SQUEEZE * params[1]:
            found.add("squeezed bond")
    rings = [ordered_ring(mol, r) for r in mol.GetRingInfo().AtomRings()]
    for ring in rings:
        if all(mol.GetAtomWithIdx(a).GetIsAromatic() for a in ring):
            points = pos[ring] - pos[ring].mean(axis=0)
            normal = np.linalg.svd(points)[2][-1]
            if np.max(np.abs(points @ normal)) > PLANE:
                found.add("non-planar aromatic ring")
        members = set(ring)
        surface = fan(pos, ring)
        for i, j, _ in template.bonds:
            if i not in members and j not in members and hits(pos[i], pos[j] - pos[i], surface).any():
                found.add("pierced ring" if len(ring) <= CAGE_FACE else "bond across a macrocycle")
    faces = [r for r in rings + angle_rings(mol) if len(r) <= CAGE_FACE] if rings else []
    if faces:
        triangles = [np.concatenate(corner) for corner in zip(*(fan(pos, r) for r in faces))]
        in_ring = sorted({a for ring in faces for a in ring})
        low, high = pos[in_ring].min(axis=0), pos[in_ring].max(axis=0)
        for atom in range(len(pos)):
            if atom not in in_ring and np.all(pos[atom] > low) and np.all(pos[atom] < high) \
                    and caged(pos[atom], triangles):
                found.add("caged atom")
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
            if stage == "start":
                found &= {"pierced ring", "bond across a macrocycle", "caged atom"}
            if found:
                bad.append((run, found))
    return bad


def study_case(case):
    return study(*case)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=pathlib.Path, default=ROOT / "build")
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--seed", type=int, default=1000, help="molecule k uses seed SEED + k")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--stage", choices=["start", "vsepr", "full"], default="full",
                        help="judge the whole pipeline's result, the VSEPR geometry before charges and UFF, "
                             "or the layout VSEPR starts from (where only rings and cages are judged)")
    parser.add_argument("--kind", action="append", help="only molecules of this kind (repeatable)")
    parser.add_argument("--molecules", type=pathlib.Path, help="another file of 'SMILES name kind' lines")
    args = parser.parse_args()

    molecules = read_molecules(args.kind, args.molecules)
    # Processes, since a pipeline call holds the interpreter's lock.
    cases = [(args.build, molecules[k][0], args.runs, args.seed + k, args.stage) for k in range(len(molecules))]
    with concurrent.futures.ProcessPoolExecutor(args.jobs) as pool:
        outcomes = list(pool.map(study_case, cases))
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
