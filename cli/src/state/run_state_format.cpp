/*
 * Converts a RunState to the bytes of a state file and back, for a single series as well as for
 * many keys. Flags in the fixed part say which kind it is and whether a results file is recorded;
 * the fields themselves are written in either case, so the layout does not depend on the flags.
 * Encoding and decoding go through the fields in the same order, and a change to one needs the
 * same change in the other. Decoding checks magic number, size, version and checksum before Reader
 * touches the variable part.
 */
#include "state/run_state_format.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "crc32c.h"
#include "state/little_endian.h"

namespace cli {

namespace {

// Each flag is a bit of its own, so a keyed state with a results file has flags 3.
constexpr std::uint32_t KeyedFlag = 1;
constexpr std::uint32_t ResultsFlag = 2;
constexpr std::size_t FixedSize = 16;  // magic, version, flags
constexpr std::size_t ChecksumSize = 4;

// Checks the range before narrowing, since a shortened length would make every later field be read
// from the wrong place.
std::uint32_t Length(std::size_t value) {
    // Lengths come from the cells of a CSV row and the library's states,
    // which are far below 4 GiB.
    if (value > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("field too long to save");
    return static_cast<std::uint32_t>(value);
}

// Reads the fields after the checksum has vouched for the bytes; a fault
// there is a writer's, and is still refused rather than read past the end.
class Reader {
public:
    // end is where the checksum starts, and must be at least FixedSize, or the subtraction in Take
    // would wrap around.
    Reader(const unsigned char *bytes, std::size_t end) : bytes_(bytes), end_(end) {}
    const unsigned char *Take(std::size_t length, const char *what) {
        // Compares with the bytes left instead of adding length to the position, which a large
        // length could overflow.
        if (end_ - at_ < length) throw RunStateError(std::string(what) + " runs past the end of the file");
        const unsigned char *start = bytes_ + at_;
        at_ += length;
        return start;
    }
    std::uint32_t Word(const char *what) { return GetWord(Take(4, what)); }
    std::uint64_t Word64(const char *what) { return GetWord64(Take(8, what)); }
    std::string Text(const char *what) {
        // The length is read in a statement of its own because Take must move past it before the
        // text is taken; a length of 0 gives an empty string.
        const std::uint32_t length = Word(what);
        return std::string(reinterpret_cast<const char *>(Take(length, what)), length);
    }
    std::size_t Left() const { return end_ - at_; }

private:
    const unsigned char *bytes_;
    std::size_t end_;
    std::size_t at_ = FixedSize;
};

}  // namespace

bool HasRunStateMagic(const unsigned char *bytes, std::size_t size) {
    // No bytes, or fewer than the whole magic number, count as a match if they agree so far;
    // DecodeRunState then reports them as cut short.
    return size == 0 || std::memcmp(bytes, RunStateMagic, std::min(size, RunStateMagicSize)) == 0;
}

std::vector<unsigned char> EncodeRunState(RunState state) {
    // DecodeRunState demands ascending keys of a keyed file. A single series has one entry, with
    // an empty key, and nothing to sort.
    if (state.keyed) {
        std::sort(state.entries.begin(), state.entries.end(),
                  [](const RunStateEntry &a, const RunStateEntry &b) { return a.key < b.key; });
    }
    // Only a reservation, so it may be too large but costs a reallocation if too small. The fields
    // outside the entries and the checksum need 28 bytes besides the text, within the 40; the 20
    // for each entry is exact: key length 4, digest flag 4, digest 8, state length 4.
    std::size_t total = FixedSize + 40 + state.column.size() + state.keyColumn.size();
    for (const RunStateEntry &entry : state.entries) total += 20 + entry.key.size() + entry.state.size();
    std::vector<unsigned char> bytes;
    bytes.reserve(total);
    LittleEndianWriter out(bytes);
    out.Bytes(RunStateMagic, RunStateMagicSize);
    out.Word(RunStateVersion);
    out.Word((state.keyed ? KeyedFlag : 0) | (state.results ? ResultsFlag : 0));
    out.Word(Length(state.column.size()));
    out.Bytes(state.column.data(), state.column.size());
    out.Word(Length(state.keyColumn.size()));
    out.Bytes(state.keyColumn.data(), state.keyColumn.size());
    // Without a results file zeros fill these fields, and only the missing flag tells them from a
    // real record of length 0.
    const CommittedResults results = state.results.value_or(CommittedResults{});
    out.Word64(results.length);
    out.Word(results.tailChecksum);
    out.Word(Length(state.entries.size()));
    for (const RunStateEntry &entry : state.entries) {
        out.Word(Length(entry.key.size()));
        out.Bytes(entry.key.data(), entry.key.size());
        // The flag keeps a missing digest apart from a digest whose value is 0.
        out.Word(entry.digest ? 1 : 0);
        out.Word64(entry.digest.value_or(0));
        out.Word(Length(entry.state.size()));
        out.Bytes(entry.state.data(), entry.state.size());
    }
    out.Word(ostrivane::Crc32c(bytes.data(), bytes.size()));
    return bytes;
}

RunState DecodeRunState(const unsigned char *bytes, std::size_t size) {
    if (!HasRunStateMagic(bytes, size)) throw RunStateError("not a state file (wrong magic number)");
    // Guarantees that the version and flags can be read and that body is not below FixedSize, as
    // Reader requires.
    if (size < FixedSize + ChecksumSize) {
        throw RunStateError("the file is cut short (" + std::to_string(size) + " bytes)");
    }
    const std::uint32_t version = GetWord(bytes + 8);
    if (version == 0 || version > RunStateVersion) {
        throw RunStateError("format version " + std::to_string(version) +
                            ", which this tool cannot read (it reads version " +
                            std::to_string(RunStateVersion) + ")");
    }
    const std::size_t body = size - ChecksumSize;
    if (ostrivane::Crc32c(bytes, body) != GetWord(bytes + body)) {
        throw RunStateError("the file is damaged or cut short (checksum mismatch)");
    }

    RunState state;
    const std::uint32_t flags = GetWord(bytes + 12);
    // An unknown bit, such as 4, is refused: ignoring it would drop whatever it says about the
    // contents.
    if ((flags & ~(KeyedFlag | ResultsFlag)) != 0) throw RunStateError("unknown flags " + std::to_string(flags));
    state.keyed = (flags & KeyedFlag) != 0;
    Reader in(bytes, body);
    state.column = in.Text("the column");
    state.keyColumn = in.Text("the key column");
    CommittedResults results;
    results.length = in.Word64("the results file's length");
    results.tailChecksum = in.Word("the results file's checksum");
    // The two fields are read even when the flag is off, to move past them.
    if ((flags & ResultsFlag) != 0) state.results = results;
    const std::uint32_t count = in.Word("the count of entries");
    if (!state.keyed && count != 1) throw RunStateError("one series' file with " + std::to_string(count) + " states");
    // The count is not used to reserve memory, so one that is too large ends in an error from Take
    // once the bytes run out.
    for (std::uint32_t number = 1; number <= count; ++number) {
        const std::string what = "entry " + std::to_string(number);
        RunStateEntry entry;
        entry.key = in.Text(what.c_str());
        // One comparison covers both faults: a keyed file with an empty key, and a single series
        // with a key.
        if (state.keyed == entry.key.empty()) {
            throw RunStateError(what + (state.keyed ? " has an empty key" : " has a key in one series' file"));
        }
        const std::uint32_t digested = in.Word(what.c_str());
        if (digested > 1) throw RunStateError(what + " has an unknown digest flag");
        const std::uint64_t digest = in.Word64(what.c_str());
        if (digested == 1) entry.digest = digest;
        const std::uint32_t length = in.Word(what.c_str());
        const unsigned char *saved = in.Take(length, what.c_str());
        entry.state.assign(saved, saved + length);
        // Needs strictly ascending keys, so "b" after "b" is refused just as "a" after "b" is.
        if (state.keyed && !state.entries.empty() && !(state.entries.back().key < entry.key)) {
            throw RunStateError(what + " is out of order or repeats a key");
        }
        state.entries.push_back(std::move(entry));
    }
    // Bytes left over mean that the count and the contents disagree, even though the checksum
    // matched.
    if (in.Left() != 0) {
        throw RunStateError(std::to_string(in.Left()) + (in.Left() == 1 ? " byte" : " bytes") +
                            " after the last entry");
    }
    return state;
}

}  // namespace cli
