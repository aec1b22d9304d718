// The destination of the results: standard output, or a file that is
// replaced only once the whole result has been written.
#ifndef OSTRIVANE_CLI_OUTPUT_FILE_H
#define OSTRIVANE_CLI_OUTPUT_FILE_H

#include <string>
#include <string_view>

namespace cli {

struct OutputTarget;

class OutputFile {
public:
    // Writes to standard output.
    OutputFile();

    // Writes to an open descriptor that someone else owns; name names it
    // in messages.
    OutputFile(int descriptor, std::string name);

    // A regular file is written to a temporary file beside it, which Commit
    // renames over it: a run that fails, or is interrupted, leaves path as it
    // was and no partial file behind. Where the system allows, that file has
    // no name until Commit links it, so that not even kill -9 can leave it
    // behind; otherwise it is path.partial-XXXXXX, removed on a signal. Anything else is written directly (see
    // output_target.h for the rules). Throws Failure(ExitFileError).
    explicit OutputFile(const std::string &path);

    // Removes the temporary file unless Commit succeeded.
    ~OutputFile();

    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Throws Failure(ExitFileError) when the data cannot be written.
    void Write(std::string_view data);

    // Puts the finished file in place. Throws Failure(ExitFileError).
    void Commit();

private:
    void Discard();
    void KeepOwner(const OutputTarget &target);

    std::string name_;           // the destination as the user gave it
    std::string finalPath_;      // where Commit puts the file
    std::string temporaryPath_;  // empty when writing directly, or to a file with no name yet
    bool unnamed_ = false;       // the file has no name until Commit
    int descriptor_ = -1;
    bool ownsDescriptor_ = false;
};

}  // namespace cli

#endif
