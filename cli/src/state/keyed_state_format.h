// The file that --state writes with --by: the saved state of every key's
// stream in one file. Little-endian, integers unsigned (docs/cli.md has the
// table):
//
//   offset  size  meaning
//   0       8     magic number, the ASCII bytes OSTVKEYS
//   8       4     format version: 1
//   12      4     count of keys, K
//   16      ...   K entries in ascending byte order of their keys, each:
//                   4  key length L, at least 1
//                   L  the key's bytes, as the input holds them
//                   4  state length S
//                   S  the library's saved state (its own format, with its
//                      own magic number, version and CRC)
//   end-4   4     CRC-32C of every byte before it
//
// The order of the entries makes the bytes depend only on the keys and their
// states, not on the order the input first showed the keys in.
#ifndef OSTRIVANE_CLI_KEYED_STATE_FORMAT_H
#define OSTRIVANE_CLI_KEYED_STATE_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

constexpr char KeyedStateMagic[] = "OSTVKEYS";  // the 8 bytes, without the terminating NUL
constexpr std::size_t KeyedStateMagicSize = 8;
constexpr std::uint32_t KeyedStateVersion = 1;

// Whether bytes are a keyed state file by their magic number, or a
// beginning of it (a file cut short).
bool HasKeyedStateMagic(const unsigned char *bytes, std::size_t size);

struct KeyStateView {
    std::string_view key;
    const unsigned char *state;
    std::size_t size;
};

struct SavedKey {
    std::string key;
    std::vector<unsigned char> state;
};

// A file of what is not one: the sentence says why.
class KeyedStateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file's bytes for these keys, whatever their order; the keys must
// differ and none be empty.
std::vector<unsigned char> EncodeKeyedStates(std::vector<KeyStateView> keys);

// The keys of a file, in its order. Checks, in this order, the magic
// number, the size of the fixed fields, the version, the checksum and then
// the entries; throws KeyedStateError at the first that fails. The saved
// states themselves are left to the library to check.
std::vector<SavedKey> DecodeKeyedStates(const unsigned char *bytes, std::size_t size);

}  // namespace cli

#endif
