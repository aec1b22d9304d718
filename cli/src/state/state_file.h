// The estimator's state between runs, for --state: a run continues from the
// state an earlier run saved, and saves its own when it succeeds, so a file
// that grows by new rows is computed only for the new ones.
#ifndef OSTRIVANE_CLI_STATE_FILE_H
#define OSTRIVANE_CLI_STATE_FILE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "options.h"
#include "ostrivane_stream.h"
#include "state/run_state_format.h"

namespace cli {

struct StreamRelease {
    void operator()(OstrivaneStream *stream) const { ostrivane_stream_free(stream); }
};
using Stream = std::unique_ptr<OstrivaneStream, StreamRelease>;

// The state file at statePath as a run continues it, or nothing when it
// does not exist: the new format as it is, the earlier ones (the library's
// saved state of one series; the OSTVKEYS file of many keys) with nothing
// recorded to check the input by. keyed says whether the run has --by.
// Throws Failure: ExitFileError when the file cannot be read, ExitDataError
// when it is not a state file or is damaged, ExitUsageError when it holds
// the other kind (many keys' states for a run without --by, or the other
// way round). The library's states inside are not loaded here.
std::optional<RunState> LoadRunStateFile(const std::string &statePath, bool keyed);

// The bytes of the file at path, or nothing when it does not exist. At most
// limit + 1 bytes are read, enough to tell a file that is too long. Throws
// Failure(ExitFileError) when it cannot be read.
std::optional<std::vector<unsigned char>> ReadStateFile(const std::string &path, std::size_t limit);

// A stream that continues from saved bytes out of the state file at path,
// with StartStream's failures; `within` begins their messages after the
// path's, to name the state within the file ("key 'X': "), or is empty.
Stream LoadSavedStream(const std::string &path, const std::vector<unsigned char> &saved, bool sharpen,
                       const std::string &within);

// The samples the stream has taken, which are the data rows at the top of
// the input that earlier runs computed.
std::size_t SamplesTaken(const OstrivaneStream *stream);

// Throws Failure(ExitDataError) when the input has fewer data rows than the
// saved state has taken samples: the state cannot belong to it. `within`
// as for LoadSavedStream: with --by the rows and the state are a key's.
void CheckRowsCoverState(std::size_t rows, std::size_t samplesTaken, const std::string &inputName,
                         const std::string &statePath, const std::string &within = std::string());

// Refuses, before anything is read, a --state path that the run could not
// replace when it ends, and one that names the input or the --output file,
// which the state would overwrite. Throws Failure: ExitUsageError for what
// no state file can be (a device, a pipe, the input, the output),
// ExitFileError for a file or folder that cannot be written.
void CheckStateTarget(const Options &options);

// The stream's saved state, in the library's format.
std::vector<unsigned char> SavedBytes(const OstrivaneStream *stream);

// Replaces statePath, atomically, by state. Throws Failure(ExitFileError).
void SaveRunStateFile(const std::string &statePath, RunState state);

// Throws Failure(ExitDataError) when the input's samples are not those the
// saved state has taken: rows samples, as the digest says. `within` as for
// LoadSavedStream.
void CheckSamplesMatchState(std::uint64_t digest, std::uint64_t saved, std::size_t rows,
                            const std::string &inputName, const std::string &statePath,
                            const std::string &within = std::string());

// How a state file records a column: 'n' and the header's name, or '#' and
// the 1-based number in a file without a header; and how a message shows
// that record.
std::string ColumnRecord(bool hasHeader, const std::string &name, std::size_t index);
std::string ColumnRecordText(const std::string &record);

}  // namespace cli

#endif
