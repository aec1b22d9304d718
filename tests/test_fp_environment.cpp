// The export computes in the standard floating-point environment whatever
// state the host left, and gives the host its state back exactly. Each
// hostile state is first shown to change the unguarded sample loop, so the
// tests would notice a guard that does nothing.
#include <gtest/gtest.h>

#include <csetjmp>
#include <csignal>
#include <cstring>
#include <fenv.h>
#include <vector>

#include "estimator.h"
#include "fp_state.h"
#include "ostrivane.h"
#include "ostrivane_stream.h"
#include "series.h"

#if defined(OSTRIVANE_TESTS_X86)

namespace {

using Estimator = void (*)(const float *, int, int, float *);

void Exported(const float *input, int sharpen, int count, float *output) {
    Ostrivane(input, sharpen, count, output);
}

struct Case {
    std::vector<float> input;
    int sharpen;
    std::vector<float> expected;  // computed in the test's own standard state
};

// The battery holds NaN, infinite and subnormal samples, flat stretches and
// extremes; long walks add many spectra to cube.
const std::vector<Case> &Cases() {
    static const std::vector<Case> cases = [] {
        std::vector<Case> all;
        auto inputs = series::Battery();
        for (std::uint64_t seed = 300; seed < 306; ++seed)
            inputs.push_back(series::RandomWalk(seed, 2000));
        for (const auto &input : inputs) {
            for (int sharpen : {0, 1}) {
                std::vector<float> expected(input.size());
                Ostrivane(input.data(), sharpen, static_cast<int>(input.size()), expected.data());
                all.push_back({input, sharpen, expected});
            }
        }
        return all;
    }();
    return cases;
}

sigjmp_buf trapJump;
extern "C" void OnTrap(int) { siglongjmp(trapJump, 1); }

struct Outcome {
    bool trapped = false;
    fpstate::State after{};
    std::vector<float> output;
};

// Runs `estimate` with the thread in `state`. Between setting and reading the
// state nothing but the estimator computes in floating point; a SIGFPE is
// caught and reported instead of ending the test program.
Outcome RunIn(const fpstate::State &state, Estimator estimate, const Case &c) {
    Outcome outcome;
    outcome.output.assign(c.input.size(), -1.0f);
    struct sigaction onTrap {}, previous {};
    onTrap.sa_handler = OnTrap;
    sigemptyset(&onTrap.sa_mask);
    sigaction(SIGFPE, &onTrap, &previous);
    const fpstate::State host = fpstate::Read();
    if (sigsetjmp(trapJump, 1) == 0) {
        fpstate::Write(state);
        estimate(c.input.data(), c.sharpen, static_cast<int>(c.input.size()),
                 outcome.output.data());
        outcome.after = fpstate::Read();
    } else {
        outcome.trapped = true;
    }
    fpstate::Write(host);
    sigaction(SIGFPE, &previous, nullptr);
    return outcome;
}

bool SameBits(const std::vector<float> &a, const std::vector<float> &b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Holds the export to the standard results in `state` and requires the state
// back unchanged; also requires that the unguarded loop trips over the same
// state (different results or a trap) on at least one case.
void CheckEnvironment(const char *name, const fpstate::State &state) {
    SCOPED_TRACE(name);
    bool unguardedAffected = false;
    for (const auto &c : Cases()) {
        const Outcome guarded = RunIn(state, Exported, c);
        ASSERT_FALSE(guarded.trapped) << "SIGFPE raised into the host";
        ASSERT_TRUE(guarded.after == state)
            << "MXCSR " << std::hex << state.mxcsr << " -> " << guarded.after.mxcsr
            << ", x87 control " << state.x87Control << " -> " << guarded.after.x87Control
            << ", x87 status " << state.x87Status << " -> " << guarded.after.x87Status;
        ASSERT_TRUE(SameBits(guarded.output, c.expected))
            << c.input.size() << " samples, sharpen " << c.sharpen;
        if (!unguardedAffected) {
            const Outcome unguarded = RunIn(state, ostrivane::RunSampleLoop, c);
            unguardedAffected = unguarded.trapped || !SameBits(unguarded.output, c.expected);
        }
    }
    // Here the arithmetic uses SSE only, so a state that differs only on the
    // x87 unit cannot disturb it; the Windows host covers the x87 unit.
    const bool touchesSse = (state.mxcsr & ~fpstate::MxcsrFlags) != fpstate::StandardMxcsr;
    if (touchesSse) {
        EXPECT_TRUE(unguardedAffected) << "the state does not disturb the unguarded loop, so "
                                          "this case shows nothing";
    }
}

TEST(FloatingPointEnvironment, HostileStatesGiveStandardResultsAndComeBackUnchanged) {
    for (const auto &environment : fpstate::HostileEnvironments) {
        // Flags already raised change no result; that row checks only that
        // they survive the call.
        if (environment.x87Flags != 0) continue;
        CheckEnvironment(environment.name, fpstate::StateOf(environment));
    }
}

// The resumable estimator's computing calls, each guarded on its own: the
// series taken one sample at a time with a look before each, saved and
// loaded halfway, and the rest in chunks.
void Streamed(const float *input, int sharpen, int count, float *output) {
    OstrivaneStream *stream = ostrivane_stream_new(sharpen);
    const int half = count / 2;
    for (int i = 0; i < half; ++i) {
        ostrivane_stream_peek(stream, input[i]);
        output[i] = ostrivane_stream_push(stream, input[i]);
    }
    unsigned char saved[OSTRIVANE_STREAM_SAVED_SIZE];
    ostrivane_stream_save(stream, saved, sizeof saved);
    ostrivane_stream_free(stream);
    stream = ostrivane_stream_load(saved, sizeof saved, nullptr);
    for (int done = half; done < count; done += 100)
        ostrivane_stream_push_many(stream, input + done, count - done < 100 ? count - done : 100, output + done);
    ostrivane_stream_free(stream);
}

TEST(FloatingPointEnvironment, StreamCallsAreGuardedToo) {
    for (const auto &environment : fpstate::HostileEnvironments) {
        if (environment.x87Flags != 0) continue;
        SCOPED_TRACE(environment.name);
        const fpstate::State state = fpstate::StateOf(environment);
        for (const auto &c : Cases()) {
            const Outcome streamed = RunIn(state, Streamed, c);
            ASSERT_FALSE(streamed.trapped) << "SIGFPE raised into the host";
            ASSERT_TRUE(streamed.after == state) << "the host's state changed";
            ASSERT_TRUE(SameBits(streamed.output, c.expected)) << c.input.size() << " samples, sharpen " << c.sharpen;
        }
    }
}

TEST(FloatingPointEnvironment, FlagsRaisedInsideTheCallDoNotReachTheCaller) {
    // A clean state in, a clean state out, although the battery's NaN and
    // infinite samples raise invalid-operation and every series raises
    // inexact; and flags the caller had raised are still raised afterwards.
    const fpstate::State clean = fpstate::StateOf({"standard", fpstate::StandardMxcsr,
                                                   fpstate::StandardX87Control, 0});
    const fpstate::State raised = fpstate::StateOf(fpstate::EveryFlagRaised);
    for (const auto &c : Cases()) {
        EXPECT_TRUE(RunIn(clean, Exported, c).after == clean);
        EXPECT_TRUE(RunIn(raised, Exported, c).after == raised);
    }
    // The unguarded loop does leave flags behind.
    EXPECT_FALSE(RunIn(clean, ostrivane::RunSampleLoop, Cases().front()).after == clean);
}

TEST(FloatingPointEnvironment, StateSetThroughTheCLibrary) {
    // The way a host runtime does it: glibc's calls reach both units.
    const fpstate::State host = fpstate::Read();
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    fesetround(FE_TOWARDZERO);
    const fpstate::State state = fpstate::Read();
    fpstate::Write(host);
    ASSERT_EQ(state.mxcsr & 0x6000u, fpstate::MxcsrRoundTowardZero);
    ASSERT_EQ(state.x87Control & 0x0C00u, fpstate::X87RoundTowardZero);
    ASSERT_EQ(state.mxcsr & fpstate::MxcsrMaskInvalid, 0u);
    ASSERT_EQ(state.x87Control & fpstate::X87MaskInvalid, 0u);
    CheckEnvironment("feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW), "
                     "fesetround(FE_TOWARDZERO)",
                     state);
}

}  // namespace

#else

TEST(FloatingPointEnvironment, NotX86) { GTEST_SKIP() << "the state tests read x86 registers"; }

#endif
