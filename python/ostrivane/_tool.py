"""Finding the command-line tool, the one implementation of the CSV rules,
in the order _places describes: OSTRIVANE_TOOL, next to the package, the
build tree (build/cli/ostrivane)."""

import os
import sys

from . import _places
from ._names import (TOOL_ENVIRONMENT_VARIABLE, TOOL_FILE_NAME, library_file_names,
                     stream_library_file_names)


class ToolNotFoundError(OSError):
    """The command-line tool is not installed or not built, or cannot run here."""


def _runnable(path):
    return path.is_file() and os.access(path, os.X_OK)


def tool_path():
    """The tool to run; raises ToolNotFoundError saying where it looked."""
    if TOOL_FILE_NAME is None:
        raise ToolNotFoundError(
            "the command-line tool runs on POSIX systems (Linux, macOS) only, not "
            f"on {sys.platform}; from Python, call ostrivane.dominant_period on the "
            "column you read, or ostrivane.plot to draw it")
    path = _places.explicit_path(TOOL_ENVIRONMENT_VARIABLE)
    if path is not None:
        if not _runnable(path):
            raise ToolNotFoundError(
                f"{TOOL_ENVIRONMENT_VARIABLE} names {os.environ[TOOL_ENVIRONMENT_VARIABLE]}, "
                "which is not an executable file; point it at the built tool or unset it")
        return path
    tried = []
    for description, path in _places.candidates([TOOL_FILE_NAME], "cli"):
        if _runnable(path):
            return path
        tried.append(f"{path} ({description}): "
                     + ("not executable" if path.is_file() else "not there"))
    raise ToolNotFoundError(_places.not_found_message(
        "the ostrivane command-line tool", TOOL_ENVIRONMENT_VARIABLE, tried))


def tool_environment(tool):
    """The environment to run the tool in.

    The installed copy sits beside the package's copy of the library, which
    the dynamic loader would not look for there: the copy's run path still
    names the build tree it was linked in. The tool's own directory goes first
    on the loader's path whenever the library is beside it.
    """
    environment = dict(os.environ)
    if not any((tool.parent / name).is_file()
               for name in library_file_names() + stream_library_file_names()):
        return environment
    variable = "DYLD_LIBRARY_PATH" if sys.platform == "darwin" else "LD_LIBRARY_PATH"
    earlier = environment.get(variable)
    environment[variable] = str(tool.parent) + (os.pathsep + earlier if earlier else "")
    return environment
