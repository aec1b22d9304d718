#include "number_parsing.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace cli {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool IsNotAvailable(std::string_view text) {
    return text.size() == 2 && (text[0] == 'N' || text[0] == 'n') &&
           (text[1] == 'A' || text[1] == 'a');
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

}  // namespace

Cell ParseCell(std::string_view text) {
    text = Trim(text);
    if (text.empty() || IsNotAvailable(text)) return {CellKind::Missing, 0.0f};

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
    std::from_chars_result result =
        std::from_chars(digits.data(), end, value, std::chars_format::general);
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

bool IsNumber(std::string_view text) {
    CellKind kind = ParseCell(text).kind;
    return kind == CellKind::Finite || kind == CellKind::NonFinite || kind == CellKind::TooLarge;
}

}  // namespace cli
