"""The command-line tool's CSV files: reading a table, one column of numbers
from it, and writing the table back with a result column appended.

Input is comma-separated text with optional RFC 4180 double quotes, or one
number per line. Every field is kept as the exact text it had, so rows are
written back unchanged; only the chosen column is parsed.
"""

import re
from fractions import Fraction

import numpy as np

from ._estimate import MAX_SAMPLES

EXIT_FILE = 1   # cannot read or write a file, or the input is empty
EXIT_USAGE = 2  # bad option, unknown column
EXIT_DATA = 3   # a cell or row that cannot be used

MAX_ROWS = MAX_SAMPLES
RESULT_HEADER = "dominant_period"

_BOM = "\ufeff"
# A decimal number with optional sign and exponent, or an inf/nan spelling,
# with optional spaces around it. Deliberately narrower than Python's float():
# no underscores, no other white space.
_NUMBER = re.compile(
    r"[ \t]*[+-]?(?:(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?|inf|infinity|nan)[ \t]*",
    re.IGNORECASE,
)
_MISSING = {"", "na", "nan"}


class CsvError(Exception):
    """A failure that ends the run with an exit code and one message."""

    def __init__(self, code, message, line=None, column=None, source=None):
        super().__init__(message)
        self.code = code
        self.message = message
        self.line = line
        self.column = column
        self.source = source  # the file the message is about, if any

    def __str__(self):
        where = ""
        if self.source is not None:
            where = f"{self.source}:" + (f"{self.line}: " if self.line is not None else " ")
        if self.column is not None:
            where += f"column {self.column}: "
        return where + self.message


def printable(text, limit=60):
    """text with bytes that are not valid UTF-8 and control characters escaped."""
    if len(text) > limit:
        text = text[:limit] + "..."
    text = text.encode("utf-8", "surrogateescape").decode("utf-8", "backslashreplace")
    return "".join(c if c.isprintable() else repr(c)[1:-1] for c in text)


def quoted(text):
    return '"' + printable(text) + '"'


def _quoted_record(text, pos, line):
    """Splits the record at pos that contains a double quote.

    Returns (fields, end of the record's text, start of the next record). A
    quoted field may span lines, so the record may too.
    """
    n = len(text)
    fields = []
    i = pos
    while True:
        if i < n and text[i] == '"':
            parts = []
            j = i + 1
            while True:
                k = text.find('"', j)
                if k < 0:
                    raise CsvError(EXIT_DATA, "a quoted field is not closed", line)
                parts.append(text[j:k])
                if k + 1 < n and text[k + 1] == '"':
                    parts.append('"')
                    j = k + 2
                else:
                    j = k + 1
                    break
            fields.append("".join(parts))
            if j >= n:
                return fields, n, n
            if text[j] == ",":
                i = j + 1
                continue
            if text[j] == "\n":
                return fields, j, j + 1
            if text[j] == "\r" and (j + 1 == n or text[j + 1] == "\n"):
                return fields, j, j + 2
            line_of_quote = line + text.count("\n", pos, j)
            stray = text[j:j + 20].split("\n")[0].rstrip("\r")
            raise CsvError(
                EXIT_DATA,
                f"unexpected text {quoted(stray)} after a closing double quote "
                '(a quote inside a quoted field is written "")',
                line_of_quote,
            )
        # An unquoted field runs to the next comma or the end of the line; a
        # quote inside it is an ordinary character.
        line_end = text.find("\n", i)
        if line_end < 0:
            line_end = n
        comma = text.find(",", i, line_end)
        if comma >= 0:
            fields.append(text[i:comma])
            i = comma + 1
            continue
        end = line_end - 1 if line_end > i and text[line_end - 1] == "\r" else line_end
        fields.append(text[i:end])
        return fields, end, line_end + 1


def records(data):
    """Yields (line number, raw text, fields) for every record of the input bytes."""
    # Bytes that are not UTF-8 are carried through unchanged to the output.
    text = data.decode("utf-8", "surrogateescape")
    pos = 1 if text.startswith(_BOM) else 0
    if text.find('"', pos) < 0:
        # Without quotes every line is a record: the common case, done fast.
        lines = text[pos:].split("\n")
        if lines[-1] == "":
            lines.pop()  # the last line's ending, not an empty line
        for line, raw in enumerate(lines, 1):
            if raw.endswith("\r"):
                raw = raw[:-1]
            yield line, raw, raw.split(",")
        return
    n = len(text)
    line = 1
    while pos < n:
        newline = text.find("\n", pos)
        if newline < 0:
            newline = n
        if text.find('"', pos, newline) < 0:
            end = newline - 1 if newline > pos and text[newline - 1] == "\r" else newline
            raw = text[pos:end]
            yield line, raw, raw.split(",")
            line += 1
            pos = newline + 1
        else:
            fields, end, following = _quoted_record(text, pos, line)
            yield line, text[pos:end], fields
            line += text.count("\n", pos, following)
            pos = following


def is_number(text):
    return _NUMBER.fullmatch(text) is not None


def nearest_floats(texts):
    """Each decimal text rounded once to the nearest float32 (ties to even).

    Parsing to double and then rounding to float can land on the wrong side
    when the double is exactly halfway between two floats; those rare cases are
    settled with the exact value of the text.
    """
    doubles = np.array([float(t) for t in texts], dtype=np.float64)
    with np.errstate(over="ignore"):
        floats = doubles.astype(np.float32)
        away = np.where(doubles > floats, np.float32(np.inf), np.float32(-np.inf))
        neighbour = np.nextafter(floats, away.astype(np.float32))
        # Halfway test in double: halves of floats and their sums are exact.
        # Past the largest float, rounding overflows to infinity, which here
        # stands for the next power of two, 2**128.
        as_double = np.where(np.isinf(floats), np.copysign(2.0**128, floats),
                             floats.astype(np.float64))
        halfway = (
            np.isfinite(doubles)
            & (doubles != floats.astype(np.float64))
            & (as_double * 0.5 + neighbour.astype(np.float64) * 0.5 == doubles)
        )
    for i in np.flatnonzero(halfway):
        exact = Fraction(texts[i].strip(" \t"))
        double = Fraction(float(doubles[i]))
        if exact == double:
            continue  # a true tie: the even float was chosen already
        upper = max(floats[i], neighbour[i])
        lower = min(floats[i], neighbour[i])
        floats[i] = upper if exact > double else lower
    return floats


class Table:
    """A parsed input: header (or None), raw rows, and the chosen column."""

    def __init__(self):
        self.header = None       # field names, or None when every row is data
        self.header_raw = None
        self.rows_raw = []       # raw text of every data row
        self.lines = []          # line number where every data row starts
        self.cells = []          # text of the chosen column in every data row
        self.first_cells = []    # text of the first column in every data row
        self.width = 0
        self.column = None       # 0-based index of the chosen column
        self.column_label = None


def column_label(header, index):
    if header is not None and header[index] != "":
        return printable(header[index])
    return str(index + 1)


def select_column(wanted, header, width):
    """The 0-based index of the column named or numbered by wanted (None: default)."""
    if wanted is None:
        if header is not None:
            close = [i for i, name in enumerate(header) if name.lower() == "close"]
            if len(close) == 1:
                return close[0]
            if len(close) > 1:
                raise CsvError(
                    EXIT_USAGE,
                    "several columns are named close (numbers "
                    + ", ".join(str(i + 1) for i in close)
                    + "); choose one with --column NUMBER",
                )
        return width - 1

    if header is not None:
        for matches in (
            [i for i, name in enumerate(header) if name == wanted],
            [i for i, name in enumerate(header) if name.lower() == wanted.lower()],
        ):
            if len(matches) == 1:
                return matches[0]
            if len(matches) > 1:
                raise CsvError(
                    EXIT_USAGE,
                    f"several columns match {quoted(wanted)} (numbers "
                    + ", ".join(str(i + 1) for i in matches)
                    + "); choose one with --column NUMBER",
                )
    if wanted.isascii() and wanted.isdigit():
        number = int(wanted)
        if 1 <= number <= width:
            return number - 1
        raise CsvError(
            EXIT_USAGE,
            f"column {number} does not exist; the input has {width} "
            + ("column" if width == 1 else "columns"),
        )
    if header is None:
        raise CsvError(
            EXIT_USAGE,
            f"no column named {quoted(wanted)}: the input has no header row, "
            "so choose a column by number",
        )
    names = ", ".join(quoted(name) for name in header)
    raise CsvError(EXIT_USAGE, f"no column named {quoted(wanted)}; the columns are {names}")


def _fields(count):
    return f"{count} field" + ("" if count == 1 else "s")


def read_table(data, column_choice):
    """Parses the input bytes and picks the column; raises CsvError."""
    table = Table()
    blank_line = None
    source = records(data)
    for line, raw, fields in source:
        if raw == "":
            # Blank lines are allowed only at the end of the input.
            if blank_line is None:
                blank_line = line
            continue
        if blank_line is not None:
            raise CsvError(EXIT_DATA, "blank line inside the data", blank_line)
        if table.column is None:
            table.width = len(fields)
            if not all(is_number(field) for field in fields):
                table.header = fields
                table.header_raw = raw
            table.column = select_column(column_choice, table.header, table.width)
            table.column_label = column_label(table.header, table.column)
            if table.header is not None:
                continue
        if len(fields) != table.width:
            raise CsvError(
                EXIT_DATA,
                f"this row has {_fields(len(fields))}, but the "
                + ("header has" if table.header is not None else "first row has")
                + f" {table.width}",
                line,
            )
        if len(table.rows_raw) >= MAX_ROWS:
            raise CsvError(
                EXIT_DATA, f"more than {MAX_ROWS} data rows; the estimator takes at most that many",
                line,
            )
        table.rows_raw.append(raw)
        table.lines.append(line)
        table.cells.append(fields[table.column])
        table.first_cells.append(fields[0])
    if table.column is None:
        raise CsvError(EXIT_FILE, "empty input")
    if not table.rows_raw:
        raise CsvError(EXIT_FILE, "no data rows after the header")
    return table


def column_values(table, fill_previous):
    """The chosen column as float32 samples; raises CsvError for unusable cells."""
    missing = []
    for row, cell in enumerate(table.cells):
        stripped = cell.strip(" \t")
        if stripped.lower() in _MISSING:
            missing.append(row)
        elif not _NUMBER.fullmatch(cell):
            raise CsvError(
                EXIT_DATA, f"{quoted(cell)} is not a number", table.lines[row], table.column_label
            )
    present = np.ones(len(table.cells), dtype=bool)
    present[missing] = False
    texts = [cell for cell, ok in zip(table.cells, present) if ok]
    values = np.full(len(table.cells), np.nan, dtype=np.float32)
    values[present] = nearest_floats(texts)

    bad = np.flatnonzero(~np.isfinite(values))
    if bad.size == 0:
        return values
    if not fill_previous:
        row = int(bad[0])
        cell = table.cells[row]
        if not present[row]:
            what = "an empty cell" if cell.strip(" \t") == "" else quoted(cell)
            message = f"missing value ({what})"
        elif re.search("inf|nan", cell, re.IGNORECASE):
            message = f"{quoted(cell)} is not a finite number"
        else:
            message = f"{quoted(cell)} is beyond the range of a float"
        raise CsvError(
            EXIT_DATA,
            message + "; use --fill previous to carry the last valid value forward",
            table.lines[row],
            table.column_label,
        )
    first = int(bad[0])
    if first == 0:
        raise CsvError(
            EXIT_DATA,
            f"{quoted(table.cells[first])} comes before any valid value, "
            "so --fill previous has nothing to carry forward",
            table.lines[first],
            table.column_label,
        )
    # Carry the last finite value forward: index of the latest finite sample.
    positions = np.where(np.isfinite(values), np.arange(values.size), 0)
    np.maximum.accumulate(positions, out=positions)
    return values[positions]


def format_result(value):
    """Shortest decimal text that reads back as the same float32."""
    return np.format_float_positional(np.float32(value), unique=True, trim="-")


def format_results(periods):
    """format_result of every float32 in periods, as a list of str."""
    # numpy's str of a float32 is already its shortest round-trip decimal;
    # results are 0 or 8..48, so it is positional and only "28.0" -> "28"
    # needs trimming. Anything else takes the general path.
    texts = periods.astype(str).tolist()
    for i, text in enumerate(texts):
        if text.endswith(".0"):
            texts[i] = text[:-2]
        elif "e" in text or "n" in text:
            texts[i] = format_result(periods[i])
    return texts


def output_bytes(table, periods):
    """The output CSV: input rows unchanged, each with its result appended."""
    lines = [raw + "," + text for raw, text in zip(table.rows_raw, format_results(periods))]
    if table.header_raw is not None:
        lines.insert(0, table.header_raw + "," + RESULT_HEADER)
    lines.append("")
    return "\n".join(lines).encode("utf-8", "surrogateescape")
