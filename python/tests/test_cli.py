"""What python3 -m ostrivane adds to the tool it runs: --plot, its help, and
the error when the tool is not there."""

import os
import shutil
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

from helpers import PACKAGE_DIR, SUNSPOTS, TOOL, run_cli, run_python, run_tool, source_env
from ostrivane import _arguments, _chart_data, _tool

pytestmark = pytest.mark.usefixtures("built_tool")

PNG = b"\x89PNG\r\n\x1a\n"
NINO = SUNSPOTS.parent / "nino12_sst_monthly.csv"


@pytest.mark.parametrize(
    "args, stdin",
    [
        pytest.param([], b"", id="the built-in sample"),
        pytest.param(["-", "--sharpen"], SUNSPOTS.read_bytes(), id="standard input, sharpened"),
        pytest.param([NINO, "--column", "Temperature"], b"", id="a file, a column by name"),
        pytest.param([SUNSPOTS, "--output", "/dev/stdout"], b"", id="--output /dev/stdout"),
    ],
)
def test_plot_passes_the_tools_output_through(args, stdin, tmp_path):
    chart = tmp_path / "chart.png"
    code, out, err = run_cli([*args, "--plot", chart], stdin, cwd=tmp_path)
    assert (code, out, err) == run_tool(args, stdin, cwd=tmp_path)
    assert code == 0 and out.count(b"\n") > 300
    assert chart.read_bytes()[:8] == PNG and os.listdir(tmp_path) == ["chart.png"]


def test_plot_reads_the_table_back_from_output(tmp_path):
    # --output is the tool's, with its own rules; the chart is drawn from
    # the file it wrote.
    (tmp_path / "out.csv").write_bytes(b"old\n")
    code, out, err = run_cli([SUNSPOTS, "--output=out.csv", "--plot=chart.svg"], cwd=tmp_path)
    assert (code, out, err) == (0, b"", "")
    assert (tmp_path / "out.csv").read_bytes() == run_tool([SUNSPOTS])[1]
    assert b"<svg" in (tmp_path / "chart.svg").read_bytes()
    assert sorted(os.listdir(tmp_path)) == ["chart.svg", "out.csv"]


def arguments(*argv):
    return _arguments.parse(list(argv))


@pytest.mark.parametrize(
    "argv, values",
    [
        (["--header", "no", "in.csv"], {"--header": "no"}),
        (["--state", "s", "--append", "out.csv", "in.csv", "--wait"], {"--state": "s", "--append": "out.csv"}),
        (["--append", "--plot", "in.csv"], {"--append": "--plot"}),
        (["--header=yes", "in.csv", "--column", "1960"], {"--header": "yes", "--column": "1960"}),
    ],
    ids=["--header", "--append and --wait", "a value spelt --plot", "with ="],
)
def test_the_value_of_a_tool_option_is_no_input_and_no_option(argv, values):
    parsed = arguments(*argv)
    assert (parsed.input, parsed.values, parsed.plot, parsed.tool) == ("in.csv", values, None, argv)


NAN = np.nan


@pytest.mark.parametrize(
    "table, args, samples, periods, x, labels",
    [
        pytest.param(b'date,note,Close,dominant_period\n2020-01-01,"a, ""b""\nc",1.5,0\n'
                     b"2020-01-02,d,2,28.5\n", [], [1.5, 2], [NAN, 28.5],
                     np.array(["2020-01-01", "2020-01-02"], dtype="datetime64"),
                     ("date", "in.csv: Close"), id="close by default, dated, quoted"),
        pytest.param(b"Price,close,dominant_period\n1,5,0\n2,6,9\n", ["--column", "price"],
                     [1, 2], [NAN, 9], np.arange(2), ("row", "in.csv: Price"),
                     id="a name in another case; the first column is no x axis"),
        pytest.param(b"7,1,0\n8,2,10\n", ["--column", "1"], [7, 8], [NAN, 10], np.arange(2),
                     ("row", "in.csv: column 1"), id="a number, no header"),
        pytest.param(b"4,close,dominant_period\n7,1,0\n8,2,10\n", ["--column", "#1"], [7, 8],
                     [NAN, 10], np.arange(2), ("row", "in.csv: 4"),
                     id="'#N' is the Nth column whatever the header says"),
        pytest.param(b"t,v,dominant_period\n1,3,0\n2,NA,0\n3,,12\n", ["--fill", "previous"],
                     [3, 3, 3], [NAN, NAN, 12], np.array([1.0, 2.0, 3.0]),
                     ("t", "in.csv: v"), id="filled cells drawn as the tool used them"),
        pytest.param(b"t,v,dominant_period\n1,3,0\n2,NA,0\n", [], [3, NAN], [NAN, NAN],
                     np.array([1.0, 2.0]), ("t", "in.csv: v"), id="other cells are gaps"),
        pytest.param(b"\xef\xbb\xbfDatum;Schluss;dominant_period\r\n2020-01-01;100,25;0\r\n"
                     b"2020-01-02;101;12,5\r\n", ["--delimiter", ";", "--decimal", ","],
                     [100.25, 101], [NAN, 12.5],
                     np.array(["2020-01-01", "2020-01-02"], dtype="datetime64"),
                     ("Datum", "in.csv: Schluss"), id="semicolons, decimal commas, a BOM"),
        pytest.param(b"a\tb\tdominant_period\n1\t2\t0\n", ["--delimiter=tab", "--sharpen"], [2],
                     [NAN], np.array([1.0]), ("a", "in.csv: b, sharpened"), id="tabs"),
        # The tool marks its header by the dominant_period it adds there, so
        # the chart finds the one it read, however --header decided.
        pytest.param(b"Country,Code,1960,1961,dominant_period\nAruba,ABW,4.82,4.655,0\n"
                     b"Peru,PER,3.5,3.25,0\n", ["--column", "1960"], [4.82, 3.5], [NAN, NAN],
                     np.arange(2), ("row", "in.csv: 1960"), id="years naming the columns"),
        pytest.param(b"1,2,dominant_period\n3,4,0\n", ["--header", "yes", "--column", "1"],
                     [3], [NAN], np.arange(1), ("row", "in.csv: 1"), id="--header yes"),
        pytest.param(b"date,7,0\n2020,8,0\n", ["--header", "no", "--column", "2"], [7, 8],
                     [NAN, NAN], np.arange(2), ("row", "in.csv: column 2"), id="--header no"),
    ],
)
def test_the_chart_shows_the_tools_table(table, args, samples, periods, x, labels):
    data = _chart_data.read(table, arguments("in.csv", *args))
    np.testing.assert_array_equal(data.samples, samples)
    np.testing.assert_array_equal(data.periods, periods)
    np.testing.assert_array_equal(data.x, x)
    assert (data.x_label, data.title) == labels


PLOT = ["--plot", "chart.png"]


@pytest.mark.parametrize(
    "args, code, message",
    [
        (["in.csv", "--column", "nope", *PLOT], 2, None),
        (["in.csv", "--frobnicate", *PLOT], 2, None),
        (["bad.csv", *PLOT], 3, None),
        (["missing.csv", *PLOT], 1, None),
        (["in.csv", *PLOT, "--plot", "other.png"], 2, "option --plot given twice"),
        (["in.csv", "--plot="], 2, "option --plot needs a file name"),
        (["in.csv", "--plot"], 2, "option --plot needs a value"),
        (["in.csv", "--plot", "chart.xyz"], 2, "--plot chart.xyz: unknown chart format; use one of"),
        (["in.csv", "--output", "fifo", *PLOT], 2,
         "fifo is not a regular file to read it back from"),
        (["in.csv", "--plot", "no/such/dir/chart.png"], 1,
         "no/such/dir/chart.png: cannot create a file beside it: No such file or directory"),
        (["in.csv", "--by", "year", *PLOT], 2, "--plot draws one series, and --by makes one per key"),
        (["in.csv", "--state", "s", "--append", "all.csv", *PLOT], 2,
         "--plot draws the table a run writes, and with --append a run writes only the rows"),
    ],
    ids=["unknown column", "unknown option", "bad data", "missing input", "--plot twice",
         "--plot empty", "--plot without a value", "unknown chart format",
         "--output not a file", "chart directory missing", "--by", "--append"],
)
def test_a_failed_run_leaves_the_chart_as_it_was(args, code, message, tmp_path):
    (tmp_path / "in.csv").write_bytes(SUNSPOTS.read_bytes())
    (tmp_path / "bad.csv").write_bytes(b"v\n1\nabc\n")
    (tmp_path / "chart.png").write_bytes(b"earlier chart")
    os.mkfifo(tmp_path / "fifo")
    before = sorted(os.listdir(tmp_path))
    got = run_cli(args, cwd=tmp_path)
    if message is None:
        # The tool's own refusal, passed on as it is.
        assert got == run_tool(args[:-2], cwd=tmp_path)
    else:
        assert got[:2] == (code, b"")
        assert got[2].startswith("ostrivane: ") and message in got[2]
    assert got[0] == code
    assert (tmp_path / "chart.png").read_bytes() == b"earlier chart"
    assert sorted(os.listdir(tmp_path)) == before


@pytest.mark.parametrize("closed, args", [(0, ["-"]), (1, [])], ids=["stdin", "stdout"])
def test_a_closed_standard_stream_is_the_tools_error(closed, args, tmp_path):
    runs = []
    for command in ([sys.executable, "-m", "ostrivane", "--plot", "chart.png"], [str(TOOL)]):
        done = subprocess.run([*command, *args], env=source_env(), cwd=tmp_path,
                              stderr=subprocess.PIPE, preexec_fn=lambda: os.close(closed),
                              timeout=60)
        runs.append((done.returncode, done.stderr.decode().splitlines()[-1]))
    assert runs[0] == runs[1] and runs[0][0] == 1 and "Bad file descriptor" in runs[0][1]
    assert os.listdir(tmp_path) == []


def files_open_in(pid, directory):
    """Whether process pid has a file in directory open, named or not (a
    file made with O_TMPFILE shows as 'directory/#inode (deleted)')."""
    try:
        names = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return False
    for name in names:
        try:
            if os.readlink(f"/proc/{pid}/fd/{name}").startswith(f"{os.path.realpath(directory)}/"):
                return True
        except OSError:
            pass
    return False


def start_held_run(tmp_path, ignore_hangup=False):
    """A --plot --output run kept reading by a standard input held open, once
    the chart's temporary file is beside its target and the tool, the
    front end's child, has its output open."""
    def prepare():
        # The dispositions the signal tests expect, whatever the test run
        # was started under: nohup ignores SIGHUP, a shell's background job
        # SIGINT, and ignored signals are inherited across exec.
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(number, signal.SIG_DFL)
        if ignore_hangup:
            signal.signal(signal.SIGHUP, signal.SIG_IGN)
    process = subprocess.Popen(
        [sys.executable, "-m", "ostrivane", "-", "--output", "out.csv", "--plot", "c.png"],
        cwd=tmp_path, env=source_env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
        stderr=subprocess.PIPE, preexec_fn=prepare)
    process.stdin.write(b"close\n1\n2\n")
    process.stdin.flush()
    expected = len(os.listdir(tmp_path)) + 1

    def tool_ready():
        if len(os.listdir(tmp_path)) < expected:
            return False
        try:
            with open(f"/proc/{process.pid}/task/{process.pid}/children") as children:
                tools = children.read().split()
        except OSError:
            return False
        return any(files_open_in(tool, tmp_path) for tool in tools)

    deadline = time.monotonic() + 60
    while not tool_ready() and time.monotonic() < deadline:
        time.sleep(0.01)
    assert tool_ready(), "the chart's temporary file or the tool's output did not appear"
    return process


# start_held_run finds the tool's open files in /proc.
linux_only = pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc")


@linux_only
@pytest.mark.parametrize("number", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP])
def test_a_signal_ends_the_run_and_leaves_no_file_behind(number, tmp_path):
    # Sent to python3 -m ostrivane alone, it reaches the tool as well, which
    # removes its own temporary file.
    (tmp_path / "out.csv").write_bytes(b"keep me\n")
    process = start_held_run(tmp_path)
    process.send_signal(number)
    process.communicate(timeout=60)
    assert process.returncode == -number
    assert os.listdir(tmp_path) == ["out.csv"]
    assert (tmp_path / "out.csv").read_bytes() == b"keep me\n"


@linux_only
def test_an_ignored_hangup_stays_ignored(tmp_path):
    # As under nohup: the run goes on and finishes.
    process = start_held_run(tmp_path, ignore_hangup=True)
    process.send_signal(signal.SIGHUP)
    process.stdin.write(b"3\n")
    out, err = process.communicate(timeout=60)
    assert (process.returncode, out, err) == (0, b"", b"")
    assert sorted(os.listdir(tmp_path)) == ["c.png", "out.csv"]


def test_help_is_the_tools_with_plot_added():
    code, out, err = run_cli(["--help"])
    tool = run_tool(["--help"])[1].decode()
    assert (code, err) == (0, "")
    assert out.decode() == tool.replace("Usage: ostrivane", "Usage: python3 -m ostrivane", 1) \
        + _cli_plot_help()


def _cli_plot_help():
    from ostrivane._cli import PLOT_HELP
    return PLOT_HELP


@pytest.fixture
def loose_package(tmp_path):
    """A copy of the package outside the source tree, with neither library nor tool."""
    shutil.copytree(PACKAGE_DIR, tmp_path / "ostrivane", ignore=shutil.ignore_patterns(
        "__pycache__", "libostrivane*", "ostrivane", "sample_data"))
    return tmp_path


def run_loose(package_root, args, **variables):
    env = source_env(PYTHONPATH=str(package_root), **variables)
    done = run_python(["-m", "ostrivane", *args], env=env, cwd=package_root)
    return done.returncode, done.stdout, done.stderr.decode()


def test_without_the_tool_the_error_names_every_place_tried(loose_package):
    code, out, err = run_loose(loose_package, ["--plot", "chart.png"])
    assert (code, out) == (1, b"")
    assert err.startswith("ostrivane: cannot find the ostrivane command-line tool. Places tried:")
    assert "$OSTRIVANE_TOOL: not set" in err
    assert f"{loose_package / 'ostrivane' / 'ostrivane'} (next to the package): not there" in err
    assert "cmake --preset release" in err and "Traceback" not in err

    code, out, err = run_loose(loose_package, [], OSTRIVANE_TOOL=str(loose_package / "none"))
    assert (code, out) == (1, b"")
    assert f"OSTRIVANE_TOOL names {loose_package / 'none'}, which is not an executable" in err


def test_the_installed_tool_loads_the_library_beside_it(loose_package):
    # The copy's run path still names the build tree; the library beside it
    # must come first. A broken one shows which was loaded.
    shutil.copyfile(TOOL, loose_package / "ostrivane" / "ostrivane")
    os.chmod(loose_package / "ostrivane" / "ostrivane", 0o755)
    code, out, err = run_loose(loose_package, [SUNSPOTS])
    assert code == 0 and out == run_tool([SUNSPOTS])[1]
    # The tool computes with the stream library.
    (loose_package / "ostrivane" / "libostrivane_stream.so.1").write_bytes(b"not a library")
    code, out, err = run_loose(loose_package, [SUNSPOTS])
    assert code != 0 and str(loose_package / "ostrivane" / "libostrivane_stream.so.1") in err


def test_on_windows_the_tool_is_said_to_be_posix_only(monkeypatch):
    monkeypatch.setattr(_tool, "TOOL_FILE_NAME", None)
    with pytest.raises(_tool.ToolNotFoundError, match="runs on POSIX systems .* only"):
        _tool.tool_path()
