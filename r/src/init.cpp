// The package's entry points, registered so that R finds them by symbol and
// nothing else in the shared object is reachable from R.
#define R_NO_REMAP
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

extern "C" {
// C linkage leaves parameter types out of the symbol name, so a count here that differs from the
// definition's would still link; change the declaration, the definition and the table row
// together.
SEXP ostrivane_r_dominant_period(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP ostrivane_r_dominant_period_by(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP ostrivane_r_estimator_new(SEXP);
SEXP ostrivane_r_estimator_update(SEXP, SEXP, SEXP, SEXP);
SEXP ostrivane_r_estimator_peek(SEXP, SEXP, SEXP, SEXP);
SEXP ostrivane_r_estimator_count(SEXP);
SEXP ostrivane_r_estimator_sharpen(SEXP);
SEXP ostrivane_r_estimator_copy(SEXP);
SEXP ostrivane_r_estimator_save(SEXP);
SEXP ostrivane_r_estimator_load(SEXP);
SEXP ostrivane_r_error_text(SEXP);

// The cast to DL_FUNC drops the signature, so the compiler can't check the last number. R compares
// it with the arguments .Call passes: 8 for ostrivane_r_dominant_period_by, say, and a call with 7
// is an error. The NULL row ends the table.
static const R_CallMethodDef entry_points[] = {
    {"ostrivane_r_dominant_period", (DL_FUNC)&ostrivane_r_dominant_period, 6},
    {"ostrivane_r_dominant_period_by", (DL_FUNC)&ostrivane_r_dominant_period_by, 8},
    {"ostrivane_r_estimator_new", (DL_FUNC)&ostrivane_r_estimator_new, 1},
    {"ostrivane_r_estimator_update", (DL_FUNC)&ostrivane_r_estimator_update, 4},
    {"ostrivane_r_estimator_peek", (DL_FUNC)&ostrivane_r_estimator_peek, 4},
    {"ostrivane_r_estimator_count", (DL_FUNC)&ostrivane_r_estimator_count, 1},
    {"ostrivane_r_estimator_sharpen", (DL_FUNC)&ostrivane_r_estimator_sharpen, 1},
    {"ostrivane_r_estimator_copy", (DL_FUNC)&ostrivane_r_estimator_copy, 1},
    {"ostrivane_r_estimator_save", (DL_FUNC)&ostrivane_r_estimator_save, 1},
    {"ostrivane_r_estimator_load", (DL_FUNC)&ostrivane_r_estimator_load, 1},
    {"ostrivane_r_error_text", (DL_FUNC)&ostrivane_r_error_text, 1},
    {NULL, NULL, 0}};

// R runs this on loading the library and finds it by name, so the part after R_init_ must match
// the library's.
void R_init_ostrivane(DllInfo *info) {
    // The tables go in the order .C, .Call, .Fortran, .External; only .Call has one.
    R_registerRoutines(info, NULL, entry_points, NULL, NULL);
    R_useDynamicSymbols(info, FALSE);
    // From here a .Call naming its routine by a character string fails, even for a registered one.
    R_forceSymbols(info, TRUE);
}
}
