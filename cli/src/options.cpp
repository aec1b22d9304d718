/*
 * Turns the command line into an Options value and refuses what cannot be run, before the run
 * opens a file. ParseOptions walks the arguments once, hands each value to the small parsers above
 * it, and checks how options fit together only after the last argument, so their order does not
 * matter. Refusals leave through UsageFailure as a Failure carrying ExitUsageError, which main
 * prints and turns into the exit code. SettingsOf then hands the part of the options that concerns
 * reading to the series reader, for followed and whole runs alike.
 */
#include "options.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "reading/failure.h"
#include "reading/message_text.h"

namespace cli {

namespace {

// Does not return, which is what lets the parsers below end in a call to it without a return value
// of their own.
[[noreturn]] void UsageFailure(const std::string &message) {
    throw Failure(ExitUsageError, message + " (try 'ostrivane --help')");
}

// Sets a value option once; a repeated one is more likely a slip than an
// intent, so it is refused instead of letting the last one win silently.
void SetOnce(std::optional<std::string> &slot, std::string_view name, std::string value) {
    // Only presence is tested: the same value given twice is refused too, and an empty value
    // counts as given.
    if (slot) UsageFailure("option " + std::string(name) + " given twice");
    slot = std::move(value);
}

// The delimiter named by --delimiter: one of the characters that CSV
// writers use, a tab also as "\t" or "tab" (hard to type in a shell).
// A thread count: 1 to 1024.
int ParseThreads(const std::string &value) {
    int threads = 0;
    const char *end = value.data() + value.size();
    const auto parsed = std::from_chars(value.data(), end, threads);
    // from_chars skips no spaces and takes no '+', so " 8" and "+8" fail with an error code. "8x"
    // parses as 8 but stops before the end, which the pointer test catches, and a number too large
    // for an int comes back as out of range rather than wrapped.
    if (value.empty() || parsed.ec != std::errc() || parsed.ptr != end || threads < 1 || threads > 1024)
        UsageFailure("option --threads takes a number of threads from 1 to 1024, not '" + value + "'");
    return threads;
}

// Returns the single character that separates fields. A quoted '\t' reaches the program as two
// characters, a backslash and a t, and becomes one tab here; a real tab character is taken as it
// is.
char ParseDelimiter(const std::string &value) {
    if (value == "," || value == ";" || value == "|" || value == "\t") return value[0];
    if (value == "\\t" || value == "tab" || value == "TAB") return '\t';
    UsageFailure("option --delimiter takes ',', ';', '|' or a tab ('\\t' or 'tab'), not " +
                 DisplayCell(value));
}

// The words are matched exactly, so "Yes" or an empty value is refused.
HeaderMode ParseHeader(const std::string &value) {
    if (value == "yes") return HeaderMode::Yes;
    if (value == "no") return HeaderMode::No;
    if (value == "auto") return HeaderMode::Auto;
    UsageFailure("option --header takes 'yes', 'no' or 'auto', not " + DisplayCell(value));
}

// Accepts ',' whatever the delimiter is, since --delimiter may still follow on the command line;
// ParseOptions compares the two at the end.
char ParseDecimal(const std::string &value) {
    if (value == "." || value == ",") return value[0];
    UsageFailure("option --decimal takes '.' or ',', not " + DisplayCell(value));
}

}  // namespace

// The text is one string literal that lives as long as the program, so callers do not free it. The
// accepted values and exit codes it lists are written by hand and must be changed together with
// the parsers and the code that returns them.
const char *UsageText() {
    return "Usage: ostrivane [OPTIONS] [FILE | -]\n"
           "\n"
           "Reads a series from FILE (CSV, or one number per line), from standard input\n"
           "for '-', or from the built-in sample data (yearly sunspot numbers) when no\n"
           "file is given, and writes it back as CSV with a dominant_period column: the\n"
           "estimated period, in samples, of the strongest cycle between 8 and 48\n"
           "samples (0 while there is no estimate yet).\n"
           "\n"
           "Options:\n"
           "  --column NAME|NUMBER  the column holding the series: a header name, or a\n"
           "                        1-based number (default: the column named close in\n"
           "                        any case, otherwise the last column)\n"
           "  --by NAME|NUMBER      the column holding each row's key, as a symbol, in\n"
           "                        a table of many series: the rows of each key are\n"
           "                        one series, computed as if apart from the others,\n"
           "                        and every row is written in its place with its own\n"
           "                        key's result\n"
           "  --sharpen             cube the spectrum's powers, drawing the estimate\n"
           "                        toward the strongest period\n"
           "  --fill previous       carry the last valid value forward over empty, NA,\n"
           "                        NaN, null, N/A and other missing or infinite\n"
           "                        cells (default: they are an error)\n"
           "  --header yes|no|auto  whether the first line names the columns (default\n"
           "                        auto: when some column has text there and numbers\n"
           "                        below, or names its columns by consecutive years)\n"
           "  --delimiter CHAR      the character between fields: ',' (default), ';',\n"
           "                        '|' or a tab ('\\t' or tab); the output keeps it\n"
           "  --decimal CHAR        the decimal mark: '.' (default) or ','; the output\n"
           "                        keeps it (',' needs another delimiter, as ';')\n"
           "  --output FILE         write to FILE instead of standard output; FILE is\n"
           "                        replaced only when the whole run succeeds\n"
           "  --follow              write each result as soon as its line arrives, for\n"
           "                        input still being written (tail -f FILE | ostrivane -\n"
           "                        --follow); a bad line ends the run after the lines\n"
           "                        before it were written\n"
           "  --state FILE          continue from the state saved in FILE, if it exists,\n"
           "                        passing over the rows it has taken, and save the\n"
           "                        state after the last row into FILE when the run\n"
           "                        succeeds; with --by, every key's state, each key\n"
           "                        passing over as many of its own rows as it took\n"
           "  --append FILE         with --state: append the new rows' results to FILE,\n"
           "                        exactly once however the run ends; the header is\n"
           "                        written by the run that creates FILE\n"
           "  --wait                with --state: wait for another run using the same\n"
           "                        state to end, instead of failing at once\n"
           "  --values FILE         also write the samples the run estimated from (after\n"
           "                        --fill), each with its row's date or number and its\n"
           "                        result, as CSV to FILE, as a chart draws them\n"
           "  --threads N           read, compute and write on N threads (default: one\n"
           "                        per processor); the output does not depend on it\n"
           "  -h, --help            show this help\n"
           "  --version             show the version\n"
           "\n"
           "Exit codes: 0 success, 1 a file cannot be read or written or the input is\n"
           "empty, 2 a usage error or unknown column, 3 bad data in the input or a\n"
           "state that does not match it, 4 the state is in use by another run.\n";
}

// Copies the options that shape reading. The key table is only pointed to, so it must outlive the
// settings. The callbacks, such as onColumns and runTasks, are left for the caller to set.
SeriesSettings SettingsOf(const Options &options, KeyTable *keys) {
    SeriesSettings settings;
    settings.column = options.column;
    settings.by = options.by;
    settings.keys = keys;
    settings.fill = options.fill;
    settings.header = options.header;
    // With a state, the rows read now are passed over by the next run. A last line still being
    // written would be counted half finished and never read whole, so it is left out.
    settings.completeRecordsOnly = options.state.has_value();
    settings.dialect = options.dialect;
    return settings;
}

// Reads argv from index 1, past the program's name. Throws Failure at the first argument it cannot
// accept, so a bad option is refused even when --help comes after it.
Options ParseOptions(int argc, const char *const *argv) {
    Options options;
    // The fields of Options for these hold the parsed value, which does not show whether the
    // option was given; these strings do.
    std::optional<std::string> delimiter, decimal, threads, header;  // as given, to refuse a second one
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        // The empty test must come before argument[0] is looked at. A lone "-" counts as the
        // input, not as an option, and after "--" even a name such as "--follow" is taken as a
        // file.
        if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
            if (options.input) UsageFailure("more than one input file given");
            options.input = std::string(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "-h" || argument == "--help") {
            options.help = true;
            continue;
        }
        if (argument == "--version") {
            options.version = true;
            continue;
        }
        if (argument == "--sharpen") {
            options.sharpen = true;
            continue;
        }
        if (argument == "--follow") {
            options.follow = true;
            continue;
        }
        if (argument == "--wait") {
            options.wait = true;
            continue;
        }

        // Options with a value, as "--name value" or "--name=value".
        std::string_view name = argument;
        std::optional<std::string> value;
        // Splits at the first '=', so "--column=a=b" names the column "a=b", and "--column=" gives
        // an empty value rather than a missing one.
        std::size_t equals = argument.find('=');
        if (equals != std::string_view::npos) {
            name = argument.substr(0, equals);
            value = std::string(argument.substr(equals + 1));
        }
        // The bare forms were handled above, so these names get this far only with a value
        // attached, as in "--follow=yes". Without this test they would be reported as unknown
        // options.
        if (value && (name == "--sharpen" || name == "--help" || name == "--version" ||
                      name == "--follow" || name == "--wait")) {
            UsageFailure("option " + std::string(name) + " takes no value");
        }
        // Unknown names are refused before a value is looked for, so a mistyped last option is
        // called unknown, not short of a value. A new option with a value needs its name here and
        // a branch below: without the branch it would fall into the last one and be read as
        // --fill.
        if (name != "--column" && name != "--by" && name != "--output" && name != "--fill" && name != "--state" &&
            name != "--append" && name != "--values" && name != "--header" && name != "--delimiter" && name != "--decimal" && name != "--threads") {
            UsageFailure("unknown option '" + std::string(argument) + "'");
        }
        if (!value) {
            if (i + 1 >= argc) UsageFailure("option " + std::string(name) + " needs a value");
            // Takes the next argument whatever it looks like, so "--column -1" passes "-1" on as
            // the value. Advancing i keeps the loop from reading it again as an option or an
            // input.
            value = argv[++i];
        }
        if (name == "--column") {
            SetOnce(options.column, name, *value);
        } else if (name == "--by") {
            SetOnce(options.by, name, *value);
        } else if (name == "--output") {
            if (value->empty()) UsageFailure("option --output needs a file name");
            SetOnce(options.output, name, *value);
        } else if (name == "--state") {
            if (value->empty()) UsageFailure("option --state needs a file name");
            SetOnce(options.state, name, *value);
        } else if (name == "--append") {
            if (value->empty()) UsageFailure("option --append needs a file name");
            SetOnce(options.append, name, *value);
        } else if (name == "--values") {
            if (value->empty()) UsageFailure("option --values needs a file name");
            SetOnce(options.values, name, *value);
        } else if (name == "--header") {
            SetOnce(header, name, *value);
            // Parsed after SetOnce, so a second --header is reported as a repeat even when its
            // value is bad as well.
            options.header = ParseHeader(*value);
        } else if (name == "--threads") {
            SetOnce(threads, name, *value);
            options.threads = ParseThreads(*value);
        } else if (name == "--delimiter") {
            SetOnce(delimiter, name, *value);
            options.dialect.delimiter = ParseDelimiter(*value);
        } else if (name == "--decimal") {
            SetOnce(decimal, name, *value);
            options.dialect.decimal = ParseDecimal(*value);
        } else {
            // Only --fill is left here, as the list above let no other name through.
            if (*value != "previous") {
                UsageFailure("option --fill takes 'previous', not '" + *value + "'");
            }
            options.fill = FillMode::Previous;
        }
    }
    // A request for help or the version is answered without running, so the combinations here and
    // below are not held against it.
    if (options.follow && !options.help && !options.version) {
        if (options.output) {
            UsageFailure("--follow writes each result at once, and --output replaces its file "
                         "only at the end; redirect standard output instead");
        }
        // No input would mean the built-in sample, which is complete and has no rows still to
        // arrive.
        if (!options.input) UsageFailure("--follow needs an input: a file, or '-' for standard input");
    }
    if (!options.help && !options.version) {
        if (options.append && options.output) {
            UsageFailure("--append and --output both name where the results go; give one");
        }
        // The state holds how much of the appended file is committed; without it a later run could
        // not tell finished rows from those of a run that was killed.
        if (options.append && !options.state) {
            UsageFailure("--append keeps its file exactly once with the state that records it: "
                         "give --state FILE too");
        }
        // As --append requires --state, this rules out --values with --append too.
        if (options.values && (options.follow || options.state)) {
            UsageFailure("--values writes the samples of a whole run over the input; give it without "
                         "--follow and --state");
        }
        if (options.wait && !options.state) UsageFailure("--wait waits for a run using the same --state: give --state FILE too");
    }
    // Waits until all arguments are read, so "--decimal , --delimiter ;" passes in either order. A
    // comma is the only character both parsers accept, which is why the message can name it.
    if (options.dialect.decimal == options.dialect.delimiter) {
        // "1,5,2,5" could be two numbers or four: no reading of it is safe.
        UsageFailure(std::string("the decimal mark ',' cannot also be the delimiter: give ") +
                     "--delimiter ';' (or another) with --decimal ','");
    }
    return options;
}

}  // namespace cli
