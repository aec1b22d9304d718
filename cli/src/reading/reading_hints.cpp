#include "reading/reading_hints.h"

#include <optional>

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

// A number written with a thousands separator: a sign, one to three
// digits, then groups of exactly three after each separator, then perhaps
// the other mark and a fraction ("1,234", "-12.345.678", "1,234.5").
// Spaces around the number are allowed, as the reader allows them.
struct GroupedNumber {
    std::string plain;  // the number as it reads without its separators
    int groups = 0;     // the separators it holds
    char fraction = 0;  // the mark before the fraction, or 0 without one
};

std::optional<GroupedNumber> AsGroupedNumber(std::string_view cell, char separator) {
    while (!cell.empty() && (cell.front() == ' ' || cell.front() == '\t')) cell.remove_prefix(1);
    while (!cell.empty() && (cell.back() == ' ' || cell.back() == '\t')) cell.remove_suffix(1);
    GroupedNumber number;
    std::size_t i = 0;
    if (i < cell.size() && (cell[i] == '-' || cell[i] == '+')) number.plain += cell[i++];
    auto digits = [&] {
        const std::size_t start = i;
        while (i < cell.size() && cell[i] >= '0' && cell[i] <= '9') number.plain += cell[i++];
        return i - start;
    };
    const std::size_t lead = digits();
    if (lead < 1 || lead > 3) return std::nullopt;
    while (i < cell.size() && cell[i] == separator) {
        ++i;
        if (digits() != 3) return std::nullopt;
        ++number.groups;
    }
    if (number.groups == 0) return std::nullopt;
    const char other = separator == ',' ? '.' : ',';
    if (i < cell.size() && cell[i] == other) {
        number.fraction = other;
        number.plain += cell[i++];
        if (digits() == 0) return std::nullopt;
    }
    if (i != cell.size()) return std::nullopt;
    return number;
}

// The hint for a cell with thousands separators, which the reader does not
// read: a number read with them taken for decimal marks would be silently
// off by a power of a thousand. "1,234" alone could be either, so both
// readings are named.
std::string ThousandsHint(std::string_view cell, const Dialect &dialect) {
    for (char separator : {',', '.'}) {
        const std::optional<GroupedNumber> number = AsGroupedNumber(cell, separator);
        if (!number) continue;
        // One separator before exactly three digits, and no fraction: the
        // mark may be a decimal mark as well.
        if (number->groups == 1 && number->fraction == 0 && separator != dialect.decimal) {
            if (dialect.decimal == '.') {
                return " (',' as a thousands separator is not read: write " + number->plain +
                       "; as a decimal comma, give --decimal ','" +
                       std::string(dialect.delimiter == ',' ? " and --delimiter ';'" : "") + ")";
            }
            return " ('.' as a thousands separator is not read: write " + number->plain +
                   "; or it is a decimal point, but --decimal ',' was given)";
        }
        std::string hint = " (a number with '" + std::string(1, separator) +
                           "' between thousands, which is not read: write " + number->plain;
        if (number->fraction != 0 && number->fraction != dialect.decimal) {
            hint += number->fraction == ',' ? std::string(" and give --decimal ','") +
                                                  (dialect.delimiter == ',' ? " and --delimiter ';'" : "")
                                            : std::string(" and give --decimal '.'");
        }
        return hint + ")";
    }
    return "";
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
    std::string thousands = ThousandsHint(cell, dialect);
    if (!thousands.empty()) return thousands;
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
