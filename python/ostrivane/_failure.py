"""The exit codes of python3 -m ostrivane, which are the tool's, and the
failure that ends a run with one of them and one message."""

EXIT_FILE = 1   # a file cannot be read or written
EXIT_USAGE = 2  # a bad option


class Failure(Exception):
    def __init__(self, code, message):
        super().__init__(message)
        self.code = code


def file_failure(name, what, error):
    """A Failure(EXIT_FILE) for an OSError met doing `what` to the file `name`."""
    return Failure(EXIT_FILE, f"{name}: {what}: {error.strerror or error}")
