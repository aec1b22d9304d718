// Reads the series out of CSV text: finds the header, picks the column,
// checks every row and parses the column's cells.
#ifndef OSTRIVANE_CLI_SERIES_READER_H
#define OSTRIVANE_CLI_SERIES_READER_H

#include <climits>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialect.h"
#include "options.h"
#include "progress.h"

namespace cli {

struct SeriesSettings {
    std::optional<std::string> column;  // as given to --column
    FillMode fill = FillMode::None;
    Dialect dialect;
    // The library counts samples in an int.
    std::size_t maxRows = static_cast<std::size_t>(INT_MAX);
};

struct Series {
    bool hasHeader = false;
    std::size_t fieldCount = 0;   // fields in every row
    std::size_t column = 0;       // 0-based index of the series' column
    std::string columnName;       // as messages name it
    std::vector<float> values;    // one per data row
    std::size_t filledCells = 0;  // cells that --fill previous replaced
};

// text is the whole input without a byte-order mark; source names it in
// messages. Throws Failure: ExitFileError for an empty input, ExitUsageError
// for an unknown column, ExitDataError for anything that is not a clean
// series.
Series ReadSeries(std::string_view text, const std::string &source,
                  const SeriesSettings &settings, Progress &progress);

}  // namespace cli

#endif
