/*
 * Splits CSV text into records, one per call of Next, which carries on from where the last call
 * stopped and keeps count of lines as it goes. A field is recorded as a slice of the text without
 * its outer quotes but with inner quotes still doubled, and FieldValue undoes the doubling when a
 * value is wanted. Malformed quoting is thrown as a CsvSyntaxError.
 */
#include "reading/csv_scanner.h"

#include "reading/message_text.h"

namespace cli {

// Content a""b gives a"b. Skipping a character after each quote relies on Next, which lets a quote
// into quoted content only as one of a pair.
std::string FieldValue(const Field &field) {
    if (!field.quoted) return std::string(field.content);
    std::string value;
    value.reserve(field.content.size());
    for (std::size_t i = 0; i < field.content.size(); ++i) {
        value += field.content[i];
        if (field.content[i] == '"') ++i;  // the second quote of a ""
    }
    return value;
}

// Returns false once the text is used up. A final line ending therefore adds no record, while an
// empty line is a record with one empty field.
bool CsvScanner::Next(Record &record) {
    const std::size_t size = text_.size();
    if (position_ >= size) return false;

    record.line = line_;
    record.fields.clear();
    const std::size_t start = position_;
    std::size_t contentEnd = start;  // end of the record's text, before its line ending
    for (;;) {
        const std::size_t fieldStart = position_;
        if (position_ < size && text_[position_] == '"') {
            // Kept because line_ moves on over line endings inside the quotes, and an unclosed
            // field is reported where it opened.
            const std::size_t openingLine = line_;
            std::size_t i = position_ + 1;
            for (;;) {
                if (i >= size) {
                    throw CsvSyntaxError{openingLine, record.fields.size(),
                                         "quoted field is not closed before the end of the input",
                                         true};
                }
                if (text_[i] == '\n') ++line_;
                if (text_[i] == '"') {
                    if (i + 1 < size && text_[i + 1] == '"') {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            record.fields.push_back({text_.substr(fieldStart + 1, i - fieldStart - 1), true});
            position_ = i + 1;
            // A closing quote must be followed by a delimiter, a line ending or the end of the
            // text. A CR counts as a line ending just when LF or the end follows it.
            bool atEnd = position_ >= size || text_[position_] == delimiter_ || text_[position_] == '\n' ||
                         (text_[position_] == '\r' &&
                          (position_ + 1 >= size || text_[position_ + 1] == '\n'));
            if (!atEnd) {
                // Show the stray text up to the end of the field it spoils.
                std::size_t strayEnd = position_;
                while (strayEnd < size && text_[strayEnd] != delimiter_ && text_[strayEnd] != '\n') ++strayEnd;
                // The index is valid: atEnd was false, so at least one stray character lies before
                // strayEnd.
                if (text_[strayEnd - 1] == '\r' && (strayEnd >= size || text_[strayEnd] == '\n')) {
                    --strayEnd;  // the line ending's CR
                }
                throw CsvSyntaxError{line_, record.fields.size() - 1,
                                     "unexpected text " +
                                         DisplayCell(text_.substr(position_, strayEnd - position_)) +
                                         " after the closing quote of a quoted field (a quote "
                                         "inside a quoted field is written \"\")"};
            }
        } else {
            std::size_t i = position_;
            while (i < size && text_[i] != delimiter_ && text_[i] != '\n') ++i;
            std::size_t fieldEnd = i;
            // A CR belongs to the line ending when LF or the end of the text follows it.
            if (fieldEnd > position_ && text_[fieldEnd - 1] == '\r' && (i >= size || text_[i] == '\n')) {
                --fieldEnd;
            }
            record.fields.push_back({text_.substr(fieldStart, fieldEnd - fieldStart), false});
            // Left on the CR, if there is one, so that the code after the branches ends the record
            // alike for both kinds of field.
            position_ = fieldEnd;
        }

        if (position_ < size && text_[position_] == delimiter_) {
            // Going round again even at the end of the text gives "a," its second, empty field.
            ++position_;
            continue;
        }
        contentEnd = position_;
        if (position_ < size && text_[position_] == '\r') ++position_;
        if (position_ < size && text_[position_] == '\n') {
            ++position_;
            ++line_;
        }
        break;
    }
    // For a,b followed by CR LF this is a,b, with quotes and delimiters as written, while
    // position_ is already past the LF.
    record.text = text_.substr(start, contentEnd - start);
    return true;
}

}  // namespace cli
