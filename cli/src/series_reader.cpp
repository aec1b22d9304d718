#include "series_reader.h"

#include <cstring>

#include "column_choice.h"
#include "csv_scanner.h"
#include "failure.h"
#include "header_rule.h"
#include "message_text.h"
#include "number_parsing.h"
#include "reading_hints.h"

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

bool TrimmedEmpty(std::string_view text) {
    return text.find_first_not_of(" \t") == std::string_view::npos;
}

std::string DelimiterText(char delimiter) {
    return delimiter == '\t' ? std::string("a tab") : std::string("'") + delimiter + "'";
}

Series ReadRows(std::string_view text, const std::string &source, const SeriesSettings &settings,
                Progress &progress) {
    Series series;
    const char decimal = settings.dialect.decimal;
    CsvScanner scanner(text, settings.dialect.delimiter);
    Record record;
    Record first;  // held until the second row shows whether it is a header
    std::vector<std::string> names;
    std::size_t blankLine = 0;  // a blank line not yet known to be trailing
    bool haveFirst = false;
    bool settled = false;  // the header question is answered and the column chosen
    bool haveValid = false;
    bool bareReturnInHeader = false;
    HeaderEvidence evidence = HeaderEvidence::None;
    float lastValid = 0.0f;

    auto columnLabel = [&](std::size_t index) {
        if (index < names.size() && !names[index].empty()) return DisplayName(names[index]);
        return std::to_string(index + 1);
    };

    auto decideHeader = [&](const Record *second) {
        evidence = FirstRowEvidence(first, second);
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
        if (series.values.size() >= settings.maxRows) {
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
            if (!series.hasHeader && series.values.empty() &&
                FirstLineHint(first.text, settings.dialect).empty()) {
                // Most likely a header that the rule did not recognise;
                // a likelier cause shown by the first line is told instead.
                message += " (line " + std::to_string(row.line) +
                           " was read as data: a first line is a header only when some column "
                           "has text there and a number below it)";
            }
            DataFailure(source, row.line, message);
        }
        if (cell.kind == CellKind::Finite) {
            lastValid = cell.value;
            haveValid = true;
        } else if (settings.fill == FillMode::Previous && haveValid) {
            cell.value = lastValid;
            ++series.filledCells;
        } else {
            std::string message = "column " + series.columnName + ": ";
            message += cell.kind == CellKind::TooLarge
                           ? DisplayCell(FieldValue(field)) + " is beyond the float range"
                           : "missing or non-finite value " + DisplayCell(FieldValue(field));
            bool emptyLastColumn = !settings.column && series.fieldCount > 1 &&
                                   series.column + 1 == series.fieldCount &&
                                   TrimmedEmpty(field.content) &&
                                   (names.empty() || TrimmedEmpty(names[series.column]));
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
            DataFailure(source, row.line, message);
        }
        series.values.push_back(cell.value);
        if (series.values.size() % ProgressStride == 0) {
            // The rows to come are estimated from the bytes still unread.
            double fraction = static_cast<double>(scanner.Offset()) / static_cast<double>(text.size());
            auto expected = static_cast<std::size_t>(static_cast<double>(series.values.size()) / fraction);
            progress.Update("reading", expected, series.values.size(), fraction);
        }
    };

    // second is the row after the first, or null when there is none.
    auto settle = [&](const Record *second) {
        decideHeader(second);
        series.column = ChooseColumn(names, series.fieldCount, settings.column, source);
        if (evidence == HeaderEvidence::MissingBelow &&
            HoldsNumber(first.fields[series.column].content)) {
            // A number in the series' own column outweighs a gap elsewhere.
            series.hasHeader = false;
            names.clear();
            bareReturnInHeader = false;
            series.column = ChooseColumn(names, series.fieldCount, settings.column, source);
        }
        series.columnName = columnLabel(series.column);
        settled = true;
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
    if (series.values.empty()) {
        // Lines ended by CR alone read as one long header line; say so
        // rather than report a file without data.
        if (bareReturnInHeader) {
            DataFailure(source, 1, "line ends in a lone carriage return; lines must end in LF or CRLF");
        }
        throw Failure(ExitFileError, source + ": no data rows after the header");
    }
    progress.Finish("reading", series.values.size());
    return series;
}

}  // namespace

Series ReadSeries(std::string_view text, const std::string &source,
                  const SeriesSettings &settings, Progress &progress) {
    try {
        return ReadRows(text, source, settings, progress);
    } catch (const Failure &failure) {
        std::string hint = FirstLineHint(FirstLine(text), settings.dialect);
        if (hint.empty()) throw;
        throw Failure(failure.code(), failure.what() + hint);
    }
}

}  // namespace cli
