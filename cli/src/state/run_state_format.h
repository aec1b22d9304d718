// The file that --state writes: the estimator's state after the rows a run
// took, with what it needs to tell whether the next run's input is the same
// series, and, with --append, how much of the results file it commits.
// Little-endian, integers unsigned (docs/cli.md has the table):
//
//   offset  size  meaning
//   0       8     magic number, the ASCII bytes OSTVRUNS
//   8       4     format version: 1
//   12      4     flags: 1 a state per key (--by), 2 a results file is committed
//   16      4     column length C, then C bytes: the series' column
//   ..      4     key column length B, then B bytes (0 without --by)
//   ..      8     the results file's committed length in bytes
//   ..      4     CRC-32C of its last min(length, 4096) committed bytes
//   ..      4     count of entries K (1 without --by)
//   ..      ...   K entries; with --by in ascending byte order of their keys:
//                   4  key length L (0 without --by, at least 1 with it)
//                   L  the key's bytes, as the input holds them
//                   4  1 when a digest follows, 0 when the samples were never
//                      digested (a state converted from an earlier format)
//                   8  digest of the samples the state has taken (sample_digest.h), or 0
//                   4  state length S
//                   S  the library's saved state (its own format, with its
//                      own magic number, version and CRC)
//   end-4   4     CRC-32C of every byte before it
//
// A column is written as 'n' and the header's name for it, or '#' and its
// 1-based number in a file without a header.
#ifndef OSTRIVANE_CLI_RUN_STATE_FORMAT_H
#define OSTRIVANE_CLI_RUN_STATE_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

constexpr char RunStateMagic[] = "OSTVRUNS";  // the 8 bytes, without the terminating NUL
constexpr std::size_t RunStateMagicSize = 8;
constexpr std::uint32_t RunStateVersion = 1;

// The results file's part that a state vouches for.
struct CommittedResults {
    std::uint64_t length = 0;
    std::uint32_t tailChecksum = 0;  // CRC-32C of the last min(length, TailBytes) bytes
};
constexpr std::size_t CommittedTailBytes = 4096;

struct RunStateEntry {
    std::string key;  // empty without --by
    // Of the samples taken; none for a state saved before the file kept
    // one, whose input cannot be checked.
    std::optional<std::uint64_t> digest;
    std::vector<unsigned char> state;
};

struct RunState {
    bool keyed = false;
    // Empty for a file that kept none (the earlier formats): nothing to check.
    std::string column;
    std::string keyColumn;
    std::optional<CommittedResults> results;
    std::vector<RunStateEntry> entries;
};

// Whether bytes begin with the magic number, or a beginning of it.
bool HasRunStateMagic(const unsigned char *bytes, std::size_t size);

// A file of what is not one: the sentence says why.
class RunStateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file's bytes; entries of a keyed state are sorted by key, so the bytes
// depend only on the keys and their states.
std::vector<unsigned char> EncodeRunState(RunState state);

// Checks, in this order, the magic number, the size of the fixed fields,
// the version, the checksum and then the fields and entries; throws
// RunStateError at the first that fails. The library's states inside are
// left to the library to check.
RunState DecodeRunState(const unsigned char *bytes, std::size_t size);

}  // namespace cli

#endif
