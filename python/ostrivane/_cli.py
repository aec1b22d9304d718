"""python3 -m ostrivane: the dominant period of a column of a CSV file.

The whole input is read and checked first, then estimated, then written, so a
failed run writes nothing: with --output (and --plot) the files are written
beside their targets and renamed into place only when everything succeeded.
"""

import argparse
import os
import sys
import tempfile
from pathlib import Path

import numpy as np

from . import _csv
from ._csv import EXIT_FILE, EXIT_USAGE, CsvError
from ._estimate import estimate
from ._library import LibraryNotFoundError

PROGRAM = "ostrivane"
SAMPLE_NAME = "data/sunspots_yearly.csv"
SAMPLE_DESCRIPTION = "yearly sunspot numbers, 1700-2008"

_DESCRIPTION = """\
Estimates, for every row of a CSV file (or a file of one number per line), the
period in samples of the dominant cycle between 8 and 48 samples long, and
writes the rows back with a dominant_period column appended (0 until the first
estimate). Without FILE it runs on the built-in sample data ({sample}).
"""

_EPILOG = """\
column: by default the column named close (any case), otherwise the last one.
missing values: an empty cell, NA or NaN is an error unless --fill previous.
exit status: 0 success, 1 cannot read or write a file or empty input,
2 usage error, 3 bad data (the message names the line and column).
"""


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        raise CsvError(EXIT_USAGE, f"{message} (see python3 -m ostrivane --help)")


def _parser():
    parser = _Parser(
        prog="python3 -m ostrivane",
        description=_DESCRIPTION.format(sample=SAMPLE_NAME),
        epilog=_EPILOG,
        formatter_class=argparse.RawDescriptionHelpFormatter,
        allow_abbrev=False,
    )
    parser.add_argument("file", nargs="?", metavar="FILE",
                        help="input CSV file, or - for standard input")
    parser.add_argument("--column", metavar="NAME|NUMBER",
                        help="the column to estimate on: a header name or a 1-based number")
    parser.add_argument("--sharpen", action="store_true",
                        help="cube the spectrum, drawing each estimate toward the strongest period")
    parser.add_argument("--fill", choices=["previous"],
                        help="previous: replace a missing or non-finite value by the last valid one")
    parser.add_argument("--output", metavar="FILE", help="write the CSV here instead of to stdout")
    parser.add_argument("--plot", metavar="CHART",
                        help="also draw the series and its dominant period into CHART (.png, .svg, .pdf)")
    return parser


def sample_path():
    """The built-in sample: installed inside the package, or in the source tree."""
    here = Path(__file__).resolve().parent
    for path in (here / "sample_data" / "sunspots_yearly.csv",
                 here.parent.parent / "data" / "sunspots_yearly.csv"):
        if path.is_file():
            return path
    return None


def _read_input(args, stdin, stderr):
    """(bytes, name used in messages)."""
    if args.file is None:
        path = sample_path()
        if path is None:
            raise CsvError(EXIT_FILE, "no input file, and the built-in sample data is not installed")
        stderr.write(f"{PROGRAM}: no input file; using the built-in sample "
                     f"{SAMPLE_NAME} ({SAMPLE_DESCRIPTION})\n")
        try:
            return path.read_bytes(), SAMPLE_NAME
        except OSError as error:
            raise CsvError(EXIT_FILE, f"cannot read: {error.strerror or error}",
                           source=str(path)) from None
    if args.file == "-":
        return stdin.read(), "<stdin>"
    try:
        with open(args.file, "rb") as handle:
            return handle.read(), args.file
    except OSError as error:
        raise CsvError(EXIT_FILE, f"cannot read: {error.strerror or error}",
                       source=args.file) from None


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
    label = _csv.printable(table.header[0]) or "row"
    if all(_csv.is_number(cell) for cell in cells):
        x = np.array([float(cell) for cell in cells])
        if np.isfinite(x).all():
            return x, label
    try:
        return np.array([cell.strip() for cell in cells], dtype="datetime64"), label
    except (ValueError, TypeError, OverflowError):
        return np.arange(len(cells)), "row"


class _StagedFile:
    """A file written beside its target and renamed over it on commit."""

    def __init__(self, target):
        self.target = target
        directory = os.path.dirname(os.path.abspath(target))
        self.path = None
        if os.path.isdir(target):
            raise CsvError(EXIT_FILE, "cannot write: it is a directory", source=target)
        try:
            descriptor, self.path = tempfile.mkstemp(
                prefix="." + os.path.basename(target) + ".", suffix=".tmp", dir=directory)
        except OSError as error:
            raise self._error(error) from None
        self.file = os.fdopen(descriptor, "wb")

    def _error(self, error):
        return CsvError(EXIT_FILE, f"cannot write: {error.strerror or error}", source=self.target)

    def write(self, data):
        try:
            self.file.write(data)
        except OSError as error:
            raise self._error(error) from None

    def commit(self):
        try:
            self.file.close()
            try:
                mode = os.stat(self.target).st_mode & 0o7777
            except FileNotFoundError:
                mask = os.umask(0)
                os.umask(mask)
                mode = 0o666 & ~mask
            # mkstemp makes the file private; give it the mode the target has
            # (or a new file would get), since it is about to become the target.
            os.chmod(self.path, mode)
            os.replace(self.path, self.target)
        except OSError as error:
            raise self._error(error) from None
        self.path = None

    def discard(self):
        if self.path is not None:
            self.file.close()
            try:
                os.unlink(self.path)
            except OSError:
                pass
            self.path = None


def _run(args, stdin, stdout, stderr):
    chart_format = _chart_format(args.plot) if args.plot else None
    data, source = _read_input(args, stdin, stderr)
    try:
        table = _csv.read_table(data, args.column)
        samples = _csv.column_values(table, args.fill == "previous")
    except CsvError as error:
        error.source = source
        raise
    del data
    periods = estimate(samples, 1 if args.sharpen else 0)
    result = _csv.output_bytes(table, periods)

    staged = []
    try:
        if args.plot:
            from .plotting import figure

            chart = _StagedFile(args.plot)
            staged.append(chart)
            shown = periods.astype(np.float64)
            shown[shown == 0.0] = np.nan
            x, x_label = _x_axis(table)
            title = f"{Path(source).name}: {table.column_label}" + (", sharpened" if args.sharpen else "")
            figure(samples, shown, x, sharpen=args.sharpen, title=title,
                   series_label=table.column_label, x_label=x_label).savefig(
                chart.file, format=chart_format, dpi=100)
        if args.output:
            output = _StagedFile(args.output)
            staged.append(output)
            output.write(result)
        else:
            try:
                stdout.write(result)
                stdout.flush()
            except BrokenPipeError:
                raise
            except OSError as error:
                raise CsvError(EXIT_FILE, f"cannot write: {error.strerror or error}",
                               source="<stdout>") from None
        for item in staged:
            item.commit()
    finally:
        for item in staged:
            item.discard()
    return 0


def run(argv, stdin, stdout, stderr):
    """Runs the tool; stdin and stdout are binary streams. Returns the exit code."""
    args = None
    try:
        args = _parser().parse_args(argv)
        return _run(args, stdin, stdout, stderr)
    except CsvError as error:
        stderr.write(f"{PROGRAM}: {error}\n")
        return error.code
    except LibraryNotFoundError as error:
        stderr.write(f"{PROGRAM}: {error}\n")
        return EXIT_FILE
    except MemoryError:
        stderr.write(f"{PROGRAM}: not enough memory for this input\n")
        return EXIT_FILE
    except BrokenPipeError:
        return EXIT_FILE  # the reader went away; nothing useful to say


def main():
    try:
        code = run(sys.argv[1:], sys.stdin.buffer, sys.stdout.buffer, sys.stderr)
    except KeyboardInterrupt:
        code = 130
    if code == EXIT_FILE:
        # After a closed pipe, the interpreter's own flush at exit must not
        # complain a second time.
        try:
            sys.stdout.flush()
        except OSError:
            os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
    return code
