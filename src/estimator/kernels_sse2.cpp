// The estimator's kernels for x86 processors with SSE2 (every x86-64 one and
// the 32-bit ones this library supports): two doubles per vector. Every
// vector operation below is one of the plain kernels' (kernels_plain.cpp) on
// two independent values at once, in the same order, so both give the same
// bits. The WebAssembly build with SIMD compiles them too: emscripten's
// <emmintrin.h> makes each intrinsic used here one f64x2 instruction, or a
// compare and select with the x86 result (maxpd's, NaN included).
#include "estimator.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86) || defined(__wasm_simd128__)
#if !defined(__SSE2__) && !defined(_M_X64)
#error "kernels_sse2.cpp must be compiled with SSE2 enabled"
#endif

#include <emmintrin.h>

#include "constant_tables.h"

namespace ostrivane {
namespace {

// Lags 1..MaxLag, two at a time: for each sample j of the block,
//     Sxy = 0 + x0 y0 + x1 y1 + x2 y2,   x_c = history[c], y_c = history[L + c]
//     d = spread(now) * spread(L samples earlier)
//     row[L] = (M Sxy - Sx Sy) / sqrt(d)  if d > 0, else the previous row's
// The quotient is computed for every lane and discarded where d fails.
void CorrelateLags(WorkingState &state, int count) {
    const __m128d zero = _mm_setzero_pd();
    const __m128d m = _mm_set1_pd(CorrelationWindow);
    const double *kept = state.correlation;
    for (int j = 0; j < count; ++j) {
        const double *history = &state.filtered[BlockLength - 1 - j];
        const double *sums = &state.windowSum[BlockLength - 1 - j];
        const double *spreads = &state.windowSpread[BlockLength - 1 - j];
        double *row = state.correlationRows[j];
        const __m128d x0 = _mm_set1_pd(history[0]);
        const __m128d x1 = _mm_set1_pd(history[1]);
        const __m128d x2 = _mm_set1_pd(history[2]);
        const __m128d sx = _mm_set1_pd(sums[0]);
        const __m128d spreadX = _mm_set1_pd(spreads[0]);
        for (int lag = 1; lag <= MaxLag; lag += 2) {
            const __m128d y0 = _mm_loadu_pd(history + lag);
            const __m128d y1 = _mm_loadu_pd(history + lag + 1);
            const __m128d y2 = _mm_loadu_pd(history + lag + 2);
            __m128d sxy = _mm_add_pd(zero, _mm_mul_pd(x0, y0));
            sxy = _mm_add_pd(sxy, _mm_mul_pd(x1, y1));
            sxy = _mm_add_pd(sxy, _mm_mul_pd(x2, y2));
            const __m128d sy = _mm_loadu_pd(sums + lag);
            const __m128d d = _mm_mul_pd(spreadX, _mm_loadu_pd(spreads + lag));
            const __m128d numerator = _mm_sub_pd(_mm_mul_pd(m, sxy), _mm_mul_pd(sx, sy));
            const __m128d value = _mm_div_pd(numerator, _mm_sqrt_pd(d));
            // Ordered compare: a NaN d fails, like the scalar d > 0.
            const __m128d computable = _mm_cmpgt_pd(d, zero);
            const __m128d result = _mm_or_pd(_mm_and_pd(computable, value),
                                             _mm_andnot_pd(computable, _mm_loadu_pd(kept + lag - 1)));
            _mm_storeu_pd(row + lag - 1, result);
        }
        kept = row;
    }
}

// The transform of `Samples` consecutive samples for two periods at once:
//     cosineSum[P] = cos(theta[n][P]) correlation[n] + cosineSum[P],  n = 3, 4, ..., 48
//     sineSum[P]   = sin(theta[n][P]) correlation[n] + sineSum[P]
//     squaredMagnitude[P] = cosineSum[P] cosineSum[P] + sineSum[P] sineSum[P]
// Each sum runs over n in order in its own register; the samples only share
// the loads of the table rows.
template <int Samples>
inline void TransformGroup(const double (*rows)[LagRowLength], int period,
                           double (*powers)[PaddedPeriodCount]) {
    __m128d cosineSum[Samples], sineSum[Samples];
    OSTRIVANE_UNROLL
    for (int s = 0; s < Samples; ++s) cosineSum[s] = sineSum[s] = _mm_setzero_pd();
    for (int n = FirstSpectrumLag; n <= MaxLag; ++n) {
        const __m128d cosine = _mm_loadu_pd(&TransformCosine[n - FirstSpectrumLag][period]);
        const __m128d sine = _mm_loadu_pd(&TransformSine[n - FirstSpectrumLag][period]);
        OSTRIVANE_UNROLL
        for (int s = 0; s < Samples; ++s) {
            const __m128d correlation = _mm_load1_pd(&rows[s][n - 1]);
            cosineSum[s] = _mm_add_pd(_mm_mul_pd(cosine, correlation), cosineSum[s]);
            sineSum[s] = _mm_add_pd(_mm_mul_pd(sine, correlation), sineSum[s]);
        }
    }
    OSTRIVANE_UNROLL
    for (int s = 0; s < Samples; ++s) {
        const __m128d magnitude = _mm_add_pd(_mm_mul_pd(cosineSum[s], cosineSum[s]),
                                             _mm_mul_pd(sineSum[s], sineSum[s]));
        _mm_storeu_pd(&powers[s][period], magnitude);
    }
}

// Samples that share one pass over the table: two sums each, plus the two
// table vectors and a broadcast, must fit the vector registers (16 in 64-bit
// code, 8 in 32-bit code; WebAssembly's locals are the engine's to place).
#if defined(__x86_64__) || defined(_M_X64) || defined(__wasm__)
constexpr int GroupSamples = 6;
#else
constexpr int GroupSamples = 2;
#endif

void TransformCorrelations(WorkingState &state, int count) {
    for (int period = 0; period < PaddedPeriodCount; period += 2) {
        int j = 0;
        for (; j + GroupSamples <= count; j += GroupSamples)
            TransformGroup<GroupSamples>(&state.correlationRows[j], period, &state.powerRows[j]);
        switch (count - j) {
#if defined(__x86_64__) || defined(_M_X64) || defined(__wasm__)
            case 5: TransformGroup<5>(&state.correlationRows[j], period, &state.powerRows[j]); break;
            case 4: TransformGroup<4>(&state.correlationRows[j], period, &state.powerRows[j]); break;
            case 3: TransformGroup<3>(&state.correlationRows[j], period, &state.powerRows[j]); break;
            case 2: TransformGroup<2>(&state.correlationRows[j], period, &state.powerRows[j]); break;
#endif
            case 1: TransformGroup<1>(&state.correlationRows[j], period, &state.powerRows[j]); break;
            default: break;
        }
    }
}

void CorrelateAndTransformSse2(WorkingState &state, int count) {
    CorrelateLags(state, count);
    TransformCorrelations(state, count);
}

// For each sample and two periods at a time:
//     smoothed = 0.2 squaredMagnitude squaredMagnitude + 0.8 smoothed(sample before)
//     peak = the largest smoothed power, from 0, NaN never counted
//     candidate = smoothed >= screenRatio * peak, and peak > 0
void SmoothAndScreenSse2(WorkingState &state, int count, double screenRatio) {
    constexpr int Vectors = PaddedPeriodCount / 2;
    const __m128d newWeight = _mm_set1_pd(0.2);
    const __m128d oldWeight = _mm_set1_pd(0.8);
    for (int j = 0; j < count; ++j) {
        double *power = state.powerRows[j];
        __m128d peak = _mm_setzero_pd();
        for (int v = 0; v < Vectors; ++v) {
            const __m128d magnitude = _mm_loadu_pd(power + 2 * v);
            const __m128d smoothed = _mm_add_pd(_mm_mul_pd(_mm_mul_pd(newWeight, magnitude), magnitude),
                                                _mm_mul_pd(oldWeight, _mm_loadu_pd(&state.smoothedPower[2 * v])));
            _mm_storeu_pd(power + 2 * v, smoothed);
            _mm_storeu_pd(&state.smoothedPower[2 * v], smoothed);
            // maxpd returns its second operand when either is NaN: a NaN
            // power never becomes the peak, as with the scalar `>`.
            peak = _mm_max_pd(smoothed, peak);
        }
        // No lane holds NaN or -0 now, so the order of the last maximum is free.
        peak = _mm_max_sd(peak, _mm_unpackhi_pd(peak, peak));
        const double peakPower = _mm_cvtsd_f64(peak);
        std::uint64_t candidates = 0;
        if (peakPower > 0.0) {
            const __m128d floor = _mm_set1_pd(screenRatio * peakPower);
            for (int v = 0; v < Vectors; ++v) {
                const __m128d reaches = _mm_cmpge_pd(_mm_loadu_pd(power + 2 * v), floor);
                candidates |= static_cast<std::uint64_t>(_mm_movemask_pd(reaches)) << (2 * v);
            }
        }
        state.peakPower[j] = peakPower;
        state.candidates[j] = candidates;
    }
}

}  // namespace

extern const KernelSet Sse2Kernels;
const KernelSet Sse2Kernels = {CorrelateAndTransformSse2, SmoothAndScreenSse2, ScaleAndCubeScalar};

}  // namespace ostrivane

#endif
