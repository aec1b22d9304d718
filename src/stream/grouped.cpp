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
    int *order = nullptr;      // the groups, largest first
    int *places = nullptr;     // parts x groups: each part's next place in each group
    WorkerThread *workers = nullptr;
    int workerCount = 0;

    ~GroupedWork() {
        for (int i = 0; i < workerCount; ++i) workers[i].~WorkerThread();
        std::free(workers);
        std::free(places);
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

// The counting sort's passes over the samples, each on its own part of the
// input: a part counts its samples in each group, then, once every part's
// places are known, writes its samples to them; the results go back by
// the same walk. The parts run at once, as the passes are bound by memory,
// not by arithmetic, and the writes of one pass jump between the groups.
struct Parts {
    const float *input = nullptr;
    const int *group = nullptr;
    float *output = nullptr;
    int count = 0;
    int groups = 0;
    int parts = 1;
    GroupedWork *work = nullptr;
    enum Pass { Count, Gather, Scatter } pass = Count;
    std::atomic<int> next{0};
};

void RunParts(void *argument) {
    Parts &parts = *static_cast<Parts *>(argument);
    for (int part = parts.next.fetch_add(1); part < parts.parts; part = parts.next.fetch_add(1)) {
        const int begin = static_cast<int>(static_cast<long long>(parts.count) * part / parts.parts);
        const int end = static_cast<int>(static_cast<long long>(parts.count) * (part + 1) / parts.parts);
        int *places = parts.work->places + static_cast<long long>(part) * parts.groups;
        const int *group = parts.group;
        float *samples = parts.work->samples;
        switch (parts.pass) {
        case Parts::Count:
            for (int g = 0; g < parts.groups; ++g) places[g] = 0;
            for (int i = begin; i < end; ++i) ++places[group[i]];
            break;
        case Parts::Gather:
            for (int i = begin; i < end; ++i) samples[places[group[i]]++] = parts.input[i];
            break;
        case Parts::Scatter:
            for (int i = begin; i < end; ++i) parts.output[i] = samples[places[group[i]]++];
            break;
        }
    }
}

// Runs work(argument) on the calling thread and up to helpers more, until
// it returns on each; a thread that does not start leaves its share to the
// others. Returns whether every thread started.
bool RunEverywhere(GroupedWork &work, int helpers, void (*task)(void *), void *argument) {
    bool started = true;
    for (int i = 0; i < helpers && i < work.workerCount; ++i)
        if (!work.workers[i].Start(task, argument)) started = false;
    task(argument);
    for (int i = 0; i < helpers && i < work.workerCount; ++i) work.workers[i].Join();
    return started;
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

    // Parts for the counting sort: enough for every thread, each at least
    // 64 Ki samples, and few enough that their tables of places (one int a
    // group each) stay below a quarter of the samples' own size.
    int parts = count / 65536 + 1;
    if (parts > threads) parts = threads;
    while (parts > 1 && static_cast<long long>(parts) * groups > count / 4) --parts;

    GroupedWork work;
    work.start = Allocate<int>(static_cast<long long>(groups) + 1);
    work.samples = Allocate<float>(count);
    work.order = Allocate<int>(groups);
    work.places = Allocate<int>(static_cast<long long>(parts) * groups);
    if (work.start == nullptr || work.samples == nullptr || work.order == nullptr || work.places == nullptr) {
        return OSTRIVANE_STREAM_ERROR_NO_MEMORY;
    }
    int status = OSTRIVANE_STREAM_OK;
    if (threads > 1) {
        work.workers = Allocate<WorkerThread>(threads - 1);
        if (work.workers == nullptr) return OSTRIVANE_STREAM_ERROR_NO_MEMORY;
        for (; work.workerCount < threads - 1; ++work.workerCount) new (&work.workers[work.workerCount]) WorkerThread;
    }

    // The counting sort: each part's count in each group; from them each
    // group's first place and each part's first place within it, in input
    // order; then every sample to its place.
    Parts sorting;
    sorting.input = input;
    sorting.group = group;
    sorting.output = output;
    sorting.count = count;
    sorting.groups = groups;
    sorting.parts = parts;
    sorting.work = &work;
    auto pass = [&](Parts::Pass which) {
        sorting.pass = which;
        sorting.next = 0;
        if (!RunEverywhere(work, parts - 1, RunParts, &sorting)) status = OSTRIVANE_STREAM_ERROR_THREADS;
    };
    pass(Parts::Count);
    int place = 0;
    for (int g = 0; g < groups; ++g) {
        work.start[g] = place;
        for (int part = 0; part < parts; ++part) {
            int &slot = work.places[static_cast<long long>(part) * groups + g];
            const int length = slot;
            slot = place;
            place += length;
        }
    }
    work.start[groups] = place;
    pass(Parts::Gather);

    // Long groups on every thread, each in turn; the others shared among the
    // threads, the longest first (a sort of the groups, not of the samples).
    int shared = 0;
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
    const int helpers = threads - 1 < shared - 1 ? threads - 1 : shared - 1;
    if (!RunEverywhere(work, helpers, RunGroups, &groupsToRun)) status = OSTRIVANE_STREAM_ERROR_THREADS;

    // Back to their places by the same walk as the gathering. Each part's
    // places now stand where the next part's began in the same group (the
    // places of a group go to the parts in turn), so they start again from
    // there, the first part's from the group's first place.
    for (int g = 0; g < groups; ++g) {
        for (int part = parts - 1; part > 0; --part)
            work.places[static_cast<long long>(part) * groups + g] =
                work.places[static_cast<long long>(part - 1) * groups + g];
        work.places[g] = work.start[g];
    }
    pass(Parts::Scatter);
    return status;
}

}  // namespace ostrivane

extern "C" OSTRIVANE_STREAM_API int OSTRIVANE_STREAM_CALL ostrivane_stream_estimate_grouped(
    const float *input, const int *group, int count, int groups, int sharpen, float *output, int threads) {
    return ostrivane::EstimateGrouped(input, group, count, groups, sharpen, output, threads,
                                      ostrivane::ParallelMinimumChunk);
}
