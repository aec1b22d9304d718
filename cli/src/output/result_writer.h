// Writes the input back as CSV with the results appended to every row.
#ifndef OSTRIVANE_CLI_RESULT_WRITER_H
#define OSTRIVANE_CLI_RESULT_WRITER_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "reading/dialect.h"
#include "output/output_file.h"
#include "output/progress.h"
// The lines one at a time (AppendHeaderLine, AppendResultLine, AppendShortestFloat).
#include "output/result_line.h"
#include "reading/csv_scanner.h"
#include "reading/series_reader.h"

namespace cli {

// text and series are what ReadSeries read and returned with dialect;
// results holds one value per data row. Every row is copied as written,
// without its line ending, followed by the delimiter, the result (with the
// dialect's decimal mark) and "\n". The header, if any, gets the field
// dominant_period. The data rows that passOver, when given, is true for
// (by their 0-based number) are left out: an earlier run computed them.
// withHeader false leaves the header line out too, for a results file
// that has it already. The lines are made on `threads` threads (as
// RunOnThreads takes it), a piece of the text between the series' marks
// each, and written in order.
void WriteResults(std::string_view text, const Dialect &dialect, const Series &series,
                  const std::vector<float> &results, OutputFile &output, Progress &progress,
                  const std::function<bool(std::size_t row)> &passOver = nullptr, bool withHeader = true,
                  int threads = 1);

// A stretch of the text that the reader marked: from the start of data row
// firstRow's record, with the header before it in the first stretch.
struct TextStretch {
    std::string_view text;
    std::size_t firstRow, endRow;  // the data rows it holds: [firstRow, endRow)
    bool first;                     // the header, if any, is its first record
};

// The stretches of text between series.marks, for rows rows in all.
std::size_t StretchCount(const Series &series);
TextStretch StretchOf(std::string_view text, const Series &series, std::size_t rows, std::size_t stretch);

// The records of a stretch, as the writers go through them: header(record)
// for the header, when the stretch starts with it, then row(record, number)
// for each data row, blank lines passed over. The reader has checked every
// record, so the scanner cannot fail here, and blank lines can only be
// trailing ones. A template, as it runs once a row.
template <class Header, class Row>
void ForEachRecordOf(const TextStretch &part, char delimiter, bool hasHeader, Header &&header, Row &&row) {
    CsvScanner scanner(part.text, delimiter);
    Record record;
    if (part.first && hasHeader && scanner.Next(record)) header(record);
    for (std::size_t number = part.firstRow; number < part.endRow && scanner.Next(record);) {
        if (record.Blank()) continue;
        row(record, number);
        ++number;
    }
}

}  // namespace cli

#endif
