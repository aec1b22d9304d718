// The stages one at a time, through the private working state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "constant_tables.h"
#include "estimator.h"
#include "oracle.h"
#include "series.h"

namespace ostrivane {
namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Drives the stages over a series one sample per block, the shortest block
// the sample loop can run, and hands the state to `inspect` after every
// sample (k counted from 1).
template <typename Inspect>
void Drive(const std::vector<float> &input, int sharpen, Inspect inspect) {
    const KernelSet &kernels = KernelsFor(FastestCodePath());
    WorkingState state;
    ResetWorkingState(state);
    for (std::size_t k = 1; k <= input.size(); ++k) {
        float result;
        ProcessBlock(state, kernels, &input[k - 1], sharpen, 1, &result);
        inspect(k, state);
    }
}

// FNV-1a over the bits of each value, least significant byte first, in the
// order tools/generate_tables.py hashes them.
class BitDigest {
public:
    void Add(double value) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        for (int byte = 0; byte < 8; ++byte)
            hash_ = (hash_ ^ ((bits >> (8 * byte)) & 0xFFu)) * 0x100000001B3u;
    }
    std::uint64_t Value() const { return hash_; }

private:
    std::uint64_t hash_ = 0xCBF29CE484222325u;
};

// The tables are the formulas' correctly rounded values: they hold the bits
// pinned here when they were generated, and the oracle's values, which MPFR
// computes independently of the generator. No libm is consulted, so the
// test means the same on every machine and with any of glibc's variants.
TEST(Tables, HoldTheFormulasCorrectlyRoundedValues) {
    BitDigest digest;
    for (double coefficient : {HighPassAlpha, SmootherC1, SmootherC2, SmootherC3})
        digest.Add(coefficient);
    for (const auto *table : {&TransformCosine, &TransformSine})
        for (const auto &row : *table)
            for (double value : row) digest.Add(value);
    // From tools/generate_tables.py; a deliberate change of a formula changes it.
    EXPECT_EQ(digest.Value(), 0xc4a259d97e834e95u) << std::hex << digest.Value();

    const oracle::FilterCoefficients reference = oracle::Coefficients();
    EXPECT_TRUE(SameBits(HighPassAlpha, reference.alpha));
    EXPECT_TRUE(SameBits(SmootherC1, reference.c1));
    EXPECT_TRUE(SameBits(SmootherC2, reference.c2));
    EXPECT_TRUE(SameBits(SmootherC3, reference.c3));
    EXPECT_NEAR(HighPassAlpha, 0.876976462996, 5e-13);
    EXPECT_NEAR(SmootherC1, 0.354005132425, 5e-13);
    EXPECT_NEAR(SmootherC2, 0.975371940894, 5e-13);
    EXPECT_NEAR(SmootherC3, -0.329377073319, 5e-13);
    int differing = 0;
    for (int n = FirstSpectrumLag; n <= MaxLag; ++n) {
        for (int p = MinPeriod; p < MinPeriod + PaddedPeriodCount; ++p) {
            const double c = TransformCosine[n - FirstSpectrumLag][p - MinPeriod];
            const double s = TransformSine[n - FirstSpectrumLag][p - MinPeriod];
            if (p > MaxPeriod) {
                EXPECT_TRUE(c == 0.0 && s == 0.0);
                continue;
            }
            if (!SameBits(c, oracle::TransformCosine(n, p)) && differing++ < 5)
                ADD_FAILURE() << "cos, n " << n << " P " << p;
            if (!SameBits(s, oracle::TransformSine(n, p)) && differing++ < 5)
                ADD_FAILURE() << "sin, n " << n << " P " << p;
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST(Filter, ConstantSeriesLeavesAGeometricallyDecayingHighPass) {
    const double v = 80.0;
    double expected = (1 + HighPassAlpha) / 2 * v;  // the step from 0 at sample 1
    Drive(std::vector<float>(60, static_cast<float>(v)), 0, [&](std::size_t k, const WorkingState &s) {
        EXPECT_NEAR(s.highPass, expected, 1e-12 * v) << "sample " << k;
        if (k == 1) {
            EXPECT_NEAR(FilteredHistory(s, 0), SmootherC1 / 2 * s.highPass, 1e-12 * v);
        }
        expected *= HighPassAlpha;
    });
}

TEST(Filter, AddingAConstantOnlyAddsTheDecayingStep) {
    // On a grid of 1/64 both the walk and the walk plus 1000 are exact floats.
    auto base = series::RandomWalk(4, 200, 0.0, 1.0);
    for (auto &x : base) x = std::round(x * 64.0f) / 64.0f;
    std::vector<float> shifted(base);
    for (auto &x : shifted) x += 1000.0f;
    std::vector<double> baseHighPass;
    Drive(base, 0, [&](std::size_t, const WorkingState &s) { baseHighPass.push_back(s.highPass); });
    Drive(shifted, 0, [&](std::size_t k, const WorkingState &s) {
        const double step = std::pow(HighPassAlpha, static_cast<double>(k - 1)) *
                            (1 + HighPassAlpha) / 2 * 1000.0;
        EXPECT_NEAR(s.highPass - baseHighPass[k - 1], step, 1e-9) << "sample " << k;
    });
}

TEST(Correlation, OnlyLagsBelowTheSampleNumberCanBeComputed) {
    Drive(series::RandomWalk(8, 60), 0, [](std::size_t k, const WorkingState &s) {
        for (int lag = static_cast<int>(k); lag <= MaxLag; ++lag)
            ASSERT_EQ(s.correlation[lag - 1], 0.0) << "sample " << k << " lag " << lag;
        for (int lag = 1; lag <= MaxLag; ++lag) {
            ASSERT_LE(std::fabs(s.correlation[lag - 1]), 1.0 + 1e-12);
        }
    });
}

TEST(Correlation, NaNFreezesEveryCorrelation) {
    auto input = series::RandomWalk(9, 200);
    input[120] = std::numeric_limits<float>::quiet_NaN();
    double frozen[MaxLag];
    Drive(input, 0, [&](std::size_t k, const WorkingState &s) {
        if (k == 120) std::memcpy(frozen, s.correlation, sizeof frozen);
        if (k > 120) {
            ASSERT_TRUE(std::isnan(s.highPass));
            ASSERT_EQ(std::memcmp(frozen, s.correlation, sizeof frozen), 0) << "sample " << k;
        }
    });
}

TEST(Spectrum, SampleFourGivesExactlyTwentyEightWithOrWithoutSharpening) {
    for (std::uint64_t seed = 30; seed < 40; ++seed) {
        for (int sharpen : {0, 1}) {
            Drive(series::RandomWalk(seed, 4), sharpen, [](std::size_t k, const WorkingState &s) {
                if (k < 4) {
                    EXPECT_EQ(s.previousDominantPeriod, 0.0);
                }
                if (k == 4) {
                    ASSERT_NE(s.correlation[3 - 1], 0.0);
                    EXPECT_EQ(static_cast<float>(s.previousDominantPeriod), 28.0f);
                }
            });
        }
    }
}

TEST(Spectrum, ASingleQualifyingPeriodIsTheResultAndSharpeningNarrowsTheCount) {
    // The transform of the correlations of a pure cycle of period 16 (written
    // out here as the formulas give it) makes that bin the peak.
    double squaredMagnitude[PaddedPeriodCount] = {};
    for (int p = MinPeriod; p <= MaxPeriod; ++p) {
        double cosineSum = 0, sineSum = 0;
        for (int n = FirstSpectrumLag; n <= MaxLag; ++n) {
            const double correlation = std::cos(2 * 3.14159265358979323846 * n / 16.0);
            cosineSum = TransformCosine[n - FirstSpectrumLag][p - MinPeriod] * correlation + cosineSum;
            sineSum = TransformSine[n - FirstSpectrumLag][p - MinPeriod] * correlation + sineSum;
        }
        squaredMagnitude[p - MinPeriod] = cosineSum * cosineSum + sineSum * sineSum;
    }
    for (int sharpen : {0, 1}) {
        WorkingState s;
        ResetWorkingState(s);
        float result = 0.0f;
        for (int i = 0; i < 50; ++i) {
            std::memcpy(s.powerRows[0], squaredMagnitude, sizeof squaredMagnitude);
            EstimateBlock(s, KernelsFor(FastestCodePath()), sharpen, 1, &result);
        }
        // The scaled powers as the stages left them: the screened periods'
        // entries of the power row, divided by the peak (and cubed in place
        // by the kernels when sharpening).
        double normalised[PaddedPeriodCount] = {};
        for (int p = MinPeriod; p <= MaxPeriod; ++p)
            if ((s.candidates[0] >> (p - MinPeriod)) & 1)
                normalised[p - MinPeriod] =
                    sharpen == 1 ? s.powerRows[0][p - MinPeriod] : s.powerRows[0][p - MinPeriod] / s.peakPower[0];
        int counted = 0, peak = 0;
        for (int p = MinPeriod; p <= MaxPeriod; ++p) {
            if (normalised[p - MinPeriod] >= PowerThreshold) ++counted;
            if (normalised[p - MinPeriod] == 1.0) peak = p;
        }
        EXPECT_EQ(peak, 16);
        if (counted == 1) {
            EXPECT_EQ(s.previousDominantPeriod, 16.0);
        }
        EXPECT_NEAR(s.previousDominantPeriod, 16.0, 1.0) << "sharpen " << sharpen;
        EXPECT_EQ(result, static_cast<float>(s.previousDominantPeriod));
        if (sharpen == 1) {
            // Cubing keeps the bins whose unsharpened power is at least 0.25^(1/3).
            const double peakPower = s.smoothedPower[16 - MinPeriod];
            for (int p = MinPeriod; p <= MaxPeriod; ++p) {
                const double before = s.smoothedPower[p - MinPeriod] / peakPower;
                if (std::fabs(before - std::cbrt(0.25)) < 1e-12) continue;
                EXPECT_EQ(normalised[p - MinPeriod] >= PowerThreshold, before > std::cbrt(0.25))
                    << "P " << p;
            }
        }
    }
}

TEST(Spectrum, NoUsablePeakRepeatsThePreviousResult) {
    WorkingState s;
    ResetWorkingState(s);
    s.previousDominantPeriod = 17.5;
    float result = 0.0f;
    EstimateBlock(s, KernelsFor(FastestCodePath()), 0, 1, &result);  // every power 0
    EXPECT_EQ(s.previousDominantPeriod, 17.5);
    EXPECT_EQ(result, 17.5f);
    EXPECT_EQ(s.peakPower[0], 0.0);
    EXPECT_EQ(s.candidates[0], 0u) << "no period may count without a peak";
}

}  // namespace
}  // namespace ostrivane
