// The CSV dialect of the input, which the output keeps: the character
// between fields and the decimal mark of numbers. Spreadsheets in locales
// that write a decimal comma separate fields with ';'.
#ifndef OSTRIVANE_CLI_DIALECT_H
#define OSTRIVANE_CLI_DIALECT_H

namespace cli {

struct Dialect {
    char delimiter = ',';  // ',', ';', '\t' or '|'
    char decimal = '.';    // '.' or ','; never equal to the delimiter
};

}  // namespace cli

#endif
