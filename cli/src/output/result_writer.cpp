#include "output/result_writer.h"

#include <charconv>
#include <string>

#include "reading/csv_scanner.h"

namespace cli {

namespace {

constexpr std::size_t BufferSize = 1 << 20;
constexpr std::size_t ProgressStride = 1 << 16;

}  // namespace

// Periods lie between 8 and 48, so no exponent appears in a result.
void AppendShortestFloat(std::string &buffer, float value, char decimal) {
    char digits[32];
    std::to_chars_result result = std::to_chars(digits, digits + sizeof digits, value);
    for (char *c = digits; c != result.ptr; ++c) {
        if (*c == '.') *c = decimal;
    }
    buffer.append(digits, static_cast<std::size_t>(result.ptr - digits));
}

void AppendHeaderLine(std::string &buffer, std::string_view header, const Dialect &dialect) {
    buffer.append(header);
    buffer += dialect.delimiter;
    buffer.append("dominant_period\n");
}

void AppendResultLine(std::string &buffer, std::string_view row, float result, const Dialect &dialect) {
    buffer.append(row);
    buffer += dialect.delimiter;
    AppendShortestFloat(buffer, result, dialect.decimal);
    buffer += '\n';
}

void WriteResults(std::string_view text, const Dialect &dialect, const Series &series,
                  const std::vector<float> &results, OutputFile &output, Progress &progress,
                  const std::function<bool(std::size_t row)> &passOver, bool withHeader) {
    std::string buffer;
    buffer.reserve(BufferSize + 4096);
    CsvScanner scanner(text, dialect.delimiter);
    Record record;
    // The reader has checked every record already, so the scanner cannot
    // fail here, and blank lines can only be trailing ones.
    if (series.hasHeader && scanner.Next(record) && withHeader) AppendHeaderLine(buffer, record.text, dialect);
    const std::size_t count = results.size();
    for (std::size_t row = 0; row < count && scanner.Next(record);) {
        if (record.Blank()) continue;
        if (!passOver || !passOver(row)) AppendResultLine(buffer, record.text, results[row], dialect);
        ++row;
        if (buffer.size() >= BufferSize) {
            output.Write(buffer);
            buffer.clear();
        }
        if (row % ProgressStride == 0) progress.Update("writing", count, row, static_cast<double>(row) / static_cast<double>(count));
    }
    output.Write(buffer);
    progress.Finish("writing", count);
}

}  // namespace cli
