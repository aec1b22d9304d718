// --follow: the run for input that is still being written, as from
// `tail -f`. Each row is checked, computed and written as soon as it has
// arrived, instead of after the whole input has been checked.
#ifndef OSTRIVANE_CLI_FOLLOW_H
#define OSTRIVANE_CLI_FOLLOW_H

#include <cstdint>
#include <functional>
#include <optional>

#include "reading/failure.h"
#include "reading/key_table.h"
#include "options.h"
#include "output/output_file.h"
#include "reading/series_reader.h"

namespace cli {

// A data row's result, given its key number (0 without --by) and value, or
// nothing for a row that is not to be written.
using RowResult = std::function<std::optional<float>(std::uint32_t key, float value)>;

struct FollowedRun {
    Series series;               // what was read, with no values kept
    int stoppedBy = 0;           // the stopping signal that ended the input, or 0
    std::optional<Failure> fault;  // the bad row that ended it, after the rows before it were written
};

struct FollowSettings {
    SeriesSettings reading;  // SettingsOf the options, whose onHeader and onRow are FollowInput's
    // Where the results go: standard output, or the --append file.
    OutputFile *output = nullptr;
    int outputDescriptor = -1;
    bool withHeader = true;  // whether the header line is written
    // With --state: SIGINT, SIGTERM and SIGHUP end the input (see
    // FollowInput); reading.completeRecordsOnly keeps a line still arriving
    // at the end from being a row.
    bool stoppable = false;
    // Called when every row so far has been written, at most about once a
    // second (less often when it takes long): a followed run that saves
    // its state there loses at most that much work to a kill -9. May be
    // empty.
    std::function<void()> checkpoint;
};

// Reads options.input (a path or "-"), and writes each data row that
// resultOf gives a result for, with that result, to the output. The rows
// read are computed and written before every wait for more input, so
// resultOf always has seen exactly the rows written.
//
// A bad row ends the input: the rows before it are written, and its
// Failure is returned in fault, so that the caller can save the state of
// those rows before it reports it. A StateMismatch, or a failure to write,
// is thrown.
//
// When stoppable, the input usually ends only when the user stops the run
// (`tail -f` never closes its pipe), so SIGINT, SIGTERM and SIGHUP end it
// after the last row written, also while the output is blocked (a reader
// that stopped reading): the rows not yet written are dropped, as if never
// read. A signal that was ignored at start stays ignored.
FollowedRun FollowInput(const Options &options, const RowResult &resultOf, const FollowSettings &settings);

// After FollowInput stopped by a signal: ends the run by it, as it would
// have ended without --state.
[[noreturn]] void EndBySignal(int signal);

}  // namespace cli

#endif
