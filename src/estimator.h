// Private interface of the estimator: the constants, the per-call working
// state and the stages of the per-sample computation. Not installed.
#ifndef OSTRIVANE_ESTIMATOR_H
#define OSTRIVANE_ESTIMATOR_H

namespace ostrivane {

constexpr int MinPeriod = 8;          // shortest period of the spectrum
constexpr int MaxPeriod = 48;         // longest period of the spectrum
constexpr int MaxLag = 48;            // largest correlation lag; last lag of the transform
constexpr int FirstSpectrumLag = 3;   // first lag entering the transform
constexpr int CorrelationWindow = 3;  // sample pairs per correlation
constexpr int HistoryLength = 400;    // entries of the filtered history
constexpr int HighPassPeriod = 48;    // cut-off period of the high-pass filter
constexpr int SmootherPeriod = 8;     // critical period of the smoother
constexpr double PowerThreshold = 0.25;

// Angles are written in degrees; this is pi cut to ten decimals over 180.
constexpr double DegreesToRadians = 3.1415926535 / 180.0;

constexpr int PeriodCount = MaxPeriod - MinPeriod + 1;       // 41
constexpr int SpectrumLagCount = MaxLag - FirstSpectrumLag + 1;  // 46
// Periods of the transform tables, rounded up to a whole number of 4-wide vectors.
constexpr int PaddedPeriodCount = (PeriodCount + 3) / 4 * 4;  // 44

static_assert(MaxLag + CorrelationWindow - 1 < HistoryLength,
              "the correlation reads history entries 0..MaxLag + window - 1");

// Every working value of one call. Arrays indexed by period or lag are
// addressed by the period or lag itself, so entries below MinPeriod are unused.
struct WorkingState {
    double currentInput;       // the sample being processed, widened to double
    double previousInput;      // the sample before (0 before the first)
    double highPass;           // high-pass output for the current sample
    double previousHighPass;   // high-pass output of the sample before
    double history[HistoryLength];  // filtered values: [i] is from i samples ago
    double correlation[MaxLag + 1];  // per lag, kept from the last sample it could be computed
    double cosineSum[MaxPeriod + 1];         // transform of the current correlations
    double sineSum[MaxPeriod + 1];
    double squaredMagnitude[MaxPeriod + 1];
    double smoothedPower[MaxPeriod + 1];          // smoothed power, current sample
    double previousSmoothedPower[MaxPeriod + 1];  // smoothed power, sample before
    double normalisedPower[MaxPeriod + 1];  // scaled to the current peak, maybe cubed
    double dominantPeriod;          // result for the current sample
    double previousDominantPeriod;  // result for the sample before
};

// sample_loop.cpp
void ResetWorkingState(WorkingState &state);
void RunSampleLoop(const float *input, int sharpen, int count, float *output);

// filter.cpp: sets highPass and history[0] from the current input.
void FilterSample(WorkingState &state);

// correlation.cpp: updates correlation[0..MaxLag] from history[0..50].
void CorrelateLags(WorkingState &state);

// spectrum.cpp: sets the spectrum fields and dominantPeriod.
void EstimateDominantPeriod(WorkingState &state, int sharpen);

}  // namespace ostrivane

#endif
