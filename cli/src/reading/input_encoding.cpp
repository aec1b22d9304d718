/*
 * Turns wide-encoded or binary input away with a Failure that carries the input's name, and hands
 * other text back as a view into the caller's bytes, copying nothing. A byte-order mark is looked
 * for first, then the pattern of NULs; a NUL that neither explains is reported as binary data.
 * CheckedText runs the NUL check before the check of the start.
 */
#include "reading/input_encoding.h"

#include "reading/failure.h"

namespace cli {

namespace {

[[noreturn]] void WideText(const std::string &name, const char *encoding) {
    throw Failure(ExitDataError, name + ": " + encoding + " text: convert it to UTF-8 (for example "
                                 "with iconv -f " + encoding + " -t UTF-8)");
}

// The wide encoding that a byte-order mark names, or null.
const char *MarkedEncoding(std::string_view start) {
    // Tested before UTF-16LE, whose mark is the first two bytes of this one. The explicit length
    // keeps the NULs, at which the literal would otherwise end.
    if (start.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4)) return "UTF-32LE";
    if (start.substr(0, 4) == std::string_view("\0\0\xFE\xFF", 4)) return "UTF-32BE";
    if (start.substr(0, 2) == "\xFF\xFE") return "UTF-16LE";
    if (start.substr(0, 2) == "\xFE\xFF") return "UTF-16BE";
    return nullptr;
}

// Text of ASCII characters in UTF-16 has a NUL in every other byte: the
// high one. Three pairs in four of that shape name the byte order.
const char *Utf16ByPattern(std::string_view start) {
    std::size_t pairs = start.size() / 2, little = 0, big = 0;
    for (std::size_t i = 0; i < pairs; ++i) {
        bool evenNul = start[2 * i] == '\0', oddNul = start[2 * i + 1] == '\0';
        // A pair of two NULs counts for neither order, so a run of zeros names no encoding.
        little += oddNul && !evenNul;
        big += evenNul && !oddNul;
    }
    if (pairs == 0) return nullptr;
    // A full sample of 256 bytes has 128 pairs, so 96 must agree.
    if (4 * little >= 3 * pairs) return "UTF-16LE";
    if (4 * big >= 3 * pairs) return "UTF-16BE";
    return nullptr;
}

}  // namespace

void RefuseNul(std::string_view start, std::size_t nul, const std::string &name) {
    if (const char *encoding = MarkedEncoding(start)) WideText(name, encoding);
    if (const char *encoding = Utf16ByPattern(start.substr(0, EncodingSample))) WideText(name, encoding);
    std::size_t line = 1;
    for (std::size_t i = 0; i < nul; ++i) line += start[i] == '\n';
    throw Failure(ExitDataError, name + ":" + std::to_string(line) +
                                     ": binary data (a NUL byte), not CSV or plain-text numbers");
}

void CheckTextStart(std::string_view bytes, const std::string &name) {
    if (const char *encoding = MarkedEncoding(bytes)) WideText(name, encoding);
    if (bytes.substr(0, 6) == "\xEF\xBB\xBF\xEF\xBB\xBF") {
        throw Failure(ExitDataError, name + ":1: two UTF-8 byte-order marks at the start, as when "
                                            "a file is converted twice: remove one");
    }
}

std::string_view WithoutByteOrderMark(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return text;
}

std::string_view CheckedText(std::string_view bytes, const std::string &name) {
    const std::size_t nul = bytes.find('\0');
    if (nul != std::string_view::npos) RefuseNul(bytes, nul, name);
    // Must precede the removal below, which takes off one mark only and would leave a second in
    // the first cell.
    CheckTextStart(bytes, name);
    return WithoutByteOrderMark(bytes);
}

}  // namespace cli
