"""Builds the native module with CMake when `pip install .` runs (without build isolation: only
Debian's packages are available to the build)."""
import os
import pathlib
import shutil
import subprocess

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


class CMakeExtension(Extension):
    def __init__(self, name: str, target: str):
        super().__init__(name, sources=[], py_limited_api=True)
        self.target = target


class CMakeBuild(build_ext):
    """Configures and builds the CMake target of each extension, then copies its library into
    place; setuptools compiles nothing itself."""

    def build_extension(self, ext: CMakeExtension) -> None:
        build_dir = ROOT / "build-python"
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build_dir), "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Release", "-DKUVO_BUILD_TESTS=OFF", "-DKUVO_BUILD_BENCH=OFF"],
                       check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", ext.target,
                        "-j", str(os.cpu_count() or 1)], check=True)
        built = next(build_dir.rglob(f"{ext.name}.abi3.so"))
        destination = pathlib.Path(self.get_ext_fullpath(ext.name))
        destination.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, destination)


# The extension module joins the build once its CMake target exists.
extensions = [CMakeExtension("kuvo", "kuvo_python")] if (ROOT / "python" / "CMakeLists.txt").exists() else []

setup(ext_modules=extensions, cmdclass={"build_ext": CMakeBuild})
