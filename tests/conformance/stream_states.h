// The saved-state file: for each case of a vector file (vectors.h), a split
// point k and the resumable estimator's saved state after the case's first k
// samples. The Linux build writes one for the Windows stream host to load,
// and the host writes one for the Linux build to load, so each platform
// continues from the other's states.
//
// Layout, little-endian:
//   "OSTRISTS"                        8 bytes
//   uint32 format version (1), uint32 number of states (= cases in the vector file)
//   per state, in the order of the vector file's cases:
//     uint32 sample count n of its case (ties the file to its vector file)
//     uint32 split k, 0..n
//     uint32 saved length (OSTRIVANE_STREAM_SAVED_SIZE), the saved bytes
#ifndef OSTRIVANE_TESTS_WINDOWS_STREAM_STATES_H
#define OSTRIVANE_TESTS_WINDOWS_STREAM_STATES_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ostrivane_stream.h"
#include "vectors.h"

namespace stream_states {

struct SavedState {
    std::uint32_t split = 0;           // samples taken before saving
    std::vector<unsigned char> bytes;  // what ostrivane_stream_save wrote
};

constexpr char Magic[8] = {'O', 'S', 'T', 'R', 'I', 'S', 'T', 'S'};
constexpr std::uint32_t FormatVersion = 1;

// The split for a case: the block edges (a block is 48 samples), the ends
// and the middle, taken in turn. Each writer starts the turn at its own
// phase, so the two platforms save at different points of the same case.
inline std::uint32_t SplitFor(std::size_t caseIndex, std::size_t length, std::size_t phase) {
    const std::size_t splits[] = {0, 1, 47, 48, 49, length / 2, length};
    const std::size_t split = splits[(caseIndex + phase) % (sizeof splits / sizeof splits[0])];
    return static_cast<std::uint32_t>(split < length ? split : length);
}

// Writes every state; on failure removes what was written, returns false
// and says why in `error`.
inline bool Write(const std::string &path, const std::vector<vectors::Case> &cases,
                  const std::vector<SavedState> &states, std::string &error) {
    if (!vectors::detail::LittleEndianHost()) {
        error = "the state file is little-endian and this host is not";
        return false;
    }
    if (states.size() != cases.size()) {
        error = "one state per case is written";
        return false;
    }
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = path + ": cannot open for writing";
        return false;
    }
    bool ok = std::fwrite(Magic, 1, sizeof Magic, file) == sizeof Magic;
    const auto put = [&](const void *data, std::size_t size) {
        ok = ok && (size == 0 || std::fwrite(data, 1, size, file) == size);
    };
    const auto stateCount = static_cast<std::uint32_t>(states.size());
    put(&FormatVersion, sizeof FormatVersion);
    put(&stateCount, sizeof stateCount);
    for (std::size_t i = 0; i < states.size(); ++i) {
        const auto length = static_cast<std::uint32_t>(cases[i].input.size());
        const auto savedLength = static_cast<std::uint32_t>(states[i].bytes.size());
        put(&length, sizeof length);
        put(&states[i].split, sizeof states[i].split);
        put(&savedLength, sizeof savedLength);
        put(states[i].bytes.data(), states[i].bytes.size());
    }
    ok = (std::fclose(file) == 0) && ok;
    if (!ok) {
        std::remove(path.c_str());
        error = path + ": write failed";
    }
    return ok;
}

// Reads the whole file or nothing, holding it to the vector file it was
// written from: on failure `states` is left empty and `error` names the
// file, the byte offset, the state and the field.
inline bool Read(const std::string &path, const std::vector<vectors::Case> &cases,
                 std::vector<SavedState> &states, std::string &error) {
    states.clear();
    if (!vectors::detail::LittleEndianHost()) {
        error = "the state file is little-endian and this host is not";
        return false;
    }
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = path + ": cannot open (written by the other platform's build or host; run that first)";
        return false;
    }
    std::string why;
    vectors::detail::Reader reader(file, why);
    std::vector<SavedState> read;
    std::uint32_t stateCount = 0;
    bool ok = reader.Header(Magic, "saved-state file", FormatVersion, stateCount, "the number of states");
    if (ok && stateCount != cases.size()) {
        why = std::to_string(stateCount) + " states for a vector file of " +
              std::to_string(cases.size()) + " cases";
        ok = false;
    }
    for (std::uint32_t index = 0; ok && index < stateCount; ++index) {
        const vectors::Case &c = cases[index];
        const std::string where = "state " + std::to_string(index + 1) + " ('" + c.label + "'): ";
        SavedState state;
        std::uint32_t length = 0, savedLength = 0;
        ok = reader.Value(length, where + "sample count");
        if (ok && length != c.input.size()) {
            why = where + "sample count " + std::to_string(length) + ", but the case has " +
                  std::to_string(c.input.size()) + " (written from another vector file?)";
            ok = false;
        }
        ok = ok && reader.Value(state.split, where + "split");
        if (ok && state.split > length) {
            why = where + "split " + std::to_string(state.split) + " beyond the case's " +
                  std::to_string(length) + " samples";
            ok = false;
        }
        ok = ok && reader.Value(savedLength, where + "saved length");
        if (ok && savedLength != OSTRIVANE_STREAM_SAVED_SIZE) {
            why = where + "saved length " + std::to_string(savedLength) + ", expected " +
                  std::to_string(OSTRIVANE_STREAM_SAVED_SIZE);
            ok = false;
        }
        if (ok) state.bytes.resize(savedLength);
        ok = ok && reader.Bytes(state.bytes.data(), savedLength, where + "saved state");
        if (ok) read.push_back(std::move(state));
    }
    ok = ok && reader.AtEnd("state");
    std::fclose(file);
    if (!ok) {
        error = path + ": " + why;
        return false;
    }
    states = std::move(read);
    return true;
}

}  // namespace stream_states

#endif
