#include "reading/reading_in_pieces.h"

#include <list>
#include <optional>
#include <unordered_map>

#include "reading/csv_scanner.h"
#include "reading/key_table.h"
#include "reading/number_parsing.h"
#include "reading/row_reader.h"
#include "reading/text.h"

namespace cli {

// A stretch of the text read on its own, from the start of a record to the
// start of the first record at or past its limit, once the columns are
// chosen. It knows nothing of the rows before it, so what depends on them
// is left for the reader to settle when it takes the piece in order: the
// key numbers (numbered here in the piece's own order of first meeting),
// the values carried into it by --fill previous and whether its blank lines
// are trailing ones. Any row the rules refuse stops it: the reader then
// reads on from the piece's start one record at a time, which names the
// fault exactly as ever.
struct Piece {
    std::size_t begin = 0;  // where its first record starts
    std::size_t end = 0;    // where the record after its last starts
    std::size_t lines = 0;  // the line endings in between
    bool fault = false;     // a record or row the rules refuse
    bool anyRow = false;    // a record that is not blank
    // The start of its trailing blank records, if any (the line counted
    // from 0 at the piece's first): a fault once a later piece holds a row.
    std::size_t blankOffset = std::string_view::npos, blankLine = 0;
    // Where rows start, about every pieceBytes / MarksPerPiece bytes, the
    // rows counted from the piece's first: the marks the series keeps.
    std::vector<RowMark> marks;
    std::vector<float> values;
    std::vector<std::uint32_t> keyOfRow;  // the piece's own key numbers
    // By the piece's own number: views of the text, or of unescaped.
    std::vector<std::string_view> keys;
    std::list<std::string> unescaped;  // the values of keys written with "" in quotes
    std::vector<float> lastValid;         // by the piece's own number
    std::vector<char> haveValid;
    // The rows whose missing value takes the last valid value of their key
    // from before the piece.
    std::vector<std::size_t> carriedIn;
    std::size_t filled = 0;  // cells filled from within the piece
};

bool RowReader::Absorb(Piece &piece) {
    if (series_.rows + piece.values.size() > settings_.maxRows) return false;
    // New keys are numbered in the order the piece met them, which is
    // their order in the text. A piece that is refused may leave keys
    // numbered: the reading that names its fault meets them in that
    // same order.
    const std::vector<std::string_view> &keys = piece.keys;
    std::vector<std::uint32_t> number(keys.size(), 0);
    for (std::size_t local = 0; local < keys.size(); ++local) {
        number[local] = settings_.keys->Number(std::string(keys[local]));
        if (number[local] >= lastValid_.size()) {
            lastValid_.resize(number[local] + std::size_t{1}, 0.0f);
            haveValid_.resize(number[local] + std::size_t{1}, 0);
        }
    }
    const bool keyed = series_.keyColumn.has_value();
    auto keyOf = [&](std::size_t row) { return keyed ? number[piece.keyOfRow[row]] : 0u; };
    for (std::size_t row : piece.carriedIn) {
        if (FateOf(CellKind::Missing, settings_.fill, haveValid_[keyOf(row)] != 0) != CellFate::Carried) {
            return false;
        }
    }
    for (std::size_t row : piece.carriedIn) piece.values[row] = lastValid_[keyOf(row)];
    for (std::size_t local = 0; local < piece.haveValid.size(); ++local) {
        if (piece.haveValid[local] == 0) continue;
        const std::uint32_t key = keyed ? number[local] : 0u;
        lastValid_[key] = piece.lastValid[local];
        haveValid_[key] = 1;
    }
    for (const RowMark &mark : piece.marks) series_.marks.push_back({mark.offset, series_.rows + mark.row});
    series_.values.insert(series_.values.end(), piece.values.begin(), piece.values.end());
    if (keyed) {
        for (std::uint32_t local : piece.keyOfRow) series_.keyOfRow.push_back(number[local]);
    }
    series_.rows += piece.values.size();
    series_.filledCells += piece.filled + piece.carriedIn.size();
    return true;
}

void RowReader::Expect(std::size_t rows) {
    series_.values.reserve(series_.rows + rows);
    if (series_.keyColumn) series_.keyOfRow.reserve(series_.rows + rows);
}

namespace {

// A writer's work on the rows of a piece, held until it is written, is
// best much smaller than the piece: the rows are marked more finely.
constexpr std::size_t MarksPerPiece = 16;

// What a piece is read by, once the columns are chosen.
struct PieceRules {
    std::size_t markBytes;
    char delimiter;
    char decimal;
    FillMode fill;
    std::size_t fieldCount;
    std::size_t column;
    std::optional<std::size_t> keyColumn;
};

// The records of text that start in [begin, limit), begin being the start of
// a record, read into piece by the rules that RowReader::TakeRow applies.
void ReadPiece(std::string_view text, std::size_t begin, std::size_t limit, const PieceRules &rules, Piece &piece) {
    piece = Piece();
    piece.begin = begin;
    const std::size_t keyCount = rules.keyColumn ? 0 : 1;  // without --by, one series
    piece.lastValid.assign(keyCount, 0.0f);
    piece.haveValid.assign(keyCount, 0);
    CsvScanner scanner(text.substr(begin), rules.delimiter, 0);
    Record record;
    std::unordered_map<std::string_view, std::uint32_t> numbers;
    std::size_t nextMark = begin;
    // Room for a row in every 8 bytes, which rows seldom undercut: the
    // vectors then rarely grow, and are large enough to be given back to
    // the system, not kept by the thread, once the series has taken them.
    piece.values.reserve((limit - begin) / 8 + 1);
    if (rules.keyColumn) piece.keyOfRow.reserve((limit - begin) / 8 + 1);
    try {
        while (begin + scanner.Offset() < limit) {
            const std::size_t at = begin + scanner.Offset();
            if (!scanner.Next(record)) break;
            if (record.Blank()) {
                if (piece.blankOffset == std::string_view::npos) {
                    piece.blankOffset = at;
                    piece.blankLine = record.line;
                }
                continue;
            }
            piece.anyRow = true;
            if (at >= nextMark) {
                piece.marks.push_back({at, piece.values.size()});
                nextMark = at + rules.markBytes;
            }
            if (piece.blankOffset != std::string_view::npos || record.fields.size() != rules.fieldCount) {
                piece.fault = true;
                break;
            }
            std::uint32_t key = 0;
            if (rules.keyColumn) {
                const Field &field = record.fields[*rules.keyColumn];
                std::string_view value = field.content;
                if (field.quoted && value.find('"') != std::string_view::npos) {
                    piece.unescaped.push_back(FieldValue(field));
                    value = piece.unescaped.back();
                }
                if (BlankText(value)) {
                    piece.fault = true;
                    break;
                }
                const auto found = numbers.find(value);
                if (found != numbers.end()) {
                    key = found->second;
                } else {
                    key = static_cast<std::uint32_t>(piece.keys.size());
                    numbers.emplace(value, key);
                    piece.keys.push_back(value);
                    piece.lastValid.push_back(0.0f);
                    piece.haveValid.push_back(0);
                }
            }
            const Cell cell = ParseCell(record.fields[rules.column].content, rules.decimal);
            if (cell.kind == CellKind::NotANumber) {
                piece.fault = true;
                break;
            }
            float value = cell.value;
            switch (FateOf(cell.kind, rules.fill, piece.haveValid[key] != 0)) {
                case CellFate::Own:
                    piece.lastValid[key] = value;
                    piece.haveValid[key] = 1;
                    break;
                case CellFate::Carried:
                    value = piece.lastValid[key];
                    ++piece.filled;
                    break;
                case CellFate::Refused:
                    // Unless a valid value comes before the piece.
                    if (FateOf(cell.kind, rules.fill, true) != CellFate::Carried) {
                        piece.fault = true;
                    } else {
                        piece.carriedIn.push_back(piece.values.size());
                    }
                    break;
            }
            if (piece.fault) break;
            piece.values.push_back(value);
            if (rules.keyColumn) piece.keyOfRow.push_back(key);
        }
    } catch (const CsvSyntaxError &) {
        piece.fault = true;
    }
    piece.end = begin + scanner.Offset();
    piece.lines = scanner.Line();
}

// The start of the first line that begins at or after each multiple of
// step past from: where pieces are guessed to start. A guess may fall
// inside a quoted field that holds line endings; the reading finds out.
std::vector<std::size_t> PieceStarts(std::string_view text, std::size_t from, std::size_t step) {
    std::vector<std::size_t> starts{from};
    for (std::size_t nominal = from + step; nominal < text.size(); nominal += step) {
        const std::size_t ending = text.find('\n', nominal > starts.back() ? nominal : starts.back());
        if (ending == std::string_view::npos || ending + 1 >= text.size()) break;
        if (ending + 1 > starts.back()) starts.push_back(ending + 1);
    }
    return starts;
}

}  // namespace

Series ReadInPieces(std::string_view text, const std::string &source, const SeriesSettings &settings,
                    ReadingProgress &progress, bool *incomplete) {
    RowReader reader(source, settings);
    const char delimiter = settings.dialect.delimiter;
    auto readOn = [&](std::size_t from, std::size_t line) {
        TextRecords rest(text, delimiter, settings.completeRecordsOnly, from, line);
        std::size_t blankLine = 0;
        TakeRecords(reader, rest, source, progress, blankLine);
        *incomplete = rest.Incomplete();
        return reader.Finish(progress);
    };

    std::size_t blankLine = 0;
    TextRecords head(text, delimiter, settings.completeRecordsOnly);
    TakeRecords(reader, head, source, progress, blankLine, true);
    if (!reader.Settled() || head.Incomplete()) {
        *incomplete = head.Incomplete();
        return reader.Finish(progress);
    }
    std::size_t at = head.Offset(), line = head.Line();

    const Series &read = reader.Read();
    const std::size_t pieceBytes = settings.pieceBytes > 0 ? settings.pieceBytes : 1;
    const PieceRules rules{pieceBytes / MarksPerPiece > 0 ? pieceBytes / MarksPerPiece : 1,
                           delimiter,
                           settings.dialect.decimal,
                           settings.fill,
                           read.fieldCount,
                           read.column,
                           read.keyColumn};
    const std::vector<std::size_t> starts = PieceStarts(text, at, pieceBytes);
    auto limitOf = [&](std::size_t i) { return i + 1 < starts.size() ? starts[i + 1] : text.size(); };
    std::vector<Piece> pieces(starts.size());
    settings.runTasks(pieces.size(), [&](std::size_t i) { ReadPiece(text, starts[i], limitOf(i), rules, pieces[i]); });

    std::size_t expected = read.rows;
    for (const Piece &piece : pieces) expected += piece.values.size();
    reader.Expect(expected - read.rows);
    // Trailing blank lines so far: a fault once a row follows them.
    std::size_t blankOffset = std::string_view::npos, blankAt = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        Piece &piece = pieces[i];
        if (at >= limitOf(i)) {  // a record before it runs past its end
            piece = Piece();
            continue;
        }
        if (at != starts[i]) ReadPiece(text, at, limitOf(i), rules, piece);
        if (blankOffset != std::string_view::npos && (piece.anyRow || piece.fault)) return readOn(blankOffset, blankAt);
        if (piece.fault || !reader.Absorb(piece)) return readOn(at, line);
        if (piece.blankOffset != std::string_view::npos && blankOffset == std::string_view::npos) {
            blankOffset = piece.blankOffset;
            blankAt = line + piece.blankLine;
        }
        at = piece.end;
        line += piece.lines;
        piece = Piece();
        progress.Update("reading", expected, reader.Read().rows,
                        static_cast<double>(at) / static_cast<double>(text.size()));
    }
    *incomplete = false;
    return reader.Finish(progress);
}

}  // namespace cli
