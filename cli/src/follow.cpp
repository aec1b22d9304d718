#include "follow.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "arriving_input.h"
#include "failure.h"
#include "output_file.h"
#include "progress.h"
#include "result_writer.h"

namespace cli {

namespace {

// The input's descriptor, closed at the end of the run unless it is
// standard input.
class InputDescriptor {
public:
    explicit InputDescriptor(const std::string &path) {
        if (path == "-") return;
        descriptor_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor_ < 0) {
            throw Failure(ExitFileError, path + ": cannot open: " + std::strerror(errno));
        }
    }
    ~InputDescriptor() {
        if (descriptor_ != STDIN_FILENO) close(descriptor_);
    }
    InputDescriptor(const InputDescriptor &) = delete;
    InputDescriptor &operator=(const InputDescriptor &) = delete;

    int get() const { return descriptor_; }

private:
    int descriptor_ = STDIN_FILENO;
};

}  // namespace

Series FollowInput(const Options &options, OstrivaneStream *stream, std::size_t skipRows) {
    const std::string &path = *options.input;
    const std::string name = path == "-" ? "<stdin>" : path;
    InputDescriptor input(path);
    OutputFile output;

    // The lines computed since the last wait, written as one.
    std::string pending;
    auto writePending = [&] {
        if (pending.empty()) return;
        output.Write(pending);
        pending.clear();
    };
    ArrivingInput records(input.get(), name, options.dialect.delimiter, writePending);

    SeriesSettings settings;
    settings.column = options.column;
    settings.fill = options.fill;
    settings.dialect = options.dialect;
    // A stream counts its samples in 64 bits, not in the batch call's int.
    settings.maxRows = SIZE_MAX;
    std::size_t row = 0;
    settings.onHeader = [&](const Record &header) { AppendHeaderLine(pending, header.text, options.dialect); };
    settings.onRow = [&](const Record &record, float value) {
        if (row++ < skipRows) return;
        AppendResultLine(pending, record.text, ostrivane_stream_push(stream, value), options.dialect);
    };

    // A row may take any time to arrive, so there is no progress to show.
    Progress progress(stderr, false);
    Series series;
    try {
        series = ReadSeries(records, name, settings, progress);
    } catch (const Failure &) {
        // The rows before the bad one are good, and theirs are the results
        // a reader of the output is waiting for.
        writePending();
        throw;
    }
    writePending();
    output.Commit();
    return series;
}

}  // namespace cli
