// What signals do to a run. A fatal signal removes the temporary output file
// before the tool dies by it; a signal that the tool was started with
// ignored (nohup) stays ignored. Writing to a broken pipe or past the file
// size limit fails the write instead of killing the tool, so that nothing is
// left half done and a note on a closed standard error does not end the
// run; a broken pipe on the output still ends it quietly by SIGPIPE, as it
// ends other filters.
#ifndef OSTRIVANE_CLI_SIGNAL_GUARD_H
#define OSTRIVANE_CLI_SIGNAL_GUARD_H

#include <string>

namespace cli {

// Called once at start, before any file is created.
void PrepareSignals();

// For a write that failed with EPIPE: dies by SIGPIPE, unless the tool was
// started with SIGPIPE ignored, in which case it returns and the failure is
// reported like any other.
void EndByBrokenPipe();

// mkostemp on pattern, with the created file's name published to the signal
// handler before any fatal signal can be taken. Returns the descriptor (and
// the name in name), or -1 with errno set.
int CreateGuardedTemporary(const std::string &pattern, std::string &name);

// Gives the file open at descriptor, made with O_TMPFILE and so without a
// name, the name prefix followed by six random characters, published to the
// signal handler as CreateGuardedTemporary's is. Returns false with errno
// set when it cannot.
bool LinkGuardedTemporary(int descriptor, const std::string &prefix, std::string &name);

// Call after the temporary file has been renamed or removed.
void ForgetGuardedTemporary();

}  // namespace cli

#endif
