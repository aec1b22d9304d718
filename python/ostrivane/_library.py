"""Finding and loading the Ostrivane shared library, once per process, in the
order _places describes: OSTRIVANE_LIBRARY, next to the package, the build
tree.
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


def _locate_and_open():
    path = _places.explicit_path(ENVIRONMENT_VARIABLE)
    if path is not None:
        explicit = os.environ[ENVIRONMENT_VARIABLE]
        if not path.is_file():
            raise LibraryNotFoundError(
                f"{ENVIRONMENT_VARIABLE} names {explicit}, which is not a file; "
                f"point it at the built shared library or unset it"
            )
        try:
            return _open(path), path
        except (OSError, AttributeError) as error:
            raise LibraryNotFoundError(
                f"cannot load the Ostrivane library from {explicit} "
                f"(named by {ENVIRONMENT_VARIABLE}): {error}"
            ) from None

    tried = []
    for description, path in _places.candidates(library_file_names()):
        if not path.is_file():
            tried.append(f"{path} ({description}): not there")
            continue
        try:
            return _open(path), path
        except (OSError, AttributeError) as error:
            tried.append(f"{path} ({description}): {error}")
    raise LibraryNotFoundError(
        _places.not_found_message("the Ostrivane shared library", ENVIRONMENT_VARIABLE, tried))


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
