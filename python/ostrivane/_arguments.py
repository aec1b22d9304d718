"""Which of python3 -m ostrivane's arguments are its own.

Every argument belongs to the tool but --plot CHART, which is taken out. The
rest is looked at only to answer --help and to refuse what one chart cannot
show; the tool checks all of it, and a run that it refuses draws nothing.
"""

from ._failure import EXIT_USAGE, Failure

INVOCATION = "python3 -m ostrivane"

# The tool's options that take a value, as its --help lists them (a test
# holds the two together). Their value is never read as an option, not even
# one spelled "--plot"; an option not listed here goes to the tool as it is,
# and the tool says whether it knows it.
TOOL_VALUE_OPTIONS = ("--column", "--by", "--fill", "--header", "--delimiter", "--decimal",
                      "--output", "--state", "--append", "--values", "--threads")


class Arguments:
    def __init__(self):
        self.tool = []         # what the tool is given, in order
        self.plot = None       # the chart's path
        self.help = False
        self.version = False
        self.sharpen = False
        self.follow = False
        self.input = None      # a path, "-" for standard input, None for the sample
        self.values = {}       # a value option's name -> its last value


def usage_failure(message):
    return Failure(EXIT_USAGE, f"{message} (try '{INVOCATION} --help')")


def parse(argv):
    """The arguments, split as the tool splits them; raises Failure for a bad --plot."""
    arguments = Arguments()
    ended = False
    i = 0
    while i < len(argv):
        argument = argv[i]
        i += 1
        if ended or argument == "-" or not argument.startswith("-"):
            if arguments.input is None:
                arguments.input = argument
            arguments.tool.append(argument)
            continue
        if argument == "--":
            ended = True
            arguments.tool.append(argument)
            continue
        name, equals, value = argument.partition("=")
        if name == "--plot":
            if not equals:
                if i >= len(argv):
                    raise usage_failure("option --plot needs a value")
                value = argv[i]
                i += 1
            if value == "":
                raise usage_failure("option --plot needs a file name")
            if arguments.plot is not None:
                raise usage_failure("option --plot given twice")
            arguments.plot = value
            continue
        arguments.tool.append(argument)
        if argument in ("-h", "--help"):
            arguments.help = True
        elif argument == "--version":
            arguments.version = True
        elif argument == "--sharpen":
            arguments.sharpen = True
        elif argument == "--follow":
            arguments.follow = True
        elif name in TOOL_VALUE_OPTIONS:
            if not equals:
                if i >= len(argv):
                    continue  # the tool reports the missing value
                value = argv[i]
                i += 1
                arguments.tool.append(value)
            arguments.values[name] = value
    return arguments
