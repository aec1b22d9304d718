// Reading one cell of the series as a 32-bit float.
#ifndef OSTRIVANE_CLI_NUMBER_PARSING_H
#define OSTRIVANE_CLI_NUMBER_PARSING_H

#include <string_view>

namespace cli {

enum class CellKind {
    Finite,      // a finite number; value holds it
    Missing,     // empty (or only spaces), or a missing-value spelling (MissingSpellings)
    NonFinite,   // a NaN or infinity spelled out
    TooLarge,    // a number whose nearest float is an infinity
    NotANumber,  // anything else
};

struct Cell {
    CellKind kind;
    float value;  // meaningful for Finite only
};

// The spellings, besides an empty cell, that data tools and pandas write for
// a missing value, matched ignoring ASCII case: NA, N/A, #N/A, #NA,
// "#N/A N/A", <NA>, null, None, and a lone "-" (a dash in a column of
// numbers says "no value"; it cannot be a number). Null-terminated.
extern const char *const MissingSpellings[];

// Parses a decimal number (optional sign, optional exponent; the decimal
// mark '.' or ',') or an inf/nan spelling, with spaces or tabs allowed
// around it, to the nearest float. The conversion does not depend on the C
// locale. With a decimal comma, a number holding a point is not a number.
Cell ParseCell(std::string_view text, char decimalMark = '.');

// True when ParseCell reads the text as a number, finite or not, or as a
// missing value: anything a series column may hold. Header detection asks
// this of the first two rows.
bool IsNumberLike(std::string_view text, char decimalMark = '.');

}  // namespace cli

#endif
