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
#ifndef OSTRIVANE_CLI_HEADER_RULE_H
#define OSTRIVANE_CLI_HEADER_RULE_H

#include <string_view>

#include "csv_scanner.h"

namespace cli {

enum class HeaderEvidence {
    None,          // the first row is data
    MissingBelow,  // text above a missing value only: a header unless the series column says otherwise
    NumberBelow,   // text above a number (or no second row): a header
};

// second is the row after first, or null when there is none.
HeaderEvidence FirstRowEvidence(const Record &first, const Record *second);

// Whether a cell of the first row, in the series' column, makes a row with
// only MissingBelow evidence data: it holds a number, finite or not.
bool HoldsNumber(std::string_view cell);

}  // namespace cli

#endif
