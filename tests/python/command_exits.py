"""The installed commands run as a user runs them, in a subprocess beside this interpreter, and what both
promise when they end before any work: help and version on standard output with status 0, a usage error on
standard error with status 2, the other stream left empty."""
import os
import pathlib
import subprocess
import sys

import pytest


def installed(name):
    path = pathlib.Path(sys.executable).parent / name
    if not path.is_file():
        pytest.fail(f"{name} is not installed beside {sys.executable}; run scripts/test.sh")
    return path


def run_installed(name, *args, cwd, env=None, preexec_fn=None):
    """The command's run with RULVA_NUM_THREADS unset unless `env` sets it."""
    environment = {k: v for k, v in os.environ.items() if k != "RULVA_NUM_THREADS"}
    environment.update(env or {})
    return subprocess.run([str(installed(name)), *map(str, args)], cwd=cwd, env=environment, capture_output=True,
                          text=True, preexec_fn=preexec_fn, timeout=300)



def assert_early_exit(run, status, start, contains):
    assert run.returncode == status
    written, silent = (run.stdout, run.stderr) if status == 0 else (run.stderr, run.stdout)
    assert silent == ""
    assert written.startswith(start)
    for text in contains:
        assert text in written
    if status != 0:
        assert written.endswith("Run with --help for more information.\n")
