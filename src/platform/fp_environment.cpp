// Saving, setting and restoring the floating-point environment around a call.
// The functions stay out of line: a call boundary keeps the compiler from
// moving any of the estimator's arithmetic across the switch.
#include "fp_environment.h"

namespace ostrivane {

#if defined(OSTRIVANE_X86_FP_ENVIRONMENT)

StandardFloatingPointEnvironment::StandardFloatingPointEnvironment() {
#if OSTRIVANE_GUARD_X87
    // fnstenv stores the whole x87 environment and then masks every x87
    // exception, so nothing the caller left pending can fire while the
    // standard control word is loaded. fnclex clears the caller's flags for
    // the duration of the call; they come back with the saved environment.
    __asm__ volatile("fnstenv %0" : "=m"(savedX87Environment_) : : "memory");
#endif
    __asm__ volatile("stmxcsr %0" : "=m"(savedMxcsr_) : : "memory");
#if OSTRIVANE_GUARD_X87
    const unsigned short x87Control = StandardX87Control;
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(x87Control) : "memory");
#endif
    const unsigned mxcsr = StandardMxcsr;
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr) : "memory");
}

StandardFloatingPointEnvironment::~StandardFloatingPointEnvironment() {
    // Loading the saved state whole also discards every flag raised inside
    // the call: the caller sees exactly the flags it had.
    __asm__ volatile("ldmxcsr %0" : : "m"(savedMxcsr_) : "memory");
#if OSTRIVANE_GUARD_X87
    __asm__ volatile("fldenv %0" : : "m"(savedX87Environment_) : "memory");
#endif
}

#else

StandardFloatingPointEnvironment::StandardFloatingPointEnvironment() {
    std::fegetenv(&savedEnvironment_);
    std::fesetenv(FE_DFL_ENV);
}

StandardFloatingPointEnvironment::~StandardFloatingPointEnvironment() {
    std::fesetenv(&savedEnvironment_);
}

#endif

}  // namespace ostrivane
