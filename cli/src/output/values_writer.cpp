/*
 * Writes a plain comma-separated table of the samples and their results, one line per data row,
 * with the row's key if there is one and its place on a time axis. The columns are settled first
 * and the header written straight to output; the rows are then formatted stretch by stretch, the
 * way the results writer does it, and reach output after the header. The row number indexes both
 * samples and results, so results must be at least as long as samples.
 */
#include "output/values_writer.h"

#include <optional>
#include <string>

#include "output/ordered_pieces.h"
#include "output/result_writer.h"
#include "reading/csv_scanner.h"
#include "reading/text.h"

namespace cli {

namespace {

constexpr std::size_t BufferSize = 1 << 20;

// A field as CSV writes it: quoted when it holds a delimiter, a quote or a
// line ending, or blanks at its ends that a reader might trim.
void AppendField(std::string &buffer, std::string_view value) {
    // The test is for a comma, whatever the input's delimiter, because this file is always written
    // with one. A quote inside is doubled, so a"b becomes "a""b"; an empty value stays unquoted.
    const bool quote = value.find_first_of(",\"\r\n") != std::string_view::npos ||
                       (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back())));
    if (!quote) {
        buffer.append(value);
        return;
    }
    buffer += '"';
    for (char c : value) {
        if (c == '"') buffer += '"';
        buffer += c;
    }
    buffer += '"';
}

// Column order decides, not the order of Names: a header of day,date gives day. The series and key
// columns are passed over, as they have places of their own in the output. Without names there is
// no match, and the caller falls back to row numbers.
std::optional<std::size_t> TimeColumn(const Series &series) {
    static constexpr std::string_view Names[] = {"date", "time", "datetime", "timestamp", "year", "month", "week", "day"};
    for (std::size_t i = 0; i < series.names.size(); ++i) {
        if (i == series.column || (series.keyColumn && i == *series.keyColumn)) continue;
        for (std::string_view name : Names) {
            if (EqualIgnoringAsciiCase(TrimBlanks(series.names[i]), name)) return i;
        }
    }
    return std::nullopt;
}

// A missing or empty name is replaced by the 1-based position, so index 2 gives "column 3".
std::string ColumnName(const Series &series, std::size_t column) {
    if (column < series.names.size() && !series.names[column].empty()) return series.names[column];
    return "column " + std::to_string(column + 1);
}

}  // namespace

void WriteValues(std::string_view text, const Dialect &dialect, const Series &series,
                 const std::vector<float> &samples, const std::vector<float> &results, OutputFile &output,
                 int threads) {
    const std::optional<std::size_t> time = TimeColumn(series);
    std::string header;
    if (series.keyColumn) {
        AppendField(header, ColumnName(series, *series.keyColumn));
        header += ',';
    }
    AppendField(header, time ? series.names[*time] : std::string("row"));
    header += ',';
    AppendField(header, ColumnName(series, series.column));
    header += ",dominant_period\n";
    output.Write(header);

    const std::size_t count = samples.size();
    // A text read in one go is one stretch, written out as it is made.
    const bool alone = StretchCount(series) == 1;
    auto format = [&](std::size_t stretch, std::string &buffer) {
        auto noHeader = [](const Record &) {};
        ForEachRecordOf(
            StretchOf(text, series, count, stretch), dialect.delimiter, series.hasHeader, noHeader,
            [&](const Record &record, std::size_t row) {
                // The order of the fields here must stay that of the header above. The fields are
                // unquoted with FieldValue and quoted afresh, since the input may use another
                // delimiter.
                if (series.keyColumn) {
                    AppendField(buffer, FieldValue(record.fields[*series.keyColumn]));
                    buffer += ',';
                }
                if (time) {
                    AppendField(buffer, FieldValue(record.fields[*time]));
                } else {
                    buffer += std::to_string(row + 1);
                }
                buffer += ',';
                AppendShortestFloat(buffer, samples[row], '.');
                buffer += ',';
                AppendShortestFloat(buffer, results[row], '.');
                buffer += '\n';
                // A lone stretch could be the whole input, so it is flushed at about 1 MiB to
                // bound memory; what is left over goes out through the function given to
                // WriteInOrder.
                if (alone && buffer.size() >= BufferSize) {
                    output.Write(buffer);
                    buffer.clear();
                }
            });
    };
    WriteInOrder(StretchCount(series), threads, format, [&](const std::string &buffer) { output.Write(buffer); });
}

}  // namespace cli
