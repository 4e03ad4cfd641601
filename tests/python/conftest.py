import os
import pathlib

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def build_dir() -> pathlib.Path:
    """The CMake build tree whose programs the tests run."""
    path = pathlib.Path(os.environ.get("KUVO_BUILD_DIR", ROOT / "build"))
    if not path.is_dir():
        pytest.fail(f"build directory {path} not found; run scripts/test.sh")
    return path
