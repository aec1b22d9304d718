// The library's only export.
#include "estimator.h"
#include "fp_environment.h"
#include "ostrivane.h"

extern "C" OSTRIVANE_API void OSTRIVANE_CALL Ostrivane(const float *input, int sharpen,
                                                       int count, float *output) {
    if (count <= 0) return;  // nothing is read or written; null pointers are fine
    // The host's floating-point state is its own: compute in the standard one
    // and give the host's back, flags included, before returning.
    const ostrivane::StandardFloatingPointEnvironment standardEnvironment;
    ostrivane::RunSampleLoop(input, sharpen, count, output);
}
