// What a run computes with: one stream for the series, or with --by one per
// key, each continued from the --state file when there is one. Both kinds
// pass over the rows an earlier run computed, and save the states when the
// run has succeeded.
#ifndef OSTRIVANE_CLI_RUN_STATES_H
#define OSTRIVANE_CLI_RUN_STATES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "key_table.h"
#include "options.h"
#include "progress.h"
#include "series_reader.h"

namespace cli {

class RunStates {
public:
    virtual ~RunStates() = default;

    // --follow, for each data row in turn (key is its key number, 0
    // without --by): the row's result, or nothing for a row that an earlier
    // run computed, which is not written again.
    virtual std::optional<float> Follow(std::uint32_t key, float value) = 0;

    // Once a followed input has ended: throws Failure(ExitDataError) when it
    // held fewer rows than a state has taken samples.
    virtual void CheckFollowedRows(const std::string &inputName) const = 0;

    // A whole run, once the input has been read: throws as
    // CheckFollowedRows does, then writes the result of every row that is
    // not passed over in place of its value.
    virtual void Compute(Series &series, const std::string &inputName, int threads,
                         Progress &progress) = 0;

    // After Compute: whether data row `row` (0-based) is one an earlier run
    // computed, which is left out of the output.
    virtual bool PassedOver(std::size_t row) const = 0;

    // With --state: replaces the state file, atomically, by the states after
    // the last row. Throws Failure(ExitFileError).
    virtual void Save() const = 0;
};

// The states options ask for, read and checked before any input is: with
// --by, the keys of the state file are numbered in keys. Throws Failure as
// StartStream (state_file.h) does, for either kind of state file.
std::unique_ptr<RunStates> StartStates(const Options &options, KeyTable &keys);

}  // namespace cli

#endif
