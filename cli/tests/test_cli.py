#!/usr/bin/env python3
"""End-to-end tests of the ostrivane command-line tool.

Runs the built tool on small inputs and checks its output against the library
itself, called through ctypes, and its errors against the documented message
and exit code. Usage: test_cli.py --tool PATH --library PATH --data DIR
"""

import argparse
import ctypes
import math
import os
import random
import resource
import select
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

TOOL = LIBRARY = STREAM_LIBRARY = DATA = None


def run(args, stdin=b"", cwd=None, stdout=subprocess.PIPE):
    """Runs the tool; returns (exit code, stdout bytes, stderr text)."""
    process = subprocess.run([TOOL] + args, input=stdin, stdout=stdout,
                             stderr=subprocess.PIPE, cwd=cwd, timeout=120)
    return process.returncode, process.stdout, process.stderr.decode("utf-8", "replace")


def to_float32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def estimate(values, sharpen=False):
    """The library's results for a series, as Python floats."""
    library = ctypes.CDLL(LIBRARY)
    count = len(values)
    series = (ctypes.c_float * count)(*values)
    results = (ctypes.c_float * count)()
    library.Ostrivane(series, 1 if sharpen else 0, count, results)
    return list(results)


def shortest_float_text(value):
    """The shortest decimal that reads back as the same float."""
    for digits in range(1, 10):
        text = "%.*g" % (digits, value)
        if to_float32(float(text)) == value:
            return text
    raise AssertionError(value)


def cycle(count, period=20.0, level=100.0):
    """A cycle the estimator locks on to, as short decimal text."""
    return ["%.3f" % (level + 5.0 * math.sin(2.0 * math.pi * i / period)) for i in range(count)]


def pipe_holds(descriptor):
    """The bytes waiting in a pipe, unread."""
    import fcntl
    import termios
    return struct.unpack("i", fcntl.ioctl(descriptor, termios.FIONREAD, b"\0\0\0\0"))[0]


def default_stop_signals():
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, signal.SIG_DFL)


def wait_for_file_in(process, folder, timeout=30):
    """Waits until the process has a file in folder open, as its temporary
    output file (which has no name); whether it came."""
    descriptors = "/proc/%d/fd" % process.pid
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            links = [os.readlink(os.path.join(descriptors, fd)) for fd in os.listdir(descriptors)]
        except OSError:
            links = []
        if any(link.startswith(folder + "/") for link in links):
            return True
        time.sleep(0.01)
    return False


class Workspace(unittest.TestCase):
    """Each test gets a scratch directory with its input files."""

    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.path = self.directory.name

    def tearDown(self):
        self.directory.cleanup()

    def write(self, name, content):
        path = os.path.join(self.path, name)
        with open(path, "wb") as handle:
            handle.write(content if isinstance(content, bytes) else content.encode())
        return path

    def assertResults(self, output, rows, values, sharpen=False, header=None):
        """output is the tool's stdout: the given header line (or none), then
        each row with the library's result for values appended."""
        expected = [shortest_float_text(r) for r in estimate([float(v) for v in values], sharpen)]
        lines = [header + ",dominant_period"] if header is not None else []
        lines += ["%s,%s" % (row, result) for row, result in zip(rows, expected)]
        self.assertEqual(output.decode(), "".join(line + "\n" for line in lines))

    def assertGrowingRunsGiveOneShot(self, full, half, options, header):
        """Two --state runs, on half of a file and then on all of it (options
        added, with and without --sharpen and --follow), write the rows and
        save the state of one run over the whole file; a third run with
        nothing new writes the header alone and keeps the state."""
        state = os.path.join(self.path, "state.bin")

        def saved():
            with open(state, "rb") as handle:
                return handle.read()

        for sharpen in ([], ["--sharpen"]):
            for follow in ([], ["--follow"]):
                with self.subTest(sharpen=sharpen, follow=follow):
                    if os.path.exists(state):
                        os.remove(state)
                    whole = run([self.write("full.csv", full)] + options + sharpen)[1]
                    self.write("grow.csv", half)
                    args = ["grow.csv"] + options + ["--state", "state.bin"] + sharpen + follow
                    code, first, errors = run(args, cwd=self.path)
                    self.assertEqual((code, errors), (0, ""))
                    self.write("grow.csv", full)
                    code, second, errors = run(args, cwd=self.path)
                    self.assertEqual((code, errors), (0, ""))
                    # The second run writes the header and the new rows only.
                    written_header, _, new_rows = second.partition(b"\n")
                    self.assertEqual(written_header, header)
                    self.assertEqual(first + new_rows, whole)
                    state_bytes = saved()
                    # Nothing new: just the header, and the same state.
                    self.assertEqual(run(args, cwd=self.path)[:2], (0, header + b"\n"))
                    self.assertEqual(saved(), state_bytes)
                    # The state is the one a run over the whole file saves.
                    os.remove(state)
                    self.assertEqual(run(args, cwd=self.path)[:2], (0, whole))
                    self.assertEqual(saved(), state_bytes)


class HappyPaths(Workspace):
    def test_csv_with_header_uses_the_close_column_and_passes_rows_through(self):
        values = cycle(60)
        rows = ['2024-01-%02d,"x, ""quoted""",%s,7' % (i % 28 + 1, v) for i, v in enumerate(values)]
        path = self.write("prices.csv", "date,note,Close,volume\r\n" + "\r\n".join(rows) + "\r\n")
        code, output, errors = run([path])
        self.assertEqual((code, errors), (0, ""))
        self.assertResults(output, rows, values, header="date,note,Close,volume")
        self.assertIn(b",28\n", output)  # the fourth sample is exactly 28
        self.assertTrue(output.startswith(b"date,note,Close,volume,dominant_period\n2024-01-01,"))
        self.assertIn(b"\n2024-01-03,\"x, \"\"quoted\"\"\",", output)

    def test_plain_numbers_from_a_file_and_from_standard_input(self):
        values = cycle(50)
        text = "\n".join(values) + "\n"
        path = self.write("series.txt", text)
        for args, stdin in (([path], b""), (["-"], text.encode())):
            code, output, errors = run(args, stdin=stdin)
            self.assertEqual((code, errors), (0, ""), args)
            self.assertResults(output, values, values)

    def test_column_by_name_then_case_then_number(self):
        values = cycle(40)
        other = cycle(40, period=13.0)
        rows = ["%s,%s" % pair for pair in zip(values, other)]
        path = self.write("two.csv", "Price,close\n" + "\n".join(rows) + "\n")
        for column, chosen in (("Price", values), ("price", values), ("1", values),
                               ("close", other), ("CLOSE", other), (None, other)):
            args = [path] + (["--column", column] if column else [])
            code, output, errors = run(args)
            self.assertEqual((code, errors), (0, ""), column)
            self.assertResults(output, rows, chosen, header="Price,close")
        # Without a header the default is the last column.
        headerless = self.write("bare.csv", "\n".join(rows) + "\n")
        code, output, _ = run([headerless])
        self.assertResults(output, rows, other)
        code, output, _ = run(["--column=1", headerless])
        self.assertResults(output, rows, values)

    def test_a_number_that_is_also_a_name_is_picked_with_a_hash(self):
        # A header of counts, as in some iris.csv files: '4' names column 2.
        rows = ["%s,%s,%s,%s" % (a, b, c, d) for a, b, c, d in
                zip(cycle(30), cycle(30, 13.0), cycle(30, 17.0), cycle(30, 23.0))]
        path = self.write("counts.csv", "150,4,setosa,versicolor\n" + "\n".join(rows) + "\n")
        for column, index in (("#4", 3), ("#2", 1), ("versicolor", 3), ("#1", 0)):
            code, output, errors = run([path, "--column", column])
            self.assertEqual((code, errors), (0, ""), column)
            self.assertResults(output, rows, [row.split(",")[index] for row in rows],
                               header="150,4,setosa,versicolor")

    def test_an_empty_column_name_can_be_chosen(self):
        values = cycle(30)
        rows = ["%d,%s" % (i, v) for i, v in enumerate(values)]
        path = self.write("index.csv", ",value\n" + "\n".join(rows) + "\n")
        code, output, _ = run([path, "--column", ""])
        self.assertEqual(code, 0)
        self.assertResults(output, rows, [str(i) for i in range(30)], header=",value")

    def test_sharpen_gives_the_librarys_sharpened_results(self):
        values = cycle(80, period=31.0)
        path = self.write("s.txt", "\n".join(values))
        code, sharpened, _ = run(["--sharpen", path])
        self.assertEqual(code, 0)
        self.assertResults(sharpened, values, values, sharpen=True)
        self.assertNotEqual(sharpened, run([path])[1])

    def test_output_file_gets_the_result_and_stdout_stays_empty(self):
        values = cycle(30)
        path = self.write("in.txt", "\n".join(values) + "\n")
        target = os.path.join(self.path, "out.csv")
        code, output, errors = run(["--output", target, path])
        self.assertEqual((code, output, errors), (0, b"", ""))
        with open(target, "rb") as handle:
            self.assertResults(handle.read(), values, values)
        self.assertEqual(sorted(os.listdir(self.path)), ["in.txt", "out.csv"])
        umask = os.umask(0)
        os.umask(umask)
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o666 & ~umask)

    def test_output_replaces_an_existing_file_through_its_link_keeping_its_mode(self):
        values = cycle(30)
        path = self.write("in.txt", "\n".join(values) + "\n")
        real = self.write("real.csv", "old\n")
        os.chmod(real, 0o640)
        link = os.path.join(self.path, "link.csv")
        os.symlink("real.csv", link)
        code, _, _ = run(["--output", link, path])
        self.assertEqual(code, 0)
        self.assertTrue(os.path.islink(link))
        self.assertEqual(stat.S_IMODE(os.stat(real).st_mode), 0o640)
        with open(real, "rb") as handle:
            self.assertResults(handle.read(), values, values)

    def test_output_to_a_device_is_written_directly(self):
        values = cycle(20)
        path = self.write("in.txt", "\n".join(values) + "\n")
        code, output, _ = run(["--output", "/dev/stdout", path])
        self.assertEqual(code, 0)
        self.assertResults(output, values, values)

    def test_fill_previous_carries_the_last_valid_value(self):
        cells = cycle(40)
        missing = {5: "", 6: "NA", 7: "null", 8: "NULL", 9: "None", 10: "N/A", 11: "n/a",
                   12: "nan", 13: "#N/A", 14: "#NA", 15: "<NA>", 16: "-NaN", 17: "-", 18: '"-"',
                   20: " NaN ", 21: "inf", 30: "-inf", 31: "1e39", 32: "1.#IND"}
        written = [missing.get(i, v) for i, v in enumerate(cells)]
        filled, last = [], None
        for i, v in enumerate(cells):
            last = last if i in missing else v
            filled.append(last)
        rows = ["%d,%s" % (i, v) for i, v in enumerate(written)]
        path = self.write("gaps.csv", "t,v\n" + "\n".join(rows) + "\n")
        code, output, errors = run([path, "--fill", "previous"])
        self.assertEqual(code, 0, errors)
        self.assertIn("filled %d missing or non-finite values" % len(missing), errors)
        self.assertResults(output, rows, filled, header="t,v")

    def test_dialects_are_read_and_kept_in_the_output(self):
        values = cycle(40)
        # (arguments, delimiter, decimal mark)
        for args, delimiter, decimal in ((["--delimiter", ";", "--decimal", ","], ";", ","),
                                         (["--delimiter=;"], ";", "."),
                                         (["--delimiter", "tab"], "\t", "."),
                                         (["--delimiter", "\\t", "--decimal", ","], "\t", ","),
                                         (["--delimiter", "\t"], "\t", "."),
                                         (["--delimiter", "|", "--decimal=,"], "|", ","),
                                         (["--decimal", ".", "--delimiter", ","], ",", ".")):
            with self.subTest(args=args):
                written = [v.replace(".", decimal) for v in values]
                rows = ['2020-01-%02d%s"a%sb"%s%s' % (i % 28 + 1, delimiter, delimiter, delimiter, v)
                        for i, v in enumerate(written)]
                header = delimiter.join(["Datum", "Notiz", "Schluss"])
                path = self.write("in.csv", header + "\r\n" + "\r\n".join(rows) + "\r\n")
                code, output, errors = run([path] + args)
                self.assertEqual((code, errors), (0, ""))
                expected = [shortest_float_text(r).replace(".", decimal)
                            for r in estimate([float(v) for v in values])]
                lines = [header + delimiter + "dominant_period"]
                lines += [row + delimiter + result for row, result in zip(rows, expected)]
                self.assertEqual(output.decode(), "".join(line + "\n" for line in lines))
                self.assertIn(decimal.join(["28", "292774"]), output.decode())

    def test_awkward_but_valid_text(self):
        # A byte-order mark, mixed line endings, signs, spaces, exponents, a
        # quoted number, trailing blank lines (some of only spaces and tabs)
        # and no final newline on a row.
        text = "\ufeffvalue\r\n+1e2\n 99.5 \r\n\"101\"\n1.005E+02\r\n-0\n100.\n.5e3\n\n\r\n  \t\n \n"
        rows = ["+1e2", " 99.5 ", '"101"', "1.005E+02", "-0", "100.", ".5e3"]
        values = [100.0, 99.5, 101.0, 100.5, 0.0, 100.0, 500.0]
        path = self.write("odd.csv", text)
        code, output, errors = run([path])
        self.assertEqual((code, errors), (0, ""))
        self.assertResults(output, rows, values, header="value")
        code, output, _ = run([self.write("nonl.csv", "v\n1\n2\n3")])
        self.assertResults(output, ["1", "2", "3"], [1, 2, 3], header="v")

    def test_built_in_sample_from_any_directory(self):
        code, output, errors = run([], cwd=self.path)
        self.assertEqual(code, 0)
        self.assertEqual(errors, "ostrivane: no input file; using the built-in sample "
                                 "data/sunspots_yearly.csv (yearly sunspot numbers, 1700-2008)\n")
        code, from_file, _ = run([os.path.join(DATA, "sunspots_yearly.csv")])
        self.assertEqual(output, from_file)

    def test_sample_data_show_their_known_cycles(self):
        # Sunspots have a cycle of about 11 years, sea-surface temperatures
        # one of 12 months; after the warm-up the estimates centre on them.
        for name, low, high in (("sunspots_yearly.csv", 10.0, 12.5),
                                ("nino12_sst_monthly.csv", 11.5, 12.5)):
            for sharpen in ([], ["--sharpen"]):
                code, output, _ = run([os.path.join(DATA, name)] + sharpen)
                self.assertEqual(code, 0)
                periods = [float(line.rsplit(",", 1)[1]) for line in output.decode().splitlines()[1:]]
                later = sorted(periods[60:])
                median = later[len(later) // 2]
                self.assertTrue(low <= median <= high, (name, sharpen, median))
                self.assertTrue(all(p == 0 or 8 <= p <= 48 for p in periods))


class HeaderDetection(Workspace):
    """The first row is a header when some column has text there and a number
    or a missing value below it; no sample may silently become a header."""

    def test_header_or_first_sample(self):
        values = cycle(30)
        dated = ["2020-01-%02d,%s" % (i % 28 + 1, v) for i, v in enumerate(values)]
        # A gap below a text cell does not make a headerless first row a header.
        noted = ["2020-01-%02d,%s,%s" % (i % 28 + 1, "holiday" if i == 0 else "", v)
                 for i, v in enumerate(values)]
        for name, lines, header, args in (("headered CSV", ["date,close"] + dated, "date,close", []),
                                          ("headerless date,value", dated, None, []),
                                          ("headerless numbers", values, None, []),
                                          ("one column with a name", ["price"] + values, "price", []),
                                          ("a gap below text", noted, None, []),
                                          ("a gap below text, by number", noted, None, ["--column", "3"]),
                                          ("a header over a gap", ["date,note,close"] + noted, "date,note,close",
                                           ["--column", "close"])):
            with self.subTest(name):
                path = self.write("in.csv", "\n".join(lines) + "\n")
                code, output, errors = run([path] + args)
                self.assertEqual((code, errors), (0, ""))
                self.assertResults(output, lines[1:] if header else lines, values, header=header)

        # A header above a missing value is still a header.
        path = self.write("gap.csv", "date,close\n2020-01-01,\n" + "\n".join(dated) + "\n")
        code, _, errors = run([path])
        self.assertEqual(code, 3)
        self.assertIn("gap.csv:2: column close: missing or non-finite value ''", errors)

        # NA first is the first sample, missing, not a header named NA.
        path = self.write("na.csv", "NA\n" + "\n".join(values) + "\n")
        for args, message in (([], "missing or non-finite value 'NA' (from"),
                              (["--fill", "previous"], "missing or non-finite value 'NA' before any")):
            code, output, errors = run([path] + args)
            self.assertEqual((code, output), (3, b""))
            self.assertIn("na.csv:1: column 1: " + message, errors)

        # A lone row of text is a header with no data.
        code, _, errors = run([self.write("head.csv", "date,close\n")])
        self.assertEqual(code, 1)
        self.assertIn("head.csv: no data rows after the header", errors)


# (name, input bytes or None for no file, extra arguments, exit code, stderr fragment)
HEADER = b"date,close\n2020-01-01,1.5\n"
BAD_INPUTS = [
    ("not a number", HEADER + b"2020-01-02,1.5x\n", [], 3, "in.csv:3: column close: '1.5x' is not a number"),
    ("empty cell", HEADER + b"2020-01-02,\n", [], 3, "in.csv:3: column close: missing or non-finite value ''"),
    ("NA", HEADER + b"2020-01-02,NA\n", [], 3, "in.csv:3: column close: missing or non-finite value 'NA'"),
    ("NaN", HEADER + b"2020-01-02,NaN\n", [], 3, "in.csv:3: column close: missing or non-finite value 'NaN'"),
    ("inf", HEADER + b"2020-01-02,-inf\n", [], 3, "in.csv:3: column close: missing or non-finite value '-inf'"),
    ("beyond float", HEADER + b"2020-01-02,1e39\n", [], 3, "in.csv:3: column close: '1e39' is beyond the float range"),
] + [
    ("missing as " + spelling, HEADER + b"2020-01-02," + spelling.encode() + b"\n", [], 3,
     "in.csv:3: column close: missing or non-finite value '%s' (from" % spelling)
    for spelling in ("null", "None", "N/A", "#N/A", "<NA>", "-", "-NaN", "NULL")
] + [
    ("fill with nothing before", b"close\nNA\n1\n", ["--fill", "previous"], 3,
     "in.csv:2: column close: missing or non-finite value 'NA' before any valid value"),
    ("fewer fields", HEADER + b"2020-01-02\n", [], 3, "in.csv:3: 1 field where the header has 2"),
    ("more fields, no header", b"1,2\n3,4\n5,6,7\n", [], 3, "in.csv:3: 3 fields where line 1 has 2"),
    ("truncated last line", HEADER + b"2020-01-02,2\n2020-01", [], 3, "in.csv:4: 1 field where the header has 2"),
    ("unclosed quote", HEADER + b"2020-01-02,\"2\n2020-01-03,3\n", [], 3,
     "in.csv:3: column close: quoted field is not closed"),
    ("text after a quote", HEADER + b"\"2020-01-02\"x,2\n", [], 3,
     "in.csv:3: column date: unexpected text 'x' after the closing quote"),
    ("a header over text", b"v\n1_000\n", [], 3,
     "in.csv:1: column 1: 'v' is not a number (line 1 was read as data: a first line is a header "
     "only when some column has text there and a number below it)"),
    ("blank line inside", HEADER + b"\n2020-01-03,3\n", [], 3, "in.csv:3: blank line inside the data"),
    ("line of spaces inside", b"close\n1\n  \n2\n", [], 3, "in.csv:3: blank line inside the data"),
    ("leading blank line", b"\n" + HEADER, [], 3,
     "in.csv:1: blank line before the first row (the header or first row must be the first line"),
    ("a comment first", b"# Data source: somewhere\nDate,IBM\n1990-01-01,10.9\n", [], 3,
     "in.csv:1: column 1: '# Data source: somewhere' is not a number (the first line starts with '#', "
     "but comment lines are not skipped: remove them first, for example with grep -v '^#')"),
    ("every line ends in a comma", b"date,price,\n2020-01-01,1.5,\n", [], 3,
     "in.csv:2: column 3: missing or non-finite value '' (the last column is empty, as when every "
     "line ends in ',': pick the series with --column)"),
    ("headerless, every line ends in a semicolon", b"1;2;\n3;4;\n", ["--delimiter", ";"], 3,
     "in.csv:1: column 3: missing or non-finite value '' (the last column is empty, as when every "
     "line ends in ';': pick the series with --column)"),
    ("one line of numbers separated by spaces", b"1.5 2 3.25 4\n", [], 1,
     "in.csv: no data rows after the header (the first line holds numbers separated by spaces: "
     "give one number per line, or fields separated by ',')"),
    ("lines of numbers separated by spaces", b"1 2\n3 4\n", [], 3,
     "in.csv:1: column 1: '1 2' is not a number (the first line holds numbers separated by spaces"),
    ("CR-only line endings", b"close\r1\r2\r", [], 3, "in.csv:1: line ends in a lone carriage return"),
    ("binary with NUL", b"close\n1\n" + bytes(random.Random(5).randrange(256) for _ in range(4096)) + b"\0",
     [], 3, "in.csv:3: binary data (a NUL byte)"),
    ("huge field", HEADER + b"2020-01-02," + b"7" * 100 + b"x" * (8 << 20) + b"\n", [], 3,
     "in.csv:3: column close: '" + "7" * 40 + "'... (8388708 bytes) is not a number"),
    ("UTF-16 with its byte-order mark", "close\n1\n".encode("utf-16"), [], 3,
     "in.csv: UTF-16LE text: convert it to UTF-8"),
    ("UTF-16 without a byte-order mark", "close\n1\n2\n".encode("utf-16-be"), [], 3,
     "in.csv: UTF-16BE text: convert it to UTF-8"),
    ("UTF-32", "close\n1\n".encode("utf-32"), [], 3, "in.csv: UTF-32LE text: convert it to UTF-8"),
    ("UTF-16 that is all non-ASCII", "\u4e00\u4e8c".encode("utf-16"), [], 3, "in.csv: UTF-16LE text"),
    ("a doubled byte-order mark", b"\xef\xbb\xbf\xef\xbb\xbf100.0000\n101\n", [], 3,
     "in.csv:1: two UTF-8 byte-order marks at the start"),
    ("empty file", b"", [], 1, "in.csv: empty input"),
    ("only a byte-order mark", b"\xef\xbb\xbf", [], 1, "in.csv: empty input"),
    ("only blank lines", b"\n\r\n\n", [], 1, "in.csv: empty input"),
    ("header only", b"date,close\n", [], 1, "in.csv: no data rows after the header"),
    ("missing file", None, ["missing.csv"], 1, "missing.csv: cannot open: No such file or directory"),
    ("directory", None, ["."], 1, ".: cannot read: Is a directory"),
    ("unknown column name", HEADER, ["--column", "volume"], 2,
     "in.csv: no column 'volume'; the columns are 'date', 'close', or a number from 1 to 2"),
    ("unknown column number", HEADER, ["--column", "3"], 2, "in.csv: no column '3'"),
    ("name without header", b"1,2\n", ["--column", "close"], 2,
     "in.csv: no column 'close'; the input has no header row, so its columns are numbered 1 to 2"),
    ("ambiguous name", b"a,Close,CLOSE\n1,2,3\n", [], 2,
     "in.csv: the column name 'close' fits columns 2 and 3; pick one by number with --column, as "
     "--column '#2'"),
    ("a number naming an earlier column", b"150,4,setosa,versicolor\n5.1,3.5,1.4,0.2\n", ["--column", "4"], 2,
     "in.csv: --column 4 fits two columns: column 4 by number ('versicolor') and column 2 by name; "
     "pick one with --column '#4' or --column '#2'"),
    ("a number naming a later column", b"a,b,c,2\nx,1,2,3\n", ["--column", "2"], 2,
     "in.csv: --column 2 fits two columns: column 2 by number ('b') and column 4 by name; "
     "pick one with --column '#2' or --column '#4'"),
    ("a position past the last column", HEADER, ["--column", "#3"], 2,
     "in.csv: no column '#3'; the columns are 'date', 'close', or a number from 1 to 2"),
    ("unknown column among thousands", ",".join("c%d" % i for i in range(3000)).encode() + b"\n" +
     b",".join([b"1"] * 3000) + b"\n", ["--column", "x"], 2,
     "in.csv: no column 'x'; the columns are 'c0', 'c1', 'c2', 'c3', 'c4', 'c5', 'c6', 'c7', 'c8', "
     "'c9' and 2990 more, or a number from 1 to 3000"),
    ("unknown option", HEADER, ["--sharp"], 2, "ostrivane: unknown option '--sharp'"),
    ("a value for a flag", HEADER, ["--sharpen=yes"], 2, "ostrivane: option --sharpen takes no value"),
    ("bad fill", HEADER, ["--fill", "zero"], 2, "option --fill takes 'previous', not 'zero'"),
    ("option without value", HEADER, ["--column"], 2, "option --column needs a value"),
    ("repeated option", HEADER, ["--column", "1", "--column", "2"], 2, "option --column given twice"),
    ("two inputs", HEADER, ["other.csv"], 2, "more than one input file given"),
    ("a semicolon file read with commas", b"Datum;Schluss\n2020-01-01;100,25\n", [], 3,
     "in.csv:1: column 1: 'Datum;Schluss' is not a number (the first line holds ';' but no ',': for "
     "fields separated by ';', give --delimiter ';')"),
    ("a tab file read with commas", b"date\tclose\n2020-01-01\t100.5\n", ["--column", "close"], 2,
     "in.csv: no column 'close'; the input has no header row, so its columns are numbered 1 to 1 "
     "(the first line holds tabs but no ',': for fields separated by tabs, give --delimiter tab)"),
    ("a comma file read with semicolons", HEADER, ["--delimiter", ";"], 3,
     "(the first line holds ',' but no ';': for fields separated by ',', give --delimiter ',')"),
    ("a decimal comma without --decimal", b"Datum;Schluss\n2020-01-01;100,25\n", ["--delimiter", ";"], 3,
     "in.csv:2: column Schluss: '100,25' is not a number (a number with a decimal comma: give "
     "--decimal ',')"),
    ("a quoted decimal comma", b'close\n"100,25"\n', [], 3,
     "in.csv:2: column close: '100,25' is not a number (a number with a decimal comma: give "
     "--decimal ',' and --delimiter ';')"),
    ("a decimal point with --decimal ,", b"Datum;Schluss\n2020-01-01;100.25\n",
     ["--delimiter", ";", "--decimal", ","], 3,
     "in.csv:2: column Schluss: '100.25' is not a number (a decimal point, but --decimal ',' was given)"),
    # Thousands separators are not read: the hint writes the number without
    # them, and a lone group such as 1,234 is named both ways rather than
    # offered a decimal comma that would read it a thousand times too small.
    ("a thousands separator or a decimal comma", b"Datum;Schluss\n2020-01-01;1,234\n", ["--delimiter", ";"], 3,
     "'1,234' is not a number (',' as a thousands separator is not read: write 1234; as a decimal comma, "
     "give --decimal ',')"),
    ("thousands separators and a decimal point", b'close\n100.5\n"-12,345,678.50"\n', [], 3,
     "'-12,345,678.50' is not a number (a number with ',' between thousands, which is not read: write "
     "-12345678.50)"),
    ("thousands separators and a decimal comma", b"Datum;Schluss\n2020-01-01;1234\n2020-01-02;1.234,5\n", ["--delimiter", ";"], 3,
     "'1.234,5' is not a number (a number with '.' between thousands, which is not read: write 1234,5 and "
     "give --decimal ',')"),
    ("a thousands separator or a decimal point with --decimal ,", b"Datum;Schluss\n2020-01-01;1.234\n",
     ["--delimiter", ";", "--decimal", ","], 3,
     "'1.234' is not a number ('.' as a thousands separator is not read: write 1234; or it is a decimal "
     "point, but --decimal ',' was given)"),
    ("a decimal comma with a comma delimiter", HEADER, ["--decimal", ","], 2,
     "ostrivane: the decimal mark ',' cannot also be the delimiter: give --delimiter ';' (or another) "
     "with --decimal ','"),
    ("an unknown delimiter", HEADER, ["--delimiter", "x"], 2,
     "option --delimiter takes ',', ';', '|' or a tab ('\\t' or 'tab'), not 'x'"),
    ("an unknown decimal mark", HEADER, ["--decimal", ";"], 2, "option --decimal takes '.' or ',', not ';'"),
    ("repeated delimiter", HEADER, ["--delimiter", ";", "--delimiter", ";"], 2, "option --delimiter given twice"),
    ("output in a missing folder", HEADER, ["--output", "no/such/out.csv"], 1,
     "no/such/out.csv: cannot create a file beside it: No such file or directory"),
    ("output is a folder", HEADER, ["--output", "."], 1, ".: cannot write: Is a directory"),
    ("output device full", HEADER, ["--output", "/dev/full"], 1, "/dev/full: cannot write: No space left on device"),
    ("follow with output", HEADER, ["--follow", "--output", "out.csv"], 2,
     "--follow writes each result at once, and --output replaces its file only at the end"),
    ("follow without input", None, ["--follow"], 2, "--follow needs an input"),
    ("state without a name", HEADER, ["--state="], 2, "option --state needs a file name"),
    ("state is a folder", HEADER, ["--state", "."], 1, ".: cannot write: Is a directory"),
] + [
    # --by: a row's faults name its key once the row has one.
    (name, b"symbol,close\nA,1\nB,2\n" + rest, ["--by", "symbol"] + args, 3, fragment)
    for name, rest, args, fragment in (
        ("a keyed cell that is not a number", b"A,3\nB,x\n", [],
         "in.csv:5: key 'B': column close: 'x' is not a number"),
        ("a keyed missing value", b"B,NA\n", [], "in.csv:4: key 'B': column close: missing or non-finite value 'NA'"),
        ("a key with nothing of its own to fill from", b"C,NA\n", ["--fill", "previous"],
         "in.csv:4: key 'C': column close: missing or non-finite value 'NA' before any valid value"),
        ("a quoted key, named as read", b'"a, ""b""",1e39\n', [],
         "in.csv:4: key 'a, \"b\"': column close: '1e39' is beyond the float range"),
        ("an empty key", b" ,3\n", [], "in.csv:4: column symbol: empty key"),
        ("a keyed row with too few fields", b"A\n", [], "in.csv:4: 1 field where the header has 2"),
    )
] + [
    ("an unknown key column", b"symbol,close\nA,1\n", ["--by", "sym"], 2,
     "in.csv: no column 'sym' for --by; the columns are 'symbol', 'close', or a number from 1 to 2"),
    ("the key is the default series", b"symbol,close\nA,1\n", ["--by", "close"], 2,
     "in.csv: --by picks column close, which is also the series' column (by default the column named "
     "close, otherwise the last one): pick the series with --column"),
    ("the key is the chosen series", b"symbol,close\nA,1\n", ["--by", "1", "--column", "symbol"], 2,
     "in.csv: --by picks column symbol, which is also the series' column\n"),
    ("an ambiguous key column", b"Sym,SYM,close\nA,A,1\n", ["--by", "sym"], 2,
     "in.csv: the column name 'sym' fits columns 1 and 2; pick one by number with --by, as --by '#1'"),
    ("repeated --by", b"symbol,close\nA,1\n", ["--by", "1", "--by", "1"], 2, "option --by given twice"),
]


class YearNamesAndForcedHeaders(Workspace):
    """A wide table names its columns by year (the World Bank's layout), so
    its header has numbers above numbers; --header settles any first line."""

    def test_year_names_and_the_header_option(self):
        values = cycle(30)
        wide = ["Aruba,ABW,%s,%s" % (v, v) for v in values]
        gaps = ['"Fertility rate, total",SP.DYN.TFRT.IN,%s,' % v for v in values]
        # (name, lines, header line or None, args)
        for name, lines, header, args in (
                ("years over decimals", ["Country,Code,1960,1961"] + wide, "Country,Code,1960,1961", []),
                ("years over gaps", ["Indicator,Code,2012,2013,2014"] + [g + "," for g in gaps],
                 "Indicator,Code,2012,2013,2014", ["--column", "3"]),
                ("forced header over numbers", ["1,2"] + ["%s,%s" % (v, v) for v in values], "1,2", ["--header", "yes"]),
                ("forced data under text", ["x," + v for v in values], None, ["--header", "no"]),
                ("forced data is the first sample", [str(v) for v in values], None, ["--header=no"])):
            with self.subTest(name):
                path = self.write("in.csv", "\n".join(lines) + "\n")
                code, output, errors = run([path] + args)
                self.assertEqual((code, errors), (0, ""))
                self.assertResults(output, lines[1:] if header else lines, values, header=header)

        # A real file of this layout, as Debian's statsmodels ships it: read
        # exactly as when told that its first line is the header.
        fertility = "/usr/lib/python3/dist-packages/statsmodels/datasets/fertility/fertility.csv"
        if os.path.exists(fertility) or os.environ.get("CI"):
            for column in ("1960", "2000"):
                automatic = run([fertility, "--column", column, "--fill", "previous"])
                self.assertEqual(automatic, run([fertility, "--column", column, "--fill", "previous",
                                                 "--header", "yes"]))
                code, output, errors = automatic
                if code == 0:
                    self.assertTrue(output.startswith(b"Country Name,Country Code,"), output[:80])
                else:
                    self.assertIn(": column %s: " % column, errors)

        # Numbers that are not consecutive years are data, as before.
        lines = ["A,B,1962,1960"] + wide
        code, output, errors = run([self.write("in.csv", "\n".join(lines) + "\n"), "--column", "3"])
        self.assertEqual((code, errors), (0, ""))
        self.assertResults(output, lines, ["1962"] + values)

        for name, content, args, code, message in (
                ("two rows of years", "Country,Code,1960,1961\nAruba,ABW,1962,1963\n", [], 2,
                 "in.csv:1: the first line may be a header of year names or a row of data: give --header yes "
                 "or --header no\n"),
                ("text forced to be data", "date,close\n2020-01-01,5\n", ["--header", "no"], 3,
                 "in.csv:1: column 2: 'close' is not a number\n"),
                ("a bad mode", "1\n", ["--header", "maybe"], 2, "option --header takes 'yes', 'no' or 'auto'")):
            with self.subTest(name):
                got, output, errors = run([self.write("in.csv", content)] + args)
                self.assertEqual((got, output), (code, b""), errors)
                self.assertIn(message, errors)


class BadInput(Workspace):
    def test_each_bad_input_gets_its_message_and_exit_code(self):
        for number, (name, content, args, code, fragment) in enumerate(BAD_INPUTS):
            with self.subTest(name):
                folder = os.path.join(self.path, str(number))
                os.mkdir(folder)
                files = []
                if content is not None:
                    with open(os.path.join(folder, "in.csv"), "wb") as handle:
                        handle.write(content)
                    files = ["in.csv"]
                got, output, errors = run(files + args, cwd=folder)
                self.assertEqual(got, code, errors)
                self.assertIn(fragment, errors)
                self.assertTrue(errors.startswith("ostrivane: "), errors)
                self.assertEqual(errors.count("\n"), 1, errors)
                self.assertEqual(output, b"")
                self.assertEqual(os.listdir(folder), files)

    def test_binary_input_is_refused_at_its_first_nul(self):
        # Within a bounded address space: an input that grows without end
        # would run out of it instead of being refused. A tool built with
        # AddressSanitizer reserves terabytes of shadow address space at
        # start, so there the limit is left out (the sanitizer run sets
        # ASAN_OPTIONS) and the normal build's run keeps the check.
        bounded = "ASAN_OPTIONS" not in os.environ
        limit = (lambda: resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))) if bounded else None
        with open(os.path.join(self.path, "sparse.bin"), "wb") as handle:
            handle.truncate(4 << 30)
        for name in ("/dev/zero", os.path.join(self.path, "sparse.bin")):
            process = subprocess.run([TOOL, name], capture_output=True, timeout=60, preexec_fn=limit)
            self.assertEqual(process.returncode, 3, process.stderr)
            self.assertEqual(process.stderr.decode(),
                             "ostrivane: %s:1: binary data (a NUL byte), not CSV or plain-text numbers\n" % name)

    def test_a_pipe_costs_no_more_memory_than_a_file(self):
        text = b"close\n" + b"100.25\n" * 5000000
        path = self.write("long.csv", text)

        def peak_kilobytes(args, stdin):
            # One thread: the computation's threads (and, under the
            # sanitizers, their shadow stacks) are not what is measured.
            process = subprocess.Popen([TOOL] + args + ["--output", os.devnull, "--threads", "1"], stdin=stdin,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if stdin == subprocess.PIPE:
                process.stdin.write(text)
                process.stdin.close()
            _, status, usage = os.wait4(process.pid, 0)
            process.returncode = 0
            self.assertEqual(os.waitstatus_to_exitcode(status), 0)
            return usage.ru_maxrss

        from_file = peak_kilobytes([path], subprocess.DEVNULL)
        from_pipe = peak_kilobytes(["-"], subprocess.PIPE)
        self.assertLess(from_pipe, from_file * 1.2 + 8192, (from_pipe, from_file))

    def test_standard_input_is_named_in_messages(self):
        code, output, errors = run(["-"], stdin=b"1\n2\nx\n")
        self.assertEqual((code, output), (3, b""))
        self.assertEqual(errors, "ostrivane: <stdin>:3: column 1: 'x' is not a number\n")

    def test_a_full_standard_output_is_an_error(self):
        with open("/dev/full", "wb") as full:
            code, _, errors = run([os.path.join(DATA, "sunspots_yearly.csv")], stdout=full)
        self.assertEqual(code, 1)
        self.assertIn("ostrivane: <stdout>: cannot write: No space left on device", errors)

    def test_help_and_version(self):
        code, output, _ = run(["--help"])
        self.assertEqual(code, 0)
        for option in (b"--fill previous", b"--follow", b"--state FILE", b"--by NAME|NUMBER"):
            self.assertIn(option, output)
        code, output, _ = run(["--version"])
        self.assertEqual(code, 0)
        self.assertRegex(output.decode(), r"^ostrivane \d+\.\d+\.\d+\n$")
        for option in ("--help", "--version"):
            with open("/dev/full", "wb") as full:
                code, _, errors = run([option], stdout=full)
            self.assertEqual(code, 1, option)
            self.assertEqual(errors, "ostrivane: <stdout>: cannot write: No space left on device\n")


NOBODY = 65534


def as_nobody():
    """preexec_fn: run the tool as an unprivileged user."""
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


class OutputTargets(Workspace):
    """Only a regular file is replaced, keeping its mode, owner and links, and
    only when the user could write it with '>'; anything else is written
    where it is; a target that replacing would harm is refused untouched."""

    def setUp(self):
        super().setUp()
        self.values = cycle(20)
        self.input = self.write("in.txt", "\n".join(self.values) + "\n")
        os.chmod(self.path, 0o777)  # reachable by an unprivileged run

    def expected(self):
        return "".join("%s,%s\n" % (v, shortest_float_text(r)) for v, r in
                       zip(self.values, estimate([float(v) for v in self.values]))).encode()

    def read(self, name):
        with open(os.path.join(self.path, name), "rb") as handle:
            return handle.read()

    def snapshot(self):
        """Each entry of the folder: its inode, mode, owner, link count and
        content (or link text)."""
        entries = {}
        for entry in os.listdir(self.path):
            path = os.path.join(self.path, entry)
            status = os.lstat(path)
            content = (os.readlink(path) if stat.S_ISLNK(status.st_mode) else self.read(entry))
            entries[entry] = (status.st_ino, status.st_mode, status.st_uid, status.st_nlink, content)
        return entries

    def test_refused_targets_are_left_as_they_were(self):
        root = os.geteuid() == 0

        def hard_link():
            self.write("old.csv", "old\n")
            os.link(os.path.join(self.path, "old.csv"), os.path.join(self.path, "out.csv"))

        def read_only():
            self.write("out.csv", "old\n")
            os.chmod(os.path.join(self.path, "out.csv"), 0o444)
            if root:
                os.chown(os.path.join(self.path, "out.csv"), NOBODY, NOBODY)

        def foreign_in_sticky_folder():
            # Root's file, writable by all, in a folder like /tmp.
            os.chmod(self.path, 0o1777)
            os.chmod(self.write("out.csv", "old\n"), 0o666)

        # (name, setup, run unprivileged, stderr fragment)
        cases = [
            ("dangling link", lambda: os.symlink("missing.csv", os.path.join(self.path, "out.csv")),
             False, "out.csv: a symbolic link to 'missing.csv', which does not exist"),
            ("link loop", lambda: os.symlink("out.csv", os.path.join(self.path, "out.csv")),
             False, "out.csv: cannot open: Too many levels of symbolic links"),
            ("hard link", hard_link, False, "out.csv: has 2 hard links, which replacing it would break"),
            ("read-only file", read_only, root, "out.csv: cannot write: Permission denied"),
        ]
        if root:
            cases.append(("another user's file in a sticky folder", foreign_in_sticky_folder, True,
                          "out.csv: belongs to another user or group"))
        for name, setup, unprivileged, fragment in cases:
            with self.subTest(name):
                for entry in os.listdir(self.path):
                    if entry != "in.txt":
                        os.unlink(os.path.join(self.path, entry))
                os.chmod(self.path, 0o777)
                setup()
                before = self.snapshot()
                process = subprocess.run([TOOL, "in.txt", "--output", "out.csv"], cwd=self.path,
                                         capture_output=True, timeout=60,
                                         preexec_fn=as_nobody if unprivileged else None)
                errors = process.stderr.decode()
                self.assertEqual((process.returncode, process.stdout), (1, b""), errors)
                self.assertIn(fragment, errors)
                self.assertEqual(self.snapshot(), before)

    def test_a_replaced_file_keeps_its_owner(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to give the file to another user")
        target = self.write("out.csv", "old\n")
        os.chown(target, NOBODY, NOBODY)
        os.chmod(target, 0o604)
        code, _, errors = run([self.input, "--output", target])
        self.assertEqual(code, 0, errors)
        status = os.stat(target)
        self.assertEqual((status.st_uid, status.st_gid, stat.S_IMODE(status.st_mode)),
                         (NOBODY, NOBODY, 0o604))
        self.assertEqual(self.read("out.csv"), self.expected())

    def test_what_is_not_a_regular_file_is_written_in_place(self):
        log = self.write("log.txt", "earlier\n")
        with open(log, "ab") as appended:
            code, _, errors = run([self.input, "--output", "/dev/stdout"], stdout=appended)
        self.assertEqual(code, 0, errors)
        self.assertEqual(self.read("log.txt"), b"earlier\n" + self.expected())

        link = os.path.join(self.path, "null.csv")
        os.symlink("/dev/null", link)
        self.assertEqual(run([self.input, "--output", link])[0], 0)
        self.assertEqual(os.readlink(link), "/dev/null")

        fifo = os.path.join(self.path, "fifo")
        os.mkfifo(fifo)
        reader = subprocess.Popen(["cat", fifo], stdout=subprocess.PIPE)
        code, _, errors = run([self.input, "--output", fifo])
        self.assertEqual(code, 0, errors)
        self.assertEqual(reader.communicate(timeout=60)[0], self.expected())
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))


class ClosedDescriptors(Workspace):
    """A tool started with descriptor 0, 1 or 2 closed must not hand that
    number to a file it opens."""

    def run_shell(self, redirection, args):
        process = subprocess.run(["/bin/sh", "-c", 'exec "$@" ' + redirection, "sh", TOOL] + args,
                                 cwd=self.path, capture_output=True, timeout=60)
        return process.returncode, process.stdout, process.stderr.decode()

    def test_closed_descriptors(self):
        values = cycle(20)
        self.write("gap.csv", "v\n" + values[0] + "\nNA\n" + "\n".join(values[1:]) + "\n")
        rows = [values[0], "NA"] + values[1:]
        expected = ["v,dominant_period"] + ["%s,%s" % (row, shortest_float_text(r)) for row, r in
                                            zip(rows, estimate([float(v) for v in [values[0]] + values]))]
        sample = run([os.path.join(DATA, "sunspots_yearly.csv")])[1]
        # (redirection, arguments, exit code, stderr fragment, what out.csv must hold)
        cases = [
            ("2>&-", ["gap.csv", "--fill", "previous", "--output", "out.csv"], 0, "",
             "".join(line + "\n" for line in expected).encode()),
            ("2>&-", ["--output", "out.csv"], 0, "", sample),
            ("<&-", ["-", "--output", "out.csv"], 1, "<stdin>: cannot read: Bad file descriptor", None),
            (">&-", ["gap.csv", "--fill", "previous"], 1, "<stdout>: cannot write: Bad file descriptor", None),
            (">&-", ["gap.csv", "--fill", "previous", "--output", "/dev/stdout"], 1,
             "/dev/stdout: cannot write: Bad file descriptor", None),
            (">&-", ["--help"], 1, "<stdout>: cannot write: Bad file descriptor", None),
        ]
        for redirection, args, code, fragment, content in cases:
            with self.subTest(redirection=redirection, args=args):
                if os.path.exists(os.path.join(self.path, "out.csv")):
                    os.unlink(os.path.join(self.path, "out.csv"))
                got, output, errors = self.run_shell(redirection, args)
                self.assertEqual(got, code, errors)
                self.assertIn(fragment, errors)
                self.assertEqual(output, b"")
                if content is None:
                    self.assertFalse(os.path.exists(os.path.join(self.path, "out.csv")))
                else:
                    with open(os.path.join(self.path, "out.csv"), "rb") as handle:
                        self.assertEqual(handle.read(), content)


class NoPartialOutput(Workspace):
    """A failed or interrupted run leaves an existing output file as it was."""

    def setUp(self):
        super().setUp()
        self.target = self.write("out.csv", "keep me\n")
        os.chmod(self.target, 0o640)

    def assertUntouched(self):
        with open(self.target, "rb") as handle:
            self.assertEqual(handle.read(), b"keep me\n")
        self.assertEqual(stat.S_IMODE(os.stat(self.target).st_mode), 0o640)
        leftovers = [name for name in os.listdir(self.path) if name.startswith("out.csv.")]
        self.assertEqual(leftovers, [])

    def test_failed_runs(self):
        bad = self.write("bad.csv", "close\n1\n2\nNA\n")
        for args, code in (([bad], 3), ([bad, "--column", "nope"], 2), (["missing.csv"], 1)):
            got, _, errors = run(args + ["--output", self.target], cwd=self.path)
            self.assertEqual(got, code, errors)
            self.assertUntouched()
            got, _, _ = run(args + ["--output", "new.csv"], cwd=self.path)
            self.assertEqual(got, code)
            self.assertNotIn("new.csv", os.listdir(self.path))

    def test_interrupted_run(self):
        # The tool reads standard input to its end before writing, so an open
        # pipe holds it mid-run, with its temporary file in the target's
        # folder: one without a name, which not even SIGKILL can leave behind.
        for stop in (signal.SIGTERM, signal.SIGKILL):
            with self.subTest(signal=stop.name):
                process = subprocess.Popen([TOOL, "--output", self.target, "-"], stdin=subprocess.PIPE,
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                           preexec_fn=default_stop_signals)
                process.stdin.write(b"close\n1\n2\n")
                process.stdin.flush()

                self.assertTrue(wait_for_file_in(process, self.path), "no temporary file was made")
                time.sleep(0.2)  # let it reach the read
                process.send_signal(stop)
                process.communicate(timeout=30)
                self.assertEqual(process.returncode, -stop)
                self.assertUntouched()


class Signals(Workspace):
    """Signals end a run only the way the user asked for, and never leave a
    temporary file behind."""

    def setUp(self):
        super().setUp()
        self.sample = os.path.join(DATA, "sunspots_yearly.csv")
        self.expected = run([self.sample])[1]

    def leftovers(self):
        return [name for name in os.listdir(self.path) if ".partial-" in name]

    def test_broken_pipes(self):
        gap = self.write("gap.csv", "v\n1\nNA\n" + "\n".join(cycle(20)) + "\n")
        target = os.path.join(self.path, "out.csv")
        # (which descriptor is a pipe nobody reads, SIGPIPE ignored at start,
        #  arguments, exit code, stderr)
        cases = [
            # A note on a closed standard error must not end the run.
            ("stderr", False, [gap, "--fill", "previous", "--output", target], 0, None),
            # The reader of the output going away ends the run quietly ...
            ("stdout", False, [self.sample], -signal.SIGPIPE, ""),
            # ... unless SIGPIPE was ignored: then it is a write error.
            ("stdout", True, [self.sample], 1, "ostrivane: <stdout>: cannot write: Broken pipe\n"),
        ]
        for broken, ignored, args, code, message in cases:
            with self.subTest(broken=broken, ignored=ignored):
                reading, writing = os.pipe()
                os.close(reading)
                streams = {"stdout": subprocess.PIPE, "stderr": subprocess.PIPE}
                streams[broken] = writing
                process = subprocess.run(
                    [TOOL] + args, timeout=60, **streams,
                    preexec_fn=(lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN)) if ignored else None)
                os.close(writing)
                self.assertEqual(process.returncode, code, process.stderr)
                if message is not None:
                    self.assertEqual(process.stderr.decode(), message)
                self.assertEqual(self.leftovers(), [])
        with open(target, "rb") as handle:
            self.assertTrue(handle.read().startswith(b"v,dominant_period\n1,0\nNA,0\n"))

    def test_the_file_size_limit_is_a_write_error(self):
        target = self.write("out.csv", "keep me\n")
        limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
        process = subprocess.run([TOOL, self.sample, "--output", target], capture_output=True,
                                 timeout=60, preexec_fn=limit)
        self.assertEqual(process.returncode, 1)
        self.assertEqual(process.stderr.decode(), "ostrivane: %s: cannot write: File too large\n" % target)
        self.assertEqual(self.leftovers(), [])
        with open(target, "rb") as handle:
            self.assertEqual(handle.read(), b"keep me\n")

    def test_an_ignored_hangup_stays_ignored(self):
        # As under nohup: SIGHUP ignored at start must not end the run.
        target = os.path.join(self.path, "out.csv")
        process = subprocess.Popen([TOOL, "--output", target, "-"], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
        with open(self.sample, "rb") as handle:
            text = handle.read()
        process.stdin.write(text[:100])
        process.stdin.flush()
        self.assertTrue(wait_for_file_in(process, self.path))
        process.send_signal(signal.SIGHUP)
        time.sleep(0.2)
        _, errors = process.communicate(text[100:], timeout=60)
        self.assertEqual(process.returncode, 0, errors)
        with open(target, "rb") as handle:
            self.assertEqual(handle.read(), self.expected)
class SlowWriter:
    """The tool with --follow on a real pipe: the test writes its input piece
    by piece and reads each result back with a deadline, so a tool that
    waits for the end of its input fails instead of hanging."""

    def __init__(self, args, cwd=None):
        # The stopping signals as a shell gives them, whatever this suite was
        # started with (nohup ignores SIGHUP, which the tool would keep).
        self.process = subprocess.Popen([TOOL, "-", "--follow"] + args, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd,
                                        preexec_fn=default_stop_signals)
        self.received = b""

    def send(self, data):
        self.process.stdin.write(data)
        self.process.stdin.flush()

    def read_lines(self, count, timeout=30):
        """The next count lines of output, as soon as they are there."""
        deadline = time.monotonic() + timeout
        descriptor = self.process.stdout.fileno()
        while self.received.count(b"\n") < count:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([descriptor], [], [], left)[0]:
                self.process.kill()
                raise AssertionError("no result within %ds; got %r" % (timeout, self.received))
            chunk = os.read(descriptor, 65536)
            if not chunk:
                break
            self.received += chunk
        lines = self.received.split(b"\n")
        taken, self.received = lines[:count], b"\n".join(lines[count:])
        return [line.decode() for line in taken]

    def finish(self, timeout=30):
        """(exit code, the rest of stdout, stderr) once the input is closed."""
        rest, errors = self.process.communicate(timeout=timeout)
        return self.process.returncode, self.received + rest, errors.decode()


def feed_slowly(args, data, piece=7):
    """Runs the tool with --follow while a thread writes data in small pieces."""
    writer = SlowWriter(args)

    def write_all():
        try:
            for start in range(0, len(data), piece):
                writer.send(data[start:start + piece])
                time.sleep(0.0005)
            writer.process.stdin.close()
        except BrokenPipeError:  # the tool stopped reading at a bad line
            try:
                writer.process.stdin.close()
            except BrokenPipeError:
                pass

    # communicate() would close the pipe the thread writes to; a watchdog
    # ends a tool that hangs instead.
    watchdog = threading.Timer(120, writer.process.kill)
    watchdog.start()
    thread = threading.Thread(target=write_all)
    thread.start()
    with writer.process.stdout, writer.process.stderr:
        output = writer.process.stdout.read()
        errors = writer.process.stderr.read()
    thread.join()
    writer.process.wait()
    watchdog.cancel()
    return writer.process.returncode, output, errors.decode()


class Follow(Workspace):
    def test_each_result_is_written_as_its_line_arrives(self):
        values = cycle(40)
        rows = ["2024-%03d,%s" % (i, v) for i, v in enumerate(values)]
        # With a header, the header rule has its two lines with the first data
        # row, and every row's result follows it at once. Without one, the
        # first row waits for the second, and the last row's result comes with
        # the end of the input.
        for header, lines_out, last_out in (("date,close", [2] + [1] * 39, 0),
                                            (None, [0] + [1] * 39, 1)):
            with self.subTest(header=header):
                lines = ([header] if header else []) + rows
                sent = len(lines) - len(lines_out)
                tool = SlowWriter([])
                tool.send("".join(line + "\n" for line in lines[:sent + 1]).encode())
                got = tool.read_lines(lines_out[0])
                for line, count in zip(lines[sent + 1:], lines_out[1:]):
                    tool.send((line + "\n").encode())
                    got += tool.read_lines(count)
                code, rest, errors = tool.finish()
                self.assertEqual((code, rest.count(b"\n"), errors), (0, last_out, ""))
                output = "".join(line + "\n" for line in got).encode() + rest
                self.assertResults(output, rows, values, header=header)

    def test_a_record_over_several_lines_is_written_once_it_is_complete(self):
        tool = SlowWriter([])
        tool.send(b'note,close\n"a\n')
        tool.send(b'b",100\n')
        self.assertEqual(tool.read_lines(1), ["note,close,dominant_period"])
        self.assertEqual(tool.read_lines(1), ['"a'])
        tool.send(b"x,101\n")
        self.assertEqual(tool.read_lines(2), ['b",100,0', "x,101,0"])
        self.assertEqual(tool.finish(), (0, b"", ""))

    def test_follow_gives_the_bytes_of_a_whole_run(self):
        # Pieces of a few bytes split the input at every kind of place: the
        # byte-order mark, a CRLF, a quoted field, the missing last line ending.
        with open(os.path.join(DATA, "sunspots_yearly.csv"), "rb") as handle:
            sunspots = handle.read()
        inputs = [
            ("sunspots", sunspots, []),
            ("awkward", "\ufeffnote,value\r\n\"x, \"\"y\"\"\",1\n\"multi\nline\",2\r\n"
                        "z,3\n\n\r\n".encode(), []),
            ("headerless, no last newline", "\n".join(cycle(70)).encode(), []),
            ("one row", b"5\n", []),
            ("fill previous", b"t,v\n1,NA\n".replace(b"NA", b"5") + b"2,NA\n3,\n4,7\n",
             ["--fill", "previous"]),
            ("sharpen", "\n".join(cycle(80, period=31.0)).encode(), ["--sharpen"]),
        ]
        for name, data, args in inputs:
            with self.subTest(name):
                code, whole, errors = run(["-"] + args, stdin=data)
                self.assertEqual(code, 0, errors)
                for piece in (1, 7, 1 << 20):
                    self.assertEqual(feed_slowly(args, data, piece), (code, whole, errors), piece)
                path = self.write("in.csv", data)
                self.assertEqual(run([path, "--follow"] + args),
                                 (code, whole, errors.replace("<stdin>", path)))

    def test_a_bad_line_ends_the_run_after_the_good_lines(self):
        # (name, the good lines, the bad line and the rest, arguments): the
        # output is what a whole run writes for the good lines, the message
        # and exit code those of a whole run on everything, which writes
        # nothing. The header is written once it is known to be one.
        cases = [
            ("not a number", b"close\n1\n2\n", b"3x\n4\n", []),
            ("fields", b"a,close\n1,1\n2,2\n", b"3\n", []),
            ("missing value", b"close\n1\n2\n", b"NA\n", []),
            ("missing before any valid value", b"close\n", b"NA\n1\n", ["--fill", "previous"]),
            ("blank line inside", b"close\n1\n", b"\n2\n", []),
            ("NUL", b"close\n1\n2\n", b"3\x00\n", []),
            ("unclosed quote", b"close\n1\n", b"\"2\n3\n", []),
            ("a header over text", b"", b"v\n1_000\n", []),
        ]
        for name, good, bad, args in cases:
            with self.subTest(name):
                code, output, errors = run(["-"] + args, stdin=good + bad)
                self.assertEqual((code, output), (3, b""), errors)
                if good.count(b"\n") > 1:
                    expected = run(["-"] + args, stdin=good)[1]
                else:
                    expected = good.replace(b"\n", b",dominant_period\n")
                followed = run(["-", "--follow"] + args, stdin=good + bad)
                self.assertEqual(followed, (code, expected, errors))
                self.assertEqual(feed_slowly(args, good + bad, 1), followed)


class Threads(Workspace):
    def test_the_output_does_not_depend_on_the_thread_count(self):
        # Long enough for the library to cut it into chunks.
        values = cycle(600000, period=29.0)
        path = self.write("long.csv", "close\n" + "\n".join(values) + "\n")
        code, default, errors = run([path, "--sharpen"])
        self.assertEqual((code, errors), (0, ""))
        for threads in ("1", "3", "16"):
            with self.subTest(threads=threads):
                self.assertEqual(run([path, "--sharpen", "--threads", threads]), (0, default, ""))
        self.assertEqual(default.count(b"\n"), 600001)

    def test_a_bad_thread_count_is_a_usage_error(self):
        for value in ("0", "-2", "two", "1025", ""):
            with self.subTest(value=value):
                code, output, errors = run(["--threads=" + value, "-"], stdin=b"1\n")
                self.assertEqual((code, output), (2, b""))
                self.assertIn("option --threads takes a number of threads from 1 to 1024", errors)


class SavedState(Workspace):
    """--state: a run continues from the state an earlier run saved."""

    def state_bytes(self, name="state.bin"):
        with open(os.path.join(self.path, name), "rb") as handle:
            return handle.read()

    def test_two_runs_on_a_growing_file_give_the_one_shot_results(self):
        values = cycle(150, period=17.0)
        rows = ["d%d,%s" % (i, v) for i, v in enumerate(values)]
        full = "date,close\n" + "".join(row + "\n" for row in rows)
        half = "date,close\n" + "".join(row + "\n" for row in rows[:71])
        self.assertGrowingRunsGiveOneShot(full, half, [], b"date,close,dominant_period")

    def corrupt_states(self):
        """(name, bytes, library error code) of states the library refuses."""
        self.assertEqual(run([self.write("seed.csv", "\n".join(cycle(60))), "--state", "good.bin"],
                             cwd=self.path)[0], 0)
        # In the format of earlier versions, which the library checks.
        good = earlier_format(self.state_bytes("good.bin"))
        flipped = bytearray(good)
        flipped[500] ^= 0x10
        return [("cut short", good[:-1], 3), ("too long", good + b"\0", 4), ("empty", b"", 3),
                ("wrong magic", b"X" + good[1:], 5), ("changed byte", bytes(flipped), 7),
                ("text", b"not a state\n" * 97, 5)]

    def test_a_state_that_does_not_load_is_refused_and_kept(self):
        library = ctypes.CDLL(STREAM_LIBRARY)
        library.ostrivane_stream_error_text.restype = ctypes.c_char_p
        path = self.write("in.csv", "\n".join(cycle(80)) + "\n")
        for name, content, error in self.corrupt_states():
            with self.subTest(name):
                self.write("state.bin", content)
                reason = library.ostrivane_stream_error_text(error).decode()
                for follow in ([], ["--follow"]):
                    code, output, errors = run([path, "--state", "state.bin"] + follow, cwd=self.path)
                    self.assertEqual((code, output), (3, b""))
                    self.assertEqual(errors, "ostrivane: state.bin: cannot continue from this "
                                             "state file: %s\n" % reason)
                    self.assertEqual(self.state_bytes(), content)

    def test_a_failed_run_leaves_the_state_as_it_was(self):
        values = cycle(60)
        self.write("in.csv", "close\n" + "\n".join(values[:30]) + "\n")
        self.assertEqual(run(["in.csv", "--state", "state.bin"], cwd=self.path)[0], 0)
        saved = self.state_bytes()
        good_rest = "".join(v + "\n" for v in values[30:])
        cases = [
            ("bad new row", "close\n" + "\n".join(values[:40]) + "\nNA\n", [], 3,
             "in.csv:42: column close: missing or non-finite value 'NA'"),
            ("fewer rows than the state", "close\n" + "\n".join(values[:20]) + "\n", [], 3,
             "in.csv: 20 data rows, fewer than the 30 samples the state in state.bin has taken"),
            ("fewer rows, followed", "close\n" + "\n".join(values[:20]) + "\n", ["--follow"], 3,
             "in.csv: 20 data rows, fewer than the 30 samples the state in state.bin has taken"),
            ("other sharpen mode", "close\n" + "\n".join(values[:30]) + "\n" + good_rest, ["--sharpen"], 2,
             "state.bin: the state was saved by a run without --sharpen; continue it without --sharpen"),
            ("output cannot be written", "close\n" + "\n".join(values) + "\n", ["--output", "/dev/full"], 1,
             "/dev/full: cannot write: No space left on device"),
        ]
        for name, content, args, code, message in cases:
            with self.subTest(name):
                self.write("in.csv", content)
                got, _, errors = run(["in.csv", "--state", "state.bin"] + args, cwd=self.path)
                self.assertEqual(got, code, errors)
                self.assertIn(message, errors)
                self.assertEqual(self.state_bytes(), saved)
                self.assertEqual(sorted(os.listdir(self.path)), ["in.csv", "state.bin", "state.bin.lock"])

    def test_a_followed_run_stopped_by_a_signal_saves_the_state_of_the_rows_it_wrote(self):
        # As with `tail -f file | ostrivane - --follow --state s`, whose input
        # never ends: the user stops it. The half-sent line is no row.
        values = cycle(120, period=23.0)
        rows = ["r%d,%s" % (i, v) for i, v in enumerate(values)]
        whole = run([self.write("full.csv", "name,close\n" + "".join(r + "\n" for r in rows))])[1]
        for stop in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=stop.name):
                state = os.path.join(self.path, "state.bin")
                if os.path.exists(state):
                    os.remove(state)
                tool = SlowWriter(["--state", state])
                tool.send(("name,close\n" + "".join(r + "\n" for r in rows[:70])).encode())
                got = tool.read_lines(71)
                tool.send(rows[70][:4].encode())
                tool.process.send_signal(stop)
                code, rest, errors = tool.finish()
                self.assertEqual((code, rest, errors), (-stop, b"", ""))
                written = "".join(line + "\n" for line in got).encode()
                self.assertTrue(whole.startswith(written))
                # Continuing from the saved state gives the rest of the bits.
                code, second, errors = run(["full.csv", "--state", state], cwd=self.path)
                self.assertEqual((code, errors), (0, ""))
                self.assertEqual(written + second.partition(b"\n")[2], whole)

    def test_a_state_the_run_could_not_save_is_refused_before_anything_is_written(self):
        # (name, the --state argument, more arguments, exit code, message):
        # each used to be found only after the results were written, or, for
        # the output and the input, to destroy them with exit code 0.
        self.write("in.csv", "close\n" + "\n".join(cycle(60)) + "\n")
        self.write("once", "")
        os.link(os.path.join(self.path, "once"), os.path.join(self.path, "twice"))
        os.symlink("nowhere/state.bin", os.path.join(self.path, "dangling"))
        os.mkfifo(os.path.join(self.path, "fifo"))
        cases = [
            ("the --output file", "out.csv", ["--output", "out.csv"], 2, "is also the --output file"),
            ("the --output file, spelled otherwise", "./out.csv", ["--output", "out.csv"], 2,
             "is also the --output file"),
            ("the input", "in.csv", [], 2, "is the input file"),
            ("a missing folder", "nodir/state.bin", [], 1, "cannot create a file in nodir"),
            ("a dangling link", "dangling", [], 1, "which does not exist"),
            ("hard links", "once", [], 1, "hard links"),
            ("a pipe", "fifo", [], 2, "a state file must be a regular file"),
            ("standard output", "/dev/stdout", [], 2, "a state file must be a regular file"),
        ]
        before = {name: os.lstat(os.path.join(self.path, name)).st_mtime_ns for name in os.listdir(self.path)}
        for name, state, args, code, message in cases:
            with self.subTest(name):
                got, output, errors = run(["in.csv", "--state", state] + args, cwd=self.path)
                self.assertEqual((got, output), (code, b""), errors)
                self.assertIn(message, errors)
                self.assertEqual(errors.count("\n"), 1, errors)
                self.assertEqual(
                    {n: os.lstat(os.path.join(self.path, n)).st_mtime_ns for n in os.listdir(self.path)},
                    before)


class ValuesForCharts(Workspace):
    """--values writes what the run estimated from, as a chart draws it: the
    column the tool chose, the values after --fill, a date or row number."""

    def test_the_values_are_those_the_run_used(self):
        # (name, input, arguments, the --values file)
        cases = [
            ("two names of one spelling but case", "date,close,Close\n2020-01-01,1,9\n2020-01-02,2,9\n", [],
             "date,close,dominant_period\n2020-01-01,1,0\n2020-01-02,2,0\n"),
            ("a name with blanks around it", "a, b,b\n1,2,3\n4,5,6\n", ["--column", "b"],
             "row,b,dominant_period\n1,3,0\n2,6,0\n"),
            ("a tab delimiter, a quoted date", 'Date\tv\n"2020-01-01, Mon"\t1.5\n', ["--delimiter", "tab"],
             'Date,v,dominant_period\n"2020-01-01, Mon",1.5,0\n'),
            ("a decimal comma", "Date;v\n2020-01-01;1,25\n", ["--delimiter", ";", "--decimal", ","],
             "Date,v,dominant_period\n2020-01-01,1.25,0\n"),
            ("a filled value beyond the float range", "close\n5\n1e39\nNA\n", ["--fill", "previous"],
             "row,close,dominant_period\n1,5,0\n2,5,0\n3,5,0\n"),
            ("prices without a date", "open,high,close\n1,2,3\n2,3,4\n", [],
             "row,close,dominant_period\n1,3,0\n2,4,0\n"),
            ("no header", "7\n8\n", [], "row,column 1,dominant_period\n1,7,0\n2,8,0\n"),
            ("years", "Year,v\n1700,5\n1701,6\n", [], "Year,v,dominant_period\n1700,5,0\n1701,6,0\n"),
            ("keys", "symbol,time,close\nA,1,5\nB,1,6\nA,2,7\n", ["--by", "symbol"],
             "symbol,time,close,dominant_period\nA,1,5,0\nB,1,6,0\nA,2,7,0\n"),
        ]
        for name, content, args, expected in cases:
            with self.subTest(name):
                path = self.write("in.csv", content)
                table = run([path] + args)[1]
                code, output, errors = run([path, "--values", "v.csv"] + args, cwd=self.path)
                self.assertEqual((code, output), (0, table), errors)
                with open(os.path.join(self.path, "v.csv"), "rb") as handle:
                    self.assertEqual(handle.read().decode(), expected)
        # A long series carries its results.
        path = self.write("long.csv", "close\n" + "\n".join(cycle(60)) + "\n")
        run([path, "--values", "v.csv"], cwd=self.path)
        with open(os.path.join(self.path, "v.csv")) as handle:
            last = handle.read().splitlines()[-1].split(",")
        self.assertEqual(last[2], run([path])[1].decode().splitlines()[-1].split(",")[-1])

    def test_refused_before_anything_is_written(self):
        path = self.write("in.csv", "close\n1\n2\n")
        for args, message in ((["--output", "same.csv", "--values", "same.csv"], "is also the --output file"),
                              (["--values", "v.csv", "--state", "s"], "--values writes the samples of a whole run"),
                              (["--values", "v.csv", "--follow"], "--values writes the samples of a whole run")):
            with self.subTest(args=args):
                code, output, errors = run([path] + args, cwd=self.path)
                self.assertEqual((code, output), (2, b""), errors)
                self.assertIn(message, errors)
                self.assertEqual(os.listdir(self.path), ["in.csv"])


class ResumableRuns(Workspace):
    """A job that runs --state on a file that grows, while it is being
    written, perhaps twice at once, perhaps killed: every row reaches the
    results file once, and a state never continues other data."""

    def setUp(self):
        super().setUp()
        self.rows = ["%d,%s" % (i, v) for i, v in enumerate(cycle(400, period=19.0))]
        self.whole = run([self.table(400)])[1]

    def table(self, rows, name="full.csv", tail=""):
        return self.write(name, "i,close\n" + "".join(r + "\n" for r in self.rows[:rows]) + tail)

    def appended(self):
        with open(os.path.join(self.path, "out.csv"), "rb") as handle:
            return handle.read()

    def daily(self, path, *more):
        return run([path, "--state", "s", "--append", "out.csv"] + list(more), cwd=self.path)

    def test_a_line_still_being_written_is_left_for_the_next_run(self):
        line = self.rows[300] + "\n"
        for follow in ([], ["--follow"]):
            for cut in range(len(line) + 1):
                with self.subTest(follow=follow, cut=cut):
                    for name in ("s", "out.csv"):
                        if os.path.exists(os.path.join(self.path, name)):
                            os.remove(os.path.join(self.path, name))
                    code, _, errors = self.daily(self.table(300, "grow.csv", line[:cut]), *follow)
                    self.assertEqual(code, 0, errors)
                    self.assertEqual(self.daily(self.table(400, "grow.csv"), *follow)[0], 0)
                    self.assertEqual(self.appended(), self.whole)

        # A record whose quoted field spans lines, cut inside the quotes.
        rows = ['"note %d\nmore",%s' % (i, value) for i, value in enumerate(cycle(120, period=17.0))]
        full = "note,close\n" + "".join(r + "\n" for r in rows)
        whole = run([self.write("notes.csv", full)])[1]
        for follow in ([], ["--follow"]):
            with self.subTest("quoted", follow=follow):
                for name in ("s", "out.csv"):
                    if os.path.exists(os.path.join(self.path, name)):
                        os.remove(os.path.join(self.path, name))
                cut = full.index("more", full.index('"note 100')) - 1
                code, _, errors = self.daily(self.write("grow.csv", full[:cut]), *follow)
                self.assertEqual(code, 0, errors)
                self.assertEqual(self.daily(self.write("grow.csv", full), *follow)[0], 0)
                self.assertEqual(self.appended(), whole)

    def test_a_second_run_on_the_state_is_refused_or_waits(self):
        import fcntl
        self.table(400)
        with open(os.path.join(self.path, "s.lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            self.assertEqual(self.daily("full.csv"), (4, b"", "ostrivane: s: another run is using this state "
                                                          "(it holds s.lock); let it end, or give --wait to wait for it\n"))
            waiting = subprocess.Popen([TOOL, "full.csv", "--state", "s", "--append", "out.csv", "--wait"],
                                       cwd=self.path, stderr=subprocess.PIPE)
            time.sleep(0.3)
            self.assertIsNone(waiting.poll())
        self.assertEqual(waiting.wait(timeout=30), 0)
        self.assertEqual(self.appended(), self.whole)

    def test_the_results_file_holds_each_row_once(self):
        self.assertEqual(self.daily(self.table(200))[0], 0)
        committed = self.appended()
        # A run killed after it wrote but before it saved the state: its
        # bytes past the committed length are removed and written again.
        with open(os.path.join(self.path, "out.csv"), "ab") as handle:
            handle.write(b"201,99,28\n202,9")
        code, output, errors = self.daily(self.table(400))
        self.assertEqual((code, output), (0, b""))
        self.assertIn("out.csv: removed 15 bytes that an interrupted run wrote", errors)
        self.assertEqual(self.appended(), self.whole)
        self.assertTrue(self.whole.startswith(committed))
        # Nothing new: nothing written, the header not again.
        self.assertEqual(self.daily(self.table(400)), (0, b"", ""))
        self.assertEqual(self.appended(), self.whole)

        # (name, what is done to out.csv, other arguments, exit code, message)
        cases = [
            ("cut", lambda data: data[:-5], [], 3, "out.csv: %d bytes, fewer than the %d the state has committed"
             % (len(self.whole) - 5, len(self.whole))),
            ("changed", lambda data: data[:-3] + b"9\n\n", [], 3, "out.csv: its committed results are not those "
             "the state saw"),
            ("without --state", None, ["--state"], 2, "--append keeps its file exactly once with the state"),
        ]
        for name, change, args, code, message in cases:
            with self.subTest(name):
                if change:
                    with open(os.path.join(self.path, "out.csv"), "wb") as handle:
                        handle.write(change(self.whole))
                argv = ["full.csv", "--append", "out.csv"] + ([] if args else ["--state", "s"])
                got, output, errors = run(argv, cwd=self.path)
                self.assertEqual((got, output), (code, b""), errors)
                self.assertIn(message, errors)
        # The results file can be neither the input nor the state.
        for target in ("full.csv", "s", "./s.lock"):
            with self.subTest(append=target):
                got = run(["full.csv", "--state", "s", "--append", target], cwd=self.path)
                self.assertEqual(got[:2], (2, b""), got[2])
                self.assertIn("give --append another file", got[2])
        # A file that no state records may hold rows a first run writes.
        self.write("other.csv", "i,close,dominant_period\n")
        self.assertEqual(run(["full.csv", "--state", "new", "--append", "other.csv"], cwd=self.path)[0], 2)

    def test_a_state_refuses_other_data(self):
        self.assertEqual(run([self.table(300), "--state", "s"], cwd=self.path)[0], 0)
        saved = self.state_bytes()
        changed = list(self.rows)
        changed[150] = "150,1.5"
        cases = [
            ("another column", ["--column", "i"], "full.csv: the series is column 'i', but the state in s was "
             "taken from column 'close'"),
            ("a changed row", [self.write("changed.csv", "i,close\n" + "\n".join(changed) + "\n")],
             "the first 300 data rows are not the samples the state in s has taken"),
            ("a removed row", [self.write("removed.csv", "i,close\n" + "\n".join(self.rows[1:]) + "\n")],
             "the first 300 data rows are not the samples"),
            ("no header", [self.write("bare.csv", "\n".join(self.rows) + "\n")],
             "the series is column number 2, but the state in s was taken from column 'close'"),
        ]
        self.table(400)
        for name, args, message in cases:
            for follow in ([], ["--follow"]):
                with self.subTest(name, follow=follow):
                    inputs = [] if args[0].endswith(".csv") else ["full.csv"]
                    code, output, errors = run(inputs + args + ["--state", "s"] + follow, cwd=self.path)
                    self.assertEqual((code, output), (3, b""), errors)
                    self.assertIn(message, errors)
                    self.assertEqual(self.state_bytes(), saved)
        # A state saved by an earlier version, which recorded neither,
        # continues as before and is saved in the new format.
        self.write("s", earlier_format(saved))
        code, output, _ = run(["full.csv", "--state", "s"], cwd=self.path)
        self.assertEqual((code, output), (0, b"i,close,dominant_period\n" + self.whole.split(b"\n", 301)[-1]))
        self.assertEqual(parse_run_state(self.state_bytes())["column"], b"nclose")

    def state_bytes(self):
        with open(os.path.join(self.path, "s"), "rb") as handle:
            return handle.read()

    def test_a_followed_run_saves_the_rows_before_a_bad_one(self):
        self.write("bad.csv", "i,close\n" + "".join(r + "\n" for r in self.rows[:250]) + "250,x\n")
        code, _, errors = run(["bad.csv", "--follow", "--state", "s", "--append", "out.csv"], cwd=self.path)
        self.assertEqual(code, 3, errors)
        self.assertIn("bad.csv:252: column close: 'x' is not a number", errors)
        self.assertEqual(self.daily(self.table(400), "--follow")[0], 0)
        self.assertEqual(self.appended(), self.whole)

    def test_a_failed_write_names_its_cause(self):
        with open("/dev/full", "wb") as full:
            process = subprocess.run([TOOL, self.table(400), "--follow"], stdout=full, stderr=subprocess.PIPE)
        self.assertEqual((process.returncode, process.stderr),
                         (1, b"ostrivane: <stdout>: cannot write: No space left on device\n"))

    def test_a_stop_signal_ends_a_followed_run_whose_output_blocks(self):
        big = ["%d,%s" % (i, v) for i, v in enumerate(cycle(60000, period=23.0))]
        self.write("big.csv", "i,close\n" + "".join(r + "\n" for r in big))
        whole = run(["big.csv"], cwd=self.path)[1]
        for stop in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=stop.name):
                if os.path.exists(os.path.join(self.path, "s")):
                    os.remove(os.path.join(self.path, "s"))
                # Nobody reads the output until the tool has stopped.
                reading, writing = os.pipe()
                process = subprocess.Popen([TOOL, "big.csv", "--follow", "--state", "s"], stdout=writing,
                                           stderr=subprocess.PIPE, cwd=self.path, preexec_fn=default_stop_signals)
                os.close(writing)
                # Once the pipe is full, the tool is blocked in its output.
                deadline = time.monotonic() + 30
                while pipe_holds(reading) < 60000 and time.monotonic() < deadline:
                    time.sleep(0.02)
                self.assertIsNone(process.poll())
                process.send_signal(stop)
                process.wait(timeout=30)
                self.assertEqual(process.returncode, -stop)
                written = b""
                while True:
                    chunk = os.read(reading, 1 << 16)
                    if not chunk:
                        break
                    written += chunk
                os.close(reading)
                self.assertTrue(written.endswith(b"\n") and whole.startswith(written))
                # The state is that of the rows written: the next run writes the rest.
                code, rest, errors = run(["big.csv", "--state", "s"], cwd=self.path)
                self.assertEqual((code, errors), (0, ""))
                self.assertEqual(written + rest.partition(b"\n")[2], whole)

    def test_a_stop_signal_while_old_rows_are_passed_over_ends_by_the_signal(self):
        self.assertEqual(run([self.table(400), "--state", "s"], cwd=self.path)[0], 0)
        saved = self.state_bytes()
        tool = SlowWriter(["--state", "s"], cwd=self.path)
        tool.send(("i,close\n" + "".join(r + "\n" for r in self.rows[:100])).encode())
        # The header is written when the first rows have been passed over.
        self.assertEqual(tool.read_lines(1), ["i,close,dominant_period"])
        tool.process.send_signal(signal.SIGINT)
        self.assertEqual(tool.finish(), (-signal.SIGINT, b"", ""))
        self.assertEqual(self.state_bytes(), saved)

    def test_a_followed_run_killed_loses_at_most_a_checkpoint(self):
        tool = SlowWriter(["--state", "s", "--append", "out.csv"], cwd=self.path)
        tool.send(("i,close\n" + "".join(r + "\n" for r in self.rows[:200])).encode())
        time.sleep(1.5)  # past the checkpoint of a second
        tool.send(("".join(r + "\n" for r in self.rows[200:250])).encode())
        # The checkpoint comes once these rows are written; a busy machine
        # may take a while to get there.
        committed = len(b"".join(self.whole.split(b"\n")[:201]))

        def checkpointed():
            try:
                return parse_run_state(self.state_bytes())["results"][0] >= committed
            except (OSError, AssertionError, struct.error):
                return False

        deadline = time.monotonic() + 30
        while not checkpointed() and time.monotonic() < deadline:
            time.sleep(0.05)
        tool.process.kill()
        tool.finish()
        self.assertGreaterEqual(parse_run_state(self.state_bytes())["results"][0], committed)
        self.assertEqual(self.daily(self.table(400), "--follow")[0], 0)
        self.assertEqual(self.appended(), self.whole)


def crc32c(data):
    """CRC-32C, bit by bit: the checksum of the saved formats."""
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ (0x82F63B78 if crc & 1 else 0)
    return crc ^ 0xFFFFFFFF


def parse_run_state(data):
    """The fields of a --state file, read by its documented layout: a dict of
    flags, column, key_column, results ((length, tail checksum) or None) and
    entries [(key bytes, digest or None, saved state bytes)]."""
    assert data[:8] == b"OSTVRUNS", data[:8]
    version, flags = struct.unpack_from("<II", data, 8)
    assert version == 1
    assert struct.unpack_from("<I", data, len(data) - 4)[0] == crc32c(data[:-4])
    at = 16

    def text():
        nonlocal at
        (length,) = struct.unpack_from("<I", data, at)
        at += 4 + length
        return data[at - length:at]

    column, key_column = text(), text()
    length, tail = struct.unpack_from("<QI", data, at)
    (count,) = struct.unpack_from("<I", data, at + 12)
    at += 16
    entries = []
    for _ in range(count):
        key = text()
        digested, digest = struct.unpack_from("<IQ", data, at)
        at += 12
        entries.append((key, digest if digested else None, text()))
    assert at == len(data) - 4
    return {"flags": flags, "column": column, "key_column": key_column,
            "results": (length, tail) if flags & 2 else None, "entries": entries}


def earlier_format(data):
    """The same states in the files of the tool's earlier versions: the
    library's saved state of one series, or the OSTVKEYS file of many keys."""
    fields = parse_run_state(data)
    if not fields["flags"] & 1:
        return fields["entries"][0][2]
    return keyed_state([(key, state) for key, _, state in fields["entries"]])


def parse_keyed_state(data):
    """(version, [(key bytes, saved state bytes)]) of a --by state file, read
    by its documented layout."""
    assert data[:8] == b"OSTVKEYS", data[:8]
    version, count = struct.unpack_from("<II", data, 8)
    assert struct.unpack_from("<I", data, len(data) - 4)[0] == crc32c(data[:-4])
    entries, at = [], 16
    for _ in range(count):
        (length,) = struct.unpack_from("<I", data, at)
        key = data[at + 4:at + 4 + length]
        (size,) = struct.unpack_from("<I", data, at + 4 + length)
        entries.append((key, data[at + 8 + length:at + 8 + length + size]))
        at += 8 + length + size
    assert at == len(data) - 4
    return version, entries


def keyed_state(entries, version=1, count=None):
    """A --by state file of (key bytes, state bytes) entries as given, with
    a correct checksum whatever the rest holds."""
    body = b"OSTVKEYS" + struct.pack("<II", version, len(entries) if count is None else count)
    for key, state in entries:
        body += struct.pack("<I", len(key)) + key + struct.pack("<I", len(state)) + state
    return body + struct.pack("<I", crc32c(body))


# Keys of every awkward kind: cases that differ only in case, a quoted one
# with the delimiter and a quote inside, one that looks like a number, UTF-8.
KEYS = ["AAPL", "abc", "ABC", '"x, ""y"""', "7", "Z\u00fcrich", "e"]


def keyed_rows(lengths, seed, gap_every=0):
    """Rows 'key,row number,value' of the KEYS with these numbers of rows,
    interleaved at random: (rows, the key of each row). Each key's series has
    its own level and period; with gap_every, every such row of a key but its
    first is NA."""
    generator = random.Random(seed)
    order = [k for k, length in enumerate(lengths) for _ in range(length)]
    generator.shuffle(order)
    taken = [0] * len(lengths)
    rows = []
    for number, k in enumerate(order):
        i = taken[k]
        taken[k] += 1
        value = "%.3f" % (100.0 * (k + 1) + 5.0 * math.sin(2.0 * math.pi * i / (9.0 + 5.0 * k)))
        if gap_every and i > 0 and i % gap_every == 0:
            value = "NA"
        rows.append("%s,%d,%s" % (KEYS[k], number, value))
    return rows, order


class ByKey(Workspace):
    """--by: every key's rows give the bytes of a run on them alone."""

    def run_alone(self, header, rows, keys, args):
        """The output lines of a run on each key's rows alone: {key: lines}."""
        lines = {}
        for key in sorted(set(keys)):
            own = [row for row, k in zip(rows, keys) if k == key]
            path = self.write("alone.csv", "".join(line + "\n" for line in ([header] if header else []) + own))
            code, output, errors = run([path] + args)
            self.assertEqual(code, 0, errors)
            lines[key] = output.decode().splitlines(keepends=True)[1 if header else 0:]
        return lines

    def expected_together(self, header, rows, keys, args):
        """What --by must write: each row in its place, as its key's own run wrote it."""
        alone = self.run_alone(header, rows, keys, args)
        taken = {key: 0 for key in alone}
        out = [header + ",dominant_period\n"] if header else []
        for key in keys:
            out.append(alone[key][taken[key]])
            taken[key] += 1
        return "".join(out).encode()

    def test_each_key_gives_the_bytes_of_a_run_on_its_rows_alone(self):
        lengths = [1, 2, 47, 48, 49, 150, 300]
        plain, plain_keys = keyed_rows(lengths, seed=3)
        gappy, gappy_keys = keyed_rows(lengths, seed=4, gap_every=7)
        # A lone row of text alone would be a header.
        bare, bare_keys = keyed_rows([2] + lengths[1:], seed=5)
        # (name, header, rows, their keys, arguments of both runs, of the --by run only)
        cases = [
            ("by name", "symbol,n,close", plain, plain_keys, [], ["--by", "symbol"]),
            ("sharpen", "symbol,n,close", plain, plain_keys, ["--sharpen"], ["--by", "symbol"]),
            ("fill previous from the key's own rows", "symbol,n,close", gappy, gappy_keys,
             ["--fill", "previous"], ["--by", "symbol"]),
            ("headerless, by number", None, bare, bare_keys, [], ["--by", "1"]),
            ("followed", "symbol,n,close", plain, plain_keys, [], ["--by", "#1", "--follow"]),
            ("one thread", "symbol,n,close", plain, plain_keys, [], ["--by", "symbol", "--threads", "1"]),
            ("three threads", "symbol,n,close", plain, plain_keys, [], ["--by", "symbol", "--threads", "3"]),
        ]
        for name, header, rows, keys, args, by in cases:
            with self.subTest(name):
                expected = self.expected_together(header, rows, keys, args)
                path = self.write("in.csv", "".join(line + "\n" for line in ([header] if header else []) + rows))
                code, output, errors = run([path] + args + by)
                self.assertEqual((code, errors.count("\n")), (0, 1 if "--fill" in args else 0), errors)
                self.assertEqual(output, expected)

    def test_two_runs_on_a_growing_table_give_the_one_shot_results(self):
        # The second run brings new rows of old keys and a key of its own.
        rows, keys = keyed_rows([60, 90, 120, 0, 0, 0, 40], seed=5)
        cut = len(rows) * 6 // 10
        rows = [row for i, row in enumerate(rows) if keys[i] != 6 or i >= cut]
        cut = len([i for i in range(cut) if keys[i] != 6])
        full = "symbol,n,close\n" + "".join(row + "\n" for row in rows)
        half = "symbol,n,close\n" + "".join(row + "\n" for row in rows[:cut])
        self.assertNotIn("\ne,", half)
        self.assertIn("\ne,", full)
        self.assertGrowingRunsGiveOneShot(full, half, ["--by", "symbol"], b"symbol,n,close,dominant_period")

    def test_the_state_file_holds_each_keys_own_saved_state_in_key_order(self):
        rows, keys = keyed_rows([5, 9, 30, 1, 2, 70, 3], seed=6)
        path = self.write("in.csv", "symbol,n,close\n" + "".join(row + "\n" for row in rows))
        self.assertEqual(run([path, "--by", "symbol", "--state", "keyed.bin"], cwd=self.path)[0], 0)
        with open(os.path.join(self.path, "keyed.bin"), "rb") as handle:
            fields = parse_run_state(handle.read())
        self.assertEqual((fields["flags"], fields["column"], fields["key_column"]), (1, b"nclose", b"nsymbol"))
        entries = [(key, state) for key, _, state in fields["entries"]]
        expected = []
        for k, written in enumerate(KEYS):
            own = [row for row, key in zip(rows, keys) if key == k]
            self.write("alone.csv", "symbol,n,close\n" + "".join(row + "\n" for row in own))
            if os.path.exists(os.path.join(self.path, "alone.bin")):
                os.remove(os.path.join(self.path, "alone.bin"))
            self.assertEqual(run(["alone.csv", "--state", "alone.bin"], cwd=self.path)[0], 0)
            with open(os.path.join(self.path, "alone.bin"), "rb") as handle:
                read = written[1:-1].replace('""', '"') if written.startswith('"') else written
                expected.append((read.encode(), parse_run_state(handle.read())["entries"][0][2]))
        self.assertEqual(entries, sorted(expected))

    def good_keyed_state(self, args=()):
        """A small table and the --by state a run over it saved."""
        rows, _ = keyed_rows([20, 30, 40], seed=7)
        self.write("in.csv", "symbol,n,close\n" + "".join(row + "\n" for row in rows))
        name = "good%d.bin" % len(args)
        self.assertEqual(run(["in.csv", "--by", "symbol", "--state", name] + list(args), cwd=self.path)[0], 0)
        with open(os.path.join(self.path, name), "rb") as handle:
            return handle.read()

    def test_a_keyed_state_that_does_not_read_is_refused_and_kept(self):
        library = ctypes.CDLL(STREAM_LIBRARY)
        library.ostrivane_stream_error_text.restype = ctypes.c_char_p
        # In the format of earlier versions, which still loads.
        good = earlier_format(self.good_keyed_state())
        sharpened = earlier_format(self.good_keyed_state(["--sharpen"]))
        _, entries = parse_keyed_state(good)
        flipped = bytearray(good)
        flipped[100] ^= 0x10
        damaged_state = bytearray(entries[1][1])
        damaged_state[500] ^= 0x10
        padded = keyed_state(entries)[:-4] + b"\0\0"  # two bytes after the last entry
        self.assertEqual(run(["in.csv", "--state", "single.bin"], cwd=self.path)[0], 0)
        with open(os.path.join(self.path, "single.bin"), "rb") as handle:
            single = earlier_format(handle.read())
        # (name, state bytes, exit code, what follows "state.bin: ")
        cases = [
            ("cut short", good[:-1], 3, "cannot continue from this state file: the file is damaged or cut short "
                                        "(checksum mismatch)"),
            ("only the magic number", good[:8], 3, "cannot continue from this state file: the file is cut short "
                                                   "(8 bytes, fewer than the 20 of an empty one)"),
            ("empty", b"", 3, "cannot continue from this state file: the file is cut short (0 bytes, fewer "
                              "than the 20 of an empty one)"),
            ("a changed byte", bytes(flipped), 3, "cannot continue from this state file: the file is damaged "
                                                  "or cut short (checksum mismatch)"),
            ("a newer version", keyed_state(entries, version=2), 3,
             "cannot continue from this state file: format version 2, which this tool cannot read (it reads "
             "version 1)"),
            ("more keys counted than held", keyed_state(entries, count=4), 3,
             "cannot continue from this state file: entry 4 runs past the end of the file"),
            ("a repeated key", keyed_state(entries[:2] + entries[1:]), 3,
             "cannot continue from this state file: entry 3 is out of order or repeats a key"),
            ("keys out of order", keyed_state(entries[::-1]), 3,
             "cannot continue from this state file: entry 2 is out of order or repeats a key"),
            ("an empty key", keyed_state([(b"", entries[0][1])]), 3,
             "cannot continue from this state file: entry 1 has an empty key"),
            ("bytes after the last key", padded + struct.pack("<I", crc32c(padded)), 3,
             "cannot continue from this state file: 2 bytes after the last of the file's 3 keys"),
            ("a damaged state inside", keyed_state([entries[0], (entries[1][0], bytes(damaged_state)), entries[2]]),
             3, "cannot continue from this state file: key 'ABC': %s" % library.ostrivane_stream_error_text(7).decode()),
            ("one series' state", single, 2, "holds the state of one series, saved by a run without --by; "
                                             "continue it without --by, or start another state file"),
            ("another file", b"not a state\n" * 97, 3, "cannot continue from this state file: not a state file "
                                                      "(neither many keys' states nor one series')"),
            ("the other sharpen mode", sharpened, 2, "key 'AAPL': the state was saved by a run with --sharpen; "
                                                     "continue it with --sharpen, or start another state file"),
        ]
        for name, content, code, message in cases:
            with self.subTest(name):
                self.write("state.bin", content)
                for follow in ([], ["--follow"]):
                    got, output, errors = run(["in.csv", "--by", "symbol", "--state", "state.bin"] + follow,
                                              cwd=self.path)
                    self.assertEqual((got, output, errors), (code, b"", "ostrivane: state.bin: %s\n" % message))
                    with open(os.path.join(self.path, "state.bin"), "rb") as handle:
                        self.assertEqual(handle.read(), content)
        # And a keyed state is no state for a run without --by.
        self.assertEqual(run(["in.csv", "--state", "good0.bin"], cwd=self.path),
                         (2, b"", "ostrivane: good0.bin: holds the states of many keys, saved by a run with --by; "
                                  "continue it with the same --by, or start another state file\n"))

    def test_a_key_with_fewer_rows_than_its_state_is_refused_and_the_state_kept(self):
        saved = self.good_keyed_state()
        rows, keys = keyed_rows([20, 30, 40], seed=7)
        cases = [
            ("a key lost rows", [row for i, row in enumerate(rows) if not (keys[i] == 1 and i > len(rows) // 2)],
             "key 'abc': "),
            ("a key is gone", [row for i, row in enumerate(rows) if keys[i] != 2], "key 'ABC': 0 data rows, fewer"),
        ]
        for name, kept, fragment in cases:
            for follow in ([], ["--follow"]):
                with self.subTest(name, follow=follow):
                    self.write("in.csv", "symbol,n,close\n" + "".join(row + "\n" for row in kept))
                    self.write("state.bin", saved)
                    code, _, errors = run(["in.csv", "--by", "symbol", "--state", "state.bin"] + follow, cwd=self.path)
                    self.assertEqual(code, 3, errors)
                    self.assertIn("ostrivane: in.csv: " + fragment, errors)
                    self.assertIn("samples the state in state.bin has taken", errors)
                    with open(os.path.join(self.path, "state.bin"), "rb") as handle:
                        self.assertEqual(handle.read(), saved)


def piece_value(i):
    """A sample with a cycle in it, as short decimal text."""
    return "%.2f" % (100.0 + 5.0 * math.sin(2.0 * math.pi * i / 17.0) + (i % 7) * 0.1)


class InPieces(Workspace):
    """A long input is read and written in pieces side by side; cut into
    pieces of a few bytes (OSTRIVANE_TEST_PIECE_BYTES), small inputs give
    the bytes, the messages and the files of a run that reads them in one
    pass, on one thread or many."""

    SETTINGS = [(pieces, threads) for pieces in ("1", "3", "17", "256") for threads in ("1", "4")]

    def run_in(self, args, pieces=None, files=()):
        """(code, stdout, stderr, {file: bytes or None}) of a run in the
        workspace, with the given piece size; the files are read and removed."""
        environment = dict(os.environ)
        environment.pop("OSTRIVANE_TEST_PIECE_BYTES", None)
        if pieces is not None:
            environment["OSTRIVANE_TEST_PIECE_BYTES"] = pieces
        process = subprocess.run([TOOL] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 cwd=self.path, env=environment, timeout=120)
        contents = {}
        for name in files:
            path = os.path.join(self.path, name)
            contents[name] = None
            if os.path.exists(path):
                with open(path, "rb") as handle:
                    contents[name] = handle.read()
                os.remove(path)
        return process.returncode, process.stdout, process.stderr.decode("utf-8", "replace"), contents

    def assertPiecesGiveOnePass(self, args, files=(), expected_code=None, fragment=None):
        one_pass = self.run_in(args, files=files)
        if expected_code is not None:
            self.assertEqual(one_pass[0], expected_code, one_pass[2])
        if fragment is not None:
            self.assertIn(fragment, one_pass[2])
        for pieces, threads in self.SETTINGS:
            with self.subTest(pieces=pieces, threads=threads):
                self.assertEqual(self.run_in(args + ["--threads", threads], pieces, files), one_pass)

    def test_pieces_give_the_bytes_and_the_first_fault_of_one_pass(self):
        rows = range(120)
        quoted = "name,close\n" + "".join(
            ('"a,\nb ""%d""\n",' % i if i % 3 == 0 else "plain %d," % i) + piece_value(i) + "\n" for i in rows)
        # A piece that starts inside such a field reads rows that are not there.
        rows_in_quotes = "name,close\n" + "".join(
            ('"x\nfoo,%s\nbaz",' % piece_value(i + 1) if i % 2 else "plain,") + piece_value(i) + "\n" for i in rows)
        crlf = "\ufeffv\r\n" + "".join(piece_value(i) + "\r\n" for i in rows)
        gappy = "v\n" + "".join(("NA" if i % 4 == 1 or 30 <= i < 50 else piece_value(i)) + "\n" for i in rows)

        def with_bad(lines):
            return "v\n" + "".join((lines[i] if i in lines else piece_value(i)) + "\n" for i in rows)

        keyed = "symbol,date,close\n" + "".join(
            '%s,2024-01-%02d,%s\n' % ('"k ""%d"""' % (i % 3) if i % 5 == 0 else "k%d" % (i % 4), 1 + i % 28,
                                      "NA" if i % 9 == 8 else piece_value(i)) for i in rows)
        semicolons = "when;close\n" + "".join('"%d;\n";%s\n' % (i, piece_value(i).replace(".", ",")) for i in rows)
        # (name, input, arguments, files written, exit code, a fragment of the message)
        cases = [
            ("quoted line endings and delimiters", quoted, [], (), 0, None),
            ("rows inside quotes", rows_in_quotes, [], (), 0, None),
            ("CRLF after a byte-order mark", crlf, [], (), 0, None),
            ("fill previous across pieces", gappy, ["--fill", "previous"], (), 0, "filled 45 missing"),
            ("a bad line before a later one", with_bad({23: "x", 101: "1,2"}), [], (), 3, "in.csv:25: column v:"),
            ("a bad line late", with_bad({101: "1,2"}), [], (), 3, "in.csv:103: 2 fields where the header has 1"),
            ("a blank line inside", with_bad({90: ""}), [], (), 3, "in.csv:92: blank line inside the data"),
            ("nothing to fill from", with_bad({0: "NA"}), ["--fill", "previous"], (), 3, "in.csv:2:"),
            ("keys across pieces", keyed, ["--by", "symbol", "--fill", "previous", "--values", "values.csv"],
             ("values.csv",), 0, "filled 13 missing"),
            ("a new key with nothing to fill from", keyed + "new,2024-02-01,NA\n", ["--by", "symbol", "--fill", "previous"],
             (), 3, "in.csv:122: key 'new':"),
            ("semicolons and decimal commas", semicolons,
             ["--delimiter", ";", "--decimal", ",", "--output", "out.csv", "--values", "values.csv"],
             ("out.csv", "values.csv"), 0, None),
        ]
        for name, content, args, files, code, fragment in cases:
            with self.subTest(name):
                self.write("in.csv", content)
                self.assertPiecesGiveOnePass(["in.csv"] + args, files, code, fragment)

    def test_a_growing_input_continued_from_its_state_gives_the_files_of_one_pass(self):
        keys = ["k%d" % (i % 5) for i in range(300)]
        lines = ["%s,%s\n" % (key, piece_value(i)) for i, key in enumerate(keys)]
        for args in ([], ["--by", "symbol"]):
            with self.subTest(args=args):
                outcomes = []
                for pieces, threads in [(None, "1")] + self.SETTINGS:
                    runs = []
                    for end in (130, 300):
                        self.write("in.csv", "symbol,close\n" + "".join(lines[:end]))
                        # The last run leaves the files for the comparison.
                        files = ("state.bin", "results.csv") if end == 300 else ()
                        runs.append(self.run_in(["in.csv", "--state", "state.bin", "--append", "results.csv",
                                                 "--threads", threads] + args, pieces, files))
                    outcomes.append(runs)
                    self.assertEqual(runs[-1][0], 0, runs[-1][2])
                for outcome in outcomes[1:]:
                    self.assertEqual(outcome, outcomes[0])


def main():
    global TOOL, LIBRARY, STREAM_LIBRARY, DATA
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--stream-library", required=True)
    parser.add_argument("--data", required=True)
    options, rest = parser.parse_known_args()
    TOOL, LIBRARY, STREAM_LIBRARY, DATA = (
        os.path.abspath(p) for p in (options.tool, options.library, options.stream_library, options.data))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
