"""kuvo's cell geometry against ASE on random atoms in orthorhombic and triclinic cells.

kuvo's minimum image rounds fractional differences, which finds the shortest image whenever that
image is shorter than half the narrowest face distance of the cell; ASE searches neighboring images
and always finds the shortest. The comparisons with minimum image are exact below that bound, and
beyond it kuvo's image is one of ASE's images, possibly a longer one. The "skewed" cell is tilted
beyond the reduced form (each tilt 0.4 to 0.9 of an edge), where that happens to most pairs.
"""
import ase
import ase.geometry
import ase.neighborlist
import ase.units
import numpy as np
import pytest

CELLS = {
    "orthorhombic": np.array([[18.0, 0, 0], [0, 21.0, 0], [0, 0, 24.0]]),
    "triclinic": np.array([[20.0, 0, 0], [4.0, 19.0, 0], [-3.0, 5.0, 21.0]]),
    "skewed": np.array([[12.0, 0, 0], [10.5, 5.0, 0], [-5.0, 4.5, 9.0]]),
}
ELEMENTS = ["C", "H", "O", "N"]


def half_face_distance(cell):
    return 0.5 / np.linalg.norm(np.linalg.inv(cell), axis=0).max()


def make_atoms(cell, n=300, seed=3):
    rng = np.random.default_rng(seed)
    fractional = rng.uniform(-0.3, 1.3, (n, 3))
    symbols = [ELEMENTS[k] for k in rng.integers(0, len(ELEMENTS), n)]
    return ase.Atoms(symbols, positions=fractional @ cell, cell=cell, pbc=True)


def ase_distances(atoms, mic):
    _, d = ase.geometry.get_distances(atoms.positions, cell=atoms.cell, pbc=mic)
    return d


def ase_pairs(atoms, cutoff):
    """ASE's neighbor list as {(i, j): [distance of each image]} for i < j."""
    i, j, d = ase.neighborlist.neighbor_list("ijd", atoms, cutoff, self_interaction=False)
    pairs = {}
    for a, b, x in zip(i.tolist(), j.tolist(), d.tolist()):
        if a < b:
            pairs.setdefault((a, b), []).append(x)
    return pairs


def near_tuples(atoms, size, count, seed=5):
    """Random walks of `size` distinct atoms, each step shorter than half the face distance."""
    near = ase_distances(atoms, True) < half_face_distance(atoms.cell.array)
    np.fill_diagonal(near, False)
    rng = np.random.default_rng(seed)
    tuples = []
    while len(tuples) < count:
        walk = [int(rng.integers(len(atoms)))]
        while len(walk) < size:
            steps = [int(k) for k in np.flatnonzero(near[walk[-1]]) if k not in walk]
            if not steps:
                break
            walk.append(steps[int(rng.integers(len(steps)))])
        if len(walk) == size:
            tuples.append(tuple(walk))
    return tuples


@pytest.fixture(params=sorted(CELLS))
def atoms(request):
    return make_atoms(CELLS[request.param])


@pytest.fixture
def system(kuvo, atoms):
    return kuvo.from_ase(atoms)


def test_plain_distances_match(system, atoms):
    ours = system.get_all_distances(mic=False)
    np.testing.assert_allclose(ours, ase_distances(atoms, False), rtol=1e-12, atol=1e-12)


def test_minimum_image_distances_match_below_the_bound(system, atoms):
    ours = system.get_all_distances(mic=True)
    theirs = ase_distances(atoms, True)
    near = theirs < half_face_distance(atoms.cell.array)
    assert near.sum() > 10 * len(atoms)
    np.testing.assert_allclose(ours[near], theirs[near], rtol=1e-10, atol=1e-10)
    assert np.all(ours[~near] >= theirs[~near] - 1e-9)
    if np.count_nonzero(atoms.cell.array - np.diag(np.diag(atoms.cell.array))) == 0:
        # Rounding each axis on its own is the shortest image in a cell with orthogonal axes.
        np.testing.assert_allclose(ours, theirs, rtol=1e-10, atol=1e-10)


def neighbors(system, cutoff):
    return np.array(system.get_neighbor_list(cutoff), dtype=float).reshape(-1, 3)


def test_neighbor_pairs_match_below_the_bound(system, atoms):
    cutoff = 0.95 * half_face_distance(atoms.cell.array)
    ours = neighbors(system, cutoff)
    theirs = sorted((a, b, x) for (a, b), images in ase_pairs(atoms, cutoff).items() for x in images)
    assert len(theirs) > 3 * len(atoms)
    assert [(int(a), int(b)) for a, b, _ in ours] == [(a, b) for a, b, _ in theirs]
    np.testing.assert_allclose(ours[:, 2], [x for _, _, x in theirs], rtol=1e-10)


@pytest.mark.parametrize("factor", [1.5, 2.5])
def test_neighbor_pairs_beyond_the_bound_are_images_ase_finds(kuvo, atoms, factor):
    """Above the bound a pair has several images within the cutoff and kuvo lists the rounded one."""
    atoms = atoms[:150]
    bound = half_face_distance(atoms.cell.array)
    cutoff = factor * bound
    ours = neighbors(kuvo.from_ase(atoms), cutoff)
    theirs = ase_pairs(atoms, cutoff)
    keys = [(int(a), int(b)) for a, b, _ in ours]
    assert keys == sorted(set(keys)) and all(a < b for a, b in keys)
    for (a, b), x in zip(keys, ours[:, 2]):
        assert np.min(np.abs(np.array(theirs[(a, b)]) - x)) < 1e-9, (a, b, x)
    listed = set(keys)
    shortest = {key: min(images) for key, images in theirs.items()}
    assert all(key in listed for key, x in shortest.items() if x < bound)
    if np.count_nonzero(atoms.cell.array - np.diag(np.diag(atoms.cell.array))) == 0:
        assert listed == set(shortest)
        np.testing.assert_allclose(ours[:, 2], [shortest[key] for key in keys], rtol=1e-10)


@pytest.mark.parametrize("mic", [False, True])
def test_angles_match(system, atoms, mic):
    triples = near_tuples(atoms, 3, 300)
    ours = np.array(system.get_angles(triples, mic=mic))
    np.testing.assert_allclose(ours, atoms.get_angles(triples, mic=mic), atol=1e-7)


@pytest.mark.parametrize("mic", [False, True])
def test_dihedrals_have_ases_magnitude_and_the_opposite_sign(system, atoms, mic):
    quads = near_tuples(atoms, 4, 300)
    ours = np.array(system.get_dihedrals(quads, mic=mic))
    assert np.all((ours > -180) & (ours <= 180))
    # ASE reports [0, 360) with the IUPAC sign; ours is its negative modulo 360.
    residual = np.mod(ours + atoms.get_dihedrals(quads, mic=mic) + 180.0, 360.0) - 180.0
    np.testing.assert_allclose(residual, 0.0, atol=1e-7)


def test_center_of_mass_matches(system, atoms):
    # ASE's masses of C, H, O and N are the same standard weights as kuvo's table.
    np.testing.assert_allclose(system.get_center_of_mass(), atoms.get_center_of_mass(), rtol=1e-12)
    assert system.get_total_mass() == pytest.approx(atoms.get_masses().sum(), rel=1e-12)


def test_volume_and_density_match(system, atoms):
    volume, density = system.get_volume(), system.get_density()
    assert volume == pytest.approx(atoms.get_volume(), rel=1e-12)
    # g/cm^3 from ASE's atomic mass unit in kg, of an older constants table than the Avogadro number
    # kuvo divides by (1.6e-8 apart).
    grams_per_cm3 = atoms.get_masses().sum() * ase.units._amu * 1e3 / (atoms.get_volume() * 1e-24)
    assert density == pytest.approx(grams_per_cm3, rel=1e-7)


def test_wrap_matches(system, atoms):
    system.wrap()
    ours = system.get_positions()
    theirs = ase.geometry.wrap_positions(atoms.positions, atoms.cell, pbc=True, eps=0.0)
    np.testing.assert_allclose(ours, theirs, atol=1e-10)
