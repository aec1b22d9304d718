// One long series on several threads, with the bits of one sequential call.
//
// The series is cut into chunks, computed in rounds. In a round, the first
// chunk whose results are not yet known starts from the true state before
// it, so its results are exact; every later unknown chunk starts from that
// same state a warm-up's length before its own first sample (or from the
// first chunk's start, when that is nearer), so it has skipped the samples
// in between. The estimator forgets where it started: after a few hundred
// samples such a stream usually holds the very state the sequential run
// holds there. Whether it does is not assumed but checked: once the round is
// done, each chunk's starting state is compared, as the bytes a save
// writes but for the sample count, with the state the chunk before it
// ended in. Equal states give equal results from then on, so the chunk's
// results stand; the first chunk whose state differs (a NaN before the
// boundary, a long flat stretch, anything) opens the next round, from the
// true state before it. Each round
// settles at least one chunk, so correctness never depends on the warm-up,
// only speed.
//
// Starting a round from the last true state rather than from the start
// state is what makes it cheap after a NaN: from the NaN on the true state
// keeps its correlations for good, which a warm-up from the start state
// never reproduces, but one from a later true state does.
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
    long long first = 0;  // the index of its first sample
    // This round: the state to start from (nullptr: the start state), and
    // the samples to run through it first, just before the chunk.
    const OstrivaneStream *base = nullptr;
    const float *warmUp = nullptr;
    int warmUpLength = 0;
    int sharpen = 0;
    OstrivaneStream *stream = nullptr;  // after the round: the state after the chunk
    unsigned char started[OSTRIVANE_STREAM_SAVED_SIZE];  // the state its own samples started from
    bool settled = false;  // its results are the sequential ones
};

// One chunk on its own thread: start, warm up, note the state, compute.
void RunChunk(void *argument) {
    Chunk &chunk = *static_cast<Chunk *>(argument);
    const StandardFloatingPointEnvironment standardEnvironment;  // each thread has its own
    ostrivane_stream_free(chunk.stream);
    chunk.stream = chunk.base != nullptr ? ostrivane_stream_copy(chunk.base) : NewStream(chunk.sharpen);
    if (chunk.stream == nullptr) return;  // no memory: the round leaves it unsettled
    float discarded[BlockLength];  // the warm-up's results are not wanted
    for (int done = 0; done < chunk.warmUpLength;) {
        const int length = chunk.warmUpLength - done < BlockLength ? chunk.warmUpLength - done : BlockLength;
        PushSamples(*chunk.stream, chunk.warmUp + done, length, discarded);
        done += length;
    }
    // Compared with the true state there, the sample counts aside.
    ostrivane_stream_save(chunk.stream, chunk.started, sizeof chunk.started);
    PushSamples(*chunk.stream, chunk.input, chunk.length, chunk.output);
}

// The per-call memory: the chunks, their threads, and a copy of the input
// for an in-place call.
struct Work {
    Chunk *chunks = nullptr;
    WorkerThread *workers = nullptr;
    float *copy = nullptr;
    int count = 0;

    ~Work() {
        for (int i = 0; i < count; ++i) {
            workers[i].~WorkerThread();
            ostrivane_stream_free(chunks[i].stream);
            chunks[i].~Chunk();
        }
        std::free(workers);
        std::free(chunks);
        std::free(copy);
    }
};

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

    Work work;
    // Results written over their samples would take the samples a warm-up
    // or a later round reads, so an in-place call works on a copy.
    if (input == output) {
        work.copy = static_cast<float *>(std::malloc(static_cast<std::size_t>(count) * sizeof(float)));
        if (work.copy == nullptr) {
            RunSampleLoop(input, sharpen, count, output);
            return OSTRIVANE_STREAM_ERROR_NO_MEMORY;
        }
        std::memcpy(work.copy, input, static_cast<std::size_t>(count) * sizeof(float));
        input = work.copy;
    }
    work.chunks = static_cast<Chunk *>(std::malloc(static_cast<std::size_t>(chunks) * sizeof(Chunk)));
    work.workers = static_cast<WorkerThread *>(std::malloc(static_cast<std::size_t>(chunks) * sizeof(WorkerThread)));
    if (work.chunks == nullptr || work.workers == nullptr) {
        RunSampleLoop(input, sharpen, count, output);
        return OSTRIVANE_STREAM_ERROR_NO_MEMORY;
    }
    for (int i = 0; i < chunks; ++i) {
        Chunk &chunk = *new (&work.chunks[i]) Chunk;
        new (&work.workers[i]) WorkerThread;
        ++work.count;
        const long long begin = static_cast<long long>(count) * i / chunks;
        const long long end = static_cast<long long>(count) * (i + 1) / chunks;
        chunk.input = input + begin;
        chunk.output = output + begin;
        chunk.length = static_cast<int>(end - begin);
        chunk.first = begin;
        chunk.sharpen = sharpen == 1 ? 1 : 0;
    }

    int status = OSTRIVANE_STREAM_OK;
    OstrivaneStream *truth = nullptr;  // the true state before the round's first chunk; null: the start state
    for (int open = 0; open < chunks;) {
        // The round's chunks: the first from the true state itself, the
        // others warmed up from it.
        const long long base = work.chunks[open].first;
        for (int i = open; i < chunks; ++i) {
            Chunk &chunk = work.chunks[i];
            const long long from = chunk.first - warmUp > base ? chunk.first - warmUp : base;
            chunk.base = truth;
            chunk.warmUp = input + from;
            chunk.warmUpLength = static_cast<int>(chunk.first - from);
        }
        // The first runs on this thread, the others on their own; one whose
        // thread does not start runs here too, after the rest.
        for (int i = open + 1; i < chunks; ++i)
            if (!work.workers[i].Start(RunChunk, &work.chunks[i])) status = OSTRIVANE_STREAM_ERROR_THREADS;
        RunChunk(&work.chunks[open]);
        for (int i = open + 1; i < chunks; ++i) {
            if (work.workers[i].Running()) {
                work.workers[i].Join();
            } else {
                RunChunk(&work.chunks[i]);
            }
        }
        if (work.chunks[open].stream == nullptr) {
            // No memory even for the exact chunk: finish on this thread.
            status = OSTRIVANE_STREAM_ERROR_NO_MEMORY;
            break;
        }

        // Which chunks stand: the first, and each whose start meets the true
        // end of the one before it.
        work.chunks[open].settled = true;
        int next = open + 1;
        unsigned char trueState[OSTRIVANE_STREAM_SAVED_SIZE];
        for (; next < chunks; ++next) {
            Chunk &chunk = work.chunks[next];
            ostrivane_stream_save(work.chunks[next - 1].stream, trueState, sizeof trueState);
            if (chunk.stream == nullptr || !SameFormulaState(trueState, chunk.started)) break;
            chunk.settled = true;
        }
        if (recomputed != nullptr && next < chunks) *recomputed += chunks - next;
        open = next;
        truth = open < chunks ? work.chunks[open - 1].stream : nullptr;
    }

    // Without memory for a round, the rest on this thread from the last
    // true state.
    int firstOpen = 0;
    while (firstOpen < chunks && work.chunks[firstOpen].settled) ++firstOpen;
    if (firstOpen < chunks) {
        if (firstOpen == 0) {
            RunSampleLoop(input, sharpen, count, output);
        } else {
            OstrivaneStream *stream = work.chunks[firstOpen - 1].stream;
            for (int i = firstOpen; i < chunks; ++i)
                PushSamples(*stream, work.chunks[i].input, work.chunks[i].length, work.chunks[i].output);
        }
    }
    return status;
}

}  // namespace ostrivane

extern "C" OSTRIVANE_STREAM_API int OSTRIVANE_STREAM_CALL ostrivane_stream_estimate_parallel(
    const float *input, int sharpen, int count, float *output, int threads) {
    return ostrivane::EstimateParallel(input, sharpen, count, output, threads, ostrivane::ParallelWarmUp,
                                       ostrivane::ParallelMinimumChunk, nullptr);
}
