// The checks of the resumable estimator against the conformance vectors,
// shared by the Linux build and the Windows stream host: each platform runs
// the same code on its own library, reached through a table of function
// pointers (resolved with GetProcAddress on Windows, linked on Linux).
//
// Each check returns an empty string when the case passes, and otherwise a
// sentence naming the case, the step and the first sample or byte that
// differs.
#ifndef OSTRIVANE_TESTS_WINDOWS_STREAM_CHECKS_H
#define OSTRIVANE_TESTS_WINDOWS_STREAM_CHECKS_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fp_state.h"
#include "ostrivane_stream.h"
#include "stream_states.h"
#include "vectors.h"

namespace stream_checks {

// The ten functions, as a host declares them: the C calling convention on
// 32-bit Windows.
struct Api {
    OstrivaneStream *(OSTRIVANE_STREAM_CALL *create)(int sharpen);
    void(OSTRIVANE_STREAM_CALL *release)(OstrivaneStream *stream);
    OstrivaneStream *(OSTRIVANE_STREAM_CALL *copy)(const OstrivaneStream *stream);
    float(OSTRIVANE_STREAM_CALL *push)(OstrivaneStream *stream, float sample);
    void(OSTRIVANE_STREAM_CALL *pushMany)(OstrivaneStream *stream, const float *input, int count,
                                          float *output);
    float(OSTRIVANE_STREAM_CALL *peek)(const OstrivaneStream *stream, float sample);
    long long(OSTRIVANE_STREAM_CALL *count)(const OstrivaneStream *stream);
    size_t(OSTRIVANE_STREAM_CALL *save)(const OstrivaneStream *stream, void *buffer, size_t size);
    OstrivaneStream *(OSTRIVANE_STREAM_CALL *load)(const void *buffer, size_t size, int *error);
    const char *(OSTRIVANE_STREAM_CALL *errorText)(int error);
    int(OSTRIVANE_STREAM_CALL *estimateParallel)(const float *input, int sharpen, int count, float *output,
                                                 int threads);
};

// Owns one stream; freed through the library that made it.
class Stream {
public:
    Stream(const Api &api, OstrivaneStream *stream) : api_(api), stream_(stream) {}
    ~Stream() { api_.release(stream_); }
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    OstrivaneStream *get() const { return stream_; }
    void reset(OstrivaneStream *stream) {
        api_.release(stream_);
        stream_ = stream;
    }

private:
    const Api &api_;
    OstrivaneStream *stream_;
};

using vectors::Bits;

inline std::string Named(const vectors::Case &c) {
    return "'" + c.label + "' (sharpen " + std::to_string(c.sharpen) + ", " +
           std::to_string(c.input.size()) + " samples)";
}

inline std::string Hex(std::uint32_t bits) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(bits));
    return text;
}

// Compares results[0..count-1] with the case's expected results from `from`
// on; "" when every bit agrees, else a sentence that begins with `step`.
inline std::string CompareResults(const vectors::Case &c, std::size_t from, const float *results,
                                  std::size_t count, const std::string &step) {
    for (std::size_t i = 0; i < count; ++i) {
        if (Bits(results[i]) != Bits(c.expected[from + i])) {
            return step + ": sample " + std::to_string(from + i + 1) +
                   " expected " + Hex(Bits(c.expected[from + i])) + ", got " + Hex(Bits(results[i]));
        }
    }
    return "";
}

inline std::vector<unsigned char> Saved(const Api &api, const OstrivaneStream *stream) {
    std::vector<unsigned char> bytes(api.save(stream, nullptr, 0));
    if (!bytes.empty()) api.save(stream, bytes.data(), bytes.size());
    return bytes;
}

// The first byte at which two saved states differ, as a sentence; "" when
// they are equal. The offsets are those of src/stream/saved_state.cpp.
inline std::string CompareSaved(const std::vector<unsigned char> &expected,
                                const std::vector<unsigned char> &actual) {
    if (expected.size() != actual.size())
        return std::to_string(actual.size()) + " saved bytes, expected " +
               std::to_string(expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] != actual[i])
            return "saved byte " + std::to_string(i) + " is " + std::to_string(actual[i]) +
                   ", expected " + std::to_string(expected[i]);
    }
    return "";
}

// Loads the other platform's state and continues with the rest of the case:
// a few samples one at a time, then the rest in one call.
inline std::string ContinueFrom(const Api &api, const vectors::Case &c,
                                const stream_states::SavedState &state) {
    const std::string where = Named(c) + ", state after " + std::to_string(state.split) + " samples";
    int error = -1;
    Stream stream(api, api.load(state.bytes.data(), state.bytes.size(), &error));
    if (stream.get() == nullptr || error != OSTRIVANE_STREAM_OK)
        return where + ": refused (error " + std::to_string(error) + ": " + api.errorText(error) + ")";
    if (api.count(stream.get()) != static_cast<long long>(state.split))
        return where + ": the loaded stream counts " + std::to_string(api.count(stream.get())) +
               " samples";
    const std::size_t length = c.input.size();
    std::size_t at = state.split;
    std::vector<float> results(length - at, -1.0f);
    for (; at < length && at < state.split + 3u; ++at) results[at - state.split] = api.push(stream.get(), c.input[at]);
    api.pushMany(stream.get(), c.input.data() + at, static_cast<int>(length - at),
                 results.data() + (at - state.split));
    return CompareResults(c, state.split, results.data(), results.size(), where + ", continued");
}

// The case's state after `split` samples pushed one at a time, in `bytes`;
// the results on the way are checked too.
inline std::string SaveAfterSingles(const Api &api, const vectors::Case &c, std::uint32_t split,
                                    std::vector<unsigned char> &bytes) {
    Stream stream(api, api.create(c.sharpen));
    if (stream.get() == nullptr) return Named(c) + ": no stream";
    std::vector<float> results(split);
    for (std::uint32_t i = 0; i < split; ++i) results[i] = api.push(stream.get(), c.input[i]);
    const std::string wrong = CompareResults(c, 0, results.data(), split, Named(c) + ", pushed one at a time");
    if (!wrong.empty()) return wrong;
    if (api.save(stream.get(), nullptr, 0) != OSTRIVANE_STREAM_SAVED_SIZE)
        return Named(c) + ": save asks for " + std::to_string(api.save(stream.get(), nullptr, 0)) +
               " bytes";
    // A buffer one byte short is left as it was.
    std::vector<unsigned char> tooShort(OSTRIVANE_STREAM_SAVED_SIZE - 1, 0xA5);
    api.save(stream.get(), tooShort.data(), tooShort.size());
    for (unsigned char byte : tooShort)
        if (byte != 0xA5) return Named(c) + ": save wrote into a buffer too short for the state";
    bytes = Saved(api, stream.get());
    return "";
}

// The case's state after `split` samples, pushed in chunks of 47 (across the
// 48-sample blocks), for the state file this platform writes.
inline std::string SaveAfterChunks(const Api &api, const vectors::Case &c, std::uint32_t split,
                                   std::vector<unsigned char> &bytes) {
    Stream stream(api, api.create(c.sharpen));
    if (stream.get() == nullptr) return Named(c) + ": no stream";
    std::vector<float> results(split);
    for (std::uint32_t at = 0; at < split; at += 47) {
        const std::uint32_t chunk = split - at < 47 ? split - at : 47;
        api.pushMany(stream.get(), c.input.data() + at, static_cast<int>(chunk), results.data() + at);
    }
    const std::string wrong = CompareResults(c, 0, results.data(), split, Named(c) + ", pushed in chunks of 47");
    if (!wrong.empty()) return wrong;
    bytes = Saved(api, stream.get());
    return "";
}

// One step of a split of a case into calls.
enum class Step { PushOne, PushMany, PushManyInPlace, Copy, SaveLoad };
struct Planned {
    Step step;
    std::size_t count;  // samples, for the pushes
};

// The steps are taken in turn from `phase` on, round and round until the
// case is done: chunks of 0, 1 and either side of the block length, copies
// and save/load between them.
constexpr Planned Plan[] = {
    {Step::PushMany, 0},   {Step::PushOne, 1},          {Step::PushMany, 1},
    {Step::PushMany, 47},  {Step::Copy, 0},             {Step::PushMany, 48},
    {Step::SaveLoad, 0},   {Step::PushMany, 49},        {Step::PushManyInPlace, 200},
    {Step::PushOne, 1},    {Step::Copy, 0},             {Step::SaveLoad, 0},
    {Step::PushMany, 1000},
};
constexpr std::size_t PlanLength = sizeof Plan / sizeof Plan[0];

// Runs a case through the plan; before every step the stream counts the
// samples taken and a peek at the next sample gives its result.
inline std::string RunSplits(const Api &api, const vectors::Case &c, std::size_t phase) {
    Stream stream(api, api.create(c.sharpen));
    if (stream.get() == nullptr) return Named(c) + ": no stream";
    const std::size_t length = c.input.size();
    std::vector<float> results;
    std::size_t at = 0;
    for (std::size_t turn = phase; at < length || turn == phase; ++turn) {
        const Planned planned = Plan[turn % PlanLength];
        const std::string where = Named(c) + ", split plan from step " + std::to_string(phase) +
                                  ", step " + std::to_string(turn - phase + 1) + " at sample " +
                                  std::to_string(at);
        if (api.count(stream.get()) != static_cast<long long>(at))
            return where + ": the stream counts " + std::to_string(api.count(stream.get())) + " samples";
        if (at < length) {
            const float peeked = api.peek(stream.get(), c.input[at]);
            const std::string wrong = CompareResults(c, at, &peeked, 1, where + ", peek");
            if (!wrong.empty()) return wrong;
        }
        const std::size_t count = planned.count < length - at ? planned.count : length - at;
        std::string wrong;
        switch (planned.step) {
        case Step::PushOne:
            if (count == 1) {
                const float result = api.push(stream.get(), c.input[at]);
                wrong = CompareResults(c, at, &result, 1, where + ", push");
            }
            break;
        case Step::PushMany:
            results.assign(count, -1.0f);
            // A count of 0 hands null arrays over, as the call allows.
            api.pushMany(stream.get(), count ? c.input.data() + at : nullptr, static_cast<int>(count),
                         count ? results.data() : nullptr);
            wrong = CompareResults(c, at, results.data(), count,
                                   where + ", push_many of " + std::to_string(count));
            break;
        case Step::PushManyInPlace:
            results.assign(c.input.begin() + static_cast<std::ptrdiff_t>(at),
                           c.input.begin() + static_cast<std::ptrdiff_t>(at + count));
            api.pushMany(stream.get(), results.data(), static_cast<int>(count), results.data());
            wrong = CompareResults(c, at, results.data(), count,
                                   where + ", push_many in place of " + std::to_string(count));
            break;
        case Step::Copy: {
            // The copy takes over; the original, pushed further first, must
            // leave it untouched.
            OstrivaneStream *copy = api.copy(stream.get());
            if (copy == nullptr) return where + ": no copy";
            const std::size_t ahead = length - at < 49 ? length - at : 49;
            results.assign(ahead, -1.0f);
            api.pushMany(stream.get(), c.input.data() + at, static_cast<int>(ahead), results.data());
            wrong = CompareResults(c, at, results.data(), ahead, where + ", the original after a copy");
            stream.reset(copy);
            break;
        }
        case Step::SaveLoad: {
            const std::vector<unsigned char> bytes = Saved(api, stream.get());
            int error = -1;
            OstrivaneStream *loaded = api.load(bytes.data(), bytes.size(), &error);
            if (loaded == nullptr || error != OSTRIVANE_STREAM_OK)
                return where + ": its own saved state is refused (error " + std::to_string(error) +
                       ": " + api.errorText(error) + ")";
            stream.reset(loaded);
            wrong = CompareSaved(bytes, Saved(api, stream.get()));
            if (!wrong.empty()) wrong = where + ", saving the loaded stream: " + wrong;
            break;
        }
        }
        if (!wrong.empty()) return wrong;
        if (planned.step != Step::Copy && planned.step != Step::SaveLoad) at += count;
    }
    if (api.count(stream.get()) != static_cast<long long>(length))
        return Named(c) + ": the stream counts " + std::to_string(api.count(stream.get())) +
               " samples at the end";
    return "";
}

#if defined(OSTRIVANE_TESTS_X86)
// The x87 condition codes C0..C3 are what the last x87 instruction left, not
// a setting of the host: a float result comes back on the x87 stack in
// 32-bit code, and the callee's load and the caller's store of it set C1.
constexpr std::uint16_t X87ConditionCodes = 0x4700;

inline bool SameSettingsAndFlags(const fpstate::State &a, const fpstate::State &b) {
    return a.mxcsr == b.mxcsr && a.x87Control == b.x87Control &&
           (a.x87Status & ~X87ConditionCodes) == (b.x87Status & ~X87ConditionCodes);
}

// Makes one call with the host in `state` and gives back the state the call
// left. The call stores its result through a volatile, so nothing between
// setting and reading the state computes in floating point but the library.
template <typename Call>
__attribute__((noinline)) fpstate::State CallIn(const fpstate::State &state, const Call &call) {
    const fpstate::State host = fpstate::Read();
    fpstate::Write(state);
    call();
    const fpstate::State after = fpstate::Read();
    fpstate::Write(host);
    return after;
}

// Loads the state in the hostile `state` and continues with peeks and pushes,
// then one push_many of the rest, every call made in `state`: the results
// must be the expected bits and the state must come back as it was.
inline std::string ContinueInState(const Api &api, const vectors::Case &c,
                                   const stream_states::SavedState &saved, const fpstate::State &state) {
    const std::string where = Named(c) + ", state after " + std::to_string(saved.split) + " samples";
    const auto changed = [&](const char *call, const fpstate::State &after) {
        char text[160];
        std::snprintf(text, sizeof text,
                      ": %s changed the host's state: MXCSR %08x -> %08x, x87 control %04x -> %04x, "
                      "x87 status %04x -> %04x",
                      call, static_cast<unsigned>(state.mxcsr), static_cast<unsigned>(after.mxcsr),
                      static_cast<unsigned>(state.x87Control), static_cast<unsigned>(after.x87Control),
                      static_cast<unsigned>(state.x87Status), static_cast<unsigned>(after.x87Status));
        return where + text;
    };
    OstrivaneStream *volatile loadedStream = nullptr;
    volatile int error = -1;
    fpstate::State after = CallIn(state, [&] {
        int status = -1;
        loadedStream = api.load(saved.bytes.data(), saved.bytes.size(), &status);
        error = status;
    });
    Stream stream(api, loadedStream);
    if (stream.get() == nullptr || error != OSTRIVANE_STREAM_OK)
        return where + ": refused (error " + std::to_string(error) + ")";
    if (after != state) return changed("load", after);

    const std::size_t length = c.input.size();
    std::size_t at = saved.split;
    volatile float result = 0.0f;
    for (; at < length && at < saved.split + 60u; ++at) {
        after = CallIn(state, [&] { result = api.peek(stream.get(), c.input[at]); });
        float value = result;
        std::string wrong = CompareResults(c, at, &value, 1, where + ", peek");
        if (!wrong.empty()) return wrong;
        if (!SameSettingsAndFlags(after, state)) return changed("peek", after);
        after = CallIn(state, [&] { result = api.push(stream.get(), c.input[at]); });
        value = result;
        wrong = CompareResults(c, at, &value, 1, where + ", push");
        if (!wrong.empty()) return wrong;
        if (!SameSettingsAndFlags(after, state)) return changed("push", after);
    }
    std::vector<float> results(length - at, -1.0f);
    after = CallIn(state, [&] {
        api.pushMany(stream.get(), c.input.data() + at, static_cast<int>(results.size()), results.data());
    });
    const std::string wrong = CompareResults(c, at, results.data(), results.size(), where + ", push_many");
    if (!wrong.empty()) return wrong;
    if (after != state) return changed("push_many", after);
    after = CallIn(state, [&] { api.pushMany(stream.get(), nullptr, 0, nullptr); });
    if (after != state) return changed("push_many of 0 samples", after);
    return "";
}
#endif

}  // namespace stream_checks

#endif
