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

// The records of a whole text in memory.
class TextRecords {
public:
    TextRecords(std::string_view text, char delimiter) : scanner_(text, delimiter), size_(text.size()) {}
    bool Next(Record &record) { return scanner_.Next(record); }
    double FractionRead() const {
        return static_cast<double>(scanner_.Offset()) / static_cast<double>(size_);
    }

private:
    CsvScanner scanner_;
    std::size_t size_;
};

// Records that arrive one at a time; how much is still to come is unknown.
class ArrivingRecords {
public:
    explicit ArrivingRecords(RecordSource &source) : source_(source) {}
    bool Next(Record &record) { return source_.Next(record); }
    double FractionRead() const { return 1.0; }

private:
    RecordSource &source_;
};

template <class Records>
Series ReadRecords(Records &scanner, const std::string &source, const SeriesSettings &settings,
                   ReadingProgress &progress) {
    Series series;
    const char decimal = settings.dialect.decimal;
    Record record;
    Record first;  // held until the second row shows whether it is a header
    std::vector<std::string> names;
    std::size_t blankLine = 0;  // a blank line not yet known to be trailing
    bool haveFirst = false;
    bool settled = false;  // the header question is answered and the column chosen
    bool bareReturnInHeader = false;
    HeaderEvidence evidence = HeaderEvidence::None;
    // The last valid value of each key's series, for --fill previous; one
    // series without --by.
    std::vector<float> lastValid(1, 0.0f);
    std::vector<char> haveValid(1, 0);

    auto columnLabel = [&](std::size_t index) {
        if (index < names.size() && !names[index].empty()) return DisplayName(names[index]);
        return std::to_string(index + 1);
    };

    auto decideHeader = [&](const Record *second) {
        switch (settings.header) {
        case HeaderMode::Yes: evidence = HeaderEvidence::NumberBelow; break;
        case HeaderMode::No: evidence = HeaderEvidence::None; break;
        case HeaderMode::Auto: evidence = FirstRowEvidence(first, second); break;
        }
        if (evidence == HeaderEvidence::Ambiguous) {
            throw Failure(ExitUsageError,
                          source + ":" + std::to_string(first.line) +
                              ": the first line may be a header of year names or a row of data: give "
                              "--header yes or --header no");
        }
        series.hasHeader = evidence != HeaderEvidence::None;
        if (!series.hasHeader) return;
        for (const Field &field : first.fields) {
            names.push_back(FieldValue(field));
            if (!field.quoted && field.content.find('\r') != std::string_view::npos) {
                bareReturnInHeader = true;
            }
        }
    };

    auto takeRow = [&](const Record &row) {
        if (row.fields.size() != series.fieldCount) {
            DataFailure(source, row.line,
                        Fields(row.fields.size()) + " where " +
                            (series.hasHeader ? "the header" : "line " + std::to_string(first.line)) +
                            " has " + std::to_string(series.fieldCount));
        }
        std::uint32_t key = 0;
        if (series.keyColumn) {
            const std::string keyValue = FieldValue(row.fields[*series.keyColumn]);
            if (BlankText(keyValue)) {
                DataFailure(source, row.line,
                            "column " + columnLabel(*series.keyColumn) +
                                ": empty key (--by gives every row to the series of its key)");
            }
            key = settings.keys->Number(keyValue);
            if (key >= lastValid.size()) {
                lastValid.resize(key + std::size_t{1}, 0.0f);
                haveValid.resize(key + std::size_t{1}, 0);
            }
        }
        // A fault in the row's value names the series it belongs to.
        auto valueFailure = [&](const std::string &message) {
            const std::string keyLabel =
                series.keyColumn ? "key " + DisplayCell(settings.keys->Key(key)) + ": " : std::string();
            DataFailure(source, row.line, keyLabel + message);
        };
        if (series.rows >= settings.maxRows) {
            DataFailure(source, row.line,
                        "more than " + std::to_string(settings.maxRows) +
                            " data rows, the most the estimator takes in one series");
        }

        const Field &field = row.fields[series.column];
        Cell cell = ParseCell(field.content, decimal);
        if (cell.kind == CellKind::NotANumber) {
            std::string message = "column " + series.columnName + ": " +
                                  DisplayCell(FieldValue(field)) + " is not a number" +
                                  DecimalMarkHint(field.content, settings.dialect);
            if (!series.hasHeader && series.rows == 0 && settings.header == HeaderMode::Auto &&
                FirstLineHint(first.text, settings.dialect).empty()) {
                // Most likely a header that the rule did not recognise;
                // a likelier cause shown by the first line is told instead.
                message += " (line " + std::to_string(row.line) +
                           " was read as data: a first line is a header only when some column "
                           "has text there and a number below it)";
            }
            valueFailure(message);
        }
        if (cell.kind == CellKind::Finite) {
            lastValid[key] = cell.value;
            haveValid[key] = 1;
        } else if (settings.fill == FillMode::Previous && haveValid[key] != 0) {
            cell.value = lastValid[key];
            ++series.filledCells;
        } else {
            std::string message = "column " + series.columnName + ": ";
            message += cell.kind == CellKind::TooLarge
                           ? DisplayCell(FieldValue(field)) + " is beyond the float range"
                           : "missing or non-finite value " + DisplayCell(FieldValue(field));
            bool emptyLastColumn = !settings.column && series.fieldCount > 1 &&
                                   series.column + 1 == series.fieldCount &&
                                   BlankText(field.content) &&
                                   (names.empty() || BlankText(names[series.column]));
            if (emptyLastColumn) {
                // The series is the last column by default; rows that all
                // end in a delimiter make it an empty one.
                message += std::string(" (the last column is empty, as when every line ends in ") +
                           DelimiterText(settings.dialect.delimiter) +
                           ": pick the series with --column)";
            } else if (settings.fill == FillMode::Previous) {
                message += " before any valid value, so --fill previous has nothing to carry forward";
            } else {
                message += " (from a non-finite sample on, every estimate would stay frozen; "
                           "--fill previous carries the last valid value forward)";
            }
            valueFailure(message);
        }
        ++series.rows;
        if (settings.onRow) {
            settings.onRow(row, cell.value, key);
        } else {
            series.values.push_back(cell.value);
            if (series.keyColumn) series.keyOfRow.push_back(key);
        }
        if (series.rows % ProgressStride == 0) {
            // The rows to come are estimated from the bytes still unread.
            double fraction = scanner.FractionRead();
            auto expected = static_cast<std::size_t>(static_cast<double>(series.rows) / fraction);
            progress.Update("reading", expected, series.rows, fraction);
        }
    };

    auto chooseColumns = [&] {
        series.column = ChooseColumn(names, series.fieldCount, settings.column, source);
        if (settings.by) {
            series.keyColumn = ChooseColumn(names, series.fieldCount, settings.by, source, "--by");
        }
    };

    // second is the row after the first, or null when there is none.
    auto settle = [&](const Record *second) {
        decideHeader(second);
        chooseColumns();
        if (evidence == HeaderEvidence::MissingBelow &&
            HoldsNumber(first.fields[series.column].content)) {
            // A number in the series' own column outweighs a gap elsewhere.
            series.hasHeader = false;
            names.clear();
            bareReturnInHeader = false;
            chooseColumns();
        }
        series.columnName = columnLabel(series.column);
        if (series.hasHeader) {
            series.columnHeader = names[series.column];
            if (series.keyColumn) series.keyColumnHeader = names[*series.keyColumn];
        }
        if (series.keyColumn == series.column) {
            throw Failure(ExitUsageError,
                          source + ": --by picks column " + series.columnName +
                              ", which is also the series' column" +
                              (settings.column ? std::string()
                                               : " (by default the column named close, otherwise the "
                                                 "last one): pick the series with --column"));
        }
        settled = true;
        series.names = names;
        if (settings.onColumns) settings.onColumns(series);
        if (series.hasHeader && settings.onHeader) settings.onHeader(first);
        if (!series.hasHeader) takeRow(first);
    };

    try {
        while (scanner.Next(record)) {
            if (record.Blank()) {
                if (blankLine == 0) blankLine = record.line;
                continue;
            }
            if (blankLine != 0 && !haveFirst) {
                DataFailure(source, blankLine,
                            "blank line before the first row (the header or first row must be "
                            "the first line; only blank lines at the end are ignored)");
            }
            if (blankLine != 0) {
                DataFailure(source, blankLine,
                            "blank line inside the data (only blank lines at the end are "
                            "ignored; write an empty value as NA)");
            }
            if (!haveFirst) {
                haveFirst = true;
                first = record;
                series.fieldCount = first.fields.size();
                continue;
            }
            if (!settled) settle(&record);
            takeRow(record);
        }
    } catch (const CsvSyntaxError &error) {
        // A second row that cannot be read leaves the first row to answer
        // the header question alone, for the column's name in the message.
        if (haveFirst && !settled) decideHeader(nullptr);
        DataFailure(source, error.line, "column " + columnLabel(error.field) + ": " + error.message);
    }

    if (!haveFirst) throw Failure(ExitFileError, source + ": empty input");
    if (!settled) settle(nullptr);
    if (series.rows == 0) {
        // Lines ended by CR alone read as one long header line; say so
        // rather than report a file without data.
        if (bareReturnInHeader) {
            DataFailure(source, 1, "line ends in a lone carriage return; lines must end in LF or CRLF");
        }
        throw Failure(ExitFileError, source + ": no data rows after the header");
    }
    progress.Finish("reading", series.rows);
    return series;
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
    TextRecords records(text, settings.dialect.delimiter);
    try {
        return ReadRecords(records, source, settings, progress);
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
