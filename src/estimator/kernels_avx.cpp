// The estimator's kernels for x86 processors with AVX: four doubles per
// vector. Nothing here needs more than AVX (AVX2 would only let the compiler
// broadcast a register in one instruction instead of two), so every AVX
// processor runs them. Compiled with
// -mavx and -mno-fma, the latter after any -march the user chose: the
// processors that also have FMA would otherwise fuse multiply-adds, which
// round once instead of twice and change the results. Every vector operation below is one of
// the plain kernels' (kernels_plain.cpp) on four independent values at once,
// in the same order, so both give the same bits.
#include "estimator.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#if !defined(__AVX__)
#error "kernels_avx.cpp must be compiled with -mavx"
#endif
#if defined(__FMA__) || defined(__FMA4__)
#error "kernels_avx.cpp must not be compiled with FMA enabled (-mno-fma)"
#endif

#include <immintrin.h>

#include "constant_tables.h"
#include "cube.h"

namespace ostrivane {
namespace {

// Lags 1..MaxLag, four at a time: for each sample j of the block,
//     Sxy = 0 + x0 y0 + x1 y1 + x2 y2,   x_c = history[c], y_c = history[L + c]
//     d = spread(now) * spread(L samples earlier)
//     row[L] = (M Sxy - Sx Sy) / sqrt(d)  if d > 0, else the previous row's
// The quotient is computed for every lane and discarded where d fails.
void CorrelateLags(WorkingState &state, int count) {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d m = _mm256_set1_pd(CorrelationWindow);
    const double *kept = state.correlation;
    for (int j = 0; j < count; ++j) {
        const double *history = &state.filtered[BlockLength - 1 - j];
        const double *sums = &state.windowSum[BlockLength - 1 - j];
        const double *spreads = &state.windowSpread[BlockLength - 1 - j];
        double *row = state.correlationRows[j];
        const __m256d x0 = _mm256_set1_pd(history[0]);
        const __m256d x1 = _mm256_set1_pd(history[1]);
        const __m256d x2 = _mm256_set1_pd(history[2]);
        const __m256d sx = _mm256_set1_pd(sums[0]);
        const __m256d spreadX = _mm256_set1_pd(spreads[0]);
        for (int lag = 1; lag <= MaxLag; lag += 4) {
            const __m256d y0 = _mm256_loadu_pd(history + lag);
            const __m256d y1 = _mm256_loadu_pd(history + lag + 1);
            const __m256d y2 = _mm256_loadu_pd(history + lag + 2);
            __m256d sxy = _mm256_add_pd(zero, _mm256_mul_pd(x0, y0));
            sxy = _mm256_add_pd(sxy, _mm256_mul_pd(x1, y1));
            sxy = _mm256_add_pd(sxy, _mm256_mul_pd(x2, y2));
            const __m256d sy = _mm256_loadu_pd(sums + lag);
            const __m256d d = _mm256_mul_pd(spreadX, _mm256_loadu_pd(spreads + lag));
            const __m256d numerator = _mm256_sub_pd(_mm256_mul_pd(m, sxy), _mm256_mul_pd(sx, sy));
            const __m256d value = _mm256_div_pd(numerator, _mm256_sqrt_pd(d));
            // Ordered compare: a NaN d fails, like the scalar d > 0.
            const __m256d computable = _mm256_cmp_pd(d, zero, _CMP_GT_OQ);
            const __m256d result = _mm256_blendv_pd(_mm256_loadu_pd(kept + lag - 1), value, computable);
            _mm256_storeu_pd(row + lag - 1, result);
        }
        kept = row;
    }
}

// The transform tables of kernels_plain.cpp rearranged for four periods at a
// time: slice [v][n - FirstSpectrumLag] holds cos(theta[n][P]) for the four
// periods P = MinPeriod + 4v .. + 3 and then their sin(theta[n][P]), so that
// one pass of the transform walks one array with the lag.
struct TransformSliceTable {
    double values[PaddedPeriodCount / 4][SpectrumLagCount][8];
};

constexpr TransformSliceTable MakeTransformSlices() {
    TransformSliceTable table{};
    for (int v = 0; v < PaddedPeriodCount / 4; ++v)
        for (int n = 0; n < SpectrumLagCount; ++n)
            for (int k = 0; k < 4; ++k) {
                table.values[v][n][k] = TransformCosine[n][4 * v + k];
                table.values[v][n][4 + k] = TransformSine[n][4 * v + k];
            }
    return table;
}

alignas(64) constexpr TransformSliceTable TransformSlices = MakeTransformSlices();

// The transform of `Samples` consecutive samples for four periods at once:
//     cosineSum[P] = cos(theta[n][P]) correlation[n] + cosineSum[P],  n = 3, 4, ..., 48
//     sineSum[P]   = sin(theta[n][P]) correlation[n] + sineSum[P]
//     squaredMagnitude[P] = cosineSum[P] cosineSum[P] + sineSum[P] sineSum[P]
// Each sum runs over n in order in its own register; the samples only share
// the loads of the table rows.
template <int Samples>
inline void TransformGroup(const double (*rows)[LagRowLength], int period,
                           double (*powers)[PaddedPeriodCount]) {
    __m256d cosineSum[Samples], sineSum[Samples];
    OSTRIVANE_UNROLL
    for (int s = 0; s < Samples; ++s) cosineSum[s] = sineSum[s] = _mm256_setzero_pd();
    const double *slice = TransformSlices.values[period / 4][0];
    const double *correlations = &rows[0][FirstSpectrumLag - 1];
    for (int n = 0; n < SpectrumLagCount; ++n) {
        const __m256d cosine = _mm256_load_pd(slice + 8 * n);
        const __m256d sine = _mm256_load_pd(slice + 8 * n + 4);
        OSTRIVANE_UNROLL
        for (int s = 0; s < Samples; ++s) {
            const __m256d correlation = _mm256_broadcast_sd(correlations + s * LagRowLength + n);
            cosineSum[s] = _mm256_add_pd(_mm256_mul_pd(cosine, correlation), cosineSum[s]);
            sineSum[s] = _mm256_add_pd(_mm256_mul_pd(sine, correlation), sineSum[s]);
        }
    }
    OSTRIVANE_UNROLL
    for (int s = 0; s < Samples; ++s) {
        const __m256d magnitude = _mm256_add_pd(_mm256_mul_pd(cosineSum[s], cosineSum[s]),
                                                _mm256_mul_pd(sineSum[s], sineSum[s]));
        _mm256_storeu_pd(&powers[s][period], magnitude);
    }
}

// Samples that share one pass over the table: their two sums each must fit
// the vector registers beside a broadcast and a product (16 registers in
// 64-bit code, with the two table vectors kept in registers; 8 in 32-bit
// code, where the multiplies read the table from memory).
#if defined(__x86_64__) || defined(_M_X64)
constexpr int GroupSamples = 6;
#else
constexpr int GroupSamples = 3;
#endif

#if defined(__x86_64__) || defined(_M_X64)
// The last vector of periods holds only P = 48 (the other three lanes pad
// 41 periods to 44), so in 64-bit code that period alone is transformed
// across samples instead: four samples to a vector, twelve samples at a
// time, their correlations turned from rows to columns four lags at a
// time in registers:
//     cosineSum = cos(theta[n][48]) correlation[n] + cosineSum,  n = 3, 4, ..., 48
//     sineSum   = sin(theta[n][48]) correlation[n] + sineSum
//     squaredMagnitude[48] = cosineSum cosineSum + sineSum sineSum
// The padding lanes of the power rows are never written and keep the 0 of
// the reset state (smoothing and scaling keep 0 at 0). A short block is
// computed to a whole number of four samples: the rows beyond it hold
// earlier or zeroed values, and their results are never read.
struct LongestPeriodTable {
    double values[SpectrumLagCount][8];  // four copies of cos(theta[n][48]), then of sin
};

constexpr LongestPeriodTable MakeLongestPeriodTable() {
    LongestPeriodTable table{};
    for (int n = 0; n < SpectrumLagCount; ++n)
        for (int k = 0; k < 4; ++k) {
            table.values[n][k] = TransformCosine[n][PeriodCount - 1];
            table.values[n][4 + k] = TransformSine[n][PeriodCount - 1];
        }
    return table;
}

alignas(64) constexpr LongestPeriodTable LongestPeriod = MakeLongestPeriodTable();

// The four rows' correlations at lags lag..lag+3, as four vectors of the
// four samples, one per lag.
inline void Columns(const double (*rows)[LagRowLength], int lag, __m256d column[4]) {
    const __m256d a = _mm256_load_pd(&rows[0][lag - 1]), b = _mm256_load_pd(&rows[1][lag - 1]);
    const __m256d c = _mm256_load_pd(&rows[2][lag - 1]), d = _mm256_load_pd(&rows[3][lag - 1]);
    const __m256d ab0 = _mm256_unpacklo_pd(a, b), ab1 = _mm256_unpackhi_pd(a, b);
    const __m256d cd0 = _mm256_unpacklo_pd(c, d), cd1 = _mm256_unpackhi_pd(c, d);
    column[0] = _mm256_permute2f128_pd(ab0, cd0, 0x20);
    column[1] = _mm256_permute2f128_pd(ab1, cd1, 0x20);
    column[2] = _mm256_permute2f128_pd(ab0, cd0, 0x31);
    column[3] = _mm256_permute2f128_pd(ab1, cd1, 0x31);
}

template <int Groups>
void TransformLongestPeriodAt(WorkingState &state, int j) {
    constexpr int Period = PeriodCount - 1;
    __m256d cosineSum[Groups], sineSum[Groups];
    OSTRIVANE_UNROLL
    for (int g = 0; g < Groups; ++g) cosineSum[g] = sineSum[g] = _mm256_setzero_pd();
    for (int lag = 1; lag <= MaxLag; lag += 4) {
        OSTRIVANE_UNROLL
        for (int g = 0; g < Groups; ++g) {
            __m256d column[4];
            Columns(&state.correlationRows[j + 4 * g], lag, column);
            OSTRIVANE_UNROLL
            for (int k = 0; k < 4; ++k) {
                const int n = lag + k;
                if (n < FirstSpectrumLag) continue;
                const double *table = LongestPeriod.values[n - FirstSpectrumLag];
                cosineSum[g] = _mm256_add_pd(_mm256_mul_pd(_mm256_load_pd(table), column[k]), cosineSum[g]);
                sineSum[g] = _mm256_add_pd(_mm256_mul_pd(_mm256_load_pd(table + 4), column[k]), sineSum[g]);
            }
        }
    }
    OSTRIVANE_UNROLL
    for (int g = 0; g < Groups; ++g) {
        const __m256d magnitude = _mm256_add_pd(_mm256_mul_pd(cosineSum[g], cosineSum[g]),
                                                _mm256_mul_pd(sineSum[g], sineSum[g]));
        const __m128d low = _mm256_castpd256_pd128(magnitude), high = _mm256_extractf128_pd(magnitude, 1);
        double (*powers)[PaddedPeriodCount] = &state.powerRows[j + 4 * g];
        _mm_storel_pd(&powers[0][Period], low);
        _mm_storeh_pd(&powers[1][Period], low);
        _mm_storel_pd(&powers[2][Period], high);
        _mm_storeh_pd(&powers[3][Period], high);
    }
}

void TransformLongestPeriod(WorkingState &state, int count) {
    constexpr int MostGroups = 3;  // of four samples
    static_assert(BlockLength % 4 == 0, "a short block must not run past the rows");
    int j = 0;
    for (; j + 4 * MostGroups <= count; j += 4 * MostGroups) TransformLongestPeriodAt<MostGroups>(state, j);
    // The rest in as few groups as cover it: a single sample, as a stream
    // takes it, costs one group, not three.
    switch ((count - j + 3) / 4) {
        case 3: TransformLongestPeriodAt<3>(state, j); break;
        case 2: TransformLongestPeriodAt<2>(state, j); break;
        case 1: TransformLongestPeriodAt<1>(state, j); break;
        default: break;
    }
}


// Vectors of four periods that TransformGroup handles; the last one is done
// by TransformLongestPeriod.
constexpr int GroupedPeriods = PaddedPeriodCount - 4;
#else
constexpr int GroupedPeriods = PaddedPeriodCount;
#endif

void TransformCorrelations(WorkingState &state, int count) {
#if defined(__x86_64__) || defined(_M_X64)
    TransformLongestPeriod(state, count);
#endif
    for (int period = 0; period < GroupedPeriods; period += 4) {
        int j = 0;
        for (; j + GroupSamples <= count; j += GroupSamples)
            TransformGroup<GroupSamples>(&state.correlationRows[j], period, &state.powerRows[j]);
        switch (count - j) {
#if defined(__x86_64__) || defined(_M_X64)
            case 5: TransformGroup<5>(&state.correlationRows[j], period, &state.powerRows[j]); break;
            case 4: TransformGroup<4>(&state.correlationRows[j], period, &state.powerRows[j]); break;
            case 3: TransformGroup<3>(&state.correlationRows[j], period, &state.powerRows[j]); break;
#endif
            case 2: TransformGroup<2>(&state.correlationRows[j], period, &state.powerRows[j]); break;
            case 1: TransformGroup<1>(&state.correlationRows[j], period, &state.powerRows[j]); break;
            default: break;
        }
    }
}

// The correlations first, then the transform. Interleaving the two, so that
// the divider would work on square roots and quotients while the multipliers
// and adders work on the transform, measured slower on Zen 3, down to
// interleaving the square roots alone: the transform already keeps the
// vector pipes and the reorder window full.
void CorrelateAndTransformAvx(WorkingState &state, int count) {
    CorrelateLags(state, count);
    TransformCorrelations(state, count);
}

// For each sample and four periods at a time:
//     smoothed = 0.2 squaredMagnitude squaredMagnitude + 0.8 smoothed(sample before)
//     peak = the largest smoothed power, from 0, NaN never counted
//     candidate = smoothed >= screenRatio * peak, and peak > 0
void SmoothAndScreenAvx(WorkingState &state, int count, double screenRatio) {
    constexpr int Vectors = PaddedPeriodCount / 4;
    const __m256d newWeight = _mm256_set1_pd(0.2);
    const __m256d oldWeight = _mm256_set1_pd(0.8);
    __m256d smoothed[Vectors];
    for (int v = 0; v < Vectors; ++v) smoothed[v] = _mm256_loadu_pd(&state.smoothedPower[4 * v]);
    for (int j = 0; j < count; ++j) {
        double *power = state.powerRows[j];
        __m256d peak = _mm256_setzero_pd();
        for (int v = 0; v < Vectors; ++v) {
            const __m256d magnitude = _mm256_loadu_pd(power + 4 * v);
            smoothed[v] = _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(newWeight, magnitude), magnitude),
                                        _mm256_mul_pd(oldWeight, smoothed[v]));
            _mm256_storeu_pd(power + 4 * v, smoothed[v]);
            // maxpd returns its second operand when either is NaN: a NaN
            // power never becomes the peak, as with the scalar `>`.
            peak = _mm256_max_pd(smoothed[v], peak);
        }
        // No lane holds NaN or -0 now, so the order of the last maxima is free.
        __m128d half = _mm_max_pd(_mm256_castpd256_pd128(peak), _mm256_extractf128_pd(peak, 1));
        half = _mm_max_sd(half, _mm_unpackhi_pd(half, half));
        const double peakPower = _mm_cvtsd_f64(half);
        std::uint64_t candidates = 0;
        if (peakPower > 0.0) {
            const __m256d floor = _mm256_set1_pd(screenRatio * peakPower);
            for (int v = 0; v < Vectors; ++v) {
                const __m256d reaches = _mm256_cmp_pd(_mm256_loadu_pd(power + 4 * v), floor, _CMP_GE_OQ);
                candidates |= static_cast<std::uint64_t>(_mm256_movemask_pd(reaches)) << (4 * v);
            }
        }
        state.peakPower[j] = peakPower;
        state.candidates[j] = candidates;
    }
    for (int v = 0; v < Vectors; ++v) _mm256_storeu_pd(&state.smoothedPower[4 * v], smoothed[v]);
}

// Four cubes at once, the way of CubeFromDoubles (cube.h) lane by lane:
//     x x = p + e and p x = q + f exactly, y = q + (f + e x), r = (q - y) + (f + e x)
//     y is the cube when |r| < (2^-53 - 2^-97) 2^k (2^k <= y < 2^(k+1)), y != 2^k
//     and 2^-300 <= x <= 2^300
// The peak's 1 gives 1. `exact` gets a bit for each lane whose y is certain.
inline __m256d CubeFour(__m256d x, int *exact) {
    const __m256d splitter = _mm256_set1_pd(134217729.0);
    __m256d c = _mm256_mul_pd(splitter, x);
    const __m256d xHigh = _mm256_sub_pd(c, _mm256_sub_pd(c, x));
    const __m256d xLow = _mm256_sub_pd(x, xHigh);
    const __m256d p = _mm256_mul_pd(x, x);
    const __m256d e = _mm256_add_pd(
        _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(xHigh, xHigh), p),
                      _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(2.0), xHigh), xLow)),
        _mm256_mul_pd(xLow, xLow));
    const __m256d q = _mm256_mul_pd(p, x);
    c = _mm256_mul_pd(splitter, p);
    const __m256d pHigh = _mm256_sub_pd(c, _mm256_sub_pd(c, p));
    const __m256d pLow = _mm256_sub_pd(p, pHigh);
    const __m256d f = _mm256_add_pd(
        _mm256_add_pd(_mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(pHigh, xHigh), q), _mm256_mul_pd(pHigh, xLow)),
                      _mm256_mul_pd(pLow, xHigh)),
        _mm256_mul_pd(pLow, xLow));
    const __m256d t = _mm256_add_pd(f, _mm256_mul_pd(e, x));
    const __m256d y = _mm256_add_pd(q, t);
    const __m256d r = _mm256_add_pd(_mm256_sub_pd(q, y), t);
    const __m256d binade = _mm256_and_pd(y, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FF0000000000000)));
    const __m256d limit = _mm256_mul_pd(binade, _mm256_set1_pd(0x1p-53 - 0x1p-97));
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), r);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d isOne = _mm256_cmp_pd(x, one, _CMP_EQ_OQ);
    const __m256d certain = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(magnitude, limit, _CMP_LT_OQ), _mm256_cmp_pd(y, binade, _CMP_NEQ_OQ)),
        _mm256_and_pd(_mm256_cmp_pd(x, _mm256_set1_pd(SmallestExactCube), _CMP_GE_OQ),
                      _mm256_cmp_pd(x, _mm256_set1_pd(LargestExactCube), _CMP_LE_OQ)));
    *exact = _mm256_movemask_pd(_mm256_or_pd(certain, isOne));
    return _mm256_blendv_pd(y, one, isOne);
}

// For each sample, four periods at a time where any is a candidate:
//     normalised = (smoothed / peak)^3, exactly rounded
// (the lanes that are not candidates get values nobody reads).
void ScaleAndCubeAvx(WorkingState &state, int count) {
    constexpr int Vectors = PaddedPeriodCount / 4;
    for (int j = 0; j < count; ++j) {
        const std::uint64_t candidates = state.candidates[j];
        if (candidates == 0) continue;
        double *power = state.powerRows[j];
        const __m256d peak = _mm256_set1_pd(state.peakPower[j]);
        for (int v = 0; v < Vectors; ++v) {
            const int wanted = static_cast<int>((candidates >> (4 * v)) & 0xF);
            if (wanted == 0) continue;
            const __m256d scaled = _mm256_div_pd(_mm256_loadu_pd(power + 4 * v), peak);
            int exact;
            _mm256_storeu_pd(power + 4 * v, CubeFour(scaled, &exact));
            // Next to a rounding boundary, or outside the exact range: the
            // scalar cube decides.
            const int uncertain = wanted & ~exact;
            if (uncertain == 0) continue;
            alignas(32) double value[4];
            _mm256_store_pd(value, scaled);
            for (int lanes = uncertain; lanes != 0; lanes &= lanes - 1) {
                const int lane = __builtin_ctz(static_cast<unsigned>(lanes));
                power[4 * v + lane] = CorrectlyRoundedCube(value[lane]);
            }
        }
    }
}

}  // namespace

extern const KernelSet AvxKernels;
const KernelSet AvxKernels = {CorrelateAndTransformAvx, SmoothAndScreenAvx, ScaleAndCubeAvx};

}  // namespace ostrivane

#endif
