#include "reading/reading_hints.h"

#include "reading/number_parsing.h"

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

// Two or more numbers with blanks between them and nothing else.
bool SpacedNumbers(std::string_view line, char decimal) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i == line.size()) break;
        std::size_t end = line.find_first_of(" \t", i);
        if (end == std::string_view::npos) end = line.size();
        if (ParseCell(line.substr(i, end - i), decimal).kind != CellKind::Finite) return false;
        ++count;
        i = end;
    }
    return count >= 2;
}

}  // namespace

std::string_view FirstLine(std::string_view text) {
    std::string_view line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

std::string FirstLineHint(std::string_view firstLine, const Dialect &dialect) {
    if (!firstLine.empty() && firstLine[0] == '#') {
        return " (the first line starts with '#', but comment lines are not skipped: remove them "
               "first, for example with grep -v '^#')";
    }
    if (SpacedNumbers(firstLine, dialect.decimal)) {
        return " (the first line holds numbers separated by spaces: give one number per line, "
               "or fields separated by " + DelimiterName(dialect.delimiter) + ")";
    }
    if (firstLine.find(dialect.delimiter) != std::string_view::npos) return "";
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
