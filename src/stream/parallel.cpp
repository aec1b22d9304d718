// One long series on several threads, with the bits of one sequential call.
//
// The series is cut into chunks. Each chunk but the first starts from the
// start state WarmUp samples before its first sample: the estimator forgets
// where it started, so after a few hundred samples such a stream usually
// holds the very state the sequential run holds there. Whether it does is
// not assumed but checked: once every chunk is done, each chunk's starting
// state is compared, as the bytes a save writes, with the true state the
// chunk before it ended in. Equal states give equal results from then on,
// so the chunk's results stand; a chunk whose state differs (a NaN before
// the boundary, a long flat stretch, anything) is computed again from the
// true state. Correctness never depends on WarmUp, only speed.
#include <cstdlib>
#include <cstring>
#include <new>

#include "fp_environment.h"
#include "ostrivane_stream.h"
#include "stream.h"
#include "threads.h"

namespace ostrivane {
namespace {

struct Chunk {
    const float *input = nullptr;  // the chunk's own samples
    float *output = nullptr;
    int length = 0;
    const float *warmUp = nullptr;  // the samples just before it
    int warmUpLength = 0;
    long long first = 0;  // the index of its first sample
    int sharpen = 0;
    OstrivaneStream *stream = nullptr;  // at the end: the state after the chunk
    unsigned char started[OSTRIVANE_STREAM_SAVED_SIZE];  // the state it started from
    bool failed = false;  // no memory for its stream
};

// One chunk on its own thread: warm up, note the state, compute.
void RunChunk(void *argument) {
    Chunk &chunk = *static_cast<Chunk *>(argument);
    const StandardFloatingPointEnvironment standardEnvironment;  // each thread has its own
    chunk.stream = NewStream(chunk.sharpen);
    if (chunk.stream == nullptr) {
        chunk.failed = true;
        return;
    }
    // The warm-up's results are not wanted: they go to a block-sized scratch.
    float discarded[BlockLength];
    for (int done = 0; done < chunk.warmUpLength;) {
        const int length = chunk.warmUpLength - done < BlockLength ? chunk.warmUpLength - done : BlockLength;
        PushSamples(*chunk.stream, chunk.warmUp + done, length, discarded);
        done += length;
    }
    // Compared with the true state there, whose count is the chunk's first
    // index.
    chunk.stream->count = chunk.first;
    ostrivane_stream_save(chunk.stream, chunk.started, sizeof chunk.started);
    PushSamples(*chunk.stream, chunk.input, chunk.length, chunk.output);
}

}  // namespace

int EstimateParallel(const float *input, int sharpen, int count, float *output, int threads, int warmUp,
                     int minimumChunk, int *recomputed) {
    if (recomputed != nullptr) *recomputed = 0;
    if (count <= 0) return OSTRIVANE_STREAM_OK;
    const StandardFloatingPointEnvironment standardEnvironment;
    if (threads <= 0) threads = ProcessorCount();
    int chunks = minimumChunk > 0 ? count / minimumChunk : count;
    if (chunks > threads) chunks = threads;
    if (chunks < 2) {
        RunSampleLoop(input, sharpen, count, output);
        return OSTRIVANE_STREAM_OK;
    }

    // Results written over their samples would take the samples a warm-up
    // or a recomputation reads, so an in-place call works on a copy.
    float *copy = nullptr;
    if (input == output) {
        copy = static_cast<float *>(std::malloc(static_cast<std::size_t>(count) * sizeof(float)));
        if (copy == nullptr) {
            RunSampleLoop(input, sharpen, count, output);
            return OSTRIVANE_STREAM_ERROR_NO_MEMORY;
        }
        std::memcpy(copy, input, static_cast<std::size_t>(count) * sizeof(float));
        input = copy;
    }
    auto *work = static_cast<Chunk *>(std::calloc(static_cast<std::size_t>(chunks), sizeof(Chunk)));
    auto *workers = static_cast<WorkerThread *>(std::calloc(static_cast<std::size_t>(chunks), sizeof(WorkerThread)));
    if (work == nullptr || workers == nullptr) {
        std::free(work);
        std::free(workers);
        RunSampleLoop(input, sharpen, count, output);
        std::free(copy);
        return OSTRIVANE_STREAM_ERROR_NO_MEMORY;
    }
    const int mode = sharpen == 1 ? 1 : 0;
    for (int i = 0; i < chunks; ++i) {
        Chunk &chunk = *new (&work[i]) Chunk;
        const long long begin = static_cast<long long>(count) * i / chunks;
        const long long end = static_cast<long long>(count) * (i + 1) / chunks;
        chunk.input = input + begin;
        chunk.output = output + begin;
        chunk.length = static_cast<int>(end - begin);
        chunk.first = begin;
        chunk.sharpen = mode;
        const long long warm = i == 0 ? 0 : (begin < warmUp ? begin : warmUp);
        chunk.warmUp = input + begin - warm;
        chunk.warmUpLength = static_cast<int>(warm);
        new (&workers[i]) WorkerThread;
    }

    // Chunk 0 runs on this thread, the others on their own; a chunk whose
    // thread does not start runs here too, after the rest.
    int status = OSTRIVANE_STREAM_OK;
    for (int i = 1; i < chunks; ++i)
        if (!workers[i].Start(RunChunk, &work[i])) status = OSTRIVANE_STREAM_ERROR_THREADS;
    RunChunk(&work[0]);
    for (int i = 1; i < chunks; ++i) {
        workers[i].Join();
        if (work[i].stream == nullptr && !work[i].failed) RunChunk(&work[i]);
    }

    // Each chunk in turn: its start against the true state before it.
    int again = 0;
    OstrivaneStream *truth = work[0].stream;
    unsigned char trueState[OSTRIVANE_STREAM_SAVED_SIZE];
    for (int i = 1; i < chunks && truth != nullptr; ++i) {
        Chunk &chunk = work[i];
        ostrivane_stream_save(truth, trueState, sizeof trueState);
        if (chunk.stream != nullptr && std::memcmp(trueState, chunk.started, sizeof trueState) == 0) {
            truth = chunk.stream;
            continue;
        }
        ++again;
        OstrivaneStream *resumed = ostrivane_stream_copy(truth);
        if (resumed == nullptr) {
            // Without memory for another stream, the true state itself goes on.
            PushSamples(*truth, chunk.input, chunk.length, chunk.output);
            continue;
        }
        PushSamples(*resumed, chunk.input, chunk.length, chunk.output);
        ostrivane_stream_free(chunk.stream);
        chunk.stream = resumed;
        truth = resumed;
    }
    if (truth == nullptr) {
        // No memory even for the first chunk's stream.
        RunSampleLoop(input, sharpen, count, output);
        status = OSTRIVANE_STREAM_ERROR_NO_MEMORY;
    }
    // Every stream belongs to its chunk, a true state pushed on in place too.
    for (int i = 0; i < chunks; ++i) {
        workers[i].~WorkerThread();
        ostrivane_stream_free(work[i].stream);
    }
    std::free(workers);
    std::free(work);
    std::free(copy);
    if (recomputed != nullptr) *recomputed = again;
    return status;
}

}  // namespace ostrivane

extern "C" OSTRIVANE_STREAM_API int OSTRIVANE_STREAM_CALL ostrivane_stream_estimate_parallel(
    const float *input, int sharpen, int count, float *output, int threads) {
    return ostrivane::EstimateParallel(input, sharpen, count, output, threads, ostrivane::ParallelWarmUp,
                                       ostrivane::ParallelMinimumChunk, nullptr);
}
