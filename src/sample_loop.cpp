// The per-call working state and the loop that feeds the samples, oldest
// first, through the three stages.
#include <cstring>

#include "estimator.h"

namespace ostrivane {

void ResetWorkingState(WorkingState &state) {
    std::memset(&state, 0, sizeof state);  // all-zero bits are +0.0 in IEEE-754
}

void RunSampleLoop(const float *input, int sharpen, int count, float *output) {
    WorkingState state;
    ResetWorkingState(state);
    // Counting k from 0 while k < count handles every int count, INT_MAX
    // included, without the counter ever overflowing; count <= 0 runs nothing.
    for (int k = 0; k < count; ++k) {
        state.currentInput = static_cast<double>(input[k]);
        FilterSample(state);
        CorrelateLags(state);
        EstimateDominantPeriod(state, sharpen);
        output[k] = static_cast<float>(state.dominantPeriod);
        state.previousInput = state.currentInput;
        state.previousHighPass = state.highPass;
        std::memmove(&state.history[1], &state.history[0],
                     (HistoryLength - 1) * sizeof state.history[0]);
        state.previousDominantPeriod = state.dominantPeriod;
    }
}

}  // namespace ostrivane
