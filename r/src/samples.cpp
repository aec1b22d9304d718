#include "samples.h"

#include <cfloat>
#include <cmath>

#include "ostrivane.h"
#include "ostrivane_stream.h"

namespace ostrivane_r {
namespace {

constexpr double FloatOverflow = 0x1.ffffffp127;

template <typename Sample>
int KindOf(Sample value);

template <>
int KindOf<double>(double value) {
    if (ISNA(value)) return FaultNA;
    if (std::isnan(value)) return FaultNaN;
    if (std::isinf(value)) return FaultInfinite;
    // Just beyond FLT_MAX a double still rounds to it (the float is then a
    // sample); from FLT_MAX plus half its last place on it rounds to
    // infinity, and the conversion itself would be undefined.
    if (std::fabs(value) >= FloatOverflow) return FaultRange;
    return FaultNone;
}

template <>
int KindOf<int>(int value) {
    return value == NA_INTEGER ? FaultNA : FaultNone;
}

template <typename Sample>
R_xlen_t Convert(const Sample *x, const int *rows, R_xlen_t first, R_xlen_t count, bool skip,
                 float *out, unsigned char *taken, Fault *fault) {
    R_xlen_t kept = 0;
    for (R_xlen_t i = 0; i < count; ++i) {
        const Sample value = rows ? x[rows[i]] : x[first + i];
        const int kind = KindOf(value);
        if (kind == FaultNone) {
            out[kept++] = static_cast<float>(value);
            if (taken) taken[i] = 1;
        } else if (skip && (kind == FaultNA || kind == FaultNaN)) {
            taken[i] = 0;
        } else {
            fault->kind = kind;
            fault->position = i;
            fault->value = kind == FaultNA ? NA_REAL : static_cast<double>(value);
            return -1;
        }
    }
    return kept;
}

}  // namespace

R_xlen_t ConvertSamples(SEXP x, const int *rows, R_xlen_t first, R_xlen_t count, bool skip,
                        float *out, unsigned char *taken, Fault *fault) {
    if (TYPEOF(x) == INTSXP) return Convert(INTEGER(x), rows, first, count, skip, out, taken, fault);
    return Convert(REAL(x), rows, first, count, skip, out, taken, fault);
}

void EstimateSeries(const float *input, int count, int sharpen, int threads, float *output) {
    if (threads == 1) {
        Ostrivane(input, sharpen, count, output);
    } else {
        // A thread that cannot start, or memory that cannot be had, still
        // leaves every result computed (on this thread): nothing to report.
        (void)ostrivane_stream_estimate_parallel(input, sharpen, count, output, threads);
    }
}

void StoreResults(const float *results, R_xlen_t count, const unsigned char *taken,
                  double no_estimate, double *to, const int *rows) {
    R_xlen_t next = 0;
    for (R_xlen_t i = 0; i < count; ++i) {
        double result = no_estimate;
        if (!taken || taken[i]) {
            const float period = results[next++];
            if (period != 0.0f) result = static_cast<double>(period);
        }
        to[rows ? rows[i] : i] = result;
    }
}

SEXP FaultObject(const Fault &fault, R_xlen_t where) {
    SEXP object = PROTECT(Rf_allocVector(REALSXP, 3));
    REAL(object)[0] = fault.kind;
    REAL(object)[1] = static_cast<double>(fault.position + 1);
    REAL(object)[2] = static_cast<double>(where + 1);
    SEXP value = PROTECT(Rf_ScalarReal(fault.value));
    Rf_setAttrib(object, Rf_install("value"), value);
    Rf_setAttrib(object, R_ClassSymbol, Rf_mkString("ostrivane_fault"));
    UNPROTECT(2);
    return object;
}

int SharpenArgument(SEXP sharpen) {
    if (TYPEOF(sharpen) != LGLSXP || XLENGTH(sharpen) != 1 || LOGICAL(sharpen)[0] == NA_LOGICAL)
        Rf_error("sharpen must be TRUE or FALSE");
    return LOGICAL(sharpen)[0] ? 1 : 0;
}

double NoEstimateArgument(SEXP no_estimate) {
    if (TYPEOF(no_estimate) != REALSXP || XLENGTH(no_estimate) != 1)
        Rf_error("no_estimate must be one number");
    // Every result is a float, so no_estimate is one too: NA, NaN, an
    // infinity or a number within the float range (rounded to the float).
    const double value = REAL(no_estimate)[0];
    if (std::isnan(value) || std::isinf(value)) return value;
    if (std::fabs(value) >= FloatOverflow)
        Rf_error("no_estimate must be NA, NaN, an infinity or a number within the single-precision range, not %g", value);
    return static_cast<double>(static_cast<float>(value));
}

}  // namespace ostrivane_r
