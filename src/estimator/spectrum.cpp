// Period spectrum and dominant period: a discrete Fourier transform of the
// correlations at lags 3..48 for every period 8..48, smoothed from sample to
// sample, scaled to the peak, optionally cubed, and reduced to the
// power-weighted mean of the periods that reach the threshold.
//
// The kernels do the transform (with the correlations), the smoothing and
// the peak for a whole block. What is left per sample is cheap because it
// only concerns the periods that can still reach the threshold: a power
// below a safe fraction of the peak can neither reach 0.25 once scaled nor,
// cubed, once sharpened, so it is neither divided nor raised to the third
// power, and it could not have been counted.
#include <cmath>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "estimator.h"

namespace ostrivane {
namespace {

// Screening ratios, below what the threshold needs by far more than any
// rounding in the division or the cube could matter: a scaled power counts
// only if it is at least 0.25, or, cubed, only if it is at least
// 0.25^(1/3) = 0.63 (and 0.625 cubed is 0.244).
constexpr double PlainScreenRatio = 0.249;
constexpr double SharpenedScreenRatio = 0.625;
static_assert(PlainScreenRatio < PowerThreshold, "screening must keep every counted period");
static_assert(SharpenedScreenRatio * SharpenedScreenRatio * SharpenedScreenRatio < 0.98 * PowerThreshold,
              "screening must keep every counted period");

constexpr std::uint64_t AllPeriods = (std::uint64_t{1} << PeriodCount) - 1;

inline int LowestBit(std::uint64_t bits) {
#if defined(__GNUC__)
    return __builtin_ctzll(bits);
#else
    int index = 0;
    while ((bits & 1) == 0) {
        bits >>= 1;
        ++index;
    }
    return index;
#endif
}

// x when `normalised` reaches the threshold, else +0.0, without a branch: a
// branch here would follow the spectrum's shape and be mispredicted over and
// over. On x86 an SSE2 compare gives the mask directly; elsewhere the bits
// are masked in an integer register.
inline double CountedOrZero(double x, double normalised) {
#if defined(__SSE2__) || defined(_M_X64)
    const __m128d counts = _mm_cmpge_sd(_mm_set_sd(normalised), _mm_set_sd(PowerThreshold));  // NaN fails
    return _mm_cvtsd_f64(_mm_and_pd(counts, _mm_set_sd(x)));
#else
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits &= std::uint64_t{0} - static_cast<std::uint64_t>(normalised >= PowerThreshold);
    std::memcpy(&x, &bits, sizeof x);
    return x;
#endif
}

// The result of one sample from its smoothed powers, for the screened
// periods, in increasing order as the sums must be formed:
//     normalised = smoothed / peak; when sharpening, its cube (pow(normalised,
//         3.0) exactly rounded), which the kernels have already put in place;
//     if normalised >= 0.25: S_P = S_P + P normalised, S = S + normalised;
//     result = S_P / S if S != 0; the previous result if S < 0.25.
template <bool Sharpened>
double DominantPeriod(const double *smoothed, double peakPower, std::uint64_t candidates,
                      double previous) {
    double weightedSum = 0.0, powerSum = 0.0;
    for (std::uint64_t bits = candidates & AllPeriods; bits != 0; bits &= bits - 1) {
        const int index = LowestBit(bits);
        // Sharpened powers come scaled and cubed from the kernels.
        const double normalised = Sharpened ? smoothed[index] : smoothed[index] / peakPower;
        // The sums are never -0, so adding +0 for a period below the
        // threshold changes no bit.
        weightedSum = weightedSum + CountedOrZero((MinPeriod + index) * normalised, normalised);
        powerSum = powerSum + CountedOrZero(normalised, normalised);
    }
    double dominantPeriod = 0.0;
    if (powerSum != 0.0) dominantPeriod = weightedSum / powerSum;
    // Every counted power is at least the threshold, so this holds exactly
    // when no period was counted.
    if (powerSum < PowerThreshold) dominantPeriod = previous;
    return dominantPeriod;
}

template <bool Sharpened>
void DominantPeriods(WorkingState &state, int count, float *output) {
    double previous = state.previousDominantPeriod;
    for (int j = 0; j < count; ++j) {
        previous = DominantPeriod<Sharpened>(state.powerRows[j], state.peakPower[j], state.candidates[j],
                                             previous);
        output[j] = static_cast<float>(previous);
    }
    state.previousDominantPeriod = previous;
}

}  // namespace

void EstimateBlock(WorkingState &state, const KernelSet &kernels, int sharpen, int count,
                   float *output) {
    if (sharpen == 1) {
        kernels.smoothAndScreen(state, count, SharpenedScreenRatio);
        kernels.scaleAndCube(state, count);
        DominantPeriods<true>(state, count, output);
    } else {
        kernels.smoothAndScreen(state, count, PlainScreenRatio);
        DominantPeriods<false>(state, count, output);
    }
}

}  // namespace ostrivane
