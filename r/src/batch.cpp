// dominant_period: every column of a vector or matrix of samples, each its
// own series, with one library call per column.
#include <climits>
#include <cstdlib>

#include "samples.h"

using namespace ostrivane_r;

// x: a double or integer vector of rows * columns samples, column-major.
// Returns the results, or an ostrivane_fault for the first refused sample
// (its column in `where`) before anything is estimated.
extern "C" SEXP ostrivane_r_dominant_period(SEXP x, SEXP rows_arg, SEXP sharpen_arg, SEXP skip_arg,
                                            SEXP no_estimate_arg, SEXP threads_arg) {
    const int sharpen = SharpenArgument(sharpen_arg);
    const double no_estimate = NoEstimateArgument(no_estimate_arg);
    const bool skip = Rf_asLogical(skip_arg) == TRUE;
    const int threads = Rf_asInteger(threads_arg);
    const R_xlen_t total = XLENGTH(x);
    const R_xlen_t rows = static_cast<R_xlen_t>(Rf_asReal(rows_arg));
    if (rows < 0 || rows > INT_MAX)
        Rf_error("a series holds at most %d samples", INT_MAX);
    const R_xlen_t columns = rows == 0 ? 0 : total / rows;

    // Every column is checked before any is estimated.
    float *samples = Scratch<float>(total);
    unsigned char *taken = skip ? Scratch<unsigned char>(total) : nullptr;
    int *kept = Scratch<int>(columns);
    for (R_xlen_t column = 0; column < columns; ++column) {
        Fault fault;
        const R_xlen_t at = column * rows;
        const R_xlen_t count = ConvertSamples(x, nullptr, at, rows, skip, samples + at,
                                              taken ? taken + at : nullptr, &fault);
        if (count < 0) return FaultObject(fault, column);
        kept[column] = static_cast<int>(count);
    }

    SEXP result = PROTECT(Rf_allocVector(REALSXP, total));
    float *periods = Scratch<float>(rows);
    for (R_xlen_t column = 0; column < columns; ++column) {
        const R_xlen_t at = column * rows;
        EstimateSeries(samples + at, kept[column], sharpen, threads, periods);
        StoreResults(periods, rows, taken ? taken + at : nullptr, no_estimate, REAL(result) + at, nullptr);
    }
    UNPROTECT(1);
    return result;
}
