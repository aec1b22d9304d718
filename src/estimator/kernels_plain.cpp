// The estimator's kernels in portable C++: the reference form of what the
// vector kernels do, and the code path on processors without them.
#include <cmath>

#include "constant_tables.h"
#include "cube.h"
#include "estimator.h"

namespace ostrivane {
namespace {

// For each sample j of the block and each lag L = 1..MaxLag:
//     Sxy = 0 + x0 y0 + x1 y1 + x2 y2,   x_c = history[c], y_c = history[L + c]
//     d = spread(now) * spread(L samples earlier)
//     row[L] = (M Sxy - Sx Sy) / sqrt(d)  if d > 0, else the previous row's
void CorrelateLags(WorkingState &state, int count) {
    const double m = CorrelationWindow;
    const double *kept = state.correlation;
    for (int j = 0; j < count; ++j) {
        const double *history = &state.filtered[BlockLength - 1 - j];
        const double *sums = &state.windowSum[BlockLength - 1 - j];
        const double *spreads = &state.windowSpread[BlockLength - 1 - j];
        double *row = state.correlationRows[j];
        for (int lag = 1; lag <= MaxLag; ++lag) {
            const double sxy = 0.0 + history[0] * history[lag] + history[1] * history[lag + 1] +
                               history[2] * history[lag + 2];
            const double d = spreads[0] * spreads[lag];
            // A flat window gives d == 0 and NaN history gives a NaN d; both
            // fail this test and the lag keeps its last computable value.
            row[lag - 1] = d > 0.0 ? (m * sxy - sums[0] * sums[lag]) / std::sqrt(d) : kept[lag - 1];
        }
        kept = row;
    }
}

// For each sample and period P:
//     cosineSum = sum over n = 3..48, in that order, of cos(theta) correlation[n] (sine likewise)
//     squaredMagnitude = cosineSum cosineSum + sineSum sineSum
void TransformCorrelations(WorkingState &state, int count) {
    for (int j = 0; j < count; ++j) {
        const double *row = state.correlationRows[j];
        double *power = state.powerRows[j];
        for (int p = 0; p < PaddedPeriodCount; ++p) {
            double cosineSum = 0.0, sineSum = 0.0;
            for (int n = FirstSpectrumLag; n <= MaxLag; ++n) {
                cosineSum = TransformCosine[n - FirstSpectrumLag][p] * row[n - 1] + cosineSum;
                sineSum = TransformSine[n - FirstSpectrumLag][p] * row[n - 1] + sineSum;
            }
            power[p] = cosineSum * cosineSum + sineSum * sineSum;
        }
    }
}

void CorrelateAndTransformPlain(WorkingState &state, int count) {
    CorrelateLags(state, count);
    TransformCorrelations(state, count);
}

// For each sample and period:
//     smoothed = 0.2 squaredMagnitude squaredMagnitude + 0.8 smoothed(sample before)
//     peak = the largest smoothed power, from 0, NaN never counted
//     candidate = smoothed >= screenRatio * peak, and peak > 0
void SmoothAndScreenPlain(WorkingState &state, int count, double screenRatio) {
    for (int j = 0; j < count; ++j) {
        double *power = state.powerRows[j];
        double peak = 0.0;
        for (int p = 0; p < PaddedPeriodCount; ++p) {
            const double smoothed = 0.2 * power[p] * power[p] + 0.8 * state.smoothedPower[p];
            power[p] = smoothed;
            state.smoothedPower[p] = smoothed;
            if (smoothed > peak) peak = smoothed;
        }
        std::uint64_t candidates = 0;
        if (peak > 0.0) {
            const double floor = screenRatio * peak;
            for (int p = 0; p < PaddedPeriodCount; ++p)
                if (power[p] >= floor) candidates |= std::uint64_t{1} << p;
        }
        state.peakPower[j] = peak;
        state.candidates[j] = candidates;
    }
}

}  // namespace

// For each sample's candidates:
//     normalised = (smoothed / peak)^3, exactly rounded
void ScaleAndCubeScalar(WorkingState &state, int count) {
    for (int j = 0; j < count; ++j) {
        double *power = state.powerRows[j];
        for (int p = 0; p < PaddedPeriodCount; ++p)
            if ((state.candidates[j] >> p) & 1) power[p] = CorrectlyRoundedCube(power[p] / state.peakPower[j]);
    }
}

extern const KernelSet PlainKernels;
const KernelSet PlainKernels = {CorrelateAndTransformPlain, SmoothAndScreenPlain, ScaleAndCubeScalar};

}  // namespace ostrivane
