"""python3 -m ostrivane: CSV in, the same rows with dominant_period appended out."""

import os
import stat
import subprocess
import sys

import numpy as np
import pytest

import ostrivane
from helpers import SUNSPOTS, run_cli, run_python, sinusoid, source_env
from ostrivane import _csv

VALUES = [f"{v:.3f}" for v in sinusoid(60).astype(np.float64)]


def expected(rows, values, header=None, sharpen=False):
    """The output for raw rows whose chosen cells hold values."""
    periods = ostrivane.dominant_period(np.array(values, dtype=np.float32), sharpen=sharpen)
    lines = [header + ",dominant_period"] if header is not None else []
    lines += [f"{row},{np.format_float_positional(p, unique=True, trim='-')}"
              for row, p in zip(rows, periods)]
    return ("\n".join(lines) + "\n").encode()


def test_results_print_as_shortest_floats():
    code, out, err = run_cli(["-"], "\n".join(VALUES).encode())
    assert code == 0 and err == ""
    rows = out.decode().splitlines()
    assert rows[0] == f"{VALUES[0]},0" and rows[3] == f"{VALUES[3]},28"
    periods = ostrivane.dominant_period(np.array(VALUES, dtype=np.float32))
    for row, period in zip(rows, periods):
        text = row.rsplit(",", 1)[1]
        assert np.float32(text) == period and len(text) <= len(repr(float(period)))


def csv_with_quotes():
    """Header, a close column to find by default, quoted fields to pass through."""
    rows = []
    for i, v in enumerate(VALUES):
        label = f'"row {i}, ""quoted"""' if i % 7 == 0 else f"row{i}"
        if i == 10:
            label = '"two\nlines"'
        rows.append(f"{label},{i},{v}")
    return "label,n,Close", rows


HEADER, ROWS = csv_with_quotes()
DEFAULT_OUTPUT = expected(ROWS, VALUES, HEADER)


@pytest.mark.parametrize(
    "text, args",
    [
        pytest.param("\n".join([HEADER, *ROWS]) + "\n", [], id="LF, close column by default"),
        pytest.param("\r\n".join([HEADER, *ROWS]) + "\r\n", [], id="CRLF"),
        pytest.param("".join(r + ("\r\n" if i % 2 else "\n") for i, r in enumerate([HEADER, *ROWS])),
                     [], id="mixed line endings"),
        pytest.param("\ufeff" + "\n".join([HEADER, *ROWS]), [], id="BOM, no final newline"),
        pytest.param("\n".join([HEADER, *ROWS]) + "\n\n\r\n\n", [], id="blank lines at the end"),
        pytest.param("\n".join([HEADER, *ROWS]) + "\n", ["--column", "close"], id="name, other case"),
        pytest.param("\n".join([HEADER, *ROWS]) + "\n", ["--column", "3"], id="number"),
    ],
)
def test_layouts_of_the_same_table_give_the_same_output(text, args):
    code, out, err = run_cli(["-", *args], text.encode())
    assert (code, err) == (0, "")
    assert out == DEFAULT_OUTPUT


@pytest.mark.parametrize(
    "text, args, header, rows, values",
    [
        pytest.param("\n".join(VALUES), [], None, VALUES, VALUES, id="one number per line"),
        pytest.param("\n".join(f"{i},{v}" for i, v in enumerate(VALUES)), ["--column", "2"],
                     None, [f"{i},{v}" for i, v in enumerate(VALUES)], VALUES,
                     id="no header, last column"),
        pytest.param("price,PRICE\n" + "\n".join(f"{v},{i}" for i, v in enumerate(VALUES)),
                     ["--column", "price"], "price,PRICE",
                     [f"{v},{i}" for i, v in enumerate(VALUES)], VALUES,
                     id="exact name before other case"),
        pytest.param("a,,b\n" + "\n".join(f"x,{v},y" for v in VALUES), ["--column", "2"], "a,,b",
                     [f"x,{v},y" for v in VALUES], VALUES, id="empty column name"),
        pytest.param("v\n" + "\n".join(["1e2", " 5 ", "+3", ".5", "5.", "-2.5E-1"] * 10), [],
                     "v", ["1e2", " 5 ", "+3", ".5", "5.", "-2.5E-1"] * 10,
                     ["100", "5", "3", "0.5", "5", "-0.25"] * 10, id="number spellings"),
        pytest.param("big,v\n" + "\n".join(("x" * 1_000_000 if i == 5 else "s") + f",{v}"
                                           for i, v in enumerate(VALUES)), [], "big,v",
                     [("x" * 1_000_000 if i == 5 else "s") + f",{v}" for i, v in enumerate(VALUES)],
                     VALUES, id="huge field passed through"),
    ],
)
def test_tables_and_columns(text, args, header, rows, values):
    code, out, err = run_cli(["-", *args], text.encode())
    assert (code, err) == (0, "")
    assert out == expected(rows, values, header)


def test_sharpen_and_fill_previous():
    cells = list(VALUES)
    cells[20], cells[21], cells[30], cells[40] = "NA", "", "nan", "-inf"
    filled = list(VALUES)
    filled[20] = filled[21] = VALUES[19]
    filled[30], filled[40] = VALUES[29], VALUES[39]
    rows = [f"{i},{cell}" for i, cell in enumerate(cells)]
    text = "n,close\n" + "\n".join(rows) + "\n"
    code, out, err = run_cli(["-", "--fill", "previous", "--sharpen"], text.encode())
    assert (code, err) == (0, "")
    # The rows keep their text; the estimate sees the carried values.
    assert out == expected(rows, filled, "n,close", sharpen=True)


def test_bytes_that_are_not_utf8_pass_through_unchanged():
    text = b"name,v\n" + b"\n".join(b"\xff\xfe%d,%s" % (i, v.encode()) for i, v in enumerate(VALUES))
    code, out, err = run_cli(["-"], text)
    assert code == 0
    assert out.split(b"\n")[5].startswith(b"\xff\xfe4,") and out.count(b"\xff\xfe") == len(VALUES)


# (input, arguments, exit code, fragment of the message)
BAD_INPUTS = [
    ("binary garbage", bytes(range(256)) * 8, [], 3, "<stdin>:"),
    ("PNG file", b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00", [], 3,
     '<stdin>:2: column \\x89PNG: "\\x1a" is not a number'),
    ("huge field", b"v\n1\n" + b"x" * 5_000_000 + b"\n", [], 3, ':3: column v: "xxxx'),
    ("huge number", b"v\n1\n" + b"9" * 400 + b"\n", [], 3, "beyond the range of a float"),
    ("unclosed quote", b'a,b\n1,2\n"3,4\n5,6\n', [], 3, "<stdin>:3: a quoted field is not closed"),
    ("truncated last row", b"a,b\n1,2\n3", [], 3, "<stdin>:3: this row has 1 field, but the header has 2"),
    ("longer row", b"1,2\n3,4,5\n", [], 3, ":2: this row has 3 fields, but the first row has 2"),
    ("text after a quote", b'a,b\n"1"x,2\n', [], 3, ':2: unexpected text "x,2" after a closing'),
    ("line numbers after a multi-line field", b'a,b\n"x\ny",1\n"z",q\n', [], 3,
     '<stdin>:4: column b: "q" is not a number'),
    ("blank line inside", b"v\n1\n\n2\n", [], 3, "<stdin>:3: blank line inside the data"),
    ("empty cell", b"a,b\n1,2\n3,\n", [], 3, "<stdin>:3: column b: missing value (an empty cell)"),
    ("NA", b"v\n1\nNA\n", [], 3, ':3: column v: missing value ("NA")'),
    ("NaN", b"v\n1\nNaN\n", [], 3, 'missing value ("NaN"); use --fill previous'),
    ("inf", b"v\n1\ninf\n", [], 3, ':3: column v: "inf" is not a finite number'),
    ("-Infinity", b"v\n1\n-Infinity\n", [], 3, '"-Infinity" is not a finite number'),
    ("underscores", b"v\n1_000\n", [], 3, '"1_000" is not a number'),
    ("hexadecimal", b"v\n0x10\n", [], 3, '"0x10" is not a number'),
    ("a missing first value", b"v\nNA\n1\n", ["--fill", "previous"], 3,
     ':2: column v: "NA" comes before any valid value'),
    ("fill does not cover text", b"v\n1\nabc\n", ["--fill", "previous"], 3, '"abc" is not a number'),
    ("unknown column", b"a,b\n1,2\n", ["--column", "c"], 2, 'no column named "c"; the columns are "a", "b"'),
    ("column out of range", b"a,b\n1,2\n", ["--column", "3"], 2, "column 3 does not exist"),
    ("column zero", b"a,b\n1,2\n", ["--column", "0"], 2, "column 0 does not exist"),
    ("ambiguous name", b"price,PRICE,x\n1,2,3\n", ["--column", "Price"], 2, "several columns match"),
    ("two close columns", b"close,Close\n1,2\n", [], 2, "several columns are named close"),
    ("name without a header", b"1,2\n3,4\n", ["--column", "a"], 2, "no header row"),
    ("unknown option", b"1\n", ["--frobnicate"], 2, "unrecognized arguments: --frobnicate"),
    ("unknown fill", b"1\n", ["--fill", "zero"], 2, "invalid choice: 'zero'"),
    ("unknown chart format", b"1\n", ["--plot", "chart.xyz"], 2, "unknown chart format"),
    ("empty input", b"", [], 1, "<stdin>: empty input"),
    ("BOM and blank lines", b"\xef\xbb\xbf\n\r\n\n", [], 1, "<stdin>: empty input"),
    ("header only", b"a,b\n", [], 1, "<stdin>: no data rows after the header"),
]


@pytest.mark.parametrize("data, args, code, fragment",
                         [case[1:] for case in BAD_INPUTS], ids=[case[0] for case in BAD_INPUTS])
def test_bad_input_is_reported_and_nothing_is_written(data, args, code, fragment, tmp_path):
    got, out, err = run_cli(["-", *args], data)
    assert (got, out) == (code, b"")
    assert err.startswith("ostrivane: ") and err.count("\n") == 1 and len(err) < 400
    assert fragment in err

    # With --output an existing file stays as it was, and nothing else appears.
    target = tmp_path / "result.csv"
    target.write_bytes(b"earlier result\n")
    got, out, err = run_cli(["-", *args, "--output", target], data)
    assert (got, out) == (code, b"")
    assert target.read_bytes() == b"earlier result\n"
    assert os.listdir(tmp_path) == ["result.csv"]


@pytest.mark.parametrize(
    "args, fragment",
    [
        (["{missing}"], "{missing}: cannot read: No such file or directory"),
        (["{dir}"], "{dir}: cannot read: Is a directory"),
        (["{input}", "--output", "{dir}/no/such/dir/out.csv"], "out.csv: cannot write: No such file"),
        (["{input}", "--output", "{dir}"], "cannot write: it is a directory"),
        (["{input}", "--plot", "{dir}/no/such/dir/chart.png"], "chart.png: cannot write: No such file"),
    ],
    ids=["missing input", "directory input", "output directory missing", "output is a directory",
         "chart directory missing"],
)
def test_files_that_cannot_be_read_or_written(args, fragment, tmp_path):
    names = {"missing": tmp_path / "missing.csv", "dir": tmp_path, "input": tmp_path / "in.csv"}
    names["input"].write_bytes(b"1\n2\n")
    code, out, err = run_cli([a.format(**names) for a in args])
    assert (code, out) == (1, b"")
    assert err.startswith("ostrivane: ") and fragment.format(**names) in err
    assert sorted(os.listdir(tmp_path)) == ["in.csv"]


def test_too_many_rows_is_a_data_error(monkeypatch):
    monkeypatch.setattr(_csv, "MAX_ROWS", 3)
    assert run_cli(["-"], b"1\n2\n3\n")[0] == 0
    code, out, err = run_cli(["-"], b"1\n2\n3\n4\n")
    assert (code, out) == (3, b"") and "<stdin>:4: more than 3 data rows" in err


def test_output_file_replaces_the_old_one_with_its_mode(tmp_path):
    target = tmp_path / "out.csv"
    target.write_bytes(b"old\n")
    target.chmod(0o640)
    code, out, err = run_cli([SUNSPOTS, "--output", target])
    assert (code, out, err) == (0, b"", "")
    assert target.read_bytes() == run_cli([SUNSPOTS])[1]
    assert stat.S_IMODE(target.stat().st_mode) == 0o640
    assert os.listdir(tmp_path) == ["out.csv"]


def test_builtin_sample_and_chart(tmp_path):
    chart = tmp_path / "chart.png"
    code, out, err = run_cli(["--plot", chart])
    assert code == 0
    assert err == ("ostrivane: no input file; using the built-in sample data/sunspots_yearly.csv "
                   "(yearly sunspot numbers, 1700-2008)\n")
    assert out == run_cli([SUNSPOTS])[1]
    lines = out.decode().splitlines()
    assert lines[0] == "year,sunspots,dominant_period" and len(lines) == 310
    assert chart.read_bytes()[:4] == b"\x89PNG"


def test_quoted_numbers_and_quoted_header_names():
    text = '"date","Close"\n' + "\n".join(f'"d{i}","{v}"' for i, v in enumerate(VALUES))
    code, out, _ = run_cli(["-"], text.encode())
    assert code == 0
    assert out == expected([f'"d{i}","{v}"' for i, v in enumerate(VALUES)], VALUES, '"date","Close"')


@pytest.mark.parametrize(
    "text, value",
    [
        # Halfway between the floats 1 and 1 + 2**-23, plus or minus a little:
        # the nearest double is the midpoint itself, which would round to 1.
        ("1.00000005960464477539062500001", 1.0 + 2.0**-23),
        ("1.00000005960464477539062499999", 1.0),
        ("1.000000059604644775390625", 1.0),  # the exact midpoint: to even
        ("1.00000017881393432617187499999", 1.0 + 2.0**-23),  # not to even
        (" 3.4028235677973366e38 ", 3.4028234663852886e38),  # rounds to the largest float
        ("-3.4028235677973366e38", -3.4028234663852886e38),
        ("3.40282356779733661637539395458142568448e38", np.inf),  # halfway: overflows
        ("1e-46", 0.0),
    ],
)
def test_numbers_round_once_to_the_nearest_float(text, value):
    assert _csv.nearest_floats([text])[0] == np.float32(value)


def test_real_interpreter_entry_point(tmp_path):
    env = source_env()
    nino = SUNSPOTS.parent / "nino12_sst_monthly.csv"
    done = run_python(["-m", "ostrivane", str(nino), "--column", "temperature"], env=env)
    assert done.returncode == 0 and done.stderr == b""
    assert len(done.stdout.splitlines()) == 733

    garbage = run_python(["-m", "ostrivane", "-"], env=env, stdin=os.urandom(20000))
    assert garbage.returncode in (1, 3) and b"Traceback" not in garbage.stderr
    assert garbage.stderr.startswith(b"ostrivane: ") and garbage.stdout == b""


def test_a_closed_pipe_ends_quietly():
    # The reader is gone before the tool has even started, as with `| head`
    # on a slow input: the tool stops with status 1 and says nothing.
    process = subprocess.Popen([sys.executable, "-m", "ostrivane", str(SUNSPOTS)],
                               env=source_env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    process.stdout.close()
    error = process.stderr.read()
    assert process.wait(timeout=60) == 1 and error == b""
