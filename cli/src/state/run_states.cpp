#include "state/run_states.h"

#include "reading/failure.h"
#include "state/keyed_streams.h"
#include "ostrivane_stream.h"
#include "state/sample_digest.h"
#include "state/state_file.h"

namespace cli {

RunStates::RunStates(const std::optional<std::string> &statePath, bool sharpen, std::string inputName)
    : statePath_(statePath), sharpen_(sharpen), inputName_(std::move(inputName)) {}

void RunStates::CheckColumns(const Series &series) {
    if (!statePath_) return;
    const std::string column = ColumnRecord(series.hasHeader, series.columnHeader, series.column);
    const std::string keyColumn =
        series.keyColumn ? ColumnRecord(series.hasHeader, series.keyColumnHeader, *series.keyColumn) : std::string();
    // A file of an earlier format recorded no columns: nothing to check.
    if (loaded_ && !loaded_->column.empty()) {
        const char *const which[] = {"series", "--by key"};
        const std::string *const recorded[] = {&loaded_->column, &loaded_->keyColumn};
        const std::string *const now[] = {&column, &keyColumn};
        for (int i = 0; i < 2; ++i) {
            if (*recorded[i] == *now[i]) continue;
            throw StateMismatch(inputName_ + ": the " + which[i] + " is " + ColumnRecordText(*now[i]) +
                                             ", but the state in " + *statePath_ + " was taken from " +
                                             ColumnRecordText(*recorded[i]) +
                                             ": pick that column, or start another state file");
        }
    }
    column_ = column;
    keyColumn_ = keyColumn;
}

void RunStates::Save(const std::optional<CommittedResults> &results) const {
    RunState state;
    state.column = column_.empty() && loaded_ ? loaded_->column : column_;
    state.keyColumn = column_.empty() && loaded_ ? loaded_->keyColumn : keyColumn_;
    state.results = results;
    SavedEntries(state);
    SaveRunStateFile(*statePath_, std::move(state));
}

namespace {

// The series of the whole input, in one stream.
class SingleStream : public RunStates {
public:
    SingleStream(const std::optional<std::string> &statePath, bool sharpen, const std::string &inputName)
        : RunStates(statePath, sharpen, inputName) {
        if (statePath) loaded_ = LoadRunStateFile(*statePath, false);
        if (loaded_) {
            stream_ = LoadSavedStream(*statePath, loaded_->entries[0].state, sharpen, std::string());
            savedDigest_ = loaded_->entries[0].digest;
        } else {
            stream_.reset(ostrivane_stream_new(sharpen ? 1 : 0));
            if (!stream_) throw std::bad_alloc();
        }
        rowsDone_ = SamplesTaken(stream_.get());
    }

    std::optional<float> Follow(std::uint32_t, float value) override {
        if (statePath_) digest_.Add(value);
        if (rowsSeen_ < rowsDone_) {
            if (++rowsSeen_ == rowsDone_) CheckDigest();
            return std::nullopt;
        }
        ++rowsSeen_;
        return ostrivane_stream_push(stream_.get(), value);
    }

    void CheckFollowedRows() const override { CheckRows(rowsSeen_); }

    void Compute(Series &series, int threads, Progress &progress) override {
        CheckRows(series.rows);
        // The stream gives the bits of the batch call on the whole series
        // however the series is split, and may write its results over its
        // input.
        std::vector<float> &values = series.values;
        const std::size_t newRows = values.size() - rowsDone_;
        if (statePath_) {
            for (std::size_t row = 0; row < rowsDone_; ++row) digest_.Add(values[row]);
            CheckDigest();
            for (std::size_t row = rowsDone_; row < values.size(); ++row) digest_.Add(values[row]);
            rowsSeen_ = values.size();
        }
        progress.Computing(newRows);
        if (statePath_) {
            // The state after the last row is saved, so the stream takes them.
            ostrivane_stream_push_many(stream_.get(), values.data() + rowsDone_, static_cast<int>(newRows),
                                       values.data() + rowsDone_);
        } else {
            // The same bits on any number of threads.
            ostrivane_stream_estimate_parallel(values.data(), sharpen_ ? 1 : 0, static_cast<int>(values.size()),
                                               values.data(), threads);
        }
    }

    bool PassedOver(std::size_t row) const override { return row < rowsDone_; }

protected:
    void SavedEntries(RunState &state) const override {
        // Until the rows passed over are all in, the state is the file's.
        const bool replayed = rowsSeen_ >= rowsDone_;
        state.entries.push_back({std::string(), replayed ? std::optional<std::uint64_t>(digest_.Value()) : savedDigest_,
                                 SavedBytes(stream_.get())});
    }

private:
    void CheckRows(std::size_t rows) const {
        if (statePath_) CheckRowsCoverState(rows, rowsDone_, inputName_, *statePath_);
    }
    void CheckDigest() const {
        if (savedDigest_) CheckSamplesMatchState(digest_.Value(), *savedDigest_, rowsDone_, inputName_, *statePath_);
    }

    Stream stream_;
    std::optional<std::uint64_t> savedDigest_;  // of the rowsDone_ samples; none in an earlier format
    std::size_t rowsDone_ = 0;  // the rows at the top that an earlier run computed
    std::size_t rowsSeen_ = 0;  // the data rows so far
    SampleDigest digest_;       // of the samples of those rows
};

}  // namespace

std::unique_ptr<RunStates> StartStates(const Options &options, KeyTable &keys, const std::string &inputName) {
    if (options.by) return std::make_unique<KeyedStreams>(options.state, options.sharpen, keys, inputName);
    return std::make_unique<SingleStream>(options.state, options.sharpen, inputName);
}

}  // namespace cli
