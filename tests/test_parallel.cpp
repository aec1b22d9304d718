// The parallel call: the sequential bits for every thread count and every
// place a chunk boundary can fall, and the fallback taken, visibly, where a
// chunk's warm-up cannot reach the true state.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ostrivane.h"
#include "ostrivane_stream.h"
#include "series.h"
#include "stream.h"

namespace {

std::vector<float> Sequential(const std::vector<float> &input, int sharpen) {
    std::vector<float> output(input.size());
    Ostrivane(input.data(), sharpen, static_cast<int>(input.size()), output.data());
    return output;
}

struct Outcome {
    std::vector<float> output;
    int recomputed = -1;
    int status = -1;
};

Outcome Parallel(const std::vector<float> &input, int sharpen, int threads, int warmUp, int minimumChunk) {
    Outcome run;
    run.output.assign(input.size(), -1.0f);
    run.status = ostrivane::EstimateParallel(input.data(), sharpen, static_cast<int>(input.size()),
                                             run.output.data(), threads, warmUp, minimumChunk, &run.recomputed);
    return run;
}

bool SameBits(const std::vector<float> &a, const std::vector<float> &b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(Parallel, EveryThreadCountAndBoundaryGivesTheSequentialBits) {
    // Chunks of any length (minimumChunk 1): with 1 to 16 threads the
    // boundaries fall on the first samples, inside and at the edges of
    // blocks, and next to the last sample.
    std::vector<std::vector<float>> inputs = series::Battery();
    for (std::size_t length : {1u, 2u, 3u, 4u, 47u, 48u, 49u, 97u, 200u})
        inputs.push_back(series::RandomWalk(900 + length, length));
    int index = 0;
    for (const auto &input : inputs) {
        ++index;
        for (int sharpen : {0, 1}) {
            const auto expected = Sequential(input, sharpen);
            for (int threads = 1; threads <= 16; ++threads) {
                const Outcome run = Parallel(input, sharpen, threads, 400, 1);
                ASSERT_EQ(run.status, OSTRIVANE_STREAM_OK);
                ASSERT_TRUE(SameBits(run.output, expected))
                    << "series " << index << " (" << input.size() << " samples), sharpen " << sharpen
                    << ", " << threads << " threads";
            }
        }
    }
}

TEST(Parallel, AChunkThatDoesNotMeetTheTrueStateIsComputedAgain) {
    auto nanBeforeBoundary = series::RandomWalk(41, 2000);
    nanBeforeBoundary[995] = std::numeric_limits<float>::quiet_NaN();  // 2 chunks: boundary at 1000
    auto flatAcross = series::RandomWalk(42, 2000);
    for (std::size_t i = 700; i < 1400; ++i) flatAcross[i] = flatAcross[699];
    struct Case {
        const char *what;
        std::vector<float> input;
        int threads, warmUp;
        int leastRecomputed;  // at least this many chunks taken again
    };
    const Case cases[] = {
        {"a NaN just before the boundary", nanBeforeBoundary, 2, 100, 1},
        {"a flat stretch longer than the warm-up across the boundary", flatAcross, 2, 100, 1},
        {"a warm-up of one sample never meets the true state", series::RandomWalk(43, 5000), 8, 1, 7},
        {"a series shorter than the warm-up starts every chunk at the start", series::RandomWalk(44, 60), 4,
         500, 0},
    };
    for (const Case &c : cases) {
        for (int sharpen : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + ", sharpen " + std::to_string(sharpen));
            const Outcome run = Parallel(c.input, sharpen, c.threads, c.warmUp, 1);
            EXPECT_TRUE(SameBits(run.output, Sequential(c.input, sharpen)));
            EXPECT_GE(run.recomputed, c.leastRecomputed);
        }
    }
    // After a NaN the true state keeps its correlations for good, which no
    // warm-up from the start state reproduces: the chunks after the NaN's
    // all fail the first round, and the second, warmed up from the true
    // state after the NaN, settles every one of them.
    auto nanInChunkFour = series::RandomWalk(47, 80000);  // 8 chunks of 10,000
    nanInChunkFour[41000] = std::numeric_limits<float>::quiet_NaN();
    for (int sharpen : {0, 1}) {
        const Outcome run = Parallel(nanInChunkFour, sharpen, 8, 2048, 1);
        EXPECT_TRUE(SameBits(run.output, Sequential(nanInChunkFour, sharpen)));
        EXPECT_EQ(run.recomputed, 3) << "sharpen " << sharpen;
    }
    // And a walk whose warm-ups do meet it: nothing computed twice.
    const auto walk = series::RandomWalk(45, 20000);
    const Outcome run = Parallel(walk, 0, 8, 2048, 1);
    EXPECT_TRUE(SameBits(run.output, Sequential(walk, 0)));
    EXPECT_EQ(run.recomputed, 0);
}

TEST(Parallel, ThePublicCallKeepsTheBatchContract) {
    // Long enough to be cut with the library's own tuning.
    auto input = series::RandomWalk(46, 1200000);
    input[600000] = std::numeric_limits<float>::infinity();
    for (int sharpen : {0, 1}) {
        const auto expected = Sequential(input, sharpen);
        for (int threads : {0, 1, 3}) {
            std::vector<float> output(input.size(), -1.0f);
            EXPECT_EQ(ostrivane_stream_estimate_parallel(input.data(), sharpen, static_cast<int>(input.size()),
                                                         output.data(), threads),
                      OSTRIVANE_STREAM_OK);
            EXPECT_TRUE(SameBits(output, expected)) << threads << " threads";
        }
        // In place: the results replace the samples, the same bits.
        std::vector<float> inPlace = input;
        ostrivane_stream_estimate_parallel(inPlace.data(), sharpen, static_cast<int>(inPlace.size()),
                                           inPlace.data(), 4);
        EXPECT_TRUE(SameBits(inPlace, expected)) << "in place";
    }
    EXPECT_EQ(ostrivane_stream_estimate_parallel(nullptr, 0, 0, nullptr, 4), OSTRIVANE_STREAM_OK);
    EXPECT_EQ(ostrivane_stream_estimate_parallel(nullptr, 1, -3, nullptr, 0), OSTRIVANE_STREAM_OK);
}

}  // namespace
