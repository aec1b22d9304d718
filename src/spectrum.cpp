// Period spectrum and dominant period: a discrete Fourier transform of the
// correlations at lags 3..48 for every period 8..48, smoothed from sample to
// sample, scaled to the peak, optionally cubed, and reduced to the
// power-weighted mean of the periods that reach the threshold.
#include <cmath>

#include "constant_tables.h"
#include "estimator.h"

namespace ostrivane {

void EstimateDominantPeriod(WorkingState &state, int sharpen) {
    for (int p = MinPeriod; p <= MaxPeriod; ++p) {
        double cosineSum = 0.0, sineSum = 0.0;
        for (int n = FirstSpectrumLag; n <= MaxLag; ++n) {
            const double *cosineRow = TransformCosine[n - FirstSpectrumLag];
            const double *sineRow = TransformSine[n - FirstSpectrumLag];
            cosineSum = cosineRow[p - MinPeriod] * state.correlation[n] + cosineSum;
            sineSum = sineRow[p - MinPeriod] * state.correlation[n] + sineSum;
        }
        state.cosineSum[p] = cosineSum;
        state.sineSum[p] = sineSum;
        state.squaredMagnitude[p] = cosineSum * cosineSum + sineSum * sineSum;
    }

    // The squared magnitude is squared again before smoothing: the smoothing
    // runs on the fourth power of the magnitude.
    for (int p = MinPeriod; p <= MaxPeriod; ++p) {
        state.previousSmoothedPower[p] = state.smoothedPower[p];
        state.smoothedPower[p] = 0.2 * state.squaredMagnitude[p] * state.squaredMagnitude[p] +
                                 0.8 * state.previousSmoothedPower[p];
    }

    double peakPower = 0.0;
    for (int p = MinPeriod; p <= MaxPeriod; ++p) {
        if (state.smoothedPower[p] > peakPower) peakPower = state.smoothedPower[p];
    }

    // With no peak every smoothed power is 0; zeros fail the threshold below.
    for (int p = MinPeriod; p <= MaxPeriod; ++p) {
        state.normalisedPower[p] = peakPower > 0.0 ? state.smoothedPower[p] / peakPower : 0.0;
    }

    if (sharpen == 1) {
        for (int p = MinPeriod; p <= MaxPeriod; ++p) {
            state.normalisedPower[p] = std::pow(state.normalisedPower[p], 3.0);
        }
    }

    double weightedSum = 0.0, powerSum = 0.0;
    for (int p = MinPeriod; p <= MaxPeriod; ++p) {
        if (state.normalisedPower[p] >= PowerThreshold) {
            weightedSum = weightedSum + p * state.normalisedPower[p];
            powerSum = powerSum + state.normalisedPower[p];
        }
    }
    state.dominantPeriod = 0.0;
    if (powerSum != 0.0) state.dominantPeriod = weightedSum / powerSum;
    // Every counted power is at least the threshold, so this holds exactly
    // when no period was counted.
    if (powerSum < PowerThreshold) state.dominantPeriod = state.previousDominantPeriod;
}

}  // namespace ostrivane
