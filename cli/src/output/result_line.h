// The lines of the tool's output, one at a time: a data row as written with
// its result, the header with the result's column, and the shortest decimal
// of a float. The tool writes with these, and so does the CSV WebAssembly
// module (js/native/csv_exports.cpp), so that what the npm package and the
// page write is the tool's output to the byte.
#ifndef OSTRIVANE_CLI_RESULT_LINE_H
#define OSTRIVANE_CLI_RESULT_LINE_H

#include <string>
#include <string_view>

#include "reading/dialect.h"

namespace cli {

// The shortest decimal that reads back as the same float, the nearest one
// when several are as short, ties to the even digit (std::to_chars), with
// the decimal mark decimal: 0 prints as 0, 28 as 28 and 17.9453125 as
// 17.945312. A result (0, or 8 to 48) is a plain decimal; another value
// takes an exponent where that is shorter (1e-05, 3.4028235e+38).
void AppendShortestFloat(std::string &buffer, float value, char decimal);

// The header's line: as written, then the delimiter and dominant_period.
void AppendHeaderLine(std::string &buffer, std::string_view header, const Dialect &dialect);
// A data row's line: as written, without its line ending, then the
// delimiter, the result and "\n".
void AppendResultLine(std::string &buffer, std::string_view row, float result, const Dialect &dialect);

}  // namespace cli

#endif
