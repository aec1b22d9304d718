// Which column holds the series: --column as a name, a number or '#N', or
// the default (the column named close, otherwise the last one).
#ifndef OSTRIVANE_CLI_COLUMN_CHOICE_H
#define OSTRIVANE_CLI_COLUMN_CHOICE_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// Returns the 0-based column. names is the header, empty when there is
// none; fieldCount the number of fields in every row. A name is matched
// exactly if any column has it, otherwise ignoring ASCII case and
// surrounding blanks; "#N" is always the Nth column; a plain number N is the
// Nth column, or the column it names, and is refused when those differ.
// Throws Failure(ExitUsageError), naming source, for a column that does not
// exist or that the request does not pick out alone; its advice names
// option, the option that asked for the column.
std::size_t ChooseColumn(const std::vector<std::string> &names, std::size_t fieldCount,
                         const std::optional<std::string> &requested, const std::string &source,
                         const std::string &option = "--column");

}  // namespace cli

#endif
