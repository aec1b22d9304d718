"""Finding and loading the Ostrivane shared library.

The library is looked up in this order, and loaded once per process:

1. the file named by the environment variable ``OSTRIVANE_LIBRARY``; when it
   is set, nothing else is tried, so a wrong path is reported instead of being
   quietly replaced by another copy of the library;
2. next to this package (``pip install`` copies the built library there);
3. the build tree of the source checkout this package sits in (``build/``,
   made by ``cmake --preset release``), for running from a checkout.

The resumable estimator's companion library (``libostrivane_stream``) is found
by the same rules under its own variable, ``OSTRIVANE_STREAM_LIBRARY``: the
two are separate files, and each can be pointed at on its own.
"""

import ctypes
import os
import sys
import threading
from pathlib import Path

import numpy as np

from ._names import ENVIRONMENT_VARIABLE, library_file_names

_PACKAGE_DIR = Path(__file__).resolve().parent
_SOURCE_ROOT = _PACKAGE_DIR.parent.parent

_lock = threading.Lock()
_function = None
_path = None


class LibraryNotFoundError(OSError):
    """The shared library could not be found or loaded."""



def _candidates(file_names=library_file_names):
    """(description, path) pairs to try, in order, when no variable is set."""
    places = [("next to the package", _PACKAGE_DIR / name) for name in file_names()]
    # Only a source checkout has a build tree beside the package.
    if (_SOURCE_ROOT / "include" / "ostrivane.h").is_file():
        for build_dir in ("build", "build-debug"):
            places += [
                ("in the build tree", _SOURCE_ROOT / build_dir / name)
                for name in file_names()
            ]
    return places


def _open(path):
    library = ctypes.CDLL(str(path))
    function = library.Ostrivane
    # Declared exactly, so that ctypes refuses anything but a contiguous,
    # aligned float32 vector instead of passing a pointer to the wrong data.
    # CDLL (unlike PyDLL) releases the GIL for the duration of the call, which
    # is what lets several series be estimated on threads at once.
    function.argtypes = [
        np.ctypeslib.ndpointer(dtype=np.float32, ndim=1, flags=("C_CONTIGUOUS", "ALIGNED")),
        ctypes.c_int,
        ctypes.c_int,
        np.ctypeslib.ndpointer(
            dtype=np.float32, ndim=1, flags=("C_CONTIGUOUS", "ALIGNED", "WRITEABLE")
        ),
    ]
    function.restype = None
    return function


def _locate_and_open(variable=ENVIRONMENT_VARIABLE, file_names=library_file_names,
                      open_library=_open, title="Ostrivane"):
    """(opened library, path) for the library that variable names, or else the
    first of file_names that opens in the usual places."""
    explicit = os.environ.get(variable)
    if explicit:
        path = Path(explicit)
        if not path.is_file():
            raise LibraryNotFoundError(
                f"{variable} names {explicit}, which is not a file; "
                f"point it at the built shared library or unset it"
            )
        try:
            return open_library(path), path
        except (OSError, AttributeError) as error:
            raise LibraryNotFoundError(
                f"cannot load the {title} library from {explicit} "
                f"(named by {variable}): {error}"
            ) from None

    tried = []
    for description, path in _candidates(file_names):
        if not path.is_file():
            tried.append(f"  {path} ({description}): not there")
            continue
        try:
            return open_library(path), path
        except (OSError, AttributeError) as error:
            tried.append(f"  {path} ({description}): {error}")
    raise LibraryNotFoundError(
        f"cannot find the {title} shared library. Places tried:\n"
        f"  ${variable}: not set\n"
        + "\n".join(tried)
        + "\nBuild it with `cmake --preset release && cmake --build --preset release` "
        f"in the source tree, or set {variable} to its path."
    )


def estimator():
    """The library's Ostrivane function, loading the library on first use."""
    global _function, _path
    if _function is None:
        with _lock:
            if _function is None:
                function, path = _locate_and_open()
                _path = path
                _function = function
    return _function


def library_path():
    """Path of the shared library in use, loading it if it is not loaded yet."""
    estimator()
    return _path
