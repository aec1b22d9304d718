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
// stream.cpp: count samples through the stream, a block at a time, their
// results to output; the count advanced. The caller guards the
// floating-point environment.
void PushSamples(OstrivaneStream &stream, const float *input, int count, float *output);

// saved_state.cpp: whether two saved states (OSTRIVANE_STREAM_SAVED_SIZE
// bytes each, as ostrivane_stream_save writes them) hold the same formula
// state, whatever their sample counts.
bool SameFormulaState(const unsigned char *a, const unsigned char *b);

// parallel.cpp: the parallel call's tuning (docs/stream.md has the
// measurements behind it): samples each chunk warms up on before its own,
// and the shortest chunk worth a thread, so that warming up is at most a
// fraction of a percent of the work.
constexpr int ParallelWarmUp = 2048;
constexpr int ParallelMinimumChunk = 256 * 1024;
// The parallel call with its tuning given, for tests; *recomputed (when not
// null) receives the number of chunks computed again from the true state.
int EstimateParallel(const float *input, int sharpen, int count, float *output, int threads, int warmUp,
                     int minimumChunk, int *recomputed);

// grouped.cpp: the grouped call with the parallel call's shortest chunk
// given, for tests.
int EstimateGrouped(const float *input, const int *group, int count, int groups, int sharpen, float *output,
                    int threads, int minimumChunk);

}  // namespace ostrivane

#endif
