// The rules every estimating call of the package applies to its samples, in
// one place: what a sample may be, which ones "skip" leaves out, and how a
// refused one is reported back to R.
#ifndef OSTRIVANE_R_SAMPLES_H
#define OSTRIVANE_R_SAMPLES_H

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include <cstddef>

namespace ostrivane_r {

// Why a sample was refused. The R code turns the kind into words
// (R/conditions.R), so the numbers are shared with it.
enum FaultKind {
    FaultNone = 0,
    FaultNA = 1,        // NA (of a double or an integer vector)
    FaultNaN = 2,       // NaN that is not NA
    FaultInfinite = 3,  // Inf or -Inf
    FaultRange = 4      // finite, but beyond the largest float
};

struct Fault {
    int kind = FaultNone;
    R_xlen_t position = 0;  // among the samples converted, from 0
    double value = 0;
};

// Converts count samples of x, a double or integer vector, to floats: the
// samples at x[rows[0]], x[rows[1]], ... when rows is not null, else those
// from x[first] on. With skip, NA and NaN samples are left out (infinite
// ones never are, and a float out of range is never a sample): taken[i] says
// whether sample i was kept, and out receives only those kept, in order.
// Returns the number of floats written, or -1 with *fault set at the first
// refused sample; nothing is estimated before every sample passed.
R_xlen_t ConvertSamples(SEXP x, const int *rows, R_xlen_t first, R_xlen_t count, bool skip,
                        float *out, unsigned char *taken, Fault *fault);

// The library's rule for one series: threads 1 calls Ostrivane itself and
// starts no thread; any other number goes to the parallel call (0: its own
// rule, one per processor for long series). The results are the same bits.
void EstimateSeries(const float *input, int count, int sharpen, int threads, float *output);

// Widens count results to doubles (exactly the floats), putting no_estimate
// at the places of skipped samples and at the results 0 (no estimate yet).
void StoreResults(const float *results, R_xlen_t count, const unsigned char *taken,
                  double no_estimate, double *to, const int *rows);

// An R object that reports a refused sample: an integer vector of class
// "ostrivane_fault" holding the kind, the position (from 1) and where,
// column or group (from 1), with the value as an attribute.
SEXP FaultObject(const Fault &fault, R_xlen_t where);

// The checks of the arguments every call shares; each ends with Rf_error.
int SharpenArgument(SEXP sharpen);
double NoEstimateArgument(SEXP no_estimate);

// Memory freed however the call ends, including by an R error, which
// unwinds past C++ destructors: R_alloc's memory goes with the call.
template <typename T>
T *Scratch(R_xlen_t count) {
    return reinterpret_cast<T *>(R_alloc(static_cast<std::size_t>(count > 0 ? count : 1), sizeof(T)));
}

}  // namespace ostrivane_r

#endif
