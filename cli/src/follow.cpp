#include "follow.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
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

Series FollowInput(const Options &options, KeyTable &keys, const RowResult &resultOf, int *stoppedBy) {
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
    std::optional<StopSignals> stopSignals;
    if (options.state) {
        stopSignal = 0;
        stopSignals.emplace();
        records.StopWhen(StopSignals::Requested, stopSignals->WaitMask());
    }

    SeriesSettings settings = SettingsOf(options, &keys);
    // A stream counts its samples in 64 bits, not in the batch call's int.
    settings.maxRows = SIZE_MAX;
    settings.onHeader = [&](const Record &header) { AppendHeaderLine(pending, header.text, options.dialect); };
    settings.onRow = [&](const Record &record, float value, std::uint32_t key) {
        if (std::optional<float> result = resultOf(key, value)) {
            AppendResultLine(pending, record.text, *result, options.dialect);
        }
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
    *stoppedBy = records.Stopped() ? static_cast<int>(stopSignal) : 0;
    return series;
}

}  // namespace cli
