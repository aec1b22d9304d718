"""The C++ tool and python3 -m ostrivane are one tool in two languages: on the
same input, with the same options, they must write the same bytes, end with
the same exit code and say the same thing on stderr.

Each case runs both programs, each in a fresh directory holding the same
files, and compares stdout, the exit code, stderr (with the Python tool's
name for itself, `python3 -m ostrivane`, read as `ostrivane`) and the files
left in the directory. The bad inputs are those of both tools' own tests.
"""

import importlib.util
import math
import os
import signal
import subprocess
import sys

import pytest

from helpers import SOURCE_ROOT, SUNSPOTS, source_env
import test_cli as python_tool_tests

TOOL = SOURCE_ROOT / "build" / "cli" / "ostrivane"
DATA = SUNSPOTS.parent


def _cpp_tool_tests():
    spec = importlib.util.spec_from_file_location(
        "cpp_tool_tests", SOURCE_ROOT / "cli" / "tests" / "test_cli.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


cpp_tool_tests = _cpp_tool_tests()


@pytest.fixture(scope="module")
def tool():
    if TOOL.is_file():
        return TOOL
    message = (f"the C++ tool {TOOL} is not built, so the two tools cannot be compared "
               "(cmake --build --preset release --target ostrivane_tool)")
    if os.environ.get("CI"):
        pytest.fail(message)
    pytest.skip(message)


def make_files(directory, files):
    """files maps a name to its bytes, or to ("link", target) for a symbolic link."""
    for name, content in files.items():
        path = directory / name
        if isinstance(content, tuple):
            os.symlink(content[1], path)
        else:
            path.write_bytes(content)


def snapshot(directory):
    return {path.name: ("link", os.readlink(path)) if path.is_symlink()
            else path.read_bytes() for path in sorted(directory.iterdir())}


def run(command, args, stdin, cwd):
    done = subprocess.run([*command, *args], input=stdin, capture_output=True, cwd=cwd,
                          env=source_env(), timeout=120)
    return done.returncode, done.stdout, done.stderr.decode("utf-8", "surrogateescape")


def run_both(tool, tmp_path, args, files=None, stdin=b""):
    """(C++ result, Python result), each (exit code, stdout, stderr, files after)."""
    results = []
    for name, command in (("cpp", [str(tool)]), ("python", [sys.executable, "-m", "ostrivane"])):
        directory = tmp_path / name
        directory.mkdir()
        make_files(directory, files or {})
        code, out, err = run(command, args, stdin, directory)
        err = err.replace("python3 -m ostrivane", "ostrivane")
        results.append((code, out, err, snapshot(directory)))
    return results


def assert_agree(tool, tmp_path, args, files=None, stdin=b""):
    cpp, python = run_both(tool, tmp_path, args, files, stdin)
    assert python[0] == cpp[0], f"exit codes differ; stderr: {cpp[2]!r} / {python[2]!r}"
    assert python[2] == cpp[2]
    assert python[1] == cpp[1]
    assert python[3] == cpp[3]
    return cpp


def cycle(count, period=20.0):
    return ["%.3f" % (100.0 + 5.0 * math.sin(2.0 * math.pi * i / period)) for i in range(count)]


VALUES = cycle(60)
OTHER = cycle(60, period=13.0)
DATED = [f"2020-{i // 28 + 1:02d}-{i % 28 + 1:02d},{v}" for i, v in enumerate(VALUES)]


def lines(rows, ending="\n"):
    return "".join(row + ending for row in rows).encode()


QUOTED = lines(["date,note,Close,volume"] + [
    f'{d},"x, ""quoted""\nsecond line",{v},7' if i % 9 == 0 else f"{d},plain,{v},7"
    for i, (d, v) in enumerate(zip([r.split(",")[0] for r in DATED], VALUES))], "\r\n")
TWO = lines(["Price,close"] + [f"{a},{b}" for a, b in zip(VALUES, OTHER)])
MISSING = {5: "", 6: "NA", 12: "nan", 20: " NaN ", 21: "inf", 30: "-inf", 31: "1e39"}
GAPS = lines(["t,v"] + [f"{i},{MISSING.get(i, v)}" for i, v in enumerate(VALUES)])

# (id, arguments, files, standard input)
HAPPY = [
    ("headered CSV, quoted fields, CRLF, close by default", ["in.csv"], {"in.csv": QUOTED}, b""),
    ("headerless date,value", ["in.csv"], {"in.csv": lines(DATED)}, b""),
    ("headerless numbers from stdin", ["-"], {}, lines(VALUES)),
    ("one column with a name", ["in.csv"], {"in.csv": lines(["price"] + VALUES)}, b""),
    ("one column starting with NA", ["in.csv"], {"in.csv": lines(["NA"] + VALUES)}, b""),
    ("one column starting with NA, filled", ["in.csv", "--fill", "previous"],
     {"in.csv": lines(["NA"] + VALUES)}, b""),
    ("header only", ["in.csv"], {"in.csv": b"date,close\n"}, b""),
    ("a header above a missing value", ["in.csv", "--fill", "previous"],
     {"in.csv": lines(["date,close", "2019-12-31,NA"] + DATED)}, b""),
    ("--column by exact name", ["in.csv", "--column", "Price"], {"in.csv": TWO}, b""),
    ("--column ignoring case", ["in.csv", "--column", "price"], {"in.csv": TWO}, b""),
    ("--column=NAME, exact before other case", ["--column=close", "in.csv"],
     {"in.csv": lines(["close,Close"] + [f"{a},{b}" for a, b in zip(VALUES, OTHER)])}, b""),
    ("--column by number", ["in.csv", "--column", "1"], {"in.csv": TWO}, b""),
    ("--column by number without a header", ["in.csv", "--column=1"],
     {"in.csv": lines(f"{a},{b}" for a, b in zip(VALUES, OTHER))}, b""),
    ("--column of an empty name", ["in.csv", "--column", ""],
     {"in.csv": lines([",value"] + [f"{i},v" for i in range(30)])}, b""),
    ("default close with blanks around the name", ["in.csv"],
     {"in.csv": lines(["date, Close ,x"] + [f"d{i}, {v} ,1" for i, v in enumerate(VALUES)])}, b""),
    ("--sharpen", ["--sharpen", "in.csv"], {"in.csv": lines(cycle(80, period=31.0))}, b""),
    ("--fill previous", ["in.csv", "--fill", "previous", "--fill", "previous"],
     {"in.csv": GAPS}, b""),
    ("--fill previous with nothing to fill", ["in.csv", "--fill=previous"], {"in.csv": TWO}, b""),
    ("--output a new file", ["in.csv", "--output", "out.csv"], {"in.csv": TWO}, b""),
    ("--output=FILE replacing a file", ["in.csv", "--output=out.csv"],
     {"in.csv": TWO, "out.csv": b"old\n"}, b""),
    ("--output through a link", ["in.csv", "--output", "link.csv"],
     {"in.csv": TWO, "real.csv": b"old\n", "link.csv": ("link", "real.csv")}, b""),
    ("--output to a device", ["in.csv", "--output", "/dev/stdout"], {"in.csv": TWO}, b""),
    ("-- before a file named like an option", ["--", "-in.csv"], {"-in.csv": TWO}, b""),
    ("the built-in sample", [], {}, b""),
    ("an unknown column of the built-in sample", ["--column", "nope"], {}, b""),
    ("a data file, sharpened", [str(DATA / "nino12_sst_monthly.csv"), "--sharpen",
                                "--column", "temperature"], {}, b""),
    ("BOM, mixed line endings, number spellings, no final newline, blank lines at the end",
     ["-"], {}, "\ufeffvalue\r\n+1e2\n 99.5 \r\n\"101\"\n1.005E+02\r\n-0\n100.\n.5e3\n1e-50\n"
                "-1e-50\n3.4028235e38\n\n\r\n".encode()),
    ("bytes that are not UTF-8 pass through", ["-"], {},
     b"name\xff,v\n" + b"".join(b"\xfe%d,%s\n" % (i, v.encode()) for i, v in enumerate(VALUES))),
    ("a lone row of numbers", ["-"], {}, b"1,2,3\n"),
    ("--version", ["--version"], {}, b""),
]


@pytest.mark.parametrize("args, files, stdin", [case[1:] for case in HAPPY],
                         ids=[case[0] for case in HAPPY])
def test_happy_paths_agree(tool, tmp_path, args, files, stdin):
    assert_agree(tool, tmp_path, args, files, stdin)


# The C++ tool reads the missing-value spellings of common exports and other
# delimiters and decimal marks; the Python tool's own reader does not yet.
# It is being replaced by a thin wrapper over the C++ tool, which makes the
# two agree by construction; until then these cases are known to differ.
KNOWN_DIVERGENCE = pytest.mark.xfail(
    reason="the Python tool's reader lacks the C++ tool's new spellings and dialects", strict=False)


def _newer_than_the_python_reader(name, args):
    return (name.startswith("missing as ") or "--delimiter" in args or "--decimal" in args
            or "delimiter" in name or "decimal" in name or "semicolon" in name or "tab file" in name)


def _bad_cases():
    cases = []
    for name, content, args, _, _ in cpp_tool_tests.BAD_INPUTS:
        files = {"in.csv": content} if content is not None else {}
        marks = [KNOWN_DIVERGENCE] if _newer_than_the_python_reader(name, args) else []
        cases.append(pytest.param((["in.csv"] if files else []) + args, files, b"",
                                  id="C++ table: " + name, marks=marks))
    for name, data, args, _, _ in python_tool_tests.BAD_INPUTS:
        if "--plot" in args:
            continue  # only the Python tool draws charts
        cases.append(pytest.param(["-", *args], {}, data, id="Python table: " + name))
    return cases


@pytest.mark.parametrize("args, files, stdin", _bad_cases())
def test_bad_inputs_agree(tool, tmp_path, args, files, stdin):
    code, out, err, _ = assert_agree(tool, tmp_path, args, files, stdin)
    assert code != 0 and out == b"" and err.startswith("ostrivane: ")


@KNOWN_DIVERGENCE
def test_help_describes_the_same_tool(tool, tmp_path):
    # The same text, but for the Python tool's name and its --plot option.
    cpp, python = run_both(tool, tmp_path, ["--help"])
    assert cpp[0] == python[0] == 0 and cpp[2] == python[2] == ""
    shown = python[1].decode().replace("python3 -m ostrivane", "ostrivane").splitlines(True)
    plot = next(i for i, line in enumerate(shown) if line.lstrip().startswith("--plot"))
    assert "".join(shown[:plot] + shown[plot + 2:]) == cpp[1].decode()


def test_a_closed_pipe_ends_both_the_same_way(tool):
    # As with `| head`: the reader is gone before the output is written. It
    # goes before the input arrives, so not even a small output can slip
    # into the pipe's buffer first.
    outcomes = []
    for command in ([str(tool)], [sys.executable, "-m", "ostrivane"]):
        process = subprocess.Popen([*command, "-"], env=source_env(), stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        process.stdout.close()
        process.stdin.write(SUNSPOTS.read_bytes())
        process.stdin.close()
        error = process.stderr.read()
        outcomes.append((process.wait(timeout=60), error))
    assert outcomes[0] == outcomes[1] == (-signal.SIGPIPE, b"")


@pytest.mark.parametrize("closed, args", [(0, ["-"]), (1, [str(SUNSPOTS)])],
                         ids=["standard input", "standard output"])
def test_a_closed_standard_stream_is_reported_the_same_way(tool, closed, args):
    outcomes = []
    for command in ([str(tool)], [sys.executable, "-m", "ostrivane"]):
        done = subprocess.run([*command, *args], env=source_env(), stderr=subprocess.PIPE,
                              preexec_fn=lambda: os.close(closed), timeout=60)
        outcomes.append((done.returncode, done.stderr.decode()))
    assert outcomes[0] == outcomes[1]
    assert outcomes[0][0] == 1 and "Bad file descriptor" in outcomes[0][1]
