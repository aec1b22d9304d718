/*
 * Turns a request for a column into a 0-based index, or throws a usage error that tells the user
 * what to type instead. Names are looked up first and positions second, and a request that fits
 * two different columns is refused rather than settled by a guess. Indices are 0-based inside and
 * become 1-based in messages, which is also how numbers in a request are read.
 */
#include "reading/column_choice.h"

#include <string_view>

#include "reading/failure.h"
#include "reading/message_text.h"
#include "reading/text.h"

namespace cli {

namespace {

// Unknown-column messages list this many names at most: a file can have
// millions of columns, and a message is one readable line.
constexpr std::size_t ListedNames = 10;

// Accepts digits alone, so signs and blanks, which std::stoull would let through, are refused. The
// limit of 18 digits keeps the value below 10^18, which fits unsigned long long, so the conversion
// in Numbered cannot overflow. A longer run of digits can still match as a name.
bool IsColumnNumber(std::string_view text) {
    if (text.empty() || text.size() > 18) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Twelve names give the first ten followed by " and 2 more".
std::string ListNames(const std::vector<std::string> &names) {
    std::string list;
    std::size_t shown = names.size() < ListedNames ? names.size() : ListedNames;
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) list += ", ";
        list += DisplayCell(names[i]);
    }
    if (shown < names.size()) list += " and " + std::to_string(names.size() - shown) + " more";
    return list;
}

// Indices of the names equal to wanted: exactly if any are, otherwise
// ignoring ASCII case and surrounding blanks.
std::vector<std::size_t> MatchName(const std::vector<std::string> &names, std::string_view wanted) {
    std::vector<std::size_t> matches;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == wanted) matches.push_back(i);
    }
    // An exact match hides looser ones: with the columns close and Close, asking for close gives
    // the first alone, while CLOSE fits both.
    if (!matches.empty()) return matches;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (EqualIgnoringAsciiCase(TrimBlanks(names[i]), TrimBlanks(wanted))) matches.push_back(i);
    }
    return matches;
}

// The quotes are part of the advice: in a shell, an unquoted # at the start of a word begins a
// comment.
std::string ByNumber(const std::string &option, std::size_t index) {
    return option + " '#" + std::to_string(index + 1) + "'";
}

// matches must not be empty, as the first one serves as the example. Indices 0, 2 and 4 are listed
// as "1, 3 and 5".
[[noreturn]] void AmbiguousName(const std::string &source, const std::string &option,
                                std::string_view wanted, const std::vector<std::size_t> &matches) {
    std::string numbers;
    for (std::size_t i = 0; i < matches.size(); ++i) {
        numbers += (i == 0 ? "" : i + 1 == matches.size() ? " and " : ", ");
        numbers += std::to_string(matches[i] + 1);
    }
    throw Failure(ExitUsageError, source + ": the column name " + DisplayCell(wanted) +
                                      " fits columns " + numbers +
                                      "; pick one by number with " + option + ", as " +
                                      ByNumber(option, matches[0]));
}

[[noreturn]] void NoSuchColumn(const std::string &source, const std::string &option, std::string_view wanted,
                               const std::vector<std::string> &names, std::size_t fieldCount) {
    std::string known = names.empty()
                            ? "the input has no header row, so its columns are numbered 1 to " +
                                  std::to_string(fieldCount)
                            : "the columns are " + ListNames(names) + ", or a number from 1 to " +
                                  std::to_string(fieldCount);
    // The series' column is the one a reader expects; any other option is
    // named, as both may be given numbers.
    const std::string which = option == "--column" ? std::string() : " for " + option;
    throw Failure(ExitUsageError, source + ": no column " + DisplayCell(wanted) + which + "; " + known);
}

// The column numbered text (1-based) if there is one.
std::optional<std::size_t> Numbered(std::string_view text, std::size_t fieldCount) {
    if (!IsColumnNumber(text)) return std::nullopt;
    unsigned long long number = std::stoull(std::string(text));
    // Zero must be refused before the subtraction below, which would wrap. With 5 fields, 1 to 5
    // give indices 0 to 4.
    if (number < 1 || number > fieldCount) return std::nullopt;
    return static_cast<std::size_t>(number - 1);
}

}  // namespace

std::size_t ChooseColumn(const std::vector<std::string> &names, std::size_t fieldCount,
                         const std::optional<std::string> &requested, const std::string &source,
                         const std::string &option) {
    if (!requested) {
        if (!names.empty()) {
            std::vector<std::size_t> matches = MatchName(names, "close");
            if (matches.size() == 1) return matches[0];
            if (matches.size() > 1) AmbiguousName(source, option, "close", matches);
        }
        // fieldCount must be at least 1 here, or the subtraction wraps.
        return fieldCount - 1;
    }
    const std::string &wanted = *requested;
    // This form skips the names, so it can reach a column whose name is shared or looks like a
    // number. "#0" or a number past the last column fails here, while "#" alone or "#abc" goes on
    // to be matched as a name.
    if (wanted.size() > 1 && wanted[0] == '#' && IsColumnNumber(std::string_view(wanted).substr(1))) {
        std::optional<std::size_t> position = Numbered(std::string_view(wanted).substr(1), fieldCount);
        if (!position) NoSuchColumn(source, option, wanted, names, fieldCount);
        return *position;
    }
    std::vector<std::size_t> matches;
    if (!names.empty()) matches = MatchName(names, wanted);
    // Several matching names are refused before the number is tried, so a position never settles a
    // tie between names.
    if (matches.size() > 1) AmbiguousName(source, option, wanted, matches);
    std::optional<std::size_t> position = Numbered(wanted, fieldCount);
    // With the header 3,5,7 a request for 3 is column 1 by name and column 3 by number, so it is
    // refused. With 1,2,3 a request for 2 means the same column both ways and passes. names must
    // cover all fieldCount columns, as position is used to index it.
    if (matches.size() == 1 && position && *position != matches[0]) {
        // A header of numbers (counts, years) makes a number both a name and
        // a position; choosing either silently reads the wrong series half
        // the time.
        throw Failure(ExitUsageError,
                      source + ": " + option + " " + wanted + " fits two columns: column " + wanted +
                          " by number (" + DisplayCell(names[*position]) + ") and column " +
                          std::to_string(matches[0] + 1) + " by name; pick one with " +
                          ByNumber(option, *position) + " or " + ByNumber(option, matches[0]));
    }
    if (matches.size() == 1) return matches[0];
    if (position) return *position;
    NoSuchColumn(source, option, wanted, names, fieldCount);
}

}  // namespace cli
