/*
 * Copies the input rows to the output with a result appended to each line it writes. StretchOf
 * cuts the text at the reader's marks into pieces with their row ranges, and WriteResults gives
 * WriteInOrder one function that formats a stretch into a buffer and another that writes the
 * buffer and reports progress. The row number is the index into results, so series and results
 * must belong to the same text.
 */
#include "output/result_writer.h"

#include <string>

#include "output/ordered_pieces.h"
#include "reading/csv_scanner.h"

namespace cli {

namespace {

constexpr std::size_t BufferSize = 1 << 20;
constexpr std::size_t ProgressStride = 1 << 16;

}  // namespace

std::size_t StretchCount(const Series &series) { return series.marks.size() + 1; }

// With marks at rows 100 and 200 and 250 rows, the stretches hold [0, 100), [100, 200) and [200,
// 250). With 150 rows the second ends at 150 and the last becomes the empty [150, 150) rather than
// a range that runs backwards.
TextStretch StretchOf(std::string_view text, const Series &series, std::size_t rows, std::size_t stretch) {
    const std::vector<RowMark> &marks = series.marks;
    const std::size_t begin = stretch == 0 ? 0 : marks[stretch - 1].offset;
    const std::size_t end = stretch < marks.size() ? marks[stretch].offset : text.size();
    const std::size_t firstRow = stretch == 0 ? 0 : marks[stretch - 1].row;
    std::size_t endRow = stretch < marks.size() ? marks[stretch].row : rows;
    if (endRow > rows) endRow = rows;
    return {text.substr(begin, end - begin), firstRow < endRow ? firstRow : endRow, endRow, stretch == 0};
}

void WriteResults(std::string_view text, const Dialect &dialect, const Series &series,
                  const std::vector<float> &results, OutputFile &output, Progress &progress,
                  const std::function<bool(std::size_t row)> &passOver, bool withHeader, int threads) {
    const std::size_t count = results.size();
    // A text read in one go is one stretch, written out as it is made.
    const bool alone = StretchCount(series) == 1;
    auto format = [&](std::size_t stretch, std::string &buffer) {
        ForEachRecordOf(
            StretchOf(text, series, count, stretch), dialect.delimiter, series.hasHeader,
            [&](const Record &header) {
                if (withHeader) AppendHeaderLine(buffer, header.text, dialect);
            },
            [&](const Record &record, std::size_t row) {
                if (!passOver || !passOver(row)) AppendResultLine(buffer, record.text, results[row], dialect);
                // With several stretches this may run beside other threads, so it leaves output
                // and progress to the function below.
                if (!alone) return;
                if (buffer.size() >= BufferSize) {
                    output.Write(buffer);
                    buffer.clear();
                }
                const std::size_t done = row + 1;
                if (done % ProgressStride == 0) {
                    progress.Update("writing", count, done, static_cast<double>(done) / static_cast<double>(count));
                }
            });
    };
    std::size_t shown = 0;
    WriteInOrder(StretchCount(series), threads, format, [&](const std::string &buffer) {
        output.Write(buffer);
        // shown names the right stretch because buffers arrive here in stretch order.
        const std::size_t done = StretchOf(text, series, count, shown++).endRow;
        if (count > 0) progress.Update("writing", count, done, static_cast<double>(done) / static_cast<double>(count));
    });
    progress.Finish("writing", count);
}

}  // namespace cli
