// libFuzzer target: turns arbitrary bytes into a sharpen value and a float
// series, calls the export, and aborts on any result that breaks a property
// every call must have, whatever its input.
//
// Input layout, read in order (missing bytes read as 0):
//   flags     bits 0-1: sharpen 0 -> 0, 1 -> 1, 2 or 3 -> a little-endian
//             int32 from the next 4 bytes (any value, 1 included);
//             bit 2: samples 0 -> raw, 1 -> walk
//   1 byte    length of the prefix call, as the fraction byte / 255 of n
//   raw       the samples as float bits, 4 bytes each, little-endian: NaN,
//             infinities, subnormals and extremes all come up
//   walk      1 byte: step = 2^(2 * byte - 300), from far below the smallest
//             subnormal float to far beyond the largest; 4 bytes: the start
//             level as float bits; then one signed byte per sample, the
//             change of level in steps, except that 0x80 splices in the
//             next 4 bytes as a raw sample without moving the level. A level
//             beyond the float range gives an infinite sample.
// Series are cut at kMaxSamples so that every input runs in milliseconds.
//
// The resumable estimator takes the same series in chunks whose lengths and
// kinds (single pushes or push_many) follow from a hash of the input, is
// saved and loaded again where the prefix call ends, and must give the
// export's bits; so must the parallel call, with a tiny warm-up and a
// thread count from the hash.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "estimator.h"
#include "oracle.h"
#include "ostrivane.h"
#include "ostrivane_stream.h"
#include "stream.h"

namespace {

constexpr std::size_t kMaxSamples = 256;

class ByteReader {
public:
    ByteReader(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    bool Empty() const { return position_ >= size_; }
    std::uint8_t Byte() { return Empty() ? 0 : data_[position_++]; }
    std::uint32_t Word() {
        std::uint32_t word = 0;
        for (int i = 0; i < 4; ++i) word |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        return word;
    }
    float RawFloat() {
        const std::uint32_t bits = Word();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

struct Case {
    int sharpen = 0;
    std::size_t prefixLength = 0;
    std::vector<float> input;
};

// A double beyond the float range becomes the infinity of its sign (plain
// conversion of such a value is undefined in C++).
float ToFloat(double value) {
    constexpr float infinity = std::numeric_limits<float>::infinity();
    if (std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max()))
        return value > 0 ? infinity : -infinity;
    return static_cast<float>(value);
}

Case Decode(const std::uint8_t *data, std::size_t size) {
    ByteReader reader(data, size);
    Case c;
    const std::uint8_t flags = reader.Byte();
    switch (flags & 3u) {
        case 0: c.sharpen = 0; break;
        case 1: c.sharpen = 1; break;
        default: {
            const std::uint32_t word = reader.Word();
            std::memcpy(&c.sharpen, &word, sizeof c.sharpen);
        }
    }
    const std::uint8_t prefixFraction = reader.Byte();
    if ((flags & 4u) == 0) {
        while (!reader.Empty() && c.input.size() < kMaxSamples) c.input.push_back(reader.RawFloat());
    } else {
        const double step = std::ldexp(1.0, 2 * static_cast<int>(reader.Byte()) - 300);
        double level = static_cast<double>(reader.RawFloat());
        while (!reader.Empty() && c.input.size() < kMaxSamples) {
            const auto change = static_cast<std::int8_t>(reader.Byte());
            if (change == std::numeric_limits<std::int8_t>::min()) {
                c.input.push_back(reader.RawFloat());
            } else {
                level += static_cast<double>(change) * step;
                c.input.push_back(ToFloat(level));
            }
        }
    }
    c.prefixLength = c.input.size() * prefixFraction / 255;
    return c;
}

[[noreturn]] void Fail(const char *what, const Case &c, std::size_t index) {
    std::fprintf(stderr, "broken: %s (sharpen %d, %zu samples, index %zu)\n", what, c.sharpen,
                 c.input.size(), index);
    std::abort();
}

// Calls the export on a buffer of exactly the given length, so that the
// address sanitizer sees any read or write past the series.
std::vector<float> CallExport(const std::vector<float> &input, int sharpen) {
    std::vector<float> output(input.size());
    Ostrivane(input.data(), sharpen, static_cast<int>(input.size()), output.data());
    return output;
}

std::vector<float> CallPlainReference(const std::vector<float> &input, int sharpen) {
    return oracle::DominantPeriods(input, sharpen);
}

// One of the library's own code paths, forced; a path this CPU cannot run
// is replaced by the export, which trivially agrees.
template <ostrivane::CodePath path>
std::vector<float> CallLibraryPath(const std::vector<float> &input, int sharpen) {
    if (!ostrivane::CodePathSupported(path)) return CallExport(input, sharpen);
    std::vector<float> output(input.size());
    ostrivane::RunSampleLoopOn(path, input.data(), sharpen, static_cast<int>(input.size()),
                               output.data());
    return output;
}

// Every way of computing the results; each must give the export's bits.
struct CodePath {
    const char *name;
    std::vector<float> (*run)(const std::vector<float> &input, int sharpen);
};
const CodePath kCodePaths[] = {
    {"plain reference evaluation", CallPlainReference},
    {"library, plain kernels", CallLibraryPath<ostrivane::CodePath::Plain>},
    {"library, SSE2 kernels", CallLibraryPath<ostrivane::CodePath::Sse2>},
    {"library, AVX kernels", CallLibraryPath<ostrivane::CodePath::Avx>},
};

// The first index at which the two results differ in their bits, or n.
std::size_t FirstDifference(const std::vector<float> &a, const std::vector<float> &b,
                            std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return i;
    return n;
}

}  // namespace

// The input's own hash drives the chunking, so an input replays exactly.
std::uint64_t Hash(const std::uint8_t *data, std::size_t size) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 0x100000001b3ULL;
    return hash;
}

std::vector<float> Streamed(const Case &c, std::uint64_t seed) {
    const std::size_t n = c.input.size();
    std::vector<float> output(n, -1.0f);
    OstrivaneStream *stream = ostrivane_stream_new(c.sharpen);
    if (stream == nullptr) std::abort();
    bool reloaded = false;
    for (std::size_t done = 0; done < n || !reloaded;) {
        if (done == c.prefixLength && !reloaded) {
            unsigned char saved[OSTRIVANE_STREAM_SAVED_SIZE], again[OSTRIVANE_STREAM_SAVED_SIZE];
            ostrivane_stream_save(stream, saved, sizeof saved);
            ostrivane_stream_free(stream);
            int error = -1;
            stream = ostrivane_stream_load(saved, sizeof saved, &error);
            if (stream == nullptr) {
                std::fprintf(stderr, "load: %s\n", ostrivane_stream_error_text(error));
                std::abort();
            }
            ostrivane_stream_save(stream, again, sizeof again);
            if (std::memcmp(saved, again, sizeof saved) != 0) Fail("a loaded state saves other bytes", c, done);
            reloaded = true;
            continue;
        }
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        static const std::size_t lengths[] = {0, 1, 2, 3, 5, 47, 48, 49};
        std::size_t length = lengths[(seed >> 33) % 8];
        // Chunks stop at the reload point.
        const std::size_t end = done < c.prefixLength || !reloaded ? c.prefixLength : n;
        if (length > end - done) length = end - done;
        if ((seed >> 40) & 1) {
            for (std::size_t i = 0; i < length; ++i, ++done) output[done] = ostrivane_stream_push(stream, c.input[done]);
        } else {
            ostrivane_stream_push_many(stream, c.input.data() + done, static_cast<int>(length), output.data() + done);
            done += length;
        }
    }
    ostrivane_stream_free(stream);
    return output;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const Case c = Decode(data, size);
    const std::size_t n = c.input.size();
    const std::vector<float> result = CallExport(c.input, c.sharpen);

    bool seenEstimate = false;
    for (std::size_t i = 0; i < n; ++i) {
        const float r = result[i];
        if (!(r == 0.0f || (r >= 8.0f && r <= 48.0f))) Fail("result neither 0 nor within 8..48", c, i);
        if (i < 3 && r != 0.0f) Fail("one of the first three results is not 0", c, i);
        if (seenEstimate && r == 0.0f) Fail("a result fell back to 0 after an estimate", c, i);
        seenEstimate = seenEstimate || r != 0.0f;
    }

    const std::vector<float> prefix(c.input.begin(),
                                    c.input.begin() + static_cast<std::ptrdiff_t>(c.prefixLength));
    std::size_t at = FirstDifference(CallExport(prefix, c.sharpen), result, c.prefixLength);
    if (at != c.prefixLength) Fail("a prefix call changed the leading results", c, at);

    std::vector<float> inPlace = c.input;
    Ostrivane(inPlace.data(), c.sharpen, static_cast<int>(n), inPlace.data());
    at = FirstDifference(inPlace, result, n);
    if (at != n) Fail("the in-place call differs", c, at);

    at = FirstDifference(Streamed(c, Hash(data, size)), result, n);
    if (at != n) Fail("the stream in chunks differs", c, at);

    // The parallel call with chunks of any length and a warm-up far too
    // short to be trusted, on a thread count from the input. Starting
    // threads under the sanitizers costs more than all the rest, so one
    // input in 32 takes this path.
    const std::uint64_t hash = Hash(data, size);
    if (hash % 32 == 0) {
        std::vector<float> parallel(n, -1.0f);
        ostrivane::EstimateParallel(c.input.data(), c.sharpen, static_cast<int>(n), parallel.data(),
                                    2 + static_cast<int>((hash >> 5) % 7), static_cast<int>((hash >> 8) % 64), 1,
                                    nullptr);
        at = FirstDifference(parallel, result, n);
        if (at != n) Fail("the parallel call differs", c, at);
    }

    for (const CodePath &path : kCodePaths) {
        at = FirstDifference(path.run(c.input, c.sharpen), result, n);
        if (at != n) {
            std::fprintf(stderr, "code path: %s\n", path.name);
            Fail("a code path gives different bits", c, at);
        }
    }
    return 0;
}
