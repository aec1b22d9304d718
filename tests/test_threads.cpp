// Many threads in the export at once: each must get exactly the bits a call
// on its own gives. Run under the thread sanitizer as well, which reports any
// shared data the calls touch.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "ostrivane.h"
#include "ostrivane_stream.h"
#include "series.h"

namespace {

constexpr int kThreads = 16;
constexpr int kRounds = 3;

struct Job {
    std::vector<float> input;
    int sharpen;
    std::vector<float> alone;  // the result of a call with no other thread running
};

// Different series for every thread: walks at different scales and lengths,
// cycles, non-finite samples and raw bit patterns, in both modes.
std::vector<Job> MakeJobs() {
    std::vector<Job> jobs;
    for (int t = 0; t < kThreads; ++t) {
        const auto seed = static_cast<std::uint64_t>(100 + t);
        const std::size_t length = 1500 + 97 * static_cast<std::size_t>(t);
        std::vector<float> input;
        switch (t % 4) {
            case 0: input = series::RandomWalk(seed, length, 100.0, 0.3 + 0.1 * t); break;
            case 1: input = series::Sinusoid(8.0 + 2.5 * t, length, 0.3 * t); break;
            case 2:
                input = series::RandomWalk(seed, length);
                input[length / 2] = std::numeric_limits<float>::quiet_NaN();
                break;
            default: input = series::RandomBits(seed, length);
        }
        jobs.push_back({input, t % 3 == 0 ? 1 : 0, {}});
    }
    return jobs;
}

TEST(Threads, SixteenConcurrentCallsEachGetTheirSingleThreadResult) {
    std::vector<Job> jobs = MakeJobs();
    for (Job &job : jobs) {
        job.alone.resize(job.input.size());
        Ostrivane(job.input.data(), job.sharpen, static_cast<int>(job.input.size()), job.alone.data());
    }

    // Every thread waits at the gate until all have started, so the calls
    // overlap instead of running one after another as threads come up.
    std::vector<std::vector<std::vector<float>>> results(
        kThreads, std::vector<std::vector<float>>(kRounds));
    std::atomic<int> waiting{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const Job &job = jobs[static_cast<std::size_t>(t)];
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            for (auto &output : results[static_cast<std::size_t>(t)]) {
                output.assign(job.input.size(), -1.0f);
                Ostrivane(job.input.data(), job.sharpen, static_cast<int>(job.input.size()),
                          output.data());
            }
        });
    }
    for (auto &thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t) {
        const Job &job = jobs[static_cast<std::size_t>(t)];
        for (int round = 0; round < kRounds; ++round) {
            const auto &output = results[static_cast<std::size_t>(t)][static_cast<std::size_t>(round)];
            EXPECT_EQ(std::memcmp(output.data(), job.alone.data(), output.size() * sizeof(float)), 0)
                << "thread " << t << ", round " << round;
        }
    }
}

// Sixteen streams fed on sixteen threads at once, each by its own pattern of
// pushes, peeks and chunks: each must give its series' batch bits.
TEST(Threads, SixteenStreamsOnSixteenThreadsEachGetTheirBatchResult) {
    std::vector<Job> jobs = MakeJobs();
    for (Job &job : jobs) {
        job.alone.resize(job.input.size());
        Ostrivane(job.input.data(), job.sharpen, static_cast<int>(job.input.size()), job.alone.data());
    }
    std::vector<std::vector<float>> results(kThreads);
    std::atomic<int> waiting{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const Job &job = jobs[static_cast<std::size_t>(t)];
            std::vector<float> &output = results[static_cast<std::size_t>(t)];
            output.assign(job.input.size(), -1.0f);
            OstrivaneStream *stream = ostrivane_stream_new(job.sharpen);
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            const std::size_t chunk = 1 + static_cast<std::size_t>(t) * 7;
            for (std::size_t done = 0; done < job.input.size();) {
                if (done % 2 == 0) {
                    ostrivane_stream_peek(stream, job.input[done]);
                    output[done] = ostrivane_stream_push(stream, job.input[done]);
                    ++done;
                } else {
                    const std::size_t length = std::min(chunk, job.input.size() - done);
                    ostrivane_stream_push_many(stream, job.input.data() + done, static_cast<int>(length),
                                               output.data() + done);
                    done += length;
                }
            }
            ostrivane_stream_free(stream);
        });
    }
    for (auto &thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        const Job &job = jobs[static_cast<std::size_t>(t)];
        const auto &output = results[static_cast<std::size_t>(t)];
        EXPECT_EQ(std::memcmp(output.data(), job.alone.data(), output.size() * sizeof(float)), 0) << "thread " << t;
    }
}

// The parallel call's own threads, each with its chunk and stream, and the
// caller's thread checking and recomputing: ThreadSanitizer sees the whole
// hand-over. A NaN in the middle makes one chunk be computed again.
TEST(Threads, TheParallelCallSharesNothingBetweenItsThreads) {
    auto input = series::RandomWalk(77, 600000);
    input[300001] = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> expected(input.size()), output(input.size());
    Ostrivane(input.data(), 1, static_cast<int>(input.size()), expected.data());
    EXPECT_EQ(ostrivane_stream_estimate_parallel(input.data(), 1, static_cast<int>(input.size()),
                                                 output.data(), 4),
              OSTRIVANE_STREAM_OK);
    EXPECT_EQ(std::memcmp(output.data(), expected.data(), output.size() * sizeof(float)), 0);
}

}  // namespace
