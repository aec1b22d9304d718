"""Packages the binding together with copies of the built libraries and tool.

The build copies the shared library (from OSTRIVANE_LIBRARY, or from the CMake
build tree ../build), the stream library behind Estimator (from
OSTRIVANE_STREAM_LIBRARY, or ../build), the command-line tool that python3 -m
ostrivane runs (from OSTRIVANE_TOOL, or ../build/cli/ostrivane; not on
Windows, where there is none) and the sample data next to the package, so an
installed package needs neither the source tree nor an environment variable.
Build them first: cmake --preset release && cmake --build --preset release.

The version is the project's, from project() in ../CMakeLists.txt; the
package's _version.py is replaced by one that holds it. The wheel is tagged
py3-none-PLATFORM: the package has no extension module, so any Python 3 can
use it, but the libraries it carries run on this platform only. On Linux
PLATFORM is the manylinux level that the symbol versions the libraries and
the tool need allow (manylinux_2_34_x86_64 for glibc 2.34 and GCC 11's C++
runtime), read from their ELF version sections as auditwheel reads them.
"""

import os
import re
import runpy
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution
from wheel.bdist_wheel import bdist_wheel

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
# The library's names, from the package itself (loaded by path: importing the
# package would need it built first).
_names = runpy.run_path(str(HERE / "ostrivane" / "_names.py"))
ENVIRONMENT_VARIABLE = _names["ENVIRONMENT_VARIABLE"]
TOOL_ENVIRONMENT_VARIABLE = _names["TOOL_ENVIRONMENT_VARIABLE"]
TOOL_FILE_NAME = _names["TOOL_FILE_NAME"]
library_file_names = _names["library_file_names"]
STREAM_ENVIRONMENT_VARIABLE = _names["STREAM_ENVIRONMENT_VARIABLE"]
stream_library_file_names = _names["stream_library_file_names"]
VERSION = runpy.run_path(str(HERE / "ostrivane" / "_version.py"))["version_from_checkout"](ROOT)
if VERSION is None:
    sys.exit(f"error: no project(ostrivane VERSION ...) in {ROOT / 'CMakeLists.txt'}")


def built_file(what, variable, places):
    """The file named by variable, or the first of places that exists."""
    explicit = os.environ.get(variable)
    if explicit:
        if not Path(explicit).is_file():
            sys.exit(f"error: {variable}={explicit} is not a file")
        return Path(explicit).absolute()
    for path in places:
        if path.is_file():
            return path
    sys.exit(
        f"error: {what} has not been built (looked for "
        + ", ".join(map(str, places))
        + "). Build it first in the source tree with "
        "`cmake --preset release && cmake --build --preset release`, "
        f"or set {variable} to its path."
    )


def built_library():
    return built_file("the Ostrivane shared library", ENVIRONMENT_VARIABLE,
                      [ROOT / "build" / name for name in library_file_names()])


def built_stream_library():
    return built_file("the Ostrivane stream library", STREAM_ENVIRONMENT_VARIABLE,
                      [ROOT / "build" / name for name in stream_library_file_names()])


def built_tool():
    return built_file("the ostrivane command-line tool", TOOL_ENVIRONMENT_VARIABLE,
                      [ROOT / "build" / "cli" / TOOL_FILE_NAME])


class BuildWithLibrary(build_py):
    def run(self):
        super().run()
        package = Path(self.build_lib) / "ostrivane"
        for library, name in (
            (built_library(), library_file_names()[0]),
            (built_stream_library(), stream_library_file_names()[0]),
        ):
            # copyfile follows the build tree's symbolic links to the real file.
            shutil.copyfile(library, package / name)
            os.chmod(package / name, 0o755)
        if TOOL_FILE_NAME is not None:
            shutil.copyfile(built_tool(), package / TOOL_FILE_NAME)
            os.chmod(package / TOOL_FILE_NAME, 0o755)
        (package / "_version.py").write_text(
            "\"\"\"The package's version, the project's, written by setup.py.\"\"\"\n\n"
            f"VERSION = {VERSION!r}\n", encoding="utf-8")
        sample = ROOT / "data" / "sunspots_yearly.csv"
        if sample.is_file():
            (package / "sample_data").mkdir(exist_ok=True)
            shutil.copyfile(sample, package / "sample_data" / sample.name)


class PlatformDistribution(Distribution):
    # The package carries a native library, so its wheel must be tagged for
    # this platform rather than as pure Python.
    def has_ext_modules(self):
        return True


# The manylinux levels (PEP 600) a wheel may claim, oldest first: a level
# 2_N promises glibc 2.N and, from the C++ runtime, at most the symbol
# versions that the oldest distribution of that level ships (auditwheel's
# policy). Columns: glibc, GLIBCXX, CXXABI, GCC (libgcc_s).
MANYLINUX_LEVELS = [
    ((2, 17), (3, 4, 19), (1, 3, 7), (4, 8, 0)),    # CentOS 7, GCC 4.8
    ((2, 28), (3, 4, 25), (1, 3, 11), (7, 0, 0)),   # RHEL 8, GCC 8
    ((2, 31), (3, 4, 28), (1, 3, 12), (7, 0, 0)),   # Ubuntu 20.04, GCC 10
    ((2, 34), (3, 4, 29), (1, 3, 13), (7, 0, 0)),   # RHEL 9, GCC 11
    ((2, 35), (3, 4, 30), (1, 3, 13), (12, 0, 0)),  # Ubuntu 22.04, GCC 12
    ((2, 36), (3, 4, 30), (1, 3, 13), (12, 0, 0)),  # Debian 12, GCC 12
]
VERSIONED_RUNTIMES = ("GLIBC", "GLIBCXX", "CXXABI", "GCC")


def needed_versions(paths):
    """The newest version each of glibc, libstdc++ (GLIBCXX, CXXABI) and
    libgcc_s (GCC) that the ELF files need, from their .gnu.version_r
    sections, as auditwheel reads them."""
    newest = {}
    for path in paths:
        listing = subprocess.run(["readelf", "--version-info", "--wide", str(path)],
                                 capture_output=True, text=True, check=True).stdout
        for runtime, version in re.findall(r"Name: (GLIBC|GLIBCXX|CXXABI|GCC)_([0-9.]+)", listing):
            version = tuple(int(part) for part in version.split("."))
            newest[runtime] = max(newest.get(runtime, ()), version)
    return newest


def manylinux_tag(paths, machine):
    """manylinux_2_N_MACHINE for the oldest level that provides every symbol
    version the files need; plain linux_MACHINE when none does."""
    newest = needed_versions(paths)
    for level in MANYLINUX_LEVELS:
        if all(newest.get(runtime, ()) <= limit for runtime, limit in zip(VERSIONED_RUNTIMES, level)):
            return f"manylinux_{level[0][0]}_{level[0][1]}_{machine}"
    return f"linux_{machine}"


class PlatformWheel(bdist_wheel):
    # The wheel's platform tag is the manylinux level its libraries and tool
    # allow, so that pip installs it only where they run.
    def get_tag(self):
        _, _, platform = super().get_tag()
        if platform.startswith("linux_"):
            files = [built_library(), built_stream_library()]
            if TOOL_FILE_NAME is not None:
                files.append(built_tool())
            platform = manylinux_tag(files, platform[len("linux_"):])
        return "py3", "none", platform


setup(version=VERSION, cmdclass={"build_py": BuildWithLibrary, "bdist_wheel": PlatformWheel},
      distclass=PlatformDistribution)
