"""Where the package looks for the native files it uses, the shared library
and the command-line tool. Both are looked for the same way, in this order:

1. the file named by an environment variable (OSTRIVANE_LIBRARY,
   OSTRIVANE_TOOL); when it is set, nothing else is tried, so a wrong path is
   reported instead of being quietly replaced by another copy;
2. next to this package (``pip install`` copies the built files there);
3. the build tree of the source checkout this package sits in (``build/``,
   made by ``cmake --preset release``), for running from a checkout.
"""

import os
from pathlib import Path

PACKAGE_DIR = Path(__file__).resolve().parent
_SOURCE_ROOT = PACKAGE_DIR.parent.parent
_BUILD_DIRECTORIES = ("build", "build-debug")

BUILD_HINT = "cmake --preset release && cmake --build --preset release"


def explicit_path(variable):
    """The path the variable names, made absolute; None when it is not set.

    A bare name such as libostrivane.so.1 means the file in the current
    directory, as every other relative path does; passed on as it is, dlopen
    and exec would search the system's paths for it instead and could find
    another copy.
    """
    value = os.environ.get(variable)
    if not value:
        return None
    return Path(value).absolute()


def candidates(file_names, build_subdirectory=""):
    """(description, path) pairs to try, in order, when no variable is set."""
    places = [("next to the package", PACKAGE_DIR / name) for name in file_names]
    # Only a source checkout has a build tree beside the package.
    if (_SOURCE_ROOT / "include" / "ostrivane.h").is_file():
        for build_dir in _BUILD_DIRECTORIES:
            places += [
                ("in the build tree", _SOURCE_ROOT / build_dir / build_subdirectory / name)
                for name in file_names
            ]
    return places


def not_found_message(what, variable, tried):
    """The message for a file found nowhere; tried lists "path (place): why"."""
    return (
        f"cannot find {what}. Places tried:\n"
        f"  ${variable}: not set\n"
        + "\n".join(f"  {line}" for line in tried)
        + f"\nBuild it with `{BUILD_HINT}` in the source tree, or set {variable} to its path."
    )
