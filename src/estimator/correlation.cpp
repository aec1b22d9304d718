// Lagged correlation: Pearson's coefficient between the newest three filtered
// values and the three that begin L samples earlier, for every lag L from 1
// to 48 (at lag 0 both windows are the same: it is 1 and feeds nothing).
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
#include <cstring>

#include "estimator.h"

namespace ostrivane {

void PrepareCorrelations(WorkingState &state, int count) {
    for (int j = 0; j < count; ++j)
        WindowSums(&state.filtered[BlockLength - 1 - j], state.windowSum[BlockLength - 1 - j],
                   state.windowSpread[BlockLength - 1 - j]);
}

void KeepNewestCorrelations(WorkingState &state, int count) {
    std::memcpy(state.correlation, state.correlationRows[count - 1], sizeof state.correlation);
}

}  // namespace ostrivane
