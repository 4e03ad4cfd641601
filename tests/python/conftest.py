import importlib
import os
import pathlib
import sys

import pytest

import probe_module

ROOT = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def build_dir() -> pathlib.Path:
    """The CMake build tree whose programs the tests run."""
    path = pathlib.Path(os.environ.get("KUVO_BUILD_DIR", ROOT / "build"))
    if not path.is_dir():
        pytest.fail(f"build directory {path} not found; run scripts/test.sh")
    return path


@pytest.fixture(scope="session")
def kuvo():
    """The kuvo module installed in this interpreter's environment (scripts/test.sh installs it)."""
    try:
        return importlib.import_module("kuvo")
    except ImportError as error:
        pytest.fail(f"kuvo is not installed for {sys.executable} ({error}); run scripts/test.sh")


@pytest.fixture(scope="session")
def probe_dir(build_dir) -> pathlib.Path:
    """The folder of kuvo_probe.abi3.so: kuvo's initialisation plus entries that reach every part of
    the Python boundary (tests/tools/kuvo_probe.cpp)."""
    path = build_dir / "tests/cpp"
    if not (path / "kuvo_probe.abi3.so").is_file():
        pytest.fail(f"kuvo_probe.abi3.so not found in {path}; build the target kuvo_probe")
    return path


@pytest.fixture(scope="session")
def probe(build_dir, probe_dir):
    return probe_module.load(build_dir)


@pytest.fixture(scope="module")
def openff():
    """The stand-in OpenFF packages of stand_ins/ (OpenFF cannot be installed here), importable as
    openff.toolkit, openff.units and openff.interchange for the tests of one module."""
    stand_ins = str(ROOT / "tests/python/stand_ins")
    sys.path.insert(0, stand_ins)
    for name in [n for n in sys.modules if n == "openff" or n.startswith("openff.")]:
        del sys.modules[name]
    import openff.interchange
    import openff.toolkit
    import openff.units
    yield openff
    sys.path.remove(stand_ins)
