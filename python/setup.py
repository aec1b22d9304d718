"""Packages the binding together with copies of the built shared libraries.

The build copies the library (from OSTRIVANE_LIBRARY, or from the CMake build
tree ../build), the stream library behind Estimator (from
OSTRIVANE_STREAM_LIBRARY, or from ../build) and the sample data next to the
package, so an installed package needs neither the source tree nor an
environment variable. Build the libraries first: cmake --preset release &&
cmake --build --preset release.
"""

import os
import runpy
import shutil
import sys
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
# The library's names, from the package itself (loaded by path: importing the
# package would need it built first).
_names = runpy.run_path(str(HERE / "ostrivane" / "_names.py"))
ENVIRONMENT_VARIABLE = _names["ENVIRONMENT_VARIABLE"]
library_file_names = _names["library_file_names"]
STREAM_ENVIRONMENT_VARIABLE = _names["STREAM_ENVIRONMENT_VARIABLE"]
stream_library_file_names = _names["stream_library_file_names"]


def built_library(variable=ENVIRONMENT_VARIABLE, file_names=library_file_names):
    explicit = os.environ.get(variable)
    if explicit:
        if not Path(explicit).is_file():
            sys.exit(f"error: {variable}={explicit} is not a file")
        return Path(explicit)
    tried = []
    for name in file_names():
        path = ROOT / "build" / name
        if path.is_file():
            return path
        tried.append(str(path))
    sys.exit(
        f"error: the shared library {file_names()[0]} has not been built (looked for "
        + ", ".join(tried)
        + "). Build it first in the source tree with "
        "`cmake --preset release && cmake --build --preset release`, "
        f"or set {variable} to the library's path."
    )


class BuildWithLibrary(build_py):
    def run(self):
        super().run()
        package = Path(self.build_lib) / "ostrivane"
        for variable, file_names in (
            (ENVIRONMENT_VARIABLE, library_file_names),
            (STREAM_ENVIRONMENT_VARIABLE, stream_library_file_names),
        ):
            library = built_library(variable, file_names)
            # copyfile follows the build tree's symbolic links to the real file.
            shutil.copyfile(library, package / file_names()[0])
            os.chmod(package / file_names()[0], 0o755)
        sample = ROOT / "data" / "sunspots_yearly.csv"
        if sample.is_file():
            (package / "sample_data").mkdir(exist_ok=True)
            shutil.copyfile(sample, package / "sample_data" / sample.name)


class PlatformDistribution(Distribution):
    # The package carries a native library, so its wheel must be tagged for
    # this platform rather than as pure Python.
    def has_ext_modules(self):
        return True


setup(cmdclass={"build_py": BuildWithLibrary}, distclass=PlatformDistribution)
