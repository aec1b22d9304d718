#include "reading/number_parsing.h"

#include <charconv>
#include <cmath>
#include <system_error>
#include <vector>

#include "reading/text.h"

namespace cli {

// std::from_chars(first, last, value, std::chars_format::general). The
// C++ library of the WebAssembly build (emscripten's libc++) has no float
// from_chars; that build links js/native/float_from_chars.cpp instead,
// which gives the same bits.
#ifdef __EMSCRIPTEN__
std::from_chars_result FloatFromChars(const char *first, const char *last, float &value);
#else
static std::from_chars_result FloatFromChars(const char *first, const char *last, float &value) {
    return std::from_chars(first, last, value, std::chars_format::general);
}
#endif

namespace {

// Every cell is compared with these spellings: they are measured once, not
// on each comparison.
bool IsMissingSpelling(std::string_view text) {
    static const std::vector<std::string_view> spellings = [] {
        std::vector<std::string_view> measured;
        for (const char *const *spelling = MissingSpellings; *spelling; ++spelling) measured.emplace_back(*spelling);
        return measured;
    }();
    for (std::string_view spelling : spellings) {
        if (EqualIgnoringAsciiCase(text, spelling)) return true;
    }
    return false;
}

// NaN as the C runtime of older Windows compilers printed it; from_chars
// reads the other spellings (nan, NaN, -nan, nan(...)) itself.
bool IsWindowsNaN(std::string_view text) {
    static constexpr std::string_view Spellings[] = {"1.#ind", "-1.#ind", "1.#qnan", "-1.#qnan"};
    for (std::string_view spelling : Spellings) {
        if (EqualIgnoringAsciiCase(text, spelling)) return true;
    }
    return false;
}

// The power of ten of the leading non-zero digit of a decimal that from_chars
// has accepted: negative for a magnitude below 1. Only its sign is used, to
// tell a value too small for a float from one too large.
long long DecimalExponent(std::string_view number) {
    std::size_t i = 0;
    if (i < number.size() && number[i] == '-') ++i;
    while (i < number.size() && number[i] == '0') ++i;
    long long position = -1;
    bool nonZeroInteger = false;
    while (i < number.size() && number[i] >= '0' && number[i] <= '9') {
        nonZeroInteger = true;
        ++position;
        ++i;
    }
    if (i < number.size() && number[i] == '.') {
        ++i;
        if (!nonZeroInteger) {
            while (i < number.size() && number[i] == '0') {
                --position;
                ++i;
            }
        }
        while (i < number.size() && number[i] >= '0' && number[i] <= '9') ++i;
    }
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        bool negative = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '-' || number[i] == '+')) ++i;
        long long exponent = 0;
        for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
            if (exponent < 1000000000LL) exponent = exponent * 10 + (number[i] - '0');
        }
        position += negative ? -exponent : exponent;
    }
    return position;
}

Cell ParseNumber(std::string_view text) {
    // from_chars takes a leading '-' but not '+'; a '+' is accepted here when
    // a digit, a point or a letter (inf, nan) follows, never a second sign.
    std::string_view digits = text;
    if (digits.front() == '+') {
        digits.remove_prefix(1);
        if (digits.empty() || digits.front() == '-' || digits.front() == '+') {
            return {CellKind::NotANumber, 0.0f};
        }
    }
    const char *end = digits.data() + digits.size();
    float value = 0.0f;
    // Parsing straight to float rounds the decimal once, to the nearest float;
    // going through double would round twice and can land one float off.
    std::from_chars_result result = FloatFromChars(digits.data(), end, value);
    if (result.ptr != end || result.ec == std::errc::invalid_argument) {
        return {CellKind::NotANumber, 0.0f};
    }
    if (result.ec == std::errc::result_out_of_range) {
        // The parser leaves value unset when the nearest float is zero or an
        // infinity. Zero is an ordinary value; an infinity is non-finite.
        if (DecimalExponent(digits) < 0) {
            return {CellKind::Finite, digits.front() == '-' ? -0.0f : 0.0f};
        }
        return {CellKind::TooLarge, 0.0f};
    }
    if (!std::isfinite(value)) return {CellKind::NonFinite, 0.0f};
    return {CellKind::Finite, value};
}

// The number with its decimal comma read as a point. A cell that holds a
// point as well is refused: in such files it is a thousands separator, and
// 1.234,5 read any other way would be silently wrong.
Cell ParseDecimalCommaNumber(std::string_view text) {
    if (text.find('.') != std::string_view::npos) return {CellKind::NotANumber, 0.0f};
    std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return ParseNumber(text);
    // Numbers are short; a long cell is copied to the heap.
    char local[128];
    std::string heap;
    char *copy = local;
    if (text.size() > sizeof local) {
        heap.assign(text);
        copy = heap.data();
    } else {
        text.copy(local, text.size());
    }
    copy[comma] = '.';
    return ParseNumber(std::string_view(copy, text.size()));
}

}  // namespace

const char *const MissingSpellings[] = {"na", "n/a", "#n/a", "#na", "#n/a n/a", "<na>",
                                        "null", "none", "-", nullptr};

Cell ParseCell(std::string_view text, char decimalMark) {
    text = TrimBlanks(text);
    if (text.empty() || IsMissingSpelling(text)) return {CellKind::Missing, 0.0f};
    if (IsWindowsNaN(text)) return {CellKind::NonFinite, 0.0f};
    return decimalMark == ',' ? ParseDecimalCommaNumber(text) : ParseNumber(text);
}

bool IsNumberLike(std::string_view text, char decimalMark) {
    return ParseCell(text, decimalMark).kind != CellKind::NotANumber;
}

}  // namespace cli
