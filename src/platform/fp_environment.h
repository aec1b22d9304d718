// The floating-point environment the estimator computes in. The library runs
// inside someone else's process, and hosts change the floating-point state:
// some unmask the invalid-operation, zero-divide or overflow exceptions, some
// drop the x87 unit to 24-bit precision, some set round-toward-zero or
// flush-to-zero in MXCSR. The arithmetic needs IEEE-754 double with round to
// nearest, and NaN samples reach ordered comparisons, so an unguarded call in
// such a host would give different numbers or trap.
#ifndef OSTRIVANE_FP_ENVIRONMENT_H
#define OSTRIVANE_FP_ENVIRONMENT_H

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#  define OSTRIVANE_X86_FP_ENVIRONMENT 1
// 64-bit Linux builds contain no x87 instruction at all (tests/check_no_x87.sh
// reads the disassembly of both libraries): the x87 unit's state can neither
// change a result there nor be changed by a call, so only MXCSR is guarded,
// which saves most of the guard's cost on a call of one sample. Elsewhere
// the x87 unit is used: 32-bit code returns floats on its stack, and the
// Windows runtime's code (its sqrt, its start-up) uses it.
#  if defined(__x86_64__) && defined(__linux__)
#    define OSTRIVANE_GUARD_X87 0
#  else
#    define OSTRIVANE_GUARD_X87 1
#  endif
#else
#  include <cfenv>
#endif

namespace ostrivane {

#if defined(OSTRIVANE_X86_FP_ENVIRONMENT)
// MXCSR: every exception masked, round to nearest, no flush-to-zero, no
// denormals-are-zero, no flags raised.
constexpr unsigned StandardMxcsr = 0x1F80;
// x87 control word: every exception masked, round to nearest, 64-bit
// precision. The library's own arithmetic is SSE2; this is the state that
// runtime code reached from a call (MinGW-w64's pow, for a non-finite
// power, works on the x87 stack) is written for.
constexpr unsigned short StandardX87Control = 0x037F;
#endif

// While an object of this class exists, the calling thread computes in the
// standard environment; its destructor gives back the environment that was in
// force at construction exactly, control words and status flags alike, so
// neither the library's settings nor the flags its arithmetic raised reach
// the caller.
class StandardFloatingPointEnvironment {
public:
    StandardFloatingPointEnvironment();
    ~StandardFloatingPointEnvironment();
    StandardFloatingPointEnvironment(const StandardFloatingPointEnvironment &) = delete;
    StandardFloatingPointEnvironment &operator=(const StandardFloatingPointEnvironment &) = delete;

private:
#if defined(OSTRIVANE_X86_FP_ENVIRONMENT)
    // Read and written with the instructions themselves: some C runtimes'
    // <cfenv> reaches only one of the two units.
    unsigned savedMxcsr_;
#if OSTRIVANE_GUARD_X87
    // The x87 environment as fnstenv stores it: control word, status word,
    // tag word and the last instruction and operand pointers (28 bytes).
    alignas(4) unsigned char savedX87Environment_[28];
#endif
#else
    std::fenv_t savedEnvironment_;
#endif
};

}  // namespace ostrivane

#endif
