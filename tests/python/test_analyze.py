"""The installed kuvo-analyze end to end in a subprocess. Its data files are compared line by line with the
same quantities from MDAnalysis and mdtraj (analyze_peers.py) on trajectories written by LAMMPS and GROMACS
(tests/cpp/parsers/data and tests/python/data, each with the script that regenerates it); then its edge cases
and its exits."""
import pathlib
import re

import numpy as np
import pytest

import analyze_peers
from command_exits import assert_early_exit, run_installed

HERE = pathlib.Path(__file__).resolve().parent
TRAJECTORIES = HERE.parent / "cpp/parsers/data"
MSD_RUNS = HERE / "data"
FINISHED = r"Finished in \d+\.\d\d(s|ms|µs|ns)"


def analyze(*args, cwd, env=None):
    return run_installed("kuvo-analyze", *args, cwd=cwd, env=env)


def parse_data(text):
    """The header line and the n x 2 table of a data file's text."""
    header, *rows = text.splitlines(keepends=True)
    return header, np.array([row.split() for row in rows], dtype=float).reshape(-1, 2)


# Within the printed precision: one unit of the fourth decimal, so that a value the single-precision
# peers put just across a rounding boundary still agrees.
LAST_DIGIT = 1e-4 + 1e-12

# file, kuvo pair query, peer groups, r_max, bins
RDF_CASES = [
    (TRAJECTORIES / "lj_sorted.lammpstrj", "type 1 with type 2", "type 1", "type 2", 2.5, 25),
    (TRAJECTORIES / "lj_sorted.lammpstrj", "type 1", "type 1", None, 2.5, 25),
    (TRAJECTORIES / "lj_tilted.lammpstrj", "type 1 with type 2", "type 1", "type 2", 3.0, 30),
    (TRAJECTORIES / "gro_water_traj.gro", "element O with element H", "element O", "element H", 4.9, 49),
    (TRAJECTORIES / "gro_water_traj.gro", "element O", "element O", None, 4.9, 49),
    (TRAJECTORIES / "gro_dodecahedron.gro", "O-H", "element O", "element H", 5.0, 25),
]


@pytest.mark.parametrize("path,query,first,second,r_max,n_bins", RDF_CASES,
                         ids=lambda v: v.name if isinstance(v, pathlib.Path) else None)
def test_rdf_data_file_agrees_with_the_peers(tmp_path, path, query, first, second, r_max, n_bins):
    run = analyze("rdf", path, "-q", query, "--rmax", r_max, "--bins", n_bins, "-o", "g.dat", cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    header, table = parse_data((tmp_path / "g.dat").read_text())
    peer_header, peer = parse_data(analyze_peers.data_file_text(
        analyze_peers.RDF_HEADER, *analyze_peers.rdf(path, first, second, r_max, n_bins)))
    assert header == peer_header == "# r(A) g(r)\n"
    assert table.shape == (n_bins, 2)
    np.testing.assert_allclose(table, peer, rtol=0, atol=LAST_DIGIT)
    assert table[:, 1].max() > 0.5


# LAMMPS wrote each run twice; kuvo unwraps the wrapped dump, the peer reads the unwrapped one.
@pytest.mark.parametrize("box,query,max_lag,dt", [("ortho", "type 1", 0, 0.005), ("tilted", "type 2", 10, 2.0)])
def test_msd_data_file_agrees_with_mdanalysis(tmp_path, box, query, max_lag, dt):
    run = analyze("msd", MSD_RUNS / f"msd_{box}_wrapped.lammpstrj", "-q", query, "--max-lag", max_lag,
                  "--dt", dt, "-o", "msd.dat", cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    header, table = parse_data((tmp_path / "msd.dat").read_text())
    peer_header, peer = parse_data(analyze_peers.data_file_text(
        analyze_peers.MSD_HEADER, *analyze_peers.msd(MSD_RUNS / f"msd_{box}_unwrapped.lammpstrj", query, max_lag, dt)))
    assert header == peer_header == "# time(fs) msd(A^2)\n"
    assert table.shape == peer.shape == (max_lag + 1 if max_lag else 16, 2)
    np.testing.assert_allclose(table, peer, rtol=0, atol=LAST_DIGIT)
    assert table[-1, 1] > 1.0


LJ = TRAJECTORIES / "lj_sorted.lammpstrj"  # 72 atoms (53 of type 1), 4 frames
LJ_RUN = MSD_RUNS / "msd_ortho_wrapped.lammpstrj"  # 108 atoms (81 of type 1), 16 frames
WATER = TRAJECTORIES / "gro_water_traj.gro"  # 90 atoms (30 oxygens), 4 frames


def progress(path, selected, computing, saved=None):
    """The lines a run prints, "Finished in" matched as a pattern."""
    lines = [f"Reading trajectory: {path}...", selected, computing, re.compile(FINISHED)]
    return lines + [f"Saved to {saved}"] if saved else lines


# id, arguments, environment, stdout lines, exit status, stderr, files left in the working folder
# (name: data lines after the header)
EDGE_CASES = [
    ("pair query without separator", ["rdf", LJ, "-q", "type 1", "-o", "g.dat"], {},
     progress(LJ, "Selected Group A: 53 atoms, Group B: 53 atoms", "Computing RDF (Frames: 4, Threads: 4)...",
              "g.dat"), 0, "", {"g.dat": 200}),
    # The module made its pool at import; the command asks for its own count.
    ("--threads", ["msd", LJ_RUN, "-q", "type 1", "--threads", "2"], {},
     progress(LJ_RUN, "Selected: 81 atoms", "Computing MSD (Frames: 16, Threads: 2)..."), 0, "", {}),
    ("RULVA_NUM_THREADS not a number", ["msd", LJ_RUN, "-q", "type 1"], {"RULVA_NUM_THREADS": "two"},
     progress(LJ_RUN, "Selected: 81 atoms", "Computing MSD (Frames: 16, Threads: 4)..."), 0, "", {}),
    ("RULVA_NUM_THREADS a count", ["msd", LJ_RUN, "-q", "type 1"], {"RULVA_NUM_THREADS": "+3"},
     progress(LJ_RUN, "Selected: 81 atoms", "Computing MSD (Frames: 16, Threads: 3)..."), 0, "", {}),
    ("--threads after the subcommand wins", ["rdf", LJ, "-q", "type 1", "-t", "0"], {"RULVA_NUM_THREADS": "3"},
     progress(LJ, "Selected Group A: 53 atoms, Group B: 53 atoms", "Computing RDF (Frames: 4, Threads: 0)..."), 0,
     "", {}),
    ("--bins 0", ["rdf", LJ, "-q", "type 1 with type 2", "--bins", "0", "-o", "g.dat"], {},
     progress(LJ, "Selected Group A: 53 atoms, Group B: 19 atoms", "Computing RDF (Frames: 4, Threads: 4)...",
              "g.dat"), 0, "", {"g.dat": 0}),
    ("--max-lag past the end", ["msd", LJ_RUN, "-q", "type 1", "--max-lag", "100", "-o", "m.dat"], {},
     progress(LJ_RUN, "Selected: 81 atoms", "Computing MSD (Frames: 16, Threads: 4)...", "m.dat"), 0, "",
     {"m.dat": 16}),
    ("output folder missing", ["rdf", LJ, "-q", "type 2", "-o", "missing/g.dat"], {},
     progress(LJ, "Selected Group A: 19 atoms, Group B: 19 atoms", "Computing RDF (Frames: 4, Threads: 4)..."), 1,
     "Error: No such file or directory (os error 2)\n", {}),
    ("more bins than memory allows", ["rdf", LJ, "-q", "type 1", "--bins", "5000000", "-o", "g.dat"], {},
     progress(LJ, "Selected Group A: 53 atoms, Group B: 53 atoms", "Computing RDF (Frames: 4, Threads: 4)...")[:3],
     1, "Error: Too many RDF bins: 5000000 (at most 4194304)\n", {}),
    # The GRO topology and the frames hold 90 atoms; "index" takes numbers as written.
    ("index beyond the atoms in group B", ["rdf", WATER, "-q", "element O with index 88 to 91"], {},
     [f"Reading trajectory: {WATER}...", "Selected Group A: 30 atoms, Group B: 4 atoms"], 1,
     "Error: Index 90 is out of bounds for system with 90 atoms\n", {}),
    ("index beyond the atoms in msd", ["msd", WATER, "-q", "index 95", "-o", "m.dat"], {},
     [f"Reading trajectory: {WATER}...", "Selected: 1 atoms"], 1,
     "Error: Index 95 is out of bounds for system with 90 atoms\n", {}),
]


@pytest.mark.parametrize("args,env,stdout,status,stderr,files", [c[1:] for c in EDGE_CASES],
                         ids=[c[0] for c in EDGE_CASES])
def test_edge_cases(tmp_path, args, env, stdout, status, stderr, files):
    run = analyze(*args, cwd=tmp_path, env=env)
    assert (run.returncode, run.stderr) == (status, stderr)
    lines = run.stdout.splitlines()
    assert len(lines) == len(stdout), run.stdout
    for line, expected in zip(lines, stdout):
        assert expected.fullmatch(line) if isinstance(expected, re.Pattern) else line == expected
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(files)
    for name, n_lines in files.items():
        header, table = parse_data((tmp_path / name).read_text())
        assert header.startswith("# ") and len(table) == n_lines


RDF_HELP = ["Compute Radial Distribution Function (RDF)", "Usage: kuvo-analyze rdf [OPTIONS] INPUT",
            "INPUT", "Input LAMMPS dump or GROMACS gro file", "-q,--query QUERY",
            'Smart Query (e.g., "type 1 with type 2" or "element O with element H")', "--rmax RMAX=10",
            "Maximum distance for RDF", "--bins BINS=200", "Number of bins", "-o,--output OUTPUT",
            "Output file (.dat)"]
MSD_HELP = ["Compute Mean Squared Displacement (MSD)", "Usage: kuvo-analyze msd [OPTIONS] INPUT",
            'Smart Query (e.g., "type 1" or "element C")', "--max-lag MAX_LAG=0", "Maximum lag steps (0 for all)",
            "--dt DT=1", "Time step in physical units (fs)", "-o,--output OUTPUT"]
TOP_HELP = ["Usage: kuvo-analyze [OPTIONS] SUBCOMMAND", "-t,--threads THREADS",
            "Number of threads (default: 4 or RULVA_NUM_THREADS)", "-V,--version",
            "Compute Radial Distribution Function (RDF)", "Compute Mean Squared Displacement (MSD)"]

# arguments, exit status, what the one written stream must start with, texts it must contain
EXITS = [
    (["--help"], 0, "Halvoran Toolkit - Analyzer: ", TOP_HELP),
    (["-h"], 0, "Halvoran Toolkit - Analyzer\n", TOP_HELP),
    (["-V"], 0, "kuvo-analyze 0.9.8\n", []),
    (["--version"], 0, "kuvo-analyze 0.9.8\n", []),
    (["rdf", "--help"], 0, "", RDF_HELP),
    (["--threads", "2", "msd", "-h"], 0, "", MSD_HELP),
    ([], 2, "A subcommand is required\n", ["Usage: kuvo-analyze [OPTIONS] SUBCOMMAND"]),
    (["rmsd", LJ], 2, "", ["Usage: kuvo-analyze [OPTIONS] SUBCOMMAND"]),
    (["rdf", LJ], 2, "--query is required\n", ["Usage: kuvo-analyze rdf [OPTIONS] INPUT"]),
    (["msd", "-q", "type 1"], 2, "INPUT is required\n", ["Usage: kuvo-analyze msd [OPTIONS] INPUT"]),
    (["rdf", LJ, "-q", "type 1", "--bins", "-1"], 2, "--bins: invalid value '-1': invalid digit found in string\n",
     []),
    (["rdf", LJ, "-q", "type 1", "--rmax", "0x1p3"], 2, "--rmax: invalid value '0x1p3': invalid float literal\n", []),
    (["msd", LJ, "-q", "type 1", "--dt", "fast"], 2, "--dt: invalid value 'fast': invalid float literal\n", []),
    (["--threads", "010x", "msd", LJ, "-q", "type 1"], 2, "--threads: invalid value '010x'", []),
    (["rdf", LJ, "-q", "type 1", "--max-lag", "3"], 2, "The following arguments were not expected: 3 --max-lag", []),
]


@pytest.mark.parametrize("args,status,start,contains", EXITS,
                         ids=[" ".join(getattr(a, "name", a) for a in c[0]) or "no arguments" for c in EXITS])
def test_help_version_and_usage_errors_end_the_run(tmp_path, args, status, start, contains):
    assert_early_exit(analyze(*args, cwd=tmp_path), status, start, contains)


def text_of(lines):
    return "\n".join(lines) + "\n"


def damaged_box(lines):
    """The GROMACS file with a stray word ending the box line of its second frame."""
    lines[2 * 93 - 1] = "1 1 1 4 5 6 7 8 y"
    return text_of(lines)


def short_atom_line(lines):
    """The dump with the second atom line of its fifth frame cut to three values."""
    lines[4 * 117 + 10] = "2 1 0.8"
    return text_of(lines)


def damaged_timestep(lines):
    """The dump with one byte of its tenth frame's "ITEM: TIMESTEP" line changed."""
    lines[9 * 117] = "ITEM: TIMESTEQ"
    return text_of(lines)


# id, source file, the change that gives the damaged file's text, the command, the lines the run prints
# (with {path} for the damaged file) after "Reading trajectory", its standard error, the data lines
# written (None: the run fails)
DAMAGED = [
    ("gro, stray word in a box line", WATER, damaged_box, ["msd", "-q", "element O"], [],
     "Error: Cannot read frame 2 of {path} at line 186: "
     "box line '1 1 1 4 5 6 7 8 y' does not hold three or nine numbers\n", None),
    ("dump, short atom line", LJ_RUN, short_atom_line, ["msd", "-q", "type 1"], [],
     "Error: Cannot read frame 5 of {path} at line 479: atom line '2 1 0.8' has 3 values, the columns need 5\n",
     None),
    ("dump, damaged TIMESTEP line", LJ_RUN, damaged_timestep, ["msd", "-q", "type 1"], [],
     "Error: Cannot read frame 10 of {path} at line 1056: "
     "'ITEM: NUMBER OF ATOMS' without its 'ITEM: TIMESTEP' line\n", None),
    ("gro, cut inside frame 4", WATER, lambda lines: text_of(lines[:3 * 93 + 40]), ["rdf", "-q", "element O"],
     ["Warning: {path} ends inside frame 4; read the 3 complete frames before it",
      "Selected Group A: 30 atoms, Group B: 30 atoms", "Computing RDF (Frames: 3, Threads: 4)..."], "", 200),
    ("dump, cut inside frame 16", LJ_RUN, lambda lines: text_of(lines[:15 * 117 + 5]), ["msd", "-q", "type 1"],
     ["Warning: {path} ends inside frame 16; read the 15 complete frames before it", "Selected: 81 atoms",
      "Computing MSD (Frames: 15, Threads: 4)..."], "", 15),
    # Cut inside the last line, which still reads, as a number cut short does.
    ("gro, cut inside the last line", WATER, lambda lines: text_of(lines)[:-5], ["rdf", "-q", "element O"],
     ["Warning: {path} ends without a line end; the last line of frame 4 may be cut",
      "Selected Group A: 30 atoms, Group B: 30 atoms", "Computing RDF (Frames: 4, Threads: 4)..."], "", 200),
    ("dump, cut inside the last line", LJ_RUN, lambda lines: text_of(lines)[:-11], ["msd", "-q", "type 1"],
     ["Warning: {path} ends without a line end; the last line of frame 16 may be cut", "Selected: 81 atoms",
      "Computing MSD (Frames: 16, Threads: 4)..."], "", 16),
    # What a crash leaves: room made for data never written.
    ("gro, NUL tail", WATER, lambda lines: text_of(lines) + "\0" * 1024, ["rdf", "-q", "element O"],
     ["Warning: {path} ends inside frame 5; read the 4 complete frames before it",
      "Selected Group A: 30 atoms, Group B: 30 atoms", "Computing RDF (Frames: 4, Threads: 4)..."], "", 200),
    ("dump, NUL tail", LJ_RUN, lambda lines: text_of(lines) + "\0" * (3 << 20), ["msd", "-q", "type 1"],
     ["Warning: {path} ends inside frame 17; read the 16 complete frames before it", "Selected: 81 atoms",
      "Computing MSD (Frames: 16, Threads: 4)..."], "", 16),
]


@pytest.mark.parametrize("source,change,args,printed,stderr,n_lines", [c[1:] for c in DAMAGED],
                         ids=[c[0] for c in DAMAGED])
def test_a_damaged_frame_stops_the_run_and_a_cut_one_warns(tmp_path, source, change, args, printed, stderr,
                                                            n_lines):
    path = tmp_path / f"input{source.suffix}"
    path.write_bytes(change(source.read_text().splitlines()).encode())
    command, query, selection = args
    run = analyze(command, path, query, selection, "-o", "out.dat", cwd=tmp_path)
    lines = run.stdout.splitlines()
    assert lines[:len(printed) + 1] == [f"Reading trajectory: {path}..."] + [p.format(path=path) for p in printed]
    assert run.stderr == stderr.format(path=path)
    if n_lines is None:
        assert run.returncode == 1 and len(lines) == 1
        assert sorted(p.name for p in tmp_path.iterdir()) == [path.name]  # nothing written
    else:
        assert run.returncode == 0
        assert lines[-1] == "Saved to out.dat"
        assert len(parse_data((tmp_path / "out.dat").read_text())[1]) == n_lines
