// Reading and writing the x86 floating-point state directly with the
// instructions, and the hostile states that host processes are known to run
// in. Shared by the Linux tests and the Windows test host, so both hold the
// library to the same environments. x86 with GCC or Clang only.
#ifndef OSTRIVANE_TESTS_FP_STATE_H
#define OSTRIVANE_TESTS_FP_STATE_H

#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#  define OSTRIVANE_TESTS_X86 1

namespace fpstate {

// MXCSR and the x87 control and status words: everything a host can see of
// the floating-point environment.
struct State {
    std::uint32_t mxcsr;
    std::uint16_t x87Control;
    std::uint16_t x87Status;

    bool operator==(const State &other) const {
        return mxcsr == other.mxcsr && x87Control == other.x87Control &&
               x87Status == other.x87Status;
    }
    bool operator!=(const State &other) const { return !(*this == other); }
};

// fnstcw and fnstsw neither wait nor change anything, so reading never
// triggers an exception the state holds pending.
inline State Read() {
    State state;
    __asm__ volatile("stmxcsr %0" : "=m"(state.mxcsr) : : "memory");
    __asm__ volatile("fnstcw %0" : "=m"(state.x87Control) : : "memory");
    __asm__ volatile("fnstsw %0" : "=m"(state.x87Status) : : "memory");
    return state;
}

// The x87 status word can only be loaded together with the rest of the x87
// environment, so the current one is stored, patched and loaded back.
inline void Write(const State &state) {
    alignas(4) unsigned char environment[28];
    __asm__ volatile("fnstenv %0" : "=m"(environment) : : "memory");
    std::memcpy(&environment[0], &state.x87Control, sizeof state.x87Control);
    std::memcpy(&environment[4], &state.x87Status, sizeof state.x87Status);
    __asm__ volatile("fldenv %0" : : "m"(environment) : "memory");
    __asm__ volatile("ldmxcsr %0" : : "m"(state.mxcsr) : "memory");
}

inline void Print(const char *label, const State &state) {
    std::printf("%s: MXCSR %08x, x87 control %04x, x87 status %04x\n", label,
                static_cast<unsigned>(state.mxcsr), static_cast<unsigned>(state.x87Control),
                static_cast<unsigned>(state.x87Status));
}

// MXCSR fields.
constexpr std::uint32_t MxcsrFlags = 0x003F;  // IE DE ZE OE UE PE raised
constexpr std::uint32_t MxcsrFlagInvalid = 0x0001;
constexpr std::uint32_t MxcsrFlagInexact = 0x0020;
constexpr std::uint32_t MxcsrDenormalsAreZero = 0x0040;
constexpr std::uint32_t MxcsrMaskInvalid = 0x0080;
constexpr std::uint32_t MxcsrMaskZeroDivide = 0x0200;
constexpr std::uint32_t MxcsrMaskOverflow = 0x0400;
constexpr std::uint32_t MxcsrMasks = 0x1F80;
constexpr std::uint32_t MxcsrRoundDown = 0x2000;
constexpr std::uint32_t MxcsrRoundUp = 0x4000;
constexpr std::uint32_t MxcsrRoundTowardZero = 0x6000;
constexpr std::uint32_t MxcsrFlushToZero = 0x8000;

// x87 control word fields; bit 6 is reserved and reads as 1.
constexpr std::uint16_t X87MaskInvalid = 0x0001;
constexpr std::uint16_t X87MaskZeroDivide = 0x0004;
constexpr std::uint16_t X87MaskOverflow = 0x0008;
constexpr std::uint16_t X87Masks = 0x003F;
constexpr std::uint16_t X87Reserved = 0x0040;
constexpr std::uint16_t X87Precision24 = 0x0000;
constexpr std::uint16_t X87Precision53 = 0x0200;
constexpr std::uint16_t X87Precision64 = 0x0300;
constexpr std::uint16_t X87RoundDown = 0x0400;
constexpr std::uint16_t X87RoundUp = 0x0800;
constexpr std::uint16_t X87RoundTowardZero = 0x0C00;
// x87 status word: the six exception flags.
constexpr std::uint16_t X87Flags = 0x003F;

constexpr std::uint32_t StandardMxcsr = MxcsrMasks;
constexpr std::uint16_t StandardX87Control = X87Reserved | X87Masks | X87Precision64;

struct HostileEnvironment {
    const char *name;
    std::uint32_t mxcsr;
    std::uint16_t x87Control;
    std::uint16_t x87Flags;  // flags already raised in the x87 status word
};

// Every exception masked and every flag already raised: the flags must
// survive the call. An x87 flag is only ever raised while its exception is
// masked: a raised, unmasked x87 flag is an exception pending in the host
// itself, fired by its next x87 instruction.
constexpr HostileEnvironment EveryFlagRaised = {
    "every flag already raised", MxcsrMasks | MxcsrFlags, X87Reserved | X87Masks | X87Precision53,
    X87Flags};

// Each sets both units the way some host does.
constexpr HostileEnvironment HostileEnvironments[] = {
    {"invalid, zero-divide and overflow unmasked",
     MxcsrMasks & ~(MxcsrMaskInvalid | MxcsrMaskZeroDivide | MxcsrMaskOverflow),
     X87Reserved | X87Precision53 | (X87Masks & ~(X87MaskInvalid | X87MaskZeroDivide | X87MaskOverflow)),
     0},
    {"x87 at 24-bit precision", MxcsrMasks, X87Reserved | X87Masks | X87Precision24, 0},
    {"round toward zero, flush-to-zero and denormals-are-zero",
     MxcsrMasks | MxcsrRoundTowardZero | MxcsrFlushToZero | MxcsrDenormalsAreZero,
     X87Reserved | X87Masks | X87Precision64 | X87RoundTowardZero, 0},
    {"rounding down in SSE, up on the x87 unit", MxcsrMasks | MxcsrRoundDown,
     X87Reserved | X87Masks | X87Precision53 | X87RoundUp, 0},
    EveryFlagRaised,
    // SSE has no pending exceptions, so its flags may stand raised and unmasked.
    {"all at once: every exception unmasked, 24-bit x87, round toward zero, FTZ and DAZ, "
     "SSE invalid and inexact flags raised",
     MxcsrRoundTowardZero | MxcsrFlushToZero | MxcsrDenormalsAreZero | MxcsrFlagInvalid |
         MxcsrFlagInexact,
     X87Reserved | X87Precision24 | X87RoundTowardZero, 0},
};

// The full state of a hostile environment, on top of the current x87 status
// word (its stack top and condition codes stay as they are).
inline State StateOf(const HostileEnvironment &environment) {
    State state = Read();
    state.mxcsr = environment.mxcsr;
    state.x87Control = environment.x87Control;
    state.x87Status = static_cast<std::uint16_t>((state.x87Status & ~0x80FFu) | environment.x87Flags);
    return state;
}

}  // namespace fpstate

#endif
#endif
