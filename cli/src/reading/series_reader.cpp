/*
 * Turns CSV records into one numeric series, checking each row on the way and naming the source
 * and line of the first fault. TakeRecords pulls records, settles what blank lines mean and hands
 * the rest to RowReader::Take. That holds the first row until the second arrives, lets Settle fix
 * the header and the columns, and sends data rows to TakeRow, which adds to series_. Finish must
 * come last, as it settles a one-row input and moves the series out. Text in memory may go through
 * ReadInPieces instead, which uses the same reader and rules.
 */
#include "reading/series_reader.h"

#include <cstring>

#include "reading/column_choice.h"
#include "reading/csv_scanner.h"
#include "reading/failure.h"
#include "reading/header_rule.h"
#include "reading/message_text.h"
#include "reading/number_parsing.h"
#include "reading/reading_hints.h"
#include "reading/reading_in_pieces.h"
#include "reading/row_reader.h"
#include "reading/text.h"

namespace cli {

namespace {

// 65536 rows between progress reports, so the callback costs little per row.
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

// A tab is named in words because it could not be seen between quotes.
std::string DelimiterText(char delimiter) {
    return delimiter == '\t' ? std::string("a tab") : std::string("'") + delimiter + "'";
}

// text up to its last line ending, when the rest is not blank and
// completeRecordsOnly asks for whole lines; *cut says whether it was cut.
std::string_view WholeLines(std::string_view text, bool completeRecordsOnly, bool *cut) {
    *cut = false;
    if (!completeRecordsOnly || text.empty() || text.back() == '\n') return text;
    const std::size_t end = text.rfind('\n');
    // With no LF at all nothing is kept. "1\n2\n3" keeps its first 4 bytes and counts as cut; if
    // spaces stood in place of the 3 they would be dropped too, but without counting as cut.
    const std::size_t kept = end == std::string_view::npos ? 0 : end + 1;
    *cut = text.substr(kept).find_first_not_of(" \t\r") != std::string_view::npos;
    return text.substr(0, kept);
}

// Records that arrive one at a time; how much is still to come is unknown.
class ArrivingRecords {
public:
    explicit ArrivingRecords(RecordSource &source) : source_(source) {}
    bool Next(Record &record) { return source_.Next(record); }
    // Take divides the row count by this, so the expected count it reports is just the rows read
    // so far.
    double FractionRead() const { return 1.0; }

private:
    // Held by reference: the source must outlive this object.
    RecordSource &source_;
};

}  // namespace

template <class Records>
void RowReader::Take(const Record &record, const Records &records, ReadingProgress &progress) {
    if (!haveFirst_) {
        haveFirst_ = true;
        first_ = record;
        series_.fieldCount = first_.fields.size();
        return;
    }
    // Without a header this also takes the held first row, so it has to run before TakeRow below
    // to keep the rows in input order.
    if (!settled_) Settle(&record);
    TakeRow(record);
    // TakeRow has just counted a row or thrown, so rows is at least 1 here and the first report
    // comes at 65536.
    if (series_.rows % ProgressStride == 0) {
        // The rows to come are estimated from the bytes still unread.
        const double fractionRead = records.FractionRead();
        // For example, 65536 rows in the first quarter of the bytes give an expected 262144.
        auto expected = static_cast<std::size_t>(static_cast<double>(series_.rows) / fractionRead);
        progress.Update("reading", expected, series_.rows, fractionRead);
    }
}

void RowReader::SyntaxFailure(const CsvSyntaxError &error) {
    // A second row that cannot be read leaves the first row to answer
    // the header question alone, for the column's name in the message.
    if (haveFirst_ && !settled_) DecideHeader(nullptr);
    DataFailure(source_, error.line, "column " + ColumnLabel(error.field) + ": " + error.message);
}

// An input of one record is settled here with no second row to compare: it becomes either the
// header, and then there are no rows, or the only data row. The series is moved out, so the reader
// is spent afterwards.
Series RowReader::Finish(ReadingProgress &progress) {
    if (!haveFirst_) throw Failure(ExitFileError, source_ + ": empty input");
    if (!settled_) Settle(nullptr);
    // Tests the count, not values, which stays empty when onRow takes the rows.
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

// The header's name for the column if it has one, otherwise its number counted from 1: index 2
// gives "3". The bounds check matters without a header, when names_ is empty, and for a faulty
// record with more fields than the header.
std::string RowReader::ColumnLabel(std::size_t index) const {
    if (index < names_.size() && !names_[index].empty()) return DisplayName(names_[index]);
    return std::to_string(index + 1);
}

// Appends to names_, so it may run only once per reader: from Settle, or from SyntaxFailure when
// Settle has not run.
void RowReader::DecideHeader(const Record *second) {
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
        // Only noted here; Finish reports it if no data row follows.
        if (!field.quoted && field.content.find('\r') != std::string_view::npos) bareReturnInHeader_ = true;
    }
}

void RowReader::ChooseColumns() {
    series_.column = ChooseColumn(names_, series_.fieldCount, settings_.column, source_);
    if (settings_.by) series_.keyColumn = ChooseColumn(names_, series_.fieldCount, settings_.by, source_, "--by");
}

// The order matters: the columns are chosen by the header's names, the header may then be taken
// back because of the column chosen, and only after that are the label and the header texts final.
void RowReader::Settle(const Record *second) {
    DecideHeader(second);
    ChooseColumns();
    if (evidence_ == HeaderEvidence::MissingBelow && HoldsNumber(first_.fields[series_.column].content)) {
        // A number in the series' own column outweighs a gap elsewhere.
        series_.hasHeader = false;
        // These names were data after all. They must go before the second choice, which would
        // otherwise match column names against them, and before ColumnLabel uses them.
        names_.clear();
        bareReturnInHeader_ = false;
        ChooseColumns();
    }
    series_.columnName = ColumnLabel(series_.column);
    if (series_.hasHeader) {
        series_.columnHeader = names_[series_.column];
        if (series_.keyColumn) series_.keyColumnHeader = names_[*series_.keyColumn];
    }
    // Without --by keyColumn is empty, which never equals a column index.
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
    // Both callbacks run before the first TakeRow, so a caller knows the columns before onRow
    // brings it any row.
    if (settings_.onColumns) settings_.onColumns(series_);
    if (series_.hasHeader && settings_.onHeader) settings_.onHeader(first_);
    if (!series_.hasHeader) TakeRow(first_);
}

std::uint32_t RowReader::KeyOf(const Record &row) {
    if (!series_.keyColumn) return 0;
    const std::string keyValue = FieldValue(row.fields[*series_.keyColumn]);
    if (BlankText(keyValue)) {
        DataFailure(source_, row.line,
                    "column " + ColumnLabel(*series_.keyColumn) +
                        ": empty key (--by gives every row to the series of its key)");
    }
    // The numbers come from the table in the settings, not from this reader, so one may lie well
    // past the end. Growing to key + 1 fills the gap with keys that have no valid value yet: key 5
    // after size 1 gives 6 slots. Adding a std::size_t keeps the sum from wrapping in 32 bits.
    const std::uint32_t key = settings_.keys->Number(keyValue);
    if (key >= lastValid_.size()) {
        lastValid_.resize(key + std::size_t{1}, 0.0f);
        haveValid_.resize(key + std::size_t{1}, 0);
    }
    return key;
}

void RowReader::ValueFailure(const Record &row, std::uint32_t key, const std::string &message) const {
    const std::string keyLabel =
        series_.keyColumn ? "key " + DisplayCell(settings_.keys->Key(key)) + ": " : std::string();
    DataFailure(source_, row.line, keyLabel + message);
}

void RowReader::NotANumber(const Record &row, std::uint32_t key, const Field &field) const {
    std::string message = "column " + series_.columnName + ": " + DisplayCell(FieldValue(field)) +
                          " is not a number" + DecimalMarkHint(field.content, settings_.dialect);
    // No header and no rows yet mean that the refused row is the first line itself. The first
    // line's own hint is tested because ReadSeries appends it to the message for text in memory,
    // and one explanation is enough.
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

void RowReader::NoValue(const Record &row, std::uint32_t key, const Field &field, CellKind kind) const {
    std::string message = "column " + series_.columnName + ": ";
    message += kind == CellKind::TooLarge ? DisplayCell(FieldValue(field)) + " is beyond the float range"
                                          : "missing or non-finite value " + DisplayCell(FieldValue(field));
    // Holds only when the column was not picked by --column and neither the cell nor a header name
    // has any text, as with "1,2," where the third field is blank. It is tested ahead of the fill
    // mode, as filling would not help a column that is empty throughout.
    const bool emptyLastColumn = !settings_.column && series_.fieldCount > 1 &&
                                 series_.column + 1 == series_.fieldCount && BlankText(field.content) &&
                                 (names_.empty() || BlankText(names_[series_.column]));
    if (emptyLastColumn) {
        // The series is the last column by default; rows that all end
        // in a delimiter make it an empty one.
        message += std::string(" (the last column is empty, as when every line ends in ") +
                   DelimiterText(settings_.dialect.delimiter) + ": pick the series with --column)";
    } else if (settings_.fill == FillMode::Previous) {
        // With this mode FateOf refuses a missing value only when its key has had no valid one, so
        // the wording holds.
        message += " before any valid value, so --fill previous has nothing to carry forward";
    } else {
        message += " (from a non-finite sample on, every estimate would stay frozen; "
                   "--fill previous carries the last valid value forward)";
    }
    ValueFailure(row, key, message);
}

// Checks a row and adds it to the series. The field count comes first because KeyOf and the cell
// lookup index the fields without a check of their own.
void RowReader::TakeRow(const Record &row) {
    if (row.fields.size() != series_.fieldCount) {
        DataFailure(source_, row.line,
                    Fields(row.fields.size()) + " where " +
                        (series_.hasHeader ? "the header" : "line " + std::to_string(first_.line)) +
                        " has " + std::to_string(series_.fieldCount));
    }
    const std::uint32_t key = KeyOf(row);
    // Compared before the row is counted: with a limit of 3 the fourth row finds rows at 3 and is
    // refused.
    if (series_.rows >= settings_.maxRows) {
        DataFailure(source_, row.line,
                    "more than " + std::to_string(settings_.maxRows) +
                        " data rows, the most the estimator takes in one series");
    }
    const Field &field = row.fields[series_.column];
    Cell cell = ParseCell(field.content, settings_.dialect.decimal);
    // Handled before FateOf, which refuses such a cell too but would leave NoValue to describe it
    // as a missing value.
    if (cell.kind == CellKind::NotANumber) NotANumber(row, key, field);
    switch (FateOf(cell.kind, settings_.fill, haveValid_[key] != 0)) {
        case CellFate::Own:
            lastValid_[key] = cell.value;
            haveValid_[key] = 1;
            break;
        case CellFate::Carried:
            // lastValid_ is left as it is, so a run of gaps repeats one value: 2.5, NA, NA under
            // one key gives 2.5 three times and adds 2 to filledCells.
            cell.value = lastValid_[key];
            ++series_.filledCells;
            break;
        case CellFate::Refused:
            NoValue(row, key, field, cell.kind);
    }
    // Counted whether or not the values are stored, since the row limit, the progress and the
    // empty-series check in Finish rely on it.
    ++series_.rows;
    if (settings_.onRow) {
        settings_.onRow(row, cell.value, key);
    } else {
        series_.values.push_back(cell.value);
        if (series_.keyColumn) series_.keyOfRow.push_back(key);
    }
}

template <class Records>
void TakeRecords(RowReader &reader, Records &records, const std::string &source, ReadingProgress &progress,
                 std::size_t &blankLine, bool untilSettled) {
    Record record;
    try {
        // Settled is asked before Next, so stopping early consumes no extra record and the
        // source's offset is that of the first row not yet taken, where reading in pieces begins.
        while (!(untilSettled && reader.Settled()) && records.Next(record)) {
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
}

// Reading in pieces takes the text's records through the same rules.
template void TakeRecords<TextRecords>(RowReader &reader, TextRecords &records, const std::string &source,
                                       ReadingProgress &progress, std::size_t &blankLine, bool untilSettled);

namespace {

template <class Records>
Series ReadRecords(Records &records, const std::string &source, const SeriesSettings &settings,
                   ReadingProgress &progress) {
    RowReader reader(source, settings);
    std::size_t blankLine = 0;
    // A blank line still pending when the records end was a trailing one, so blankLine is simply
    // dropped.
    TakeRecords(reader, records, source, progress, blankLine);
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
    const std::string_view lines = WholeLines(text, settings.completeRecordsOnly, &cut);
    try {
        // A caller's onRow needs rows one at a time, while Absorb appends whole pieces to the
        // series without calling it. The text must also exceed two pieces: with pieceBytes 100,
        // 201 bytes are read in one pass and 202 in pieces. Halving the size avoids overflow from
        // doubling pieceBytes.
        if (settings.runTasks && !settings.onRow && lines.size() / 2 > settings.pieceBytes) {
            bool incomplete = false;
            Series series = ReadInPieces(lines, source, settings, progress, &incomplete);
            // The tail is incomplete if WholeLines dropped an unfinished line or a quoted field
            // was still open at the end.
            series.incompleteTail = cut || incomplete;
            return series;
        }
        TextRecords records(lines, settings.dialect.delimiter, settings.completeRecordsOnly);
        Series series = ReadRecords(records, source, settings, progress);
        series.incompleteTail = cut || records.Incomplete();
        return series;
    } catch (const Failure &failure) {
        // Looks at the full text, as WholeLines may have cut the first line away. The exit code is
        // kept, and without a hint the failure passes on unchanged.
        std::string hint = FirstLineHint(FirstLine(text), settings.dialect);
        if (hint.empty()) throw;
        throw Failure(failure.code(), failure.what() + hint);
    }
}

// Records that arrive singly are read in one pass, never in pieces, and a failure gets no
// first-line hint, as there is no text here to take it from.
Series ReadSeries(RecordSource &records, const std::string &source,
                  const SeriesSettings &settings, ReadingProgress &progress) {
    ArrivingRecords arriving(records);
    return ReadRecords(arriving, source, settings, progress);
}

}  // namespace cli
