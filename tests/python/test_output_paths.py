"""Output paths that are no plain file, through the installed kuvo-analyze: its data reach standard output and
/dev/null, which stay what they are. The command is given a link in a temporary folder that names the device, so
that a writer that replaced what sits at its output path would replace the link, never a file of /dev."""
import os
import pathlib
import stat
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
LJ = HERE.parent / "cpp/parsers/data/lj_sorted.lammpstrj"


def analyze_rdf_to(folder, device):
    output = folder / "out.dat"
    output.symlink_to(device)
    command = pathlib.Path(sys.executable).parent / "kuvo-analyze"
    # The pipe to `cat` is made by the shell, so the command may open it again by name (/dev/stdout).
    env = {k: v for k, v in os.environ.items() if k != "RULVA_NUM_THREADS"}
    done = subprocess.run(["sh", "-c", '"$0" "$@" | cat', command, "rdf", LJ, "-q", "type 1 with type 2", "--rmax",
                           "2.5", "--bins", "25", "-o", output], cwd=folder, env=env, capture_output=True, text=True,
                          timeout=300)
    assert output.is_symlink() and os.readlink(output) == device
    return done, output


def test_kuvo_analyze_writes_its_data_to_standard_output(tmp_path):
    done, output = analyze_rdf_to(tmp_path, "/dev/stdout")
    assert (done.returncode, done.stderr) == (0, "")
    lines = done.stdout.splitlines()
    header = lines.index("# r(A) g(r)")
    assert len([line for line in lines[header + 1:] if len(line.split()) == 2]) == 25
    assert lines[-1] == f"Saved to {output}"
    assert os.path.islink("/dev/stdout")


def test_kuvo_analyze_writes_to_dev_null_and_leaves_it_a_device(tmp_path):
    done, output = analyze_rdf_to(tmp_path, "/dev/null")
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout.splitlines()[-1] == f"Saved to {output}"
    assert stat.S_ISCHR(os.stat("/dev/null").st_mode)
