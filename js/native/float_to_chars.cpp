// The float writing of std::to_chars(first, last, value) (the shortest form)
// for the WebAssembly build, whose C++ library (emscripten 3.1.6's libc++)
// has to_chars for integers only. The same characters as the native
// library's: the fewest significant digits that read back as the same float,
// the nearest such decimal, ties to the even digit; written as a plain
// decimal or with an exponent (d.ddde+XX), whichever is shorter, the plain
// one on a tie in length, a whole number with all its digits exact. js/test
// holds it to the native build (numbers.test.js) and the tool (csv.test.js).
//
// The way is exact and plain rather than fast: the float's whole decimal
// expansion (at most 112 significant digits, in base-10^9 words), and its
// roundings to a number of digits read back with FloatFromChars (exact, and
// what the reader itself reads with). A float that some n-digit decimal
// gives is given by one of n + 1 digits, so the fewest is found by going
// down from a count that reads back, or up from one that does not.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace cli {

std::from_chars_result FloatFromChars(const char *first, const char *last, float &value);

namespace {

// A positive finite float as digits[0..count) * 10^exponent, digits with no
// leading or trailing zero.
struct Decimal {
    char digits[120];
    int count = 0;
    int exponent = 0;
};

constexpr std::uint32_t WordBase = 1000000000;  // a word holds 9 decimal digits

// words[0..size) (least significant first) multiplied by factor, where
// factor * (WordBase - 1) + carry stays within 64 bits.
void Multiply(std::uint32_t *words, int &size, std::uint64_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < size; ++i) {
        const std::uint64_t product = words[i] * factor + carry;
        words[i] = static_cast<std::uint32_t>(product % WordBase);
        carry = product / WordBase;
    }
    while (carry != 0) {
        words[size++] = static_cast<std::uint32_t>(carry % WordBase);
        carry /= WordBase;
    }
}

// m * 2^q exactly: m * 2^q itself for q >= 0, else m * 5^-q * 10^q.
Decimal ExactDecimal(std::uint32_t m, int q) {
    // 2^24 * 5^149 < 10^112 and 2^24 * 2^104 < 10^39: 13 words at most.
    std::uint32_t words[16] = {m % WordBase, m / WordBase};
    int size = words[1] != 0 ? 2 : 1;
    Decimal exact;
    if (q >= 0) {
        for (int left = q; left > 0; left -= 29) Multiply(words, size, std::uint64_t{1} << (left < 29 ? left : 29));
    } else {
        constexpr std::uint64_t FivePow13 = 1220703125;
        std::uint64_t power = 1;
        for (int left = -q; left > 0; --left) {
            power *= 5;
            if (power == FivePow13 || left == 1) {
                Multiply(words, size, power);
                power = 1;
            }
        }
        exact.exponent = q;
    }
    char text[16 * 9 + 1];
    int length = 0;
    for (int i = size - 1; i >= 0; --i) {
        char group[9];
        std::uint32_t word = words[i];
        for (int d = 8; d >= 0; --d) {
            group[d] = static_cast<char>('0' + word % 10);
            word /= 10;
        }
        int from = 0;
        if (i == size - 1) {
            while (from < 8 && group[from] == '0') ++from;
        }
        for (int d = from; d < 9; ++d) text[length++] = group[d];
    }
    while (length > 1 && text[length - 1] == '0') {
        --length;
        ++exact.exponent;
    }
    std::memcpy(exact.digits, text, static_cast<std::size_t>(length));
    exact.count = length;
    return exact;
}

bool ReadsBack(const Decimal &decimal, float value) {
    char text[40];
    std::memcpy(text, decimal.digits, static_cast<std::size_t>(decimal.count));
    int length = decimal.count;
    text[length++] = 'e';
    std::to_chars_result written = std::to_chars(text + length, text + sizeof text, decimal.exponent);
    float read = 0.0f;
    const std::from_chars_result parsed = FloatFromChars(text, written.ptr, read);
    return parsed.ec == std::errc() && read == value;
}

void TrimZeros(Decimal &decimal) {
    while (decimal.count > 1 && decimal.digits[decimal.count - 1] == '0') {
        --decimal.count;
        ++decimal.exponent;
    }
}

// The n-digit decimal of exact (n < exact.count) that reads back as value
// and is nearest to it, ties to the even digit, into *chosen; false when
// neither the one below value nor the one above reads back. The nearer is
// tried first: only when it does not read back can the other still (where
// value is a power of two, and the floats below it twice as close).
bool Rounded(const Decimal &exact, int n, float value, Decimal *chosen) {
    Decimal below;
    std::memcpy(below.digits, exact.digits, static_cast<std::size_t>(n));
    below.count = n;
    below.exponent = exact.exponent + exact.count - n;
    Decimal above = below;
    int i = n - 1;
    while (i >= 0 && above.digits[i] == '9') above.digits[i--] = '0';
    if (i >= 0) {
        ++above.digits[i];
    } else {  // 99..9 up to 100..0
        above.digits[0] = '1';
        above.count = 1;
        above.exponent += n;
    }
    // The digits dropped against one half of the last kept digit's unit
    // (exact has no trailing zero, so more digits after a 5 mean more).
    const char first = exact.digits[n];
    const bool half = first == '5' && exact.count == n + 1;
    const bool up = first > '5' || (first == '5' && !half) || (half && (exact.digits[n - 1] - '0') % 2 == 1);
    TrimZeros(below);
    TrimZeros(above);
    const Decimal &nearer = up ? above : below, &farther = up ? below : above;
    if (ReadsBack(nearer, value)) {
        *chosen = nearer;
    } else if (ReadsBack(farther, value)) {
        *chosen = farther;
    } else {
        return false;
    }
    return true;
}

// The shortest decimal that reads back as value, from its exact one: from
// 7 digits (the most common count) down while fewer read back, or up until
// more do.
Decimal Shortest(const Decimal &exact, float value) {
    Decimal shortest = exact, candidate;
    if (exact.count > 7) {
        if (!Rounded(exact, 7, value, &shortest)) {
            for (int n = 8; n < exact.count; ++n) {
                if (Rounded(exact, n, value, &candidate)) return candidate;
            }
            return exact;
        }
    }
    for (int n = shortest.count - 1; n >= 1; --n) {
        if (!Rounded(exact, n, value, &candidate)) break;
        shortest = candidate;
    }
    return shortest;
}

char *Append(char *out, const char *text, std::size_t size) {
    std::memcpy(out, text, size);
    return out + size;
}

}  // namespace

std::to_chars_result FloatToChars(char *first, char *last, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    char text[64];
    char *out = text;
    if (bits >> 31 != 0) *out++ = '-';
    const std::uint32_t field = (bits >> 23) & 0xff, fraction = bits & 0x7fffff;
    const float magnitude = value < 0.0f ? -value : value;
    if (field == 0xff) {
        out = fraction != 0 ? Append(out, "nan", 3) : Append(out, "inf", 3);
    } else if (field == 0 && fraction == 0) {
        *out++ = '0';
    } else {
        const std::uint32_t m = field == 0 ? fraction : fraction | 0x800000;
        const int q = field == 0 ? -149 : static_cast<int>(field) - 150;
        const Decimal exact = ExactDecimal(m, q);
        const Decimal shortest = Shortest(exact, magnitude);
        const int n = shortest.count, power = shortest.exponent + n - 1;
        const int absolute = power < 0 ? -power : power;
        const int scientificLength = n + (n > 1 ? 1 : 0) + 2 + (absolute >= 100 ? 3 : 2);
        const int plainLength = shortest.exponent >= 0 ? n + shortest.exponent : power >= 0 ? n + 1 : n + 1 - power;
        if (plainLength > scientificLength) {
            *out++ = shortest.digits[0];
            if (n > 1) {
                *out++ = '.';
                out = Append(out, shortest.digits + 1, static_cast<std::size_t>(n - 1));
            }
            *out++ = 'e';
            *out++ = power < 0 ? '-' : '+';
            if (absolute < 10) *out++ = '0';
            out = std::to_chars(out, text + sizeof text, absolute).ptr;
        } else if (shortest.exponent >= 0) {
            // A whole number is written with its exact digits, as printf
            // would, not the shortest digits padded with zeros.
            out = Append(out, exact.digits, static_cast<std::size_t>(exact.count));
            for (int i = 0; i < exact.exponent; ++i) *out++ = '0';
        } else if (power >= 0) {
            out = Append(out, shortest.digits, static_cast<std::size_t>(power + 1));
            *out++ = '.';
            out = Append(out, shortest.digits + power + 1, static_cast<std::size_t>(n - power - 1));
        } else {
            out = Append(out, "0.", 2);
            for (int i = 0; i < -power - 1; ++i) *out++ = '0';
            out = Append(out, shortest.digits, static_cast<std::size_t>(n));
        }
    }
    const std::size_t size = static_cast<std::size_t>(out - text);
    if (static_cast<std::size_t>(last - first) < size) return {last, std::errc::value_too_large};
    std::memcpy(first, text, size);
    return {first + size, std::errc()};
}

}  // namespace cli
