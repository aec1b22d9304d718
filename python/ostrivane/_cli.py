"""python3 -m ostrivane: the command-line tool, run from Python, plus --plot.

The C++ tool is the one implementation of the file rules, the messages and
the exit codes; this front end runs it with the arguments it was given.
Without --plot it becomes the tool (exec), so input, output, messages, exit
status and signals are the tool's own. With --plot CHART it runs the tool as
a child, asking it with --values for the samples it estimated from in a
file of a private temporary folder, and holds its standard output until the
tool has ended. When the run succeeded, it draws the chart from that file,
passes the output on, and only then puts the chart in place; a run that
fails or is interrupted passes on what the tool wrote, leaves CHART as it
was, and ends as the tool ended.
"""

import io
import os
import shutil
import signal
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

# The --values file the chart is drawn from, in a folder of its own.
_VALUES_FILE_NAME = "values.csv"


class _Interrupted(BaseException):
    def __init__(self, number):
        super().__init__(number)
        self.number = number


# While the tool is being started, a signal is noted rather than raised:
# raised inside subprocess.Popen, after the tool has started but before
# Popen has returned it, it would leave the tool running with no one to
# pass the signal on to it, and the tool would go on to finish its run.
_noted = None


def _interrupt(number, frame):
    if _noted is not None:
        _noted.append(number)
        return
    raise _Interrupted(number)


def _start(command, **options):
    """subprocess.Popen(command, **options), and the first of the signals
    that came while it ran, or None."""
    global _noted
    _noted = []
    try:
        return subprocess.Popen(command, **options), (_noted[0] if _noted else None)
    finally:
        _noted = None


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


def _same_file(first, second):
    """Whether two paths name one file, however they are spelt: the same path
    once links, '.' and '..' are resolved, or one file that exists already."""
    if os.path.realpath(first) == os.path.realpath(second):
        return True
    try:
        return os.path.samefile(first, second)
    except OSError:
        return False


def _refuse_what_one_chart_cannot_show(arguments):
    """The usage failures of --plot, found before anything runs."""
    if "--by" in arguments.values:
        # The chart is of one series; a --by run estimates many, which drawn
        # as one line would look like a series it is not.
        raise usage_failure("--plot draws one series, and --by makes one per key; draw a key's "
                            "rows from a run on them alone")
    if "--append" in arguments.values:
        # The chart is drawn from the samples of a whole run; --append adds
        # only the new rows to a file that earlier runs wrote.
        raise usage_failure("--plot draws the table a run writes, and with --append a run "
                            "writes only the rows its state had not taken; for a chart of the "
                            "whole series, run with --plot but without --state and --append")
    if "--state" in arguments.values:
        raise usage_failure("--plot draws the samples of a whole run, and with --state a run "
                            "passes over the rows its state had taken; for a chart of the whole "
                            "series, run with --plot but without --state")
    if arguments.follow:
        raise usage_failure("--plot draws the chart once the whole run has ended, and --follow "
                            "writes each result as its line arrives; leave out one of the two")
    if "--values" in arguments.values:
        # The chart asks the tool for a values file of its own, in a private
        # folder; copying that to the user's path would be a second way of
        # writing the tool's files.
        raise usage_failure("--plot draws from a --values file of its own; write yours in a "
                            "run without --plot")
    output = arguments.values.get("--output")
    if output is not None and _same_file(output, arguments.plot):
        # Both would be written, and the chart, put in place last, would
        # leave no table.
        raise usage_failure(f"--plot {arguments.plot} and --output {output} name the same "
                            "file; give the chart and the table a file each")
    if arguments.input not in (None, "-") and _same_file(arguments.input, arguments.plot):
        # The chart, put in place after the run, would replace the input.
        raise usage_failure(f"--plot {arguments.plot} is the input file; give the chart "
                            "another file")


def _private_folder():
    try:
        return tempfile.mkdtemp(prefix="ostrivane-plot-")
    except OSError as error:
        raise file_failure(tempfile.gettempdir(), "cannot create a folder for the chart's "
                           "values", error) from None


def _read_values(path):
    try:
        with open(path, "rb") as handle:
            return handle.read()
    except OSError as error:
        raise file_failure(path, "cannot read the values the tool wrote for --plot",
                           error) from None


def _draw(values, arguments, chart_format):
    from .plotting import figure

    try:
        data = _chart_data.read(values, arguments)
    except (ValueError, IndexError) as error:
        raise Failure(EXIT_FILE, f"{arguments.plot}: cannot draw the chart: {error}") from None
    image = io.BytesIO()
    figure(data.samples, data.periods, data.x, sharpen=arguments.sharpen, title=data.title,
           series_label=data.series_label, x_label=data.x_label).savefig(
        image, format=chart_format, dpi=100)
    return image.getvalue()


def _run_with_chart(tool, arguments, environment):
    """Runs the tool and draws the chart; returns how to end, as _end_as
    takes it, once every temporary file is gone: ending by a signal here
    would leave them behind."""
    closed = _reserve_standard_descriptors()
    chart_format = _chart_format(arguments.plot)
    _refuse_what_one_chart_cannot_show(arguments)

    # A standard stream that was closed here is closed for the tool too, so
    # that it reports it as it would have.
    def close_in_child():
        for number in closed - {1}:
            os.close(number)

    child = chart = folder = None
    try:
        chart = ReplacedFile(arguments.plot)
        folder = _private_folder()
        values = os.path.join(folder, _VALUES_FILE_NAME)
        # Given first, so that a '--' among the arguments cannot make it a
        # file name.
        command = [str(tool), "--values", values, *arguments.tool]
        with tempfile.TemporaryFile() as captured:
            child, noted = _start(command, stdout=subprocess.PIPE, env=environment,
                                  preexec_fn=close_in_child if closed - {1} else None)
            if noted is not None:
                raise _Interrupted(noted)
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
                return status
            chart.write(_draw(_read_values(values), arguments, chart_format))
            _pass_on(captured, closed)
            chart.commit()
        return 0
    except _Interrupted as interrupted:
        # The signal may have been meant for us alone: the tool gets it too,
        # and is given the time to remove its own temporary file.
        if child is not None and child.poll() is None:
            child.send_signal(interrupted.number)
            child.wait()
        return -interrupted.number
    finally:
        if chart is not None:
            chart.discard()
        if folder is not None:
            shutil.rmtree(folder, ignore_errors=True)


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
        return _end_as(_run_with_chart(tool, arguments, environment))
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
