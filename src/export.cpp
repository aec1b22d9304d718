// The library's only export.
#include "estimator.h"
#include "ostrivane.h"

extern "C" OSTRIVANE_API void OSTRIVANE_CALL Ostrivane(const float *input, int sharpen,
                                                       int count, float *output) {
    if (count <= 0) return;  // nothing is read or written; null pointers are fine
    ostrivane::RunSampleLoop(input, sharpen, count, output);
}
