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
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest

TOOL = LIBRARY = DATA = None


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
        # quoted number, trailing blank lines and no final newline on a row.
        text = "\ufeffvalue\r\n+1e2\n 99.5 \r\n\"101\"\n1.005E+02\r\n-0\n100.\n.5e3\n\n\r\n"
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
        for name, lines, header in (("headered CSV", ["date,close"] + dated, "date,close"),
                                    ("headerless date,value", dated, None),
                                    ("headerless numbers", values, None),
                                    ("one column with a name", ["price"] + values, "price")):
            with self.subTest(name):
                path = self.write("in.csv", "\n".join(lines) + "\n")
                code, output, errors = run([path])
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
    ("CR-only line endings", b"close\r1\r2\r", [], 3, "in.csv:1: line ends in a lone carriage return"),
    ("binary with NUL", b"close\n1\n" + bytes(random.Random(5).randrange(256) for _ in range(4096)) + b"\0",
     [], 3, "in.csv:3: binary data (a NUL byte)"),
    ("huge field", HEADER + b"2020-01-02," + b"7" * 100 + b"x" * (8 << 20) + b"\n", [], 3,
     "in.csv:3: column close: '" + "7" * 40 + "'... (8388708 bytes) is not a number"),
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
     "in.csv: the column name 'close' fits columns 2 and 3; pick one by number"),
    ("unknown option", HEADER, ["--sharp"], 2, "ostrivane: unknown option '--sharp'"),
    ("bad fill", HEADER, ["--fill", "zero"], 2, "option --fill takes 'previous', not 'zero'"),
    ("option without value", HEADER, ["--column"], 2, "option --column needs a value"),
    ("repeated option", HEADER, ["--column", "1", "--column", "2"], 2, "option --column given twice"),
    ("two inputs", HEADER, ["other.csv"], 2, "more than one input file given"),
    ("a semicolon file read with commas", b"Datum;Schluss\n2020-01-01;100,25\n", [], 3,
     "in.csv:1: column 1: 'Datum;Schluss' is not a number (line 1 was read as data: a first line is "
     "a header only when some column has text there and a number below it) (the first line holds "
     "';' but no ',': for fields separated by ';', give --delimiter ';')"),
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
]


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
        self.assertIn(b"--fill previous", output)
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
        # pipe holds it mid-run, with its temporary file beside the target.
        process = subprocess.Popen([TOOL, "--output", self.target, "-"], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        process.stdin.write(b"close\n1\n2\n")
        process.stdin.flush()
        deadline = time.monotonic() + 30
        while len(os.listdir(self.path)) < 2 and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertEqual(len(os.listdir(self.path)), 2, "no temporary file appeared")
        time.sleep(0.2)  # let it reach the read
        process.send_signal(signal.SIGTERM)
        process.communicate(timeout=30)
        self.assertEqual(process.returncode, -signal.SIGTERM)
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
        deadline = time.monotonic() + 30
        while not self.leftovers() and time.monotonic() < deadline:
            time.sleep(0.01)
        process.send_signal(signal.SIGHUP)
        time.sleep(0.2)
        _, errors = process.communicate(text[100:], timeout=60)
        self.assertEqual(process.returncode, 0, errors)
        with open(target, "rb") as handle:
            self.assertEqual(handle.read(), self.expected)


def main():
    global TOOL, LIBRARY, DATA
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--data", required=True)
    options, rest = parser.parse_known_args()
    TOOL, LIBRARY, DATA = (os.path.abspath(p) for p in (options.tool, options.library, options.data))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
