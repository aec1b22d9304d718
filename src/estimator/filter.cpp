// Band-limiting filter: a one-pole high-pass filter (cut-off period 48)
// followed by a two-pole smoother (critical period 8). The coefficients are
// fixed at build time in constant_tables.h.
//
// Both filters are recursive, so the block is filtered one sample after the
// other; the values stay in registers from sample to sample.
#include "constant_tables.h"
#include "estimator.h"

namespace ostrivane {

void FilterBlock(WorkingState &state, const float *input, int count) {
    double previousInput = state.previousInput;
    double previousHighPass = state.previousHighPass;
    double highPass = state.highPass;
    double *newest = &state.filtered[BlockLength - 1];  // sample 0 of the block
    double filtered1 = newest[1];  // the filtered values of one and two samples before
    double filtered2 = newest[2];
    for (int j = 0; j < count; ++j) {
        const double currentInput = static_cast<double>(input[j]);
        // Both lines are evaluated left to right as written; regrouping them
        // would change the rounding and with it every later result.
        highPass = (1.0 + HighPassAlpha) * 0.5 * (currentInput - previousInput) +
                   HighPassAlpha * previousHighPass;
        const double value = (highPass + previousHighPass) * SmootherC1 / 2.0 +
                             SmootherC2 * filtered1 + SmootherC3 * filtered2;
        newest[-j] = value;
        filtered2 = filtered1;
        filtered1 = value;
        previousInput = currentInput;
        previousHighPass = highPass;
    }
    state.previousInput = previousInput;
    state.highPass = highPass;
    state.previousHighPass = previousHighPass;  // the newest sample's, for the next one
}

}  // namespace ostrivane
