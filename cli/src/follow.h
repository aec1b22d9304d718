// --follow: the run for input that is still being written, as from
// `tail -f`. Each row is checked, computed and written as soon as it has
// arrived, instead of after the whole input has been checked.
#ifndef OSTRIVANE_CLI_FOLLOW_H
#define OSTRIVANE_CLI_FOLLOW_H

#include <cstdint>
#include <functional>
#include <optional>

#include "key_table.h"
#include "options.h"
#include "series_reader.h"

namespace cli {

// A data row's result, given its key number (0 without --by) and value, or
// nothing for a row that is not to be written.
using RowResult = std::function<std::optional<float>(std::uint32_t key, float value)>;

// Reads options.input (a path or "-"), and writes each data row that
// resultOf gives a result for, with that result, to standard output; --by's
// keys are numbered in keys. The results so far are written out before every
// wait for more input, and before a bad row ends the run with its Failure.
// Returns what was read, with no values kept.
//
// With --state the input usually ends only when the user stops the run
// (`tail -f` never closes its pipe), so then SIGINT, SIGTERM and SIGHUP end
// the input after its last whole line, like the end of the input, and
// *stoppedBy is set to the signal: the caller saves the state of the rows
// written and then ends the run by that signal. A signal that was ignored at
// start stays ignored.
Series FollowInput(const Options &options, KeyTable &keys, const RowResult &resultOf, int *stoppedBy);

// After FollowInput stopped by a signal: ends the run by it, as it would
// have ended without --state.
[[noreturn]] void EndBySignal(int signal);

}  // namespace cli

#endif
