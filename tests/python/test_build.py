"""The installed kuvo-build end to end in a subprocess. Recipes of our own (data/build) are built from another
working folder; the printed lines are compared whole, and the written MOL2 is read back by MDAnalysis
(positions, cell from the CRYSIN line, residue names, bonds) and by Open Babel (atom and bond counts,
positions). Then the command's failures, its output rule, its thread count and its exits."""
import collections
import pathlib
import resource
import shutil
import signal
import warnings

import numpy as np
import pytest
from openbabel import pybel

from command_exits import assert_early_exit, run_installed

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import MDAnalysis as mda
    from MDAnalysis.topology.guessers import guess_masses

pybel.ob.obErrorLog.SetOutputLevel(0)

DATA = pathlib.Path(__file__).resolve().parent / "data/build"
AVOGADRO_SCALED = 0.602214076  # N_A x 1e-24: g/cm^3 to g/mol per cubic Angstrom
BANNER = "Halvoran Toolkit - Builder: packed periodic systems from YAML recipes"


def build(*args, cwd, env=None, preexec_fn=None):
    return run_installed("kuvo-build", *args, cwd=cwd, env=env, preexec_fn=preexec_fn)


@pytest.fixture
def work(tmp_path):
    """A working folder beside a copy of the recipes, which the runs reach as ../inputs."""
    shutil.copytree(DATA, tmp_path / "inputs")
    (tmp_path / "work").mkdir()
    return tmp_path / "work"


def opening(recipe, threads=4):
    return f"{BANNER}\n--- kuvo-build ---\nThreads: {threads}\nReading recipe from {recipe}\n"


WATER_IONS = """
System Summary:
  Target Density: 1 g/cm^3
  Cell Shape: [10.00, 12.50, 20.00] A
Components:
  - [Molecule] WAT: count=30
  - [Ion] NA: count=2
  - [Ion] CL: count=2

Generating template from SMILES for WAT: O
Generating template from SMILES for NA: [Na+]
Generating template from SMILES for CL: [Cl-]

Building system...
Optimizing template for WAT...
Optimizing template for NA...
Optimizing template for CL...
Starting molecule placement...
Finished placement (Total 94 atoms).
System built successfully.
  Atoms: 94
  Bonds: 60
"""

# PE: resolved from nothing. PEH: the recipe's head is atom 1, which the resolver reads as the second heavy
# atom (atom 2) and prints; the build joins at atom 1 with its own hydrogen 0 leaving. PEB: both ends
# given, nothing resolved, no leaving atoms (2 x 8 atoms). Each chain of 4 units drops 6 atoms.
POLYMERS = """
System Summary:
  Target Density: 0.2 g/cm^3
Components:
  - [Polymer] PE: degree=4, n_chains=2, tacticity=Isotactic
  - [Polymer] PEH: degree=4, n_chains=1, tacticity=Atactic
  - [Polymer] PEB: degree=2, n_chains=1, tacticity=Syndiotactic
  - [Molecule] my water: count=3

Generating template from SMILES for PE: CC
  Resolved polymer indices for PE: head=0, tail=1, h_leaving=Some(2), t_leaving=Some(5)
Generating template from SMILES for PEH: [H]CC
  Resolved polymer indices for PEH: head=2, tail=2, h_leaving=Some(5), t_leaving=Some(6)
Generating template from SMILES for PEB: CC
Generating template from SMILES for my water: O

Building system...
Optimizing template for PE...
Optimizing template for PEH...
Optimizing template for PEB...
Optimizing template for my water...
Starting molecule placement...
Finished placement (Total 103 atoms).
System built successfully.
  Atoms: 103
  Bonds: 96
"""

# The file wins over the SMILES beside it; a polymer from a file gets no index completion, so chain growth
# joins its own defaults and drops nothing (2 x 8 atoms).
NESTED = """
System Summary:
  Target Density: 0.5 g/cm^3
Components:
  - [Molecule] ETH: count=6
  - [Polymer] PEF: degree=2, n_chains=1, tacticity=Isotactic

Loading template for ETH: {folder}templates/ethanol.mol2
Loading template for PEF: {folder}templates/ethane.mol

Building system...
Optimizing template for ETH...
Optimizing template for PEF...
Starting molecule placement...
Finished placement (Total 70 atoms).
System built successfully.
  Atoms: 70
  Bonds: 63
"""

RELAXING = "Relaxing system (Default parameters)...\n"

# id, working folder below tmp_path, recipe, --relax, expected lines after the opening, residues (name: atoms),
# box edges (None: a cube from the density)
BUILDS = [
    ("water and ions", "work", "../inputs/water_ions.yaml", False, WATER_IONS,
     {"WAT": 90, "NA": 2, "CL": 2}, (10.0, 12.5, 20.0)),
    ("water and ions relaxed", "work", "../inputs/water_ions.yaml", True, WATER_IONS + RELAXING,
     {"WAT": 90, "NA": 2, "CL": 2}, (10.0, 12.5, 20.0)),
    ("polymers", "work", "../inputs/polymers.yaml", False, POLYMERS,
     {"PE": 52, "PEH": 26, "PEB": 16, "MY_WATER": 9}, None),
    ("polymers relaxed", "work", "../inputs/polymers.yaml", True, POLYMERS + RELAXING,
     {"PE": 52, "PEH": 26, "PEB": 16, "MY_WATER": 9}, None),
    ("templates relative to the recipe", "work", "../inputs/nested/recipe.yaml", False,
     NESTED.format(folder="../inputs/nested/"), {"ETH": 54, "PEF": 16}, None),
    ("recipe in the working folder", "inputs/nested", "recipe.yaml", False, NESTED.format(folder=""),
     {"ETH": 54, "PEF": 16}, None),
]


def read_back(path):
    """MDAnalysis's universe of the file with the box of its CRYSIN line (its reader skips that record)."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        universe = mda.Universe(str(path))
    lines = path.read_text().splitlines()
    universe.dimensions = [float(v) for v in lines[lines.index("@<TRIPOS>CRYSIN") + 1].split()[:6]]
    return universe


@pytest.mark.parametrize("folder,recipe,relax,expected,residues,edges", [c[1:] for c in BUILDS],
                         ids=[c[0] for c in BUILDS])
def test_built_system_reads_back_in_the_peers(work, folder, recipe, relax, expected, residues, edges):
    cwd = work.parent / folder
    run = build("-r", recipe, "-o", "built.mol2", *(["--relax"] if relax else []), cwd=cwd)
    assert (run.returncode, run.stderr) == (0, "")
    assert run.stdout == opening(recipe) + expected + "Saved to built.mol2\n"

    universe = read_back(cwd / "built.mol2")
    n_atoms, n_bonds = sum(residues.values()), int(expected.split("Bonds: ")[1].split()[0])
    assert (universe.atoms.n_atoms, len(universe.bonds)) == (n_atoms, n_bonds)
    assert collections.Counter(universe.atoms.resnames) == residues
    box = universe.dimensions
    np.testing.assert_allclose(box[3:], 90.0)
    if edges:
        np.testing.assert_allclose(box[:3], edges)
    else:  # the cube that holds the recipe's density, by MDAnalysis's masses of the SYBYL types' elements
        density = float(expected.split("Target Density: ")[1].split()[0])
        assert box[0] == box[1] == box[2]
        masses = guess_masses([t.split(".")[0] for t in universe.atoms.types])
        assert abs(masses.sum() / (box[:3].prod() * AVOGADRO_SCALED) - density) < 1e-3

    # Positions stay wrapped into the cell, relaxed or not, and every bond is a bond under the minimum image.
    positions = universe.atoms.positions
    assert (positions >= 0).all() and (positions < box[:3] + 1e-4).all()
    lengths = universe.bonds.values(pbc=True)
    assert 0.85 < lengths.min() and lengths.max() < 1.8

    # The resolved chains are whole: every carbon has four bonds, every hydrogen one, also where the
    # recipe's head differs from the resolver's (PEH).
    for name in ("PE", "PEH"):
        if name in residues:
            valences = collections.Counter((a.type, len(a.bonds)) for a in universe.select_atoms(f"resname {name}"))
            assert set(valences) == {("C", 4), ("H", 1)}, (name, valences)

    # Open Babel agrees on the atoms, the bonds and where the atoms are.
    peer = next(pybel.readfile("mol2", str(cwd / "built.mol2")))
    assert (peer.OBMol.NumAtoms(), peer.OBMol.NumBonds()) == (n_atoms, n_bonds)
    np.testing.assert_allclose([a.coords for a in peer.atoms], positions, atol=1e-5)


def write_recipe(folder, components, density=0.5):
    (folder / "recipe.yaml").write_text(f"system:\n  density: {density}\ncomponents:\n{components}")
    return "recipe.yaml"


WATER = "  - {name: WAT, role: molecule, input: {smiles: O}, count: 2}\n"
GENERATING_WATER = "Generating template from SMILES for WAT: O\n"
SUMMARY_WATER = "\nSystem Summary:\n  Target Density: 0.5 g/cm^3\nComponents:\n  - [Molecule] WAT: count=2\n"

# id, components, the lines after the opening, the error; the lines before an error stay printed
FAILURES = [
    ("polymer without params", WATER + "  - {name: PX, role: polymer, input: {smiles: CC}}\n" + WATER,
     SUMMARY_WATER, "Component 'PX' is marked as 'polymer' but missing required 'polymer_params' key in YAML."),
    ("SMILES that does not read", WATER + "  - {name: BAD, role: molecule, input: {smiles: 'C(('}}\n",
     SUMMARY_WATER + "  - [Molecule] BAD: count=1\n\n" + GENERATING_WATER
     + "Generating template from SMILES for BAD: C((\n", "Failed to parse SMILES 'C((': Character(2)"),
    ("attachment points not resolvable",
     "  - {name: HH, role: polymer, input: {smiles: '[H][H]'}, polymer_params: {degree: 2, n_chains: 1}}\n",
     "\nSystem Summary:\n  Target Density: 0.5 g/cm^3\nComponents:\n"
     "  - [Polymer] HH: degree=2, n_chains=1, tacticity=Isotactic\n\n"
     "Generating template from SMILES for HH: [H][H]\n", "No heavy atoms found in template"),
    ("template file missing", WATER + "  - {name: M, role: molecule, input: {file: sub/m.mol2, smiles: C}}\n",
     SUMMARY_WATER + "  - [Molecule] M: count=1\n\n" + GENERATING_WATER + "Loading template for M: sub/m.mol2\n",
     "No such file or directory (os error 2)"),
    ("template file of another format", "  - {name: M, role: molecule, input: {file: recipe.yaml}}\n",
     "\nSystem Summary:\n  Target Density: 0.5 g/cm^3\nComponents:\n  - [Molecule] M: count=1\n\n"
     "Loading template for M: recipe.yaml\n", "Unsupported template format: yaml. Only .mol2 and .mol are supported."),
    ("no template source", WATER + "  - {name: NONE, role: ion, input: {format: mol2}, count: 3}\n",
     SUMMARY_WATER + "  - [Ion] NONE: count=3\n\n" + GENERATING_WATER + "\nBuilding system...\n",
     "No template for NONE"),
]


@pytest.mark.parametrize("components,stdout,message", [c[1:] for c in FAILURES], ids=[c[0] for c in FAILURES])
def test_failures_end_the_command_with_their_message(tmp_path, components, stdout, message):
    recipe = write_recipe(tmp_path, components)
    run = build("-r", recipe, "-o", "never.mol2", cwd=tmp_path)
    assert (run.returncode, run.stderr) == (1, f"Error: {message}\n")
    assert run.stdout == opening(recipe) + stdout
    assert sorted(p.name for p in tmp_path.iterdir()) == ["recipe.yaml"]


def test_a_cut_template_file_ends_the_command_before_any_box(tmp_path):
    whole = (tmp_path / "whole.mol2")
    assert build("-r", write_recipe(tmp_path, WATER), "-o", "whole.mol2", cwd=tmp_path).returncode == 0
    (tmp_path / "cut.mol2").write_text(whole.read_text()[:whole.read_text().index("@<TRIPOS>BOND")])
    components = "  - {name: CUT, role: molecule, input: {file: cut.mol2}}\n"
    run = build("-r", write_recipe(tmp_path, components), "-o", "never.mol2", cwd=tmp_path)
    assert (run.returncode, run.stderr) == (
        1, "Error: MOL2 BOND section holds 0 bonds, MOLECULE record 1 declares 4\n")
    assert run.stdout.endswith("Loading template for CUT: cut.mol2\n")
    assert not (tmp_path / "never.mol2").exists()


def test_recipe_that_does_not_parse(tmp_path):
    (tmp_path / "recipe.yaml").write_text("system: [\n")
    run = build("--recipe", "recipe.yaml", cwd=tmp_path)
    assert run.returncode == 1
    assert run.stdout == opening("recipe.yaml")
    assert run.stderr == ("Error: Failed to parse YAML in recipe: recipe.yaml\n"
                          "Please check if all required fields (system, components, role, input) are present.\n")


BUILT_WATER = ("\nBuilding system...\nOptimizing template for WAT...\nStarting molecule placement...\n"
               "Finished placement (Total 6 atoms).\nSystem built successfully.\n  Atoms: 6\n  Bonds: 4\n")

# --output, --relax, the last line printed (None: nothing printed at all), the error; only "mol2",
# exactly, is written, and only after the build (and the relaxation) is done; any other format is
# refused before the recipe is read, so a typo costs no build
OUTPUTS = [
    ("system.mol2", False, "Saved to system.mol2\n", ""),
    ("system.mol2", True, RELAXING + "Saved to system.mol2\n", ""),
    ("system.pdb", True, None, "Unsupported output format: pdb. Use .mol2"),
    ("system.MOL2", False, None, "Unsupported output format: MOL2. Use .mol2"),
    ("system", False, None, "Unsupported output format: . Use .mol2"),
    (".mol2", False, None, "Unsupported output format: . Use .mol2"),
    ("missing/system.mol2", False, "", "No such file or directory (os error 2)"),
]


@pytest.mark.parametrize("output,relax,last,message", OUTPUTS, ids=[f"{c[0]}{' relaxed' * c[1]}" for c in OUTPUTS])
def test_output_rule(tmp_path, output, relax, last, message):
    recipe = write_recipe(tmp_path, WATER)
    # An earlier file at the path is replaced by a written system and left whole by a refused one.
    target = tmp_path / output
    if target.parent.is_dir():
        target.write_text("earlier\n")
    run = build("-r", recipe, "-o", output, *(["--relax"] if relax else []), cwd=tmp_path)
    if last is None:
        assert run.stdout == ""
    else:
        assert run.stdout == opening(recipe) + SUMMARY_WATER + "\n" + GENERATING_WATER + BUILT_WATER + last
    assert (run.returncode, run.stderr) == ((1, f"Error: {message}\n") if message else (0, ""))
    # No temporary file stays behind, and the missing folder is not made.
    expected_files = ["recipe.yaml"] if "/" in output else sorted(["recipe.yaml", output])
    assert sorted(p.name for p in tmp_path.iterdir()) == expected_files
    if message and target.parent.is_dir():
        assert target.read_text() == "earlier\n"
    elif not message:
        universe = read_back(target)
        assert (universe.atoms.n_atoms, len(universe.bonds)) == (6, 4)
        assert list(universe.atoms.resnames) == ["WAT"] * 6


def test_failed_write_leaves_the_earlier_file_whole(tmp_path):
    recipe = write_recipe(tmp_path, WATER)
    (tmp_path / "system.mol2").write_text("earlier\n")

    def small_files():  # writes past 64 bytes fail with EFBIG instead of ending the process
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (64, 64))

    run = build("-r", recipe, "-o", "system.mol2", cwd=tmp_path, preexec_fn=small_files)
    assert (run.returncode, run.stderr) == (1, "Error: File too large (os error 27)\n")
    assert run.stdout.endswith("  Bonds: 4\n")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["recipe.yaml", "system.mol2"]
    assert (tmp_path / "system.mol2").read_text() == "earlier\n"


# id, arguments, environment, the printed count
THREADS = [
    ("unset", [], {}, 4),
    ("variable 8", [], {"RULVA_NUM_THREADS": "8"}, 8),
    ("variable with a trailing blank", [], {"RULVA_NUM_THREADS": "8 "}, 4),
    ("variable +8", [], {"RULVA_NUM_THREADS": "+8"}, 8),
    ("variable empty", [], {"RULVA_NUM_THREADS": ""}, 4),
    ("flag over the variable", ["-t", "2"], {"RULVA_NUM_THREADS": "8"}, 2),
    ("flag 0", ["--threads", "0"], {}, 0),
]


@pytest.mark.parametrize("args,env,threads", [c[1:] for c in THREADS], ids=[c[0] for c in THREADS])
def test_thread_count(tmp_path, args, env, threads):
    run = build("-r", "missing.yaml", *args, cwd=tmp_path, env=env)
    assert run.returncode == 1
    assert run.stdout == opening("missing.yaml", threads)
    assert run.stderr == "Error: Failed to read recipe file: missing.yaml\n"


HELP = ["Usage: kuvo-build [OPTIONS]", "-r,--recipe RECIPE", "Path to the recipe YAML file", "-o,--output OUTPUT",
        "Output file path (e.g., system.mol2)", "--relax", "Run quick relaxation after building",
        "-t,--threads THREADS", "Number of threads (default: 4 or RULVA_NUM_THREADS)", "-V,--version"]

# arguments, exit status, what the one written stream must start with, texts it must contain
EXITS = [
    (["--help"], 0, BANNER + "\n", HELP),
    (["-h"], 0, "Halvoran Toolkit - Builder\n", HELP),
    (["-r", "recipe.yaml", "--help"], 0, BANNER + "\n", HELP),
    (["-V"], 0, "kuvo-build 0.9.8\n", []),
    (["--version"], 0, "kuvo-build 0.9.8\n", []),
    ([], 2, "--recipe is required\n", ["Usage: kuvo-build [OPTIONS]"]),
    (["-o", "system.mol2", "--relax"], 2, "--recipe is required\n", []),
    (["-r", "recipe.yaml", "--threads", "-1"], 2, "--threads: invalid value '-1': invalid digit found in string\n",
     []),
    (["-r", "recipe.yaml", "-t", "0x4"], 2, "--threads: invalid value '0x4'", []),
    (["-r", "recipe.yaml", "-r"], 2, "", []),
    (["-r", "recipe.yaml", "extra"], 2, "The following argument was not expected: extra\n", []),
]


@pytest.mark.parametrize("args,status,start,contains", EXITS, ids=[" ".join(c[0]) or "no arguments" for c in EXITS])
def test_help_version_and_usage_errors_end_the_run(tmp_path, args, status, start, contains):
    assert_early_exit(build(*args, cwd=tmp_path), status, start, contains)
