// Whether the first row of the input names the columns.
//
// It does when some column holds text there and a number in the row below:
// a headerless file whose first column is text (dates, say) has text in
// both rows, and a header names at least one numeric column. Text above a
// missing value is weaker evidence, since a headerless file can have a gap
// below a text cell (2020-01-01,holiday,5 / 2020-01-02,,6): then the
// series' own column decides, and the row is data when it holds a number
// there. Missing values count as numbers in the first row, so a file that
// starts with NA keeps that sample as a missing value. Without a second row,
// any text makes the row a header. A row of numbers is never one. A number
// with either decimal mark counts, so that a file read with the wrong one
// still has its header found and its first cell of data named in the error,
// with the hint to give --decimal.
//
// A wide table with a column per year (the layout of the World Bank's
// downloads: Country,Code,1960,1961 / Aruba,ABW,4.82,4.655) names some
// columns with numbers, so it has text above text and numbers above numbers
// and the rule above calls its header data. Such a first row is taken as a
// header when its numbers are 4-digit years counting up by one and the row
// below holds something else there; when the row below holds 4-digit whole
// numbers too, nothing in two rows tells names from data, and the reader
// asks for --header.
#ifndef OSTRIVANE_CLI_HEADER_RULE_H
#define OSTRIVANE_CLI_HEADER_RULE_H

#include <string_view>

#include "reading/csv_scanner.h"
#include "reading/reading_modes.h"

namespace cli {

enum class HeaderEvidence {
    None,          // the first row is data
    MissingBelow,  // text above a missing value only: a header unless the series column says otherwise
    NumberBelow,   // text above a number (or no second row): a header
    YearNames,     // text and consecutive years above other cells: a header
    Ambiguous,     // text and consecutive years above 4-digit whole numbers: cannot tell
};

// second is the row after first, or null when there is none.
HeaderEvidence FirstRowEvidence(const Record &first, const Record *second);

// The evidence as --header settles it: Yes gives NumberBelow, No gives
// None, Auto the rule's.
HeaderEvidence HeaderEvidenceFor(HeaderMode mode, const Record &first, const Record *second);

// Whether a cell of the first row, in the series' column, makes a row with
// only MissingBelow evidence data: it holds a number, finite or not.
bool HoldsNumber(std::string_view cell);

}  // namespace cli

#endif
