#include "state/keyed_streams.h"

#include <algorithm>
#include <limits>
#include <new>
#include <numeric>

#include "reading/failure.h"
#include "reading/message_text.h"
#include "work_threads.h"

namespace cli {

KeyedStreams::KeyedStreams(const std::optional<std::string> &statePath, bool sharpen, KeyTable &keys,
                           const std::string &inputName)
    : RunStates(statePath, sharpen, inputName), keys_(keys) {
    if (!statePath) return;
    loaded_ = LoadRunStateFile(*statePath, true);
    if (!loaded_) return;
    for (RunStateEntry &key : loaded_->entries) {
        const std::uint32_t number = keys_.Number(key.key);
        Entry &entry = At(number);
        // Every state is loaded once now, so that a bad one is refused
        // before any input is read; the bytes are kept, and loaded again
        // where the key's rows are computed.
        entry.taken = SamplesTaken(LoadSavedStream(*statePath, key.state, sharpen, Within(number)).get());
        entry.saved = std::move(key.state);
        entry.savedDigest = key.digest;
    }
    loaded_->entries.clear();
}

KeyedStreams::Entry &KeyedStreams::At(std::uint32_t key) {
    if (key >= entries_.size()) entries_.resize(key + std::size_t{1});
    return entries_[key];
}

std::string KeyedStreams::Within(std::uint32_t key) const { return "key " + DisplayCell(keys_.Key(key)) + ": "; }

Stream KeyedStreams::StartOf(const Entry &entry) const {
    // The states were checked on reading, so only memory can fail here.
    if (!entry.saved.empty()) return LoadSavedStream(*statePath_, entry.saved, sharpen_, std::string());
    Stream stream(ostrivane_stream_new(sharpen_ ? 1 : 0));
    if (!stream) throw std::bad_alloc();
    return stream;
}

bool KeyedStreams::TakeRow(Entry &entry, std::uint32_t key, float value) {
    if (statePath_) entry.digest.Add(value);
    if (entry.rows >= entry.taken) {
        ++entry.rows;
        return true;
    }
    if (++entry.rows == entry.taken && entry.savedDigest) {
        CheckSamplesMatchState(entry.digest.Value(), *entry.savedDigest, entry.taken, inputName_, *statePath_,
                               Within(key));
    }
    return false;
}

std::optional<float> KeyedStreams::Follow(std::uint32_t key, float value) {
    Entry &entry = At(key);
    if (!TakeRow(entry, key, value)) return std::nullopt;
    if (!entry.live) {
        entry.live = StartOf(entry);
        entry.saved = std::vector<unsigned char>();
    }
    return ostrivane_stream_push(entry.live.get(), value);
}

void KeyedStreams::CheckRows() const {
    if (!statePath_) return;
    for (std::size_t key = 0; key < entries_.size(); ++key) {
        const Entry &entry = entries_[key];
        CheckRowsCoverState(entry.rows, entry.taken, inputName_, *statePath_,
                            Within(static_cast<std::uint32_t>(key)));
    }
}

void KeyedStreams::CheckFollowedRows() const { CheckRows(); }

void KeyedStreams::Compute(Series &series, int threads, Progress &progress) {
    const std::size_t keyCount = keys_.Count();
    if (!statePath_) {
        // Nothing to pass over and no state to keep: the library's grouped
        // call computes every key's rows, each with its own bits. Key
        // numbers are below the rows' count, an int, so they fit one.
        progress.Computing(series.rows);
        const int status = ostrivane_stream_estimate_grouped(
            series.values.data(), reinterpret_cast<const int *>(series.keyOfRow.data()),
            static_cast<int>(series.rows), static_cast<int>(keyCount), sharpen_ ? 1 : 0, series.values.data(),
            threads);
        if (status == OSTRIVANE_STREAM_ERROR_NO_MEMORY) throw std::bad_alloc();
        return;
    }
    entries_.resize(std::max(entries_.size(), keyCount));
    for (std::size_t row = 0; row < series.rows; ++row) {
        const std::uint32_t key = series.keyOfRow[row];
        TakeRow(entries_[key], key, series.values[row]);
    }
    CheckRows();

    // The rows of each key, in input order: those of key k are
    // rowsByKey[first[k] .. first[k + 1] - 1].
    std::vector<std::size_t> first(keyCount + 1, 0);
    for (std::size_t key = 0; key < keyCount; ++key) first[key + 1] = first[key] + entries_[key].rows;
    std::vector<std::uint32_t> rowsByKey(series.rows);
    {
        std::vector<std::size_t> next(first.begin(), first.end() - 1);
        for (std::size_t row = 0; row < series.rows; ++row) {
            rowsByKey[next[series.keyOfRow[row]]++] = static_cast<std::uint32_t>(row);
        }
    }
    std::size_t newRows = series.rows;
    for (std::size_t key = 0; key < keyCount; ++key) {
        const Entry &entry = entries_[key];
        if (entry.taken == 0) continue;
        if (passedOver_.empty()) passedOver_.assign(series.rows, false);
        for (std::size_t i = 0; i < entry.taken; ++i) passedOver_[rowsByKey[first[key] + i]] = true;
        newRows -= entry.taken;
    }
    progress.Computing(newRows);

    // The largest keys first, so that one long series does not start last
    // and keep a single thread busy at the end.
    std::vector<std::uint32_t> order(keyCount);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return entries_[a].rows > entries_[b].rows; });
    std::vector<float> &values = series.values;
    RunOnThreads(keyCount, threads, [&](std::size_t task) {
        const std::uint32_t key = order[task];
        Entry &entry = entries_[key];
        const std::size_t begin = first[key] + entry.taken;
        const std::size_t count = first[key + 1] - begin;
        if (count == 0) return;  // the saved state is already the state after its rows
        Stream stream = StartOf(entry);
        std::vector<float> samples(count);
        for (std::size_t i = 0; i < count; ++i) samples[i] = values[rowsByKey[begin + i]];
        // The reader keeps the rows to an int's count, so a key's are too.
        ostrivane_stream_push_many(stream.get(), samples.data(), static_cast<int>(count), samples.data());
        for (std::size_t i = 0; i < count; ++i) values[rowsByKey[begin + i]] = samples[i];
        entry.saved = SavedBytes(stream.get());
    });
}

bool KeyedStreams::PassedOver(std::size_t row) const { return !passedOver_.empty() && passedOver_[row]; }

void KeyedStreams::SavedEntries(RunState &state) const {
    state.keyed = true;
    state.entries.reserve(entries_.size());
    for (std::size_t key = 0; key < entries_.size(); ++key) {
        const Entry &entry = entries_[key];
        // A followed key's state is saved from its stream, any other as held.
        std::vector<unsigned char> bytes = entry.live ? SavedBytes(entry.live.get()) : entry.saved;
        if (bytes.empty()) continue;  // a key with no state to keep
        // Until the key's rows passed over are all in, its state is the file's.
        const std::optional<std::uint64_t> digest =
            entry.rows >= entry.taken ? std::optional<std::uint64_t>(entry.digest.Value()) : entry.savedDigest;
        state.entries.push_back({keys_.Key(static_cast<std::uint32_t>(key)), digest, std::move(bytes)});
    }
}

}  // namespace cli
