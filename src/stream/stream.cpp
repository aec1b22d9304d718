// The resumable estimator's handle: creating, copying and freeing streams,
// and feeding them samples through the same stages as the batch call.
#include "stream.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "fp_environment.h"
#include "ostrivane_stream.h"

namespace ostrivane {

namespace {

// The count after `taken` more samples. It stops at the largest a saved
// state can hold, 2^63 - 1, which no series reaches (three centuries of a
// sample every nanosecond) but a loaded state may already stand at.
long long CountAfter(long long count, int taken) {
    constexpr long long Largest = std::numeric_limits<long long>::max();
    return count > Largest - taken ? Largest : count + taken;
}

}  // namespace

OstrivaneStream *NewStream(int sharpen) {
    // The working state wants a cache line of its own (estimator.h), which
    // malloc does not promise, so a line more is taken and the record
    // placed on the first boundary inside.
    constexpr std::size_t alignment = alignof(OstrivaneStream);
    void *allocation = std::malloc(sizeof(OstrivaneStream) + alignment - 1);
    if (allocation == nullptr) return nullptr;
    const std::uintptr_t address =
        (reinterpret_cast<std::uintptr_t>(allocation) + alignment - 1) & ~std::uintptr_t{alignment - 1};
    OstrivaneStream *stream = new (reinterpret_cast<void *>(address)) OstrivaneStream;
    ResetWorkingState(stream->state);
    stream->kernels = &KernelsFor(FastestCodePath());
    stream->count = 0;
    stream->sharpen = sharpen == 1 ? 1 : 0;
    stream->allocation = allocation;
    return stream;
}

void PushSamples(OstrivaneStream &stream, const float *input, int count, float *output) {
    // Block boundaries change no result bit, so the blocks may start
    // wherever the stream stands.
    for (int done = 0; done < count;) {
        const int length = count - done < BlockLength ? count - done : BlockLength;
        ProcessBlock(stream.state, *stream.kernels, input + done, stream.sharpen, length, output + done);
        done += length;
    }
    stream.count = CountAfter(stream.count, count);
}

}  // namespace ostrivane

using ostrivane::StandardFloatingPointEnvironment;


extern "C" {

OSTRIVANE_STREAM_API OstrivaneStream *OSTRIVANE_STREAM_CALL ostrivane_stream_new(int sharpen) {
    return ostrivane::NewStream(sharpen);
}

OSTRIVANE_STREAM_API void OSTRIVANE_STREAM_CALL ostrivane_stream_free(OstrivaneStream *stream) {
    if (stream == nullptr) return;
    void *allocation = stream->allocation;
    stream->~OstrivaneStream();
    std::free(allocation);
}

OSTRIVANE_STREAM_API OstrivaneStream *OSTRIVANE_STREAM_CALL
ostrivane_stream_copy(const OstrivaneStream *stream) {
    if (stream == nullptr) return nullptr;
    OstrivaneStream *copy = ostrivane::NewStream(stream->sharpen);
    if (copy == nullptr) return nullptr;
    ostrivane::CopyCarriedState(stream->state, copy->state);
    copy->count = stream->count;
    return copy;
}

OSTRIVANE_STREAM_API float OSTRIVANE_STREAM_CALL ostrivane_stream_push(OstrivaneStream *stream,
                                                                      float sample) {
    if (stream == nullptr) return std::numeric_limits<float>::quiet_NaN();
    const StandardFloatingPointEnvironment standardEnvironment;
    float result;
    ostrivane::ProcessBlock(stream->state, *stream->kernels, &sample, stream->sharpen, 1, &result);
    stream->count = ostrivane::CountAfter(stream->count, 1);
    return result;
}

OSTRIVANE_STREAM_API void OSTRIVANE_STREAM_CALL ostrivane_stream_push_many(OstrivaneStream *stream,
                                                                          const float *input,
                                                                          int count, float *output) {
    if (stream == nullptr || count <= 0) return;
    const StandardFloatingPointEnvironment standardEnvironment;
    ostrivane::PushSamples(*stream, input, count, output);
}

OSTRIVANE_STREAM_API float OSTRIVANE_STREAM_CALL ostrivane_stream_peek(const OstrivaneStream *stream,
                                                                      float sample) {
    if (stream == nullptr) return std::numeric_limits<float>::quiet_NaN();
    const StandardFloatingPointEnvironment standardEnvironment;
    // The sample goes through the stages on a copy of what the next sample
    // reads; the rest of the scratch record is written before it is read,
    // so it is not cleared.
    ostrivane::WorkingState scratch;
    ostrivane::PrepareScratchForOneSample(stream->state, scratch);
    float result;
    ostrivane::RunStages(scratch, *stream->kernels, &sample, stream->sharpen, 1, &result);
    return result;
}

OSTRIVANE_STREAM_API long long OSTRIVANE_STREAM_CALL
ostrivane_stream_count(const OstrivaneStream *stream) {
    return stream == nullptr ? 0 : stream->count;
}

OSTRIVANE_STREAM_API int OSTRIVANE_STREAM_CALL ostrivane_stream_sharpen(const OstrivaneStream *stream) {
    return stream == nullptr ? -1 : stream->sharpen;
}

}  // extern "C"
