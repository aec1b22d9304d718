// Reading one cell of the series as a 32-bit float.
#ifndef OSTRIVANE_CLI_NUMBER_PARSING_H
#define OSTRIVANE_CLI_NUMBER_PARSING_H

#include <string_view>

namespace cli {

enum class CellKind {
    Finite,      // a finite number; value holds it
    Missing,     // empty (or only spaces) or NA in any case
    NonFinite,   // a NaN or infinity spelled out
    TooLarge,    // a number whose nearest float is an infinity
    NotANumber,  // anything else
};

struct Cell {
    CellKind kind;
    float value;  // meaningful for Finite only
};

// Parses a decimal number (optional sign, optional exponent) or an inf/nan
// spelling, with spaces or tabs allowed around it, to the nearest float.
// The conversion does not depend on the C locale.
Cell ParseCell(std::string_view text);

// True when ParseCell reads the text as a number, finite or not; header
// detection asks this of every field of the first row.
bool IsNumber(std::string_view text);

}  // namespace cli

#endif
