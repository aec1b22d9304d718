// How the reader tells a caller how far it has got on a long input, for a
// caller that shows it; the reader knows nothing of how.
#ifndef OSTRIVANE_CLI_READING_PROGRESS_H
#define OSTRIVANE_CLI_READING_PROGRESS_H

#include <cstddef>

namespace cli {

class ReadingProgress {
public:
    virtual ~ReadingProgress() = default;
    // A phase ("reading") has handled rowsDone rows, the fraction done of
    // its work; expectedRows is the size the series will have.
    virtual void Update(const char *phase, std::size_t expectedRows, std::size_t rowsDone, double fraction) = 0;
    // The phase is over, with rows rows.
    virtual void Finish(const char *phase, std::size_t rows) = 0;
};

// For callers with nothing to show.
class NoProgress : public ReadingProgress {
public:
    void Update(const char *, std::size_t, std::size_t, double) override {}
    void Finish(const char *, std::size_t) override {}
};

}  // namespace cli

#endif
