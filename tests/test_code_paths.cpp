// Every code path (portable, SSE2, AVX2) against the plain evaluation, bit for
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

const CodePath AllPaths[] = {CodePath::Plain, CodePath::Sse2, CodePath::Avx2};

const char *Name(CodePath path) {
    switch (path) {
        case CodePath::Plain: return "plain";
        case CodePath::Sse2: return "SSE2";
        case CodePath::Avx2: return "AVX2";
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
        ostrivane::CodePathSupported(CodePath::Avx2) ? CodePath::Avx2 : CodePath::Sse2;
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

}  // namespace
