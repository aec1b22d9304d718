"""What python3 -m ostrivane adds to the tool it runs: --plot, its help, and
the error when the tool is not there."""

import os
import pickle
import re
import shutil
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import ostrivane
from helpers import PACKAGE_DIR, SUNSPOTS, TOOL, run_cli, run_python, run_tool, same_bits, source_env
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


def test_plot_with_output_leaves_the_table_to_the_tool(tmp_path):
    # --output is the tool's, with its own rules; the chart is drawn from
    # the values the tool wrote beside it, so the table may go anywhere.
    (tmp_path / "out.csv").write_bytes(b"old\n")
    code, out, err = run_cli([SUNSPOTS, "--output=out.csv", "--plot=chart.svg"], cwd=tmp_path)
    assert (code, out, err) == (0, b"", "")
    assert (tmp_path / "out.csv").read_bytes() == run_tool([SUNSPOTS])[1]
    assert b"<svg" in (tmp_path / "chart.svg").read_bytes()
    assert sorted(os.listdir(tmp_path)) == ["chart.svg", "out.csv"]

    code, out, err = run_cli([SUNSPOTS, "--output", os.devnull, "--plot", "null.png"], cwd=tmp_path)
    assert (code, out, err) == (0, b"", "")
    assert (tmp_path / "null.png").read_bytes()[:8] == PNG


def arguments(*argv):
    return _arguments.parse(list(argv))


def test_the_options_that_take_a_value_are_the_tools():
    # An option missing here would have its value taken for the input file
    # or an option; one the tool lacks would swallow the next argument.
    help_text = run_tool(["--help"])[1].decode()
    # "  --column NAME|NUMBER  the column ...": a name, a value, two blanks.
    listed = re.findall(r"^ {2}(?:-\w, )?(--[\w-]+)(\s\S+)?\s{2}", help_text, flags=re.M)
    assert {"--help", "--sharpen", "--column"} <= {name for name, _ in listed}
    taking_a_value = {name for name, value in listed if value}
    assert set(_arguments.TOOL_VALUE_OPTIONS) == taking_a_value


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
DAYS = np.array(["2020-01-01", "2020-01-02", "2020-01-03"], dtype="datetime64")


@pytest.mark.parametrize(
    "values, args, samples, periods, x, labels",
    [
        pytest.param(b'date,Close,dominant_period\n2020-01-01,1.5,0\n"2020-01-02",2,28.5\n'
                     b"2020-01-03,3.25,9\n", [], [1.5, 2, 3.25], [NAN, 28.5, 9], DAYS,
                     ("date", "in.csv: Close"), id="a date axis, a quoted date"),
        pytest.param(b"row,v,dominant_period\n1,3,0\n2,3,12\n", ["--sharpen"], [3, 3], [NAN, 12],
                     [1, 2], ("row", "in.csv: v, sharpened"), id="row numbers, sharpened"),
        pytest.param(b"time,column 2,dominant_period\n0.5,7,0\n1.5,8,10\n", [], [7, 8], [NAN, 10],
                     [0.5, 1.5], ("time", "in.csv: column 2"), id="a time axis of numbers"),
        pytest.param(b'" Date ",x,dominant_period\nQ1,1e-07,0\nQ2,-3.4028235e+38,0\n', [], [1e-7, -3.4028235e38],
                     [NAN, NAN], [1, 2], ("row", "in.csv: x"),
                     id="a time axis of neither numbers nor dates gives way to the rows"),
        pytest.param(b"symbol,date,close,dominant_period\nA,2020-01-01,1,0\n", [], [1], [NAN],
                     DAYS[:1], ("date", "in.csv: close"), id="a key before the time axis"),
    ],
)
def test_the_chart_shows_the_tools_values(values, args, samples, periods, x, labels):
    data = _chart_data.read(values, arguments("in.csv", *args))
    np.testing.assert_array_equal(data.samples, samples)
    np.testing.assert_array_equal(data.periods, periods)
    np.testing.assert_array_equal(data.x, x)
    assert (data.x_label, data.title) == labels


@pytest.mark.parametrize("source, name", [(None, "sunspots_yearly.csv"), ("-", "<stdin>"),
                                          ("data/in.csv", "in.csv")])
def test_the_title_names_the_input(source, name):
    data = _chart_data.read(b"row,v,dominant_period\n1,3,0\n",
                            arguments(*([] if source is None else [source])))
    assert data.title == f"{name}: v"


# A python3 -m ostrivane run that also records what it hands to the chart.
RECORDING = """
import os, pickle, sys
from ostrivane import plotting
from ostrivane._cli import main

draw = plotting.figure

def figure(samples, periods, x, **labels):
    with open(os.environ["DRAWN"], "wb") as record:
        pickle.dump(dict(samples=samples, periods=periods, x=x, **labels), record)
    return draw(samples, periods, x, **labels)

plotting.figure = figure
sys.exit(main())
"""


def draw_recorded(args, cwd, record):
    """(exit status, stdout, stderr, what the chart was given or None)."""
    done = run_python(["-c", RECORDING, *map(str, args)], cwd=cwd,
                      env=source_env(DRAWN=str(record), TMPDIR=str(record.parent)))
    drawn = pickle.loads(record.read_bytes()) if record.exists() else None
    return done.returncode, done.stdout, done.stderr.decode(), drawn


WAVE = np.round(100 + 10 * np.sin(2 * np.pi * np.arange(60) / 20), 3)
ROWS = np.arange(1, 61)
DATES = np.arange("2020-01-01", "2020-03-01", dtype="datetime64[D]")
FILLED = np.r_[WAVE[:30], WAVE[29], WAVE[31:]]


def csv_text(header, *columns, delimiter=","):
    lines = [header, *(delimiter.join(map(str, cells)) for cells in zip(*columns))]
    return ("\n".join(lines) + "\n").encode()


@pytest.mark.parametrize(
    "text, args, series, x, labels",
    [
        pytest.param(csv_text("close,Close", WAVE, 1000 - ROWS), [], WAVE, ROWS, ("row", "close"),
                     id="close and Close: the exact name"),
        pytest.param(csv_text("a, b,b", ROWS, -ROWS, WAVE), ["--column", "b"], WAVE, ROWS,
                     ("row", "b"), id="' b' and b: the exact name"),
        pytest.param(csv_text("a\tb", ROWS * 10, WAVE, delimiter="\t"), ["--delimiter", "TAB"],
                     WAVE, ROWS, ("row", "b"), id="--delimiter TAB"),
        pytest.param(csv_text("v", [*WAVE[:30], "1e39", *WAVE[31:]]), ["--fill", "previous"],
                     FILLED, ROWS, ("row", "v"), id="--fill previous over a value beyond float32"),
        pytest.param(csv_text("open,high,low,close", WAVE + 1, WAVE + 2, WAVE - 1, WAVE), [], WAVE,
                     ROWS, ("row", "close"), id="no date column: the rows, not the open price"),
        pytest.param(csv_text("Note;Date;Schluss", ROWS, DATES, [f"{v:g}".replace(".", ",") for v in WAVE],
                              delimiter=";"), ["--delimiter", ";", "--decimal", ","], WAVE, DATES,
                     ("Date", "Schluss"), id="the date column, wherever it is; decimal commas"),
    ],
)
def test_the_chart_draws_what_the_tool_estimated(text, args, series, x, labels, tmp_path):
    (tmp_path / "run").mkdir()
    (tmp_path / "run" / "in.csv").write_bytes(text)
    record = tmp_path / "drawn.pickle"
    code, out, err, drawn = draw_recorded(["in.csv", *args, "--plot", "chart.png"],
                                          tmp_path / "run", record)
    assert (code, out, err) == run_tool(["in.csv", *args], cwd=tmp_path / "run")
    assert (tmp_path / "run" / "chart.png").read_bytes()[:8] == PNG
    # The samples as the estimate saw them, float32, and its results.
    used = np.float32(series)
    same_bits(drawn["samples"], used)
    same_bits(drawn["periods"], ostrivane.dominant_period(used, no_estimate=np.nan))
    np.testing.assert_array_equal(drawn["x"], x)
    assert (drawn["x_label"], drawn["series_label"], drawn["title"]) == (*labels, f"in.csv: {labels[1]}")
    # The private folder of the values is gone.
    assert sorted(os.listdir(tmp_path)) == ["drawn.pickle", "run"]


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
        (["in.csv", "--output", "./chart.png", *PLOT], 2,
         "--plot chart.png and --output ./chart.png name the same file"),
        (["in.csv", "--output", "link.png", *PLOT], 2,
         "--plot chart.png and --output link.png name the same file"),
        (["in.csv", "--output", "new.png", "--plot", "./new.png"], 2,
         "--plot ./new.png and --output new.png name the same file"),
        (["in.csv", "--plot", "no/such/dir/chart.png"], 1,
         "no/such/dir/chart.png: cannot create a file beside it: No such file or directory"),
        (["in.csv", "--by", "year", *PLOT], 2, "--plot draws one series, and --by makes one per key"),
        (["in.csv", "--state", "s", "--append", "all.csv", *PLOT], 2,
         "--plot draws the table a run writes, and with --append a run writes only the rows"),
        (["in.csv", "--state", "s", *PLOT], 2,
         "--plot draws the samples of a whole run, and with --state a run passes over the rows"),
        (["in.csv", "--follow", *PLOT], 2,
         "--plot draws the chart once the whole run has ended, and --follow writes each result"),
        (["in.csv", "--values", "values.csv", *PLOT], 2,
         "--plot draws from a --values file of its own; write yours in a run without --plot"),
        (["chart.png", "--plot", "./chart.png"], 2, "--plot ./chart.png is the input file"),
    ],
    ids=["unknown column", "unknown option", "bad data", "missing input", "--plot twice",
         "--plot empty", "--plot without a value", "unknown chart format",
         "--output the chart, by another name", "--output a link to the chart",
         "--output the chart that is not there yet", "chart directory missing", "--by",
         "--append", "--state", "--follow", "--values", "the input as the chart"],
)
def test_a_failed_run_leaves_the_chart_as_it_was(args, code, message, tmp_path):
    (tmp_path / "in.csv").write_bytes(SUNSPOTS.read_bytes())
    (tmp_path / "bad.csv").write_bytes(b"v\n1\nabc\n")
    (tmp_path / "chart.png").write_bytes(b"earlier chart")
    os.symlink("chart.png", tmp_path / "link.png")
    (tmp_path / "tmp").mkdir()
    before = sorted(os.listdir(tmp_path))
    got = run_cli(args, cwd=tmp_path, env=source_env(TMPDIR=str(tmp_path / "tmp")))
    if message is None:
        # The tool's own refusal, passed on as it is.
        assert got == run_tool(args[:-2], cwd=tmp_path)
    else:
        assert got[:2] == (code, b"")
        assert got[2].startswith("ostrivane: ") and message in got[2]
    assert got[0] == code
    assert (tmp_path / "chart.png").read_bytes() == b"earlier chart"
    assert sorted(os.listdir(tmp_path)) == before and os.listdir(tmp_path / "tmp") == []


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


def start_held_run(tmp_path, ignore_hangup=False, scratch=None):
    """A --plot --output run kept reading by a standard input held open, once
    the chart's temporary file is beside its target and the tool, the
    front end's child, has its output open. scratch: the TMPDIR it runs with."""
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
        cwd=tmp_path, env=source_env(**({} if scratch is None else {"TMPDIR": str(scratch)})),
        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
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
def test_a_signal_ends_the_run_and_leaves_no_file_behind(number, tmp_path, tmp_path_factory):
    # Sent to python3 -m ostrivane alone, it reaches the tool as well, which
    # removes its own temporary files; the folder of the values goes too.
    (tmp_path / "out.csv").write_bytes(b"keep me\n")
    scratch = tmp_path_factory.mktemp("scratch")
    process = start_held_run(tmp_path, scratch=scratch)
    assert len(os.listdir(scratch)) == 1
    process.send_signal(number)
    # The input stays open until the run has ended: closed at once, it would
    # let the tool read to its end and finish before the signal passed on
    # to it arrives, on a busy machine.
    process.wait(timeout=60)
    process.communicate(timeout=60)
    assert process.returncode == -number
    assert os.listdir(tmp_path) == ["out.csv"] and os.listdir(scratch) == []
    assert (tmp_path / "out.csv").read_bytes() == b"keep me\n"


SIGNAL_AS_THE_TOOL_STARTS = """
import os, signal, subprocess, sys
from ostrivane._cli import main
started = subprocess.Popen
def has_output_open(pid):
    here = os.path.realpath(".") + "/"
    for name in os.listdir(f"/proc/{pid}/fd"):
        try:
            if os.readlink(f"/proc/{pid}/fd/{name}").startswith(here):
                return True
        except OSError:
            pass
    return False
def popen(*args, **kwargs):
    child = started(*args, **kwargs)
    with open("tool.pid", "w") as handle:
        handle.write(str(child.pid))
    while not has_output_open(child.pid):
        pass
    os.kill(os.getpid(), signal.SIGINT)
    return child
subprocess.Popen = popen
sys.argv = ["ostrivane", "-", "--output", "out.csv", "--plot", "c.png"]
sys.exit(main())
"""


@linux_only
def test_a_signal_as_the_tool_starts_reaches_the_tool(tmp_path):
    # The signal comes once the tool has started and opened its output, but
    # before Popen has returned it: the front end still passes it on, so
    # the tool does not go on to finish its run when its input ends.
    (tmp_path / "out.csv").write_bytes(b"keep me\n")
    process = subprocess.Popen(
        [sys.executable, "-c", SIGNAL_AS_THE_TOOL_STARTS], cwd=tmp_path, env=source_env(),
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    process.stdin.write(b"close\n1\n2\n")
    process.stdin.flush()
    process.wait(timeout=60)
    tool = int((tmp_path / "tool.pid").read_text())
    process.communicate(timeout=60)  # the input ends: a tool still running finishes now
    deadline = time.monotonic() + 10
    while os.path.exists(f"/proc/{tool}") and time.monotonic() < deadline:
        time.sleep(0.01)
    assert process.returncode == -signal.SIGINT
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
