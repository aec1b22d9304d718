// --by: one stream per key. Each key's rows are one series, computed as if
// the input held them alone; with --state, the file holds every key's state
// (keyed_state_format.h), and each key passes over as many of its own rows
// as its state has taken samples.
#ifndef OSTRIVANE_CLI_KEYED_STREAMS_H
#define OSTRIVANE_CLI_KEYED_STREAMS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reading/key_table.h"
#include "state/run_states.h"
#include "state/sample_digest.h"
#include "state/state_file.h"

namespace cli {

class KeyedStreams : public RunStates {
public:
    // Reads and checks the state file, when statePath names one that
    // exists: every key's state must load, in the mode of sharpen. Its keys
    // are numbered in keys, which the reader then goes on numbering.
    KeyedStreams(const std::optional<std::string> &statePath, bool sharpen, KeyTable &keys,
                 const std::string &inputName);

    std::optional<float> Follow(std::uint32_t key, float value) override;
    void CheckFollowedRows() const override;
    // Without --state, every key in one grouped call of the library; with
    // it, the keys run on the threads, each its own rows in one stream from
    // its saved state, largest keys first, and each state is kept.
    void Compute(Series &series, int threads, Progress &progress) override;
    bool PassedOver(std::size_t row) const override;

protected:
    void SavedEntries(RunState &state) const override;

private:
    struct Entry {
        // The key's state as saved: from the file, or once a whole run has
        // computed its rows. Empty for a new key.
        std::vector<unsigned char> saved;
        // A followed run's stream, from the first row it computes on; the
        // saved bytes are then dropped.
        Stream live;
        std::size_t taken = 0;  // samples the file's state had taken: the key's rows to pass over
        std::size_t rows = 0;   // the key's data rows so far, or in the input
        std::optional<std::uint64_t> savedDigest;  // of the taken samples; none in an earlier format
        SampleDigest digest;    // of the samples of the rows so far
    };

    // Counts a row of the key's, checking the rows passed over once they
    // are all in; returns whether the row is one to compute.
    bool TakeRow(Entry &entry, std::uint32_t key, float value);

    Entry &At(std::uint32_t key);
    Stream StartOf(const Entry &entry) const;
    void CheckRows() const;
    std::string Within(std::uint32_t key) const;

    KeyTable &keys_;
    std::vector<Entry> entries_;     // by key number
    std::vector<bool> passedOver_;  // after Compute, by row; empty when none is
};

}  // namespace cli

#endif
