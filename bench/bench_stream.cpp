// Speed of the resumable estimator next to the batch call: one sample at a
// time, a look at a forming sample, long chunks, and saving and loading.
// Run it through bench/run.sh (pinned to one core, repeated).
#include <benchmark/benchmark.h>

#include <thread>
#include <limits>
#include <string>
#include <vector>

#include "ostrivane.h"
#include "ostrivane_stream.h"
#include "series.h"

namespace {

// Also passed as an int count, so it must stay within int's range.
constexpr std::size_t Length = 1000000;

// Built on the first call, which each benchmark makes ahead of its timed loop.
const std::vector<float> &Walk() {
    static const std::vector<float> walk = series::RandomWalk(1, Length);
    return walk;
}

// The reciprocal of samples * 1e-9 per second of run time. For 10,000,000 samples in 0.02 s per
// iteration: 0.01 / 0.02 = 0.5, inverted 2 ns. The time is CPU time, or wall-clock time for
// benchmarks registered with UseRealTime.
void PerSample(benchmark::State &state, std::size_t samples) {
    state.counters["ns_per_sample"] = benchmark::Counter(
        static_cast<double>(samples) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The reference for the stream benchmarks below: the same walk in one call, with no stream object.
void Batch(benchmark::State &state, int sharpen) {
    const auto &input = Walk();
    std::vector<float> output(Length);
    for (auto _ : state) {
        Ostrivane(input.data(), sharpen, static_cast<int>(Length), output.data());
        benchmark::ClobberMemory();
    }
    PerSample(state, Length);
}

void PushMany(benchmark::State &state, int sharpen) {
    const auto &input = Walk();
    std::vector<float> output(Length);
    for (auto _ : state) {
        // A new stream per iteration makes each pass start from the same state. Creating and
        // freeing it is timed too, but spread over a million samples.
        OstrivaneStream *stream = ostrivane_stream_new(sharpen);
        ostrivane_stream_push_many(stream, input.data(), static_cast<int>(Length), output.data());
        ostrivane_stream_free(stream);
        benchmark::ClobberMemory();
    }
    PerSample(state, Length);
}

// Has the same stream lifetime as PushMany, so the two differ in how the samples are handed over:
// a million calls against one.
void Push(benchmark::State &state, int sharpen) {
    const auto &input = Walk();
    std::vector<float> output(Length);
    for (auto _ : state) {
        OstrivaneStream *stream = ostrivane_stream_new(sharpen);
        for (std::size_t i = 0; i < Length; ++i) output[i] = ostrivane_stream_push(stream, input[i]);
        ostrivane_stream_free(stream);
        benchmark::ClobberMemory();
    }
    PerSample(state, Length);
}

// A look at every sample before it is pushed, as a host does with the bar
// still forming; what a look costs is this less Push.
void PeekThenPush(benchmark::State &state, int sharpen) {
    const auto &input = Walk();
    std::vector<float> output(Length);
    for (auto _ : state) {
        OstrivaneStream *stream = ostrivane_stream_new(sharpen);
        float looked = 0.0f;
        for (std::size_t i = 0; i < Length; ++i) {
            // The look comes first and uses the value that is pushed next. Adding up the results,
            // with DoNotOptimize below, keeps the looks from being dropped.
            looked += ostrivane_stream_peek(stream, input[i]);
            output[i] = ostrivane_stream_push(stream, input[i]);
        }
        benchmark::DoNotOptimize(looked);
        ostrivane_stream_free(stream);
        benchmark::ClobberMemory();
    }
    PerSample(state, Length);
}

// Every sample of the walk looked at from one stream, 1,000 samples into
// it: a look alone, as a host does many times for one forming bar.
void Peek(benchmark::State &state, int sharpen) {
    const auto &input = Walk();
    // Made once, outside the loop: the timed body only peeks, so creating, filling and freeing the
    // stream stay out of the figure.
    OstrivaneStream *stream = ostrivane_stream_new(sharpen);
    std::vector<float> warmUp(1000);
    // The results are not read; the buffer exists because push_many writes one for each of the
    // 1,000 samples.
    ostrivane_stream_push_many(stream, input.data(), 1000, warmUp.data());
    for (auto _ : state) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < Length; ++i) sum += ostrivane_stream_peek(stream, input[i]);
        benchmark::DoNotOptimize(sum);
    }
    ostrivane_stream_free(stream);
    PerSample(state, Length);
}

// Times a full round trip from a stream that has taken 5,000 samples. No per-sample counter is
// set, as the work is one save and one load per iteration.
void SaveAndLoad(benchmark::State &state) {
    const auto &input = Walk();
    OstrivaneStream *stream = ostrivane_stream_new(1);
    std::vector<float> output(5000);
    ostrivane_stream_push_many(stream, input.data(), 5000, output.data());
    unsigned char saved[OSTRIVANE_STREAM_SAVED_SIZE];
    for (auto _ : state) {
        ostrivane_stream_save(stream, saved, sizeof saved);
        // Each load yields a stream of its own, which must be freed within the iteration or they
        // would pile up; the free is therefore part of the time.
        OstrivaneStream *loaded = ostrivane_stream_load(saved, sizeof saved, nullptr);
        benchmark::DoNotOptimize(loaded);
        ostrivane_stream_free(loaded);
    }
    ostrivane_stream_free(stream);
}

// One long series: the parallel call on `threads` threads, and the machine's
// own limit beside it, the same work cut into `threads` independent batch
// calls running at once with no warm-up and no check.
constexpr std::size_t LongLength = 10000000;

// Kind 0 is the plain walk, 1 has a single NaN at index 5,000,000, and 2 stays flat from that
// index on; other values would index outside the array. Each kind is built when first asked for
// and then kept, at about 40 MB apiece.
const std::vector<float> &LongWalk(int kind) {
    static std::vector<float> walks[3];
    if (walks[kind].empty()) {
        walks[kind] = series::RandomWalk(7, LongLength);
        if (kind == 1) walks[kind][LongLength / 2] = std::numeric_limits<float>::quiet_NaN();
        // The first step copies the middle sample onto itself, so the level being repeated doesn't
        // change during the loop.
        if (kind == 2)
            for (std::size_t i = LongLength / 2; i < LongLength; ++i) walks[kind][i] = walks[kind][LongLength / 2];
    }
    return walks[kind];
}

// The same call serves all three kinds of input, which shows what a NaN or a flat half does to the
// time.
void ParallelCall(benchmark::State &state, int sharpen, int threads, int kind) {
    const auto &input = LongWalk(kind);
    std::vector<float> output(LongLength);
    for (auto _ : state) {
        ostrivane_stream_estimate_parallel(input.data(), sharpen, static_cast<int>(LongLength), output.data(),
                                           threads);
        benchmark::ClobberMemory();
    }
    PerSample(state, LongLength);
}

// Starting and joining the threads falls inside the timed loop, so the limit it shows includes
// that cost.
void IndependentCalls(benchmark::State &state, int sharpen, int threads) {
    const auto &input = LongWalk(0);
    std::vector<float> output(LongLength);
    for (auto _ : state) {
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            // Multiplying before dividing makes each slice end where the next begins, with no gap
            // or overlap, even when the count doesn't divide evenly. Three threads get 0 to
            // 3,333,333, on to 6,666,666, and on to 10,000,000.
            const std::size_t begin = LongLength * static_cast<std::size_t>(t) / static_cast<std::size_t>(threads);
            const std::size_t end = LongLength * static_cast<std::size_t>(t + 1) / static_cast<std::size_t>(threads);
            // The bounds are captured by value because they go out of scope while the thread may
            // still be running. What is captured by reference outlives the threads, since they are
            // joined below.
            workers.emplace_back([&, begin, end] {
                // The threads share the input for reading and write to separate slices of the
                // output, so they need no lock.
                Ostrivane(input.data() + begin, sharpen, static_cast<int>(end - begin), output.data() + begin);
            });
        }
        // Needed before workers is destroyed: destroying a thread that is still joinable ends the
        // program.
        for (auto &worker : workers) worker.join();
        benchmark::ClobberMemory();
    }
    PerSample(state, LongLength);
}

}  // namespace

int main(int argc, char **argv) {
    // The hardware thread count adds a full-machine case to the fixed thread counts.
    const int processors = static_cast<int>(std::thread::hardware_concurrency());
    for (int sharpen : {0, 1}) {
        for (int threads : {1, 2, 4, 8, processors}) {
            const std::string name = "/walk_1e7/sharpen_" + std::to_string(sharpen) + "/threads_" + std::to_string(threads);
            // Wall-clock time is what counts here; the default CPU time is the main thread's and
            // would miss the work done in the others.
            benchmark::RegisterBenchmark(("parallel" + name).c_str(), ParallelCall, sharpen, threads, 0)
                ->Unit(benchmark::kMillisecond)->UseRealTime();
            benchmark::RegisterBenchmark(("independent" + name).c_str(), IndependentCalls, sharpen, threads)
                ->Unit(benchmark::kMillisecond)->UseRealTime();
        }
        // The special inputs run at the full thread count alone, and without an independent
        // counterpart.
        for (int kind : {1, 2}) {
            const std::string name = std::string(kind == 1 ? "/nan_in_the_middle" : "/flat_half") +
                                     "/sharpen_" + std::to_string(sharpen) + "/threads_" + std::to_string(processors);
            benchmark::RegisterBenchmark(("parallel" + name).c_str(), ParallelCall, sharpen, processors, kind)
                ->Unit(benchmark::kMillisecond)->UseRealTime();
        }
    }
    // The stream benchmarks share the walk of Length samples, so their figures can be set directly
    // beside batch.
    for (int sharpen : {0, 1}) {
        const std::string mode = "/sharpen_" + std::to_string(sharpen);
        benchmark::RegisterBenchmark(("batch/walk_1e6" + mode).c_str(), Batch, sharpen)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("push_many/walk_1e6" + mode).c_str(), PushMany, sharpen)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("push/walk_1e6" + mode).c_str(), Push, sharpen)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("peek/walk_1e6" + mode).c_str(), Peek, sharpen)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("peek_then_push/walk_1e6" + mode).c_str(), PeekThenPush, sharpen)->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("save_and_load", SaveAndLoad)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
