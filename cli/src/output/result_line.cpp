#include "output/result_line.h"

#include <charconv>

namespace cli {

// Emscripten's C++ library (the CSV WebAssembly module's) has to_chars for
// integers only; that build links js/native/float_to_chars.cpp, which
// writes the same characters.
#ifdef __EMSCRIPTEN__
std::to_chars_result FloatToChars(char *first, char *last, float value);
#else
static std::to_chars_result FloatToChars(char *first, char *last, float value) {
    return std::to_chars(first, last, value);
}
#endif

void AppendShortestFloat(std::string &buffer, float value, char decimal) {
    char digits[32];
    std::to_chars_result result = FloatToChars(digits, digits + sizeof digits, value);
    for (char *c = digits; c != result.ptr; ++c) {
        if (*c == '.') *c = decimal;
    }
    buffer.append(digits, static_cast<std::size_t>(result.ptr - digits));
}

void AppendHeaderLine(std::string &buffer, std::string_view header, const Dialect &dialect) {
    buffer.append(header);
    buffer += dialect.delimiter;
    buffer.append("dominant_period\n");
}

void AppendResultLine(std::string &buffer, std::string_view row, float result, const Dialect &dialect) {
    buffer.append(row);
    buffer += dialect.delimiter;
    AppendShortestFloat(buffer, result, dialect.decimal);
    buffer += '\n';
}

}  // namespace cli
