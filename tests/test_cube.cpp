// The cube used for sharpening: exactly rounded, both ways of computing it,
// and both ways of forming the integer product; and the oracle's cube, which
// the sharpened results are compared against, held to the same references.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "cube.h"
#include "oracle.h"
#include "series.h"

namespace {

std::uint64_t Bits(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

struct Way {
    const char *name;
    double (*cube)(double);
};
const Way Ways[] = {{"integers", ostrivane::CubeFromIntegers},
                    {"doubles", ostrivane::CubeFromDoubles},
                    {"oracle (MPFR)", oracle::Cube}};

// Expected values from exact rational arithmetic (Python's fractions).
TEST(Cube, TableOfExactlyRoundedValues) {
    struct Case {
        double x, cube;
    };
    const Case cases[] = {
        {0.5, 0.125},
        {0.625, 0.244140625},  // the sharpening screen: exact
        {0.75, 0.421875},
        {1.0, 1.0},
        {0x1.fffffffffffffp-1, 0x1.ffffffffffffdp-1},
        // glibc's pow rounds these two the other way.
        {0x1.7b933c5293475p-1, 0x1.a13cce00431c0p-2},
        {0x1.f04794fba870ap-1, 0x1.d245a5cab460cp-1},
        // The largest doubles below 2^(1/3) and 4^(1/3): no carry into the
        // next power of two.
        {0x1.428a2f98d728ap+0, 0x1.ffffffffffffcp+0},
        {0x1.965fea53d6e3cp+0, 0x1.ffffffffffffep+1},
        {0x1.428a2f98d728bp+0, 2.0},
        // (2^18 - 1)^3 needs 54 bits and ends in 1: a tie, to even (up);
        // 208065^3 likewise, rounded down to even.
        {262143.0, 18014192351838208.0},
        {0x1.96608p+17, 0x1.00011add69b20p+53},
        // 0.75 - 2^-51: the dropped bits of the middle word are exactly one
        // half; only the lowest word shows the cube lies above it.
        {0x1.7fffffffffffcp-1, 0x1.afffffffffff3p-2},
        {0x1.9e00ad47c22e2p+97, 0x1.0eb031e2f5d86p+293},
        {0x1p-300, 0x1p-900},
        {0x1p300, 0x1p900},
    };
    for (const Way &way : Ways)
        for (const Case &c : cases)
            EXPECT_EQ(Bits(way.cube(c.x)), Bits(c.cube)) << way.name << ' ' << std::hexfloat << c.x;
}

TEST(Cube, OutsideTheExactRangeIsTheProduct) {
    for (const Way &way : Ways) {
        EXPECT_TRUE(std::isnan(way.cube(std::nan("")))) << way.name;
        EXPECT_EQ(way.cube(0.0), 0.0) << way.name;
        EXPECT_EQ(way.cube(static_cast<double>(INFINITY)), static_cast<double>(INFINITY)) << way.name;
        EXPECT_EQ(way.cube(-2.0), -8.0) << way.name;
    }
}

// Arguments with at most 21 significant bits, k 2^s for odd k: k^3 fits a
// 64-bit integer, and converting it to double rounds once, to nearest even,
// which gives the expected cube independently. Many are exact, many are
// ties, both ways of rounding are exercised.
TEST(Cube, ShortSignificandsAgainstIntegerCubes) {
    for (const Way &way : Ways)
        for (std::uint64_t k = 1; k < (std::uint64_t{1} << 21); k += 2)
            for (int scale : {-20, 0, 20}) {
                const double x = std::ldexp(static_cast<double>(k), scale);
                const double expected = std::ldexp(static_cast<double>(k * k * k), 3 * scale);
                ASSERT_EQ(Bits(way.cube(x)), Bits(expected)) << way.name << ' ' << std::hexfloat << x;
            }
}

// Where binary128 is missing, at least the two ways against each other.
TEST(Cube, BothWaysAgreeOnRandomArguments) {
    series::Random random(5);
    for (int i = 0; i < 1000000; ++i) {
        const double x = std::ldexp(1.5 + 0.5 * random.Uniform(), static_cast<int>(random.Next() % 600) - 300);
        ASSERT_EQ(Bits(ostrivane::CubeFromDoubles(x)), Bits(ostrivane::CubeFromIntegers(x))) << std::hexfloat << x;
    }
}

#if defined(__SIZEOF_FLOAT128__)
// An independent reference: x * x is exact in binary128 (106 of its 113
// bits), so x^3 is rounded once there and once more to double. The second
// rounding can only mislead when the first landed exactly on a midpoint
// between two doubles, which is checked and never happens here.
double ReferenceCube(double x, bool *ambiguous) {
    const __float128 wide = static_cast<__float128>(x);
    const __float128 cube = wide * wide * wide;
    const double rounded = static_cast<double>(cube);
    const double other = cube > static_cast<__float128>(rounded) ? std::nextafter(rounded, static_cast<double>(INFINITY))
                                                                  : std::nextafter(rounded, 0.0);
    const __float128 midpoint = (static_cast<__float128>(rounded) + static_cast<__float128>(other)) / 2;
    *ambiguous = cube == midpoint;
    return rounded;
}

TEST(Cube, AgreesWithBinary128OnRandomArguments) {
    series::Random random(20261222);
    int ambiguous = 0;
    for (int i = 0; i < 2000000; ++i) {
        // Half in the estimator's range [0.5, 1), half anywhere in the exact range.
        const double x = i % 2 == 0 ? 0.75 + 0.25 * random.Uniform()
                                    : std::ldexp(1.5 + 0.5 * random.Uniform(),
                                                 static_cast<int>(random.Next() % 600) - 300);
        bool unclear = false;
        const double expected = ReferenceCube(x, &unclear);
        if (unclear) {
            ++ambiguous;
            continue;
        }
        for (const Way &way : Ways)
            ASSERT_EQ(Bits(way.cube(x)), Bits(expected)) << way.name << ' ' << std::hexfloat << x;
    }
    EXPECT_EQ(ambiguous, 0);
}
#endif

TEST(Cube, LimbProductMatchesTheWideOne) {
    series::Random random(7);
    constexpr std::uint64_t Hidden = std::uint64_t{1} << 52;
    for (int i = 0; i < 1000000; ++i) {
        const std::uint64_t m = i == 0 ? Hidden : i == 1 ? 2 * Hidden - 1 : Hidden | (random.Next() & (Hidden - 1));
        const auto limbs = ostrivane::cube_detail::CubeOfSignificandInLimbs(m);
        const auto wide = ostrivane::cube_detail::CubeOfSignificand(m);
        ASSERT_EQ(limbs.low, wide.low) << m;
        ASSERT_EQ(limbs.middle, wide.middle) << m;
        ASSERT_EQ(limbs.high, wide.high) << m;
    }
}

}  // namespace
