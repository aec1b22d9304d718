"""The command-line tool's CSV files: reading a table, one column of numbers
from it, and writing the table back with a result column appended.

Input is comma-separated text with optional RFC 4180 double quotes, or one
number per line. Every field is kept as the exact text it had, so rows are
written back unchanged; only the chosen column is parsed.
"""

import re
import string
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
_DECIMAL = r"[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?"
_DECIMAL_CELL = re.compile(rf"[ \t]*{_DECIMAL}[ \t]*")
_NUMBER = re.compile(
    rf"[ \t]*(?:(?P<decimal>{_DECIMAL})|(?P<infinity>[+-]?inf(?:inity)?)|[+-]?nan(?:\([0-9a-z_]*\))?)[ \t]*",
    re.IGNORECASE | re.ASCII,  # no Unicode case folding: "ınf" is not inf
)
_MISSING = ("", "na")  # after stripping blanks and lowering; NaN spellings are numbers
_ASCII_LOWER = str.maketrans(string.ascii_uppercase, string.ascii_lowercase)
_LONGEST_SHOWN = 40  # bytes of a cell shown in a message
_FROZEN = ("(from a non-finite sample on, every estimate would stay frozen; "
           "--fill previous carries the last valid value forward)")


class CsvError(Exception):
    """A failure that ends the run with an exit code and one message."""

    def __init__(self, code, message, line=None, column=None, source=None, field=None):
        super().__init__(message)
        self.code = code
        self.message = message
        self.line = line
        self.column = column
        self.source = source  # the file the message is about, if any
        self.field = field    # 0-based field of a record that cannot be split

    def __str__(self):
        where = ""
        if self.source is not None:
            where = f"{self.source}:" + (f"{self.line}: " if self.line is not None else " ")
        if self.column is not None:
            where += f"column {self.column}: "
        return where + self.message


class CsvSyntaxError(CsvError):
    """A record that is not well-formed CSV; field is the 0-based field at fault."""

    def __init__(self, message, line, field):
        super().__init__(EXIT_DATA, message, line, field=field)


def display_name(text):
    """text as a message shows it: one line of valid text, whatever the input
    holds. Control characters and bytes that are not UTF-8 (which decoding
    with surrogateescape turned into lone surrogates) appear as \\xNN; past 40
    bytes the text is cut between characters and its full size noted."""
    shown = []
    size = 0
    cut = False
    for c in text:
        code = ord(c)
        if 0xDC80 <= code <= 0xDCFF:
            piece, length = "\\x%02x" % (code - 0xDC00), 1
        elif code < 0x20 or code == 0x7F:
            piece, length = "\\x%02x" % code, 1
        else:
            piece, length = c, len(c.encode("utf-8", "surrogatepass"))
        if size + length > _LONGEST_SHOWN:
            cut = True
            break
        shown.append(piece)
        size += length
    result = "".join(shown)
    if cut:
        total = len(text.encode("utf-8", "surrogateescape"))
        return result, f"... ({total} bytes)"
    return result, ""


def display(text):
    """A cell in quotes, as display_name shows it."""
    shown, note = display_name(text)
    return f"'{shown}'{note}"


def label(text):
    """A column name after the word "column", as display_name shows it."""
    shown, note = display_name(text)
    return shown + note


def _quoted_record(text, pos, line):
    """Splits the record at pos that contains a double quote.

    Returns (fields, quoted flags, end of the record's text, start of the
    next record). A quoted field may span lines, so the record may too.
    """
    n = len(text)
    fields = []
    quoted = []
    i = pos
    while True:
        if i < n and text[i] == '"':
            parts = []
            j = i + 1
            while True:
                k = text.find('"', j)
                if k < 0:
                    raise CsvSyntaxError("quoted field is not closed before the end of the input",
                                         line + text.count("\n", pos, i), len(fields))
                parts.append(text[j:k])
                if k + 1 < n and text[k + 1] == '"':
                    parts.append('"')
                    j = k + 2
                else:
                    j = k + 1
                    break
            fields.append("".join(parts))
            quoted.append(True)
            if j >= n:
                return fields, quoted, n, n
            if text[j] == ",":
                i = j + 1
                continue
            if text[j] == "\n":
                return fields, quoted, j, j + 1
            if text[j] == "\r" and (j + 1 == n or text[j + 1] == "\n"):
                return fields, quoted, j, j + 2
            # The stray text up to the end of the field it spoils.
            stray_end = j
            while stray_end < n and text[stray_end] not in ",\n":
                stray_end += 1
            if text[stray_end - 1] == "\r" and (stray_end == n or text[stray_end] == "\n"):
                stray_end -= 1
            raise CsvSyntaxError(
                f"unexpected text {display(text[j:stray_end])} after the closing quote of a "
                'quoted field (a quote inside a quoted field is written "")',
                line + text.count("\n", pos, j),
                len(fields) - 1,
            )
        # An unquoted field runs to the next comma or the end of the line; a
        # quote inside it is an ordinary character.
        line_end = text.find("\n", i)
        if line_end < 0:
            line_end = n
        comma = text.find(",", i, line_end)
        if comma >= 0:
            fields.append(text[i:comma])
            quoted.append(False)
            i = comma + 1
            continue
        end = line_end - 1 if line_end > i and text[line_end - 1] == "\r" else line_end
        fields.append(text[i:end])
        quoted.append(False)
        return fields, quoted, end, line_end + 1


def records(data):
    """Yields (line number, raw text, fields, quoted flags) for every record of
    the input bytes; the flags are None when no field is quoted."""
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
            yield line, raw, raw.split(","), None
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
            yield line, raw, raw.split(","), None
            line += 1
            pos = newline + 1
        else:
            fields, quoted, end, following = _quoted_record(text, pos, line)
            yield line, text[pos:end], fields, quoted
            line += text.count("\n", pos, following)
            pos = following


def is_number(text):
    return _NUMBER.fullmatch(text) is not None


def is_number_like(text):
    """A number, finite or not, or a missing value: anything a series column
    may hold. Header detection asks this of the first two rows."""
    if _NUMBER.fullmatch(text) is not None:
        return True
    return text.strip(" \t").translate(_ASCII_LOWER) in _MISSING


def is_header(first, second):
    """Whether the first row (a list of fields) names the columns. It does
    when some column holds text there and a number, or a missing value, in
    the row below: a headerless file whose first column is text (dates, say)
    has text in both rows, and a header names at least one numeric column.
    Missing-value tokens count as numbers, so a one-column file that starts
    with NA keeps that sample as a missing value. Without a second row (None),
    any text makes the row a header. A row of numbers is never one."""
    for i, field in enumerate(first):
        if is_number_like(field):
            continue
        if second is None:
            return True
        if i < len(second) and is_number_like(second[i]):
            return True
    return False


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
        self.header_bare_return = False  # an unquoted header field holds a CR
        self.first_line = None   # line of the first row
        self.rows_raw = []       # raw text of every data row
        self.lines = []          # line number where every data row starts
        self.cells = []          # text of the chosen column in every data row
        self.first_cells = []    # text of the first column in every data row
        self.width = 0
        self.column = None       # 0-based index of the chosen column
        self.column_label = None
        self.values = None       # the chosen column as float32 samples
        self.filled = 0          # cells that --fill previous replaced


def column_label(header, index):
    if header is not None and index < len(header) and header[index] != "":
        return label(header[index])
    return str(index + 1)


def _folded(name):
    return name.strip(" \t").translate(_ASCII_LOWER)


def _match_name(names, wanted):
    """Indices of the names equal to wanted: exactly if any are, otherwise
    ignoring ASCII case and surrounding blanks."""
    exact = [i for i, name in enumerate(names) if name == wanted]
    if exact:
        return exact
    key = _folded(wanted)
    return [i for i, name in enumerate(names) if _folded(name) == key]


def _ambiguous(wanted, matches):
    numbers = [str(i + 1) for i in matches]
    listed = ", ".join(numbers[:-1]) + " and " + numbers[-1]
    return CsvError(EXIT_USAGE, f"the column name {display(wanted)} fits columns {listed}; "
                                "pick one by number with --column")


def _is_column_number(text):
    return 0 < len(text) <= 18 and all("0" <= c <= "9" for c in text)


def select_column(wanted, header, width):
    """The 0-based index of the column named or numbered by wanted (None: default)."""
    names = header or []
    if wanted is None:
        if names:
            matches = _match_name(names, "close")
            if len(matches) == 1:
                return matches[0]
            if len(matches) > 1:
                raise _ambiguous("close", matches)
        return width - 1
    if names:
        matches = _match_name(names, wanted)
        if len(matches) == 1:
            return matches[0]
        if len(matches) > 1:
            raise _ambiguous(wanted, matches)
    if _is_column_number(wanted):
        number = int(wanted)
        if 1 <= number <= width:
            return number - 1
    if names:
        known = ("the columns are " + ", ".join(display(name) for name in names)
                 + f", or a number from 1 to {width}")
    else:
        known = f"the input has no header row, so its columns are numbered 1 to {width}"
    raise CsvError(EXIT_USAGE, f"no column {display(wanted)}; {known}")


def _fields(count):
    return f"{count} field" + ("" if count == 1 else "s")


def read_series(data, column_choice, fill_previous):
    """Parses the input bytes, picks the column and reads its samples into
    table.values; raises CsvError for the first problem in the input's order."""
    # CSV text holds no NUL; one means a binary file, and saying so beats
    # reporting whichever odd cell it happens to produce.
    nul = data.find(b"\0")
    if nul >= 0:
        raise CsvError(EXIT_DATA, "binary data (a NUL byte), not CSV or plain-text numbers",
                       data.count(b"\n", 0, nul) + 1)

    table = Table()
    first = None  # the first record's fields and flags, held until the second one is seen
    blank_line = None
    # The cells are checked all at once after reading, so a problem with the
    # rows themselves, once rows are being taken, waits until the cells
    # above it have been checked: the first problem in the input is reported.
    pending = None

    def decide_header(second):
        fields, quoted = first
        if is_header(fields, second):
            table.header = fields
            table.header_bare_return = any("\r" in field and not (quoted and quoted[i])
                                           for i, field in enumerate(fields))

    def row_error(line, fields):
        """The problem with a row as a whole, or None."""
        if len(fields) != table.width:
            above = "the header" if table.header is not None else f"line {table.first_line}"
            return CsvError(EXIT_DATA, f"{_fields(len(fields))} where {above} has {table.width}",
                            line)
        if len(table.rows_raw) >= MAX_ROWS:
            return CsvError(EXIT_DATA, f"more than {MAX_ROWS} data rows, the most the "
                                       "estimator takes in one series", line)
        return None

    def settle(second):
        decide_header(second)
        table.column = select_column(column_choice, table.header, table.width)
        table.column_label = column_label(table.header, table.column)
        if table.header is None:
            table.rows_raw.append(table.header_raw)
            table.lines.append(table.first_line)
            table.cells.append(first[0][table.column])
            table.first_cells.append(first[0][0])
            table.header_raw = None

    try:
        for line, raw, fields, quoted in records(data):
            if raw == "":
                # Blank lines are allowed only at the end of the input.
                if blank_line is None:
                    blank_line = line
                continue
            if blank_line is not None:
                pending = CsvError(EXIT_DATA, "blank line inside the data (only blank lines at "
                                              "the end are ignored; write an empty value as NA)",
                                   blank_line)
                break
            if table.column is None:
                if first is None:
                    first = (fields, quoted)
                    table.first_line = line
                    table.header_raw = raw
                    table.width = len(fields)
                    continue
                settle(fields)
                width, column = table.width, table.column
                add_raw, add_line = table.rows_raw.append, table.lines.append
                add_cell, add_first = table.cells.append, table.first_cells.append
            if len(fields) != width or len(table.rows_raw) >= MAX_ROWS:
                pending = row_error(line, fields)
                break
            add_raw(raw)
            add_line(line)
            add_cell(fields[column])
            add_first(fields[0])
    except CsvSyntaxError as error:
        # A second row that cannot be read leaves the first row to answer
        # the header question alone, for the column's name in the message.
        if first is not None and table.column is None:
            decide_header(None)
        error.column = column_label(table.header, error.field)
        pending = error
    if pending is not None and table.column is None:
        raise pending

    if first is None:
        raise CsvError(EXIT_FILE, "empty input")
    if table.column is None:
        settle(None)
    table.values = _column_samples(table, fill_previous)
    if pending is not None:
        raise pending
    if not table.rows_raw:
        # Lines ended by CR alone read as one long header line; say so
        # rather than report a file without data.
        if table.header_bare_return:
            raise CsvError(EXIT_DATA, "line ends in a lone carriage return; lines must end in "
                                      "LF or CRLF", 1)
        raise CsvError(EXIT_FILE, "no data rows after the header")
    return table


def _column_samples(table, fill_previous):
    """The chosen column as float32 samples; raises CsvError for the first
    unusable cell."""
    cells = table.cells
    count = len(cells)
    # Nearly every cell is a plain decimal: find those in one pass that keeps
    # no match objects alive, and look closer only at the rest.
    is_decimal = _DECIMAL_CELL.fullmatch
    decimal = np.fromiter((is_decimal(cell) is not None for cell in cells), dtype=bool, count=count)
    not_number = np.zeros(count, dtype=bool)
    if decimal.all():
        values = nearest_floats(cells)
    else:
        values = np.full(count, np.nan, dtype=np.float32)
        rows = np.flatnonzero(decimal)
        if rows.size:
            values[rows] = nearest_floats([cells[row] for row in rows])
        for row in np.flatnonzero(~decimal).tolist():
            cell = cells[row]
            match = _NUMBER.fullmatch(cell)
            if match is None:
                not_number[row] = cell.strip(" \t").translate(_ASCII_LOWER) not in _MISSING
            elif match.lastgroup == "infinity":
                values[row] = -np.inf if cell.strip(" \t").startswith("-") else np.inf

    finite = np.isfinite(values)
    unusable = ~finite & ~not_number
    if fill_previous:
        # Only a value before the first valid one has nothing to carry forward.
        first_valid = int(np.argmax(finite)) if finite.any() else count
        unusable[first_valid:] = False
    bad = np.flatnonzero(not_number | unusable)
    if bad.size:
        row = int(bad[0])
        cell = cells[row]
        if not_number[row]:
            message = f"{display(cell)} is not a number"
            if table.header is None and row == 0:
                # Most likely a header that the rule did not recognise.
                message += (f" (line {table.lines[0]} was read as data: a first line is a header "
                            "only when some column has text there and a number below it)")
        else:
            if decimal[row]:
                message = f"{display(cell)} is beyond the float range"
            else:
                message = f"missing or non-finite value {display(cell)}"
            if fill_previous:
                message += " before any valid value, so --fill previous has nothing to carry forward"
            else:
                message += " " + _FROZEN
        raise CsvError(EXIT_DATA, message, table.lines[row], table.column_label)
    if not fill_previous or finite.all():
        return values
    table.filled = int((~finite).sum())
    # Carry the last finite value forward: index of the latest finite sample.
    positions = np.where(finite, np.arange(values.size), 0)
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
