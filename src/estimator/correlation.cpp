// Lagged correlation: Pearson's coefficient between the newest three filtered
// values and the three that begin L samples earlier, for every lag L.
//
// For one lag the formulas are
//     Sx = x0 + x1 + x2,  Sxx = x0 x0 + x1 x1 + x2 x2   (and Sy, Syy likewise)
//     Sxy = x0 y0 + x1 y1 + x2 y2
//     d = (M Sxx - Sx Sx) (M Syy - Sy Sy),   M = 3
//     correlation = (M Sxy - Sx Sy) / sqrt(d)   when d > 0, else kept,
// every sum starting from 0 and adding its terms in the order written. The
// older window of lag L holds the same values, in the same order, as the
// newer window had L samples earlier, so Sy and M Syy - Sy Sy are that
// window's Sx and M Sxx - Sx Sx: they are computed once per sample here and
// looked up by lag. Only Sxy and the quotient remain per lag; the kernels
// (kernels_*.cpp) do those.
#include <cmath>

#include "estimator.h"

namespace ostrivane {

void PrepareCorrelations(WorkingState &state, int count) {
    int lagZeroSample = -1;  // the newest sample of the block whose lag 0 is computable
    for (int j = 0; j < count; ++j) {
        double spread;
        WindowSums(&state.filtered[BlockLength - 1 - j], state.windowSum[BlockLength - 1 - j], spread);
        state.windowSpread[BlockLength - 1 - j] = spread;
        // At lag 0 both windows are this one: d = spread * spread.
        if (spread * spread > 0.0) lagZeroSample = j;
    }
    // Lag 0 feeds nothing but is kept for completeness: Sxy is Sxx there, so
    // its numerator M Sxy - Sx Sx is the spread itself.
    if (lagZeroSample >= 0) {
        const double spread = state.windowSpread[BlockLength - 1 - lagZeroSample];
        state.correlation[0] = spread / std::sqrt(spread * spread);
    }
}

void KeepNewestCorrelations(WorkingState &state, int count) {
    for (int lag = 1; lag <= MaxLag; ++lag)
        state.correlation[lag] = state.correlationRows[count - 1][lag - 1];
}

}  // namespace ostrivane
