#include "series_reader.h"

#include <cstring>

#include "csv_scanner.h"
#include "failure.h"
#include "message_text.h"
#include "number_parsing.h"
#include "reading_hints.h"

namespace cli {

namespace {

constexpr std::size_t ProgressStride = 1 << 16;

// Gives messages the form "in.csv:12: message". It never returns, so code after a call may rely on
// the condition that was checked.
[[noreturn]] void DataFailure(const std::string &source, std::size_t line,
                              const std::string &message) {
    throw Failure(ExitDataError, source + ":" + std::to_string(line) + ": " + message);
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool IsColumnNumber(std::string_view text) {
    if (text.empty() || text.size() > 18) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

std::string ListNames(const std::vector<std::string> &names) {
    std::string list;
    for (const std::string &name : names) {
        if (!list.empty()) list += ", ";
        list += DisplayCell(name);
    }
    return list;
}

// Indices of the names equal to wanted: exactly if any are, otherwise
// ignoring ASCII case and surrounding blanks.
std::vector<std::size_t> MatchName(const std::vector<std::string> &names, std::string_view wanted) {
    std::vector<std::size_t> matches;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == wanted) matches.push_back(i);
    }
    if (!matches.empty()) return matches;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (EqualIgnoringCase(TrimBlanks(names[i]), TrimBlanks(wanted))) matches.push_back(i);
    }
    return matches;
}

[[noreturn]] void AmbiguousName(const std::string &source, std::string_view wanted,
                                const std::vector<std::size_t> &matches) {
    std::string numbers;
    for (std::size_t i = 0; i < matches.size(); ++i) {
        numbers += (i == 0 ? "" : i + 1 == matches.size() ? " and " : ", ");
        numbers += std::to_string(matches[i] + 1);
    }
    throw Failure(ExitUsageError, source + ": the column name " + DisplayCell(wanted) +
                                      " fits columns " + numbers +
                                      "; pick one by number with --column");
}

// The 0-based column of the series. names is empty when there is no header.
std::size_t ChooseColumn(const std::vector<std::string> &names, std::size_t fieldCount,
                         const std::optional<std::string> &requested, const std::string &source) {
    if (!requested) {
        if (!names.empty()) {
            std::vector<std::size_t> matches = MatchName(names, "close");
            if (matches.size() == 1) return matches[0];
            if (matches.size() > 1) AmbiguousName(source, "close", matches);
        }
        return fieldCount - 1;
    }
    const std::string &wanted = *requested;
    if (!names.empty()) {
        std::vector<std::size_t> matches = MatchName(names, wanted);
        if (matches.size() == 1) return matches[0];
        if (matches.size() > 1) AmbiguousName(source, wanted, matches);
    }
    if (IsColumnNumber(wanted)) {
        unsigned long long number = std::stoull(wanted);
        if (number >= 1 && number <= fieldCount) return static_cast<std::size_t>(number - 1);
    }
    std::string known = names.empty()
                            ? "the input has no header row, so its columns are numbered 1 to " +
                                  std::to_string(fieldCount)
                            : "the columns are " + ListNames(names) + ", or a number from 1 to " +
                                  std::to_string(fieldCount);
    throw Failure(ExitUsageError, source + ": no column " + DisplayCell(wanted) + "; " + known);
}

std::string Fields(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " field" : " fields");
}

std::size_t LineOfOffset(std::string_view text, std::size_t offset, std::size_t line) {
    for (std::size_t i = 0; i < offset; ++i) line += text[i] == '\n';
    return line;
}

// Whether the first row names the columns. It does when some column holds
// text there and a number, or a missing value, in the row below: a headerless
// file whose first column is text (dates, say) has text in both rows, and a
// header names at least one numeric column. Missing-value tokens count as
// numbers, so a one-column file that starts with NA keeps that sample as a
// missing value. Without a second row, any text makes the row a header. A row
// of numbers is never one.
// A number with either decimal mark counts, so that a file read with the
// wrong one still has its header found and its first cell of data named in
// the error, with the hint to give --decimal.
bool IsHeader(const Record &first, const Record *second) {
    auto numberLike = [](std::string_view text) {
        return IsNumberLike(text, '.') || IsNumberLike(text, ',');
    };
    for (std::size_t i = 0; i < first.fields.size(); ++i) {
        if (numberLike(first.fields[i].content)) continue;
        if (second == nullptr) return true;
        if (i < second->fields.size() && numberLike(second->fields[i].content)) return true;
    }
    return false;
}

// The records of a whole text in memory.
class TextRecords {
public:
    TextRecords(std::string_view text, char delimiter) : scanner_(text, delimiter), size_(text.size()) {}
    bool Next(Record &record) { return scanner_.Next(record); }
    // Called only after a full stride of rows has been read, so size_ is not zero here.
    double FractionRead() const {
        return static_cast<double>(scanner_.Offset()) / static_cast<double>(size_);
    }

private:
    CsvScanner scanner_;
    std::size_t size_;
};

// Records that arrive one at a time; how much is still to come is unknown.
class ArrivingRecords {
public:
    explicit ArrivingRecords(RecordSource &source) : source_(source) {}
    bool Next(Record &record) { return source_.Next(record); }
    // With 1.0 the estimated total in takeRow is just the number of rows read so far.
    double FractionRead() const { return 1.0; }

private:
    RecordSource &source_;
};

template <class Records>
Series ReadRecords(Records &scanner, const std::string &source, const SeriesSettings &settings,
                   Progress &progress) {
    Series series;
    const char decimal = settings.dialect.decimal;
    Record record;
    Record first;  // held until the second row shows whether it is a header
    std::vector<std::string> names;
    std::size_t blankLine = 0;  // a blank line not yet known to be trailing
    bool haveFirst = false;
    bool settled = false;  // the header question is answered and the column chosen
    bool haveValid = false;
    bool bareReturnInHeader = false;
    float lastValid = 0.0f;

    auto columnLabel = [&](std::size_t index) {
        if (index < names.size() && !names[index].empty()) return DisplayName(names[index]);
        return std::to_string(index + 1);
    };

    auto decideHeader = [&](const Record *second) {
        series.hasHeader = IsHeader(first, second);
        if (!series.hasHeader) return;
        for (const Field &field : first.fields) {
            names.push_back(FieldValue(field));
            if (!field.quoted && field.content.find('\r') != std::string_view::npos) {
                bareReturnInHeader = true;
            }
        }
    };

    auto takeRow = [&](const Record &row) {
        if (row.fields.size() != series.fieldCount) {
            DataFailure(source, row.line,
                        Fields(row.fields.size()) + " where " +
                            (series.hasHeader ? "the header" : "line " + std::to_string(first.line)) +
                            " has " + std::to_string(series.fieldCount));
        }
        if (series.rows >= settings.maxRows) {
            DataFailure(source, row.line,
                        "more than " + std::to_string(settings.maxRows) +
                            " data rows, the most the estimator takes in one series");
        }

        const Field &field = row.fields[series.column];
        Cell cell = ParseCell(field.content, decimal);
        if (cell.kind == CellKind::NotANumber) {
            std::string message = "column " + series.columnName + ": " +
                                  DisplayCell(FieldValue(field)) + " is not a number" +
                                  DecimalMarkHint(field.content, settings.dialect);
            if (!series.hasHeader && series.rows == 0) {
                // Most likely a header that the rule did not recognise.
                message += " (line " + std::to_string(row.line) +
                           " was read as data: a first line is a header only when some column "
                           "has text there and a number below it)";
            }
            DataFailure(source, row.line, message);
        }
        if (cell.kind == CellKind::Finite) {
            lastValid = cell.value;
            haveValid = true;
        } else if (settings.fill == FillMode::Previous && haveValid) {
            cell.value = lastValid;
            ++series.filledCells;
        } else {
            std::string message = "column " + series.columnName + ": ";
            message += cell.kind == CellKind::TooLarge
                           ? DisplayCell(FieldValue(field)) + " is beyond the float range"
                           : "missing or non-finite value " + DisplayCell(FieldValue(field));
            if (settings.fill == FillMode::Previous) {
                message += " before any valid value, so --fill previous has nothing to carry forward";
            } else {
                message += " (from a non-finite sample on, every estimate would stay frozen; "
                           "--fill previous carries the last valid value forward)";
            }
            DataFailure(source, row.line, message);
        }
        ++series.rows;
        if (settings.onRow) {
            settings.onRow(row, cell.value);
        } else {
            series.values.push_back(cell.value);
        }
        if (series.rows % ProgressStride == 0) {
            // The rows to come are estimated from the bytes still unread.
            double fraction = scanner.FractionRead();
            auto expected = static_cast<std::size_t>(static_cast<double>(series.rows) / fraction);
            progress.Update("reading", expected, series.rows, fraction);
        }
    };

    // second is the row after the first, or null when there is none.
    auto settle = [&](const Record *second) {
        decideHeader(second);
        series.column = ChooseColumn(names, series.fieldCount, settings.column, source);
        series.columnName = columnLabel(series.column);
        settled = true;
        if (series.hasHeader && settings.onHeader) settings.onHeader(first);
        if (!series.hasHeader) takeRow(first);
    };

    try {
        while (scanner.Next(record)) {
            if (record.Blank()) {
                if (blankLine == 0) blankLine = record.line;
                continue;
            }
            if (blankLine != 0) {
                DataFailure(source, blankLine,
                            "blank line inside the data (only blank lines at the end are "
                            "ignored; write an empty value as NA)");
            }
            if (!haveFirst) {
                haveFirst = true;
                first = record;
                series.fieldCount = first.fields.size();
                continue;
            }
            if (!settled) settle(&record);
            takeRow(record);
        }
    } catch (const CsvSyntaxError &error) {
        // A second row that cannot be read leaves the first row to answer
        // the header question alone, for the column's name in the message.
        if (haveFirst && !settled) decideHeader(nullptr);
        DataFailure(source, error.line, "column " + columnLabel(error.field) + ": " + error.message);
    }

    if (!haveFirst) throw Failure(ExitFileError, source + ": empty input");
    if (!settled) settle(nullptr);
    if (series.rows == 0) {
        // Lines ended by CR alone read as one long header line; say so
        // rather than report a file without data.
        if (bareReturnInHeader) {
            DataFailure(source, 1, "line ends in a lone carriage return; lines must end in LF or CRLF");
        }
        throw Failure(ExitFileError, source + ": no data rows after the header");
    }
    progress.Finish("reading", series.rows);
    return series;
}

}  // namespace

// Lines are counted only once a NUL has been found, so other text costs a single memchr pass.
void RejectBinary(std::string_view text, const std::string &source, std::size_t firstLine) {
    // CSV text holds no NUL; one means a binary file, and saying so beats
    // reporting whichever odd cell it happens to produce.
    if (const void *nul = std::memchr(text.data(), '\0', text.size())) {
        std::size_t offset = static_cast<std::size_t>(static_cast<const char *>(nul) - text.data());
        DataFailure(source, LineOfOffset(text, offset, firstLine),
                    "binary data (a NUL byte), not CSV or plain-text numbers");
    }
}

Series ReadSeries(std::string_view text, const std::string &source,
                  const SeriesSettings &settings, Progress &progress) {
    RejectBinary(text, source);
    TextRecords records(text, settings.dialect.delimiter);
    try {
        return ReadRecords(records, source, settings, progress);
    } catch (const Failure &failure) {
        std::string hint = FirstLineHint(FirstLine(text), settings.dialect);
        if (hint.empty()) throw;
        throw Failure(failure.code(), failure.what() + hint);
    }
}

Series ReadSeries(RecordSource &records, const std::string &source,
                  const SeriesSettings &settings, Progress &progress) {
    // The adapter only refers to records, which therefore has to live until the call returns.
    // Failures pass through as thrown.
    ArrivingRecords arriving(records);
    return ReadRecords(arriving, source, settings, progress);
}

}  // namespace cli
