// Unit tests of the tool's parts that the command line cannot show directly:
// the float each spelling becomes, how records split, when progress appears,
// the row limit and the file of many keys' states.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "reading/csv_scanner.h"
#include "reading/failure.h"
#include "state/keyed_state_format.h"
#include "state/run_state_format.h"
#include "reading/message_text.h"
#include "reading/number_parsing.h"
#include "output/progress.h"
#include "reading/series_reader.h"
#include "output/output_file.h"
#include "output/result_writer.h"
#include "reading/key_table.h"
#include "work_threads.h"

namespace cli {
namespace {

TEST(ParseCell, RoundsEachSpellingToTheNearestFloat) {
    struct Case {
        const char *text;
        float expected;
    };
    const Case cases[] = {
        {"28", 28.0f},
        {"-2.5e-3", -0.0025f},
        {" \t+3 \t", 3.0f},
        {".5", 0.5f},
        {"5.", 5.0f},
        {"1E5", 100000.0f},
        {"0.1", 0.1f},
    };
    for (const Case &c : cases) {
        Cell cell = ParseCell(c.text);
        EXPECT_EQ(cell.kind, CellKind::Finite) << c.text;
        EXPECT_EQ(cell.value, c.expected) << c.text;
    }
    // Just above the midpoint of 1 and the next float: one rounding gives the
    // upper float; rounding to double first lands on the midpoint itself,
    // which then ties to 1.
    EXPECT_EQ(ParseCell("1.00000005960464477539062500001").value, std::nextafter(1.0f, 2.0f));
    EXPECT_EQ(ParseCell("1.000000059604644775390625").value, 1.0f);  // the midpoint: ties to even
    EXPECT_EQ(ParseCell("3.4028235e38").value, FLT_MAX);
    EXPECT_EQ(ParseCell("1e-45").value, std::nextafter(0.0f, 1.0f));
}

TEST(ParseCell, TellsUnderflowFromOverflow) {
    for (const char *tiny : {"1e-50", "-1e-50", "1e-400", "0.000000000000000000000000000000000000000000000000001",
                             "100e-50"}) {
        Cell cell = ParseCell(tiny);
        EXPECT_EQ(cell.kind, CellKind::Finite) << tiny;
        EXPECT_EQ(cell.value, 0.0f) << tiny;
        EXPECT_EQ(std::signbit(cell.value), tiny[0] == '-') << tiny;
    }
    for (const char *huge : {"3.4028236e38", "-1e50", "1e400", "100000000000000000000000000000000000000000",
                             "0.001e42"}) {
        EXPECT_EQ(ParseCell(huge).kind, CellKind::TooLarge) << huge;
    }
}

TEST(ParseCell, SortsWhatIsNotAFiniteNumber) {
    // Missing values count as numbers for header detection, so that a
    // column starting with NA is not taken for a header named NA.
    for (const char *text : {"", "   ", "NA", "na", "nA", "N/A", "n/a", "#N/A", "#NA", "#N/A N/A",
                             "<NA>", "null", "NULL", "Null", "None", "-", " - "}) {
        EXPECT_EQ(ParseCell(text).kind, CellKind::Missing) << text;
        EXPECT_TRUE(IsNumberLike(text)) << text;
    }
    for (const char *text : {"nan", "NaN", "-nan", "-NaN", "nan(7)", "inf", "-Infinity", "+inf",
                             "1.#IND", "-1.#IND", "1.#QNAN", "-1.#QNAN"}) {
        EXPECT_EQ(ParseCell(text).kind, CellKind::NonFinite) << text;
        EXPECT_TRUE(IsNumberLike(text)) << text;
    }
    for (const char *text : {"abc", "1e", "1e+", "0x10", "+-1", "++1", "-+1", "--1", "+", "--",
                             "1,5", "1 5", "1.2.3", "12abc", "N/A/", "nul", "<NA", "-NA",
                             "\xEF\xBB\xBF" "1"}) {
        EXPECT_EQ(ParseCell(text).kind, CellKind::NotANumber) << text;
        EXPECT_FALSE(IsNumberLike(text)) << text;
    }
}

TEST(ParseCell, ReadsADecimalCommaAndRefusesAPointBesideIt) {
    struct Case {
        const char *text;
        CellKind kind;
        float value;
    };
    const Case cases[] = {
        {"100,25", CellKind::Finite, 100.25f},
        {" -2,5e-3 ", CellKind::Finite, -0.0025f},
        {",5", CellKind::Finite, 0.5f},
        {"7", CellKind::Finite, 7.0f},
        {"0,1", CellKind::Finite, 0.1f},
        {"1,00000005960464477539062500001", CellKind::Finite, std::nextafter(1.0f, 2.0f)},
        {"1.5", CellKind::NotANumber, 0.0f},      // a point in a decimal-comma file
        {"1.234,5", CellKind::NotANumber, 0.0f},  // thousands separators are not read
        {"1,2,3", CellKind::NotANumber, 0.0f},
        {"N/A", CellKind::Missing, 0.0f},
        {"1.#IND", CellKind::NonFinite, 0.0f},
        {"1e39", CellKind::TooLarge, 0.0f},
    };
    for (const Case &c : cases) {
        Cell cell = ParseCell(c.text, ',');
        EXPECT_EQ(cell.kind, c.kind) << c.text;
        if (c.kind == CellKind::Finite) {
            EXPECT_EQ(cell.value, c.value) << c.text;
        }
    }
    // A long cell is parsed from a copy on the heap, with the same result.
    std::string longNumber = "1," + std::string(200, '0') + "1";
    EXPECT_EQ(ParseCell(longNumber, ',').value, 1.0f);
    EXPECT_EQ(ParseCell("1,5", '.').kind, CellKind::NotANumber);
}

TEST(DisplayCell, EscapesControlBytesAndCutsLongCells) {
    EXPECT_EQ(DisplayCell("a\tb\x01"), "'a\\x09b\\x01'");
    std::string longCell(100, 'x');
    EXPECT_EQ(DisplayCell(longCell), "'" + std::string(40, 'x') + "'... (100 bytes)");
    // A two-byte character straddling the cut is left out whole.
    std::string accented = std::string(39, 'a') + "\xC3\xA9" + "zzz";
    EXPECT_EQ(DisplayCell(accented), "'" + std::string(39, 'a') + "'... (44 bytes)");
    // Valid UTF-8 is shown as it is; every byte of anything else is escaped:
    // a stray continuation byte, a truncated sequence, an overlong form, an
    // encoded surrogate, a code point past U+10FFFF.
    EXPECT_EQ(DisplayCell("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), "'\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80'");
    EXPECT_EQ(DisplayCell("a\x80" "b\xE2\x82" "c\xC0\xAF" "d\xED\xA0\x80" "e\xF4\x90\x80\x80"),
              "'a\\x80b\\xe2\\x82c\\xc0\\xafd\\xed\\xa0\\x80e\\xf4\\x90\\x80\\x80'");
    // The cut counts an escaped byte as the one byte it was: 40 of them fit.
    std::string escapedBytes;
    for (int i = 0; i < 40; ++i) escapedBytes += "\\x80";
    EXPECT_EQ(DisplayCell(std::string(41, '\x80')), "'" + escapedBytes + "'... (41 bytes)");
}

TEST(CsvScanner, SplitsQuotedFieldsAndKeepsLineNumbers) {
    CsvScanner scanner("a,\"b,\"\"c\"\"\nd\"\r\n\"\"\n\r\nlast\r");
    Record record;
    ASSERT_TRUE(scanner.Next(record));
    EXPECT_EQ(record.line, 1u);
    EXPECT_EQ(record.text, "a,\"b,\"\"c\"\"\nd\"");
    ASSERT_EQ(record.fields.size(), 2u);
    EXPECT_EQ(FieldValue(record.fields[1]), "b,\"c\"\nd");

    ASSERT_TRUE(scanner.Next(record));  // a quoted empty field is not a blank line
    EXPECT_EQ(record.line, 3u);
    EXPECT_FALSE(record.Blank());

    ASSERT_TRUE(scanner.Next(record));  // CRLF on its own is
    EXPECT_EQ(record.line, 4u);
    EXPECT_TRUE(record.Blank());

    ASSERT_TRUE(scanner.Next(record));  // a CR before the end is a line ending
    EXPECT_EQ(record.line, 5u);
    EXPECT_EQ(record.text, "last");
    EXPECT_FALSE(scanner.Next(record));
}

TEST(CsvScanner, SplitsOnTheGivenDelimiterOnly) {
    CsvScanner scanner("a;\"b;c\";1,5\n\t|x\n", ';');
    Record record;
    ASSERT_TRUE(scanner.Next(record));
    ASSERT_EQ(record.fields.size(), 3u);
    EXPECT_EQ(FieldValue(record.fields[1]), "b;c");
    EXPECT_EQ(record.fields[2].content, "1,5");
    ASSERT_TRUE(scanner.Next(record));
    EXPECT_EQ(record.fields.size(), 1u);
    CsvScanner tabs("a\tb\t\n", '\t');
    ASSERT_TRUE(tabs.Next(record));
    ASSERT_EQ(record.fields.size(), 3u);
    EXPECT_EQ(record.fields[2].content, "");
}

TEST(CsvScanner, KeepsACarriageReturnInsideALine) {
    CsvScanner scanner("1\r2,3\n");
    Record record;
    ASSERT_TRUE(scanner.Next(record));
    ASSERT_EQ(record.fields.size(), 2u);
    EXPECT_EQ(record.fields[0].content, "1\r2");
}

std::string Captured(std::FILE *stream) {
    std::fflush(stream);
    std::rewind(stream);
    std::string text;
    for (int c; (c = std::fgetc(stream)) != EOF;) text += static_cast<char>(c);
    return text;
}

TEST(Progress, ShowsOnlyOnATerminalForALargeSeries) {
    struct Case {
        bool terminal;
        std::size_t rows;
        bool shown;
    };
    for (Case c : {Case{false, 5000, false}, Case{true, 999, false}, Case{true, 5000, true}}) {
        std::FILE *stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        Progress progress(stream, c.terminal, 1000);
        progress.Update("reading", c.rows, c.rows / 4, 0.25);
        progress.Finish("reading", c.rows);
        progress.Computing(c.rows);
        std::string text = Captured(stream);
        std::fclose(stream);
        if (c.shown) {
            EXPECT_NE(text.find("reading  25% (1250 rows)"), std::string::npos) << text;
            EXPECT_NE(text.find("reading 100% (5000 rows)\n"), std::string::npos) << text;
            EXPECT_NE(text.find("computing"), std::string::npos) << text;
        } else {
            EXPECT_EQ(text, "");
        }
    }
}

TEST(Progress, EndsAnOpenLineWhenAPhaseFails) {
    std::FILE *stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    {
        Progress progress(stream, true, 1000);
        progress.Update("reading", 5000, 1250, 0.25);
        // No Finish: an error ends the phase, and its message comes next.
    }
    std::string text = Captured(stream);
    std::fclose(stream);
    EXPECT_EQ(text, "\rostrivane: reading  25% (1250 rows)\n");
}

TEST(ReadSeries, RefusesMoreRowsThanTheLibraryCounts) {
    std::FILE *stream = std::tmpfile();
    Progress progress(stream, false);
    SeriesSettings settings;
    settings.maxRows = 3;
    EXPECT_EQ(ReadSeries("v\n1\n2\n3\n", "in", settings, progress).values.size(), 3u);
    try {
        ReadSeries("v\n1\n2\n3\n4\n", "in", settings, progress);
        ADD_FAILURE() << "a fourth row was accepted";
    } catch (const Failure &failure) {
        EXPECT_EQ(failure.code(), ExitDataError);
        EXPECT_STREQ(failure.what(),
                     "in:5: more than 3 data rows, the most the estimator takes in one series");
    }
    std::fclose(stream);
}

// What a reading gives, as text to compare: the series and the results
// file WriteResults makes of it (on three threads), or the fault.
std::string ReadingOf(const std::string &text, const SeriesSettings &base, std::size_t pieceBytes) {
    SeriesSettings settings = base;
    KeyTable keys;
    keys.Number("k1");  // a key a saved state numbered first
    settings.keys = &keys;
    if (pieceBytes > 0) {
        settings.pieceBytes = pieceBytes;
        settings.runTasks = [](std::size_t tasks, const std::function<void(std::size_t)> &work) {
            RunOnThreads(tasks, 4, work);
        };
    }
    NoProgress quiet;
    std::string outcome;
    try {
        Series series = ReadSeries(text, "in", settings, quiet);
        outcome = "rows " + std::to_string(series.rows) + ", filled " + std::to_string(series.filledCells) +
                  (series.incompleteTail ? ", incomplete tail\n" : "\n");
        for (std::size_t row = 0; row < series.rows; ++row) {
            AppendShortestFloat(outcome, series.values[row], '.');
            if (series.keyColumn) outcome += " " + keys.Key(series.keyOfRow[row]);
            outcome += '\n';
        }
        std::FILE *file = std::tmpfile();
        {
            OutputFile output(fileno(file), "out");
            Progress progress(file, false);
            WriteResults(text, settings.dialect, series, series.values, output, progress,
                         [](std::size_t row) { return row % 7 == 3; }, true, 3);
        }
        outcome += Captured(file);
        std::fclose(file);
    } catch (const Failure &failure) {
        outcome = std::to_string(failure.code()) + " " + failure.what();
    }
    return outcome;
}

// A text cut into pieces at every size, down to a line each, reads as it
// does in one pass: the same rows, values, filled cells and key numbers,
// the same results file, or the same first fault with its global line.
TEST(ReadSeries, PiecesReadAsOnePass) {
    auto rows = [](int count, const std::function<std::string(int)> &row) {
        std::string text;
        for (int i = 0; i < count; ++i) text += row(i);
        return text;
    };
    auto value = [](int i) { return std::to_string(100 + (i * 37) % 23) + "." + std::to_string(i % 10); };
    SeriesSettings plain, filled, keyed, semicolon, arriving, few;
    filled.fill = FillMode::Previous;
    keyed.by = "k";
    keyed.fill = FillMode::Previous;
    semicolon.dialect = {';', ','};
    arriving.completeRecordsOnly = true;
    few.maxRows = 30;
    const std::string quoted = "name,close\n" + rows(40, [&](int i) {
        // Line endings and delimiters in quotes, where pieces are cut.
        return (i % 3 == 0 ? "\"a,\n" + std::string(i % 5, 'x') + "\n\"\"b\"\"\"," : "plain,") + value(i) + "\n";
    });
    struct Case {
        const char *what;
        std::string text;
        const SeriesSettings &settings;
    } cases[] = {
        {"quoted line endings and delimiters", quoted, plain},
        // A piece that starts inside such a field reads rows that are not there.
        {"rows inside quotes", "name,close\n" + rows(30, [&](int i) {
             return (i % 2 ? "\"x\nfoo," + value(i + 1) + "\nbaz\"," : "plain,") + value(i) + "\n";
         }),
         plain},
        {"CRLF", "v\r\n" + rows(40, [&](int i) { return value(i) + "\r\n"; }), plain},
        {"no header, no last line ending", rows(40, [&](int i) { return value(i) + "\n"; }) + "7", plain},
        {"fill carried into every piece", "v\n1\n" + rows(40, [&](int i) { return i % 4 ? "NA\n" : value(i) + "\n"; }),
         filled},
        {"nothing to fill from", "v\nNA\n1\n2\n" + rows(30, [&](int i) { return value(i) + "\n"; }), filled},
        {"a later fault behind an earlier one",
         "v\n" + rows(60, [&](int i) { return i == 23 ? "x\n" : i == 51 ? "1,2\n" : value(i) + "\n"; }), plain},
        {"a missing value without fill", "v\n" + rows(50, [&](int i) { return i == 44 ? "NA\n" : value(i) + "\n"; }),
         plain},
        {"a blank line inside", "v\n" + rows(40, [&](int i) { return i == 30 ? "\n" : value(i) + "\n"; }), plain},
        {"a blank line before the last row", "v\n" + rows(40, [&](int i) { return value(i) + "\n"; }) + "\n5\n", plain},
        {"blank lines at the end", "v\n" + rows(40, [&](int i) { return value(i) + "\n"; }) + "\n \n\n", plain},
        {"stray text after a quote", quoted + "\"q\"z,1\n", plain},
        {"a quote open at the end", quoted + "\"open,1\n2\n", plain},
        {"a record still arriving", quoted + "\"open,1\n2\n", arriving},
        {"keys across pieces",
         "k,v\n" + rows(60, [&](int i) {
             const std::string key = i % 5 == 4 ? "\"k\"\"" + std::to_string(i % 3) + "\"" : "k" + std::to_string(i % 4);
             return key + "," + (i % 6 == 5 ? "NA" : value(i)) + "\n";
         }),
         keyed},
        {"an empty key", "k,v\n" + rows(40, [&](int i) { return (i == 33 ? "" : "k" + std::to_string(i % 3)) + ",1\n"; }),
         keyed},
        {"a key with nothing to fill from",
         "k,v\n" + rows(40, [&](int i) { return "k" + std::to_string(i % 3) + "," + (i == 37 ? "NA" : value(i)) + "\n"; }) +
             "new,NA\n",
         keyed},
        {"semicolons and decimal commas", "a;v\n" + rows(40, [&](int i) { return "\"x;\n\";" + std::to_string(i) + ",5\n"; }),
         semicolon},
        {"more rows than allowed", "v\n" + rows(40, [&](int i) { return value(i) + "\n"; }), few},
    };
    for (const Case &c : cases) {
        const std::string onePass = ReadingOf(c.text, c.settings, 0);
        for (std::size_t pieceBytes : {1, 2, 3, 5, 8, 13, 40}) {
            EXPECT_EQ(ReadingOf(c.text, c.settings, pieceBytes), onePass) << c.what << ", pieces of " << pieceBytes;
        }
    }
}

TEST(KeyedStateFormat, EveryCutAndEveryChangedByteIsRefused) {
    // Stand-ins for the library's states: the format checks only their
    // lengths; the library checks them itself.
    const std::vector<unsigned char> first(37, 0xA5), second(5, 0x3C);
    const std::vector<unsigned char> bytes =
        EncodeKeyedStates({{"b", second.data(), second.size()}, {"a\x80", first.data(), first.size()},
                           {"a", first.data(), 0}});
    const std::vector<SavedKey> keys = DecodeKeyedStates(bytes.data(), bytes.size());
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].key, "a");  // in byte order, whatever the order given
    EXPECT_TRUE(keys[0].state.empty());
    EXPECT_EQ(keys[1].key, "a\x80");
    EXPECT_EQ(keys[1].state, first);
    EXPECT_EQ(keys[2].key, "b");
    EXPECT_EQ(keys[2].state, second);
    EXPECT_EQ(bytes.size(), 16u + 3 * 8 + 4 + 37 + 5 + 4);

    for (std::size_t size = 0; size < bytes.size(); ++size) {
        // A copy of exactly size bytes, so that a read past it is caught
        // by AddressSanitizer.
        std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_THROW(DecodeKeyedStates(cut.data(), cut.size()), KeyedStateError) << size;
    }
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        std::vector<unsigned char> changed = bytes;
        for (int bit = 0; bit < 8; ++bit) {
            changed[at] = static_cast<unsigned char>(bytes[at] ^ (1u << bit));
            EXPECT_THROW(DecodeKeyedStates(changed.data(), changed.size()), KeyedStateError) << at;
        }
    }
}

TEST(RunStateFormat, EveryCutAndEveryChangedByteIsRefused) {
    RunState state;
    state.keyed = true;
    state.column = "nclose";
    state.keyColumn = "nsymbol";
    state.results = CommittedResults{123456789012u, 0xDEADBEEFu};
    const std::vector<unsigned char> first(37, 0xA5), second(5, 0x3C);
    state.entries = {{"b", 7u, second}, {"a", std::nullopt, first}};
    const std::vector<unsigned char> bytes = EncodeRunState(state);
    const RunState read = DecodeRunState(bytes.data(), bytes.size());
    EXPECT_TRUE(read.keyed);
    EXPECT_EQ(read.column, "nclose");
    EXPECT_EQ(read.keyColumn, "nsymbol");
    ASSERT_TRUE(read.results);
    EXPECT_EQ(read.results->length, 123456789012u);
    EXPECT_EQ(read.results->tailChecksum, 0xDEADBEEFu);
    ASSERT_EQ(read.entries.size(), 2u);
    EXPECT_EQ(read.entries[0].key, "a");  // in byte order, whatever the order given
    EXPECT_FALSE(read.entries[0].digest);
    EXPECT_EQ(read.entries[0].state, first);
    EXPECT_EQ(read.entries[1].digest, std::optional<std::uint64_t>(7u));
    EXPECT_EQ(read.entries[1].state, second);

    for (std::size_t size = 0; size < bytes.size(); ++size) {
        std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_THROW(DecodeRunState(cut.data(), cut.size()), RunStateError) << size;
    }
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        std::vector<unsigned char> changed = bytes;
        for (int bit = 0; bit < 8; ++bit) {
            changed[at] = static_cast<unsigned char>(bytes[at] ^ (1u << bit));
            EXPECT_THROW(DecodeRunState(changed.data(), changed.size()), RunStateError) << at;
        }
    }
}

}  // namespace
}  // namespace cli
