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


def analyze_rdf_command(output):
    command = pathlib.Path(sys.executable).parent / "kuvo-analyze"
    return [str(command), "rdf", str(LJ), "-q", "type 1 with type 2", "--rmax", "2.5", "--bins", "25", "-o", output]


def in_shell(script, args, folder):
    env = {k: v for k, v in os.environ.items() if k != "RULVA_NUM_THREADS"}
    done = subprocess.run(["sh", "-c", script, "sh", *args], cwd=folder, env=env, capture_output=True, timeout=300)
    assert (done.returncode, done.stderr) == (0, b"")
    return done.stdout


def test_dev_stdout_keeps_the_order_and_the_earlier_text_of_every_redirection(tmp_path):
    """The data go where standard output stands: after the progress lines, before "Saved to", and
    after whatever a `>>` log held; a `>` file is not truncated over the lines already printed."""
    in_shell('"$@" > /dev/null', analyze_rdf_command("data.dat"), tmp_path)
    data = (tmp_path / "data.dat").read_bytes()
    (tmp_path / "log").write_bytes(b"PREVIOUS\n")
    outputs = {
        "pipe": in_shell('"$@" | cat', analyze_rdf_command("/dev/stdout"), tmp_path),
        ">": in_shell('"$@" > out.txt', analyze_rdf_command("/dev/stdout"), tmp_path) + (tmp_path / "out.txt").read_bytes(),
        ">>": in_shell('"$@" >> log', analyze_rdf_command("/dev/stdout"), tmp_path) + (tmp_path / "log").read_bytes(),
    }
    progress = (f"Reading trajectory: {LJ}...\nSelected Group A: 53 atoms, Group B: 19 atoms\n"
                "Computing RDF (Frames: 4, Threads: 4)...\n").encode()
    for redirection, text in outputs.items():
        earlier = b"PREVIOUS\n" if redirection == ">>" else b""
        assert text.startswith(earlier + progress), redirection
        finished, rest = text[len(earlier + progress):].split(b"\n", 1)
        assert finished.startswith(b"Finished in "), redirection
        assert rest == data + b"Saved to /dev/stdout\n", redirection
