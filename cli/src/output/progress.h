// Progress messages on stderr for long runs. They appear only when stderr is
// a terminal and the series is large, so logs and pipes never see them.
#ifndef OSTRIVANE_CLI_PROGRESS_H
#define OSTRIVANE_CLI_PROGRESS_H

#include <chrono>
#include <cstddef>
#include <cstdio>

#include "reading/reading_progress.h"

namespace cli {

class Progress : public ReadingProgress {
public:
    // Ten million rows take seconds to read and compute; below that a run is
    // over before progress would help.
    static constexpr std::size_t LargeSeries = 10000000;

    Progress(std::FILE *stream, bool terminal, std::size_t largeSeries = LargeSeries)
        : stream_(stream), terminal_(terminal), largeSeries_(largeSeries) {}

    // Ends a line left open, so that an error message that follows a failed
    // phase starts on a line of its own.
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // Reports that a phase ("reading", "writing") has handled rowsDone rows,
    // the fraction done of its work; expectedRows, the size the series has or
    // will have, decides whether anything is shown. Refreshes the line a few
    // times a second at most.
    void Update(const char *phase, std::size_t expectedRows, std::size_t rowsDone, double fraction) override;

    // Ends the phase's line, if one was shown.
    void Finish(const char *phase, std::size_t rows) override;

    // The computation is one call of the library and cannot report its own
    // progress, so it gets one line saying that it is running.
    void Computing(std::size_t rows);

private:
    bool Shown(std::size_t rows) const { return terminal_ && rows >= largeSeries_; }

    std::FILE *stream_;
    bool terminal_;
    std::size_t largeSeries_;
    bool lineOpen_ = false;
    std::chrono::steady_clock::time_point lastShown_{};
};

}  // namespace cli

#endif
