"""kuvo's cell geometry against ASE on random atoms in orthorhombic and triclinic cells.

kuvo's minimum image rounds fractional differences, which finds the shortest image whenever that
image is shorter than half the narrowest lattice-plane spacing; ASE searches neighboring images
and always finds the shortest. The comparisons with minimum image are exact below that bound, and
beyond it kuvo's image may only be longer.
"""
import subprocess

import ase
import ase.geometry
import ase.neighborlist
import numpy as np
import pytest

CELLS = {
    "orthorhombic": np.array([[18.0, 0, 0], [0, 21.0, 0], [0, 0, 24.0]]),
    "triclinic": np.array([[20.0, 0, 0], [4.0, 19.0, 0], [-3.0, 5.0, 21.0]]),
}
ELEMENTS = ["C", "H", "O", "N"]


def half_plane_spacing(cell):
    return 0.5 / np.linalg.norm(np.linalg.inv(cell), axis=0).max()


def make_atoms(cell, n=300, seed=3):
    rng = np.random.default_rng(seed)
    fractional = rng.uniform(-0.3, 1.3, (n, 3))
    symbols = [ELEMENTS[k] for k in rng.integers(0, len(ELEMENTS), n)]
    return ase.Atoms(symbols, positions=fractional @ cell, cell=cell, pbc=True)


def probe(build_dir, atoms, *args, tuples=None):
    lines = [" ".join(repr(float(v)) for v in atoms.cell.array.ravel()), str(len(atoms))]
    lines += [f"{s} {x!r} {y!r} {z!r}" for s, (x, y, z) in zip(atoms.get_chemical_symbols(), atoms.positions)]
    if tuples is not None:
        lines.append(str(len(tuples)))
        lines += [" ".join(map(str, t)) for t in tuples]
    out = subprocess.run([build_dir / "tests/cpp/geometry_probe", *args], input="\n".join(lines) + "\n",
                         check=True, capture_output=True, text=True)
    return np.loadtxt(out.stdout.splitlines(), ndmin=2)


def ase_distances(atoms, mic):
    _, d = ase.geometry.get_distances(atoms.positions, cell=atoms.cell, pbc=mic)
    return d


def random_tuples(atoms, size, count, seed=5):
    """Tuples whose consecutive atoms have their shortest image below the rounding bound."""
    d = ase_distances(atoms, True)
    bound = half_plane_spacing(atoms.cell.array)
    rng = np.random.default_rng(seed)
    candidates = rng.integers(0, len(atoms), (40 * count, size))
    keep = [t for t in candidates if len(set(t)) == size and all(d[a, b] < bound for a, b in zip(t, t[1:]))]
    assert len(keep) >= count
    return [tuple(int(k) for k in t) for t in keep[:count]]


@pytest.fixture(params=sorted(CELLS))
def atoms(request):
    return make_atoms(CELLS[request.param])


def test_plain_distances_match(build_dir, atoms):
    ours = probe(build_dir, atoms, "distances", "plain").reshape(len(atoms), len(atoms))
    np.testing.assert_allclose(ours, ase_distances(atoms, False), rtol=1e-12, atol=1e-12)


def test_minimum_image_distances_match_below_the_bound(build_dir, atoms):
    ours = probe(build_dir, atoms, "distances", "mic").reshape(len(atoms), len(atoms))
    theirs = ase_distances(atoms, True)
    near = theirs < half_plane_spacing(atoms.cell.array)
    assert near.sum() > 10 * len(atoms)
    np.testing.assert_allclose(ours[near], theirs[near], rtol=1e-10, atol=1e-10)
    assert np.all(ours[~near] >= theirs[~near] - 1e-9)


@pytest.mark.parametrize("cutoff", [3.0, 6.5])
def test_neighbor_pairs_match(build_dir, atoms, cutoff):
    ours = probe(build_dir, atoms, "neighbors", str(cutoff))
    i, j, d = ase.neighborlist.neighbor_list("ijd", atoms, cutoff, self_interaction=False)
    upper = i < j
    theirs = sorted(zip(i[upper], j[upper], d[upper]))
    assert len(theirs) > 0
    assert [(int(a), int(b)) for a, b, _ in ours] == [(a, b) for a, b, _ in theirs]
    np.testing.assert_allclose(ours[:, 2], [x for _, _, x in theirs], rtol=1e-10)


@pytest.mark.parametrize("mic", [False, True])
def test_angles_match(build_dir, atoms, mic):
    triples = random_tuples(atoms, 3, 300)
    ours = probe(build_dir, atoms, "angles", "mic" if mic else "plain", tuples=triples)[:, 0]
    np.testing.assert_allclose(ours, atoms.get_angles(triples, mic=mic), atol=1e-7)


@pytest.mark.parametrize("mic", [False, True])
def test_dihedrals_have_ases_magnitude_and_the_opposite_sign(build_dir, atoms, mic):
    quads = random_tuples(atoms, 4, 300)
    ours = probe(build_dir, atoms, "dihedrals", "mic" if mic else "plain", tuples=quads)[:, 0]
    assert np.all((ours > -180) & (ours <= 180))
    # ASE reports [0, 360) with the IUPAC sign; ours is its negative modulo 360.
    residual = np.mod(ours + atoms.get_dihedrals(quads, mic=mic) + 180.0, 360.0) - 180.0
    np.testing.assert_allclose(residual, 0.0, atol=1e-7)


def test_center_of_mass_matches(build_dir, atoms):
    out = probe(build_dir, atoms, "com")[0]
    # ASE's masses of C, H, O and N are the same standard weights as kuvo's table.
    np.testing.assert_allclose(out[:3], atoms.get_center_of_mass(), rtol=1e-12)
    assert out[3] == pytest.approx(atoms.get_masses().sum(), rel=1e-12)


def test_wrap_matches(build_dir, atoms):
    ours = probe(build_dir, atoms, "wrap")
    theirs = ase.geometry.wrap_positions(atoms.positions, atoms.cell, pbc=True, eps=0.0)
    np.testing.assert_allclose(ours, theirs, atol=1e-10)
