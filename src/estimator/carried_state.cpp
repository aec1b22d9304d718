// What of the working state passes from one block to the next: the filter's
// memory, the filtered history and its window sums, the kept correlations,
// the smoothed powers and the previous result. A stream keeps exactly this
// between calls, and a look at the next sample works on a copy of it.
#include <cstring>

#include "estimator.h"

namespace ostrivane {

void CopyCarriedState(const WorkingState &from, WorkingState &to) {
    to.previousInput = from.previousInput;
    to.highPass = from.highPass;
    to.previousHighPass = from.previousHighPass;
    // Between blocks the history starts at BlockLength; the block's own
    // entries before it are rewritten before they are read.
    std::memcpy(&to.filtered[BlockLength], &from.filtered[BlockLength],
                HistoryDepth * sizeof from.filtered[0]);
    std::memcpy(&to.windowSum[BlockLength], &from.windowSum[BlockLength],
                MaxLag * sizeof from.windowSum[0]);
    std::memcpy(&to.windowSpread[BlockLength], &from.windowSpread[BlockLength],
                MaxLag * sizeof from.windowSpread[0]);
    std::memcpy(to.correlation, from.correlation, sizeof from.correlation);
    std::memcpy(to.smoothedPower, from.smoothedPower, sizeof from.smoothedPower);
    to.previousDominantPeriod = from.previousDominantPeriod;
}

void PrepareScratchForOneSample(const WorkingState &from, WorkingState &scratch) {
    CopyCarriedState(from, scratch);
    // The power rows' padding beyond the last period is never written (the
    // kernels that compute period 48 apart leave it alone) but is smoothed
    // and searched for the peak with the rest: it must hold the reset
    // state's zeros.
    for (int p = PeriodCount; p < PaddedPeriodCount; ++p) scratch.powerRows[0][p] = 0.0;
    // The kernels may read a few rows past a short block (a vector of four
    // samples at a time) and discard what they compute there; zeros keep
    // whatever the stack held, subnormals or NaN, out of the arithmetic.
    std::memset(scratch.correlationRows[1], 0, 3 * sizeof scratch.correlationRows[0]);
}

void RestoreWindowSums(WorkingState &state) {
    // The window that ends i samples back holds the filtered values i, i + 1
    // and i + 2 samples back; the oldest window a later sample reads ends
    // MaxLag - 1 samples back, so the history reaches far enough.
    static_assert(MaxLag - 1 + CorrelationWindow - 1 < HistoryDepth, "the history holds every window read");
    for (int i = 0; i < MaxLag; ++i)
        WindowSums(&state.filtered[BlockLength + i], state.windowSum[BlockLength + i],
                   state.windowSpread[BlockLength + i]);
}

}  // namespace ostrivane
