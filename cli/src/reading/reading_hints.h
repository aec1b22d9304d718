// Notes that turn a reading error into its likely cause, for inputs that
// people commonly hand the tool: a file in another CSV dialect, say.
#ifndef OSTRIVANE_CLI_READING_HINTS_H
#define OSTRIVANE_CLI_READING_HINTS_H

#include <string>
#include <string_view>

#include "reading/dialect.h"

namespace cli {

// The input's first line, without its line ending.
std::string_view FirstLine(std::string_view text);

// A note in parentheses, with a leading space, about what the first line
// shows, or an empty string: it is a comment, or numbers separated by
// spaces, or it holds another delimiter but not the one in use.
std::string FirstLineHint(std::string_view firstLine, const Dialect &dialect);

// The same for a cell that is not a number with the dialect's decimal mark
// but is one with the other.
std::string DecimalMarkHint(std::string_view cell, const Dialect &dialect);

}  // namespace cli

#endif
