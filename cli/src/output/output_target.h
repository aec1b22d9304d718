// How --output FILE is written, decided before anything is read.
//
// Only a regular file is replaced, by a new file renamed over it, so that a
// failed run leaves it as it was. Anything else is written where it is: a
// device, a pipe or a socket (or a link to one), and the file that standard
// output or standard error already writes, as with --output /dev/stdout
// under '>> log' (replacing log would lose what it held). A replacement is a
// new file: it must keep what the old one had that others rely on, so a
// target is refused when that cannot be done (hard links, an owner the new
// file cannot be given) and when the user could not write it with '>'.
#ifndef OSTRIVANE_CLI_OUTPUT_TARGET_H
#define OSTRIVANE_CLI_OUTPUT_TARGET_H

#include <sys/types.h>

#include <string>

namespace cli {

enum class OutputKind {
    Descriptor,  // an open standard descriptor, written as it is
    InPlace,     // a device, pipe or socket, opened and written directly
    Replace,     // a regular file, created or replaced by rename
};

struct OutputTarget {
    OutputKind kind = OutputKind::Replace;
    int descriptor = -1;  // Descriptor: 1 or 2
    std::string path;     // InPlace: what to open; Replace: the file to put in place, links resolved
    bool exists = false;  // Replace: there is a file to replace, whose mode and owner follow
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
};

// Throws Failure(ExitFileError) for a target that cannot or must not be
// written; the message says why and what to do. inPlaceAdvice: whether the
// user can write the file in place instead (with '>'), which the message
// then suggests.
OutputTarget ResolveOutputTarget(const std::string &path, bool inPlaceAdvice = true);

// Where a replaced or new file ends up, as an absolute path with its
// folder's links resolved, so that two spellings of one destination compare
// equal.
std::string DestinationOf(const OutputTarget &target);

}  // namespace cli

#endif
