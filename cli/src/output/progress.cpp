/*
 * Draws one terminal line that Update rewrites in place and Finish or the destructor ends;
 * lineOpen_ records that a newline is still owed.
 */
#include "output/progress.h"

namespace cli {

Progress::~Progress() {
    if (!lineOpen_) return;
    std::fputc('\n', stream_);
    std::fflush(stream_);
}

void Progress::Update(const char *phase, std::size_t expectedRows, std::size_t rowsDone,
                      double fraction) {
    if (!Shown(expectedRows)) return;
    auto now = std::chrono::steady_clock::now();
    // Only an open line is throttled, so a phase's first update shows at once.
    if (lineOpen_ && now - lastShown_ < std::chrono::milliseconds(200)) return;
    lastShown_ = now;
    // Truncated, not rounded: 0.999 shows as 99%.
    unsigned percent = static_cast<unsigned>(100.0 * fraction);
    std::fprintf(stream_, "\rostrivane: %s %3u%% (%zu rows)", phase, percent, rowsDone);
    std::fflush(stream_);
    lineOpen_ = true;
}

void Progress::Finish(const char *phase, std::size_t rows) {
    // An open line is ended even if rows falls below the threshold that expectedRows had reached.
    if (!lineOpen_ && !Shown(rows)) return;
    std::fprintf(stream_, "\rostrivane: %s 100%% (%zu rows)\n", phase, rows);
    std::fflush(stream_);
    lineOpen_ = false;
}

void Progress::Computing(std::size_t rows) {
    if (!Shown(rows)) return;
    std::fprintf(stream_, "ostrivane: computing the dominant period of %zu rows...\n", rows);
    std::fflush(stream_);
}

}  // namespace cli
