// The tool's one error type: a message for stderr and the exit code it ends
// the run with. Every part throws it; main() prints it and exits.
#ifndef OSTRIVANE_CLI_FAILURE_H
#define OSTRIVANE_CLI_FAILURE_H

#include <stdexcept>
#include <string>

namespace cli {

enum ExitCode {
    ExitSuccess = 0,
    ExitFileError = 1,   // a file cannot be read or written, or the input is empty
    ExitUsageError = 2,  // a bad option or an unknown column
    ExitDataError = 3,   // a cell or row that cannot be read as a series, or a state that is not its
    ExitStateBusy = 4,   // another run holds the state's lock
};

class Failure : public std::runtime_error {
public:
    Failure(ExitCode code, const std::string &message)
        : std::runtime_error(message), code_(code) {}
    ExitCode code() const { return code_; }

private:
    ExitCode code_;
};

// An input that is not the series a saved state was taken from: unlike a
// bad row, nothing of it may be saved.
class StateMismatch : public Failure {
public:
    explicit StateMismatch(const std::string &message) : Failure(ExitDataError, message) {}
};

}  // namespace cli

#endif
