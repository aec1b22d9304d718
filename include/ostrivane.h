/*
 * ostrivane.h - dominant-cycle period estimator, public C interface.
 *
 * The library exports exactly one function, Ostrivane. For every sample of a
 * series it writes an estimate of the period, in samples, of the strongest
 * cycle whose period lies between 8 and 48 samples.
 *
 * This header includes only ostrivane_version.h, which holds the version
 * macros (OSTRIVANE_VERSION_MAJOR, _MINOR, _PATCH and _STRING), and can be
 * used from C89 onwards and from C++.
 */
#ifndef OSTRIVANE_H
#define OSTRIVANE_H

#include "ostrivane_version.h"

/*
 * OSTRIVANE_CALL is the calling convention of the export: __cdecl on 32-bit
 * x86 Windows (the caller removes the arguments), the platform default
 * elsewhere. Declare function pointers with it when resolving the export at
 * run time.
 */
#if defined(_WIN32) && !defined(_WIN64)
#  define OSTRIVANE_CALL __cdecl
#else
#  define OSTRIVANE_CALL
#endif

/*
 * OSTRIVANE_API marks the export. Building the library defines
 * OSTRIVANE_BUILDING; users of the library define nothing.
 */
#if defined(_WIN32)
#  if defined(OSTRIVANE_BUILDING)
#    define OSTRIVANE_API __declspec(dllexport)
#  else
#    define OSTRIVANE_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__) && defined(OSTRIVANE_BUILDING)
#  define OSTRIVANE_API __attribute__((visibility("default")))
#else
#  define OSTRIVANE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Ostrivane - estimate the dominant cycle period of every sample of a series.
 *
 *   input    count samples, input[0] the oldest. Only read.
 *   sharpen  exactly 1: sharpen the spectrum (the scaled powers are cubed
 *            before the weighted mean, which draws the estimate toward the
 *            strongest period). Any other value, 0 included: do not sharpen.
 *   count    number of samples. 0 or negative: nothing is read or written, and
 *            input and output may then be NULL.
 *   output   receives count results; output[k] is the result for input[k].
 *            Only written.
 *
 * Results:
 *   0        no estimate yet. Results 0, 1 and 2 (the first three samples) are
 *            always 0, and so is every result until the spectrum first has a
 *            usable peak; a series of zeros gives 0 throughout.
 *   8..48    the estimated period in samples: the power-weighted mean of the
 *            periods whose scaled spectral power is at least 0.25. When no
 *            period qualifies at a sample, the previous result is repeated.
 *            Once a result is non-zero, no later result of the call is 0.
 *
 * Each result depends only on its own sample, the samples before it and
 * sharpen: a call on the first n samples of a series gives the same n
 * results as a call on the whole series. Nothing is kept between calls, so a
 * host that appends samples calls again with the whole series.
 *
 * Aliasing: input and output may be the same array (the results then replace
 * the samples). Each sample is read once, before its result is stored in its
 * place. Partially overlapping arrays are not supported.
 *
 * Non-finite samples are accepted. From the first NaN or infinite sample on,
 * the filtered series is NaN, the spectrum stops receiving new information,
 * and the results settle to a constant; every result stays 0 or within 8..48.
 *
 * Exactness: the computation is IEEE-754 double arithmetic in a fixed order,
 * rounded to float once per result, so equal arguments give the same bits on
 * every build, compiler, optimisation level and platform. Only the exact
 * square root is taken from the C library; the cube of sharpen = 1 is
 * computed by the library and rounded once, as an exact pow(x, 3.0) would
 * be.
 *
 * Floating-point environment: a call with count >= 1 saves the caller's
 * floating-point state (on x86: MXCSR and the x87 control and status words;
 * on 64-bit Linux, whose library executes no x87 instruction, MXCSR alone),
 * computes with round-to-nearest, all exceptions masked and no flush-to-zero,
 * and restores the saved state exactly before returning: no exception traps
 * inside the call, no status flag it raises reaches the caller, and the
 * results do not depend on how the host has set up its floating-point unit.
 *
 * Threads: the function is re-entrant and keeps no global state; any number
 * of threads may call it at once with their own arrays. It allocates no heap
 * memory, uses a fixed amount of stack whatever count is, reads no files or
 * environment, and reports nothing.
 */
OSTRIVANE_API void OSTRIVANE_CALL Ostrivane(const float *input, int sharpen,
                                            int count, float *output);

#ifdef __cplusplus
}
#endif

#endif /* OSTRIVANE_H */
