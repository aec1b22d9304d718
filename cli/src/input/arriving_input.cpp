#include "input/arriving_input.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "reading/failure.h"
#include "input/input_source.h"

namespace cli {

namespace {

// What one read asks for: a pipe hands over what it holds, however little.
constexpr std::size_t ChunkSize = 1 << 16;

}  // namespace

ArrivingInput::ArrivingInput(int descriptor, std::string name, char delimiter,
                             std::function<void()> beforeWaiting)
    : descriptor_(descriptor), name_(std::move(name)), delimiter_(delimiter),
      beforeWaiting_(std::move(beforeWaiting)) {}

void ArrivingInput::ReadMore() {
    if (beforeWaiting_) beforeWaiting_();
    // The records handed out are done with, as Next's contract says, and the
    // first is kept apart, so their bytes can go before the buffer grows.
    buffer_.erase(0, start_);
    linesEnd_ = linesEnd_ > start_ ? linesEnd_ - start_ : 0;
    start_ = 0;

    if (stopRequested_ != nullptr) {
        // The stopping signals are taken only inside ppoll, so none can
        // slip in between the test and the wait.
        for (;;) {
            if (stopRequested_()) {
                buffer_.resize(linesEnd_);
                ended_ = stopped_ = true;
                return;
            }
            pollfd ready{descriptor_, POLLIN, 0};
            const int got = ppoll(&ready, 1, nullptr, waitMask_);
            // A signal sent as the input became ready stays pending when
            // ppoll returns the ready descriptor: the test above sees it.
            if (got < 0 && errno == EINTR) continue;
            if (stopRequested_()) continue;
            break;
        }
    }
    const std::size_t used = buffer_.size();
    buffer_.resize(used + ChunkSize);
    ssize_t got;
    do {
        got = read(descriptor_, &buffer_[used], ChunkSize);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        int error = errno;
        buffer_.resize(used);
        throw Failure(ExitFileError, name_ + ": cannot read: " + std::strerror(error));
    }
    buffer_.resize(used + static_cast<std::size_t>(got));
    if (got == 0) {
        ended_ = true;
        if (completeOnly_) buffer_.resize(linesEnd_);
        return;
    }
    std::size_t lastEnd = std::string_view(buffer_).substr(used).rfind('\n');
    if (lastEnd != std::string_view::npos) linesEnd_ = used + lastEnd + 1;
}

bool ArrivingInput::Next(Record &record) {
    for (;;) {
        if (!markChecked_) {
            // Three bytes, or a line ending, tell whether a mark is there.
            if (!ended_ && buffer_.size() < 3 && linesEnd_ == 0) {
                ReadMore();
                continue;
            }
            start_ = buffer_.size() - WithoutByteOrderMark(buffer_).size();
            markChecked_ = true;
        }

        // Until the input ends, only whole lines go to the scanner: the rest
        // of a line may still be on its way.
        const std::size_t end = ended_ ? buffer_.size() : std::max(linesEnd_, start_);
        if (end == start_) {
            if (ended_) return false;
            ReadMore();
            continue;
        }
        const std::string_view lines = std::string_view(buffer_).substr(start_, end - start_);
        CsvScanner scanner(lines, delimiter_, line_);
        try {
            scanner.Next(record);
        } catch (const CsvSyntaxError &error) {
            // A quoted field open at the end of the lines so far may close
            // in lines still to come.
            if (error.unclosedAtEnd && !ended_) {
                ReadMore();
                continue;
            }
            // Stopped while a quoted field was still arriving: that record
            // never came.
            if (error.unclosedAtEnd && (stopped_ || completeOnly_)) return false;
            RejectBinary(lines, name_, line_);
            throw;
        }
        const std::string_view taken = lines.substr(0, scanner.Offset());
        RejectBinary(taken, name_, line_);
        start_ += taken.size();
        line_ += static_cast<std::size_t>(std::count(taken.begin(), taken.end(), '\n'));

        if (!haveFirst_ && !record.Blank()) {
            // Moved out of the buffer, which the next reads rearrange.
            haveFirst_ = true;
            first_.assign(taken);
            CsvScanner again(first_, delimiter_, record.line);
            again.Next(record);
        }
        return true;
    }
}

}  // namespace cli
