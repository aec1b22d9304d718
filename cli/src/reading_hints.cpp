/*
 * Builds the notes added to reading errors by testing whether the text would make sense under
 * another delimiter or decimal mark; an empty string means there is nothing to suggest.
 */
#include "reading_hints.h"

#include "number_parsing.h"

namespace cli {

namespace {

// How --delimiter takes the character, for a message to suggest.
std::string DelimiterOption(char delimiter) {
    if (delimiter == '\t') return "--delimiter tab";
    return std::string("--delimiter '") + delimiter + "'";
}

std::string DelimiterName(char delimiter) {
    if (delimiter == '\t') return "tabs";
    return std::string("'") + delimiter + "'";
}

}  // namespace

std::string_view FirstLine(std::string_view text) {
    // Without a newline, find gives npos and substr keeps the whole text.
    std::string_view line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

std::string FirstLineHint(std::string_view firstLine, const Dialect &dialect) {
    if (firstLine.find(dialect.delimiter) != std::string_view::npos) return "";
    // The first match in this order wins: under a tab delimiter, "a;b,c" suggests the semicolon.
    for (char other : {';', '\t', '|', ','}) {
        if (other == dialect.delimiter || firstLine.find(other) == std::string_view::npos) continue;
        return " (the first line holds " + DelimiterName(other) + " but no " +
               DelimiterName(dialect.delimiter) + ": for fields separated by " +
               DelimiterName(other) + ", give " + DelimiterOption(other) + ")";
    }
    return "";
}

std::string DecimalMarkHint(std::string_view cell, const Dialect &dialect) {
    if (dialect.decimal == '.') {
        // "1,5" passes both tests. The search for a comma is needed because IsNumberLike also
        // accepts missing values such as "NA", which say nothing about the mark.
        if (cell.find(',') != std::string_view::npos && IsNumberLike(cell, ',')) {
            return " (a number with a decimal comma: give --decimal ','" +
                   std::string(dialect.delimiter == ',' ? " and --delimiter ';'" : "") + ")";
        }
    } else if (cell.find('.') != std::string_view::npos && IsNumberLike(cell, '.')) {
        return " (a decimal point, but --decimal ',' was given)";
    }
    return "";
}

}  // namespace cli
