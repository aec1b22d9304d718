#include "reading/series_reader.h"

#include <cstring>
#include <list>
#include <unordered_map>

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

// The records of a whole text in memory, from offset start on (the start
// of a record, on line firstLine). With completeOnly, a record whose quoted
// field is still open at the end is still arriving: the records end before
// it.
class TextRecords {
public:
    TextRecords(std::string_view text, char delimiter, bool completeOnly, std::size_t start = 0,
                std::size_t firstLine = 1)
        : scanner_(text.substr(start), delimiter, firstLine), start_(start), size_(text.size()),
          completeOnly_(completeOnly) {}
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
        return static_cast<double>(Offset()) / static_cast<double>(size_);
    }
    bool Incomplete() const { return incomplete_; }
    // In the whole text: where the next record starts, and on which line.
    std::size_t Offset() const { return start_ + scanner_.Offset(); }
    std::size_t Line() const { return scanner_.Line(); }

private:
    CsvScanner scanner_;
    std::size_t start_;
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

// What becomes of a data row's cell: its own value, the last valid value of
// its series carried forward (--fill previous), or a fault.
enum class CellFate { Own, Carried, Refused };

CellFate FateOf(CellKind kind, FillMode fill, bool haveValid) {
    if (kind == CellKind::Finite) return CellFate::Own;
    if (kind != CellKind::NotANumber && fill == FillMode::Previous && haveValid) return CellFate::Carried;
    return CellFate::Refused;
}

// A stretch of the text read on its own, from the start of a record to the
// start of the first record at or past its limit, once the columns are
// chosen. It knows nothing of the rows before it, so what depends on them
// is left for the reader to settle when it takes the piece in order: the
// key numbers (numbered here in the piece's own order of first meeting),
// the values carried into it by --fill previous and whether its blank lines
// are trailing ones. Any row the rules refuse stops it: the reader then
// reads on from the piece's start one record at a time, which names the
// fault exactly as ever.
struct Piece {
    std::size_t begin = 0;  // where its first record starts
    std::size_t end = 0;    // where the record after its last starts
    std::size_t lines = 0;  // the line endings in between
    bool fault = false;     // a record or row the rules refuse
    bool anyRow = false;    // a record that is not blank
    // The start of its trailing blank records, if any (the line counted
    // from 0 at the piece's first): a fault once a later piece holds a row.
    std::size_t blankOffset = std::string_view::npos, blankLine = 0;
    // Where rows start, about every pieceBytes / MarksPerPiece bytes, the
    // rows counted from the piece's first: the marks the series keeps.
    std::vector<RowMark> marks;
    std::vector<float> values;
    std::vector<std::uint32_t> keyOfRow;  // the piece's own key numbers
    // By the piece's own number: views of the text, or of unescaped.
    std::vector<std::string_view> keys;
    std::list<std::string> unescaped;  // the values of keys written with "" in quotes
    std::vector<float> lastValid;         // by the piece's own number
    std::vector<char> haveValid;
    // The rows whose missing value takes the last valid value of their key
    // from before the piece.
    std::vector<std::size_t> carriedIn;
    std::size_t filled = 0;  // cells filled from within the piece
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
    bool Settled() const { return settled_; }
    const Series &Read() const { return series_; }

    // A piece of the rows that follow, read on its own without a fault
    // (with its key numbers and carried values still open): takes its rows
    // as if they had come one at a time and returns true, or returns false
    // when its rows are not all good after those before, with nothing of
    // the series changed.
    bool Absorb(Piece &piece) {
        if (series_.rows + piece.values.size() > settings_.maxRows) return false;
        // New keys are numbered in the order the piece met them, which is
        // their order in the text. A piece that is refused may leave keys
        // numbered: the reading that names its fault meets them in that
        // same order.
        const std::vector<std::string_view> &keys = piece.keys;
        std::vector<std::uint32_t> number(keys.size(), 0);
        for (std::size_t local = 0; local < keys.size(); ++local) {
            number[local] = settings_.keys->Number(std::string(keys[local]));
            if (number[local] >= lastValid_.size()) {
                lastValid_.resize(number[local] + std::size_t{1}, 0.0f);
                haveValid_.resize(number[local] + std::size_t{1}, 0);
            }
        }
        const bool keyed = series_.keyColumn.has_value();
        auto keyOf = [&](std::size_t row) { return keyed ? number[piece.keyOfRow[row]] : 0u; };
        for (std::size_t row : piece.carriedIn) {
            if (FateOf(CellKind::Missing, settings_.fill, haveValid_[keyOf(row)] != 0) != CellFate::Carried) {
                return false;
            }
        }
        for (std::size_t row : piece.carriedIn) piece.values[row] = lastValid_[keyOf(row)];
        for (std::size_t local = 0; local < piece.haveValid.size(); ++local) {
            if (piece.haveValid[local] == 0) continue;
            const std::uint32_t key = keyed ? number[local] : 0u;
            lastValid_[key] = piece.lastValid[local];
            haveValid_[key] = 1;
        }
        for (const RowMark &mark : piece.marks) series_.marks.push_back({mark.offset, series_.rows + mark.row});
        series_.values.insert(series_.values.end(), piece.values.begin(), piece.values.end());
        if (keyed) {
            for (std::uint32_t local : piece.keyOfRow) series_.keyOfRow.push_back(number[local]);
        }
        series_.rows += piece.values.size();
        series_.filledCells += piece.filled + piece.carriedIn.size();
        return true;
    }

    // Room for the rows to come, once their count is known.
    void Expect(std::size_t rows) {
        series_.values.reserve(series_.rows + rows);
        if (series_.keyColumn) series_.keyOfRow.reserve(series_.rows + rows);
    }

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
        switch (FateOf(cell.kind, settings_.fill, haveValid_[key] != 0)) {
            case CellFate::Own:
                lastValid_[key] = cell.value;
                haveValid_[key] = 1;
                break;
            case CellFate::Carried:
                cell.value = lastValid_[key];
                ++series_.filledCells;
                break;
            case CellFate::Refused:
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

// Takes the records of a source through the rules in turn, until they end
// or, with untilSettled, the columns are chosen; only blank lines are judged
// here, as only their place tells whether they are allowed. blankLine holds
// a blank line not yet known to be trailing.
template <class Records>
void TakeRecords(RowReader &reader, Records &records, const std::string &source, ReadingProgress &progress,
                 std::size_t &blankLine, bool untilSettled = false) {
    Record record;
    try {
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

template <class Records>
Series ReadRecords(Records &records, const std::string &source, const SeriesSettings &settings,
                   ReadingProgress &progress) {
    RowReader reader(source, settings);
    std::size_t blankLine = 0;
    TakeRecords(reader, records, source, progress, blankLine);
    return reader.Finish(progress);
}

// A writer's work on the rows of a piece, held until it is written, is
// best much smaller than the piece: the rows are marked more finely.
constexpr std::size_t MarksPerPiece = 16;

// What a piece is read by, once the columns are chosen.
struct PieceRules {
    std::size_t markBytes;
    char delimiter;
    char decimal;
    FillMode fill;
    std::size_t fieldCount;
    std::size_t column;
    std::optional<std::size_t> keyColumn;
};

// The records of text that start in [begin, limit), begin being the start of
// a record, read into piece by the rules that TakeRow applies.
void ReadPiece(std::string_view text, std::size_t begin, std::size_t limit, const PieceRules &rules, Piece &piece) {
    piece = Piece();
    piece.begin = begin;
    const std::size_t keyCount = rules.keyColumn ? 0 : 1;  // without --by, one series
    piece.lastValid.assign(keyCount, 0.0f);
    piece.haveValid.assign(keyCount, 0);
    CsvScanner scanner(text.substr(begin), rules.delimiter, 0);
    Record record;
    std::unordered_map<std::string_view, std::uint32_t> numbers;
    std::size_t nextMark = begin;
    // Room for a row in every 8 bytes, which rows seldom undercut: the
    // vectors then rarely grow, and are large enough to be given back to
    // the system, not kept by the thread, once the series has taken them.
    piece.values.reserve((limit - begin) / 8 + 1);
    if (rules.keyColumn) piece.keyOfRow.reserve((limit - begin) / 8 + 1);
    try {
        while (begin + scanner.Offset() < limit) {
            const std::size_t at = begin + scanner.Offset();
            if (!scanner.Next(record)) break;
            if (record.Blank()) {
                if (piece.blankOffset == std::string_view::npos) {
                    piece.blankOffset = at;
                    piece.blankLine = record.line;
                }
                continue;
            }
            piece.anyRow = true;
            if (at >= nextMark) {
                piece.marks.push_back({at, piece.values.size()});
                nextMark = at + rules.markBytes;
            }
            if (piece.blankOffset != std::string_view::npos || record.fields.size() != rules.fieldCount) {
                piece.fault = true;
                break;
            }
            std::uint32_t key = 0;
            if (rules.keyColumn) {
                const Field &field = record.fields[*rules.keyColumn];
                std::string_view value = field.content;
                if (field.quoted && value.find('"') != std::string_view::npos) {
                    piece.unescaped.push_back(FieldValue(field));
                    value = piece.unescaped.back();
                }
                if (BlankText(value)) {
                    piece.fault = true;
                    break;
                }
                const auto found = numbers.find(value);
                if (found != numbers.end()) {
                    key = found->second;
                } else {
                    key = static_cast<std::uint32_t>(piece.keys.size());
                    numbers.emplace(value, key);
                    piece.keys.push_back(value);
                    piece.lastValid.push_back(0.0f);
                    piece.haveValid.push_back(0);
                }
            }
            const Cell cell = ParseCell(record.fields[rules.column].content, rules.decimal);
            if (cell.kind == CellKind::NotANumber) {
                piece.fault = true;
                break;
            }
            float value = cell.value;
            switch (FateOf(cell.kind, rules.fill, piece.haveValid[key] != 0)) {
                case CellFate::Own:
                    piece.lastValid[key] = value;
                    piece.haveValid[key] = 1;
                    break;
                case CellFate::Carried:
                    value = piece.lastValid[key];
                    ++piece.filled;
                    break;
                case CellFate::Refused:
                    // Unless a valid value comes before the piece.
                    if (FateOf(cell.kind, rules.fill, true) != CellFate::Carried) {
                        piece.fault = true;
                    } else {
                        piece.carriedIn.push_back(piece.values.size());
                    }
                    break;
            }
            if (piece.fault) break;
            piece.values.push_back(value);
            if (rules.keyColumn) piece.keyOfRow.push_back(key);
        }
    } catch (const CsvSyntaxError &) {
        piece.fault = true;
    }
    piece.end = begin + scanner.Offset();
    piece.lines = scanner.Line();
}

// The start of the first line that begins at or after each multiple of
// step past from: where pieces are guessed to start. A guess may fall
// inside a quoted field that holds line endings; the reading finds out.
std::vector<std::size_t> PieceStarts(std::string_view text, std::size_t from, std::size_t step) {
    std::vector<std::size_t> starts{from};
    for (std::size_t nominal = from + step; nominal < text.size(); nominal += step) {
        const std::size_t ending = text.find('\n', nominal > starts.back() ? nominal : starts.back());
        if (ending == std::string_view::npos || ending + 1 >= text.size()) break;
        if (ending + 1 > starts.back()) starts.push_back(ending + 1);
    }
    return starts;
}

// The series of a long text, read in pieces side by side once the first
// rows have chosen the columns, and the pieces taken in order. A piece is
// taken as read when it starts where the one before it ended; one whose
// guessed start fell inside a record is read again from the record's true
// start. From the first piece that the rules refuse, or that cannot be
// taken after those before it, the text is read on one record at a time,
// which reports the fault (or ends as an incomplete tail).
Series ReadInPieces(std::string_view text, const std::string &source, const SeriesSettings &settings,
                    ReadingProgress &progress, bool *incomplete) {
    RowReader reader(source, settings);
    const char delimiter = settings.dialect.delimiter;
    auto readOn = [&](std::size_t from, std::size_t line) {
        TextRecords rest(text, delimiter, settings.completeRecordsOnly, from, line);
        std::size_t blankLine = 0;
        TakeRecords(reader, rest, source, progress, blankLine);
        *incomplete = rest.Incomplete();
        return reader.Finish(progress);
    };

    std::size_t blankLine = 0;
    TextRecords head(text, delimiter, settings.completeRecordsOnly);
    TakeRecords(reader, head, source, progress, blankLine, true);
    if (!reader.Settled() || head.Incomplete()) {
        *incomplete = head.Incomplete();
        return reader.Finish(progress);
    }
    std::size_t at = head.Offset(), line = head.Line();

    const Series &read = reader.Read();
    const std::size_t pieceBytes = settings.pieceBytes > 0 ? settings.pieceBytes : 1;
    const PieceRules rules{pieceBytes / MarksPerPiece > 0 ? pieceBytes / MarksPerPiece : 1,
                           delimiter,
                           settings.dialect.decimal,
                           settings.fill,
                           read.fieldCount,
                           read.column,
                           read.keyColumn};
    const std::vector<std::size_t> starts = PieceStarts(text, at, pieceBytes);
    auto limitOf = [&](std::size_t i) { return i + 1 < starts.size() ? starts[i + 1] : text.size(); };
    std::vector<Piece> pieces(starts.size());
    settings.runTasks(pieces.size(), [&](std::size_t i) { ReadPiece(text, starts[i], limitOf(i), rules, pieces[i]); });

    std::size_t expected = read.rows;
    for (const Piece &piece : pieces) expected += piece.values.size();
    reader.Expect(expected - read.rows);
    // Trailing blank lines so far: a fault once a row follows them.
    std::size_t blankOffset = std::string_view::npos, blankAt = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        Piece &piece = pieces[i];
        if (at >= limitOf(i)) {  // a record before it runs past its end
            piece = Piece();
            continue;
        }
        if (at != starts[i]) ReadPiece(text, at, limitOf(i), rules, piece);
        if (blankOffset != std::string_view::npos && (piece.anyRow || piece.fault)) return readOn(blankOffset, blankAt);
        if (piece.fault || !reader.Absorb(piece)) return readOn(at, line);
        if (piece.blankOffset != std::string_view::npos && blankOffset == std::string_view::npos) {
            blankOffset = piece.blankOffset;
            blankAt = line + piece.blankLine;
        }
        at = piece.end;
        line += piece.lines;
        piece = Piece();
        progress.Update("reading", expected, reader.Read().rows,
                        static_cast<double>(at) / static_cast<double>(text.size()));
    }
    *incomplete = false;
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
        if (settings.runTasks && !settings.onRow && lines.size() / 2 > settings.pieceBytes) {
            bool incomplete = false;
            Series series = ReadInPieces(lines, source, settings, progress, &incomplete);
            series.incompleteTail = cut || incomplete;
            return series;
        }
        TextRecords records(lines, settings.dialect.delimiter, settings.completeRecordsOnly);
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
