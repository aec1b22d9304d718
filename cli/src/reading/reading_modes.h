// The choices of how a series is read that are not its dialect: what a
// missing value does, and whether the first line names the columns.
#ifndef OSTRIVANE_CLI_READING_MODES_H
#define OSTRIVANE_CLI_READING_MODES_H

namespace cli {

enum class FillMode {
    None,      // a missing or non-finite value is an error
    Previous,  // it takes the last valid value of the column
};

enum class HeaderMode {
    Auto,  // the header rule decides (header_rule.h)
    Yes,   // the first line names the columns
    No,    // the first line is data
};

}  // namespace cli

#endif
