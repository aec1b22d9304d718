// Descriptors 0, 1 and 2 at start-up. A program started with one of them
// closed would hand that number to the next file it opens, so a note meant
// for standard error could land in the output file.
#ifndef OSTRIVANE_CLI_STANDARD_DESCRIPTORS_H
#define OSTRIVANE_CLI_STANDARD_DESCRIPTORS_H

namespace cli {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, before
// anything else opens a file: standard error then discards what is written
// to it. A closed standard input or output is opened in the wrong direction,
// so reading or writing it still fails with EBADF, as it would have.
// Returns false when /dev/null cannot be opened: nothing can then be run
// safely.
bool OpenStandardDescriptors();

}  // namespace cli

#endif
