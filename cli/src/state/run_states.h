// What a run computes with: one stream for the series, or with --by one per
// key, each continued from the --state file when there is one. Both kinds
// pass over the rows an earlier run computed, check that those rows are
// still the samples the state took (the column and a digest of the
// samples), and save the states when the run has succeeded, or at a
// checkpoint of a followed run.
#ifndef OSTRIVANE_CLI_RUN_STATES_H
#define OSTRIVANE_CLI_RUN_STATES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "reading/key_table.h"
#include "options.h"
#include "output/progress.h"
#include "state/run_state_format.h"
#include "reading/series_reader.h"

namespace cli {

class RunStates {
public:
    virtual ~RunStates() = default;

    // --follow, for each data row in turn (key is its key number, 0
    // without --by): the row's result, or nothing for a row that an earlier
    // run computed, which is not written again. Throws Failure(ExitDataError)
    // once the rows passed over are not the samples the state took.
    virtual std::optional<float> Follow(std::uint32_t key, float value) = 0;

    // Once a followed input has ended: throws Failure(ExitDataError) when it
    // held fewer rows than a state has taken samples.
    virtual void CheckFollowedRows() const = 0;

    // A whole run, once the input has been read: throws as
    // CheckFollowedRows and Follow do, then writes the result of every row
    // that is not passed over in place of its value.
    virtual void Compute(Series &series, int threads, Progress &progress) = 0;

    // After Compute: whether data row `row` (0-based) is one an earlier run
    // computed, which is left out of the output.
    virtual bool PassedOver(std::size_t row) const = 0;

    // Once the reader has chosen the columns: throws Failure(ExitDataError)
    // when they are not those the state was taken from.
    void CheckColumns(const Series &series);

    // Whether the run continues a state file, and what it records of the
    // --append file.
    bool Continued() const { return loaded_.has_value(); }
    std::optional<CommittedResults> Committed() const { return loaded_ ? loaded_->results : std::nullopt; }

    // With --state: replaces the state file, atomically, by the states after
    // the rows taken so far, committing results (with --append). Throws
    // Failure(ExitFileError).
    void Save(const std::optional<CommittedResults> &results) const;

protected:
    RunStates(const std::optional<std::string> &statePath, bool sharpen, std::string inputName);

    // The states to save: every entry, each with its digest.
    virtual void SavedEntries(RunState &state) const = 0;

    // The state file's content, when the run continues one; the kind's
    // constructor may take the entries out.
    std::optional<RunState> loaded_;
    std::optional<std::string> statePath_;
    bool sharpen_;
    std::string inputName_;

private:
    std::string column_, keyColumn_;  // as recorded: the file's, then the input's once read
};

// The states options ask for, read and checked before any input is: with
// --by, the keys of the state file are numbered in keys. inputName names
// the input in messages. Throws Failure as LoadRunStateFile (state_file.h)
// does, and with the library's reason for a state it does not load.
std::unique_ptr<RunStates> StartStates(const Options &options, KeyTable &keys, const std::string &inputName);

}  // namespace cli

#endif
