// The cube of a double, rounded once to nearest (ties to even): the value
// pow(x, 3.0) has when pow is exact.
//
// C libraries do not agree on pow's last bit: glibc's misrounds some cubes
// (two are in the tests), the x86-64 MinGW-w64 runtime's computes
// (x * x) * x with two roundings, its 32-bit one works in x87 precision.
// Computing the cube here makes sharpened results the same on every
// platform, by construction, and costs a few multiplications instead of a
// logarithm and an exponential.
//
// Two ways, with the same results: where the compiler has a 128-bit
// integer, the 53-bit significand is cubed exactly and rounded; 32-bit x86
// has none, and forming the product from 32-bit digits there costs more
// than an exact evaluation in doubles that falls back to it only next to a
// rounding boundary.
#ifndef OSTRIVANE_CUBE_H
#define OSTRIVANE_CUBE_H

#include <cmath>
#include <cstdint>
#include <cstring>

// The evaluation in doubles relies on every operation rounding once to
// double: no wider intermediates (x87) and no fused multiply-adds, which
// the build forbids with -ffp-contract=off.
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
#error "cube.h needs double operations evaluated in double (SSE2, not x87)"
#endif

namespace ostrivane {
// Internal linkage: the AVX kernels include this file too, and a shared
// out-of-line copy compiled with -mavx must not serve the other paths.
namespace {

namespace cube_detail {

// m^3 for m < 2^53, as three 64-bit words, least significant first.
struct Wide {
    std::uint64_t low, middle, high;
};

// product = a * m in 32-bit digits, least significant first, for an a of
// `length` digits and a two-digit m; product has length + 2 digits. Every
// partial product and carry fits a 64-bit word.
inline void MultiplyByTwoDigits(const std::uint32_t *a, int length, const std::uint32_t m[2],
                                std::uint32_t *product) {
    for (int i = 0; i < length + 2; ++i) product[i] = 0;
    for (int i = 0; i < length; ++i) {
        std::uint64_t carry = 0;
        for (int j = 0; j < 2; ++j) {
            const std::uint64_t t = std::uint64_t{a[i]} * m[j] + product[i + j] + carry;
            product[i + j] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        product[i + 2] = static_cast<std::uint32_t>(carry);
    }
}

// In 32-bit digits, for compilers without a 128-bit integer (32-bit x86).
inline Wide CubeOfSignificandInLimbs(std::uint64_t m) {
    const std::uint32_t digits[2] = {static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(m >> 32)};
    std::uint32_t square[4], cube[6];
    MultiplyByTwoDigits(digits, 2, digits, square);
    MultiplyByTwoDigits(square, 4, digits, cube);
    return {cube[0] | std::uint64_t{cube[1]} << 32, cube[2] | std::uint64_t{cube[3]} << 32,
            cube[4] | std::uint64_t{cube[5]} << 32};
}

inline Wide CubeOfSignificand(std::uint64_t m) {
#if defined(__SIZEOF_INT128__)
    __extension__ typedef unsigned __int128 U128;  // a GCC and Clang extension
    const U128 square = static_cast<U128>(m) * m;  // < 2^106
    const U128 low = static_cast<U128>(static_cast<std::uint64_t>(square)) * m;
    const U128 upper = static_cast<U128>(static_cast<std::uint64_t>(square >> 64)) * m + (low >> 64);
    return {static_cast<std::uint64_t>(low), static_cast<std::uint64_t>(upper),
            static_cast<std::uint64_t>(upper >> 64)};
#else
    return CubeOfSignificandInLimbs(m);
#endif
}

}  // namespace cube_detail

// Both ways are exact for 2^-300 <= x <= 2^300, where the cube and every
// intermediate value are normal numbers. The estimator only cubes scaled
// powers, which lie in [0.5, 1], or NaN when the spectrum has overflowed;
// outside the range x * x * x stands in (exact for NaN, zeros and
// infinities, rounded twice for the rest).
constexpr double SmallestExactCube = 0x1p-300;
constexpr double LargestExactCube = 0x1p300;

// x = m 2^E with a 53-bit integer significand m, so x^3 = m^3 2^(3E) with
// m^3 below 2^159: the product is formed exactly in 64-bit words, and its
// top 53 bits, rounded by the bits below them, are the result's significand.
inline double CubeFromIntegers(double x) {
    if (!(x >= SmallestExactCube && x <= LargestExactCube)) return x * x * x;
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const int biasedExponent = static_cast<int>(bits >> 52);  // the sign bit is 0 here
    constexpr std::uint64_t Hidden = std::uint64_t{1} << 52;
    const cube_detail::Wide product = cube_detail::CubeOfSignificand((bits & (Hidden - 1)) | Hidden);

    // m^3 lies in [2^156, 2^159): its top bit is bit 156, 157 or 158 (bit
    // 28, 29 or 30 of the high word). The significand is the 53 bits from
    // there down; everything below decides the rounding. Written without
    // branches: which way these go depends on the argument's low bits, and
    // mispredicting them would cost more than the whole computation.
    const int topBit = 156 + static_cast<int>(product.high >> 29 != 0) + static_cast<int>(product.high >> 30 != 0);
    const int dropped = topBit - 52;  // 104..106 bits below the significand
    const std::uint64_t significand = (product.high << (128 - dropped)) | (product.middle >> (dropped - 64));
    // The dropped bits of the middle word moved to the top of a word, with
    // a 1 at the bottom when any bit of the low word is set: round up when
    // that is above one half, or exactly one half and the significand odd.
    const std::uint64_t guard = (product.middle << (128 - dropped)) | static_cast<std::uint64_t>(product.low != 0);
    const std::uint64_t roundUp = (guard >> 63) & static_cast<std::uint64_t>(((guard << 1) | (significand & 1)) != 0);

    // x^3 = significand 2^(topBit - 52 + 3E), E = biasedExponent - 1075.
    // The rounding increment is added to the packed bits, where a carry out
    // of the significand would step the exponent as it should. (For cubes it
    // never does: only the largest doubles below 1, 2^(1/3) and 4^(1/3),
    // times powers of 2, could round up to a power of two, and their cubes
    // stay more than half a unit below it.)
    const int resultExponent = topBit + 3 * biasedExponent - 2202;
    const std::uint64_t resultBits = (static_cast<std::uint64_t>(resultExponent) << 52 | (significand & (Hidden - 1))) + roundUp;
    double result;
    std::memcpy(&result, &resultBits, sizeof result);
    return result;
}

// Splits a into high + low, 26 significant bits each (Veltkamp), so that a
// product of two halves is exact.
inline double SplitForProducts(double a, double *low) {
    const double c = 134217729.0 * a;  // 2^27 + 1
    const double high = c - (c - a);
    *low = a - high;
    return high;
}

// x^3 in doubles: x x = p + e and p x = q + f exactly (Dekker's products),
// so x^3 = q + f + e x, and y = q + (f + e x) is off from it by less than
// 2^-104 y before its own rounding. r = (q - y) + (f + e x) then gives
// x^3 - y to within 2^-50 of an ulp of y ((q - y) is exact, q and y being
// that close). When |r| is below half an ulp by more than that, y is the
// nearest double, the one the integer way gives too; otherwise the cube
// lies next to a rounding boundary (a tie, for arguments with short
// significands), or y is a power of two, whose ulp below is half the ulp
// above, and the integer way decides.
inline double CubeFromDoubles(double x) {
    if (!(x >= SmallestExactCube && x <= LargestExactCube)) return x * x * x;
    double xLow;
    const double xHigh = SplitForProducts(x, &xLow);
    const double p = x * x;
    const double e = ((xHigh * xHigh - p) + 2.0 * xHigh * xLow) + xLow * xLow;
    const double q = p * x;
    double pLow;
    const double pHigh = SplitForProducts(p, &pLow);
    const double f = ((pHigh * xHigh - q) + pHigh * xLow + pLow * xHigh) + pLow * xLow;
    const double t = f + e * x;
    const double y = q + t;
    const double r = (q - y) + t;
    std::uint64_t bits;
    std::memcpy(&bits, &y, sizeof bits);
    const std::uint64_t binadeBits = bits & 0x7FF0000000000000u;  // 2^k <= y < 2^(k+1)
    double binade;
    std::memcpy(&binade, &binadeBits, sizeof binade);
    const double safelyBelowHalfUlp = binade * (0x1p-53 - 0x1p-97);  // half an ulp, less 2^-45 ulp
    // |r| as two comparisons: fabs may be x87 code in 32-bit builds.
    if (bits != binadeBits && r < safelyBelowHalfUlp && -r < safelyBelowHalfUlp) return y;
    return CubeFromIntegers(x);
}

inline double CorrectlyRoundedCube(double x) {
// wasm32 has a 128-bit integer only as a library call (__multi3): it takes
// the doubles' way too, as 32-bit x86 does.
#if defined(__SIZEOF_INT128__) && !defined(__wasm32__)
    return CubeFromIntegers(x);
#else
    return CubeFromDoubles(x);
#endif
}

}  // namespace
}  // namespace ostrivane

#endif
