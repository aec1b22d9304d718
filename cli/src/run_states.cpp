#include "run_states.h"

#include "keyed_streams.h"
#include "ostrivane_stream.h"
#include "state_file.h"

namespace cli {

namespace {

// The series of the whole input, in one stream.
class SingleStream : public RunStates {
public:
    SingleStream(const std::optional<std::string> &statePath, bool sharpen)
        : statePath_(statePath),
          sharpen_(sharpen),
          stream_(StartStream(statePath, sharpen)),
          rowsDone_(SamplesTaken(stream_.get())) {}

    std::optional<float> Follow(std::uint32_t, float value) override {
        if (rowsSeen_++ < rowsDone_) return std::nullopt;
        return ostrivane_stream_push(stream_.get(), value);
    }

    void CheckFollowedRows(const std::string &inputName) const override { CheckRows(rowsSeen_, inputName); }

    void Compute(Series &series, const std::string &inputName, int threads, Progress &progress) override {
        CheckRows(series.rows, inputName);
        // The stream gives the bits of the batch call on the whole series
        // however the series is split, and may write its results over its
        // input.
        std::vector<float> &values = series.values;
        const std::size_t newRows = values.size() - rowsDone_;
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

    void Save() const override { SaveState(*statePath_, stream_.get()); }

private:
    void CheckRows(std::size_t rows, const std::string &inputName) const {
        if (statePath_) CheckRowsCoverState(rows, rowsDone_, inputName, *statePath_);
    }

    std::optional<std::string> statePath_;
    bool sharpen_;
    Stream stream_;
    std::size_t rowsDone_;     // the rows at the top that an earlier run computed
    std::size_t rowsSeen_ = 0;  // --follow: the data rows so far
};

}  // namespace

std::unique_ptr<RunStates> StartStates(const Options &options, KeyTable &keys) {
    if (options.by) return std::make_unique<KeyedStreams>(options.state, options.sharpen, keys);
    return std::make_unique<SingleStream>(options.state, options.sharpen);
}

}  // namespace cli
