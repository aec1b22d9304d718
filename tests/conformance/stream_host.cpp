// A host for the resumable estimator, built for Linux and for Windows. The
// Windows build loads OstrivaneStream.dll with LoadLibrary and calls it
// through __cdecl pointers resolved with GetProcAddress; the Linux build is
// linked to libostrivane_stream. Both run the same checks (stream_checks.h)
// on the conformance vectors, and each reads the saved states the other
// wrote, so a state saved on either platform is shown to continue on the
// other with the same bits.
//
// Usage: ostrivane_stream_host CHECK VECTORS [STATES [LIBRARY]]
//   CHECK    write-states         saves each case's state at its split (the
//                                 other platform's host reads it) to STATES
//            states               loads each state of STATES and continues
//                                 to the expected bits; pushing the case one
//                                 sample at a time to the same split saves
//                                 the same bytes
//            splits               each case split into push, push_many,
//                                 copy and save/load steps, with peeks
//            hostile-environment  load, peek, push and push_many from the
//                                 states of STATES in hostile floating-point
//                                 states: the same bits, the state unchanged
//            loading              (Windows) the export table as a host sees
//                                 it, loading and unloading, the C calling
//                                 convention, null arguments, refused states
//   VECTORS  the vector file written by the Linux build
//   LIBRARY  (Windows) defaults to OstrivaneStream.dll, beside this program
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fp_state.h"
#include "ostrivane_stream.h"
#include "series.h"
#include "stream_checks.h"
#include "stream_states.h"
#include "vectors.h"

#if defined(_WIN32)
#  include "host_support.h"
#endif

namespace {

using stream_checks::Api;

// Where each platform's state file saves in the turn of splits, so the two
// files hold states at different points of each case.
#if defined(_WIN32)
constexpr std::size_t SplitPhase = sizeof(void *) == 8 ? 5 : 3;
#else
// The phases differ between the builds, 0 here, 5 in 64-bit Windows and 3 in 32-bit Windows. A
// reader does not need the writer's phase, because CheckStates takes each split from the state
// file.
constexpr std::size_t SplitPhase = 0;
#endif

// Stores the pointer and not the text, so the string must stay alive until the next call replaces
// it. host::OnException prints it from inside the exception handler, which is why it is set before
// the work it describes.
void SetActivity(const char *activity) {
#if defined(_WIN32)
    host::currentActivity = activity;
#else
    (void)activity;
#endif
}

// Runs `check` on every case and prints one line: ok, or FAIL with the
// first few faults.
template <typename Check>
int ForEachCase(const char *name, const std::vector<vectors::Case> &cases, const Check &check) {
    // `failed` counts every faulty case, although at most five faults are printed: with 7 faults
    // in 100 cases, five sentences appear and the summary says 93 of 100.
    std::size_t failed = 0, samples = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        samples += cases[i].input.size();
        // The check gets the index and not the case, so that a caller's lambda can pair cases[i]
        // with states[i].
        const std::string fault = check(i);
        // The && keeps the count right: `failed` goes up only when there is a fault, and the old
        // value is what is compared with 5.
        if (!fault.empty() && failed++ < 5) std::printf("  %s\n", fault.c_str());
    }
    std::printf("%s %s: %zu of %zu cases (%zu samples) pass\n", failed ? "FAIL" : "ok", name,
                cases.size() - failed, cases.size(), samples);
    // 0 or 1, so callers can combine several runs with | and still return the result as the exit
    // status.
    return failed ? 1 : 0;
}

// Works in two passes: all states are first made and checked in memory, then written together with
// the cases they belong to.
int WriteStates(const Api &api, const std::vector<vectors::Case> &cases, const std::string &path) {
    SetActivity("saving the states to write");
    // Sized up front, because the lambda fills states[i] in place and the writer expects the state
    // of case i at index i.
    std::vector<stream_states::SavedState> states(cases.size());
    const int status = ForEachCase("states saved to write", cases, [&](std::size_t i) {
        // The split has to be stored first: the next line reads it back as the number of samples
        // to push before saving.
        states[i].split = stream_states::SplitFor(i, cases[i].input.size(), SplitPhase);
        return stream_checks::SaveAfterChunks(api, cases[i], states[i].split, states[i].bytes);
    });
    // A single wrong result stops here, before the file is touched, so the other platform is not
    // given states from a faulty run.
    if (status != 0) return status;
    std::string error;
    if (!stream_states::Write(path, cases, states, error)) {
        std::printf("FAIL %s\n", error.c_str());
        return 1;
    }
    std::printf("ok %zu states written to %s\n", states.size(), path.c_str());
    return 0;
}

// Needs states[i] to be the state of cases[i]. The first pass proves that a foreign state can be
// continued, the second that this library saves the very same bytes for the same samples.
int CheckStates(const Api &api, const std::vector<vectors::Case> &cases,
                const std::vector<stream_states::SavedState> &states) {
    SetActivity("continuing from the other platform's states");
    int status = ForEachCase("continuing from the other platform's states", cases, [&](std::size_t i) {
        return stream_checks::ContinueFrom(api, cases[i], states[i]);
    });
    SetActivity("saving the same splits after pushing one sample at a time");
    // The |= lets this pass run even when the first one failed, and keeps that failure in the
    // status.
    status |= ForEachCase("the same saved bytes after pushing one sample at a time", cases,
                          [&](std::size_t i) {
                              std::vector<unsigned char> bytes;
                              // WriteStates pushes chunks of 47 and this pushes single samples, so
                              // equal bytes also show that a saved state does not depend on how
                              // the samples were divided into calls.
                              const std::string fault = stream_checks::SaveAfterSingles(
                                  api, cases[i], states[i].split, bytes);
                              if (!fault.empty()) return fault;
                              // The file's bytes go in as the expected side, so in a message such
                              // as "saved byte 8 is 3, expected 4" the 4 comes from the file.
                              const std::string differs = stream_checks::CompareSaved(states[i].bytes, bytes);
                              // Returns the empty string object rather than a literal "", because
                              // all returns of the lambda must deduce the same type, std::string.
                              if (differs.empty()) return differs;
                              return stream_checks::Named(cases[i]) + ", after " +
                                     std::to_string(states[i].split) + " samples: " + differs;
                          });
    return status;
}

// The parallel call on this library's own threads, on a walk long enough to
// be cut into chunks (series.h makes the same bits on every platform), with
// a NaN inside one chunk: the results of one stream taking it all.
int CheckParallel(const Api &api) {
    SetActivity("the parallel call");
    auto walk = series::RandomWalk(2026, 1100000);
    walk[700001] = std::numeric_limits<float>::quiet_NaN();
    bool same = true;
    for (int sharpen : {0, 1}) {
        // The two arrays start with different values, 0 and -1, so a sample that neither call
        // writes still shows up as a difference.
        std::vector<float> sequential(walk.size()), parallel(walk.size(), -1.0f);
        stream_checks::Stream stream(api, api.create(sharpen));
        api.pushMany(stream.get(), walk.data(), static_cast<int>(walk.size()), sequential.data());
        const int status = api.estimateParallel(walk.data(), sharpen, static_cast<int>(walk.size()),
                                                parallel.data(), 4);
        // Compares bytes and not floats: a NaN is unequal to itself under ==, and 0 and -0 would
        // pass as equal. Both calls have already run, so the second mode is exercised even after
        // the first has failed.
        same = same && status == OSTRIVANE_STREAM_OK &&
               std::memcmp(sequential.data(), parallel.data(), walk.size() * sizeof(float)) == 0;
    }
    std::printf("%s the parallel call on 4 threads gives one stream's bits (1.1 million samples, a NaN)\n",
                same ? "ok" : "FAIL");
    return same ? 0 : 1;
}

int CheckSplits(const Api &api, const std::vector<vectors::Case> &cases) {
    SetActivity("running the split plans");
    // The plan has 13 steps. The first run starts at step 0 to 6 and the second at 7 to 12, so
    // seven consecutive cases cover all the starting points; case 8, for instance, starts at 1 and
    // then at 9. The single | makes the parallel check run whether or not a split failed.
    return ForEachCase("split into push, push_many, copy and save/load steps", cases,
                       [&](std::size_t i) {
                           // Two starting points of the plan per case.
                           std::string fault = stream_checks::RunSplits(api, cases[i], i % 7);
                           // Skipped after a fault, so a case reports its first fault and is
                           // counted once.
                           if (fault.empty()) fault = stream_checks::RunSplits(api, cases[i], 7 + i % 6);
                           return fault;
                       }) |
           CheckParallel(api);
}

#if defined(OSTRIVANE_TESTS_X86)
// Repeats the whole set of cases in each hostile state. ContinueInState sets that state around
// each library call and restores the host's own afterwards, so the comparing and printing here do
// not run in it.
int CheckHostileEnvironments(const Api &api, const std::vector<vectors::Case> &cases,
                             const std::vector<stream_states::SavedState> &states) {
    int status = 0;
    for (const auto &environment : fpstate::HostileEnvironments) {
        // If the library lets an exception through, the report then names the environment it
        // happened in.
        SetActivity(environment.name);
        const fpstate::State state = fpstate::StateOf(environment);
        const std::string name = std::string("hostile environment '") + environment.name + "'";
        status |= ForEachCase(name.c_str(), cases, [&](std::size_t i) {
            return stream_checks::ContinueInState(api, cases[i], states[i], state);
        });
    }
    return status;
}
#endif

#if defined(_WIN32)
// The names the export table is checked against. The length of this list also sets the highest
// ordinal expected in CheckLoading, so a new export must be added here.
const char *const FunctionNames[] = {
    "ostrivane_stream_new",  "ostrivane_stream_free",      "ostrivane_stream_copy",
    "ostrivane_stream_push", "ostrivane_stream_push_many", "ostrivane_stream_peek",
    "ostrivane_stream_count", "ostrivane_stream_save",     "ostrivane_stream_load",
    "ostrivane_stream_error_text", "ostrivane_stream_sharpen", "ostrivane_stream_estimate_parallel",
    "ostrivane_stream_estimate_grouped", "ostrivane_stream_same_state"};

// Fills the table by name and returns false if a function is absent. The missing entry is then
// null while the others are still set, which lets CheckLoading report the failure itself.
bool Resolve(HMODULE module, Api &api) {
    // Taking the type from the member keeps the signature and the calling convention in step with
    // Api.
    api.create = host::Resolve<decltype(api.create)>(module, "ostrivane_stream_new");
    api.release = host::Resolve<decltype(api.release)>(module, "ostrivane_stream_free");
    api.copy = host::Resolve<decltype(api.copy)>(module, "ostrivane_stream_copy");
    api.push = host::Resolve<decltype(api.push)>(module, "ostrivane_stream_push");
    api.pushMany = host::Resolve<decltype(api.pushMany)>(module, "ostrivane_stream_push_many");
    api.peek = host::Resolve<decltype(api.peek)>(module, "ostrivane_stream_peek");
    api.count = host::Resolve<decltype(api.count)>(module, "ostrivane_stream_count");
    api.save = host::Resolve<decltype(api.save)>(module, "ostrivane_stream_save");
    api.load = host::Resolve<decltype(api.load)>(module, "ostrivane_stream_load");
    api.errorText = host::Resolve<decltype(api.errorText)>(module, "ostrivane_stream_error_text");
    api.estimateParallel =
        host::Resolve<decltype(api.estimateParallel)>(module, "ostrivane_stream_estimate_parallel");
    return api.create && api.release && api.copy && api.push && api.pushMany && api.peek &&
           api.count && api.save && api.load && api.errorText && api.estimateParallel;
}

// Runs in a fixed order: load, look up names and ordinals, call, unload. A failed check is printed
// and remembered and the run goes on, except where the later steps would have nothing to call.
int CheckLoading(const char *libraryPath, const std::vector<vectors::Case> &cases,
                 const std::vector<stream_states::SavedState> &states) {
    int status = 0;
    const auto check = [&](bool ok, const char *what) {
        std::printf("%s %s\n", ok ? "ok" : "FAIL", what);
        if (!ok) status = 1;
    };

    // The library's start-up code and its load and unload notifications
    // must leave a hostile host state alone.
    const fpstate::State hostile = fpstate::StateOf(fpstate::EveryFlagRaised);
    SetActivity("loading the library");
    // The host's state is kept so that it can be put back straight after the load. The state is
    // read before anything is printed, since other code run in between could change the flags
    // being compared.
    const fpstate::State hostState = fpstate::Read();
    fpstate::Write(hostile);
    HMODULE module = LoadLibraryA(libraryPath);
    const fpstate::State afterLoad = fpstate::Read();
    fpstate::Write(hostState);
    if (!module) {
        std::printf("FAIL cannot load %s (error %lu)\n", libraryPath,
                    static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    check(afterLoad == hostile, "loading leaves the host's floating-point state as it was");

    Api api{};
    check(Resolve(module, api), "the functions resolve by their undecorated names");
    if (!api.create || !api.pushMany || !api.load || !api.errorText) return 1;
    // These are the forms a wrong build would export: a leading underscore, the stdcall suffix
    // with the argument bytes (@4 for one int, @16 for four 4-byte arguments), and a C++ mangled
    // name.
    bool othersAbsent = true;
    for (const char *name : {"Ostrivane", "_ostrivane_stream_new", "ostrivane_stream_new@4",
                             "_ostrivane_stream_push_many@16", "ostrivane_stream_push_many@16",
                             "DllMain", "_ZN9ostrivane9NewStreamEi"})
        othersAbsent = othersAbsent && GetProcAddress(module, name) == nullptr;
    check(othersAbsent, "no decorated or internal name resolves, nor the batch call Ostrivane");
    constexpr WORD Exports = sizeof FunctionNames / sizeof FunctionNames[0];
    // Starts with the ordinal after the last one, 15 for 14 names, which must be absent.
    // MAKEINTRESOURCEA passes the number in place of a name pointer.
    bool ordinals = GetProcAddress(module, MAKEINTRESOURCEA(Exports + 1)) == nullptr;
    for (WORD ordinal = 1; ordinal <= Exports; ++ordinal) {
        const auto function = reinterpret_cast<void *>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)));
        bool named = false;
        for (const char *name : FunctionNames)
            named = named || function == reinterpret_cast<void *>(GetProcAddress(module, name));
        // The null test is needed as well as the match: a missing ordinal would compare equal to a
        // missing name, both being null. The functions may have the ordinals in any order.
        ordinals = ordinals && function != nullptr && named;
    }
    check(ordinals, "ordinals 1 to 14 are the fourteen functions and there is no ordinal 15");
    using Sharpen = int(OSTRIVANE_STREAM_CALL *)(const OstrivaneStream *);
    // Not part of Api, as the shared checks do not use it, so it is resolved separately and tested
    // for null before it is called.
    const auto sharpen = host::Resolve<Sharpen>(module, "ostrivane_stream_sharpen");
    OstrivaneStream *sharpened = api.create(1);
    check(sharpen != nullptr && sharpen(sharpened) == 1 && sharpen(nullptr) == -1,
          "ostrivane_stream_sharpen tells the mode");
    api.release(sharpened);

    SetActivity("calling with null arguments");
    // The same array is input and output, so a write through the null stream would replace the -7.
    float untouched[2] = {-7.0f, -7.0f};
    api.pushMany(nullptr, untouched, 2, untouched);
    check(std::isnan(api.push(nullptr, 1.0f)) && std::isnan(api.peek(nullptr, 1.0f)) &&
              api.count(nullptr) == 0 && api.save(nullptr, nullptr, 0) == 0 &&
              api.copy(nullptr) == nullptr && untouched[0] == -7.0f,
          "a null stream: push and peek give NaN, count and save 0, copy and push_many nothing");
    // Has no result to check; the test is that the call returns.
    api.release(nullptr);
    {
        stream_checks::Stream stream(api, api.create(0));
        api.pushMany(stream.get(), nullptr, 0, nullptr);
        api.pushMany(stream.get(), nullptr, -5, nullptr);
        check(stream.get() != nullptr && api.count(stream.get()) == 0,
              "push_many of 0 or fewer samples takes none and accepts null arrays");
    }

    SetActivity("loading damaged states");
    // Serves as the template for the damaged variants, so there must be at least one state, and it
    // must be longer than 100 bytes.
    const std::vector<unsigned char> &good = states.front().bytes;
    std::vector<unsigned char> damaged = good;
    // Flips the lowest bit of one byte. Length and first byte stay right, which leaves the
    // checksum to detect the change.
    damaged[100] ^= 1;
    // One variable per load, so that the code of one refusal cannot be mistaken for that of
    // another.
    int nullBuffer = -1, cutShort = -1, extraByte = -1, wrongMagic = -1, changed = -1;
    std::vector<unsigned char> longer = good;
    longer.push_back(0);
    std::vector<unsigned char> other = good;
    // Expected to give the magic error and not the checksum error, which fixes which of the two is
    // reported for a foreign buffer.
    other[0] = 'X';
    // The && stops at the first state that is accepted; the codes of the loads after it then keep
    // their -1.
    const bool refused = api.load(nullptr, good.size(), &nullBuffer) == nullptr &&
                         api.load(good.data(), good.size() - 1, &cutShort) == nullptr &&
                         api.load(longer.data(), longer.size(), &extraByte) == nullptr &&
                         api.load(other.data(), other.size(), &wrongMagic) == nullptr &&
                         api.load(damaged.data(), damaged.size(), &changed) == nullptr;
    check(refused && nullBuffer == OSTRIVANE_STREAM_ERROR_NULL_BUFFER &&
              cutShort == OSTRIVANE_STREAM_ERROR_SHORT && extraByte == OSTRIVANE_STREAM_ERROR_LONG &&
              wrongMagic == OSTRIVANE_STREAM_ERROR_MAGIC && changed == OSTRIVANE_STREAM_ERROR_CHECKSUM,
          "null, short, long, foreign and changed states are refused with their codes");
    check(std::strcmp(api.errorText(OSTRIVANE_STREAM_ERROR_CHECKSUM),
                      "the saved state is damaged (checksum mismatch)") == 0 &&
              std::strcmp(api.errorText(99), "unknown error") == 0,
          "error texts cross the boundary");

#if defined(__i386__)
    SetActivity("calling from a stack aligned to 4 bytes only");
    const vectors::Case *longest = &cases.front();
    for (const auto &c : cases)
        if (c.input.size() > longest->input.size()) longest = &c;
    std::vector<float> output(longest->input.size(), -1.0f);
    long removed;
    {
        // Freed here, while the library is still loaded.
        stream_checks::Stream stream(api, api.create(longest->sharpen));
        // The helper makes the call with the stack 4 bytes off a 16-byte boundary. From an aligned
        // 0x1000 it moves to 0xFFC, and four pushes bring it to 0xFEC. If the callee leaves the
        // arguments, 0xFEC - 0xFFC + 16 gives 0; if it removes them, the pointer is back at 0xFFC
        // and the result is 16.
        removed = host::BytesRemovedByCallee(
            reinterpret_cast<const void *>(api.pushMany), reinterpret_cast<std::uintptr_t>(stream.get()),
            reinterpret_cast<std::uintptr_t>(longest->input.data()),
            static_cast<std::uintptr_t>(output.size()), reinterpret_cast<std::uintptr_t>(output.data()));
    }
    std::printf("  push_many removed %ld bytes of arguments\n", removed);
    check(removed == 0, "the caller removes the arguments (C calling convention)");
    check(stream_checks::CompareResults(*longest, 0, output.data(), output.size(), "").empty(),
          "push_many from a stack that is not 16-byte aligned gives the same bits");
#else
    (void)cases;
#endif

    SetActivity("unloading the library");
    fpstate::Write(hostile);
    // From here on the pointers in `api` lead nowhere, so all streams must have been released
    // before this call.
    const BOOL freed = FreeLibrary(module);
    const fpstate::State afterUnload = fpstate::Read();
    fpstate::Write(hostState);
    check(freed != 0, "the library unloads");
    check(afterUnload == hostile, "unloading leaves the host's floating-point state as it was");
    return status;
}
#endif

// Returns 2, which main also uses for unreadable input files. Failed checks give 1, and
// host::OnException ends the process with 3.
int Usage() {
    std::fprintf(stderr, "usage: ostrivane_stream_host write-states|states|splits|hostile-environment"
#if defined(_WIN32)
                         "|loading"
#endif
                         " VECTORS [STATES [LIBRARY]]\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    // Unbuffered, so lines already printed are not lost if the process dies in the middle of a
    // check.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 3 || argc > 5) return Usage();
    const std::string check = argv[1];
    const bool readsStates = check == "states" || check == "hostile-environment" || check == "loading";
    const bool needsStates = readsStates || check == "write-states";
    // "splits" takes no STATES and the other checks require it: "splits V S" and "states V" both
    // end in the usage text. The second half rejects unknown check names.
    if (needsStates != (argc >= 4) || (check != "splits" && !needsStates)) return Usage();
#if defined(_WIN32)
    // Installed before the library is loaded, so that its start-up code is covered too. The 1 puts
    // this handler ahead of those already registered.
    AddVectoredExceptionHandler(1, host::OnException);
    host::EnterStandardState();
#endif

    std::vector<vectors::Case> cases;
    std::vector<stream_states::SavedState> states;
    std::string error;
    // Also refuses a file that reads correctly but holds no cases; `error` is then empty and the
    // fallback text is printed. CheckLoading relies on this when it takes the first case.
    if (!vectors::Read(argv[2], cases, error) || cases.empty()) {
        std::fprintf(stderr, "ostrivane_stream_host: %s\n",
                     error.empty() ? "the vector file holds no cases" : error.c_str());
        return 2;
    }
    // "write-states" is left out because its STATES argument is the file to be created.
    if (readsStates && !stream_states::Read(argv[3], cases, states, error)) {
        std::fprintf(stderr, "ostrivane_stream_host: %s\n", error.c_str());
        return 2;
    }

#if defined(_WIN32)
    const char *libraryPath = argc > 4 ? argv[4] : "OstrivaneStream.dll";
    // Must come before the load below: a second reference to the module would keep it in memory,
    // and FreeLibrary in CheckLoading would not unload it.
    if (check == "loading") return CheckLoading(libraryPath, cases, states);
    // Not freed afterwards, so the function pointers stay valid until the process ends.
    HMODULE module = LoadLibraryA(libraryPath);
    if (!module) {
        std::fprintf(stderr, "ostrivane_stream_host: cannot load %s (error %lu)\n", libraryPath,
                     static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    Api api{};
    if (!Resolve(module, api)) {
        std::fprintf(stderr, "ostrivane_stream_host: %s lacks one of the ten functions\n", libraryPath);
        return 1;
    }
#else
    if (argc > 4 || check == "loading") return Usage();
    // Filled by position, so the order has to follow the members of Api; the Windows build assigns
    // them by name.
    const Api api = {ostrivane_stream_new,  ostrivane_stream_free,  ostrivane_stream_copy,
                     ostrivane_stream_push, ostrivane_stream_push_many, ostrivane_stream_peek,
                     ostrivane_stream_count, ostrivane_stream_save,  ostrivane_stream_load,
                     ostrivane_stream_error_text, ostrivane_stream_estimate_parallel};
#endif

    if (check == "write-states") return WriteStates(api, cases, argv[3]);
    if (check == "states") return CheckStates(api, cases, states);
    if (check == "splits") return CheckSplits(api, cases);
#if defined(OSTRIVANE_TESTS_X86)
    // The argument test above leaves "hostile-environment" as the one check that gets here.
    return CheckHostileEnvironments(api, cases, states);
#else
    std::printf("hostile-environment: not an x86 build, nothing to check\n");
    // Counts as a pass, so the same list of checks can be run on a build for another processor.
    return 0;
#endif
}
