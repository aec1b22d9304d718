"""The chart's data, read back from the table the tool wrote: the input's
rows with dominant_period as their last field.

The tool has checked every row, so nothing here judges the file: it finds
the series' column again, by the rule the tool's help states, and turns text
into numbers for drawing. A cell that does not read as a finite number (a
missing value the tool was told to fill) is drawn as the tool used it with
--fill previous, and as a gap otherwise.
"""

import csv
import io
import math
from pathlib import Path

import numpy as np

RESULT_HEADER = "dominant_period"
SAMPLE_FILE_NAME = "sunspots_yearly.csv"


class ChartData:
    def __init__(self, samples, periods, x, x_label, title, series_label):
        self.samples = samples            # float64, NaN where a cell is no number
        self.periods = periods            # float64, NaN where there is no estimate
        self.x = x
        self.x_label = x_label
        self.title = title
        self.series_label = series_label


def _delimiter(value):
    if value in (None, ""):
        return ","
    return "\t" if value in ("\\t", "tab") else value


def _number(text, decimal):
    try:
        value = float(text.strip(" \t").replace(decimal, "."))
    except ValueError:
        return math.nan
    return value if math.isfinite(value) else math.nan


def _carry_forward(values):
    """Each NaN replaced by the last number before it, as --fill previous does."""
    valid = ~np.isnan(values)
    last = np.where(valid, np.arange(values.shape[0]), 0)
    np.maximum.accumulate(last, out=last)
    # Before the first number, index 0 is itself a NaN.
    return values[last]


def _series_column(header, width, column):
    """The series' 0-based column: '#N', a header name (exactly, else in any
    case), a 1-based number, or by default the column named close, else the
    last. The tool has already refused every choice that is not one column."""
    if column is None:
        if header is not None:
            named = [i for i, name in enumerate(header) if name.strip(" \t").lower() == "close"]
            if len(named) == 1:
                return named[0]
        return width - 1
    # '#N' is always the Nth column, whatever the header says.
    if column.startswith("#") and column[1:].isascii() and column[1:].isdigit():
        if 1 <= int(column[1:]) <= width:
            return int(column[1:]) - 1
        raise ValueError(f"no column {column!r} in the tool's output")
    if header is not None:
        wanted = column.strip(" \t")
        for fold in (lambda name: name, str.lower):
            named = [i for i, name in enumerate(header)
                     if fold(name.strip(" \t")) == fold(wanted)]
            if len(named) == 1:
                return named[0]
    if column.isascii() and column.isdigit() and 1 <= int(column) <= width:
        return int(column) - 1
    raise ValueError(f"no column {column!r} in the tool's output")


def _x_axis(first_cells, decimal):
    """The first column when it holds numbers or dates, else the row number."""
    numbers = np.array([_number(cell, decimal) for cell in first_cells])
    if numbers.size and np.isfinite(numbers).all():
        return numbers
    try:
        return np.array([cell.strip(" \t") for cell in first_cells], dtype="datetime64")
    except (ValueError, TypeError, OverflowError):
        return None


def _input_name(source):
    if source is None:
        return SAMPLE_FILE_NAME
    if source == "-":
        return "<stdin>"
    return Path(source).name


def read(table, arguments):
    """ChartData from the tool's output bytes and the run's Arguments."""
    text = table.decode("utf-8", "surrogateescape")
    if text.startswith("\ufeff"):
        text = text[1:]
    delimiter = _delimiter(arguments.values.get("--delimiter"))
    decimal = arguments.values.get("--decimal") or "."
    rows = [row for row in csv.reader(io.StringIO(text, newline=""), delimiter=delimiter)
            if row]
    header = None
    if rows and rows[0][-1] == RESULT_HEADER:
        header = rows.pop(0)[:-1]
    width = len(rows[0]) - 1 if rows else 0
    column = _series_column(header, width, arguments.values.get("--column"))

    samples = np.array([_number(row[column], decimal) for row in rows])
    if "--fill" in arguments.values:
        samples = _carry_forward(samples)
    periods = np.array([_number(row[-1], decimal) for row in rows])
    periods[periods == 0.0] = np.nan

    x = None
    if header is not None and column != 0 and width >= 2:
        x = _x_axis([row[0] for row in rows], decimal)
    if x is None:
        x, x_label = np.arange(len(rows)), "row"
    else:
        x_label = header[0].strip(" \t") or "row"
    if header is not None and header[column].strip(" \t"):
        series_label = header[column].strip(" \t")
    else:
        series_label = f"column {column + 1}"
    title = f"{_input_name(arguments.input)}: {series_label}"
    if arguments.sharpen:
        title += ", sharpened"
    return ChartData(samples, periods, x, x_label, title, series_label)
