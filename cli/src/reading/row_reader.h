// The reading rules applied to records one at a time (series_reader.cpp),
// which the reading of a long text in pieces (reading_in_pieces.cpp) starts
// with, hands its pieces' rows to, and falls back on at a fault. Private to
// the reading library.
#ifndef OSTRIVANE_CLI_ROW_READER_H
#define OSTRIVANE_CLI_ROW_READER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reading/csv_scanner.h"
#include "reading/header_rule.h"
#include "reading/number_parsing.h"
#include "reading/reading_modes.h"
#include "reading/reading_progress.h"
#include "reading/series_reader.h"

namespace cli {

// What becomes of a data row's cell: its own value, the last valid value of
// its series carried forward (--fill previous), or a fault.
enum class CellFate { Own, Carried, Refused };

inline CellFate FateOf(CellKind kind, FillMode fill, bool haveValid) {
    if (kind == CellKind::Finite) return CellFate::Own;
    if (kind != CellKind::NotANumber && fill == FillMode::Previous && haveValid) return CellFate::Carried;
    return CellFate::Refused;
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

// Rows read ahead of their turn (reading_in_pieces.cpp).
struct Piece;

// The rules applied to records in turn: the first row is held until the
// second shows whether it is a header, then the columns are chosen and each
// data row is checked and its cell read.
class RowReader {
public:
    RowReader(const std::string &source, const SeriesSettings &settings) : source_(source), settings_(settings) {}

    // A record that is not blank, in input order, from records (a
    // TextRecords, or the records of a RecordSource).
    template <class Records>
    void Take(const Record &record, const Records &records, ReadingProgress &progress);

    bool HaveFirst() const { return haveFirst_; }
    bool Settled() const { return settled_; }
    const Series &Read() const { return series_; }

    // A piece of the rows that follow, read on its own without a fault
    // (with its key numbers and carried values still open): takes its rows
    // as if they had come one at a time and returns true, or returns false
    // when its rows are not all good after those before, with nothing of
    // the series changed. Defined in reading_in_pieces.cpp.
    bool Absorb(Piece &piece);

    // Room for the rows to come, once their count is known. Defined in
    // reading_in_pieces.cpp.
    void Expect(std::size_t rows);

    // A record that cannot be read, in the column of error.field.
    [[noreturn]] void SyntaxFailure(const CsvSyntaxError &error);

    // Once the input has ended.
    Series Finish(ReadingProgress &progress);

private:
    std::string ColumnLabel(std::size_t index) const;
    void DecideHeader(const Record *second);
    void ChooseColumns();
    // second is the row after the first, or null when there is none.
    void Settle(const Record *second);
    // The row's key number (0 without --by), numbering a new key.
    std::uint32_t KeyOf(const Record &row);
    // A fault in a row's value names the series it belongs to.
    [[noreturn]] void ValueFailure(const Record &row, std::uint32_t key, const std::string &message) const;
    [[noreturn]] void NotANumber(const Record &row, std::uint32_t key, const Field &field) const;
    [[noreturn]] void NoValue(const Record &row, std::uint32_t key, const Field &field, CellKind kind) const;
    void TakeRow(const Record &row);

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
// a blank line not yet known to be trailing. Defined in series_reader.cpp,
// for TextRecords and the arriving records.
template <class Records>
void TakeRecords(RowReader &reader, Records &records, const std::string &source, ReadingProgress &progress,
                 std::size_t &blankLine, bool untilSettled = false);

}  // namespace cli

#endif
