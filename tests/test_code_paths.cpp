// Every code path (portable, SSE2, AVX) against the plain evaluation, bit for
// bit: the vector kernels must change nothing but the speed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "estimator.h"
#include "oracle.h"
#include "ostrivane.h"
#include "series.h"


namespace {

using ostrivane::CodePath;

const CodePath AllPaths[] = {CodePath::Plain, CodePath::Sse2, CodePath::Avx};

const char *Name(CodePath path) {
    switch (path) {
        case CodePath::Plain: return "plain";
        case CodePath::Sse2: return "SSE2";
        case CodePath::Avx: return "AVX";
    }
    return "?";
}

std::vector<float> EstimateOn(CodePath path, const std::vector<float> &input, int sharpen) {
    std::vector<float> output(input.size(), -1.0f);
    ostrivane::RunSampleLoopOn(path, input.data(), sharpen, static_cast<int>(input.size()),
                               output.data());
    return output;
}

// The index of the first result whose bits differ, or -1.
long FirstDifference(const std::vector<float> &a, const std::vector<float> &b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return static_cast<long>(i);
    return a.size() == b.size() ? -1 : static_cast<long>(a.size());
}

void ExpectEveryPathMatchesTheOracle(const std::vector<std::vector<float>> &inputs, const char *what) {
    for (std::size_t s = 0; s < inputs.size(); ++s) {
        for (int sharpen : {0, 1}) {
            const auto expected = oracle::DominantPeriods(inputs[s], sharpen);
            for (CodePath path : AllPaths) {
                if (!ostrivane::CodePathSupported(path)) continue;
                const long at = FirstDifference(EstimateOn(path, inputs[s], sharpen), expected);
                ASSERT_EQ(at, -1) << what << " #" << s << " (" << inputs[s].size()
                                  << " samples), sharpen " << sharpen << ", " << Name(path)
                                  << " path: first difference at sample " << at + 1;
            }
        }
    }
}

TEST(CodePaths, TheVectorPathsAreBuiltAndChosenOnX86) {
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_TRUE(ostrivane::CodePathSupported(CodePath::Sse2));
    const CodePath expected =
        ostrivane::CodePathSupported(CodePath::Avx) ? CodePath::Avx : CodePath::Sse2;
    EXPECT_EQ(ostrivane::FastestCodePath(), expected);
#else
    EXPECT_EQ(ostrivane::FastestCodePath(), CodePath::Plain);
#endif
}

TEST(CodePaths, MatchTheOracleOnTheWorkedExampleAndTheBattery) {
    std::vector<std::vector<float>> inputs = series::Battery();
    inputs.push_back(series::Sinusoid(20.0, 8, 0.0));
    ExpectEveryPathMatchesTheOracle(inputs, "battery series");
}

TEST(CodePaths, MatchTheOracleOnRandomWalksOfManyScalesAndLengths) {
    // Lengths around the block and register-group sizes, and long ones;
    // scales from tiny to huge steps about levels far from zero.
    std::vector<std::vector<float>> inputs;
    const std::size_t lengths[] = {1, 2, 3, 4, 5, 6, 7, 11, 47, 48, 49, 50, 95, 96, 97, 143, 1001, 2500};
    series::Random random(2024);
    std::uint64_t seed = 500;
    for (std::size_t length : lengths) {
        for (double step : {1e-6, 1e-2, 1.0, 37.0, 1e5}) {
            const double level = 1e4 * random.Uniform();
            inputs.push_back(series::RandomWalk(seed++, length, level, step));
        }
    }
    ExpectEveryPathMatchesTheOracle(inputs, "random walk");
}

TEST(CodePaths, MatchTheOracleOnRandomBitsAndHostileStretches) {
    std::vector<std::vector<float>> inputs;
    for (std::uint64_t seed = 700; seed < 720; ++seed) inputs.push_back(series::RandomBits(seed, 300));
    // A walk that turns non-finite late, one with subnormal samples mixed in,
    // and a long flat stretch whose filtered values decay into subnormals.
    auto late = series::RandomWalk(721, 900);
    late[700] = -std::numeric_limits<float>::infinity();
    inputs.push_back(late);
    auto mixed = series::RandomWalk(722, 600, 0.0, 1e-3);
    for (std::size_t i = 0; i < mixed.size(); i += 5) mixed[i] = std::numeric_limits<float>::denorm_min();
    inputs.push_back(mixed);
    auto flat = series::RandomWalk(723, 200);
    flat.resize(7000, flat.back());
    inputs.push_back(flat);
    ExpectEveryPathMatchesTheOracle(inputs, "hostile series");
}

// The sharpening kernels against the scalar one, period by period, on
// scaled powers m 2^-18 (m odd): exact cubes up to about 0.79, ties to even
// above; the peak's 1; a power of two, infinity, NaN and zero, which the
// four-wide cube hands to the scalar one; values next to rounding
// boundaries; and ordinary scaled powers, whose cubes need every term of the
// exact evaluation, all in the same vectors. The peaks are powers of two, so
// scaling gives these values exactly.
TEST(CodePaths, ScaleAndCubeKernelsAgreeOnHardCubes) {
    using ostrivane::PaddedPeriodCount;
    ostrivane::WorkingState reference;
    ostrivane::ResetWorkingState(reference);
    series::Random random(99);
    std::uint32_t m = 163841;  // 0.625 2^18 + 1
    for (int j = 0; j < ostrivane::BlockLength; ++j) {
        reference.peakPower[j] = std::ldexp(1.0, j % 5 - 2);
        reference.candidates[j] = random.Next() | 1;
        for (int p = 0; p < PaddedPeriodCount; ++p) {
            double scaled = std::ldexp(static_cast<double>(m), -18);
            m = m + 2 < (1u << 18) ? m + 2 : 163841;
            if (p % 7 == 3) scaled = 0.625 + 0.375 * (0.5 + 0.5 * random.Uniform());
            if (p == 20) scaled = 0.5;
            if (p == 21) scaled = std::numeric_limits<double>::infinity();
            if (p == 22) scaled = 0x1.7fffffffffffcp-1;
            if (p == 23) scaled = 0x1.fffffffffffffp-1;
            if (p == 40) scaled = 1.0;
            reference.powerRows[j][p] = scaled * reference.peakPower[j];
        }
    }
    reference.powerRows[5][9] = std::numeric_limits<double>::quiet_NaN();
    reference.powerRows[6][10] = 0.0;
    reference.candidates[5] |= 1u << 9;
    reference.candidates[6] |= 1u << 10;
    ostrivane::WorkingState expected = reference;
    ostrivane::ScaleAndCubeScalar(expected, ostrivane::BlockLength);
    for (CodePath path : AllPaths) {
        if (!ostrivane::CodePathSupported(path)) continue;
        ostrivane::WorkingState state = reference;
        ostrivane::KernelsFor(path).scaleAndCube(state, ostrivane::BlockLength);
        for (int j = 0; j < ostrivane::BlockLength; ++j)
            for (int p = 0; p < PaddedPeriodCount; ++p) {
                if (((reference.candidates[j] >> p) & 1) == 0) continue;
                ASSERT_EQ(std::memcmp(&state.powerRows[j][p], &expected.powerRows[j][p], sizeof(double)), 0)
                    << Name(path) << " path, row " << j << ", period index " << p << ": "
                    << std::hexfloat << reference.powerRows[j][p] / reference.peakPower[j];
            }
    }
}

// The correlations and the transform of one block, every path against the
// plain kernel, power by power, for block lengths around the register
// groups (six samples, twelve for period 48 in 64-bit AVX code); the
// padding periods stay +0. The end-to-end comparisons see these powers
// only through float results, which can hide a sum added out of order.
TEST(CodePaths, TransformKernelsAgreePowerByPower) {
    using ostrivane::PaddedPeriodCount;
    using ostrivane::PeriodCount;
    const auto walk = series::RandomWalk(17, 3 * ostrivane::BlockLength);
    for (int count : {1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 23, 25, 47, 48}) {
        // Two full blocks first, so that the history is not the reset state.
        ostrivane::WorkingState start;
        ostrivane::ResetWorkingState(start);
        const ostrivane::KernelSet &plain = ostrivane::KernelsFor(CodePath::Plain);
        for (int block = 0; block < 2; ++block) {
            std::vector<float> ignored(ostrivane::BlockLength);
            ostrivane::ProcessBlock(start, plain, walk.data() + block * ostrivane::BlockLength, 0,
                                    ostrivane::BlockLength, ignored.data());
        }
        ostrivane::FilterBlock(start, walk.data() + 2 * ostrivane::BlockLength, count);
        ostrivane::PrepareCorrelations(start, count);
        ostrivane::WorkingState expected = start;
        plain.correlateAndTransform(expected, count);
        for (CodePath path : AllPaths) {
            if (!ostrivane::CodePathSupported(path)) continue;
            ostrivane::WorkingState state = start;
            ostrivane::KernelsFor(path).correlateAndTransform(state, count);
            for (int j = 0; j < count; ++j) {
                ASSERT_EQ(std::memcmp(state.powerRows[j], expected.powerRows[j], PeriodCount * sizeof(double)), 0)
                    << Name(path) << " path, " << count << " samples, row " << j;
                for (int p = PeriodCount; p < PaddedPeriodCount; ++p)
                    ASSERT_EQ(std::signbit(state.powerRows[j][p]) || state.powerRows[j][p] != 0.0, false)
                        << Name(path) << " path, padding period index " << p;
            }
        }
    }
}

}  // namespace
