"""kuvo's placement against MDAnalysis and scipy.

Systems are built from recipes by kuvo_probe on the build command's template road and written as MOL2
with their cell; MDAnalysis reads them back with its own parser and guesses the masses itself. Its MOL2
reader skips the CRYSIN record, so the box is read from that line here and handed to the universe. The
checks: the density, the clash distance under periodic boundaries (capped_distance with the box) and that
every placed molecule is a rigidly moved copy of the optimised template. The rotation of placement is
compared with scipy's Rotation, and the drawn rotations with the uniform distribution on SO(3).
"""
import warnings

import numpy as np
import pytest
from scipy import stats
from scipy.spatial.transform import Rotation

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import MDAnalysis as mda
    from MDAnalysis.lib.distances import capped_distance
    from MDAnalysis.topology.guessers import guess_masses

AVOGADRO_SCALED = 0.602214076  # N_A x 1e-24: g/cm^3 to g/mol per cubic Angstrom

RECIPES = {
    "water": ("""
system:
  density: 1.0
components:
  - {name: WAT, role: molecule, input: {smiles: O}, count: 400}
""", 1.0),
    "water and ethanol": ("""
system:
  density: 0.85
components:
  - {name: WAT, role: molecule, input: {smiles: O}, count: 150}
  - {name: ETH, role: molecule, input: {smiles: CCO}, count: 120}
  - {name: NH4, role: ion, input: {smiles: "[NH4+]"}, count: 5}
""", 0.85),
    "polyethylene and water": ("""
system:
  density: 0.5
components:
  - name: PE
    role: polymer
    input: {smiles: "*CC*"}
    polymer_params: {degree: 6, n_chains: 3, tacticity: atactic}
  - {name: WAT, role: molecule, input: {smiles: O}, count: 150}
""", 0.5),
}


def build(probe, capfd, tmp_path, recipe_text):
    """The built box as MDAnalysis reads its MOL2 back, the build's printed lines, the exact cell edges and
    the optimised template of each component (None for a polymer)."""
    (tmp_path / "recipe.yaml").write_text(recipe_text)
    capfd.readouterr()
    system, _, templates = probe.place_recipe(str(tmp_path / "recipe.yaml"))
    stdout = capfd.readouterr().out
    path = tmp_path / "system.mol2"
    system.to_file(str(path))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        universe = mda.Universe(str(path))
    lines = path.read_text().splitlines()
    universe.dimensions = [float(v) for v in lines[lines.index("@<TRIPOS>CRYSIN") + 1].split()[:6]]
    return universe, stdout, np.diag(np.asarray(system.cell, dtype=float)), templates


def whole(residue, edges):
    """The residue's positions made whole along its bonds, each atom at the minimum image from the
    atom it is reached from, with the exact edges (CRYSIN's four decimals would shift the atoms
    brought across a face)."""
    x = residue.atoms.positions.astype(float)
    local = {atom.index: k for k, atom in enumerate(residue.atoms)}
    neighbors = {k: [] for k in range(len(x))}
    for bond in residue.atoms.bonds:
        i, j = (local.get(a.index) for a in bond.atoms)
        if i is not None and j is not None:
            neighbors[i].append(j)
            neighbors[j].append(i)
    seen, stack = {0}, [0]
    while stack:
        i = stack.pop()
        for j in neighbors[i]:
            if j not in seen:
                d = x[j] - x[i]
                x[j] = x[i] + d - edges * np.round(d / edges)
                seen.add(j)
                stack.append(j)
    assert len(seen) == len(x), "one bonded molecule per residue"
    return x


def kabsch(moved, reference):
    """The proper rotation (determinant +1) that best maps reference onto moved, and the RMSD left."""
    p = reference - reference.mean(axis=0)
    q = moved - moved.mean(axis=0)
    u, _, vt = np.linalg.svd(p.T @ q)
    d = np.sign(np.linalg.det(vt.T @ u.T))
    r = vt.T @ np.diag([1.0, 1.0, d]) @ u.T
    rmsd = np.sqrt(np.mean(np.sum((p @ r.T - q) ** 2, axis=1)))
    return r, rmsd


@pytest.mark.parametrize("case", RECIPES)
def test_built_system_has_the_density_no_clash_and_rigid_copies(probe, capfd, tmp_path, case):
    recipe_text, density = RECIPES[case]
    u, stdout, edges, templates = build(probe, capfd, tmp_path, recipe_text)
    box = u.dimensions
    np.testing.assert_allclose(box[3:], 90.0)
    np.testing.assert_allclose(box[:3], edges, rtol=0, atol=5e-5)

    # Density from MDAnalysis's own mass table and the CRYSIN box. Its MOL2 parser gives plain
    # element types such as "O" (kuvo writes the element where no SYBYL type is known) no element,
    # so the masses come from its guesser on the types.
    masses = guess_masses(u.atoms.types)
    assert masses.min() > 0.9
    volume = box[0] * box[1] * box[2]
    assert abs(masses.sum() / (volume * AVOGADRO_SCALED) - density) < 1e-3

    # No heavy atoms of different molecules within 2.5 Angstrom, unless placement warned.
    heavy = u.atoms[u.atoms.types != "H"]
    pairs, distances = capped_distance(heavy.positions, heavy.positions, 2.5, box=box)
    resids = heavy.resids
    between = (resids[pairs[:, 0]] != resids[pairs[:, 1]]) & (distances < 2.5)
    if "Warning" not in stdout:
        assert not between.any(), distances[between].min()

    # Every molecule is the optimised template (for a polymer: the first chain) moved by a proper
    # rotation and a translation.
    names = [line.split("for ")[1].rstrip(".") for line in stdout.splitlines() if line.startswith("Optimizing")]
    for c, name in enumerate(names):
        copies = [whole(r, edges) for r in u.residues if r.resname == name]
        assert copies
        template = copies[0] if templates[c] is None else np.array(templates[c])
        for x in copies:
            r, rmsd = kabsch(x, template)
            assert rmsd < 1e-5, (name, rmsd)
            assert np.linalg.det(r) > 0.999999


def draws(probe, n):
    """(q0, q1, q2, q3) of n drawn rotations, each with three fixed atoms posed at (50, 50, 50)."""
    return np.array(probe.placement_rotations(n))


ATOMS = np.array([[1.0, 0.0, 0.0], [-0.3, 2.0, 0.5], [0.7, -1.1, -2.2]])


def test_placement_rotates_as_scipy_does(probe):
    rows = draws(probe, 2000)
    q = rows[:, :4]
    assert np.abs(np.linalg.norm(q, axis=1) - 1.0).max() < 1e-14
    # The first value is the scalar part; scipy takes the scalar last.
    rotation = Rotation.from_quat(np.column_stack([q[:, 1:], q[:, 0]]))
    for k in range(3):
        expected = rotation.apply(ATOMS[k]) + 50.0
        np.testing.assert_allclose(rows[:, 4 + 3 * k:7 + 3 * k], expected, rtol=0, atol=1e-12)


def test_drawn_rotations_are_uniform(probe):
    q = draws(probe, 20000)[:, :4]
    angle = 2.0 * np.arccos(np.clip(np.abs(q[:, 0]), 0.0, 1.0))
    # The rotation angle of a uniform rotation has density (1 - cos t) / pi on [0, pi].
    assert stats.kstest(angle, lambda t: (t - np.sin(t)) / np.pi).pvalue > 1e-3
    reference = Rotation.random(20000, random_state=np.random.default_rng(4)).magnitude()
    assert stats.ks_2samp(angle, reference).pvalue > 1e-3
    # And the axis is uniform on the sphere: each component of it uniform on [-1, 1].
    axis = q[:, 1:] / np.linalg.norm(q[:, 1:], axis=1, keepdims=True)
    for k in range(3):
        assert stats.kstest(axis[:, k], stats.uniform(loc=-1, scale=2).cdf).pvalue > 1e-3
