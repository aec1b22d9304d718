// dominant_period_by: many series in one long table, through the library's
// grouped call, which gathers each group, computes it with the bits of its
// own call and puts the results back in place. The package only takes the
// rows in the order the R code chose (the order column's, stable) and leaves
// out the samples "skip" drops.
#include <climits>

#include "ostrivane_stream.h"
#include "samples.h"

using namespace ostrivane_r;

// values: the samples, one per row; groups: each row's group, 1..group_count;
// sequence: the rows (from 1) in the order each group's series takes them,
// or NULL for row order. Returns one result per row, in row order, or an
// ostrivane_fault for the first refused sample, before anything is
// estimated: its position within its group, the group in `where`, and the
// row (from 1) as attribute "row".
extern "C" SEXP ostrivane_r_dominant_period_by(SEXP values, SEXP groups, SEXP group_count_arg,
                                               SEXP sequence, SEXP sharpen_arg, SEXP skip_arg,
                                               SEXP no_estimate_arg, SEXP threads_arg) {
    const int sharpen = SharpenArgument(sharpen_arg);
    const double no_estimate = NoEstimateArgument(no_estimate_arg);
    const bool skip = Rf_asLogical(skip_arg) == TRUE;
    const int threads = Rf_asInteger(threads_arg);
    const R_xlen_t rows = XLENGTH(values);
    const int group_count = Rf_asInteger(group_count_arg);
    if (TYPEOF(groups) != INTSXP || XLENGTH(groups) != rows)
        Rf_error("groups must be one integer per row");
    if (rows > INT_MAX) Rf_error("a table holds at most %d rows", INT_MAX);
    const bool ordered = !Rf_isNull(sequence);
    if (ordered && (TYPEOF(sequence) != INTSXP || XLENGTH(sequence) != rows))
        Rf_error("the row sequence must be one integer per row");
    const int *group = INTEGER(groups);
    // The rows, from 0, in the order the series take them.
    int *placed = Scratch<int>(rows);
    for (R_xlen_t k = 0; k < rows; ++k) {
        const int row = ordered ? INTEGER(sequence)[k] - 1 : static_cast<int>(k);
        if (row < 0 || row >= rows) Rf_error("row %d out of range", row + 1);
        if (group[row] < 1 || group[row] > group_count) Rf_error("group number %d out of range", group[row]);
        placed[k] = row;
    }

    float *samples = Scratch<float>(rows);
    unsigned char *taken = skip ? Scratch<unsigned char>(rows) : nullptr;
    Fault fault;
    const R_xlen_t kept = ConvertSamples(values, placed, 0, rows, skip, samples, taken, &fault);
    if (kept < 0) {
        // The sample's place in its own series, counted only now.
        const int row = placed[fault.position], g = group[row];
        R_xlen_t before = 0;
        for (R_xlen_t k = 0; k < fault.position; ++k) before += group[placed[k]] == g;
        fault.position = before;
        SEXP object = PROTECT(FaultObject(fault, g - 1));
        Rf_setAttrib(object, Rf_install("row"), Rf_ScalarInteger(row + 1));
        UNPROTECT(1);
        return object;
    }
    int *kept_groups = Scratch<int>(kept);
    for (R_xlen_t k = 0, next = 0; k < rows; ++k) {
        if (!taken || taken[k]) kept_groups[next++] = group[placed[k]] - 1;
    }

    SEXP result = PROTECT(Rf_allocVector(REALSXP, rows));
    if (kept > 0) {
        const int status = ostrivane_stream_estimate_grouped(samples, kept_groups, static_cast<int>(kept),
                                                             group_count, sharpen, samples, threads);
        // A thread that did not start still leaves every result computed.
        if (status != OSTRIVANE_STREAM_OK && status != OSTRIVANE_STREAM_ERROR_THREADS)
            Rf_error("cannot estimate the groups: %s", ostrivane_stream_error_text(status));
    }
    StoreResults(samples, rows, taken, no_estimate, REAL(result), placed);
    UNPROTECT(1);
    return result;
}
