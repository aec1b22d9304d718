/*
 * Turns a set of keys and their saved states into one checksummed block of bytes, and back.
 * Encoding sorts the keys, writes each key and state after its length, and ends with a checksum of
 * all that precedes it. Decoding first settles whether the block as a whole can be read, then
 * walks the entries with a single position that must land exactly on the checksum. It also insists
 * on the strict key order that the sort produces, so the two functions must keep the same
 * comparison.
 */
#include "state/keyed_state_format.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "crc32c.h"
#include "state/little_endian.h"

namespace cli {

namespace {

constexpr std::size_t HeaderSize = 16;  // magic, version, count
constexpr std::size_t ChecksumSize = 4;

// Narrows a length or count to the four bytes it has in the file, throwing where a plain cast
// would drop the high bits.
std::uint32_t Word(std::size_t value) {
    // Lengths come from keys of a CSV row and the library's states; a key
    // over 4 GiB could not have been read.
    if (value > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("key too long to save");
    return static_cast<std::uint32_t>(value);
}

}  // namespace

bool HasKeyedStateMagic(const unsigned char *bytes, std::size_t size) {
    // Compares only as many bytes as there are, so "OSTV" passes and is later reported as cut
    // short rather than as a foreign file.
    return size == 0 || std::memcmp(bytes, KeyedStateMagic, std::min(size, KeyedStateMagicSize)) == 0;
}

std::vector<unsigned char> EncodeKeyedStates(std::vector<KeyStateView> keys) {
    // Only the views are moved; the keys and states they point to must stay alive until the bytes
    // are copied below. Equal or empty keys are not caught here, but DecodeKeyedStates refuses the
    // resulting file.
    std::sort(keys.begin(), keys.end(),
              [](const KeyStateView &a, const KeyStateView &b) { return a.key < b.key; });
    std::vector<unsigned char> bytes;
    LittleEndianWriter out(bytes);
    out.Bytes(KeyedStateMagic, KeyedStateMagicSize);
    out.Word(KeyedStateVersion);
    out.Word(Word(keys.size()));
    for (const KeyStateView &entry : keys) {
        out.Word(Word(entry.key.size()));
        out.Bytes(entry.key.data(), entry.key.size());
        out.Word(Word(entry.size));
        out.Bytes(entry.state, entry.size);
    }
    // The checksum is computed before Word appends it, so it does not cover itself.
    out.Word(ostrivane::Crc32c(bytes.data(), bytes.size()));
    return bytes;
}

std::vector<SavedKey> DecodeKeyedStates(const unsigned char *bytes, std::size_t size) {
    if (!HasKeyedStateMagic(bytes, size)) throw KeyedStateError("not a state file of many keys (wrong magic number)");
    // Must come before the reads at fixed offsets below; it also keeps body at 16 or more.
    if (size < HeaderSize + ChecksumSize) {
        throw KeyedStateError("the file is cut short (" + std::to_string(size) + " bytes, fewer than the " +
                              std::to_string(HeaderSize + ChecksumSize) + " of an empty one)");
    }
    const std::uint32_t version = GetWord(bytes + 8);
    if (version == 0 || version > KeyedStateVersion) {
        throw KeyedStateError("format version " + std::to_string(version) +
                              ", which this tool cannot read (it reads version " +
                              std::to_string(KeyedStateVersion) + ")");
    }
    const std::size_t body = size - ChecksumSize;
    if (ostrivane::Crc32c(bytes, body) != GetWord(bytes + body)) {
        throw KeyedStateError("the file is damaged or cut short (checksum mismatch)");
    }

    // Past the checksum, a fault is a writer's, not the disk's; each is
    // still refused rather than read past the end.
    const std::uint32_t count = GetWord(bytes + 12);
    std::vector<SavedKey> keys;
    std::size_t at = HeaderSize;
    // Hands out the next length bytes and moves past them. Comparing with body - at, which cannot
    // go below zero, avoids the overflow that at + length could have with a large length.
    auto take = [&](std::size_t length, std::uint32_t entry) {
        if (body - at < length) {
            throw KeyedStateError("entry " + std::to_string(entry + std::size_t{1}) +
                                  " runs past the end of the file");
        }
        const unsigned char *start = bytes + at;
        at += length;
        return start;
    };
    // For one key "a" with a 3-byte state the file has 32 bytes and body is 28; at goes from 16 to
    // 20, 21, 25 and 28.
    for (std::uint32_t entry = 0; entry < count; ++entry) {
        SavedKey saved;
        const std::uint32_t keyLength = GetWord(take(4, entry));
        if (keyLength == 0) throw KeyedStateError("entry " + std::to_string(entry + std::size_t{1}) + " has an empty key");
        const unsigned char *key = take(keyLength, entry);
        saved.key.assign(reinterpret_cast<const char *>(key), keyLength);
        const std::uint32_t stateLength = GetWord(take(4, entry));
        const unsigned char *state = take(stateLength, entry);
        saved.state.assign(state, state + stateLength);
        if (!keys.empty() && !(keys.back().key < saved.key)) {
            throw KeyedStateError("entry " + std::to_string(entry + std::size_t{1}) +
                                  " is out of order or repeats a key");
        }
        keys.push_back(std::move(saved));
    }
    if (at != body) {
        const std::size_t extra = body - at;
        throw KeyedStateError(std::to_string(extra) + (extra == 1 ? " byte" : " bytes") +
                              " after the last of the file's " + std::to_string(count) +
                              (count == 1 ? " key" : " keys"));
    }
    return keys;
}

}  // namespace cli
