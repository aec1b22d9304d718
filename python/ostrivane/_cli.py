"""python3 -m ostrivane: the dominant period of a column of a CSV file.

The same tool as the C++ `ostrivane`, with the same options, output, messages
and exit codes, plus --plot. The whole input is read and checked first, then
estimated, then written, so a failed run writes nothing: --output and --plot
files are written beside their targets and renamed into place only when
everything succeeded.
"""

import errno
import io
import os
import signal
import stat
import sys
import tempfile
from pathlib import Path

import numpy as np

from . import _csv
from ._csv import EXIT_FILE, EXIT_USAGE, CsvError
from ._estimate import estimate
from ._library import LibraryNotFoundError

PROGRAM = "ostrivane"
INVOCATION = "python3 -m ostrivane"
SAMPLE_NAME = "data/sunspots_yearly.csv"
SAMPLE_DESCRIPTION = "yearly sunspot numbers, 1700-2008"

USAGE = f"""\
Usage: {INVOCATION} [OPTIONS] [FILE | -]

Reads a series from FILE (CSV, or one number per line), from standard input
for '-', or from the built-in sample data (yearly sunspot numbers) when no
file is given, and writes it back as CSV with a dominant_period column: the
estimated period, in samples, of the strongest cycle between 8 and 48
samples (0 while there is no estimate yet).

Options:
  --column NAME|NUMBER  the column holding the series: a header name, or a
                        1-based number (default: the column named close in
                        any case, otherwise the last column)
  --sharpen             cube the spectrum's powers, drawing the estimate
                        toward the strongest period
  --fill previous       carry the last valid value forward over empty, NA,
                        NaN and infinite cells (default: they are an error)
  --output FILE         write to FILE instead of standard output; FILE is
                        replaced only when the whole run succeeds
  --plot CHART          also draw the series and its dominant period into
                        CHART (.png, .svg, .pdf, ...)
  -h, --help            show this help
  --version             show the version

Exit codes: 0 success, 1 a file cannot be read or written or the input is
empty, 2 a usage error or unknown column, 3 bad data in the input.
"""

_VALUE_OPTIONS = ("--column", "--output", "--fill", "--plot")


class Options:
    def __init__(self):
        self.input = None   # a path, "-" for standard input, None for the sample
        self.column = None  # a header name or a 1-based number
        self.output = None  # a path; None for standard output
        self.plot = None    # a chart path
        self.sharpen = False
        self.fill = None
        self.help = False
        self.version = False


def _usage_error(message):
    return CsvError(EXIT_USAGE, f"{message} (try '{INVOCATION} --help')")


def parse_options(argv):
    """The options in argv; raises CsvError(EXIT_USAGE) for a bad one."""
    options = Options()
    ended = False
    i = 0
    while i < len(argv):
        argument = argv[i]
        i += 1
        if ended or argument == "-" or not argument.startswith("-"):
            if options.input is not None:
                raise _usage_error("more than one input file given")
            options.input = argument
            continue
        if argument == "--":
            ended = True
            continue
        if argument in ("-h", "--help"):
            options.help = True
            continue
        if argument == "--version":
            options.version = True
            continue
        if argument == "--sharpen":
            options.sharpen = True
            continue

        # Options with a value, as "--name value" or "--name=value".
        name, equals, value = argument.partition("=")
        if name not in _VALUE_OPTIONS:
            raise _usage_error(f"unknown option '{argument}'")
        if not equals:
            if i >= len(argv):
                raise _usage_error(f"option {name} needs a value")
            value = argv[i]
            i += 1
        if name == "--fill":
            if value != "previous":
                raise _usage_error(f"option --fill takes 'previous', not '{value}'")
            options.fill = value
            continue
        if name in ("--output", "--plot") and value == "":
            raise _usage_error(f"option {name} needs a file name")
        # A repeated option is more likely a slip than an intent, so it is
        # refused instead of letting the last one win silently.
        attribute = name[2:]
        if getattr(options, attribute) is not None:
            raise _usage_error(f"option {name} given twice")
        setattr(options, attribute, value)
    return options


def sample_path():
    """The built-in sample: installed inside the package, or in the source tree."""
    here = Path(__file__).resolve().parent
    for path in (here / "sample_data" / "sunspots_yearly.csv",
                 here.parent.parent / "data" / "sunspots_yearly.csv"):
        if path.is_file():
            return path
    return None


def _file_error(name, what, error):
    return CsvError(EXIT_FILE, f"{what}: {error.strerror or error}", source=name)


def _read_file(path, name):
    try:
        descriptor = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    except OSError as error:
        raise _file_error(name, "cannot open", error) from None
    try:
        with open(descriptor, "rb", closefd=False) as handle:
            return handle.read()
    except OSError as error:
        raise _file_error(name, "cannot read", error) from None
    except MemoryError:
        raise CsvError(EXIT_FILE, "too large to hold in memory", source=name) from None
    finally:
        os.close(descriptor)


def _read_input(path, stdin):
    """(bytes, name used in messages, whether it is the built-in sample)."""
    if path is None:
        sample = sample_path()
        name = f"{SAMPLE_NAME} (built in)"
        if sample is None:
            raise CsvError(EXIT_FILE, "no input file, and the built-in sample data is not "
                                      "installed", source=name)
        return _read_file(sample, name), name, True
    if path == "-":
        try:
            return stdin.read(), "<stdin>", False
        except OSError as error:
            raise _file_error("<stdin>", "cannot read", error) from None
    return _read_file(path, path), path, False


def _chart_format(path):
    try:
        from matplotlib.figure import Figure
    except ImportError:
        raise CsvError(EXIT_FILE, "--plot needs matplotlib (Debian: apt-get install "
                                  "python3-matplotlib)") from None
    extension = Path(path).suffix.lower().lstrip(".")
    supported = Figure().canvas.get_supported_filetypes()
    if extension not in supported:
        raise CsvError(EXIT_USAGE, f"--plot {path}: unknown chart format; use one of "
                       + ", ".join("." + name for name in sorted(supported)))
    return extension


def _x_axis(table):
    """x values for the chart: the first column if it holds numbers or dates."""
    if table.header is None or table.column == 0 or table.width < 2:
        return np.arange(len(table.rows_raw)), "row"
    cells = table.first_cells
    label = _csv.label(table.header[0]) or "row"
    if all(_csv.is_number(cell) for cell in cells):
        x = np.array([float(cell) for cell in cells])
        if np.isfinite(x).all():
            return x, label
    try:
        return np.array([cell.strip() for cell in cells], dtype="datetime64"), label
    except (ValueError, TypeError, OverflowError):
        return np.arange(len(cells)), "row"


def _new_file_mode():
    mask = os.umask(0)
    os.umask(mask)
    return 0o666 & ~mask


class _Destination:
    """A file that is replaced only once the whole result has been written.

    The data goes to a temporary file beside the target, which commit()
    renames over it: a failed or interrupted run leaves the target as it was
    and no partial file behind. A target that exists and is not a regular
    file (a device, a pipe) is written directly; a symbolic link is kept and
    the file it points to replaced.
    """

    def __init__(self, path):
        self.name = path
        self.final = path
        self.temporary = None
        self.descriptor = None
        mode = _new_file_mode()
        try:
            status = os.stat(path)
        except OSError:
            status = None
        if status is not None:
            if stat.S_ISDIR(status.st_mode):
                error = IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR))
                raise _file_error(path, "cannot write", error)
            if not stat.S_ISREG(status.st_mode):
                try:
                    self.descriptor = os.open(path, os.O_WRONLY | os.O_CLOEXEC)
                except OSError as error:
                    raise _file_error(path, "cannot open", error) from None
                return
            mode = stat.S_IMODE(status.st_mode)
            if os.path.islink(path):
                self.final = os.path.realpath(path)
        directory, base = os.path.split(self.final)
        try:
            self.descriptor, self.temporary = tempfile.mkstemp(
                prefix=base + ".partial-", dir=directory or ".")
        except OSError as error:
            raise _file_error(path, "cannot create a file beside it", error) from None
        try:
            os.fchmod(self.descriptor, mode)
        except OSError as error:
            self.discard()
            raise _file_error(path, "cannot set the permissions of the new file", error) from None

    def write(self, data):
        view = memoryview(data)
        try:
            while view:
                view = view[os.write(self.descriptor, view):]
        except OSError as error:
            self.discard()
            raise _file_error(self.name, "cannot write", error) from None

    def commit(self):
        try:
            if self.temporary is not None:
                # The data must be on disk before the rename makes it the
                # file's content, or a crash could leave an empty file where
                # the old one was.
                os.fsync(self.descriptor)
            descriptor, self.descriptor = self.descriptor, None
            os.close(descriptor)
            if self.temporary is not None:
                os.rename(self.temporary, self.final)
                self.temporary = None
        except OSError as error:
            self.discard()
            raise _file_error(self.name, "cannot write", error) from None

    def discard(self):
        if self.descriptor is not None:
            os.close(self.descriptor)
            self.descriptor = None
        if self.temporary is not None:
            try:
                os.unlink(self.temporary)
            except OSError:
                pass
            self.temporary = None


def _write_stdout(stdout, result):
    try:
        stdout.write(result)
        stdout.flush()
    except BrokenPipeError:
        raise
    except OSError as error:
        raise _file_error("<stdout>", "cannot write", error) from None


def _run(options, stdin, stdout, stderr):
    if options.help:
        stdout.write(USAGE.encode())
        stdout.flush()
        return 0
    if options.version:
        from . import __version__

        stdout.write(f"{PROGRAM} {__version__}\n".encode())
        stdout.flush()
        return 0
    chart_format = _chart_format(options.plot) if options.plot else None

    destinations = []
    try:
        # The destinations are opened first, so that an unwritable one is
        # reported before a long read.
        output = _Destination(options.output) if options.output else None
        if output is not None:
            destinations.append(output)
        chart = _Destination(options.plot) if options.plot else None
        if chart is not None:
            destinations.append(chart)

        data, source, built_in = _read_input(options.input, stdin)
        if built_in:
            stderr.write(f"{PROGRAM}: no input file; using the built-in sample "
                         f"{SAMPLE_NAME} ({SAMPLE_DESCRIPTION})\n")
        try:
            table = _csv.read_series(data, options.column, options.fill == "previous")
        except CsvError as error:
            error.source = source
            raise
        del data
        if table.filled:
            stderr.write(f"{PROGRAM}: {source}: --fill previous filled {table.filled} missing "
                         f"or non-finite {'value' if table.filled == 1 else 'values'}\n")
        samples = table.values
        periods = estimate(samples, 1 if options.sharpen else 0)
        result = _csv.output_bytes(table, periods)

        if chart is not None:
            from .plotting import figure

            shown = periods.astype(np.float64)
            shown[shown == 0.0] = np.nan
            x, x_label = _x_axis(table)
            name = SAMPLE_NAME if built_in else source
            title = f"{Path(name).name}: {table.column_label}"
            if options.sharpen:
                title += ", sharpened"
            image = io.BytesIO()
            figure(samples, shown, x, sharpen=options.sharpen, title=title,
                   series_label=table.column_label, x_label=x_label).savefig(
                image, format=chart_format, dpi=100)
            chart.write(image.getvalue())
        if output is not None:
            output.write(result)
        else:
            _write_stdout(stdout, result)
        for destination in destinations:
            destination.commit()
    finally:
        for destination in destinations:
            destination.discard()
    return 0


def run(argv, stdin, stdout, stderr):
    """Runs the tool; stdin and stdout are binary streams. Returns the exit code."""
    try:
        return _run(parse_options(argv), stdin, stdout, stderr)
    except CsvError as error:
        stderr.write(f"{PROGRAM}: {error}\n")
        return error.code
    except LibraryNotFoundError as error:
        stderr.write(f"{PROGRAM}: {error}\n")
        return EXIT_FILE
    except MemoryError:
        stderr.write(f"{PROGRAM}: not enough memory for this input\n")
        return EXIT_FILE


class _ClosedStream:
    """A standard stream whose descriptor was closed before the start (the
    interpreter then has None for it): using it fails as the descriptor would."""

    def _fail(self, *args):
        raise OSError(errno.EBADF, os.strerror(errno.EBADF))

    read = write = flush = _fail


class _Interrupted(BaseException):
    def __init__(self, number):
        super().__init__(number)
        self.number = number


def _interrupt(number, frame):
    raise _Interrupted(number)


def _die_of(number):
    """Ends the process by the signal's default action, as the C++ tool does,
    so that the caller sees the same status."""
    signal.signal(number, signal.SIG_DFL)
    os.kill(os.getpid(), number)
    os._exit(128 + number)  # not reached for a signal that terminates


def main():
    # An interrupted run must still remove its temporary files: the signal
    # becomes an exception, which the clean-up in _run sees on its way out.
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, _interrupt)
    try:
        stdin = sys.stdin.buffer if sys.stdin is not None else _ClosedStream()
        stdout = sys.stdout.buffer if sys.stdout is not None else _ClosedStream()
        stderr = sys.stderr if sys.stderr is not None else open(os.devnull, "w")
        return run(sys.argv[1:], stdin, stdout, stderr)
    except _Interrupted as interrupted:
        _die_of(interrupted.number)
    except BrokenPipeError:
        # The reader went away, as with `| head`. Python ignores SIGPIPE, so
        # the closed pipe shows up here; end as a program that does not
        # ignore it would, quietly, without the interpreter's own flush at
        # exit complaining a second time.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        _die_of(signal.SIGPIPE)
