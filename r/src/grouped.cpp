// dominant_period_by: many series in one long table. The rows are put in
// group order with one counting sort, stable, so each group keeps the order
// the rows came in (the R code has already sorted them by the order column
// when one is given); each group is then one library call, and its results
// go back to its rows. This is the package's own grouping until the library
// has a grouped call, which it will then use.
#include <climits>

#include "samples.h"

using namespace ostrivane_r;

namespace {

template <typename T>
T *Scratch(R_xlen_t count) {
    return reinterpret_cast<T *>(R_alloc(static_cast<std::size_t>(count > 0 ? count : 1), sizeof(T)));
}

}  // namespace

// values: the samples, one per row; groups: each row's group, 1..group_count;
// sequence: the rows (from 1) in the order each group's series takes them, or
// NULL for row order. Returns one result per row, in row order, or an
// ostrivane_fault whose position is the sample within its group and whose
// `where` is the group, with the row as attribute "row".
extern "C" SEXP ostrivane_r_dominant_period_by(SEXP values, SEXP groups, SEXP group_count_arg,
                                               SEXP sequence, SEXP sharpen_arg, SEXP skip_arg,
                                               SEXP no_estimate_arg) {
    const int sharpen = SharpenArgument(sharpen_arg);
    const double no_estimate = NoEstimateArgument(no_estimate_arg);
    const bool skip = Rf_asLogical(skip_arg) == TRUE;
    const R_xlen_t rows = XLENGTH(values);
    const int group_count = Rf_asInteger(group_count_arg);
    if (TYPEOF(groups) != INTSXP || XLENGTH(groups) != rows || group_count < 0)
        Rf_error("groups must be one integer per row");
    if (rows > INT_MAX) Rf_error("a table holds at most %d rows here", INT_MAX);
    const bool ordered = !Rf_isNull(sequence);
    if (ordered && (TYPEOF(sequence) != INTSXP || XLENGTH(sequence) != rows))
        Rf_error("the row sequence must be one integer per row");
    const int *group = INTEGER(groups);
    const int *order = ordered ? INTEGER(sequence) : nullptr;

    // Counting sort: the size of each group, where each begins, then every
    // row (0-based) at its group's next place.
    R_xlen_t *start = Scratch<R_xlen_t>(static_cast<R_xlen_t>(group_count) + 1);
    for (int g = 0; g <= group_count; ++g) start[g] = 0;
    for (R_xlen_t i = 0; i < rows; ++i) {
        const int g = group[i];
        if (g < 1 || g > group_count) Rf_error("group number %d out of range", g);
        ++start[g];
    }
    for (int g = 1; g <= group_count; ++g) start[g] += start[g - 1];
    // start[g] is now where group g + 1 begins; next[g] fills group g + 1.
    R_xlen_t *next = Scratch<R_xlen_t>(static_cast<R_xlen_t>(group_count) + 1);
    for (int g = 0; g <= group_count; ++g) next[g] = start[g];
    int *placed = Scratch<int>(rows);
    for (R_xlen_t k = 0; k < rows; ++k) {
        const int row = ordered ? order[k] - 1 : static_cast<int>(k);
        if (row < 0 || row >= rows) Rf_error("row %d out of range", row + 1);
        placed[next[group[row] - 1]++] = row;
    }

    // Every group is checked before any is estimated.
    float *samples = Scratch<float>(rows);
    unsigned char *taken = skip ? Scratch<unsigned char>(rows) : nullptr;
    int *kept = Scratch<int>(group_count);
    for (int g = 0; g < group_count; ++g) {
        const R_xlen_t at = start[g], size = start[g + 1] - start[g];
        Fault fault;
        const R_xlen_t count = ConvertSamples(values, placed + at, 0, size, skip, samples + at,
                                              taken ? taken + at : nullptr, &fault);
        if (count < 0) {
            SEXP object = PROTECT(FaultObject(fault, g));
            Rf_setAttrib(object, Rf_install("row"), Rf_ScalarInteger(placed[at + fault.position] + 1));
            UNPROTECT(1);
            return object;
        }
        kept[g] = static_cast<int>(count);
    }

    SEXP result = PROTECT(Rf_allocVector(REALSXP, rows));
    float *periods = Scratch<float>(rows);
    for (int g = 0; g < group_count; ++g) {
        const R_xlen_t at = start[g], size = start[g + 1] - start[g];
        // Groups are short beside the parallel call's threshold: one thread each.
        EstimateSeries(samples + at, kept[g], sharpen, 1, periods + at);
        StoreResults(periods + at, size, taken ? taken + at : nullptr, no_estimate, REAL(result),
                     placed + at);
    }
    UNPROTECT(1);
    return result;
}
