"""Finding and loading the Ostrivane shared libraries, once per process, in the
order _places describes: the file an environment variable names, next to the
package, the build tree.

The batch library is named by ``OSTRIVANE_LIBRARY``; the resumable
estimator's companion library (``libostrivane_stream``) is found by the same
rules under its own variable, ``OSTRIVANE_STREAM_LIBRARY``: the two are
separate files, and each can be pointed at on its own.
"""

import ctypes
import os
import threading

import numpy as np

from . import _places
from ._names import ENVIRONMENT_VARIABLE, library_file_names

_lock = threading.Lock()
_function = None
_path = None


class LibraryNotFoundError(OSError):
    """The shared library could not be found or loaded."""

    # Named by the public module, as Estimator is, wherever it is pickled
    # (a Dask worker's error travels to the client that way).
    __module__ = "ostrivane"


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


def locate_and_open(variable=ENVIRONMENT_VARIABLE, file_names=library_file_names,
                    open_library=_open, title="Ostrivane"):
    """(opened library, path) for the library that variable names, or else the
    first of file_names that opens in the usual places."""
    path = _places.explicit_path(variable)
    if path is not None:
        explicit = os.environ[variable]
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
    for description, path in _places.candidates(file_names()):
        if not path.is_file():
            tried.append(f"{path} ({description}): not there")
            continue
        try:
            return open_library(path), path
        except (OSError, AttributeError) as error:
            tried.append(f"{path} ({description}): {error}")
    raise LibraryNotFoundError(
        _places.not_found_message(f"the {title} shared library", variable, tried))


def estimator():
    """The library's Ostrivane function, loading the library on first use."""
    global _function, _path
    if _function is None:
        with _lock:
            if _function is None:
                function, path = locate_and_open()
                _path = path
                _function = function
    return _function


def library_path():
    """Path of the shared library in use, loading it if it is not loaded yet."""
    estimator()
    return _path
