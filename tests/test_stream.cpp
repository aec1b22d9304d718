// The resumable estimator, through its shared library as a host uses it:
// every way of splitting a series gives the batch call's bits, a look at the
// next sample changes nothing, and a saved state is refused for every kind
// of damage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ostrivane.h"
#include "ostrivane_stream.h"
#include "ostrivane_stream.hpp"
#include "series.h"

namespace {

// Compares a stream's results and saved bytes with two references: the one-shot batch call and a
// bitwise checksum written out here. Samples enter a stream through single or bulk pushes, and the
// tests interrupt that flow with copies, peeks and save/load round trips before comparing results
// bit for bit. The damage tests start from the bytes of one fixed walk, edit them by offset,
// recompute the trailing checksum where the edit has to get past it, and look at the error code
// from loading. Handles sit in a unique_ptr with this deleter, so an early return from a failed
// assertion still frees them.
struct StreamDeleter {
    void operator()(OstrivaneStream *stream) const { ostrivane_stream_free(stream); }
};
using Stream = std::unique_ptr<OstrivaneStream, StreamDeleter>;

// The reference for the split tests: one call over the whole series with a fresh output vector.
// The stream results are compared with this, so both must be given the same sharpen value.
std::vector<float> Batch(const std::vector<float> &input, int sharpen) {
    std::vector<float> output(input.size());
    Ostrivane(input.data(), sharpen, static_cast<int>(input.size()), output.data());
    return output;
}

// Saving takes two calls: a null buffer of size 0 yields the number of bytes needed, then the
// second call fills a buffer of exactly that size and must report the same number.
std::vector<unsigned char> Saved(const OstrivaneStream *stream) {
    std::vector<unsigned char> bytes(ostrivane_stream_save(stream, nullptr, 0));
    EXPECT_EQ(ostrivane_stream_save(stream, bytes.data(), bytes.size()), bytes.size());
    return bytes;
}

// The error starts at -1, which is not a code the library uses, so a load that left it unwritten
// would not pass for success. A failed load returns an empty pointer after a non-fatal failure, so
// callers that go on to use the stream check it first.
Stream Loaded(const std::vector<unsigned char> &bytes) {
    int error = -1;
    Stream stream(ostrivane_stream_load(bytes.data(), bytes.size(), &error));
    EXPECT_EQ(error, OSTRIVANE_STREAM_OK) << ostrivane_stream_error_text(error);
    return stream;
}

::testing::AssertionResult SameBits(const std::vector<float> &actual, const std::vector<float> &expected) {
    // The sizes are compared first because the loop below indexes both vectors with the same i.
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << actual.size() << " results, expected " << expected.size();
    // Comparing bytes instead of using == lets a NaN match a NaN with the same bits, and tells 0.0
    // from -0.0. The first difference ends the search, as later results may merely follow from it.
    for (std::size_t i = 0; i < actual.size(); ++i)
        if (std::memcmp(&actual[i], &expected[i], sizeof(float)) != 0)
            return ::testing::AssertionFailure()
                   << "result " << i << " is " << actual[i] << ", the batch call gives " << expected[i];
    return ::testing::AssertionSuccess();
}

// The series the splits run on: the battery (walks at many scales, cycles,
// flat stretches, NaN, infinities, subnormals, raw bit patterns) and walks
// whose lengths sit around the block length.
std::vector<std::vector<float>> Corpus() {
    auto all = series::Battery();
    // The seed depends on the length, for example 548 for 48 samples, so the walks do not share
    // one seed.
    for (std::size_t length : {1u, 2u, 3u, 47u, 48u, 49u, 95u, 96u, 97u, 1000u})
        all.push_back(series::RandomWalk(500 + length, length));
    // The NaN has 400 samples before it and 299 after it, so splits can fall on either side and
    // must carry its effect across chunks, copies and saved states.
    auto late = series::RandomWalk(77, 700);
    late[400] = std::numeric_limits<float>::quiet_NaN();
    all.push_back(late);
    return all;
}

// How a split plan feeds the next chunk.
enum class Step { Push, PushMany, Copy, SaveLoad };

// Chunk lengths that reach every position of a block: empty, single
// samples, a block and one either side, and longer runs.
std::size_t ChunkLength(series::Random &random) {
    // The 0 entry makes a bulk push of nothing part of the plans; such a step leaves the position
    // where it was and the plan simply draws again.
    static const std::size_t lengths[] = {0, 1, 2, 3, 47, 48, 49, 96, 150};
    return lengths[random.Next() % (sizeof lengths / sizeof lengths[0])];
}

// Feeds `input` to a fresh stream following a random plan; a copy taken
// along the way is continued sample by sample to the end, and its results
// must be the original's too.
void CheckRandomPlan(const std::vector<float> &input, int sharpen, std::uint64_t seed,
                     const std::vector<float> &expected) {
    // The seed fixes the whole plan, steps and lengths alike, so the seed printed with a failure
    // is enough to repeat it.
    series::Random random(seed);
    Stream stream(ostrivane_stream_new(sharpen));
    ASSERT_TRUE(stream);
    // The filler -1 is no period the estimator reports, so an element that no step wrote shows up
    // as a mismatch in the final comparison.
    std::vector<float> output(input.size(), -1.0f);
    std::size_t done = 0;
    // Copy and SaveLoad do not advance the position; the loop ends because the two push steps keep
    // turning up in the random plan.
    while (done < input.size()) {
        // The cast relies on the enumerators running from 0 to 3. A new step needs the 4 raised as
        // well, or it would not be drawn.
        const auto step = static_cast<Step>(random.Next() % 4);
        std::size_t length = ChunkLength(random);
        // Cuts the last chunk to what is left: with 960 of 1000 samples done, a drawn length of
        // 150 becomes 40.
        if (length > input.size() - done) length = input.size() - done;
        switch (step) {
            case Step::Push:
                for (std::size_t i = 0; i < length; ++i, ++done)
                    output[done] = ostrivane_stream_push(stream.get(), input[done]);
                break;
            case Step::PushMany:
                ostrivane_stream_push_many(stream.get(), input.data() + done, static_cast<int>(length),
                                           output.data() + done);
                done += length;
                break;
            case Step::Copy: {
                // The copy runs to the end of the series while the original stays at this
                // position. If the two shared state, the count check after the switch or the final
                // comparison would show it.
                Stream copy(ostrivane_stream_copy(stream.get()));
                ASSERT_TRUE(copy);
                ASSERT_EQ(ostrivane_stream_count(copy.get()), static_cast<long long>(done));
                std::vector<float> rest(input.size() - done);
                for (std::size_t i = 0; i < rest.size(); ++i)
                    rest[i] = ostrivane_stream_push(copy.get(), input[done + i]);
                ASSERT_TRUE(SameBits(rest, std::vector<float>(expected.begin() + static_cast<long>(done),
                                                              expected.end())))
                    << "the copy taken after " << done << " samples";
                break;
            }
            case Step::SaveLoad: {
                const auto bytes = Saved(stream.get());
                stream.reset();  // nothing of the old stream survives but its bytes
                stream = Loaded(bytes);
                ASSERT_TRUE(stream);
                // Equal bytes here mean the load restored everything the format stores, not just
                // what the next few results depend on.
                ASSERT_EQ(Saved(stream.get()), bytes) << "loading and saving again changes the state";
                break;
            }
        }
        ASSERT_EQ(ostrivane_stream_count(stream.get()), static_cast<long long>(done));
    }
    ASSERT_TRUE(SameBits(output, expected)) << "plan seed " << seed;
}

TEST(Stream, EverySplitGivesTheBatchBits) {
    int index = 0;
    for (const auto &input : Corpus()) {
        ++index;
        // A sharpen value of 2 is included because the batch call and the stream must agree on
        // values other than 0 and 1 too; the stream treats it as 0.
        for (int sharpen : {0, 1, 2}) {
            SCOPED_TRACE("series " + std::to_string(index) + " (" + std::to_string(input.size()) +
                         " samples), sharpen " + std::to_string(sharpen));
            // Computed once per series and mode, then shared by the three fixed splits and the
            // four random plans.
            const auto expected = Batch(input, sharpen);

            Stream whole(ostrivane_stream_new(sharpen));
            std::vector<float> output(input.size(), -1.0f);
            ostrivane_stream_push_many(whole.get(), input.data(), static_cast<int>(input.size()),
                                       output.data());
            EXPECT_TRUE(SameBits(output, expected)) << "all at once";

            Stream single(ostrivane_stream_new(sharpen));
            for (std::size_t i = 0; i < input.size(); ++i) output[i] = ostrivane_stream_push(single.get(), input[i]);
            EXPECT_TRUE(SameBits(output, expected)) << "one at a time";

            // In place, as the batch call allows.
            Stream inPlace(ostrivane_stream_new(sharpen));
            // The output vector now holds the samples themselves, so a bulk push that overwrote a
            // sample before reading it would give different results.
            output = input;
            ostrivane_stream_push_many(inPlace.get(), output.data(), static_cast<int>(output.size()),
                                       output.data());
            EXPECT_TRUE(SameBits(output, expected)) << "in place";

            // Multiplying by 7919 keeps the plan seeds apart across series: seed 2 on series 3
            // gives 15838 + 3 = 15841, and no two pairs meet while there are fewer than 7919
            // series.
            for (std::uint64_t seed = 1; seed <= 4; ++seed)
                CheckRandomPlan(input, sharpen, seed * 7919 + static_cast<std::uint64_t>(index), expected);
        }
    }
}

TEST(Stream, PeekIsTheNextPushAndChangesNothing) {
    auto input = series::RandomWalk(31, 400);
    // From sample 300 on the state has taken in an infinity, so the peeks after it also run on
    // non-finite input.
    input[300] = std::numeric_limits<float>::infinity();
    for (int sharpen : {0, 1}) {
        Stream stream(ostrivane_stream_new(sharpen));
        for (std::size_t i = 0; i < input.size(); ++i) {
            const auto before = Saved(stream.get());
            // A forming bar is looked at several times with different values.
            const float other = ostrivane_stream_peek(stream.get(), input[i] + 1.0f);
            // This second look comes after one with a different value, so anything the first peek
            // left behind would show in the comparison with the push.
            const float peeked = ostrivane_stream_peek(stream.get(), input[i]);
            // The state has to be compared before the push below, which changes it legitimately.
            ASSERT_EQ(Saved(stream.get()), before) << "peek changed the state at sample " << i;
            const float pushed = ostrivane_stream_push(stream.get(), input[i]);
            // Bytes are compared because a NaN result would fail == even when both calls agree.
            ASSERT_EQ(std::memcmp(&peeked, &pushed, sizeof pushed), 0) << "sample " << i;
            (void)other;
        }
    }
}

TEST(Stream, CountsTheSamplesTakenAndIgnoresEmptyCalls) {
    Stream stream(ostrivane_stream_new(0));
    EXPECT_EQ(ostrivane_stream_count(stream.get()), 0);
    const auto input = series::RandomWalk(3, 100);
    std::vector<float> output(100, -1.0f);
    ostrivane_stream_push_many(stream.get(), input.data(), 60, output.data());
    // The count reaches 60 + 1 = 61 here; the peek that follows must not make it 62.
    ostrivane_stream_push(stream.get(), input[60]);
    ostrivane_stream_peek(stream.get(), input[61]);
    const auto before = Saved(stream.get());
    // count <= 0 reads and writes nothing, so null pointers are fine.
    ostrivane_stream_push_many(stream.get(), nullptr, 0, nullptr);
    ostrivane_stream_push_many(stream.get(), nullptr, -5, nullptr);
    EXPECT_EQ(ostrivane_stream_count(stream.get()), 61);
    EXPECT_EQ(Saved(stream.get()), before);
}

TEST(Stream, TellsItsMode) {
    for (int sharpen : {0, 1, 2, -1}) {
        Stream stream(ostrivane_stream_new(sharpen));
        // Exactly 1 turns sharpening on; 2 and -1 behave as 0. The copy and the reloaded stream
        // must report this reduced value, not the argument passed in.
        const int expected = sharpen == 1 ? 1 : 0;
        EXPECT_EQ(ostrivane_stream_sharpen(stream.get()), expected) << sharpen;
        Stream copy(ostrivane_stream_copy(stream.get()));
        EXPECT_EQ(ostrivane_stream_sharpen(copy.get()), expected);
        EXPECT_EQ(ostrivane_stream_sharpen(Loaded(Saved(stream.get())).get()), expected);
    }
    // A null stream answers -1, which differs from both real modes.
    EXPECT_EQ(ostrivane_stream_sharpen(nullptr), -1);
}

TEST(Stream, NullStreamsAreHarmless) {
    float sample = 1.0f, result = -1.0f;
    EXPECT_TRUE(std::isnan(ostrivane_stream_push(nullptr, 1.0f)));
    EXPECT_TRUE(std::isnan(ostrivane_stream_peek(nullptr, 1.0f)));
    // The sample and result pointers are valid and the count is 1, so the untouched -1 shows that
    // a null stream alone stops the call from writing.
    ostrivane_stream_push_many(nullptr, &sample, 1, &result);
    EXPECT_EQ(result, -1.0f);
    EXPECT_EQ(ostrivane_stream_count(nullptr), 0);
    EXPECT_EQ(ostrivane_stream_save(nullptr, nullptr, 0), 0u);
    EXPECT_EQ(ostrivane_stream_copy(nullptr), nullptr);
    ostrivane_stream_free(nullptr);
    int error = -1;
    // The size claims 100 bytes, yet the null buffer is what gets reported, not a short state.
    EXPECT_EQ(ostrivane_stream_load(nullptr, 100, &error), nullptr);
    EXPECT_EQ(error, OSTRIVANE_STREAM_ERROR_NULL_BUFFER);
    EXPECT_EQ(ostrivane_stream_load(nullptr, 0, nullptr), nullptr);  // error may be NULL
}

// ---- The saved state -------------------------------------------------------

// CRC-32C bit by bit from its definition, sharing nothing with the
// library's tables or its use of the crc32 instruction.
std::uint32_t ReferenceCrc32c(const unsigned char *bytes, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        // Works from the lowest bit up, which is why the polynomial is in its bit-reversed form.
        // The register starts as all ones and is inverted at the end, as CRC-32C requires.
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0x82F63B78u : crc >> 1;
    }
    return ~crc;
}

// Byte i counts for 8 * i bits, whatever the byte order of the machine. The widening to 64 bits
// comes before the shift, since a byte promoted to int could not be shifted by up to 56. The
// caller must keep offset + size within the vector.
std::uint64_t ReadLittleEndian(const std::vector<unsigned char> &bytes, std::size_t offset, int size) {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) value |= std::uint64_t{bytes[offset + static_cast<std::size_t>(i)]} << (8 * i);
    return value;
}

// Stores the low size bytes of the value, lowest first; higher bits are dropped, so a 4-byte field
// takes the low 32 bits.
void WriteLittleEndian(std::vector<unsigned char> &bytes, std::size_t offset, int size, std::uint64_t value) {
    for (int i = 0; i < size; ++i) bytes[offset + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}

double ReadDouble(const std::vector<unsigned char> &bytes, std::size_t offset) {
    const std::uint64_t bits = ReadLittleEndian(bytes, offset, 8);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Copies the bit pattern instead of converting the number, so NaN, infinity and -1e-300 reach the
// buffer exactly as given.
void WriteDouble(std::vector<unsigned char> &bytes, std::size_t offset, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    WriteLittleEndian(bytes, offset, 8, bits);
}

// The last four bytes hold the checksum of everything before them, so this must be the last edit
// made to a state. The vector must hold at least four bytes.
void FixChecksum(std::vector<unsigned char> &bytes) {
    WriteLittleEndian(bytes, bytes.size() - 4, 4, ReferenceCrc32c(bytes.data(), bytes.size() - 4));
}

// The size is passed separately so a test can present a truncated state without copying it. Also
// checks that a null stream and an error code go together; a stream that does load is freed on
// return.
int LoadError(const std::vector<unsigned char> &bytes, std::size_t size) {
    int error = -1;
    Stream stream(ostrivane_stream_load(bytes.data(), size, &error));
    EXPECT_EQ(stream == nullptr, error != OSTRIVANE_STREAM_OK);
    return error;
}

// A state well into a walk, with an estimate and every field in use.
std::vector<unsigned char> WalkState(int sharpen, std::vector<float> *results = nullptr) {
    // Seed and length are fixed, so two calls with the same mode give the same bytes. The pinned
    // checksums depend on both numbers.
    const auto input = series::RandomWalk(2026, 1000);
    Stream stream(ostrivane_stream_new(sharpen));
    std::vector<float> output(input.size());
    ostrivane_stream_push_many(stream.get(), input.data(), static_cast<int>(input.size()), output.data());
    if (results) *results = output;
    return Saved(stream.get());
}

TEST(SavedState, HoldsTheDocumentedLayout) {
    // The published check value of CRC-32C for these nine digits, tested first because the rest of
    // the suite judges the library by this reference function.
    EXPECT_EQ(ReferenceCrc32c(reinterpret_cast<const unsigned char *>("123456789"), 9), 0xE3069283u);
    for (int sharpen : {0, 1}) {
        std::vector<float> results;
        const auto bytes = WalkState(sharpen, &results);
        ASSERT_EQ(bytes.size(), static_cast<std::size_t>(OSTRIVANE_STREAM_SAVED_SIZE));
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "OSTVSTAT");
        EXPECT_EQ(ReadLittleEndian(bytes, 8, 4), 1u);
        EXPECT_EQ(ReadLittleEndian(bytes, 12, 4), static_cast<std::uint64_t>(sharpen));
        EXPECT_EQ(ReadLittleEndian(bytes, 16, 8), 1000u);
        // The previous result is stored as a double, while the host receives a float; narrowing
        // the stored value must give the last result returned.
        EXPECT_EQ(static_cast<float>(ReadDouble(bytes, 40)), results.back());
        // One power for each period from 8 to 48, which makes 41 doubles: the last starts at 832 +
        // 8 * 40 = 1152 and ends at 1160, where the checksum begins.
        for (int p = 0; p < 41; ++p) EXPECT_GE(ReadDouble(bytes, 832 + 8 * static_cast<std::size_t>(p)), 0.0);
        EXPECT_EQ(ReadLittleEndian(bytes, 1160, 4), ReferenceCrc32c(bytes.data(), 1160));
    }
    // A fresh stream saves zeros: the start state.
    Stream fresh(ostrivane_stream_new(7));
    const auto start = Saved(fresh.get());
    EXPECT_EQ(ReadLittleEndian(start, 12, 4), 0u) << "sharpen 7 does not sharpen";
    // Starts at 16 because the magic, version and mode before it are not part of the numeric
    // state, and stops before the checksum, which is not zero. Zero bytes also rule out a -0.0 in
    // the doubles.
    for (std::size_t i = 16; i < 1160; ++i) ASSERT_EQ(start[i], 0) << "byte " << i;
}

TEST(SavedState, SaveWritesNothingIntoATooSmallBuffer) {
    Stream stream(ostrivane_stream_new(1));
    std::vector<unsigned char> buffer(OSTRIVANE_STREAM_SAVED_SIZE - 1, 0xAB);
    // The return value is still the full size needed, so a caller notices the refusal by comparing
    // it with the size of its buffer.
    EXPECT_EQ(ostrivane_stream_save(stream.get(), buffer.data(), buffer.size()),
              static_cast<std::size_t>(OSTRIVANE_STREAM_SAVED_SIZE));
    for (unsigned char byte : buffer) ASSERT_EQ(byte, 0xAB);
}

TEST(SavedState, EverySingleByteChangeIsRefused) {
    const auto good = WalkState(1);
    for (std::size_t offset = 0; offset < good.size(); ++offset) {
        // The magic number comes first, the version next; after them the
        // checksum covers every byte, itself included.
        const int expected = offset < 8    ? OSTRIVANE_STREAM_ERROR_MAGIC
                             : offset < 12 ? OSTRIVANE_STREAM_ERROR_VERSION
                                           : OSTRIVANE_STREAM_ERROR_CHECKSUM;
        // A fresh copy for each offset, so damage from the previous offset does not linger and
        // decide the error code.
        auto bytes = good;
        for (int value = 0; value < 256; ++value) {
            // Skips the one value that would leave the state intact. A CRC of 32 bits detects any
            // change confined to one byte, so the other 255 can all be expected to fail.
            if (value == good[offset]) continue;
            bytes[offset] = static_cast<unsigned char>(value);
            ASSERT_EQ(LoadError(bytes, bytes.size()), expected) << "byte " << offset << " set to " << value;
        }
    }
}

TEST(SavedState, EveryTruncationAndExtensionIsRefused) {
    auto bytes = WalkState(0);
    for (std::size_t size = 0; size < bytes.size(); ++size)
        ASSERT_EQ(LoadError(bytes, size), OSTRIVANE_STREAM_ERROR_SHORT) << size << " bytes";
    // The original bytes are still complete and correct in front of the extra one, so the length
    // alone causes the refusal.
    bytes.push_back(0);
    EXPECT_EQ(LoadError(bytes, bytes.size()), OSTRIVANE_STREAM_ERROR_LONG);
    bytes.resize(4096, 0);
    EXPECT_EQ(LoadError(bytes, bytes.size()), OSTRIVANE_STREAM_ERROR_LONG);
    // Bytes that are no saved state at all.
    const std::vector<unsigned char> text = {'d', 'a', 't', 'e', ',', 'c', 'l', 'o', 's', 'e', '\n'};
    // These 11 bytes are also too short for a state, but the wrong beginning is reported first.
    // Even three bytes are enough for that, whereas three bytes of a real state count as short.
    EXPECT_EQ(LoadError(text, text.size()), OSTRIVANE_STREAM_ERROR_MAGIC);
    EXPECT_EQ(LoadError(text, 3), OSTRIVANE_STREAM_ERROR_MAGIC);
}

TEST(SavedState, ValuesTheEstimatorNeverReachesAreRefusedDespiteAValidChecksum) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Edit {
        const char *what;
        std::size_t offset;
        int size;             // 4 or 8 for an integer, 0 for a double
        std::uint64_t integer;
        double real;
        int expected;
    };
    // Each row changes one field of a state saved in mode 1. Accepted rows sit on the limits
    // themselves and refused ones just beyond: 8 and 48 load, 7.999 and 48.001 do not. A previous
    // result of 0 loads although it is below 8, because a fresh stream holds it. The power of
    // period p lies at 832 + 8 * (p - 8), so period 20 is at 928.
    const Edit edits[] = {
        {"format version 2", 8, 4, 2, 0, OSTRIVANE_STREAM_ERROR_VERSION},
        {"sharpen 2", 12, 4, 2, 0, OSTRIVANE_STREAM_ERROR_SHARPEN},
        {"sharpen 0xFFFFFFFF", 12, 4, 0xFFFFFFFFu, 0, OSTRIVANE_STREAM_ERROR_SHARPEN},
        {"sharpen 0 (the other mode)", 12, 4, 0, 0, OSTRIVANE_STREAM_OK},
        {"count 2^63", 16, 8, std::uint64_t{1} << 63, 0, OSTRIVANE_STREAM_ERROR_COUNT},
        {"count 2^63 - 1", 16, 8, (std::uint64_t{1} << 63) - 1, 0, OSTRIVANE_STREAM_OK},
        {"previous result 7.999", 40, 0, 0, 7.999, OSTRIVANE_STREAM_ERROR_PREVIOUS_RESULT},
        {"previous result 48.001", 40, 0, 0, 48.001, OSTRIVANE_STREAM_ERROR_PREVIOUS_RESULT},
        {"previous result -8", 40, 0, 0, -8.0, OSTRIVANE_STREAM_ERROR_PREVIOUS_RESULT},
        {"previous result NaN", 40, 0, 0, nan, OSTRIVANE_STREAM_ERROR_PREVIOUS_RESULT},
        {"previous result 0", 40, 0, 0, 0.0, OSTRIVANE_STREAM_OK},
        {"previous result 8", 40, 0, 0, 8.0, OSTRIVANE_STREAM_OK},
        {"previous result 48", 40, 0, 0, 48.0, OSTRIVANE_STREAM_OK},
        {"smoothed power of period 8 negative", 832, 0, 0, -1e-300, OSTRIVANE_STREAM_ERROR_SMOOTHED_POWER},
        {"smoothed power of period 48 NaN", 832 + 8 * 40, 0, 0, nan, OSTRIVANE_STREAM_ERROR_SMOOTHED_POWER},
        {"smoothed power of period 20 infinite", 832 + 8 * 12, 0, 0, infinity,
         OSTRIVANE_STREAM_ERROR_SMOOTHED_POWER},
        {"smoothed power of period 20 zero", 832 + 8 * 12, 0, 0, 0.0, OSTRIVANE_STREAM_OK},
        // Filtered values and correlations may hold anything a series makes,
        // NaN from a NaN sample included.
        {"a filtered value NaN", 48, 0, 0, nan, OSTRIVANE_STREAM_OK},
    };
    const auto good = WalkState(1);
    for (const Edit &edit : edits) {
        auto bytes = good;
        if (edit.size != 0)
            WriteLittleEndian(bytes, edit.offset, edit.size, edit.integer);
        else
            WriteDouble(bytes, edit.offset, edit.real);
        // Without a new checksum the altered fields after the version would be refused as checksum
        // errors, and their own checks would not be reached.
        FixChecksum(bytes);
        EXPECT_EQ(LoadError(bytes, bytes.size()), edit.expected) << edit.what;
    }
}

TEST(SavedState, TheCountStopsAtTheLargestAStateHolds) {
    // A state at the largest count loads, and what it saves after more
    // samples loads too: the count stays there instead of overflowing.
    auto bytes = WalkState(0);
    // This is 9223372036854775807, the largest signed 64-bit value. One more would be 2^63, which
    // loading refuses.
    const std::uint64_t largest = (std::uint64_t{1} << 63) - 1;
    WriteLittleEndian(bytes, 16, 8, largest);
    FixChecksum(bytes);
    Stream stream = Loaded(bytes);
    ASSERT_TRUE(stream);
    const float samples[3] = {100.0f, 101.0f, 99.5f};
    float results[3];
    // The single and the bulk push are both called at the limit, because each has to hold the
    // count there.
    ostrivane_stream_push(stream.get(), 100.0f);
    ostrivane_stream_push_many(stream.get(), samples, 3, results);
    EXPECT_EQ(ostrivane_stream_count(stream.get()), static_cast<long long>(largest));
    EXPECT_TRUE(Loaded(Saved(stream.get())));
}

TEST(SavedState, ErrorCodesHaveDistinctTexts) {
    std::vector<std::string> texts;
    // The loop relies on the codes being consecutive from OK to GROUP. A code added after GROUP
    // needs a new bound here, and giving it a text makes the last check of this test fail.
    for (int code = OSTRIVANE_STREAM_OK; code <= OSTRIVANE_STREAM_ERROR_GROUP; ++code) {
        const std::string text = ostrivane_stream_error_text(code);
        EXPECT_NE(text, "unknown error") << code;
        for (const auto &other : texts) EXPECT_NE(text, other) << code;
        texts.push_back(text);
    }
    EXPECT_STREQ(ostrivane_stream_error_text(-1), "unknown error");
    EXPECT_STREQ(ostrivane_stream_error_text(OSTRIVANE_STREAM_ERROR_GROUP + 1), "unknown error");
}

TEST(SavedState, PinnedBytesOfAKnownSeries) {
    // The CRC-32C of the state after a fixed walk: the saved format and the
    // estimator's bits together. Any build on any platform gives these
    // bytes; a change here is a change of format or of results.
    EXPECT_EQ(ReadLittleEndian(WalkState(0), 1160, 4), 2592972425u);
    // The checksum stored in the state stands for the 1160 bytes before it. The mode is among
    // those bytes, so the two pinned values would differ even if the results did not.
    EXPECT_EQ(ReadLittleEndian(WalkState(1), 1160, 4), 1102208752u);
}

// ---- Comparing states ------------------------------------------------------

TEST(SameState, AWarmedUpStreamMatchesTheTrueOneWhateverItsCount) {
    // A stream that saw only the last samples before a point, against the
    // one that saw everything: once the start is forgotten they agree, and
    // from then on give the same results though their counts differ.
    const auto input = series::RandomWalk(404, 12000);
    const int point = 10000;
    for (int sharpen : {0, 1}) {
        Stream truth(ostrivane_stream_new(sharpen)), late(ostrivane_stream_new(sharpen)),
            early(ostrivane_stream_new(sharpen));
        std::vector<float> ignored(point);
        ostrivane_stream_push_many(truth.get(), input.data(), point, ignored.data());
        // The late stream starts at sample 5904 and the early one at 9950; both end at sample 9999
        // like the true one, so the three states describe the same point in the series.
        ostrivane_stream_push_many(late.get(), input.data() + point - 4096, 4096, ignored.data());
        ostrivane_stream_push_many(early.get(), input.data() + point - 50, 50, ignored.data());
        ASSERT_NE(ostrivane_stream_count(truth.get()), ostrivane_stream_count(late.get()));
        EXPECT_EQ(ostrivane_stream_same_state(truth.get(), late.get()), 1) << "sharpen " << sharpen;
        EXPECT_EQ(ostrivane_stream_same_state(late.get(), truth.get()), 1);
        // The opposite case: without it, a comparison that called any two streams equal would
        // pass.
        EXPECT_EQ(ostrivane_stream_same_state(truth.get(), early.get()), 0) << "50 samples are too few";
        std::vector<float> rest(input.size() - point), restLate(rest.size());
        ostrivane_stream_push_many(truth.get(), input.data() + point, static_cast<int>(rest.size()), rest.data());
        ostrivane_stream_push_many(late.get(), input.data() + point, static_cast<int>(rest.size()), restLate.data());
        EXPECT_TRUE(SameBits(restLate, rest));
    }
}

TEST(SameState, EveryCarriedFieldCountsAndTheCountDoesNot) {
    const auto bytes = WalkState(0);
    Stream original = Loaded(bytes);
    EXPECT_EQ(ostrivane_stream_same_state(original.get(), original.get()), 1);
    auto recounted = bytes;
    // The count goes from 1000 to 7 and nothing else changes apart from the checksum.
    WriteLittleEndian(recounted, 16, 8, 7);
    FixChecksum(recounted);
    EXPECT_EQ(ostrivane_stream_same_state(original.get(), Loaded(recounted).get()), 1);
    // The lowest bit of one double of each field, first and last of the
    // arrays: each still a state the library loads.
    const struct {
        std::size_t offset;
        const char *what;
    } fields[] = {{24, "previous sample"},        {32, "previous high-pass output"},
                  {40, "previous result"},        {48, "newest filtered value"},
                  {440, "oldest filtered value"}, {448, "correlation at lag 1"},
                  {824, "correlation at lag 48"}, {832, "smoothed power of period 8"},
                  {1152, "smoothed power of period 48"}};
    for (const auto &field : fields) {
        auto edited = bytes;
        // The lowest byte comes first, so this flips the last mantissa bit, the smallest change a
        // double can have. The states must then differ, which rules out a comparison with a
        // tolerance.
        edited[field.offset] ^= 1;
        FixChecksum(edited);
        Stream changed = Loaded(edited);
        ASSERT_TRUE(changed) << field.what;
        EXPECT_EQ(ostrivane_stream_same_state(original.get(), changed.get()), 0) << field.what;
    }
    // Two start states differ only in their mode.
    Stream plain(ostrivane_stream_new(0)), sharpened(ostrivane_stream_new(1));
    EXPECT_EQ(ostrivane_stream_same_state(plain.get(), sharpened.get()), 0);
    // A null on either side gives -1, so a missing stream is not mistaken for a differing one, not
    // even when both are null.
    EXPECT_EQ(ostrivane_stream_same_state(plain.get(), nullptr), -1);
    EXPECT_EQ(ostrivane_stream_same_state(nullptr, plain.get()), -1);
    EXPECT_EQ(ostrivane_stream_same_state(nullptr, nullptr), -1);
}

// ---- The C++ owner ----------------------------------------------------------

TEST(StreamCpp, OwnsTheHandleAndKeepsTheBits) {
    const auto input = series::RandomWalk(44, 500);
    const auto expected = Batch(input, 1);
    ostrivane::Stream stream(true);
    std::vector<float> head(input.begin(), input.begin() + 200);
    // Replaces the first 200 samples in head with their results. The clone, the saved bytes and
    // the moved stream below all continue from this point.
    stream.push_in_place(head);
    ostrivane::Stream clone = stream.clone();
    const auto saved = stream.save();
    ostrivane::Stream moved = std::move(stream);
    std::vector<float> tail(input.begin() + 200, input.end());
    // The results come back in a new vector and tail keeps its samples, which the peeks and the
    // loaded stream below still need.
    const auto fromClone = clone.push_all(tail);
    ostrivane::Stream loaded = ostrivane::Stream::load(saved.data(), saved.size());
    EXPECT_EQ(loaded.count(), 200);
    // Peeking leaves both streams at 200 samples, so the pushes below still begin with tail[0].
    EXPECT_EQ(loaded.peek(tail[0]), moved.peek(tail[0]));
    std::vector<float> fromLoaded;
    for (float x : tail) fromLoaded.push_back(loaded.push(x));
    // Joins results 0 to 199 from the original with 200 to 499 from the clone, to compare with one
    // batch run over all 500.
    head.insert(head.end(), fromClone.begin(), fromClone.end());
    EXPECT_TRUE(SameBits(head, expected));
    EXPECT_TRUE(SameBits(fromLoaded, std::vector<float>(expected.begin() + 200, expected.end())));
    try {
        ostrivane::Stream::load(saved.data(), saved.size() - 1);
        // Reached only if the load did not throw; without it, a truncated state that loaded would
        // let the test pass.
        ADD_FAILURE() << "a short state loaded";
    } catch (const ostrivane::StreamError &error) {
        EXPECT_EQ(error.code(), OSTRIVANE_STREAM_ERROR_SHORT);
        EXPECT_STREQ(error.what(), ostrivane_stream_error_text(OSTRIVANE_STREAM_ERROR_SHORT));
    }
}

}  // namespace
