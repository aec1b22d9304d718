// A Windows host for the DLL: loads Ostrivane.dll with LoadLibrary, resolves
// the export with GetProcAddress and calls it through a __cdecl pointer, the
// way the programs that use the library do.
//
// Usage: ostrivane_windows_host CHECK VECTORS [LIBRARY]
//   CHECK    conformance          every case gives the Linux build's bits
//            hostile-environment  the same under each hostile floating-point
//                                 state, which comes back unchanged
//            loading              the export table as a host sees it, load
//                                 and unload leave the host's state alone,
//                                 the C calling convention, null arguments
//   VECTORS  the vector file written by the Linux build
//   LIBRARY  defaults to Ostrivane.dll, found beside this program
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fp_state.h"
#include "host_support.h"
#include "vectors.h"

using host::currentActivity;

namespace {

using vectors::Bits;
using vectors::ReportDifference;
using vectors::SameBits;

// The calling convention is part of the type because on 32-bit x86 it settles who takes the
// arguments off the stack; a pointer of another convention would leave the stack pointer wrong
// after the call. 64-bit Windows has a single convention and the keyword changes nothing there.
typedef void(__cdecl *OstrivaneFunction)(const float *input, int sharpen, int count, float *output);

// Runs one case in whatever floating-point state the thread is in. The output is as long as the
// input and starts at -1, so a sample the library leaves unwritten shows up in the bit comparison
// unless -1 is the expected value.
std::vector<float> Estimate(OstrivaneFunction estimate, const vectors::Case &c) {
    std::vector<float> output(c.input.size(), -1.0f);
    estimate(c.input.data(), c.sharpen, static_cast<int>(c.input.size()), output.data());
    return output;
}

// Calls the export with the host in `state` and gives back the state the
// call left. Nothing between setting and reading the state computes in
// floating point, so the only code that runs in it is the library's.
__attribute__((noinline)) fpstate::State CallIn(const fpstate::State &state,
                                                 OstrivaneFunction estimate,
                                                 const vectors::Case &c,
                                                 std::vector<float> &output) {
    // The host's own state is put back before returning, so the caller compares and prints in it.
    // The state the call left has to be read before that, or the restored state would be returned
    // in its place.
    const fpstate::State host = fpstate::Read();
    fpstate::Write(state);
    estimate(c.input.data(), c.sharpen, static_cast<int>(c.input.size()), output.data());
    const fpstate::State after = fpstate::Read();
    fpstate::Write(host);
    return after;
}

// A mismatch is reported and the loop goes on, so one run shows each failing case. The result is
// the process exit status: 3 failures in 400 cases print "397 of 400" and give 1.
int CheckConformance(OstrivaneFunction estimate, const std::vector<vectors::Case> &cases) {
    currentActivity = "computing the conformance cases in the standard environment";
    std::size_t failed = 0, samples = 0;
    for (const auto &c : cases) {
        const auto output = Estimate(estimate, c);
        samples += output.size();
        if (!SameBits(output, c.expected)) {
            ReportDifference(c, output);
            ++failed;
        }
    }
    std::printf("%s conformance: %zu of %zu cases (%zu samples) bit-identical to the Linux build\n",
                failed ? "FAIL" : "ok", cases.size() - failed, cases.size(), samples);
    return failed ? 1 : 0;
}

// A failing environment sets the status and the next one still runs. Results and state are judged
// separately, since a call can give the right bits and still leave the state changed.
int CheckHostileEnvironments(OstrivaneFunction estimate, const std::vector<vectors::Case> &cases) {
    int status = 0;
    for (const auto &environment : fpstate::HostileEnvironments) {
        currentActivity = environment.name;
        const fpstate::State state = fpstate::StateOf(environment);
        std::size_t wrongResults = 0, stateChanged = 0;
        for (const auto &c : cases) {
            std::vector<float> output(c.input.size(), -1.0f);
            const fpstate::State after = CallIn(state, estimate, c, output);
            if (!SameBits(output, c.expected)) {
                // The count is tested before it is raised, so only the first wrong case of an
                // environment is printed in full: with 3 wrong cases there is one report, and the
                // summary line says 3.
                if (wrongResults++ == 0) ReportDifference(c, output);
            }
            if (after != state) {
                if (stateChanged++ == 0) {
                    std::printf("  '%s' changed the host's state:\n", c.label.c_str());
                    fpstate::Print("    before", state);
                    fpstate::Print("    after ", after);
                }
            }
        }
        const bool ok = wrongResults == 0 && stateChanged == 0;
        std::printf("%s hostile environment '%s': %zu of %zu cases differ, %zu changed the state\n",
                    ok ? "ok" : "FAIL", environment.name, wrongResults, cases.size(), stateChanged);
        if (!ok) status = 1;
    }
    return status;
}

// Loads the library itself, because the hostile state has to be in place around the load. Were the
// library already loaded in this process, LoadLibrary would only raise its reference count and the
// start-up code would not run.
int CheckLoading(const char *libraryPath, const std::vector<vectors::Case> &cases) {
    int status = 0;
    // The status only ever moves from 0 to 1, so a later pass cannot hide an earlier failure.
    const auto check = [&](bool ok, const char *what) {
        std::printf("%s %s\n", ok ? "ok" : "FAIL", what);
        if (!ok) status = 1;
    };

    // Load and unload in hostile states: the library's start-up code and its
    // load and unload notifications must leave the host's state alone.
    const fpstate::State hostile = fpstate::StateOf(fpstate::EveryFlagRaised);
    currentActivity = "loading the library";
    const fpstate::State host = fpstate::Read();
    fpstate::Write(hostile);
    HMODULE module = LoadLibraryA(libraryPath);
    const fpstate::State afterLoad = fpstate::Read();
    fpstate::Write(host);
    if (!module) {
        std::printf("FAIL cannot load %s (error %lu)\n", libraryPath,
                    static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    check(afterLoad == hostile, "loading leaves the host's floating-point state as it was");
    if (afterLoad != hostile) {
        fpstate::Print("  before", hostile);
        fpstate::Print("  after ", afterLoad);
    }

    const auto estimate = host::Resolve<OstrivaneFunction>(module, "Ostrivane");
    check(estimate != nullptr, "Ostrivane resolves by its undecorated name");
    if (!estimate) return 1;
    bool decoratedAbsent = true;
    // GetProcAddress matches names exactly. A leading underscore is the 32-bit C decoration and
    // "@16" the __stdcall one, for four arguments of 4 bytes; the last entry is a mangled C++
    // name.
    for (const char *name : {"_Ostrivane", "Ostrivane@16", "_Ostrivane@16", "DllMain",
                             "_ZN9ostrivane13RunSampleLoopEPKfiiPf"})
        decoratedAbsent = decoratedAbsent && GetProcAddress(module, name) == nullptr;
    check(decoratedAbsent, "no decorated or internal name resolves");
    // MAKEINTRESOURCEA passes a small number in place of the name pointer, which GetProcAddress
    // takes as an ordinal.
    const auto byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(1));
    check(reinterpret_cast<void *>(byOrdinal) == reinterpret_cast<void *>(estimate) &&
              GetProcAddress(module, MAKEINTRESOURCEA(2)) == nullptr,
          "ordinal 1 is Ostrivane and there is no ordinal 2");

    currentActivity = "calling with a count of 0 or less and null arrays";
    // The first two calls would fault on any access through the null pointers. The third passes
    // one real array as both input and output, where a stray write would replace a -7.
    float untouched[2] = {-7.0f, -7.0f};
    estimate(nullptr, 0, 0, nullptr);
    estimate(nullptr, 1, -5, nullptr);
    estimate(untouched, 0, 0, untouched);
    check(untouched[0] == -7.0f && untouched[1] == -7.0f,
          "a count of 0 or less reads and writes nothing and accepts null arrays");

#if defined(__i386__)
    currentActivity = "calling from a stack aligned to 4 bytes only";
    // There is at least one case, as main rejects an empty vector file. Among equally long cases
    // the first is kept.
    const vectors::Case *longest = &cases.front();
    for (const auto &c : cases)
        if (c.input.size() > longest->input.size()) longest = &c;
    std::vector<float> output(longest->input.size(), -1.0f);
    // The four words follow the export's parameter order: input, sharpen, count, output. A
    // negative sharpen keeps its bits in the unsigned conversion, -1 becoming 0xFFFFFFFF. A callee
    // that removed its own arguments would give 16 here.
    const long removed = host::BytesRemovedByCallee(
        reinterpret_cast<const void *>(estimate), reinterpret_cast<std::uintptr_t>(longest->input.data()),
        static_cast<std::uintptr_t>(longest->sharpen), static_cast<std::uintptr_t>(output.size()),
        reinterpret_cast<std::uintptr_t>(output.data()));
    std::printf("  the callee removed %ld bytes of arguments\n", removed);
    check(removed == 0, "the caller removes the arguments (C calling convention)");
    check(SameBits(output, longest->expected),
          "a call from a stack that is not 16-byte aligned gives the same bits");
#else
    (void)cases;
#endif

    currentActivity = "unloading the library";
    // No call through the resolved pointer may follow, since its code goes away with the library.
    fpstate::Write(hostile);
    const BOOL freed = FreeLibrary(module);
    const fpstate::State afterUnload = fpstate::Read();
    fpstate::Write(host);
    check(freed != 0, "the library unloads");
    check(afterUnload == hostile, "unloading leaves the host's floating-point state as it was");
    return status;
}

}  // namespace

// Exits with 0 when the check passes, 1 when the library fails it or cannot be loaded or resolved,
// and 2 for bad arguments or an unusable vector file.
int main(int argc, char **argv) {
    // Unbuffered, so that lines already printed are not lost if a call into the library crashes
    // the process.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr,
                     "usage: ostrivane_windows_host conformance|hostile-environment|loading "
                     "VECTORS [LIBRARY]\n");
        return 2;
    }
    const std::string check = argv[1];
    const char *libraryPath = argc > 3 ? argv[3] : "Ostrivane.dll";
    // Installed before any load, at the front of the handler list, so that exceptions during
    // loading reach it as well as those during calls.
    AddVectoredExceptionHandler(1, host::OnException);
    host::EnterStandardState();

    std::vector<vectors::Case> cases;
    std::string error;
    // A file that reads well but holds no cases is refused too: the loops would otherwise pass
    // with 0 of 0. The error text is then empty, which selects the other message.
    if (!vectors::Read(argv[2], cases, error) || cases.empty()) {
        std::fprintf(stderr, "ostrivane_windows_host: %s\n",
                     error.empty() ? "the vector file holds no cases" : error.c_str());
        return 2;
    }
    // Branches off before the load below, so that CheckLoading performs the first one.
    if (check == "loading") return CheckLoading(libraryPath, cases);
    if (check != "conformance" && check != "hostile-environment") {
        std::fprintf(stderr, "ostrivane_windows_host: unknown check '%s'\n", check.c_str());
        return 2;
    }

    HMODULE module = LoadLibraryA(libraryPath);
    if (!module) {
        std::fprintf(stderr, "ostrivane_windows_host: cannot load %s (error %lu)\n", libraryPath,
                     static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    const auto estimate = host::Resolve<OstrivaneFunction>(module, "Ostrivane");
    if (!estimate) {
        std::fprintf(stderr, "ostrivane_windows_host: %s has no export 'Ostrivane'\n", libraryPath);
        return 1;
    }
    // Only two names get this far, so anything but "conformance" is the hostile check.
    return check == "conformance" ? CheckConformance(estimate, cases)
                                  : CheckHostileEnvironments(estimate, cases);
}
