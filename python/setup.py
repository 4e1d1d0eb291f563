"""Builds the extension wordgrist._wordgrist with CMake, from the project's own sources.

The project's CMake build makes the module (-DWORDGRIST_BUILD_PYTHON=ON, target
_wordgrist) for the Python running this script; the module is then copied where
setuptools packs it. The sources are the folder above this one, so the package is built
from a checkout (pip install ./python), not from an sdist.
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent


def project_version():
    # The version of the program and its packages: the changelog's first entry.
    first = (ROOT / "packaging" / "changelog").read_text().split("\n", 1)[0]
    return re.match(r"wordgrist \(([0-9.]+)\)", first).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        subprocess.run(
            [
                "cmake",
                "-S",
                str(ROOT),
                "-B",
                str(build),
                *generator,
                "-DCMAKE_BUILD_TYPE=Release",
                "-DWORDGRIST_BUILD_TESTS=OFF",
                "-DWORDGRIST_BUILD_PYTHON=ON",
                f"-DPython_EXECUTABLE={sys.executable}",
            ],
            check=True,
        )
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run(
            ["cmake", "--build", str(build), "--target", "_wordgrist", "--parallel", jobs],
            check=True,
        )
        built = next((build / "python" / "wordgrist").glob("_wordgrist*.so"))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=project_version(),
    ext_modules=[Extension("wordgrist._wordgrist", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
