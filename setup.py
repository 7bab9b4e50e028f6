"""The Python module depgram, built by the project's CMake (-DDEPGRAM_PYTHON=ON) for the Python
that runs this script, and installed with the type stubs beside it.

    /usr/bin/python3 -m pip install --no-build-isolation --break-system-packages .

DEPGRAM_JOBS sets the parallel compile jobs (default: the number of processors).
DEPGRAM_CMAKE_BUILD_DIR names a build tree already configured with -DDEPGRAM_PYTHON=ON (for the
same Python) whose module is built and installed instead of configuring one of its own.
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(depgram VERSION ([0-9.]+)", text).group(1)


class CMakeExtension(Extension):
    """The module CMake builds; setuptools compiles nothing itself."""

    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        jobs = os.environ.get("DEPGRAM_JOBS") or str(os.cpu_count() or 2)
        given = os.environ.get("DEPGRAM_CMAKE_BUILD_DIR")
        if given:
            tree = Path(given).resolve()
        else:
            # kept between installs, so that a second one compiles only what changed
            tree = Path(self.build_temp).resolve() / "cmake"
            self.run_command_line(["cmake", "-S", str(ROOT), "-B", str(tree),
                                   "-DCMAKE_BUILD_TYPE=Release", "-DDEPGRAM_TESTS=OFF",
                                   "-DDEPGRAM_PYTHON=ON", f"-DPython_EXECUTABLE={sys.executable}"])
        self.run_command_line(["cmake", "--build", str(tree), "-j", jobs, "--target", "depgram_python"])

        built = tree / "python" / self.get_ext_filename(ext.name)
        if not built.is_file():
            sys.exit(f"CMake built no {built.name} in {built.parent} "
                     f"(is {tree} configured for {sys.executable} with -DDEPGRAM_PYTHON=ON?)")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)
        stubs = ROOT / "python" / "depgram.pyi"
        if stubs.is_file():
            shutil.copyfile(stubs, target.parent / stubs.name)

    @staticmethod
    def run_command_line(argv):
        print(" ".join(argv), flush=True)
        subprocess.run(argv, check=True)


setup(
    name="depgram",
    version=project_version(),
    description="Dependency N-grams of parsed corpora, counted once and rated as pandas DataFrames",
    python_requires=">=3.9",
    # Debian's python3-numpy and python3-pandas satisfy these, so pip fetches nothing
    install_requires=["numpy", "pandas"],
    ext_modules=[CMakeExtension("depgram")],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
