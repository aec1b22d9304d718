#include "reading/series_reader.h"

#include <cstring>

#include "reading/column_choice.h"
#include "reading/csv_scanner.h"
#include "reading/failure.h"
#include "reading/header_rule.h"
#include "reading/message_text.h"
#include "reading/number_parsing.h"
#include "reading/reading_hints.h"
#include "reading/text.h"

namespace cli {

namespace {

constexpr std::size_t ProgressStride = 1 << 16;

[[noreturn]] void DataFailure(const std::string &source, std::size_t line,
                              const std::string &message) {
    throw Failure(ExitDataError, source + ":" + std::to_string(line) + ": " + message);
}

std::string Fields(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " field" : " fields");
}

std::size_t LineOfOffset(std::string_view text, std::size_t offset, std::size_t line) {
    for (std::size_t i = 0; i < offset; ++i) line += text[i] == '\n';
    return line;
}

std::string DelimiterText(char delimiter) {
    return delimiter == '\t' ? std::string("a tab") : std::string("'") + delimiter + "'";
}

// The records of a whole text in memory. With completeOnly, a record whose
// quoted field is still open at the end is still arriving: the records end
// before it.
class TextRecords {
public:
    TextRecords(std::string_view text, char delimiter, bool completeOnly)
        : scanner_(text, delimiter), size_(text.size()), completeOnly_(completeOnly) {}
    bool Next(Record &record) {
        try {
            return scanner_.Next(record);
        } catch (const CsvSyntaxError &error) {
            if (!completeOnly_ || !error.unclosedAtEnd) throw;
            incomplete_ = true;
            return false;
        }
    }
    double FractionRead() const {
        return static_cast<double>(scanner_.Offset()) / static_cast<double>(size_);
    }
    bool Incomplete() const { return incomplete_; }

private:
    CsvScanner scanner_;
    std::size_t size_;
    bool completeOnly_;
    bool incomplete_ = false;
};

// text up to its last line ending, when the rest is not blank and
// completeRecordsOnly asks for whole lines; *cut says whether it was cut.
std::string_view WholeLines(std::string_view text, bool completeRecordsOnly, bool *cut) {
    *cut = false;
    if (!completeRecordsOnly || text.empty() || text.back() == '\n') return text;
    const std::size_t end = text.rfind('\n');
    const std::size_t kept = end == std::string_view::npos ? 0 : end + 1;
    *cut = text.substr(kept).find_first_not_of(" \t\r") != std::string_view::npos;
    return text.substr(0, kept);
}

// Records that arrive one at a time; how much is still to come is unknown.
class ArrivingRecords {
public:
    explicit ArrivingRecords(RecordSource &source) : source_(source) {}
    bool Next(Record &record) { return source_.Next(record); }
    double FractionRead() const { return 1.0; }

private:
    RecordSource &source_;
};

// The rules applied to records in turn: the first row is held until the
// second shows whether it is a header, then the columns are chosen and each
// data row is checked and its cell read.
class RowReader {
public:
    RowReader(const std::string &source, const SeriesSettings &settings) : source_(source), settings_(settings) {}

    // A record that is not blank, in input order, from records.
    template <class Records>
    void Take(const Record &record, const Records &records, ReadingProgress &progress) {
        if (!haveFirst_) {
            haveFirst_ = true;
            first_ = record;
            series_.fieldCount = first_.fields.size();
            return;
        }
        if (!settled_) Settle(&record);
        TakeRow(record);
        if (series_.rows % ProgressStride == 0) {
            // The rows to come are estimated from the bytes still unread.
            const double fractionRead = records.FractionRead();
            auto expected = static_cast<std::size_t>(static_cast<double>(series_.rows) / fractionRead);
            progress.Update("reading", expected, series_.rows, fractionRead);
        }
    }

    bool HaveFirst() const { return haveFirst_; }

    // A record that cannot be read, in the column of error.field.
    [[noreturn]] void SyntaxFailure(const CsvSyntaxError &error) {
        // A second row that cannot be read leaves the first row to answer
        // the header question alone, for the column's name in the message.
        if (haveFirst_ && !settled_) DecideHeader(nullptr);
        DataFailure(source_, error.line, "column " + ColumnLabel(error.field) + ": " + error.message);
    }

    // Once the input has ended.
    Series Finish(ReadingProgress &progress) {
        if (!haveFirst_) throw Failure(ExitFileError, source_ + ": empty input");
        if (!settled_) Settle(nullptr);
        if (series_.rows == 0) {
            // Lines ended by CR alone read as one long header line; say so
            // rather than report a file without data.
            if (bareReturnInHeader_) {
                DataFailure(source_, 1, "line ends in a lone carriage return; lines must end in LF or CRLF");
            }
            throw Failure(ExitFileError, source_ + ": no data rows after the header");
        }
        progress.Finish("reading", series_.rows);
        return std::move(series_);
    }

private:
    std::string ColumnLabel(std::size_t index) const {
        if (index < names_.size() && !names_[index].empty()) return DisplayName(names_[index]);
        return std::to_string(index + 1);
    }

    void DecideHeader(const Record *second) {
        evidence_ = HeaderEvidenceFor(settings_.header, first_, second);
        if (evidence_ == HeaderEvidence::Ambiguous) {
            throw Failure(ExitUsageError,
                          source_ + ":" + std::to_string(first_.line) +
                              ": the first line may be a header of year names or a row of data: give "
                              "--header yes or --header no");
        }
        series_.hasHeader = evidence_ != HeaderEvidence::None;
        if (!series_.hasHeader) return;
        for (const Field &field : first_.fields) {
            names_.push_back(FieldValue(field));
            if (!field.quoted && field.content.find('\r') != std::string_view::npos) bareReturnInHeader_ = true;
        }
    }

    void ChooseColumns() {
        series_.column = ChooseColumn(names_, series_.fieldCount, settings_.column, source_);
        if (settings_.by) series_.keyColumn = ChooseColumn(names_, series_.fieldCount, settings_.by, source_, "--by");
    }

    // second is the row after the first, or null when there is none.
    void Settle(const Record *second) {
        DecideHeader(second);
        ChooseColumns();
        if (evidence_ == HeaderEvidence::MissingBelow && HoldsNumber(first_.fields[series_.column].content)) {
            // A number in the series' own column outweighs a gap elsewhere.
            series_.hasHeader = false;
            names_.clear();
            bareReturnInHeader_ = false;
            ChooseColumns();
        }
        series_.columnName = ColumnLabel(series_.column);
        if (series_.hasHeader) {
            series_.columnHeader = names_[series_.column];
            if (series_.keyColumn) series_.keyColumnHeader = names_[*series_.keyColumn];
        }
        if (series_.keyColumn == series_.column) {
            throw Failure(ExitUsageError,
                          source_ + ": --by picks column " + series_.columnName +
                              ", which is also the series' column" +
                              (settings_.column ? std::string()
                                                : " (by default the column named close, otherwise the "
                                                  "last one): pick the series with --column"));
        }
        settled_ = true;
        series_.names = names_;
        if (settings_.onColumns) settings_.onColumns(series_);
        if (series_.hasHeader && settings_.onHeader) settings_.onHeader(first_);
        if (!series_.hasHeader) TakeRow(first_);
    }

    // The row's key number (0 without --by), numbering a new key.
    std::uint32_t KeyOf(const Record &row) {
        if (!series_.keyColumn) return 0;
        const std::string keyValue = FieldValue(row.fields[*series_.keyColumn]);
        if (BlankText(keyValue)) {
            DataFailure(source_, row.line,
                        "column " + ColumnLabel(*series_.keyColumn) +
                            ": empty key (--by gives every row to the series of its key)");
        }
        const std::uint32_t key = settings_.keys->Number(keyValue);
        if (key >= lastValid_.size()) {
            lastValid_.resize(key + std::size_t{1}, 0.0f);
            haveValid_.resize(key + std::size_t{1}, 0);
        }
        return key;
    }

    // A fault in a row's value names the series it belongs to.
    [[noreturn]] void ValueFailure(const Record &row, std::uint32_t key, const std::string &message) const {
        const std::string keyLabel =
            series_.keyColumn ? "key " + DisplayCell(settings_.keys->Key(key)) + ": " : std::string();
        DataFailure(source_, row.line, keyLabel + message);
    }

    [[noreturn]] void NotANumber(const Record &row, std::uint32_t key, const Field &field) const {
        std::string message = "column " + series_.columnName + ": " + DisplayCell(FieldValue(field)) +
                              " is not a number" + DecimalMarkHint(field.content, settings_.dialect);
        if (!series_.hasHeader && series_.rows == 0 && settings_.header == HeaderMode::Auto &&
            FirstLineHint(first_.text, settings_.dialect).empty()) {
            // Most likely a header that the rule did not recognise; a
            // likelier cause shown by the first line is told instead.
            message += " (line " + std::to_string(row.line) +
                       " was read as data: a first line is a header only when some column "
                       "has text there and a number below it)";
        }
        ValueFailure(row, key, message);
    }

    [[noreturn]] void NoValue(const Record &row, std::uint32_t key, const Field &field, CellKind kind) const {
        std::string message = "column " + series_.columnName + ": ";
        message += kind == CellKind::TooLarge ? DisplayCell(FieldValue(field)) + " is beyond the float range"
                                              : "missing or non-finite value " + DisplayCell(FieldValue(field));
        const bool emptyLastColumn = !settings_.column && series_.fieldCount > 1 &&
                                     series_.column + 1 == series_.fieldCount && BlankText(field.content) &&
                                     (names_.empty() || BlankText(names_[series_.column]));
        if (emptyLastColumn) {
            // The series is the last column by default; rows that all end
            // in a delimiter make it an empty one.
            message += std::string(" (the last column is empty, as when every line ends in ") +
                       DelimiterText(settings_.dialect.delimiter) + ": pick the series with --column)";
        } else if (settings_.fill == FillMode::Previous) {
            message += " before any valid value, so --fill previous has nothing to carry forward";
        } else {
            message += " (from a non-finite sample on, every estimate would stay frozen; "
                       "--fill previous carries the last valid value forward)";
        }
        ValueFailure(row, key, message);
    }

    void TakeRow(const Record &row) {
        if (row.fields.size() != series_.fieldCount) {
            DataFailure(source_, row.line,
                        Fields(row.fields.size()) + " where " +
                            (series_.hasHeader ? "the header" : "line " + std::to_string(first_.line)) +
                            " has " + std::to_string(series_.fieldCount));
        }
        const std::uint32_t key = KeyOf(row);
        if (series_.rows >= settings_.maxRows) {
            DataFailure(source_, row.line,
                        "more than " + std::to_string(settings_.maxRows) +
                            " data rows, the most the estimator takes in one series");
        }
        const Field &field = row.fields[series_.column];
        Cell cell = ParseCell(field.content, settings_.dialect.decimal);
        if (cell.kind == CellKind::NotANumber) NotANumber(row, key, field);
        if (cell.kind == CellKind::Finite) {
            lastValid_[key] = cell.value;
            haveValid_[key] = 1;
        } else if (settings_.fill == FillMode::Previous && haveValid_[key] != 0) {
            cell.value = lastValid_[key];
            ++series_.filledCells;
        } else {
            NoValue(row, key, field, cell.kind);
        }
        ++series_.rows;
        if (settings_.onRow) {
            settings_.onRow(row, cell.value, key);
        } else {
            series_.values.push_back(cell.value);
            if (series_.keyColumn) series_.keyOfRow.push_back(key);
        }
    }

    const std::string &source_;
    const SeriesSettings &settings_;
    Series series_;
    Record first_;  // held until the second row shows whether it is a header
    std::vector<std::string> names_;
    bool haveFirst_ = false;
    bool settled_ = false;  // the header question is answered and the column chosen
    bool bareReturnInHeader_ = false;
    HeaderEvidence evidence_ = HeaderEvidence::None;
    // The last valid value of each key's series, for --fill previous; one
    // series without --by.
    std::vector<float> lastValid_ = std::vector<float>(1, 0.0f);
    std::vector<char> haveValid_ = std::vector<char>(1, 0);
};

// The records of a source through the rules; only blank lines are judged
// here, as only their place tells whether they are allowed.
template <class Records>
Series ReadRecords(Records &records, const std::string &source, const SeriesSettings &settings,
                   ReadingProgress &progress) {
    RowReader reader(source, settings);
    Record record;
    std::size_t blankLine = 0;  // a blank line not yet known to be trailing
    try {
        while (records.Next(record)) {
            if (record.Blank()) {
                if (blankLine == 0) blankLine = record.line;
                continue;
            }
            if (blankLine != 0) {
                DataFailure(source, blankLine,
                            reader.HaveFirst()
                                ? "blank line inside the data (only blank lines at the end are ignored; write an "
                                  "empty value as NA)"
                                : "blank line before the first row (the header or first row must be the first "
                                  "line; only blank lines at the end are ignored)");
            }
            reader.Take(record, records, progress);
        }
    } catch (const CsvSyntaxError &error) {
        reader.SyntaxFailure(error);
    }
    return reader.Finish(progress);
}

}  // namespace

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
                  const SeriesSettings &settings, ReadingProgress &progress) {
    // LoadInput has refused a NUL byte while reading.
    bool cut = false;
    TextRecords records(WholeLines(text, settings.completeRecordsOnly, &cut), settings.dialect.delimiter,
                        settings.completeRecordsOnly);
    try {
        Series series = ReadRecords(records, source, settings, progress);
        series.incompleteTail = cut || records.Incomplete();
        return series;
    } catch (const Failure &failure) {
        std::string hint = FirstLineHint(FirstLine(text), settings.dialect);
        if (hint.empty()) throw;
        throw Failure(failure.code(), failure.what() + hint);
    }
}

Series ReadSeries(RecordSource &records, const std::string &source,
                  const SeriesSettings &settings, ReadingProgress &progress) {
    ArrivingRecords arriving(records);
    return ReadRecords(arriving, source, settings, progress);
}

}  // namespace cli
