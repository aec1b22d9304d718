// A test host for the ARM Linux builds, run under QEMU: calls the shared
// library's export on the conformance vectors the x86-64 Linux build wrote
// and holds every result to those bits, first in the standard
// floating-point state, then in each hostile state a host may leave
// (flush-to-zero, default NaN, a directed rounding mode, flags raised),
// which must come back unchanged.
//
// Usage: arm_host conformance|hostile-environment VECTORS
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "ostrivane.h"
#include "vectors.h"

#if !defined(__aarch64__) && !(defined(__arm__) && defined(__ARM_PCS_VFP))
#error "arm_host.cpp is for 64-bit ARM and 32-bit hard-float ARM"
#endif

namespace {

using vectors::Bits;
using vectors::ReportDifference;
using vectors::SameBits;

// Everything a host can set or see of the floating-point state: on 64-bit
// ARM the control register (FPCR) and the status register (FPSR); 32-bit
// ARM keeps both in FPSCR, and `status` stays 0.
struct State {
    std::uint32_t control;
    std::uint32_t status;
    bool operator==(const State &other) const {
        return control == other.control && status == other.status;
    }
    bool operator!=(const State &other) const { return !(*this == other); }
};

// The same bits in FPCR and FPSCR.
constexpr std::uint32_t FlushToZero = 1u << 24;
constexpr std::uint32_t DefaultNan = 1u << 25;
constexpr std::uint32_t RoundingShift = 22;  // 0 nearest, 1 up, 2 down, 3 toward zero
constexpr std::uint32_t RoundingMask = 3u << RoundingShift;
// Cumulative flags: invalid, divide by zero, overflow, underflow, inexact,
// input denormal (in FPSR on 64-bit ARM, in FPSCR on 32-bit ARM).
constexpr std::uint32_t EveryFlag = 0x9Fu;

State Read() {
    State state{};
#if defined(__aarch64__)
    std::uint64_t control, status;
    __asm__ volatile("mrs %0, fpcr" : "=r"(control) : : "memory");
    __asm__ volatile("mrs %0, fpsr" : "=r"(status) : : "memory");
    state.control = static_cast<std::uint32_t>(control);
    state.status = static_cast<std::uint32_t>(status);
#else
    __asm__ volatile("vmrs %0, fpscr" : "=r"(state.control) : : "memory");
#endif
    return state;
}

void Write(const State &state) {
#if defined(__aarch64__)
    const std::uint64_t control = state.control, status = state.status;
    __asm__ volatile("msr fpcr, %0" : : "r"(control) : "memory");
    __asm__ volatile("msr fpsr, %0" : : "r"(status) : "memory");
#else
    __asm__ volatile("vmsr fpscr, %0" : : "r"(state.control) : "memory");
#endif
}

// The host's state when it leaves everything alone, as the program starts.
State Standard() {
    State state = Read();
    state.control &= ~(FlushToZero | DefaultNan | RoundingMask);
#if defined(__aarch64__)
    state.status &= ~EveryFlag;
#else
    state.control &= ~EveryFlag;
#endif
    return state;
}

struct Environment {
    const char *name;
    std::uint32_t controlBits;  // set in the control register
    bool flagsRaised;           // every cumulative flag set beforehand
};

const Environment HostileEnvironments[] = {
    {"flush-to-zero", FlushToZero, false},
    {"default NaN", DefaultNan, false},
    {"round upward", 1u << RoundingShift, false},
    {"round downward", 2u << RoundingShift, false},
    {"round toward zero", 3u << RoundingShift, false},
    {"every flag raised", 0, true},
    {"flush-to-zero, default NaN, toward zero, every flag raised",
     FlushToZero | DefaultNan | (3u << RoundingShift), true},
};

State StateOf(const Environment &environment) {
    State state = Standard();
    state.control |= environment.controlBits;
#if defined(__aarch64__)
    if (environment.flagsRaised) state.status |= EveryFlag;
#else
    if (environment.flagsRaised) state.control |= EveryFlag;
#endif
    return state;
}

std::uint64_t Bits(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A few operations whose results each hostile control setting changes,
// computed in `state`: the check that the emulator really applies it, so
// that a pass below means the library's guard worked.
__attribute__((noinline)) std::vector<std::uint64_t> Probe(const State &state) {
    volatile double smallest = 0x1p-1022, half = 0.5, one = 1.0, step = 0x1.8p-53, quiet;
    const std::uint64_t payloadNan = 0x7FF8000000000123u;
    double nan;
    std::memcpy(&nan, &payloadNan, sizeof nan);
    quiet = nan;
    // Stored to volatiles, so that no operation moves out of the state.
    volatile double subnormal, above, below, propagated;
    const State host = Read();
    Write(state);
    subnormal = smallest * half;  // 0 when flushed
    above = one + step;           // 1 + ulp to nearest or up, 1 down or toward zero
    below = -one - step;          // rounds the other way
    propagated = quiet + one;     // the payload survives unless default NaN
    Write(host);
    return {Bits(subnormal), Bits(above), Bits(below), Bits(propagated)};
}

// Calls the export with the host in `state` and gives back the state the
// call left. Nothing between setting and reading the state computes in
// floating point, so the only code that runs in it is the library's.
__attribute__((noinline)) State CallIn(const State &state, const vectors::Case &c,
                                       std::vector<float> &output) {
    const State host = Read();
    Write(state);
    Ostrivane(c.input.data(), c.sharpen, static_cast<int>(c.input.size()), output.data());
    const State after = Read();
    Write(host);
    return after;
}

int CheckConformance(const std::vector<vectors::Case> &cases) {
    std::size_t failed = 0, samples = 0;
    for (const auto &c : cases) {
        std::vector<float> output(c.input.size(), -1.0f);
        Ostrivane(c.input.data(), c.sharpen, static_cast<int>(c.input.size()), output.data());
        samples += output.size();
        if (!SameBits(output, c.expected)) {
            ReportDifference(c, output);
            ++failed;
        }
    }
    std::printf("%s conformance: %zu of %zu cases (%zu samples) bit-identical to x86-64 Linux\n",
                failed ? "FAIL" : "ok", cases.size() - failed, cases.size(), samples);
    return failed ? 1 : 0;
}

// Emulation is slow: the hostile states run every case but the random walks
// and one walk in ten (both modes), still a few hundred spectra to cube.
std::vector<vectors::Case> HostileSubset(const std::vector<vectors::Case> &all) {
    std::vector<vectors::Case> subset;
    std::size_t walk = 0;
    for (const auto &c : all) {
        const bool randomWalk = c.label.compare(0, 10, "walk seed ") == 0;
        if (!randomWalk || (walk++ / 2) % 10 == 0) subset.push_back(c);
    }
    return subset;
}

// Each state alone on a small battery, every tenth case of the subset: the
// guard that restores the standard state is one piece of code whatever the
// state, and the last environment, every change at once, runs the whole
// subset.
std::vector<vectors::Case> SmallBattery(const std::vector<vectors::Case> &subset) {
    std::vector<vectors::Case> small;
    for (std::size_t i = 0; i < subset.size(); i += 10) small.push_back(subset[i]);
    return small;
}

int CheckHostileEnvironments(const std::vector<vectors::Case> &all) {
    const std::vector<vectors::Case> subset = HostileSubset(all);
    const std::vector<vectors::Case> small = SmallBattery(subset);
    int status = 0;
    const std::vector<std::uint64_t> standardProbe = Probe(Standard());
    for (const auto &environment : HostileEnvironments) {
        const bool last = &environment == &HostileEnvironments[std::size(HostileEnvironments) - 1];
        const std::vector<vectors::Case> &cases = last ? subset : small;
        const State state = StateOf(environment);
        if (environment.controlBits != 0 && Probe(state) == standardProbe) {
            std::printf("FAIL hostile environment '%s' changes nothing here: the emulator "
                        "ignores it, so the test would prove nothing\n", environment.name);
            status = 1;
            continue;
        }
        std::size_t wrongResults = 0, stateChanged = 0;
        for (const auto &c : cases) {
            std::vector<float> output(c.input.size(), -1.0f);
            const State after = CallIn(state, c, output);
            if (!SameBits(output, c.expected) && wrongResults++ == 0) ReportDifference(c, output);
            if (after != state && stateChanged++ == 0)
                std::printf("  '%s' changed the host's state: control %08x status %08x -> "
                            "control %08x status %08x\n", c.label.c_str(),
                            static_cast<unsigned>(state.control), static_cast<unsigned>(state.status),
                            static_cast<unsigned>(after.control), static_cast<unsigned>(after.status));
        }
        const bool ok = wrongResults == 0 && stateChanged == 0;
        std::printf("%s hostile environment '%s': %zu of %zu cases differ, %zu changed the state\n",
                    ok ? "ok" : "FAIL", environment.name, wrongResults, cases.size(), stateChanged);
        if (!ok) status = 1;
    }
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc != 3) {
        std::fprintf(stderr, "usage: arm_host conformance|hostile-environment VECTORS\n");
        return 2;
    }
    const std::string check = argv[1];
    if (check != "conformance" && check != "hostile-environment") {
        std::fprintf(stderr, "arm_host: unknown check '%s'\n", check.c_str());
        return 2;
    }
    Write(Standard());
    std::vector<vectors::Case> cases;
    std::string error;
    if (!vectors::Read(argv[2], cases, error) || cases.empty()) {
        std::fprintf(stderr, "arm_host: %s\n",
                     error.empty() ? "the vector file holds no cases" : error.c_str());
        return 2;
    }
    return check == "conformance" ? CheckConformance(cases) : CheckHostileEnvironments(cases);
}
