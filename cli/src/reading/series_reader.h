// Reads the series out of CSV text: finds the header, picks the column,
// checks every row and parses the column's cells.
#ifndef OSTRIVANE_CLI_SERIES_READER_H
#define OSTRIVANE_CLI_SERIES_READER_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reading/csv_scanner.h"
#include "reading/dialect.h"
#include "reading/key_table.h"
#include "reading/reading_modes.h"
#include "reading/reading_progress.h"

namespace cli {

struct Series;

struct SeriesSettings {
    std::optional<std::string> column;  // as given to --column
    // As given to --by: the column of each row's key. The rows of each key
    // are a series of their own, for --fill previous too. The keys are
    // numbered in keys, which is then required.
    std::optional<std::string> by;
    KeyTable *keys = nullptr;
    FillMode fill = FillMode::None;
    HeaderMode header = HeaderMode::Auto;
    Dialect dialect;
    // The input may still be being written (a run with --state, which
    // passes over its rows for good): a last line without its line ending,
    // or a record whose quoted field is still open at the end, is no row.
    bool completeRecordsOnly = false;
    // The library counts samples in an int.
    std::size_t maxRows = static_cast<std::size_t>(INT_MAX);
    // When set, each data row is handed over as soon as it has been checked,
    // and Series::values stays empty: a run that follows its input writes
    // every result at once and keeps nothing per row. onHeader gets the
    // header row, if any, before the first data row. key is the row's key
    // number, 0 without by.
    std::function<void(const Record &header)> onHeader;
    std::function<void(const Record &row, float value, std::uint32_t key)> onRow;
    // When set, called once the header question is answered and the columns
    // chosen, before the first data row is taken: the place to check that
    // the series is the one a saved state was taken from.
    std::function<void(const Series &series)> onColumns;
    // When set (and onRow is not), a text of more than two pieces is read
    // in pieces of about pieceBytes side by side: runTasks(n, work) runs
    // work(0) .. work(n - 1), each once, and returns once all have ended,
    // rethrowing what one threw. The series, and the first fault in the
    // order of the text, are the same as when the text is read in one go.
    std::function<void(std::size_t tasks, const std::function<void(std::size_t task)> &work)> runTasks;
    std::size_t pieceBytes = std::size_t{1} << 20;
};

// A place in the text where a data row starts.
struct RowMark {
    std::size_t offset;  // of the row's record in the text
    std::size_t row;     // 0-based data row number
};

struct Series {
    bool hasHeader = false;
    std::size_t fieldCount = 0;   // fields in every row
    std::size_t column = 0;       // 0-based index of the series' column
    std::string columnName;       // as messages name it
    // The header's names of the series' and --by's columns, empty without
    // a header (a state file records them, state_file.h).
    std::string columnHeader, keyColumnHeader;
    std::vector<std::string> names;  // the header's names, as read; empty without a header
    std::optional<std::size_t> keyColumn;  // 0-based index of --by's column
    std::size_t rows = 0;         // data rows
    std::vector<float> values;    // one per data row, unless onRow took them
    std::vector<std::uint32_t> keyOfRow;  // with --by, each data row's key number, unless onRow took them
    std::size_t filledCells = 0;  // cells that --fill previous replaced
    bool incompleteTail = false;  // completeRecordsOnly left a record still arriving out
    // Rows where a text read in pieces was cut, in order, for a writer that
    // goes through the text in pieces too; empty when it was read in one go.
    std::vector<RowMark> marks;
};

// text is the whole input without a byte-order mark; source names it in
// messages. Throws Failure: ExitFileError for an empty input, ExitUsageError
// for an unknown column, or --by's column being the series', ExitDataError
// for anything that is not a clean series (with --by, naming the row's key
// once the row has one; an empty key is an error).
Series ReadSeries(std::string_view text, const std::string &source,
                  const SeriesSettings &settings, ReadingProgress &progress);

// Records that arrive one at a time, for input read as it is written.
class RecordSource {
public:
    virtual ~RecordSource() = default;
    // As CsvScanner::Next. The first record that is not blank stays valid to
    // the end of the run, for the reader holds it until the second row shows
    // whether it is a header; any other, until the next call.
    virtual bool Next(Record &record) = 0;
};

// The same rules on records from a source. Progress is never shown, as the
// size of the input is not known.
Series ReadSeries(RecordSource &records, const std::string &source,
                  const SeriesSettings &settings, ReadingProgress &progress);

// Throws Failure(ExitDataError) naming the line of the first NUL byte in
// text, whose first byte is on line firstLine: CSV text holds none.
void RejectBinary(std::string_view text, const std::string &source, std::size_t firstLine = 1);

}  // namespace cli

#endif
