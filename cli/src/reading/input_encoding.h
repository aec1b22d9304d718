// Inputs that are not UTF-8 or ASCII text, recognised while they are read:
// reading stops at the first NUL byte, which no CSV text holds, rather than
// holding a binary file (or /dev/zero) in memory first.
#ifndef OSTRIVANE_CLI_INPUT_ENCODING_H
#define OSTRIVANE_CLI_INPUT_ENCODING_H

#include <cstddef>
#include <string>
#include <string_view>

namespace cli {

// Bytes read past a NUL before judging it, so that the NUL pattern of
// UTF-16 text has enough characters to show.
constexpr std::size_t EncodingSample = 256;

// start is the input read so far, holding a NUL at offset nul. Throws
// Failure(ExitDataError): UTF-16 or UTF-32 text by its byte-order mark or its
// pattern of NUL bytes, binary data otherwise, naming the NUL's line.
[[noreturn]] void RefuseNul(std::string_view start, std::size_t nul, const std::string &name);

// Checks the start of a whole input without NUL bytes: a UTF-16 byte-order
// mark, or a second UTF-8 one (a file converted twice), whose bytes would
// otherwise become part of the first cell. Throws Failure(ExitDataError).
void CheckTextStart(std::string_view bytes, const std::string &name);

// A whole input held in memory, checked as the tool checks what it reads
// (RefuseNul, CheckTextStart), without its UTF-8 byte-order mark. Throws
// Failure(ExitDataError).
std::string_view CheckedText(std::string_view bytes, const std::string &name);

// text without a UTF-8 byte-order mark at its start.
std::string_view WithoutByteOrderMark(std::string_view text);

}  // namespace cli

#endif
