// The C entry points of dist/ostrivane-csv.wasm: the command-line tool's
// CSV reading rules (cli/src/reading, the library ostrivane_csv_reading)
// and its output lines (cli/src/output/result_line.cpp) for js/src/csv.js,
// which copies a file's bytes in, calls these and copies the outcome out.
// Nothing here decides how a file is read or its results written: every
// rule and message is the tool's own, so the page, the npm package and the
// tool read every file alike and write the same bytes.
//
// The reader reports a refused file by throwing cli::Failure. The module is
// built with WebAssembly exception handling (-fwasm-exceptions), and each
// entry point catches what the reader and the C++ library throw: a refusal
// becomes the outcome's status and message, and no exception leaves the
// module. (catch (...) is not used: it would also catch what the host
// throws through the module.)
#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "output/result_line.h"
#include "reading/csv_scanner.h"
#include "reading/failure.h"
#include "reading/header_rule.h"
#include "reading/input_encoding.h"
#include "reading/number_parsing.h"
#include "reading/series_reader.h"

static_assert(sizeof(void *) == 4, "the outcome words hold wasm32 addresses");

namespace {

// The outcome of a call, as 32-bit words in this order (js/src/csv.js reads
// them by the same names). Addresses are of the module's memory; offsets
// are of the input as given, byte-order mark included.
enum Word {
    Status,          // 0 when read, the tool's exit code of a refusal, or a Status below
    Message,         // the refusal's message (UTF-8, without "ostrivane: "): address
    MessageSize,     //   and size
    HasHeader,       // 1 when the first line names the columns
    FieldCount,      // fields in every row
    Column,          // the series' column, 0-based
    ColumnName,      // the column as messages name it: address
    ColumnNameSize,  //   and size
    Filled,          // cells that fill replaced
    Rows,            // data rows
    Values,          // address of Rows floats, one a row
    RowSpans,        // address of Rows pairs (offset, size): each row's text, without its line ending
    HeaderOffset,    // the header line's text, when HasHeader: offset
    HeaderSize,      //   and size
    Names,           // address of NameCount pairs (address, size): the header's names, quotes read
    NameCount,
    WordCount,
};

// Status besides 0 and the tool's exit codes (cli::ExitCode, 1 to 3 here).
constexpr std::uint32_t StatusNoMemory = 100;    // the module's memory cannot grow enough
constexpr std::uint32_t StatusUnreadable = 101;  // csvColumns: no first row, or one that is not CSV
constexpr std::uint32_t StatusInternal = 102;    // an error of this code, not of the file; Message says which

std::uint32_t Address(const void *pointer) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

std::uint32_t Size(std::size_t size) { return static_cast<std::uint32_t>(size); }

class Reading {
public:
    std::uint32_t words[WordCount] = {};
    std::vector<float> values;
    std::vector<std::uint32_t> rowSpans;

    void Refuse(std::uint32_t status, const char *message) {
        try {
            message_ = message;
        } catch (const std::bad_alloc &) {
            NoMemory();
            return;
        }
        Clear();
        words[Status] = status;
        words[Message] = Address(message_.data());
        words[MessageSize] = Size(message_.size());
    }

    void NoMemory() {
        message_.clear();
        Clear();
        words[Status] = StatusNoMemory;
    }

    // Keeps the column's label and the header's names, and points the words at them.
    void TakeNames(std::vector<std::string> names, std::string columnName) {
        names_ = std::move(names);
        columnName_ = std::move(columnName);
        nameSpans_.clear();
        for (const std::string &name : names_) {
            nameSpans_.push_back(Address(name.data()));
            nameSpans_.push_back(Size(name.size()));
        }
        words[Names] = Address(nameSpans_.data());
        words[NameCount] = Size(names_.size());
        words[ColumnName] = Address(columnName_.data());
        words[ColumnNameSize] = Size(columnName_.size());
    }

private:
    void Clear() {
        std::vector<float>().swap(values);
        std::vector<std::uint32_t>().swap(rowSpans);
        std::vector<std::string>().swap(names_);
        std::vector<std::uint32_t>().swap(nameSpans_);
        std::string().swap(columnName_);
        for (std::uint32_t &word : words) word = 0;
    }

    std::string message_;
    std::vector<std::string> names_;
    std::vector<std::uint32_t> nameSpans_;
    std::string columnName_;
};

cli::HeaderMode HeaderModeOf(int header) {
    return header == 1 ? cli::HeaderMode::Yes : header == 2 ? cli::HeaderMode::No : cli::HeaderMode::Auto;
}

// Runs read, which fills reading, turning whatever it throws into the outcome.
template <class Read>
void Catching(Reading &reading, Read read) {
    try {
        read();
    } catch (const cli::Failure &failure) {
        reading.Refuse(static_cast<std::uint32_t>(failure.code()), failure.what());
    } catch (const std::bad_alloc &) {
        reading.NoMemory();
    } catch (const std::exception &error) {
        reading.Refuse(StatusInternal, error.what());
    }
}

}  // namespace

extern "C" {

// Reads the series of input (size bytes) as the tool reads a file named
// source: column as --column takes it (when hasColumn), delimiter and
// decimal the dialect's characters, fill 1 for --fill previous, header 0
// auto, 1 yes, 2 no. Returns the outcome, for ostrivane_csv_words and
// ostrivane_csv_free, or null when not even that can be allocated.
Reading *ostrivane_csv_read(const char *input, std::size_t size, const char *source, std::size_t sourceSize,
                            const char *column, std::size_t columnSize, int hasColumn, int delimiter,
                            int decimal, int fill, int header) {
    Reading *reading = new (std::nothrow) Reading;
    if (reading == nullptr) return nullptr;
    Catching(*reading, [&] {
        const std::string_view bytes(input, size);
        const std::string name(source, sourceSize);
        // What the tool checks as it loads a whole input.
        const std::string_view text = cli::CheckedText(bytes, name);

        cli::SeriesSettings settings;
        if (hasColumn != 0) settings.column = std::string(column, columnSize);
        settings.fill = fill != 0 ? cli::FillMode::Previous : cli::FillMode::None;
        settings.header = HeaderModeOf(header);
        settings.dialect.delimiter = static_cast<char>(delimiter);
        settings.dialect.decimal = static_cast<char>(decimal);
        settings.onHeader = [&](const cli::Record &line) {
            reading->words[HeaderOffset] = Size(static_cast<std::size_t>(line.text.data() - input));
            reading->words[HeaderSize] = Size(line.text.size());
        };
        settings.onRow = [&](const cli::Record &row, float value, std::uint32_t) {
            reading->values.push_back(value);
            reading->rowSpans.push_back(Size(static_cast<std::size_t>(row.text.data() - input)));
            reading->rowSpans.push_back(Size(row.text.size()));
        };
        cli::NoProgress progress;
        cli::Series series = cli::ReadSeries(text, name, settings, progress);

        std::uint32_t *words = reading->words;
        words[HasHeader] = series.hasHeader ? 1 : 0;
        words[FieldCount] = Size(series.fieldCount);
        words[Column] = Size(series.column);
        words[Filled] = Size(series.filledCells);
        words[Rows] = Size(series.rows);
        words[Values] = Address(reading->values.data());
        words[RowSpans] = Address(reading->rowSpans.data());
        reading->TakeNames(std::move(series.names), std::move(series.columnName));
    });
    return reading;
}

// The columns a picker can offer, from the first two rows that are not
// blank (within input's first MiB, byte-order mark aside): HasHeader,
// FieldCount and the names, which are none without a header or when header
// auto cannot tell. StatusUnreadable when there is no row or those rows are
// not CSV. Returns as ostrivane_csv_read does.
Reading *ostrivane_csv_columns(const char *input, std::size_t size, int delimiter, int header) {
    Reading *reading = new (std::nothrow) Reading;
    if (reading == nullptr) return nullptr;
    Catching(*reading, [&] {
        constexpr std::size_t Examined = std::size_t{1} << 20;
        cli::CsvScanner scanner(cli::WithoutByteOrderMark(std::string_view(input, size)).substr(0, Examined),
                                static_cast<char>(delimiter));
        cli::Record rows[2];
        std::size_t count = 0;
        try {
            cli::Record record;
            while (count < 2 && scanner.Next(record)) {
                if (!record.Blank()) rows[count++] = record;
            }
        } catch (const cli::CsvSyntaxError &) {
            count = 0;
        }
        if (count == 0) {
            reading->words[Status] = StatusUnreadable;
            return;
        }
        const cli::HeaderEvidence evidence =
            cli::HeaderEvidenceFor(HeaderModeOf(header), rows[0], count == 2 ? &rows[1] : nullptr);
        const bool hasHeader = evidence != cli::HeaderEvidence::None && evidence != cli::HeaderEvidence::Ambiguous;
        std::vector<std::string> names;
        if (hasHeader) {
            for (const cli::Field &field : rows[0].fields) names.push_back(cli::FieldValue(field));
        }
        reading->words[HasHeader] = hasHeader ? 1 : 0;
        reading->words[FieldCount] = Size(rows[0].fields.size());
        reading->TakeNames(std::move(names), std::string());
    });
    return reading;
}

const std::uint32_t *ostrivane_csv_words(const Reading *reading) { return reading->words; }

void ostrivane_csv_free(Reading *reading) { delete reading; }

// What a cell holds (cli::CellKind, in its order: finite, missing,
// non-finite, too large, not a number), with decimal the decimal mark;
// *value is the float of a finite one, else 0.
int ostrivane_csv_parse_cell(const char *text, std::size_t size, int decimal, float *value) {
    const cli::Cell cell = cli::ParseCell(std::string_view(text, size), static_cast<char>(decimal));
    *value = cell.kind == cli::CellKind::Finite ? cell.value : 0.0f;
    return static_cast<int>(cell.kind);
}

// The tool's output for count rows, their bytes one after another in rows
// (rowSizes[i] bytes for row i, as written, without its line ending), with
// results[i] for row i: the header's line first when hasHeader, then each
// row's, in the dialect of delimiter and decimal. Returns the text, for
// ostrivane_csv_text_*, or null when the module's memory cannot grow enough.
std::string *ostrivane_csv_result_lines(const char *header, std::size_t headerSize, int hasHeader, const char *rows,
                                        const std::uint32_t *rowSizes, std::size_t count, const float *results,
                                        int delimiter, int decimal) {
    cli::Dialect dialect;
    dialect.delimiter = static_cast<char>(delimiter);
    dialect.decimal = static_cast<char>(decimal);
    std::string *text = new (std::nothrow) std::string;
    if (text == nullptr) return nullptr;
    try {
        // The rows' bytes, and at most 16 more a row: the delimiter, the
        // shortest decimal of a float and the line ending.
        std::size_t size = headerSize + 17;
        for (std::size_t i = 0; i < count; ++i) size += rowSizes[i] + std::size_t{16};
        text->reserve(size);
        if (hasHeader != 0) cli::AppendHeaderLine(*text, std::string_view(header, headerSize), dialect);
        for (std::size_t i = 0; i < count; ++i) {
            cli::AppendResultLine(*text, std::string_view(rows, rowSizes[i]), results[i], dialect);
            rows += rowSizes[i];
        }
    } catch (const std::bad_alloc &) {
        delete text;
        return nullptr;
    }
    return text;
}

// The shortest decimals of count floats, as the tool writes them, with the
// decimal mark decimal, each followed by "\n". Returns as
// ostrivane_csv_result_lines does.
std::string *ostrivane_csv_shortest_floats(const float *values, std::size_t count, int decimal) {
    std::string *text = new (std::nothrow) std::string;
    if (text == nullptr) return nullptr;
    try {
        for (std::size_t i = 0; i < count; ++i) {
            cli::AppendShortestFloat(*text, values[i], static_cast<char>(decimal));
            *text += '\n';
        }
    } catch (const std::bad_alloc &) {
        delete text;
        return nullptr;
    }
    return text;
}

const char *ostrivane_csv_text_data(const std::string *text) { return text->data(); }

std::size_t ostrivane_csv_text_size(const std::string *text) { return text->size(); }

void ostrivane_csv_text_free(std::string *text) { delete text; }

}  // extern "C"
