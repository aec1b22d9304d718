// The per-call working state, the loop that feeds the samples, oldest first,
// through the stages a block at a time, and the choice of the kernels.
#include <cstring>

#include "estimator.h"

namespace ostrivane {

void ResetWorkingState(WorkingState &state) {
    std::memset(&state, 0, sizeof state);  // all-zero bits are +0.0 in IEEE-754
}

bool CodePathSupported(CodePath path) {
    switch (path) {
        case CodePath::Plain:
            return true;
#if defined(__x86_64__) || defined(__i386__)
        case CodePath::Sse2:
            // Reads the processor model libgcc fills in once at load time.
            __builtin_cpu_init();
            return __builtin_cpu_supports("sse2");
        case CodePath::Avx:
            // libgcc also checks that the operating system saves the
            // 256-bit registers.
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx");
#elif defined(__wasm_simd128__)
        // The SSE2 kernels as WebAssembly SIMD (kernels_sse2.cpp): a module
        // built with SIMD only runs where the engine has it.
        case CodePath::Sse2:
            return true;
#endif
        default:
            return false;
    }
}

CodePath FastestCodePath() {
    if (CodePathSupported(CodePath::Avx)) return CodePath::Avx;
    if (CodePathSupported(CodePath::Sse2)) return CodePath::Sse2;
    return CodePath::Plain;
}

const KernelSet &KernelsFor(CodePath path) {
    switch (path) {
#if defined(__x86_64__) || defined(__i386__)
        case CodePath::Avx: return AvxKernels;
        case CodePath::Sse2: return Sse2Kernels;
#elif defined(__wasm_simd128__)
        case CodePath::Sse2: return Sse2Kernels;
#endif
        default: return PlainKernels;
    }
}

void AdvanceBlock(WorkingState &state, int count) {
    // The newest values of the block become the history of the next one; the
    // ranges overlap when the block is short.
    std::memmove(&state.filtered[BlockLength], &state.filtered[BlockLength - count],
                 HistoryDepth * sizeof state.filtered[0]);
    std::memmove(&state.windowSum[BlockLength], &state.windowSum[BlockLength - count],
                 MaxLag * sizeof state.windowSum[0]);
    std::memmove(&state.windowSpread[BlockLength], &state.windowSpread[BlockLength - count],
                 MaxLag * sizeof state.windowSpread[0]);
}

void RunStages(WorkingState &state, const KernelSet &kernels, const float *input, int sharpen,
               int count, float *output) {
    // Every input of the block is read before any result is written, so
    // input and output may be the same array.
    FilterBlock(state, input, count);
    PrepareCorrelations(state, count);
    kernels.correlateAndTransform(state, count);
    KeepNewestCorrelations(state, count);
    EstimateBlock(state, kernels, sharpen, count, output);
}

void ProcessBlock(WorkingState &state, const KernelSet &kernels, const float *input, int sharpen,
                  int count, float *output) {
    RunStages(state, kernels, input, sharpen, count, output);
    AdvanceBlock(state, count);
}

void RunSampleLoopOn(CodePath path, const float *input, int sharpen, int count, float *output) {
    const KernelSet &kernels = KernelsFor(path);
    WorkingState state;
    ResetWorkingState(state);
    // Counting what is done, never past count, works for every int count,
    // INT_MAX included; count <= 0 runs nothing.
    for (int done = 0; done < count;) {
        const int length = count - done < BlockLength ? count - done : BlockLength;
        ProcessBlock(state, kernels, input + done, sharpen, length, output + done);
        done += length;
    }
}

void RunSampleLoop(const float *input, int sharpen, int count, float *output) {
    RunSampleLoopOn(FastestCodePath(), input, sharpen, count, output);
}

}  // namespace ostrivane
