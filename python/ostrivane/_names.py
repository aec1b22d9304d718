"""Names shared by the package and its build script (which loads this file by
path, so it must import nothing outside the standard library)."""

import sys

ENVIRONMENT_VARIABLE = "OSTRIVANE_LIBRARY"


def library_file_names():
    """File names the shared library has on this platform, preferred first."""
    if sys.platform == "win32":
        return ["Ostrivane.dll"]
    if sys.platform == "darwin":
        return ["libostrivane.1.dylib", "libostrivane.dylib"]
    return ["libostrivane.so.1", "libostrivane.so"]


# The resumable estimator's companion library, found by the same rules.
STREAM_ENVIRONMENT_VARIABLE = "OSTRIVANE_STREAM_LIBRARY"


def stream_library_file_names():
    """File names the stream library has on this platform, preferred first."""
    if sys.platform == "win32":
        return ["OstrivaneStream.dll"]
    if sys.platform == "darwin":
        return ["libostrivane_stream.1.dylib", "libostrivane_stream.dylib"]
    return ["libostrivane_stream.so.1", "libostrivane_stream.so"]
