"""The installed commands and the module functions behind them, as a user meets them: kuvo-analyze and
kuvo-build in subprocesses (data files against MDAnalysis, exit statuses and streams), and the command
functions called from Python, where the exits of help, version and usage errors arrive as SystemExit. The
built boxes themselves are checked in test_main_job.py."""
import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest

import analyze_peers
from command_exits import run_installed

HERE = pathlib.Path(__file__).resolve().parent
LJ = HERE.parent / "cpp/parsers/data/lj_sorted.lammpstrj"
MSD_WRAPPED = HERE / "data/msd_ortho_wrapped.lammpstrj"
MSD_UNWRAPPED = HERE / "data/msd_ortho_unwrapped.lammpstrj"
LAST_DIGIT = 1e-4 + 1e-12


def table(path):
    header, *rows = path.read_text().splitlines()
    return header, np.array([row.split() for row in rows], dtype=float).reshape(-1, 2)


def test_kuvo_analyze_writes_rdf_and_msd_files_that_agree_with_mdanalysis(tmp_path):
    rdf = run_installed("kuvo-analyze", "rdf", LJ, "-q", "type 1 with type 2", "--rmax", 2.5, "--bins", 25, "-o",
                        "g.dat", cwd=tmp_path)
    msd = run_installed("kuvo-analyze", "msd", MSD_WRAPPED, "-q", "type 1", "--dt", 2.0, "-o", "m.dat",
                        cwd=tmp_path)
    assert (rdf.returncode, rdf.stderr, msd.returncode, msd.stderr) == (0, "", 0, "")
    assert rdf.stdout.splitlines()[-1] == "Saved to g.dat" and msd.stdout.splitlines()[-1] == "Saved to m.dat"
    header, g = table(tmp_path / "g.dat")
    assert header + "\n" == analyze_peers.RDF_HEADER
    np.testing.assert_allclose(g, np.column_stack(analyze_peers.rdf(LJ, "type 1", "type 2", 2.5, 25)), rtol=0,
                               atol=LAST_DIGIT)
    header, m = table(tmp_path / "m.dat")
    assert header + "\n" == analyze_peers.MSD_HEADER
    np.testing.assert_allclose(m, np.column_stack(analyze_peers.msd(MSD_UNWRAPPED, "type 1", 0, 2.0)), rtol=0,
                               atol=LAST_DIGIT)


# arguments, status, what starts standard output, what standard error holds
EXITS = [
    (["--help"], 0, "Halvoran Toolkit - Analyzer", ""),
    (["rdf", "-h"], 0, "Compute Radial", ""),
    (["-V"], 0, "kuvo-analyze 0.9.8\n", ""),
    ([], 2, "", "A subcommand is required"),
    (["rdf", LJ, "--bins", "-1", "-q", "type 1"], 2, "", "Usage: kuvo-analyze rdf"),
    (["rdf", "missing.lammpstrj", "-q", "type 1"], 1, "Reading trajectory: missing.lammpstrj...\n",
     "Error: No such file or directory (os error 2)\n"),
]


BUILD_EXITS = [
    (["--help"], 0, "Halvoran Toolkit - Builder", ""),
    (["-V"], 0, "kuvo-build 0.9.8\n", ""),
    ([], 2, "", "--recipe is required"),
    (["-r", "r.yaml", "--threads", "x"], 2, "", "Usage: kuvo-build"),
    (["-r", "missing.yaml"], 1, "Halvoran", "Error: Failed to read recipe file: missing.yaml\n"),
]


@pytest.mark.parametrize("name,args,status,stdout,stderr",
                         [("kuvo-analyze", *case) for case in EXITS] + [("kuvo-build", *case) for case in BUILD_EXITS])
def test_installed_commands_exit_with_the_status_of_the_command(tmp_path, name, args, status, stdout, stderr):
    done = run_installed(name, *args, cwd=tmp_path)
    assert done.returncode == status
    assert done.stdout.startswith(stdout)
    assert stderr in done.stderr
    assert "Traceback" not in done.stderr


@pytest.mark.parametrize("detail,message", [("", "Error: Not enough memory to finish the command\n"),
                                            ("4 GB", "Error: Not enough memory (4 GB)\n")])
def test_installed_commands_report_running_out_of_memory_as_an_error(tmp_path, detail, message):
    # The commands' entry point, with a command that runs out of memory in its place.
    code = ("import sys, kuvo, kuvo_commands\n"
            "def command(argv):\n"
            f"    raise MemoryError({detail!r}) if {detail!r} else MemoryError()\n"
            "kuvo.run_build_cli = command\n"
            "sys.exit(kuvo_commands.build())\n")
    done = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stdout, done.stderr) == (1, "", message)


@pytest.mark.parametrize("command,args", [
    ("run_build_cli", ["kuvo-build", "-r", "missing.yaml", "--threads", "2"]),
    ("run_analyze_cli", ["kuvo-analyze", "msd", str(MSD_WRAPPED), "-q", "type 1", "--threads", "2"]),
])
def test_threads_flag_leaves_the_pool_made_at_import(probe_dir, tmp_path, command, args):
    # The command runs on the count it asked for; the module's pool of four stays as it was.
    code = (f"import sys; sys.path.insert(0, {str(probe_dir)!r})\n"
            "import kuvo_probe\n"
            "try:\n"
            f"    kuvo_probe.{command}({args!r})\n"
            "except RuntimeError:\n"
            "    pass\n"
            "print('pool workers:', kuvo_probe.pool_workers())\n")
    env = {k: v for k, v in os.environ.items() if k != "RULVA_NUM_THREADS"}
    done = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, env=env, capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 0, done.stderr
    assert "Threads: 2" in done.stdout
    assert done.stdout.endswith("pool workers: 4\n")


def test_run_analyze_cli_in_python_raises_system_exit_and_keeps_the_order_of_output(tmp_path):
    # Text Python holds in its buffers goes out before the command's own lines, and the exit can be caught.
    code = ("import sys, kuvo\n"
            "print('before')\n"
            "try:\n"
            "    kuvo.run_analyze_cli(['kuvo-analyze', '--frobnicate'])\n"
            "except SystemExit as e:\n"
            "    print('caught', e.code)\n"
            "kuvo.run_analyze_cli(['kuvo-analyze', '-V'])\n"
            "print('not reached')\n")
    done = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, capture_output=True, text=True, timeout=60)
    assert done.returncode == 0
    assert done.stdout == "before\ncaught 2\nkuvo-analyze 0.9.8\n"
    assert done.stderr.startswith("A subcommand is required\nUsage: kuvo-analyze")


def test_run_analyze_cli_reports_failures_as_exceptions(kuvo, tmp_path, capfd):
    with pytest.raises(TypeError) as raised:
        kuvo.run_analyze_cli("kuvo-analyze rdf")
    assert str(raised.value).startswith("argument 'args': ")
    with pytest.raises(RuntimeError) as raised:
        kuvo.run_analyze_cli(["kuvo-analyze", "msd", str(tmp_path / "none.gro"), "-q", "all"])
    assert str(raised.value) == "No such file or directory (os error 2)"
    with pytest.raises(ValueError, match="NUL"):
        kuvo.run_analyze_cli(["kuvo-analyze", "msd", str(tmp_path / "a\0b.gro"), "-q", "all"])
    assert capfd.readouterr().out == f"Reading trajectory: {tmp_path / 'none.gro'}...\n"


def test_run_build_cli_from_python(kuvo, tmp_path, capfd):
    with pytest.raises(SystemExit) as raised:
        kuvo.run_build_cli(["kuvo-build", "--help"])
    assert raised.value.code == 0
    assert capfd.readouterr().out.startswith("Halvoran Toolkit - Builder")
    with pytest.raises(TypeError) as raised:
        kuvo.run_build_cli("kuvo-build")
    assert str(raised.value).startswith("argument 'args': ")
    recipe = tmp_path / "water.yaml"
    recipe.write_text("system: {density: 0.5}\n"
                      "components:\n  - {name: W, role: molecule, input: {smiles: O}, count: 5}\n")
    with pytest.raises(RuntimeError) as raised:
        kuvo.run_build_cli(["kuvo-build", "-r", str(recipe), "-o", str(tmp_path / "w.pdb")])
    assert str(raised.value) == "Unsupported output format: pdb. Use .mol2"
    assert kuvo.run_build_cli(["kuvo-build", "-r", str(recipe), "-o", str(tmp_path / "w.mol2")]) is None
    assert capfd.readouterr().out.endswith(f"Saved to {tmp_path / 'w.mol2'}\n")
