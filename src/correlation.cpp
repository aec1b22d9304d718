// Lagged correlation: Pearson's coefficient between the newest three filtered
// values and the three that begin L samples earlier, for every lag L.
#include <cmath>

#include "estimator.h"

namespace ostrivane {

void CorrelateLags(WorkingState &state) {
    const double m = CorrelationWindow;
    for (int lag = 0; lag <= MaxLag; ++lag) {
        double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0, syy = 0.0;
        for (int c = 0; c < CorrelationWindow; ++c) {
            const double x = state.history[c];
            const double y = state.history[lag + c];
            sx = sx + x;
            sy = sy + y;
            sxx = sxx + x * x;
            sxy = sxy + x * y;
            syy = syy + y * y;
        }
        const double d = (m * sxx - sx * sx) * (m * syy - sy * sy);
        // A flat window gives d == 0 and NaN history gives a NaN d; both fail
        // this test and the lag keeps the value of its last computable sample.
        if (d > 0.0) {
            state.correlation[lag] = (m * sxy - sx * sy) / std::sqrt(d);
        }
    }
}

}  // namespace ostrivane
