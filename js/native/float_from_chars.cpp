// The float reading of std::from_chars (chars_format::general) for the
// WebAssembly build, whose C++ library (emscripten 3.1.6's libc++) has
// from_chars for integers only. The same text is accepted, the same prefix
// consumed and the same float produced: the decimal rounded once, to the
// nearest float, ties to even; a nonzero decimal whose nearest float is zero
// or an infinity is result_out_of_range with value untouched, as the native
// library reports it. js/test/numbers.test.js holds it to the native build.
//
// Two ways to the float. Most cells (up to 19 significant digits and a
// power of ten within 10^±22) take Clinger's: the digits and the power of
// ten are exact doubles, so one IEEE multiplication or division rounds the
// decimal once, to the nearest double d. Rounding d to float is a second
// rounding, which differs from rounding the decimal itself only when d
// lands exactly on the midpoint of two floats (the midpoints, 25 bits, are
// doubles, and rounding to double never crosses one). Those, and every
// other cell, take the exact way: a float within one step of the decimal,
// then the decimal compared exactly, in big integers, with the midpoints
// around that float. (The C library's strtof is no help: musl's rounds
// some decimals near the midpoints of subnormal floats to the wrong side.)
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace cli {

std::from_chars_result FloatFromChars(const char *first, const char *last, float &value);

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether [p, last) starts with word (lowercase letters), ignoring ASCII case.
bool StartsWithWord(const char *p, const char *last, const char *word) {
    for (; *word != '\0'; ++word, ++p) {
        if (p == last) return false;
        char c = *p >= 'A' && *p <= 'Z' ? static_cast<char>(*p - 'A' + 'a') : *p;
        if (c != *word) return false;
    }
    return true;
}

// A digit, a letter or '_': what nan(...) may hold.
bool IsNanChar(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The decimal's significant digits, as written, and the power of ten of the
// last one: value = digits * 10^exponent, plus less than one unit of the
// last digit when inexact (a nonzero digit past the kept ones).
//
// 200 digits are enough to decide: a float midpoint (2m+1) * 2^j, j >= -150,
// has at most 113 significant digits and is a whole number of units of the
// 200th digit of any decimal near it, so a decimal cut there is above, below
// or on a midpoint when the whole one is (on it only when nothing was cut).
struct Decimal {
    static constexpr int MaxDigits = 200;
    char digits[MaxDigits];
    int count = 0;
    long long exponent = 0;
    bool inexact = false;

    // The power of ten of the leading digit.
    long long Leading() const { return count - 1 + exponent; }
};

// A non-negative integer of up to Capacity 32-bit words, for the exact
// comparison; the sizes are bounded by the ranges checked before it (about
// 950 bits at most).
class BigNumber {
public:
    explicit BigNumber(std::uint64_t value) {
        while (value != 0) {
            words_[size_++] = static_cast<std::uint32_t>(value);
            value >>= 32;
        }
    }

    void MultiplyAdd(std::uint32_t factor, std::uint32_t addend) {
        std::uint64_t carry = addend;
        for (std::size_t i = 0; i < size_; ++i) {
            const std::uint64_t product = std::uint64_t{words_[i]} * factor + carry;
            words_[i] = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
        if (carry != 0) Append(static_cast<std::uint32_t>(carry));
    }

    void MultiplyByPowerOfTen(long long power) {
        for (; power >= 9; power -= 9) MultiplyAdd(1000000000u, 0);
        std::uint32_t rest = 1;
        for (; power > 0; --power) rest *= 10;
        MultiplyAdd(rest, 0);
    }

    void ShiftLeft(long long bits) {
        if (size_ == 0) return;
        for (; bits >= 32; bits -= 32) {
            Append(0);
            std::memmove(words_ + 1, words_, (size_ - 1) * sizeof words_[0]);
            words_[0] = 0;
        }
        if (bits > 0) MultiplyAdd(std::uint32_t{1} << bits, 0);
    }

    // The sign of a - b.
    static int Compare(const BigNumber &a, const BigNumber &b) {
        if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
        for (std::size_t i = a.size_; i-- > 0;) {
            if (a.words_[i] != b.words_[i]) return a.words_[i] < b.words_[i] ? -1 : 1;
        }
        return 0;
    }

private:
    static constexpr std::size_t Capacity = 48;

    void Append(std::uint32_t word) {
        if (size_ == Capacity) throw std::overflow_error("float_from_chars: a number past its bounds");
        words_[size_++] = word;
    }

    std::uint32_t words_[Capacity] = {};
    std::size_t size_ = 0;
};

// The sign of decimal - midpoint, exactly; midpoint is a positive double.
int CompareWithMidpoint(const Decimal &decimal, double midpoint) {
    int binaryExponent = 0;
    const double fraction = std::frexp(midpoint, &binaryExponent);
    // midpoint = significand * 2^power, exactly.
    const auto significand = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    const long long power = binaryExponent - 53;

    BigNumber left(0);
    for (int i = 0; i < decimal.count; ++i) {
        left.MultiplyAdd(10, static_cast<std::uint32_t>(decimal.digits[i] - '0'));
    }
    BigNumber right(significand);
    if (decimal.exponent > 0) left.MultiplyByPowerOfTen(decimal.exponent);
    if (decimal.exponent < 0) right.MultiplyByPowerOfTen(-decimal.exponent);
    if (power > 0) right.ShiftLeft(power);
    if (power < 0) left.ShiftLeft(-power);
    const int sign = BigNumber::Compare(left, right);
    return sign == 0 && decimal.inexact ? 1 : sign;
}

// Of two adjacent floats, the one with an even significand; the infinity
// past the largest float counts as one with an even significand.
float EvenOf(float a, float b) {
    std::uint32_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    return (bits & 1) == 0 ? a : b;
}

// The nearest float (or an infinity) to a positive decimal whose leading
// digit is at 10^-46 to 10^38, by exact comparison.
float ExactNearestFloat(const Decimal &decimal) {
    // A start within a step or so of the nearest float: the first 19 digits
    // times a power of ten, both within a few units of the last place of a
    // double.
    const int used = decimal.count < 19 ? decimal.count : 19;
    std::uint64_t leading = 0;
    for (int i = 0; i < used; ++i) leading = leading * 10 + static_cast<std::uint64_t>(decimal.digits[i] - '0');
    const double start = static_cast<double>(leading) *
                         std::pow(10.0, static_cast<double>(decimal.exponent + (decimal.count - used)));
    float f = static_cast<float>(start);
    if (std::isinf(f)) f = FLT_MAX;
    // The midpoints are doubles: floats have 24 bits, midpoints 25. The one
    // past the largest float is the one to 2^128, which rounds to infinity.
    for (;;) {
        const float up = std::nextafter(f, HUGE_VALF);
        const double upValue = std::isinf(up) ? std::ldexp(1.0, 128) : static_cast<double>(up);
        const int aboveUp = CompareWithMidpoint(decimal, (static_cast<double>(f) + upValue) / 2);
        if (aboveUp > 0) {
            if (std::isinf(up)) return up;
            f = up;
            continue;
        }
        if (aboveUp == 0) return EvenOf(f, up);
        if (f == 0.0f) return f;
        const float down = std::nextafter(f, 0.0f);
        const int aboveDown = CompareWithMidpoint(decimal, (static_cast<double>(down) + static_cast<double>(f)) / 2);
        if (aboveDown < 0) {
            f = down;
            continue;
        }
        return aboveDown == 0 ? EvenOf(down, f) : f;
    }
}

// 10^0 .. 10^22, each exactly a double (5^22 < 2^53).
constexpr double ExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int LargestExactPower = 22;
constexpr std::uint64_t LargestExactInteger = std::uint64_t{1} << 53;

// The nearest float to a positive decimal by Clinger's way, or false when
// that way cannot tell it (see the top of the file).
bool FastNearestFloat(const Decimal &decimal, float &nearest) {
    if (decimal.inexact || decimal.count > 19 || decimal.exponent < -LargestExactPower ||
        decimal.exponent > LargestExactPower) {
        return false;
    }
    std::uint64_t significand = 0;
    for (int i = 0; i < decimal.count; ++i) {
        significand = significand * 10 + static_cast<std::uint64_t>(decimal.digits[i] - '0');
    }
    if (significand > LargestExactInteger) return false;
    const double digits = static_cast<double>(significand);
    const double d = decimal.exponent < 0 ? digits / ExactPowersOfTen[-decimal.exponent]
                                          : digits * ExactPowersOfTen[decimal.exponent];
    const float f = static_cast<float>(d);
    const double back = static_cast<double>(f);
    if (back != d) {
        // d is positive and well inside the normal floats: 10^-22 to 2^53 * 10^22.
        const float neighbour = std::nextafter(f, d > back ? HUGE_VALF : 0.0f);
        const double midpoint = (back + static_cast<double>(neighbour)) / 2;
        if (d == midpoint) return false;
    }
    nearest = f;
    return true;
}

// Adds a digit of the significand, after the point or not.
void TakeDigit(Decimal &decimal, char digit, bool afterPoint) {
    if (decimal.count == 0 && digit == '0') {
        if (afterPoint) --decimal.exponent;
        return;
    }
    if (decimal.count < Decimal::MaxDigits) {
        decimal.digits[decimal.count++] = digit;
        if (afterPoint) --decimal.exponent;
    } else {
        decimal.inexact = decimal.inexact || digit != '0';
        if (!afterPoint) ++decimal.exponent;
    }
}

}  // namespace

std::from_chars_result FloatFromChars(const char *first, const char *last, float &value) {
    const char *p = first;
    const bool negative = p != last && *p == '-';
    if (negative) ++p;

    if (StartsWithWord(p, last, "inf")) {
        p += 3;
        if (StartsWithWord(p, last, "inity")) p += 5;
        value = negative ? -HUGE_VALF : HUGE_VALF;
        return {p, std::errc()};
    }
    if (StartsWithWord(p, last, "nan")) {
        p += 3;
        if (p != last && *p == '(') {
            const char *close = p + 1;
            while (close != last && IsNanChar(*close)) ++close;
            if (close != last && *close == ')') p = close + 1;
        }
        value = negative ? -std::nanf("") : std::nanf("");
        return {p, std::errc()};
    }

    Decimal decimal;
    bool anyDigit = false;
    for (; p != last && IsDigit(*p); ++p) {
        anyDigit = true;
        TakeDigit(decimal, *p, false);
    }
    if (p != last && *p == '.') {
        ++p;
        for (; p != last && IsDigit(*p); ++p) {
            anyDigit = true;
            TakeDigit(decimal, *p, true);
        }
    }
    if (!anyDigit) return {first, std::errc::invalid_argument};
    // An exponent needs a digit; "1e" and "1e+" end before the 'e'.
    if (p != last && (*p == 'e' || *p == 'E')) {
        const char *q = p + 1;
        const bool negativeExponent = q != last && *q == '-';
        if (q != last && (*q == '-' || *q == '+')) ++q;
        if (q != last && IsDigit(*q)) {
            long long written = 0;
            for (; q != last && IsDigit(*q); ++q) {
                // Saturated where the native library's reader saturates it.
                if (written < 0x10000000) written = written * 10 + (*q - '0');
            }
            decimal.exponent += negativeExponent ? -written : written;
            p = q;
        }
    }

    if (decimal.count == 0) {
        value = negative ? -0.0f : 0.0f;
        return {p, std::errc()};
    }
    // Trailing zeros of an exact decimal only scale it.
    while (!decimal.inexact && decimal.digits[decimal.count - 1] == '0') {
        --decimal.count;
        ++decimal.exponent;
    }
    float magnitude = 0.0f;
    if (!FastNearestFloat(decimal, magnitude)) {
        // Below 10^-46 the nearest float is zero (the smallest is 1.4e-45,
        // and half of it rounds to zero), from 10^39 an infinity.
        if (decimal.Leading() < -46 || decimal.Leading() > 38) return {p, std::errc::result_out_of_range};
        magnitude = ExactNearestFloat(decimal);
        if (magnitude == 0.0f || std::isinf(magnitude)) return {p, std::errc::result_out_of_range};
    }
    value = negative ? -magnitude : magnitude;
    return {p, std::errc()};
}

}  // namespace cli
