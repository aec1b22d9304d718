// The parallel call: the sequential bits for every thread count and every
// place a chunk boundary can fall, and the fallback taken, visibly, where a
// chunk's warm-up cannot reach the true state. The grouped call: each
// group's own bits, however the groups interleave.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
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

namespace {

// Each group's results from its own Ostrivane call, in the samples' places.
std::vector<float> GroupByGroup(const std::vector<float> &input, const std::vector<int> &group, int groups,
                                int sharpen) {
    std::vector<float> output(input.size(), -1.0f);
    for (int g = 0; g < groups; ++g) {
        std::vector<float> own;
        std::vector<std::size_t> places;
        for (std::size_t i = 0; i < input.size(); ++i) {
            if (group[i] != g) continue;
            own.push_back(input[i]);
            places.push_back(i);
        }
        const std::vector<float> results = Sequential(own, sharpen);
        for (std::size_t k = 0; k < places.size(); ++k) output[places[k]] = results[k];
    }
    return output;
}

// Interleaved groups of the given lengths, each its own random walk, the
// rows shuffled by seed.
void Interleaved(const std::vector<int> &lengths, unsigned seed, std::vector<float> &input, std::vector<int> &group) {
    input.clear();
    group.clear();
    for (std::size_t g = 0; g < lengths.size(); ++g) {
        for (int i = 0; i < lengths[g]; ++i) group.push_back(static_cast<int>(g));
    }
    std::uint64_t state = seed * 0x9E3779B97F4A7C15u + 1;
    for (std::size_t i = group.size(); i > 1; --i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        std::swap(group[i - 1], group[static_cast<std::size_t>(state >> 33) % i]);
    }
    std::vector<std::vector<float>> walks;
    std::vector<std::size_t> taken(lengths.size(), 0);
    for (std::size_t g = 0; g < lengths.size(); ++g)
        walks.push_back(series::RandomWalk(seed * 100 + g, static_cast<std::size_t>(lengths[g])));
    for (int g : group) input.push_back(walks[static_cast<std::size_t>(g)][taken[static_cast<std::size_t>(g)]++]);
}

}  // namespace

TEST(Grouped, EachGroupGetsTheBitsOfItsOwnCall) {
    // (group lengths, threads, the shortest chunk worth a thread): empty
    // groups, one group, many short ones, and long ones that go through the
    // parallel call (chunks of 64 samples here).
    struct Case {
        std::vector<int> lengths;
        int threads;
        int minimumChunk;
    };
    const std::vector<Case> cases = {
        {{300}, 1, 262144},
        {{300}, 4, 64},
        {{0, 5, 0, 130, 1, 2, 3, 48, 49, 0}, 3, 262144},
        {std::vector<int>(200, 17), 8, 262144},
        {{2000, 3, 700, 1, 1500}, 4, 64},
        {{2000, 3, 700, 1, 1500}, 1, 64},
        // Enough samples for the counting sort to run in parts on threads.
        {{70000, 50000, 20000, 5, 0, 33333}, 4, 262144},
        {{70000, 50000, 20000, 5, 0, 33333}, 7, 262144},
    };
    unsigned seed = 1;
    for (const Case &c : cases) {
        std::vector<float> input;
        std::vector<int> group;
        Interleaved(c.lengths, seed++, input, group);
        const int groups = static_cast<int>(c.lengths.size());
        for (int sharpen : {0, 1}) {
            const std::vector<float> expected = GroupByGroup(input, group, groups, sharpen);
            std::vector<float> output(input.size(), -1.0f);
            ASSERT_EQ(ostrivane::EstimateGrouped(input.data(), group.data(), static_cast<int>(input.size()), groups,
                                                 sharpen, output.data(), c.threads, c.minimumChunk),
                      OSTRIVANE_STREAM_OK);
            EXPECT_TRUE(SameBits(output, expected)) << "case " << seed - 1 << ", sharpen " << sharpen;
            // In place, through the public call.
            std::vector<float> inPlace = input;
            ASSERT_EQ(ostrivane_stream_estimate_grouped(inPlace.data(), group.data(), static_cast<int>(input.size()),
                                                        groups, sharpen, inPlace.data(), c.threads),
                      OSTRIVANE_STREAM_OK);
            EXPECT_TRUE(SameBits(inPlace, expected)) << "case " << seed - 1 << " in place";
        }
    }
}

TEST(Grouped, ABadGroupNumberWritesNothing) {
    const std::vector<float> input = series::RandomWalk(5, 10);
    // (group numbers, groups)
    const std::vector<std::pair<std::vector<int>, int>> cases = {
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 3}, 3},
        {{0, 0, 0, 0, -1, 0, 0, 0, 0, 0}, 3},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
    };
    for (const auto &c : cases) {
        std::vector<float> output(input.size(), -1.0f);
        EXPECT_EQ(ostrivane_stream_estimate_grouped(input.data(), c.first.data(), 10, c.second, 0, output.data(), 2),
                  OSTRIVANE_STREAM_ERROR_GROUP);
        EXPECT_TRUE(SameBits(output, std::vector<float>(input.size(), -1.0f)));
    }
    EXPECT_EQ(ostrivane_stream_estimate_grouped(input.data(), nullptr, 0, 0, 0, nullptr, 2), OSTRIVANE_STREAM_OK);
    EXPECT_STREQ(ostrivane_stream_error_text(OSTRIVANE_STREAM_ERROR_GROUP),
                 "a group number outside 0 to groups - 1, or no groups");
}
