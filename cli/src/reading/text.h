// Small text rules that the reading rules share: ASCII blanks and case, as
// CSV cells and column names are compared whatever the C locale says.
#ifndef OSTRIVANE_CLI_TEXT_H
#define OSTRIVANE_CLI_TEXT_H

#include <cstddef>
#include <string_view>

namespace cli {

// A space or a tab: what spreadsheets pad cells with.
inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

inline std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Empty, or only blanks.
inline bool BlankText(std::string_view text) { return TrimBlanks(text).empty(); }

inline char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

}  // namespace cli

#endif
