#include "reading/message_text.h"

#include <cstdio>

namespace cli {

namespace {

// The length of the well-formed UTF-8 sequence that starts at text[i], or 0
// when none does (a stray continuation byte, a truncated or overlong
// sequence, an encoded surrogate, a code point past U+10FFFF).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    std::size_t length;
    unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xbf) return 0;
    }
    return length;
}

// Messages must stay one readable line of valid text whatever the input
// holds: control bytes and bytes that are not UTF-8 are shown as \xNN, and
// a long text is cut after at most 40 bytes, between characters.
std::string Escaped(std::string_view text, const char *quote) {
    constexpr std::size_t Longest = 40;
    std::string shown = quote;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t length = Utf8SequenceLength(text, i);
        if (i + (length == 0 ? 1 : length) > Longest) break;
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (length == 0 || c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            shown += escaped;
            ++i;
        } else {
            shown.append(text.substr(i, length));
            i += length;
        }
    }
    shown += quote;
    if (i < text.size()) shown += "... (" + std::to_string(text.size()) + " bytes)";
    return shown;
}

}  // namespace

std::string DisplayCell(std::string_view text) { return Escaped(text, "'"); }

std::string DisplayName(std::string_view text) { return Escaped(text, ""); }

}  // namespace cli
