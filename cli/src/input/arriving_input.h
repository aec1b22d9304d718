// Input read as it is written, for --follow: records are handed out as soon
// as their lines have arrived, so each result can be written before the
// writer sends the next line.
#ifndef OSTRIVANE_CLI_ARRIVING_INPUT_H
#define OSTRIVANE_CLI_ARRIVING_INPUT_H

#include <signal.h>

#include <csignal>
#include <cstddef>
#include <functional>
#include <string>

#include "reading/csv_scanner.h"
#include "reading/series_reader.h"

namespace cli {

class ArrivingInput : public RecordSource {
public:
    // Reads descriptor, which name names in messages. beforeWaiting runs
    // before each read, which may block until the writer sends more: the
    // place to write out the results so far.
    ArrivingInput(int descriptor, std::string name, char delimiter, std::function<void()> beforeWaiting);

    // A record once all its lines are in (a quoted field may span lines);
    // the last one may lack its line ending when the input ends. The same
    // records, line numbers and errors as CsvScanner on the whole text, and a
    // NUL byte reported as ReadSeries reports it, when its record comes up.
    // Throws Failure(ExitFileError) when the input cannot be read.
    bool Next(Record &record) override;

    // Makes every wait for input interruptible: it waits with waitMask as
    // the signal mask (the caller blocks the stopping signals otherwise),
    // and once stopRequested() says so, before or after a wait, the input
    // ends after its last whole line; a line or record still arriving is
    // dropped.
    void StopWhen(bool (*stopRequested)(), const sigset_t *waitMask) {
        stopRequested_ = stopRequested;
        waitMask_ = waitMask;
    }
    bool Stopped() const { return stopped_; }

    // At the end of the input, a last line without its line ending (or a
    // record whose quoted field is still open) is not handed out: a writer
    // may be partway through it, and a run whose state passes over it would
    // never read it whole.
    void CompleteLinesOnly() { completeOnly_ = true; }
private:
    void ReadMore();

    int descriptor_;
    std::string name_;
    char delimiter_;
    std::function<void()> beforeWaiting_;
    std::string buffer_;        // bytes read; those before start_ are handed out
    std::size_t start_ = 0;     // where the next record begins in buffer_
    std::size_t linesEnd_ = 0;  // just past the last line ending in buffer_, or 0
    std::size_t line_ = 1;      // the line on which the next record begins
    bool ended_ = false;        // the writer closed its end, or the run was stopped
    bool stopped_ = false;      // ended by a stopping signal
    bool completeOnly_ = false;
    bool (*stopRequested_)() = nullptr;
    const sigset_t *waitMask_ = nullptr;
    bool markChecked_ = false;  // a leading byte-order mark has been looked for
    bool haveFirst_ = false;
    std::string first_;  // the first record that is not blank, kept for the whole run
};

}  // namespace cli

#endif
