"""Output paths that are no plain file, through the installed kuvo-analyze: its data reach standard output and
/dev/null, which stay what they are. As root the command runs as nobody, so that a writer that replaced what
sits in /dev would fail instead of damaging the machine."""
import os
import pathlib
import stat
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
LJ = HERE.parent / "cpp/parsers/data/lj_sorted.lammpstrj"


def unprivileged():
    if os.geteuid() == 0:
        os.setgid(65534)
        os.setuid(65534)


def analyze_rdf_to(output):
    command = pathlib.Path(sys.executable).parent / "kuvo-analyze"
    # The pipe to `cat` is made by the unprivileged shell, so the command may open it again by name
    # (/dev/stdout), as it may a terminal of its own.
    env = {k: v for k, v in os.environ.items() if k != "RULVA_NUM_THREADS"}
    return subprocess.run(["sh", "-c", '"$0" "$@" | cat', command, "rdf", LJ, "-q", "type 1 with type 2", "--rmax",
                           "2.5", "--bins", "25", "-o", output], cwd="/", env=env, preexec_fn=unprivileged,
                          capture_output=True, text=True, timeout=300)


def test_kuvo_analyze_writes_its_data_to_standard_output():
    done = analyze_rdf_to("/dev/stdout")
    assert (done.returncode, done.stderr) == (0, "")
    lines = done.stdout.splitlines()
    header = lines.index("# r(A) g(r)")
    assert len([line for line in lines[header + 1:] if len(line.split()) == 2]) == 25
    assert lines[-1] == "Saved to /dev/stdout"
    assert os.path.islink("/dev/stdout")


def test_kuvo_analyze_writes_to_dev_null_and_leaves_it_a_device():
    done = analyze_rdf_to("/dev/null")
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout.splitlines()[-1] == "Saved to /dev/null"
    assert stat.S_ISCHR(os.stat("/dev/null").st_mode)
