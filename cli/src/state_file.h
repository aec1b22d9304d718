// The estimator's state between runs, for --state: a run continues from the
// state an earlier run saved, and saves its own when it succeeds, so a file
// that grows by new rows is computed only for the new ones.
#ifndef OSTRIVANE_CLI_STATE_FILE_H
#define OSTRIVANE_CLI_STATE_FILE_H

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "options.h"
#include "ostrivane_stream.h"

namespace cli {

struct StreamRelease {
    void operator()(OstrivaneStream *stream) const { ostrivane_stream_free(stream); }
};
using Stream = std::unique_ptr<OstrivaneStream, StreamRelease>;

// The stream a run computes with: the one saved in statePath when that file
// exists, otherwise a new one. Throws Failure: ExitFileError when the file
// cannot be read, ExitDataError with the library's reason when it holds no
// state the library loads, ExitUsageError when it was saved with the other
// sharpen mode or holds many keys' states (--by); std::bad_alloc without
// memory. The file is never changed.
Stream StartStream(const std::optional<std::string> &statePath, bool sharpen);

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

// Replaces statePath, atomically, by the stream's state, or by bytes.
// Throws Failure(ExitFileError).
void SaveState(const std::string &statePath, const OstrivaneStream *stream);
void SaveStateBytes(const std::string &statePath, const std::vector<unsigned char> &bytes);

}  // namespace cli

#endif
