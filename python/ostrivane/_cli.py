"""python3 -m ostrivane: the command-line tool, run from Python, plus --plot.

The C++ tool is the one implementation of the file rules, the messages and
the exit codes; this front end runs it with the arguments it was given.
Without --plot it becomes the tool (exec), so input, output, messages, exit
status and signals are the tool's own. With --plot CHART it runs the tool as
a child and holds its standard output until the tool has ended. When the run
succeeded, it draws the chart from the table the tool wrote, passes the
output on, and only then puts the chart in place; a run that fails or is
interrupted passes on what the tool wrote, leaves CHART as it was, and ends
as the tool ended.
"""

import io
import os
import signal
import stat
import subprocess
import sys
import tempfile
from pathlib import Path

from . import _chart_data
from ._arguments import INVOCATION, parse, usage_failure
from ._chart_file import ReplacedFile
from ._failure import EXIT_FILE, EXIT_USAGE, Failure, file_failure
from ._tool import ToolNotFoundError, tool_environment, tool_path

PROGRAM = "ostrivane"

PLOT_HELP = f"""
{INVOCATION} runs the tool above, with its options, and adds one:
  --plot CHART          also draw the series and its dominant period into
                        CHART (.png, .svg, .pdf, ...); like --output, CHART is
                        replaced only when the whole run succeeds
"""

# What the tool's standard output is copied in.
_CHUNK = 1 << 20


class _Interrupted(BaseException):
    def __init__(self, number):
        super().__init__(number)
        self.number = number


def _interrupt(number, frame):
    raise _Interrupted(number)


def _catch_signals():
    # A signal becomes an exception, so that the chart's temporary file is
    # removed on the way out. A signal ignored by whoever started us (nohup)
    # stays ignored, here and in the tool.
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        if signal.getsignal(number) is not signal.SIG_IGN:
            signal.signal(number, _interrupt)


def _end_as(status):
    """Ends as a child that returned status did: its exit code, or its signal."""
    if status >= 0:
        return status
    number = -status
    sys.stderr.flush()
    signal.signal(number, signal.SIG_DFL)
    os.kill(os.getpid(), number)
    os._exit(128 + number)  # not reached for a signal that terminates


def _become(tool, args, environment):
    """Replaces this process by the tool."""
    # The interpreter ignores these two for itself; the tool must see them as
    # a program started from a shell does (ended by a closed pipe or by the
    # file size limit), as subprocess also arranges for its children.
    for number in (signal.SIGPIPE, signal.SIGXFSZ):
        signal.signal(number, signal.SIG_DFL)
    try:
        os.execve(tool, [str(tool), *args], environment)
    except OSError as error:
        raise file_failure(tool, "cannot run", error) from None


def _help(tool, arguments, environment):
    """The tool's help, under this front end's name, with --plot added."""
    done = subprocess.run([str(tool), *arguments.tool], stdout=subprocess.PIPE, env=environment)
    text = done.stdout
    if done.returncode == 0:
        text = text.replace(b"Usage: ostrivane ", f"Usage: {INVOCATION} ".encode(), 1)
        text += PLOT_HELP.encode()
    _write_stdout(text, set())
    return _end_as(done.returncode)


def _reserve_standard_descriptors():
    """Opens /dev/null on each of 0, 1 and 2 that is closed; returns which were.

    Otherwise the next file opened here (the chart, the tool's pipe) would
    take the number, and what is meant for standard output or error would
    land in it.
    """
    closed = set()
    for number in (0, 1, 2):
        try:
            os.fstat(number)
        except OSError:
            closed.add(number)
            descriptor = os.open(os.devnull, os.O_RDWR)
            if descriptor != number:
                os.dup2(descriptor, number)
                os.close(descriptor)
    return closed


def _write_stdout(data, closed):
    if 1 in closed:
        raise Failure(EXIT_FILE, "<stdout>: cannot write: Bad file descriptor")
    view = memoryview(data)
    try:
        while view:
            view = view[os.write(1, view):]
    except BrokenPipeError:
        raise
    except OSError as error:
        raise file_failure("<stdout>", "cannot write", error) from None


def _pass_on(captured, closed):
    captured.seek(0)
    while True:
        chunk = captured.read(_CHUNK)
        if not chunk:
            return
        _write_stdout(chunk, closed)


def _chart_format(path):
    try:
        from matplotlib.figure import Figure
    except ImportError:
        raise Failure(EXIT_FILE, "--plot needs matplotlib (Debian: apt-get install "
                                 "python3-matplotlib)") from None
    extension = Path(path).suffix.lower().lstrip(".")
    supported = Figure().canvas.get_supported_filetypes()
    if extension not in supported:
        raise Failure(EXIT_USAGE, f"--plot {path}: unknown chart format; use one of "
                      + ", ".join("." + name for name in sorted(supported)))
    return extension


def _check_table_can_be_read_back(output):
    """--output must name something the chart can read back after the run:
    a regular file, one still to be made, or this program's standard output
    (which, for the tool, is the pipe read here)."""
    try:
        status = os.stat(output)
    except OSError:
        return
    if stat.S_ISREG(status.st_mode) or stat.S_ISDIR(status.st_mode):
        return  # a directory: the tool says it cannot write there
    try:
        standard_output = os.fstat(1)
    except OSError:
        standard_output = None
    if standard_output is not None and os.path.samestat(status, standard_output):
        return
    raise usage_failure(f"--plot draws the table that --output writes, and {output} is not "
                        "a regular file to read it back from; leave out --output to write "
                        "the table to standard output")


def _table(captured, output):
    """The table the tool wrote: on its standard output, or in --output."""
    if output is None or captured.seek(0, os.SEEK_END) > 0:
        captured.seek(0)
        return captured.read()
    what = "cannot read the table back for --plot"
    try:
        if not stat.S_ISREG(os.stat(output).st_mode):
            raise Failure(EXIT_FILE, f"{output}: {what}: not a regular file")
        with open(output, "rb") as handle:
            return handle.read()
    except OSError as error:
        raise file_failure(output, what, error) from None


def _draw(table, arguments, chart_format):
    from .plotting import figure

    try:
        data = _chart_data.read(table, arguments)
    except (ValueError, IndexError) as error:
        raise Failure(EXIT_FILE, f"{arguments.plot}: cannot draw the chart: {error}") from None
    image = io.BytesIO()
    figure(data.samples, data.periods, data.x, sharpen=arguments.sharpen, title=data.title,
           series_label=data.series_label, x_label=data.x_label).savefig(
        image, format=chart_format, dpi=100)
    return image.getvalue()


def _run_with_chart(tool, arguments, environment):
    closed = _reserve_standard_descriptors()
    chart_format = _chart_format(arguments.plot)
    if "--by" in arguments.values:
        # The chart is of one series; the table of a --by run interleaves
        # many, which drawn as one line would look like a series it is not.
        raise usage_failure("--plot draws one series, and --by makes one per key; draw a key's "
                            "rows from a run on them alone")
    if "--append" in arguments.values:
        # The chart is drawn from the table the run writes; --append adds
        # only the new rows to a file that earlier runs wrote.
        raise usage_failure("--plot draws the table a run writes, and with --append a run "
                            "writes only the rows its state had not taken; for a chart of the "
                            "whole series, run with --plot but without --state and --append")
    output = arguments.values.get("--output")
    if output is not None:
        _check_table_can_be_read_back(output)

    # A standard stream that was closed here is closed for the tool too, so
    # that it reports it as it would have.
    def close_in_child():
        for number in closed - {1}:
            os.close(number)

    child = chart = None
    try:
        chart = ReplacedFile(arguments.plot)
        with tempfile.TemporaryFile() as captured:
            child = subprocess.Popen([str(tool), *arguments.tool], stdout=subprocess.PIPE,
                                     env=environment,
                                     preexec_fn=close_in_child if closed - {1} else None)
            with child.stdout:
                while True:
                    chunk = child.stdout.read(_CHUNK)
                    if not chunk:
                        break
                    captured.write(chunk)
            status = child.wait()
            captured.flush()
            if status != 0:
                chart.discard()
                try:
                    _pass_on(captured, closed)
                except (Failure, BrokenPipeError):
                    pass  # the tool's own failure is the one to report
                return _end_as(status)
            chart.write(_draw(_table(captured, output), arguments, chart_format))
            _pass_on(captured, closed)
            chart.commit()
        return 0
    except _Interrupted as interrupted:
        # The signal may have been meant for us alone: the tool gets it too,
        # and is given the time to remove its own temporary file.
        if child is not None and child.poll() is None:
            child.send_signal(interrupted.number)
            child.wait()
        if chart is not None:
            chart.discard()
        return _end_as(-interrupted.number)
    finally:
        if chart is not None:
            chart.discard()


def main():
    try:
        arguments = parse(sys.argv[1:])
        tool = tool_path()
        environment = tool_environment(tool)
        if arguments.help:
            return _help(tool, arguments, environment)
        if arguments.plot is None or arguments.version:
            # The tool answers --version without drawing anything.
            _become(tool, arguments.tool, environment)
        _catch_signals()
        return _run_with_chart(tool, arguments, environment)
    except (Failure, ToolNotFoundError) as error:
        sys.stderr.write(f"{PROGRAM}: {error}\n")
        return error.code if isinstance(error, Failure) else EXIT_FILE
    except _Interrupted as interrupted:
        return _end_as(-interrupted.number)
    except MemoryError:
        sys.stderr.write(f"{PROGRAM}: not enough memory for this input\n")
        return EXIT_FILE
    except BrokenPipeError:
        # The reader went away, as with `| head`: end quietly, as a program
        # that does not ignore SIGPIPE would.
        return _end_as(-signal.SIGPIPE)
