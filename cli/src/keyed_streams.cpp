#include "keyed_streams.h"

#include <algorithm>
#include <limits>
#include <new>
#include <numeric>

#include "failure.h"
#include "keyed_state_format.h"
#include "message_text.h"
#include "work_threads.h"

namespace cli {

KeyedStreams::KeyedStreams(const std::optional<std::string> &statePath, bool sharpen, KeyTable &keys)
    : statePath_(statePath), sharpen_(sharpen), keys_(keys) {
    if (!statePath) return;
    const std::string &path = *statePath;
    std::optional<std::vector<unsigned char>> file =
        ReadStateFile(path, std::numeric_limits<std::size_t>::max());
    if (!file) return;
    if (!HasKeyedStateMagic(file->data(), file->size())) {
        int error = OSTRIVANE_STREAM_OK;
        Stream single(ostrivane_stream_load(file->data(), file->size(), &error));
        if (error == OSTRIVANE_STREAM_ERROR_MAGIC) {
            throw Failure(ExitDataError, path + ": cannot continue from this state file: not a state "
                                                "file (neither many keys' states nor one series')");
        }
        throw Failure(ExitUsageError, path + ": holds the state of one series, saved by a run without "
                                             "--by; continue it without --by, or start another state file");
    }
    std::vector<SavedKey> saved;
    try {
        saved = DecodeKeyedStates(file->data(), file->size());
    } catch (const KeyedStateError &error) {
        throw Failure(ExitDataError, path + ": cannot continue from this state file: " + error.what());
    }
    file.reset();
    for (SavedKey &key : saved) {
        const std::uint32_t number = keys_.Number(key.key);
        Entry &entry = At(number);
        // Every state is loaded once now, so that a bad one is refused
        // before any input is read; the bytes are kept, and loaded again
        // where the key's rows are computed.
        entry.taken = SamplesTaken(LoadSavedStream(path, key.state, sharpen, Within(number)).get());
        entry.saved = std::move(key.state);
    }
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

std::optional<float> KeyedStreams::Follow(std::uint32_t key, float value) {
    Entry &entry = At(key);
    if (entry.rows++ < entry.taken) return std::nullopt;
    if (!entry.live) {
        entry.live = StartOf(entry);
        entry.saved = std::vector<unsigned char>();
    }
    return ostrivane_stream_push(entry.live.get(), value);
}

void KeyedStreams::CheckRows(const std::string &inputName) const {
    if (!statePath_) return;
    for (std::size_t key = 0; key < entries_.size(); ++key) {
        const Entry &entry = entries_[key];
        CheckRowsCoverState(entry.rows, entry.taken, inputName, *statePath_,
                            Within(static_cast<std::uint32_t>(key)));
    }
}

void KeyedStreams::CheckFollowedRows(const std::string &inputName) const { CheckRows(inputName); }

void KeyedStreams::Compute(Series &series, const std::string &inputName, int threads, Progress &progress) {
    const std::size_t keyCount = keys_.Count();
    entries_.resize(std::max(entries_.size(), keyCount));
    for (std::uint32_t key : series.keyOfRow) ++entries_[key].rows;
    CheckRows(inputName);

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
    const bool keepStates = statePath_.has_value();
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
        if (keepStates) entry.saved = SavedBytes(stream.get());
    });
}

bool KeyedStreams::PassedOver(std::size_t row) const { return !passedOver_.empty() && passedOver_[row]; }

void KeyedStreams::Save() const {
    // A followed key's state is saved from its stream, any other as held.
    std::vector<std::vector<unsigned char>> followed(entries_.size());
    std::vector<KeyStateView> views;
    views.reserve(entries_.size());
    for (std::size_t key = 0; key < entries_.size(); ++key) {
        const Entry &entry = entries_[key];
        if (entry.live) followed[key] = SavedBytes(entry.live.get());
        const std::vector<unsigned char> &bytes = entry.live ? followed[key] : entry.saved;
        if (bytes.empty()) continue;  // a key with no state to keep
        views.push_back({keys_.Key(static_cast<std::uint32_t>(key)), bytes.data(), bytes.size()});
    }
    SaveStateBytes(*statePath_, EncodeKeyedStates(std::move(views)));
}

}  // namespace cli
