// Many series in one call: sample i belongs to the series group[i], and each
// group's samples, in input order, are one series with the bits of its own
// Ostrivane call.
//
// The samples are gathered group by group with a counting sort (two passes,
// no comparisons: a group is a small integer), so each series lies
// contiguous and the sample loop runs on it unchanged. A group long enough
// to gain from several threads goes through the parallel call, one after
// another; the rest are shared among the threads, the largest first, so a
// long one never starts last. The results are scattered back to their
// samples' places.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "estimator.h"
#include "fp_environment.h"
#include "ostrivane_stream.h"
#include "stream.h"
#include "threads.h"

namespace ostrivane {
namespace {

// The per-call memory, freed however the call ends.
struct GroupedWork {
    int *start = nullptr;      // groups + 1 offsets into the gathered samples
    float *samples = nullptr;  // the samples, group by group; the results in their place
    int *order = nullptr;      // the groups' next places while gathering, then the groups, largest first
    WorkerThread *workers = nullptr;
    int workerCount = 0;

    ~GroupedWork() {
        for (int i = 0; i < workerCount; ++i) workers[i].~WorkerThread();
        std::free(workers);
        std::free(order);
        std::free(samples);
        std::free(start);
    }
};

struct SharedGroups {
    const GroupedWork *work = nullptr;
    int sharpen = 0;
    int count = 0;  // of order's groups
    std::atomic<int> next{0};
};

void RunGroups(void *argument) {
    SharedGroups &shared = *static_cast<SharedGroups *>(argument);
    const StandardFloatingPointEnvironment standardEnvironment;  // each thread has its own
    for (int i = shared.next.fetch_add(1); i < shared.count; i = shared.next.fetch_add(1)) {
        const int group = shared.work->order[i];
        float *series = shared.work->samples + shared.work->start[group];
        RunSampleLoop(series, shared.sharpen, shared.work->start[group + 1] - shared.work->start[group], series);
    }
}

template <class T>
T *Allocate(long long count) {
    return static_cast<T *>(std::malloc(static_cast<std::size_t>(count > 0 ? count : 1) * sizeof(T)));
}

}  // namespace

int EstimateGrouped(const float *input, const int *group, int count, int groups, int sharpen, float *output,
                    int threads, int minimumChunk) {
    if (count <= 0) return OSTRIVANE_STREAM_OK;
    if (groups <= 0) return OSTRIVANE_STREAM_ERROR_GROUP;
    for (int i = 0; i < count; ++i)
        if (group[i] < 0 || group[i] >= groups) return OSTRIVANE_STREAM_ERROR_GROUP;
    const StandardFloatingPointEnvironment standardEnvironment;
    sharpen = sharpen == 1 ? 1 : 0;
    if (threads <= 0) threads = ProcessorCount();

    GroupedWork work;
    work.start = Allocate<int>(static_cast<long long>(groups) + 1);
    work.samples = Allocate<float>(count);
    work.order = Allocate<int>(groups);
    if (work.start == nullptr || work.samples == nullptr || work.order == nullptr) {
        return OSTRIVANE_STREAM_ERROR_NO_MEMORY;
    }

    // The counting sort: each group's length, its first place, then every
    // sample to its group's next place, in input order.
    for (int g = 0; g <= groups; ++g) work.start[g] = 0;
    for (int i = 0; i < count; ++i) ++work.start[group[i] + 1];
    for (int g = 0; g < groups; ++g) work.start[g + 1] += work.start[g];
    int *next = work.order;  // the groups' next places, before order is needed
    for (int g = 0; g < groups; ++g) next[g] = work.start[g];
    for (int i = 0; i < count; ++i) work.samples[next[group[i]]++] = input[i];

    // Long groups on every thread, each in turn; the others shared among the
    // threads, the longest first (a sort of the groups, not of the samples).
    int shared = 0;
    int status = OSTRIVANE_STREAM_OK;
    for (int g = 0; g < groups; ++g) {
        const int length = work.start[g + 1] - work.start[g];
        if (length == 0) continue;
        if (threads > 1 && length >= 2 * minimumChunk) {
            float *series = work.samples + work.start[g];
            const int result = EstimateParallel(series, sharpen, length, series, threads, ParallelWarmUp, minimumChunk,
                                                nullptr);
            if (result != OSTRIVANE_STREAM_OK) status = result;
        } else {
            work.order[shared++] = g;
        }
    }
    std::sort(work.order, work.order + shared, [&](int a, int b) {
        const int lengthA = work.start[a + 1] - work.start[a], lengthB = work.start[b + 1] - work.start[b];
        return lengthA != lengthB ? lengthA > lengthB : a < b;
    });

    SharedGroups groupsToRun;
    groupsToRun.work = &work;
    groupsToRun.sharpen = sharpen;
    groupsToRun.count = shared;
    int helpers = threads - 1 < shared - 1 ? threads - 1 : shared - 1;
    if (helpers > 0) {
        work.workers = Allocate<WorkerThread>(helpers);
        if (work.workers == nullptr) {
            helpers = 0;
            status = OSTRIVANE_STREAM_ERROR_NO_MEMORY;
        }
    }
    for (int i = 0; i < helpers; ++i) {
        new (&work.workers[i]) WorkerThread;
        ++work.workerCount;
        if (!work.workers[i].Start(RunGroups, &groupsToRun)) status = OSTRIVANE_STREAM_ERROR_THREADS;
    }
    // The calling thread works too, and finishes what a thread that did not
    // start would have taken.
    RunGroups(&groupsToRun);
    for (int i = 0; i < work.workerCount; ++i) work.workers[i].Join();

    // Back to their places by the same walk as the gathering, so that no
    // table of places is needed.
    for (int g = 0; g < groups; ++g) next[g] = work.start[g];
    for (int i = 0; i < count; ++i) output[i] = work.samples[next[group[i]]++];
    return status;
}

}  // namespace ostrivane

extern "C" OSTRIVANE_STREAM_API int OSTRIVANE_STREAM_CALL ostrivane_stream_estimate_grouped(
    const float *input, const int *group, int count, int groups, int sharpen, float *output, int threads) {
    return ostrivane::EstimateGrouped(input, group, count, groups, sharpen, output, threads,
                                      ostrivane::ParallelMinimumChunk);
}
