"""The chart's data, read from the file the tool wrote for --values: for every
data row, its place on the time axis, the sample the estimate used (after
--fill) and its result.

That file is plain CSV (',' and '.') whatever the input's dialect, and the
tool chose the series' column and read its numbers, so nothing here knows
the input's rules: a chart shows what the run estimated from, not a second
reading of the input. Only the time axis is interpreted, for display: its
text as numbers, else as dates, else the row numbers.
"""

import csv
import io
from pathlib import Path

import numpy as np

RESULT_HEADER = "dominant_period"
SAMPLE_FILE_NAME = "sunspots_yearly.csv"


class ChartData:
    def __init__(self, samples, periods, x, x_label, title, series_label):
        self.samples = samples            # float64, the samples the estimate used
        self.periods = periods            # float64, NaN where there is no estimate
        self.x = x
        self.x_label = x_label
        self.title = title
        self.series_label = series_label


def _x_axis(cells):
    """The time axis' text as numbers, else as dates; None when it is neither."""
    try:
        return np.array(cells, dtype=np.float64)
    except ValueError:
        pass
    try:
        return np.array(cells, dtype="datetime64")
    except (ValueError, TypeError, OverflowError):
        return None


def _input_name(source):
    if source is None:
        return SAMPLE_FILE_NAME
    if source == "-":
        return "<stdin>"
    return Path(source).name


def read(values, arguments):
    """ChartData from the bytes of the --values file and the run's Arguments."""
    rows = list(csv.reader(io.StringIO(values.decode("utf-8", "surrogateescape"), newline="")))
    if not rows or rows[0][-1:] != [RESULT_HEADER] or len(rows[0]) < 3:
        raise ValueError("the tool's values file has no header line of the expected columns")
    header, rows = rows[0], rows[1:]
    # With --by the key comes first; the last three are always the time axis,
    # the series and its result.
    time_name, series_label = header[-3].strip(" \t"), header[-2].strip(" \t")
    if any(len(row) != len(header) for row in rows):
        raise ValueError("the tool's values file has a row of another width than its header")
    samples = np.array([row[-2] for row in rows], dtype=np.float64)
    periods = np.array([row[-1] for row in rows], dtype=np.float64)
    periods[periods == 0.0] = np.nan

    x = _x_axis([row[-3] for row in rows])
    x_label = time_name or "row"
    if x is None:
        x, x_label = np.arange(1, len(rows) + 1), "row"
    title = f"{_input_name(arguments.input)}: {series_label}"
    if arguments.sharpen:
        title += ", sharpened"
    return ChartData(samples, periods, x, x_label, title, series_label)
