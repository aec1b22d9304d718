// Behaviour of the estimator through its public call: the worked example,
// convergence on cycles of known period, and the call contract.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "oracle.h"
#include "ostrivane.h"
#include "series.h"

namespace {

// The output starts at -1, outside both 0 and the band 8 to 48, so a sample left unwritten shows
// up in the comparisons.
std::vector<float> Estimate(const std::vector<float> &input, int sharpen) {
    std::vector<float> output(input.size(), -1.0f);
    Ostrivane(input.data(), sharpen, static_cast<int>(input.size()), output.data());
    return output;
}

// Compares representations, not values: +0 and -0 differ, and identical NaNs match. The size test
// comes first so that memcmp stays inside both arrays.
bool SameBits(const std::vector<float> &a, const std::vector<float> &b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The series 100 + 5 sin(2 pi i / 20) stored as floats.
std::vector<float> WorkedExampleSeries() {
    std::vector<float> s(8);
    for (int i = 0; i < 8; ++i)
        s[static_cast<std::size_t>(i)] = static_cast<float>(100.0 + 5.0 * std::sin(2.0 * 3.14159265358979323846 * i / 20.0));
    return s;
}

TEST(WorkedExample, FirstEightResultsBothModes) {
    // Expected values are given to three decimals, hence the tolerance of 0.0005 below. The modes
    // part at sample 5, the first at which the powers differ between periods.
    const double plain[] = {0, 0, 0, 28, 28.293, 29.469, 30.272, 31.229};
    const double sharp[] = {0, 0, 0, 28, 28.841, 31.844, 33.438, 34.563};
    const auto input = WorkedExampleSeries();
    const auto resultPlain = Estimate(input, 0);
    const auto resultSharp = Estimate(input, 1);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_NEAR(resultPlain[i], plain[i], 0.0005) << "sample " << i + 1;
        EXPECT_NEAR(resultSharp[i], sharp[i], 0.0005) << "sample " << i + 1;
    }
    // At sample 4 only the lag-3 correlation exists, every period has the same
    // power, and the mean of 8..48 is exactly 28.
    EXPECT_EQ(resultPlain[3], 28.0f);
    EXPECT_EQ(resultSharp[3], 28.0f);
}

TEST(Convergence, SinusoidsComeBackNearTheirPeriodWhateverThePhase) {
    for (double period : {10.0, 20.0, 40.0}) {
        // Five phases per period, for example 0, 2, 4, 6 and 8 for period 10.
        for (double phase = 0.0; phase < period; phase += period / 5.0) {
            const auto result = Estimate(series::Sinusoid(period, 400, phase), 0);
            // Starts at sample 100, leaving the first 99 for the filters and the smoothed powers
            // to settle.
            for (std::size_t i = 99; i < result.size(); ++i) {
                ASSERT_NEAR(result[i], period, 1.5)
                    << "period " << period << " phase " << phase << " sample " << i + 1;
            }
        }
    }
}

TEST(Convergence, RandomWalkStaysInTheBandFromSampleFour) {
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        const auto input = series::RandomWalk(seed, 2000);
        for (int sharpen : {0, 1}) {
            const auto result = Estimate(input, sharpen);
            // From sample 4 on, the estimate is a mean of periods 8 to 48 with positive weights,
            // or a repeat of an earlier one, so it cannot leave that band.
            for (std::size_t i = 3; i < result.size(); ++i) {
                ASSERT_GE(result[i], 8.0f) << "seed " << seed << " sample " << i + 1;
                ASSERT_LE(result[i], 48.0f) << "seed " << seed << " sample " << i + 1;
            }
        }
    }
}

TEST(CallContract, NonPositiveCountTouchesNothingAndAcceptsNull) {
    // The smallest int is included because negating it overflows, and converting it to an unsigned
    // size gives a huge count.
    for (int count : {0, -1, -5, std::numeric_limits<int>::min()}) {
        Ostrivane(nullptr, 0, count, nullptr);
        Ostrivane(nullptr, 1, count, nullptr);
        const float input[2] = {1.0f, 2.0f};
        float output[2] = {-7.0f, -7.0f};
        Ostrivane(input, 0, count, output);
        EXPECT_EQ(output[0], -7.0f);
        EXPECT_EQ(output[1], -7.0f);
    }
}

TEST(CallContract, WritesExactlyCountResults) {
    const auto input = series::RandomWalk(3, 50);
    // Ten spare elements hold a marker that no estimate equals, so a write past the fiftieth
    // result is noticed.
    std::vector<float> output(60, -7.0f);
    Ostrivane(input.data(), 0, 50, output.data());
    for (std::size_t i = 50; i < 60; ++i) EXPECT_EQ(output[i], -7.0f);
}

// With one array for both roles, storing a result destroys the sample in that slot. Samples must
// therefore be read before their slots are overwritten; the expected results come from the
// untouched copy.
TEST(CallContract, InPlaceCallEqualsSeparateArrays) {
    for (int sharpen : {0, 1}) {
        const auto input = series::RandomWalk(11, 700);
        auto inPlace = input;
        Ostrivane(inPlace.data(), sharpen, static_cast<int>(inPlace.size()), inPlace.data());
        EXPECT_TRUE(SameBits(inPlace, Estimate(input, sharpen))) << "sharpen " << sharpen;
    }
}

// Result k may depend on samples 1 to k and nothing later. Lengths 3 and 4 sit on either side of
// the first nonzero result, and 499 stops one sample short of the full series.
TEST(CallContract, PrefixGivesTheSameLeadingResults) {
    const auto whole = series::RandomWalk(12, 500);
    for (int sharpen : {0, 1}) {
        const auto full = Estimate(whole, sharpen);
        for (std::size_t length : {1u, 3u, 4u, 120u, 499u}) {
            const std::vector<float> prefix(whole.begin(), whole.begin() + static_cast<long>(length));
            const std::vector<float> leading(full.begin(), full.begin() + static_cast<long>(length));
            EXPECT_TRUE(SameBits(Estimate(prefix, sharpen), leading)) << "length " << length;
        }
    }
}

TEST(CallContract, OnlySharpenOfExactlyOneChangesResults) {
    const auto input = series::RandomWalk(13, 400);
    const auto plain = Estimate(input, 0);
    for (int sharpen : {2, -1, 1000, std::numeric_limits<int>::min()})
        EXPECT_TRUE(SameBits(Estimate(input, sharpen), plain)) << "sharpen " << sharpen;
    // Shows that this series does tell the two modes apart; otherwise the comparisons above would
    // prove nothing.
    EXPECT_FALSE(SameBits(Estimate(input, 1), plain));
}

// The shortest lag in the transform is 3. Until sample 4 its older window lies wholly before the
// series and is all zeros, so there is no correlation and the initial estimate of 0 is repeated.
TEST(CallContract, FirstThreeResultsAreZeroForEveryInput) {
    for (const auto &input : series::Battery()) {
        for (int sharpen : {0, 1}) {
            const auto result = Estimate(input, sharpen);
            for (std::size_t i = 0; i < 3 && i < result.size(); ++i)
                EXPECT_EQ(result[i], 0.0f);
        }
    }
}

TEST(CallContract, ZerosAndConstantsGiveZeroOrAPlainTransient) {
    const auto zeros = Estimate(std::vector<float>(300, 0.0f), 0);
    // Zero input leaves every window without variation, so the estimate never moves from its
    // initial 0.
    for (float r : zeros) EXPECT_EQ(r, 0.0f);
    // A constant is a step from 0 at the first sample; the decaying transient
    // it leaves behind still gives estimates within the band.
    const auto constant = Estimate(std::vector<float>(300, 57.25f), 1);
    for (std::size_t i = 3; i < constant.size(); ++i) {
        EXPECT_GE(constant[i], 8.0f);
        EXPECT_LE(constant[i], 48.0f);
    }
}

TEST(NonFinite, SeriesThatTurnsNonFiniteSettlesToAConstant) {
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        for (int sharpen : {0, 1}) {
            auto input = series::RandomWalk(21, 600);
            // One bad sample is enough to keep the recursive filter non-finite from then on;
            // repeating it at 200, 207, 214 and so on checks that further ones do not disturb the
            // held correlations.
            for (std::size_t i = 200; i < input.size(); i += 7) input[i] = bad;  // and keeps coming
            const auto result = Estimate(input, sharpen);
            for (std::size_t i = 3; i < result.size(); ++i) {
                ASSERT_TRUE(std::isfinite(result[i]));
                ASSERT_GE(result[i], 8.0f);
                ASSERT_LE(result[i], 48.0f);
            }
            // The smoothed spectrum converges geometrically to that of the frozen
            // correlations, so the tail is one constant.
            for (std::size_t i = 500; i < result.size(); ++i)
                ASSERT_EQ(result[i], result.back()) << "sample " << i + 1;
        }
    }
}

TEST(NonFinite, ResultsBeforeTheFirstBadSampleAreUnchanged) {
    const auto clean = series::RandomWalk(22, 300);
    auto spoiled = clean;
    spoiled[150] = std::numeric_limits<float>::quiet_NaN();
    const auto a = Estimate(clean, 0), b = Estimate(spoiled, 0);
    // Covers indices 0 to 149, just short of the spoiled sample; from index 150 on the two series
    // may differ.
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 150, b.begin()));
}

// Compares bits rather than using a tolerance, so a change in the library's rounding or order of
// summation that reaches the float results fails here. The battery includes non-finite and
// subnormal samples, and both sharpen modes are run.
TEST(Oracle, LibraryMatchesThePlainEvaluationBitForBit) {
    for (const auto &input : series::Battery()) {
        for (int sharpen : {0, 1}) {
            const auto expected = oracle::DominantPeriods(input, sharpen);
            const auto actual = Estimate(input, sharpen);
            ASSERT_TRUE(SameBits(actual, expected))
                << "series of " << input.size() << " samples, sharpen " << sharpen;
        }
    }
}

}  // namespace
