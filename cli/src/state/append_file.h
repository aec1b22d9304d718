// --append FILE: one results file that grows with the state, each row in
// it exactly once however runs end. The state records how many bytes of
// FILE hold committed results, with a checksum of their last bytes, and is
// saved only after the new results are on disk; so a run that dies after
// writing but before saving leaves bytes past the committed length, which
// the next run removes before it writes those rows again. A FILE shorter
// than its committed length, or with other bytes there, was changed by
// someone else, and is refused rather than written after.
#ifndef OSTRIVANE_CLI_APPEND_FILE_H
#define OSTRIVANE_CLI_APPEND_FILE_H

#include <optional>
#include <string>

#include "state/run_state_format.h"

namespace cli {

class AppendFile {
public:
    // Opens path, creating it when missing. committed is what the state
    // records of it; none when the state records no results file: then a
    // FILE that exists is taken as it is when stateExists (a state from
    // before --append), and refused when there is no state at all (its rows
    // may be ones the first run will write again). Throws Failure:
    // ExitUsageError for a file no state records, ExitDataError for one that
    // does not match its record, ExitFileError when it cannot be used.
    AppendFile(const std::string &path, const std::optional<CommittedResults> &committed, bool stateExists);
    ~AppendFile();
    AppendFile(const AppendFile &) = delete;
    AppendFile &operator=(const AppendFile &) = delete;

    // Where results are written, from the committed length on.
    int Descriptor() const { return descriptor_; }
    // Whether nothing is committed yet, so the header goes first.
    bool Empty() const { return committed_.length == 0; }
    // The committed part as it is now, before anything is written.
    const CommittedResults &Committed() const { return committed_; }

    // Flushes what was written to disk and returns the record of the file
    // up to its end, for the state that commits it. Throws
    // Failure(ExitFileError).
    CommittedResults Sync();

private:
    std::string path_;
    int descriptor_ = -1;
    CommittedResults committed_;
};

}  // namespace cli

#endif
