// Input text as it appears in messages: one line, readable, of bounded size,
// whatever bytes the input holds.
#ifndef OSTRIVANE_CLI_MESSAGE_TEXT_H
#define OSTRIVANE_CLI_MESSAGE_TEXT_H

#include <string>
#include <string_view>

namespace cli {

// A cell in quotes, control bytes and bytes that are not UTF-8 escaped as
// \xNN, cut after at most 40 bytes (never inside a character) with its full
// size noted.
std::string DisplayCell(std::string_view text);

// The same without quotes, for a column name after the word "column".
std::string DisplayName(std::string_view text);

}  // namespace cli

#endif
