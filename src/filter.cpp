// Band-limiting filter: a one-pole high-pass filter (cut-off period 48)
// followed by a two-pole smoother (critical period 8). The coefficients are
// fixed at build time in constant_tables.h.
#include "constant_tables.h"
#include "estimator.h"

namespace ostrivane {

void FilterSample(WorkingState &state) {
    // Both lines are evaluated left to right as written; regrouping them would
    // change the rounding and with it every later result.
    state.highPass = (1.0 + HighPassAlpha) * 0.5 * (state.currentInput - state.previousInput) +
                     HighPassAlpha * state.previousHighPass;
    state.history[0] = (state.highPass + state.previousHighPass) * SmootherC1 / 2.0 +
                       SmootherC2 * state.history[1] + SmootherC3 * state.history[2];
}

}  // namespace ostrivane
