// Command-line options of the tool.
#ifndef OSTRIVANE_CLI_OPTIONS_H
#define OSTRIVANE_CLI_OPTIONS_H

#include <optional>
#include <string>

#include "reading/dialect.h"
#include "reading/key_table.h"
#include "reading/reading_modes.h"
#include "reading/series_reader.h"

namespace cli {

struct Options {
    std::optional<std::string> input;   // a path, "-" for standard input, none for the sample
    std::optional<std::string> column;  // a header name or a 1-based number
    std::optional<std::string> by;      // the key column, as --column names one
    std::optional<std::string> output;  // a path; none for standard output
    std::optional<std::string> state;   // a path: the state to continue and save
    std::optional<std::string> append;  // a path: the results file that grows with the state
    std::optional<std::string> values;  // a path: the samples estimated from, for a chart
    Dialect dialect;
    bool sharpen = false;
    bool follow = false;  // write each result as soon as its row arrives
    bool wait = false;    // wait for another run's lock on the state instead of failing
    HeaderMode header = HeaderMode::Auto;
    int threads = 0;      // for the computation; 0: one per processor
    FillMode fill = FillMode::None;
    bool help = false;
    bool version = false;
};

// Reads argv[1..argc-1]. Throws Failure(ExitUsageError) on a bad option.
Options ParseOptions(int argc, const char *const *argv);

// The reading settings that options ask for; keys numbers --by's keys.
SeriesSettings SettingsOf(const Options &options, KeyTable *keys);

// The text that --help prints.
const char *UsageText();

}  // namespace cli

#endif
