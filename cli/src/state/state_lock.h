// One run per state file at a time. Two runs continuing one state would
// both pass over the same rows and write the same new ones, and the one
// that saves last could move the state back; so a run with --state holds an
// exclusive lock on a file beside the state (STATE.lock) from before it
// reads the state until it exits. The lock is the kernel's (flock), so it
// goes with the process however it ends, kill -9 included; the lock file
// itself stays, empty, and may be removed whenever no run is going.
#ifndef OSTRIVANE_CLI_STATE_LOCK_H
#define OSTRIVANE_CLI_STATE_LOCK_H

#include <string>

namespace cli {

class StateLock {
public:
    // Takes the lock of statePath, waiting for it when wait is set. Throws
    // Failure: ExitStateBusy when another run holds it and wait is not
    // set, ExitFileError when the lock file cannot be made.
    StateLock(const std::string &statePath, bool wait);
    ~StateLock();
    StateLock(const StateLock &) = delete;
    StateLock &operator=(const StateLock &) = delete;

private:
    int descriptor_ = -1;
};

// With the lock held: removes the temporary files that runs killed before
// they could (kill -9, a power loss) left beside path, which are named
// path.partial-XXXXXX. No other run can be writing one, as each is made
// under the same lock.
void RemoveStaleTemporaries(const std::string &path);

}  // namespace cli

#endif
