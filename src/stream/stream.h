// Private interface of the resumable estimator: the record behind the
// public OstrivaneStream handle and the helpers its files share. Not
// installed.
#ifndef OSTRIVANE_STREAM_PRIVATE_H
#define OSTRIVANE_STREAM_PRIVATE_H

#include <cstddef>

#include "estimator.h"

// The public handle. It is the working state the batch call keeps on its
// stack, kept here between calls, with what the call would otherwise know
// from its arguments.
struct OstrivaneStream {
    ostrivane::WorkingState state;  // between two samples: as after a block
    const ostrivane::KernelSet *kernels;  // the widest this processor runs; all give the same bits
    long long count;                // samples taken so far
    int sharpen;                    // 0 or 1
    void *allocation;               // what the allocator returned, for free
};

namespace ostrivane {

// stream.cpp: a stream in the start state with the given mode (0 or 1), or
// nullptr when the memory cannot be had.
OstrivaneStream *NewStream(int sharpen);

}  // namespace ostrivane

#endif
