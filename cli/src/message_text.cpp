/*
 * Makes input text fit for a message by cutting it first and then escaping what is left, so the
 * limit counts input bytes: 40 control bytes still show as 160 characters.
 */
#include "message_text.h"

#include <cstdio>

namespace cli {

namespace {

std::string Escaped(std::string_view text, const char *quote) {
    constexpr std::size_t Longest = 40;
    std::size_t shownBytes = text.size();
    if (shownBytes > Longest) {
        // Cut before a character, not inside a UTF-8 sequence.
        shownBytes = Longest;
        // Continuation bytes have the form 10xxxxxx. If a two-byte character sits at offsets 39
        // and 40, the cut moves back to 39 and drops it whole.
        while (shownBytes > 0 && (static_cast<unsigned char>(text[shownBytes]) & 0xc0) == 0x80) {
            --shownBytes;
        }
    }
    std::string shown = quote;
    for (std::size_t i = 0; i < shownBytes; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            shown += escaped;
        } else {
            shown += static_cast<char>(c);
        }
    }
    shown += quote;
    if (shownBytes < text.size()) shown += "... (" + std::to_string(text.size()) + " bytes)";
    return shown;
}

}  // namespace

std::string DisplayCell(std::string_view text) { return Escaped(text, "'"); }

std::string DisplayName(std::string_view text) { return Escaped(text, ""); }

}  // namespace cli
