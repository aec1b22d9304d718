// Where the series comes from: a file, standard input or the sample data
// built into the tool.
#ifndef OSTRIVANE_CLI_INPUT_SOURCE_H
#define OSTRIVANE_CLI_INPUT_SOURCE_H

#include <optional>
#include <string>
#include <string_view>

#include "input/byte_buffer.h"
#include "reading/input_encoding.h"

namespace cli {

struct Input {
    std::string name;  // how messages name the input
    ByteBuffer bytes;  // the whole input as read
    bool builtIn = false;

    // The text to parse: the bytes without a leading UTF-8 byte-order mark.
    std::string_view Text() const;
};


// The file name and description of the built-in sample, for the notice that
// the tool is using it.
extern const char *const SampleName;
extern const char *const SampleDescription;

// Reads the whole input: path "-" is standard input, no path the built-in
// sample. A regular file is read on up to `threads` threads (as
// RunOnThreads takes it) once its start has shown text. Throws Failure:
// ExitFileError when the input cannot be read, ExitDataError when it is not
// text (input_encoding.h).
Input LoadInput(const std::optional<std::string> &path, int threads = 1);

}  // namespace cli

#endif
