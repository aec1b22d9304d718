/*
 * Carries a run's state between the state file and memory, and refuses paths, files and inputs
 * that do not fit together. CheckStateTarget looks at the paths before a run. LoadRunStateFile
 * then turns the bytes from ReadStateFile into a RunState, whichever format they are in, and
 * LoadSavedStream makes a stream of one entry's bytes. The row count and digest checks compare the
 * input with what that stream has taken. On the way back, SavedBytes gives an entry its bytes and
 * SaveRunStateFile writes the file.
 */
#include "state/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "reading/failure.h"
#include "state/keyed_state_format.h"
#include "reading/message_text.h"
#include "output/output_file.h"
#include "output/output_target.h"

namespace cli {

namespace {

// A saved state is about a kilobyte; reading a little more than any format
// could need is enough for the library to call a larger file too long.
constexpr std::size_t ReadLimit = 1 << 20;

// Puts the path in front of the message, so callers leave it out of theirs. As it does not return,
// the code after a call can rely on the refused case being gone.
[[noreturn]] void StateFailure(ExitCode code, const std::string &path, const std::string &message) {
    throw Failure(code, path + ": " + message);
}

}  // namespace

std::optional<std::vector<unsigned char>> ReadStateFile(const std::string &path, std::size_t limit) {
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        // A missing file means a first run. Any other reason stops the run, so that a state that
        // exists but cannot be opened is not taken for none and later replaced.
        if (errno == ENOENT) return std::nullopt;
        StateFailure(ExitFileError, path, std::string("cannot open: ") + std::strerror(errno));
    }
    // Read in pieces: a file of many keys' states can be large, and a
    // limit far above a lone state must not be allocated for one.
    constexpr std::size_t Piece = 1 << 20;
    std::vector<unsigned char> bytes;
    std::size_t used = 0;
    // With the largest size_t as limit this condition always holds, and the end of the file ends
    // the loop.
    while (used <= limit) {
        if (bytes.size() - used < Piece / 2) bytes.resize(used + Piece);
        std::size_t want = bytes.size() - used;
        // Allows one byte past the limit, by which a caller can tell a longer file. With a limit
        // of 1048576 and that many bytes read, limit - used is 0, so want becomes 1; if that byte
        // arrives, used exceeds the limit and the loop ends.
        if (limit - used < want) want = limit - used + 1;
        ssize_t got = read(descriptor, bytes.data() + used, want);
        if (got < 0) {
            if (errno == EINTR) continue;
            // close may change errno, so the reason is kept first.
            int error = errno;
            close(descriptor);
            StateFailure(ExitFileError, path, std::string("cannot read: ") + std::strerror(error));
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    close(descriptor);
    // Cuts off the zero bytes that resize added past the data, which would otherwise count as part
    // of the file.
    bytes.resize(used);
    return bytes;
}

Stream LoadSavedStream(const std::string &path, const std::vector<unsigned char> &saved, bool sharpen,
                       const std::string &within) {
    int error = OSTRIVANE_STREAM_OK;
    Stream stream(ostrivane_stream_load(saved.data(), saved.size(), &error));
    // Running out of memory says nothing about the file, so it is told apart before the null test
    // blames the file.
    if (error == OSTRIVANE_STREAM_ERROR_NO_MEMORY) throw std::bad_alloc();
    if (!stream) {
        StateFailure(ExitDataError, path,
                     "cannot continue from this state file: " + within + ostrivane_stream_error_text(error));
    }
    // Continuing in the other mode would give results that belong to
    // neither, so the option has to agree with the state.
    if ((ostrivane_stream_sharpen(stream.get()) == 1) != sharpen) {
        StateFailure(ExitUsageError, path,
                     within + (sharpen ? "the state was saved by a run without --sharpen; continue it "
                                         "without --sharpen, or start another state file"
                                       : "the state was saved by a run with --sharpen; continue it with "
                                         "--sharpen, or start another state file"));
    }
    return stream;
}

std::optional<RunState> LoadRunStateFile(const std::string &statePath, bool keyed) {
    // With --by the file grows with the number of keys, so it is read to its end; without, it
    // holds one state and ReadLimit bounds it.
    std::optional<std::vector<unsigned char>> file =
        ReadStateFile(statePath, keyed ? std::numeric_limits<std::size_t>::max() : ReadLimit);
    if (!file) return std::nullopt;
    const unsigned char *bytes = file->data();
    const std::size_t size = file->size();
    RunState state;
    // HasRunStateMagic also accepts a mere beginning of the magic number, so the size test keeps
    // files of 8 bytes or fewer out of this branch: one that holds just OSTV goes on to the tests
    // below.
    if (size > RunStateMagicSize && HasRunStateMagic(bytes, size)) {
        try {
            state = DecodeRunState(bytes, size);
        } catch (const RunStateError &error) {
            StateFailure(ExitDataError, statePath, std::string("cannot continue from this state file: ") + error.what());
        }
    } else if (keyed ? HasKeyedStateMagic(bytes, size)
                     : size > KeyedStateMagicSize && HasKeyedStateMagic(bytes, size)) {
        // The earlier file of many keys' states.
        std::vector<SavedKey> saved;
        try {
            saved = DecodeKeyedStates(bytes, size);
        } catch (const KeyedStateError &error) {
            StateFailure(ExitDataError, statePath, std::string("cannot continue from this state file: ") + error.what());
        }
        state.keyed = true;
        // This format has no digests or columns. The nullopt says so for each key, and the column
        // names left empty make CheckColumns compare nothing.
        for (SavedKey &key : saved) state.entries.push_back({std::move(key.key), std::nullopt, std::move(key.state)});
    } else {
        // The earlier file of one series: the library's own saved state,
        // which the library checks when it loads it.
        if (keyed) {
            // Loaded just to choose the message, then freed. Any error but a wrong magic number,
            // damage included, goes on to the test below, which refuses the file as the state of
            // one series.
            int error = OSTRIVANE_STREAM_OK;
            Stream single(ostrivane_stream_load(bytes, size, &error));
            if (error == OSTRIVANE_STREAM_ERROR_MAGIC) {
                StateFailure(ExitDataError, statePath,
                             "cannot continue from this state file: not a state file (neither many keys' "
                             "states nor one series')");
            }
        }
        // The whole file is the state, so it is moved into the single entry, which SingleStream
        // reads as entries[0]. file must not be read after this.
        state.entries.push_back({std::string(), std::nullopt, std::move(*file)});
    }
    // The kind comes from the file's content and is compared here for every format, so a caller
    // that gets a state back can rely on its keyed being the one it passed.
    if (state.keyed && !keyed) {
        StateFailure(ExitUsageError, statePath,
                     "holds the states of many keys, saved by a run with --by; continue it with the "
                     "same --by, or start another state file");
    }
    if (!state.keyed && keyed) {
        StateFailure(ExitUsageError, statePath,
                     "holds the state of one series, saved by a run without --by; continue it without "
                     "--by, or start another state file");
    }
    return state;
}

std::size_t SamplesTaken(const OstrivaneStream *stream) {
    return static_cast<std::size_t>(ostrivane_stream_count(stream));
}

void CheckRowsCoverState(std::size_t rows, std::size_t samplesTaken, const std::string &inputName,
                         const std::string &statePath, const std::string &within) {
    // Equal counts pass: with 100 samples taken, 100 rows are an input without new rows, while 99
    // are refused.
    if (rows >= samplesTaken) return;
    throw Failure(ExitDataError,
                  inputName + ": " + within + std::to_string(rows) + (rows == 1 ? " data row" : " data rows") +
                      ", fewer than the " + std::to_string(samplesTaken) +
                      " samples the state in " + statePath +
                      " has taken: the state belongs to another series, or rows were removed");
}

namespace {

// Compares device and inode, so two names linked to one file count as the same. A file that does
// not exist gives false, so a path still to be created needs the comparison by DestinationOf as
// well.
bool SameExistingFile(const std::string &a, const std::string &b) {
    struct stat first, second;
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

}  // namespace

void CheckStateTarget(const Options &options) {
    const std::string &path = *options.state;
    // The state is replaced like --output's regular files, by a new file
    // renamed over it, so the same refusals apply, and nothing else can be
    // a state file: the run reads it first.
    const OutputTarget target = ResolveOutputTarget(path, false);
    if (target.kind != OutputKind::Replace) {
        StateFailure(ExitUsageError, path,
                     "a state file must be a regular file, not a device, a pipe, a socket or the "
                     "tool's own standard output or error");
    }
    const std::size_t slash = target.path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : target.path.substr(0, slash));
    // Renaming a new file into place takes write and search permission on the folder, not on the
    // old file. Testing it now fails the run before its work is done rather than at the save. The
    // folder is a for a/b, / for /b and . for b.
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        StateFailure(ExitFileError, path,
                     "cannot create a file in " + folder + ": " + std::strerror(errno));
    }
    if (options.input && *options.input != "-" && SameExistingFile(path, *options.input)) {
        StateFailure(ExitUsageError, path,
                     "is the input file; saving the state would overwrite it: give --state another file");
    }
    if (options.output) {
        const OutputTarget output = ResolveOutputTarget(*options.output);
        // Neither file needs to exist yet, so destinations are compared here rather than inodes.
        if (output.kind == OutputKind::Replace && DestinationOf(output) == DestinationOf(target)) {
            StateFailure(ExitUsageError, path,
                         "is also the --output file; the state would replace the results: give "
                         "--state another file");
        }
    }
    if (options.append) {
        // The results file grows and is cut back: it can be neither what
        // the run reads nor the state, nor their lock.
        const std::string &append = *options.append;
        OutputTarget results;  // only its path: the file is appended to, never replaced
        results.path = append;
        const bool isInput = options.input && *options.input != "-" && SameExistingFile(append, *options.input);
        // The .lock name is the one StateLock opens. With --state s, an --append of s.lock is
        // refused by the inode test when the lock file exists and by the destination test when it
        // does not.
        const bool isState = SameExistingFile(append, path) || SameExistingFile(append, path + ".lock") ||
                             DestinationOf(results) == DestinationOf(target) ||
                             DestinationOf(results) == DestinationOf(target) + ".lock";
        if (isInput || isState) {
            throw Failure(ExitUsageError, append + ": --append names " +
                                              (isInput ? std::string("the input file") : std::string("the state")) +
                                              ", which the results would overwrite: give --append another file");
        }
    }
}

std::vector<unsigned char> SavedBytes(const OstrivaneStream *stream) {
    // The first call, without a buffer, gives the size and the second fills it, so the stream must
    // not take a sample in between.
    std::vector<unsigned char> bytes(ostrivane_stream_save(stream, nullptr, 0));
    ostrivane_stream_save(stream, bytes.data(), bytes.size());
    return bytes;
}

// Encoding comes first, so an exception there leaves the disk untouched. The old state stays in
// place until Commit, which is not reached when Write throws.
void SaveRunStateFile(const std::string &statePath, RunState state) {
    const std::vector<unsigned char> bytes = EncodeRunState(std::move(state));
    OutputFile file(statePath);
    file.Write(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
    file.Commit();
}

void CheckSamplesMatchState(std::uint64_t digest, std::uint64_t saved, std::size_t rows,
                            const std::string &inputName, const std::string &statePath,
                            const std::string &within) {
    // The digest must cover exactly the first rows samples, in order. A caller therefore checks
    // before it adds a later one, as SingleStream::Compute does.
    if (digest == saved) return;
    throw StateMismatch(inputName + ": " + within + "the first " + std::to_string(rows) +
                      (rows == 1 ? " data row is not the sample" : " data rows are not the samples") +
                      " the state in " + statePath +
                      " has taken (a row among them was changed, added or removed, or this is another "
                      "input): continue with the input the state was taken from, or start another state file");
}

// index counts from 0, so 2 without a header gives #3, while a header cell that reads #3 gives
// n#3: the first character keeps them apart. An empty name still gives n, which leaves the empty
// record to mean that none was kept.
std::string ColumnRecord(bool hasHeader, const std::string &name, std::size_t index) {
    return hasHeader ? "n" + name : "#" + std::to_string(index + 1);
}

std::string ColumnRecordText(const std::string &record) {
    // Tested first, since the lines below need a first character.
    if (record.empty()) return "an unknown column";
    if (record[0] == '#') return "column number " + record.substr(1);
    return "column " + DisplayCell(record.substr(1));
}

}  // namespace cli
