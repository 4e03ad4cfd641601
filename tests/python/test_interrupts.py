"""Ctrl-C during long native work, with real SIGINTs sent to subprocesses: a relaxation and a build
called from Python raise KeyboardInterrupt promptly, keep their objects as they were and leave the
interpreter usable; the installed commands stop without writing their output, print nothing further and
die of SIGINT as an interrupted program does."""
import os
import pathlib
import queue
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest

# Every piece of work below runs for minutes unless interrupted; the interrupt must end it well within
# this many seconds (it takes a fraction of one), so a missed interrupt fails the test quickly.
PROMPT = 10.0
SETTLE = 0.3  # seconds between the marker line and the signal, for the long work to be under way


class Child:
    """A subprocess whose standard output is read line by line on a thread, so that waiting for a line
    can time out."""

    def __init__(self, args, cwd):
        env = {k: v for k, v in os.environ.items() if k != "RULVA_NUM_THREADS"}
        self.process = subprocess.Popen([str(a) for a in args], cwd=cwd, env={**env, "NO_COLOR": "1"},
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.lines = []
        self._queue = queue.Queue()
        threading.Thread(target=self._pump, daemon=True).start()

    def _pump(self):
        for line in self.process.stdout:
            self._queue.put(line.rstrip("\n"))
        self._queue.put(None)

    def wait_for(self, marker, timeout):
        deadline = time.monotonic() + timeout
        while True:
            try:
                line = self._queue.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                pytest.fail(f"no line starting with {marker!r} within {timeout} s: {self.lines}")
            if line is None:
                pytest.fail(f"ended before a line starting with {marker!r}: {self.lines} {self.process.stderr.read()}")
            self.lines.append(line)
            if line.startswith(marker):
                return

    def interrupt(self):
        time.sleep(SETTLE)
        self.process.send_signal(signal.SIGINT)

    def finish(self, timeout=PROMPT):
        """Waits for the end; the remaining output lines join self.lines. Returns standard error."""
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            pytest.fail(f"still running {timeout} s after SIGINT: {self.lines}")
        while (line := self._queue.get(timeout=5)) is not None:
            self.lines.append(line)
        return self.process.stderr.read()


PYTHON_CHILD = textwrap.dedent("""
    import sys
    import numpy as np
    import kuvo

    builder = kuvo.Builder(box_size=[40.0, 40.0, 40.0])
    builder.add_molecule_smiles("WAT", 1500, "O")
    system = builder.build()
    before = system.get_positions()

    print("relaxing", flush=True)
    try:
        system.relax(steps=10**8, threshold=0.0, verbose=False, history_size=10**8)
        sys.exit("the relaxation ended without KeyboardInterrupt")
    except KeyboardInterrupt:
        pass
    assert np.array_equal(system.get_positions(), before), "the interrupted relaxation moved atoms"
    system.relax(steps=3, verbose=False)
    assert not np.array_equal(system.get_positions(), before), "no relaxation after the interrupt"

    builder.add_polymer("PE", 1, 10**6, smiles="*CC*")
    print("building", flush=True)
    try:
        builder.build()
        sys.exit("the build ended without KeyboardInterrupt")
    except KeyboardInterrupt:
        pass
    assert builder.get_system().n_atoms == system.n_atoms, "the interrupted build replaced the last system"
    print("carried on", flush=True)
""")


def test_python_calls_raise_keyboard_interrupt_keep_their_objects_and_the_interpreter(tmp_path):
    script = tmp_path / "child.py"
    script.write_text(PYTHON_CHILD)
    child = Child([sys.executable, script], tmp_path)
    child.wait_for("relaxing", timeout=120)
    child.interrupt()
    child.wait_for("building", timeout=PROMPT)
    child.interrupt()
    stderr = child.finish()
    assert (child.process.returncode, stderr) == (0, "")
    assert child.lines[-1] == "carried on"


def installed(name):
    path = pathlib.Path(sys.executable).parent / name
    if not path.is_file():
        pytest.fail(f"{name} is not installed beside {sys.executable}; run scripts/test.sh")
    return path


def long_msd_dump(path, frames=30000, atoms=20):
    """A LAMMPS dump whose MSD over every lag takes far longer than reading it."""
    atom_ids = [f"{i + 1} 1 " for i in range(atoms)]
    with open(path, "w") as out:
        for t in range(frames):
            out.write(f"ITEM: TIMESTEP\n{t}\nITEM: NUMBER OF ATOMS\n{atoms}\nITEM: BOX BOUNDS pp pp pp\n"
                      "0 20\n0 20\n0 20\nITEM: ATOMS id type x y z\n")
            step = 0.001 * t
            out.write("".join(f"{a}{i * 0.7 + step:.3f} {step:.3f} {1.0 + step:.3f}\n" for i, a in enumerate(atom_ids)))


@pytest.mark.parametrize("command", ["build", "analyze"])
def test_commands_die_of_sigint_without_writing_their_output(tmp_path, command):
    if command == "build":
        (tmp_path / "box.yaml").write_text(
            "system:\n  density: 1.0\ncomponents:\n"
            "  - name: WAT\n    role: molecule\n    input: {smiles: O}\n    count: 6000\n")
        output = tmp_path / "box.mol2"
        args = [installed("kuvo-build"), "-r", "box.yaml", "-o", output.name, "--relax"]
        marker = "Relaxing system"
    else:
        long_msd_dump(tmp_path / "long.lammpstrj")
        output = tmp_path / "msd.dat"
        args = [installed("kuvo-analyze"), "msd", "long.lammpstrj", "-q", "type 1", "-o", output.name]
        marker = "Computing MSD"
    output.write_text("an earlier result\n")
    child = Child(args, tmp_path)
    child.wait_for(marker, timeout=120)
    child.interrupt()
    stderr = child.finish()
    assert child.process.returncode == -signal.SIGINT
    assert stderr == ""
    assert child.lines[-1].startswith(marker), "printed after the interrupt"
    assert output.read_text() == "an earlier result\n"
    assert sorted(p.name for p in tmp_path.iterdir() if p.name.startswith(".")) == []


def test_a_late_ctrl_c_either_stops_the_build_before_its_output_or_lets_it_finish(tmp_path):
    """SIGINTs swept over the writing of the output, from the last line before it to past the end:
    every run either dies of SIGINT with the old file untouched, or has the new file in place and
    finishes as usual, "Saved to" printed and status 0."""
    (tmp_path / "box.yaml").write_text(
        "system:\n  density: 1.0\ncomponents:\n"
        "  - name: WAT\n    role: molecule\n    input: {smiles: O}\n    count: 60000\n")
    output = tmp_path / "box.mol2"
    args = [installed("kuvo-build"), "-r", "box.yaml", "-o", output.name]
    last_before_writing = "  Bonds: "

    def run(delay):
        output.write_text("an earlier result\n")
        child = Child(args, tmp_path)
        child.wait_for(last_before_writing, timeout=120)
        started = time.monotonic()
        if delay is not None:
            time.sleep(delay)
            child.process.send_signal(signal.SIGINT)
        stderr = child.finish(timeout=120)
        return child, stderr, time.monotonic() - started

    def check(delay):
        child, stderr, _ = run(delay)
        assert stderr == ""
        assert sorted(p.name for p in tmp_path.iterdir()) == ["box.mol2", "box.yaml"], "a temporary stayed"
        if child.process.returncode == -signal.SIGINT:
            assert output.read_text() == "an earlier result\n", f"replaced, then killed by SIGINT: {child.lines[-3:]}"
            assert not any(line.startswith("Saved to") for line in child.lines)
            return False
        assert child.process.returncode == 0
        assert child.lines[-1] == "Saved to box.mol2"
        with open(output) as written:
            assert written.readline() == "@<TRIPOS>MOLECULE\n"
        return True

    _, _, writing = run(None)
    # A coarse sweep finds where runs turn from stopped to finished; a fine one crosses that turn,
    # where the output takes its name.
    # On a busy machine a run may last longer than the first, so the coarse sweep goes on until one
    # finishes.
    coarse = [writing * step / 10 for step in range(40)]
    turn = next((k for k, delay in enumerate(coarse) if check(delay)), None)
    assert turn is not None, "no run finished, however late its SIGINT"
    low, high = coarse[max(turn - 1, 0)], coarse[turn]
    for step in range(25):
        check(low + (high - low) * step / 24)


FIFO_CHILD = textwrap.dedent("""
    import sys
    import kuvo

    molecule = kuvo.Molecule.from_smiles("O")
    print("writing", flush=True)
    try:
        molecule.to_file(sys.argv[1])
        sys.exit("the write ended without KeyboardInterrupt")
    except KeyboardInterrupt as interrupt:
        assert interrupt.__context__ is None and interrupt.__cause__ is None, repr(interrupt.__context__)
    print("carried on", flush=True)
""")


@pytest.mark.parametrize("caller", ["python", "command"])
def test_ctrl_c_while_waiting_for_a_fifo_reader_ends_cleanly(tmp_path, caller):
    """An output FIFO without a reader holds the writer in its open; Ctrl-C ends that wait as it
    ends any other work: one KeyboardInterrupt in Python, a death by SIGINT for a command, and no
    "Interrupted system call" error on the way."""
    fifo = tmp_path / "out.mol2"
    os.mkfifo(fifo)
    if caller == "python":
        script = tmp_path / "child.py"
        script.write_text(FIFO_CHILD)
        child = Child([sys.executable, script, fifo], tmp_path)
        child.wait_for("writing", timeout=120)
    else:
        lj = pathlib.Path(__file__).resolve().parent.parent / "cpp/parsers/data/lj_sorted.lammpstrj"
        child = Child([installed("kuvo-analyze"), "rdf", lj, "-q", "type 1 with type 2", "-o", fifo], tmp_path)
        child.wait_for("Finished in", timeout=120)
    child.interrupt()
    stderr = child.finish()
    assert stderr == ""
    if caller == "python":
        assert (child.process.returncode, child.lines[-1]) == (0, "carried on")
    else:
        assert child.process.returncode == -signal.SIGINT
        assert not any(line.startswith("Saved to") for line in child.lines)
    assert fifo.is_fifo()
