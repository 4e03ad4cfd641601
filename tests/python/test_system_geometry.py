"""System's measuring methods against ASE on random atoms in an orthorhombic and a strongly tilted
cell, and the edge cases of each method.

kuvo's minimum image rounds fractional differences, which finds the shortest image whenever that
image is shorter than half the narrowest lattice-plane spacing; ASE searches neighboring images and
always finds the shortest. Comparisons with minimum image are exact below that bound; beyond it
kuvo's image may only be longer.
"""
import ase
import ase.neighborlist
import numpy as np
import pytest

CELLS = {
    "orthorhombic": np.array([[18.0, 0, 0], [0, 21.0, 0], [0, 0, 24.0]]),
    "tilted": np.array([[20.0, 0, 0], [14.0, 16.0, 0], [-11.0, 9.0, 17.0]]),
}
ELEMENTS = ["C", "H", "O", "N"]


def half_plane_spacing(cell):
    return 0.5 / np.linalg.norm(np.linalg.inv(cell), axis=0).max()


@pytest.fixture(params=list(CELLS))
def pair(request, kuvo):
    """Random atoms, some outside the cell, as ASE Atoms and as a kuvo System."""
    cell = CELLS[request.param]
    rng = np.random.default_rng(8)
    n = 400
    atoms = ase.Atoms([ELEMENTS[k] for k in rng.integers(0, 4, n)], positions=rng.uniform(-0.3, 1.3, (n, 3)) @ cell,
                      cell=cell, pbc=True)
    return atoms, kuvo.from_ase(atoms)


def close_tuples(atoms, size, count, seed=5):
    """Tuples of distinct atoms whose consecutive members are within the exact minimum-image range."""
    d = atoms.get_all_distances(mic=True)
    bound = half_plane_spacing(atoms.cell.array)
    rng = np.random.default_rng(seed)
    chosen = []
    while len(chosen) < count:
        t = [int(rng.integers(len(atoms)))]
        while len(t) < size:
            near = np.flatnonzero((d[t[-1]] < bound) & (d[t[-1]] > 0.5))
            t.append(int(rng.choice(near)))
        if len(set(t)) == size:
            chosen.append(tuple(t))
    return chosen


def test_distances_agree_with_ase(pair):
    atoms, system = pair
    np.testing.assert_allclose(system.get_all_distances(), atoms.get_all_distances(mic=False), rtol=1e-13,
                               atol=1e-12)
    ours, theirs = system.get_all_distances(mic=True), atoms.get_all_distances(mic=True)
    exact = theirs < half_plane_spacing(atoms.cell.array)
    assert exact.mean() > 0.1
    np.testing.assert_allclose(ours[exact], theirs[exact], rtol=1e-12, atol=1e-12)
    assert (ours[~exact] >= theirs[~exact] - 1e-9).all()
    assert ours.shape == (len(atoms), len(atoms)) and ours.dtype == np.float64


def test_neighbor_list_agrees_with_ase(pair):
    atoms, system = pair
    cutoff = 0.9 * half_plane_spacing(atoms.cell.array)
    i, j, d = ase.neighborlist.neighbor_list("ijd", atoms, cutoff)
    keep = i < j
    theirs = sorted(zip(i[keep].tolist(), j[keep].tolist(), d[keep].tolist()))
    ours = system.get_neighbor_list(cutoff)
    assert [(a, b) for a, b, _ in ours] == [(a, b) for a, b, _ in theirs]
    np.testing.assert_allclose([r for *_, r in ours], [r for *_, r in theirs], rtol=1e-12)
    assert all(type(a) is int and type(b) is int and type(r) is float for a, b, r in ours)


@pytest.mark.parametrize("mic", [False, True])
def test_angles_and_dihedrals_agree_with_ase(pair, mic):
    atoms, system = pair
    triples = close_tuples(atoms, 3, 60)
    np.testing.assert_allclose(system.get_angles(triples, mic=mic), atoms.get_angles(triples, mic=mic),
                               rtol=1e-10, atol=1e-9)
    quads = close_tuples(atoms, 4, 60)
    ours = np.array(system.get_dihedrals(quads, mic=mic))
    # ASE gives [0, 360) with the IUPAC sign; kuvo the opposite sign in (-180, 180].
    theirs = -np.array(atoms.get_dihedrals(quads, mic=mic))
    theirs = np.where(theirs <= -180.0, theirs + 360.0, theirs)
    np.testing.assert_allclose(ours, theirs, rtol=1e-9, atol=1e-8)
    assert ((ours > -180.0) & (ours <= 180.0)).all()


def test_volume_mass_density_and_center_of_mass_agree_with_ase(pair):
    atoms, system = pair
    assert system.get_volume() == pytest.approx(atoms.get_volume(), rel=1e-14)
    assert system.get_total_mass() == pytest.approx(atoms.get_masses().sum(), rel=1e-13)
    # ASE's atomic mass unit is CODATA 2014's; kuvo's factor comes from the exact Avogadro number of
    # 2019, which gives a unit 1.6e-8 larger.
    grams_per_amu = ase.units._amu * 1e3
    expected = atoms.get_masses().sum() * grams_per_amu / (atoms.get_volume() * 1e-24)
    assert system.get_density() == pytest.approx(expected, rel=5e-8)
    np.testing.assert_allclose(system.get_center_of_mass(), atoms.get_center_of_mass(), rtol=1e-12)


def system_of(kuvo, symbols, positions, cell=(10.0, 10.0, 10.0)):
    return kuvo.from_ase(ase.Atoms(symbols, positions=positions, cell=cell, pbc=True))


def test_edge_cases_of_the_measures(kuvo):
    empty = kuvo.from_ase(ase.Atoms(cell=[10, 10, 10]))
    assert empty.get_all_distances().shape == (0, 0)
    assert empty.get_center_of_mass() == [0.0, 0.0, 0.0]
    assert empty.get_neighbor_list(5.0) == [] and empty.get_total_mass() == 0.0
    assert system_of(kuvo, "C", [[1, 2, 3]]).get_all_distances(mic=True).tolist() == [[0.0]]

    across = system_of(kuvo, "H2", [[0.05, 5, 5], [9.95, 5, 5]])
    assert across.get_all_distances(mic=True)[0, 1] == pytest.approx(0.1)
    assert across.get_all_distances(mic=False)[0, 1] == pytest.approx(9.9)
    assert across.get_neighbor_list(0.5) == [(0, 1, pytest.approx(0.1))]
    assert across.get_neighbor_list(-0.5) == across.get_neighbor_list(0.5)
    assert across.get_neighbor_list(0.0) == []

    at_cutoff = system_of(kuvo, "H2", [[1, 1, 1], [3, 1, 1]])
    assert at_cutoff.get_neighbor_list(2.0) == [] and len(at_cutoff.get_neighbor_list(2.0000001)) == 1

    corner = system_of(kuvo, "C5", [[1, 0, 0], [0, 0, 0], [0, 1, 0], [-1, 0, 0], [0, 0, 0]])
    assert corner.get_angles([(0, 1, 2), (0, 1, 3)]) == [90.0, 180.0]
    assert corner.get_angles([]) == []
    assert np.isnan(corner.get_angles([(0, 1, 4)])[0])

    dihedral = system_of(kuvo, "C6", [[1, 0, 0], [0, 0, 0], [0, 0, 1], [0, 1, 1], [1, 0, 1], [-1, 0, 1]])
    assert dihedral.get_dihedrals([(0, 1, 2, 3), (0, 1, 2, 4), (0, 1, 2, 5)]) == [-90.0, 0.0, 180.0]
    assert np.isnan(dihedral.get_dihedrals([(0, 1, 1, 3)])[0])

    flat = system_of(kuvo, "H", [[0, 0, 0]], cell=[[10, 0, 0], [0, 10, 0], [0, 0, 0]])
    assert flat.get_density() == 0.0 and flat.get_volume() == 0.0
    left_handed = system_of(kuvo, "H", [[0, 0, 0]], cell=[[10, 0, 0], [0, 10, 0], [0, 0, -10]])
    assert left_handed.get_volume() == 1000.0 and left_handed.get_density() > 0.0
    unknown = system_of(kuvo, "X", [[1, 1, 1]])
    assert unknown.get_center_of_mass() == [0.0, 0.0, 0.0] and unknown.get_total_mass() == 0.0


def test_index_and_argument_errors(kuvo):
    system = system_of(kuvo, "H3", [[0, 0, 0], [1, 0, 0], [0, 1, 0]])
    cases = [
        (lambda: system.get_angles([(0, 1, 2), (0, 1, 5)]), ValueError,
         "Index 5 is out of bounds for system with 3 atoms"),
        (lambda: system.get_dihedrals([(0, 1, 2, 3)]), ValueError, "Index 3 is out of bounds for system with 3 atoms"),
        (lambda: system.get_angles([(0, 1)]), ValueError, "expected a sequence of length 3 (got 2)"),
        (lambda: system.get_dihedrals([[0, 1, 2]]), ValueError, "expected a sequence of length 4 (got 3)"),
        (lambda: system.get_angles("012"), TypeError, "argument 'indices': a str cannot be converted to a list"),
        (lambda: system.get_angles(5), TypeError, "argument 'indices': 'int' object cannot be converted to 'Sequence'"),
        (lambda: system.get_angles([(0, 1, 2.0)]), TypeError,
         "argument 'indices': 'float' object cannot be interpreted as an integer"),
        (lambda: system.get_angles([(0, 1, 2)], mic=None), TypeError,
         "argument 'mic': 'NoneType' object cannot be converted to 'bool'"),
        (lambda: system.get_neighbor_list(float("nan")), ValueError, "Cutoff must be finite"),
        (lambda: system.get_neighbor_list(float("inf")), ValueError, "Cutoff must be finite"),
        (lambda: system.get_neighbor_list(), TypeError,
         "System.get_neighbor_list() missing 1 required positional argument: 'cutoff'"),
    ]
    for call, exception, message in cases:
        with pytest.raises(exception) as raised:
            call()
        assert str(raised.value) == message
    with pytest.raises(OverflowError):
        system.get_angles([(0, -1, 2)])
    assert system.get_angles(np.array([[1, 0, 2]])) == [90.0]


def test_minimum_image_forms_refuse_a_singular_cell(kuvo):
    system = system_of(kuvo, "H3", [[0, 0, 0], [1, 0, 0], [0, 1, 0]], cell=[[10, 0, 0], [20, 0, 0], [0, 0, 10]])
    for call in [lambda: system.get_all_distances(mic=True), lambda: system.get_angles([(0, 1, 2)], mic=True),
                 lambda: system.get_dihedrals([(0, 1, 2, 0)], mic=True), lambda: system.get_neighbor_list(2.0)]:
        with pytest.raises(ValueError, match="^Cell matrix is singular$"):
            call()
    assert system.get_all_distances()[0, 1] == 1.0
    assert system.get_angles([(1, 0, 2)]) == [90.0]
