"""python3 -m ostrivane is the C++ tool: on the same input, with the same
options, it writes the same bytes, ends with the same status and says the
same thing on stderr, because it runs the tool.

Each case runs both, each in a fresh directory holding the same files, and
compares stdout, the exit status, stderr and the files left behind.
"""

import signal
import subprocess
import sys

import pytest

from helpers import SUNSPOTS, TOOL, source_env

pytestmark = pytest.mark.usefixtures("built_tool")

QUOTED = (b'date,note,Close\r\n2020-01-01,"a, ""quoted""\nnote",100.5\r\n'
          + b"".join(b"2020-02-%02d,plain,%d\r\n" % (i, 100 + i % 7) for i in range(1, 28)))

# (id, arguments, files, standard input)
CASES = [
    ("a file: quoted fields, CRLF, close by default", ["in.csv"], {"in.csv": QUOTED}, b""),
    ("standard input, sharpened", ["-", "--sharpen"], {}, SUNSPOTS.read_bytes()),
    ("--output replacing a file", ["in.csv", "--output", "out.csv"],
     {"in.csv": QUOTED, "out.csv": b"old\n"}, b""),
    ("the built-in sample", [], {}, b""),
    ("bad data", ["-"], {}, b"v\n1\nNA\n2\n"),
    ("unknown option", ["--frobnicate"], {}, b""),
    ("missing file, --output left alone", ["missing.csv", "--output", "out.csv"],
     {"out.csv": b"old\n"}, b""),
    ("--version", ["--version"], {}, b""),
]


def run_in(directory, command, args, files, stdin):
    directory.mkdir()
    for name, content in files.items():
        (directory / name).write_bytes(content)
    done = subprocess.run([*command, *args], input=stdin, capture_output=True, cwd=directory,
                          env=source_env(), timeout=120)
    left = {path.name: path.read_bytes() for path in sorted(directory.iterdir())}
    return done.returncode, done.stdout, done.stderr, left


@pytest.mark.parametrize("args, files, stdin", [case[1:] for case in CASES],
                         ids=[case[0] for case in CASES])
def test_the_python_command_line_is_the_tool(tmp_path, args, files, stdin):
    tool = run_in(tmp_path / "tool", [str(TOOL)], args, files, stdin)
    python = run_in(tmp_path / "python", [sys.executable, "-m", "ostrivane"], args, files, stdin)
    assert python == tool


def test_a_closed_pipe_ends_both_by_sigpipe():
    # As with `| head`: the reader is gone before the output is written (it
    # goes before the input arrives). The interpreter ignores SIGPIPE; the
    # tool it runs must not.
    outcomes = []
    for command in ([str(TOOL)], [sys.executable, "-m", "ostrivane"]):
        process = subprocess.Popen([*command, "-"], env=source_env(), stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        process.stdout.close()
        process.stdin.write(SUNSPOTS.read_bytes())
        process.stdin.close()
        error = process.stderr.read()
        outcomes.append((process.wait(timeout=60), error))
    assert outcomes[0] == outcomes[1] == (-signal.SIGPIPE, b"")
