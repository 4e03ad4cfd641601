"""Memory limits and endless input, in subprocesses under a 4 GiB address-space limit (what a batch system or
`ulimit -v` sets): a request that cannot fit is refused at once with kuvo's own error, and a device that never
ends (/dev/zero) is read only as far as a structure or trajectory file can go, not until memory runs out."""
import os
import pathlib
import re
import resource
import subprocess
import sys
import textwrap

import pytest

LIMIT = 4 << 30


def under_limit(*command, cwd=None):
    def set_limit():
        resource.setrlimit(resource.RLIMIT_AS, (LIMIT, LIMIT))

    env = {k: v for k, v in os.environ.items() if k != "RULVA_NUM_THREADS"}
    # Without the fix each case ran for tens of seconds into the allocator's failure; the timeout only
    # keeps such a run from holding the suite.
    return subprocess.run([str(part) for part in command], cwd=cwd, env=env, preexec_fn=set_limit,
                          capture_output=True, text=True, timeout=120)


def python_under_limit(code):
    return under_limit(sys.executable, "-c", textwrap.dedent(code))


def test_a_neighbor_list_beyond_the_limit_is_refused_before_it_fills_memory():
    done = python_under_limit("""
        import ase, numpy as np, kuvo
        rng = np.random.default_rng(1)
        atoms = ase.Atoms("Ar20000", positions=rng.uniform(0, 30, (20000, 3)), cell=[30] * 3, pbc=True)
        try:
            kuvo.from_ase(atoms).get_neighbor_list(14.0)
        except ValueError as error:
            print(error)
    """)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("Neighbor list too large: more than ")


STRUCTURE_READS = ["kuvo.Molecule.from_file(path, format='mol')", "kuvo.Molecule.from_file(path, format='mol2')",
                   "kuvo.System.from_file(path, format='mol2')"]
STRUCTURE_PROGRAM = """
import sys, kuvo
path = sys.argv[1]
try:
    {call}
except OSError as error:
    print(error)
"""


@pytest.mark.parametrize("call", STRUCTURE_READS)
def test_structure_files_are_refused_when_they_cannot_fit_or_be_sized(tmp_path, call):
    # A device or FIFO has no size to check before reading; a FIFO without a writer must not block.
    fifo = tmp_path / "pipe.mol"
    os.mkfifo(fifo)
    for path in ["/dev/zero", fifo]:
        done = under_limit(sys.executable, "-c", STRUCTURE_PROGRAM.format(call=call), path)
        assert (done.returncode, done.stdout, done.stderr) == (0, "Failed to read file: not a regular file\n", "")
    # A sparse file larger than a quarter of the room under the limit is refused by its size.
    sparse = tmp_path / "huge.mol2"
    with open(sparse, "wb") as file:
        file.truncate(LIMIT // 4)
    done = under_limit(sys.executable, "-c", STRUCTURE_PROGRAM.format(call=call), sparse)
    assert done.returncode == 0, done.stderr
    assert re.fullmatch(r"Failed to read file: file is larger than \d+ bytes\n", done.stdout)


# The dump reader places what it cannot read in the frame it looks for; the GRO reader's first frame
# is its topology, whose faults come as they are.
@pytest.mark.parametrize("name,place", [("zero.lammpstrj", "Cannot read frame 1 of zero.lammpstrj at line 1: "),
                                        ("zero.gro", "")])
def test_kuvo_analyze_stops_reading_a_device_without_line_ends(tmp_path, name, place):
    (tmp_path / name).symlink_to("/dev/zero")
    command = pathlib.Path(sys.executable).parent / "kuvo-analyze"
    done = under_limit(command, "rdf", name, "-q", "all", "-o", "g.dat", cwd=tmp_path)
    assert (done.returncode, done.stderr) == (1, f"Error: {place}line 1 is longer than 1048576 bytes\n")
    assert not (tmp_path / "g.dat").exists()
