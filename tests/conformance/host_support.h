// What the Windows test hosts share: the report of a floating-point exception
// that reaches the host, the standard state a host starts in, and a call made
// by hand that measures who removes the arguments. Windows with GCC only.
#ifndef OSTRIVANE_TESTS_WINDOWS_HOST_SUPPORT_H
#define OSTRIVANE_TESTS_WINDOWS_HOST_SUPPORT_H

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "fp_state.h"

namespace host {

// What the host is doing, for the report if an exception reaches it.
inline const char *volatile currentActivity = "starting";

// A floating-point exception that reaches the host is a failure of the
// library's guard; report it instead of letting Windows end the process with
// an opaque status.
inline LONG CALLBACK OnException(EXCEPTION_POINTERS *exception) {
    const DWORD code = exception->ExceptionRecord->ExceptionCode;
    switch (code) {
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
    case 0xC00002B4:  // STATUS_FLOAT_MULTIPLE_FAULTS (SSE)
    case 0xC00002B5:  // STATUS_FLOAT_MULTIPLE_TRAPS (SSE)
        std::printf("FAIL: floating-point exception 0x%08lx raised into the host while %s\n",
                    static_cast<unsigned long>(code), currentActivity);
        std::fflush(stdout);
        ExitProcess(3);
    default:
        return EXCEPTION_CONTINUE_SEARCH;
    }
}

// The state a host runs in when it leaves everything alone: the standard one.
inline void EnterStandardState() {
    fpstate::State state = fpstate::Read();
    state.mxcsr = fpstate::StandardMxcsr;
    state.x87Control = fpstate::StandardX87Control;
    state.x87Status = static_cast<std::uint16_t>(state.x87Status & ~0x80FFu);
    fpstate::Write(state);
}

// A function resolved by name, as the pointer type the host calls it through.
template <typename Function>
Function Resolve(HMODULE module, const char *name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

#if defined(__i386__)
// Calls a function of four 4-byte arguments by hand, the way a C caller
// does, from a stack that is 4- but not 16-byte aligned (all that 32-bit
// Windows code promises), and returns how many bytes of arguments the callee
// removed: 0 under the C calling convention, 16 under stdcall.
__attribute__((noinline)) inline long BytesRemovedByCallee(const void *function,
                                                           std::uintptr_t first,
                                                           std::uintptr_t second,
                                                           std::uintptr_t third,
                                                           std::uintptr_t fourth) {
    long removed;
    // Only registers carry the arguments into the block: the stack pointer
    // moves inside it, so no operand may be addressed relative to it.
    __asm__ volatile(
        "movl %%esp, %%esi\n\t"
        "andl $-16, %%esp\n\t"
        "subl $4, %%esp\n\t"
        "pushl %%eax\n\t"  // fourth
        "pushl %%edi\n\t"  // third
        "pushl %%edx\n\t"  // second
        "pushl %%ecx\n\t"  // first
        "call *%%ebx\n\t"
        // eax = stack pointer after the call - stack pointer before the
        // pushes + 16: 0 when the arguments are still on the stack.
        "movl %%esi, %%eax\n\t"
        "andl $-16, %%eax\n\t"
        "subl $4, %%eax\n\t"
        "negl %%eax\n\t"
        "addl %%esp, %%eax\n\t"
        "addl $16, %%eax\n\t"
        "movl %%esi, %%esp\n\t"
        : "=a"(removed), "+c"(first), "+d"(second)
        : "0"(fourth), "D"(third), "b"(function)
        : "esi", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7",
          "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
    return removed;
}
#endif

}  // namespace host

#endif
