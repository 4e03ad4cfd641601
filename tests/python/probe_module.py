"""kuvo_probe.abi3.so of a build tree, loaded once per process: kuvo's module initialisation plus typed
entries for what only the C++ level reaches (tests/tools/kuvo_probe.cpp and the files it names)."""
import importlib.util
import pathlib
import sys


def load(build_dir):
    if "kuvo_probe" in sys.modules:
        return sys.modules["kuvo_probe"]
    path = pathlib.Path(build_dir) / "tests/cpp/kuvo_probe.abi3.so"
    found = importlib.util.spec_from_file_location("kuvo_probe", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    sys.modules["kuvo_probe"] = module
    return module
