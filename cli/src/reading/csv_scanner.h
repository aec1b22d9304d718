// Splits CSV text into records and fields without copying: separated by a
// delimiter (a comma unless told otherwise), fields optionally double-quoted with "" for a quote inside (RFC 4180),
// records ended by LF or CRLF, the last one possibly without an ending.
#ifndef OSTRIVANE_CLI_CSV_SCANNER_H
#define OSTRIVANE_CLI_CSV_SCANNER_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct Field {
    std::string_view content;  // between the delimiters; for a quoted field, between the quotes
    bool quoted;
};

struct Record {
    std::size_t line = 0;   // 1-based line on which the record starts
    std::string_view text;  // the whole record as written, without its line ending
    std::vector<Field> fields;

    // Empty, or only spaces and tabs: no value, however a spreadsheet padded it.
    bool Blank() const { return text.find_first_not_of(" \t") == std::string_view::npos; }
};

// The value of a field: its content, with "" inside a quoted field read as ".
std::string FieldValue(const Field &field);

// A record that is not well-formed CSV.
struct CsvSyntaxError {
    std::size_t line;
    std::size_t field;  // 0-based index of the field at fault
    std::string message;
    // The text ended inside a quoted field: more text may complete the record.
    bool unclosedAtEnd = false;
};

class CsvScanner {
public:
    // firstLine is the line number of text's first byte, for text that
    // starts partway through an input.
    explicit CsvScanner(std::string_view text, char delimiter = ',', std::size_t firstLine = 1)
        : text_(text), delimiter_(delimiter), line_(firstLine) {}

    // Reads the next record into record and returns true, or returns false at
    // the end of the text. Throws CsvSyntaxError on a malformed quoted field.
    bool Next(Record &record);

    // Bytes read so far.
    std::size_t Offset() const { return position_; }
    // The line the next record starts on.
    std::size_t Line() const { return line_; }

private:
    std::string_view text_;
    char delimiter_;
    std::size_t position_ = 0;
    std::size_t line_;
};

}  // namespace cli

#endif
