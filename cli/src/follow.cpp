#include "follow.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/arriving_input.h"
#include "reading/failure.h"
#include "output/output_file.h"
#include "output/progress.h"
#include "output/result_writer.h"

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

volatile std::sig_atomic_t stopSignal = 0;

extern "C" void NoteStopSignal(int signal) { stopSignal = signal; }

// While it exists, SIGINT, SIGTERM and SIGHUP (those not ignored at start)
// only note themselves and are blocked but for the waits of ArrivingInput;
// afterwards the handlers and the mask are as before.
class StopSignals {
public:
    StopSignals() {
        sigemptyset(&stopping_);
        struct sigaction note {};
        note.sa_handler = NoteStopSignal;
        sigemptyset(&note.sa_mask);
        for (int i = 0; i < Count; ++i) {
            struct sigaction current {};
            sigaction(Signals[i], nullptr, &current);
            if (current.sa_handler == SIG_IGN) continue;
            sigaction(Signals[i], &note, &previous_[i]);
            installed_[i] = true;
            sigaddset(&stopping_, Signals[i]);
        }
        sigprocmask(SIG_BLOCK, &stopping_, &waitMask_);
        for (int i = 0; i < Count; ++i) sigdelset(&waitMask_, Signals[i]);
    }
    ~StopSignals() {
        sigprocmask(SIG_UNBLOCK, &stopping_, nullptr);
        for (int i = 0; i < Count; ++i)
            if (installed_[i]) sigaction(Signals[i], &previous_[i], nullptr);
    }
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    const sigset_t *WaitMask() const { return &waitMask_; }

    // Whether a stopping signal was taken, or is pending: ppoll leaves one
    // pending when the descriptor was ready too. A pending one is taken
    // here, so that it ends the run once, by EndBySignal.
    static bool Requested() {
        if (stopSignal != 0) return true;
        sigset_t pending;
        if (sigpending(&pending) != 0) return false;
        for (int i = 0; i < Count; ++i) {
            if (sigismember(&pending, Signals[i]) != 1) continue;
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, Signals[i]);
            const timespec now{0, 0};
            if (sigtimedwait(&one, nullptr, &now) == Signals[i]) stopSignal = Signals[i];
        }
        return stopSignal != 0;
    }

private:
    static constexpr int Count = 3;
    static constexpr int Signals[Count] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction previous_[Count] {};
    bool installed_[Count] = {};
    sigset_t stopping_;
    sigset_t waitMask_;
};

}  // namespace

void EndBySignal(int signal) {
    // The handlers are the start's again (signal_guard.cpp), which end the
    // run by the signal; a default disposition does the same.
    raise(signal);
    std::signal(signal, SIG_DFL);
    raise(signal);
    std::_Exit(128 + signal);
}

namespace {

// The rows read since the last wait, computed and written as one when the
// reader is about to wait for more input.
class FollowWriter {
public:
    FollowWriter(const FollowSettings &settings, const RowResult &resultOf, const Dialect &dialect,
                 const sigset_t *waitMask)
        : output_(*settings.output), descriptor_(settings.outputDescriptor), resultOf_(resultOf),
          dialect_(dialect), waitMask_(waitMask) {
        struct stat status;
        // A regular file takes every write at once; a pipe, a socket or a
        // terminal may block while its reader does not read.
        const bool mayBlock = fstat(descriptor_, &status) != 0 || !S_ISREG(status.st_mode);
        interruptible_ = waitMask_ != nullptr && mayBlock;
        // Small enough for a pipe to take each write whole once it is
        // writable (PIPE_BUF), so that a stop comes between whole lines.
        pieceSize_ = interruptible_ ? PIPE_BUF : 1 << 20;
    }

    void Header(std::string_view text) { AppendHeaderLine(header_, text, dialect_); }

    void Row(std::string_view text, float value, std::uint32_t key) {
        if (stopped_) return;
        texts_.append(text);
        rows_.push_back({key, value, texts_.size()});
    }

    // Computes and writes the rows so far. Returns false when a stopping
    // signal came while waiting to write: the rest are dropped, unread as
    // far as the states know. Throws the write's Failure, after which
    // nothing more is written.
    bool Flush() {
        if (stopped_ || failed_) return !stopped_;
        std::string piece = std::move(header_);
        header_.clear();
        std::size_t next = 0, textStart = 0;
        while (next < rows_.size() || !piece.empty()) {
            // Waiting before the rows of a piece are computed leaves the
            // states at the rows written when a signal ends the wait.
            if (interruptible_ && !WaitWritable()) {
                stopped_ = true;
                break;
            }
            while (next < rows_.size() && piece.size() < pieceSize_) {
                const PendingRow &row = rows_[next++];
                const std::string_view text = std::string_view(texts_).substr(textStart, row.textEnd - textStart);
                textStart = row.textEnd;
                if (std::optional<float> result = resultOf_(row.key, row.value)) {
                    AppendResultLine(piece, text, *result, dialect_);
                }
            }
            try {
                output_.Write(piece);
            } catch (...) {
                failed_ = true;
                throw;
            }
            piece.clear();
        }
        rows_.clear();
        texts_.clear();
        return !stopped_;
    }

    bool Stopped() const { return stopped_; }
    bool Failed() const { return failed_; }

private:
    struct PendingRow {
        std::uint32_t key;
        float value;
        std::size_t textEnd;  // the row's text ends there in texts_
    };

    // Waits until the output takes a piece, with the stopping signals let
    // through; false once one came.
    bool WaitWritable() const {
        for (;;) {
            if (StopSignals::Requested()) return false;
            pollfd ready{descriptor_, POLLOUT, 0};
            const int got = ppoll(&ready, 1, nullptr, waitMask_);
            if (got < 0 && errno == EINTR) continue;
            // An error on the descriptor is the write's to report.
            return !StopSignals::Requested();
        }
    }

    OutputFile &output_;
    int descriptor_;
    const RowResult &resultOf_;
    const Dialect &dialect_;
    const sigset_t *waitMask_;
    bool interruptible_ = false;
    std::size_t pieceSize_ = 0;
    std::string header_;
    std::string texts_;
    std::vector<PendingRow> rows_;
    bool stopped_ = false;
    bool failed_ = false;
};

// Calls the checkpoint when a second has passed since the last one ended,
// or ten times as long as the last one took, so that saving a large state
// takes no more than a tenth of the run.
class Checkpoints {
public:
    explicit Checkpoints(const std::function<void()> &checkpoint)
        : checkpoint_(checkpoint), last_(Clock::now()) {}

    void MaybeTake() {
        if (!checkpoint_) return;
        const Clock::time_point now = Clock::now();
        if (now - last_ < interval_) return;
        checkpoint_();
        last_ = Clock::now();
        interval_ = std::max<Clock::duration>(std::chrono::seconds(1), 10 * (last_ - now));
    }

private:
    using Clock = std::chrono::steady_clock;
    const std::function<void()> &checkpoint_;
    Clock::time_point last_;
    Clock::duration interval_ = std::chrono::seconds(1);
};

}  // namespace

FollowedRun FollowInput(const Options &options, const RowResult &resultOf, const FollowSettings &settings) {
    const std::string &path = *options.input;
    const std::string name = path == "-" ? "<stdin>" : path;
    InputDescriptor input(path);

    std::optional<StopSignals> stopSignals;
    if (settings.stoppable) {
        stopSignal = 0;
        stopSignals.emplace();
    }
    FollowWriter writer(settings, resultOf, options.dialect, stopSignals ? stopSignals->WaitMask() : nullptr);
    Checkpoints checkpoints(settings.checkpoint);
    auto beforeWaiting = [&] {
        if (writer.Flush()) checkpoints.MaybeTake();
    };
    ArrivingInput records(input.get(), name, options.dialect.delimiter, beforeWaiting);
    if (settings.stoppable) {
        records.StopWhen(StopSignals::Requested, stopSignals->WaitMask());
    }
    if (settings.reading.completeRecordsOnly) records.CompleteLinesOnly();

    SeriesSettings reading = settings.reading;
    // A stream counts its samples in 64 bits, not in the batch call's int.
    reading.maxRows = SIZE_MAX;
    reading.onHeader = [&](const Record &header) {
        if (settings.withHeader) writer.Header(header.text);
    };
    reading.onRow = [&](const Record &record, float value, std::uint32_t key) { writer.Row(record.text, value, key); };

    // A row may take any time to arrive, so there is no progress to show.
    Progress progress(stderr, false);
    FollowedRun run;
    try {
        run.series = ReadSeries(records, name, reading, progress);
    } catch (const StateMismatch &) {
        throw;
    } catch (const Failure &failure) {
        if (writer.Failed()) throw;
        // The rows before the bad one are good, and theirs are the results
        // a reader of the output is waiting for.
        run.fault = failure;
    }
    writer.Flush();
    settings.output->Commit();
    run.stoppedBy = records.Stopped() || writer.Stopped() ? static_cast<int>(stopSignal) : 0;
    return run;
}

}  // namespace cli
