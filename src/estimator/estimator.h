// Private interface of the estimator: the constants, the per-call working
// state and the stages of the per-sample computation. Not installed.
//
// The samples go through the stages a block at a time: the filter runs over
// the whole block, then the correlations of every sample of the block are
// computed, then the transform treats the block's correlations as one matrix.
// Each value is still computed by exactly the operations, in exactly the
// order, of the per-sample formulas, so blocking changes no result bit; it
// only lets the transform keep its partial sums in registers across several
// samples.
#ifndef OSTRIVANE_ESTIMATOR_H
#define OSTRIVANE_ESTIMATOR_H

#include <cstdint>

// The vector kernels keep a register group's sums in registers, which takes
// the loops over the group's samples unrolled, whatever the optimisation level.
#if defined(__GNUC__)
#define OSTRIVANE_UNROLL _Pragma("GCC unroll 8")
#else
#define OSTRIVANE_UNROLL
#endif

namespace ostrivane {

constexpr int MinPeriod = 8;          // shortest period of the spectrum
constexpr int MaxPeriod = 48;         // longest period of the spectrum
constexpr int MaxLag = 48;            // largest correlation lag; last lag of the transform
constexpr int FirstSpectrumLag = 3;   // first lag entering the transform
constexpr int CorrelationWindow = 3;  // sample pairs per correlation
constexpr int HighPassPeriod = 48;    // cut-off period of the high-pass filter
constexpr int SmootherPeriod = 8;     // critical period of the smoother
constexpr double PowerThreshold = 0.25;

// Angles are written in degrees; this is pi cut to ten decimals over 180.
constexpr double DegreesToRadians = 3.1415926535 / 180.0;

constexpr int PeriodCount = MaxPeriod - MinPeriod + 1;           // 41
constexpr int SpectrumLagCount = MaxLag - FirstSpectrumLag + 1;  // 46
// Periods of the transform tables, rounded up to a whole number of 4-wide vectors.
constexpr int PaddedPeriodCount = (PeriodCount + 3) / 4 * 4;  // 44

// The correlation of the newest sample reads the filtered values of up to
// MaxLag + CorrelationWindow - 1 samples earlier; nothing older is ever read,
// so that is all the filtered history kept.
constexpr int HistoryDepth = MaxLag + CorrelationWindow - 1;  // 50

// Samples per block. A block's correlation and power rows take about 800
// bytes a sample; 48 keeps the whole working state near 40 KiB, in the first
// level cache and well under the 64 KiB of stack a call may use.
constexpr int BlockLength = 48;

// Lags 1..MaxLag of one sample's correlations, at [lag - 1]: twelve 4-wide
// vectors. Lag 0 is always 1 when it is computable and is never transformed,
// so it is kept only in WorkingState::correlation.
constexpr int LagRowLength = MaxLag;

static_assert(PaddedPeriodCount <= 64, "a 64-bit mask holds one bit per period");
static_assert(LagRowLength % 4 == 0, "the correlation rows are whole 4-wide vectors");

// The instruction sets the kernels are written for. Every path computes the
// same bits; Plain is portable C++ and the only one off x86.
enum class CodePath { Plain, Sse2, Avx };

// Every working value of one call. It lives on the caller's stack; nothing
// in it outlives the call.
//
// The per-sample arrays of a block are stored newest first: the filtered
// value of the block's sample j (counted from 0, oldest first) sits at
// filtered[BlockLength - 1 - j], and the values before the block follow it.
// From that position, index i reads the value of i samples earlier, just
// like a history that is shifted after every sample, but only a block's
// worth of entries moves, once per block.
//
// The record is aligned to a cache line, and so are the block's correlation
// and power rows, which the transform and the smoothing read and write a
// whole vector at a time: the short arrays before them would otherwise leave
// every other vector split across two lines, which costs a second load or
// store. 32-bit Windows only guarantees 4-byte alignment of the stack, which
// the compiler then fixes up for this record alone.
struct alignas(64) WorkingState {
    // Band-limiting filter.
    double previousInput;     // the sample before the next one (0 before the first)
    double highPass;          // high-pass output of the newest sample
    double previousHighPass;  // high-pass output of the sample before it
    // Filtered values, newest first: the block's samples, then HistoryDepth older ones.
    double filtered[BlockLength + HistoryDepth];

    // Sums of the three-sample window that ends at each sample, newest first
    // like `filtered`. A lag-L correlation's older window is the window that
    // ended L samples earlier, with the same values added in the same order,
    // so its sums are these, computed once per sample.
    double windowSum[BlockLength + MaxLag];     // Sx = x0 + x1 + x2
    double windowSpread[BlockLength + MaxLag];  // M * Sxx - Sx * Sx

    // Correlations at lags 1..MaxLag, at [lag - 1], each kept from the last
    // sample whose windows allowed it; after a block, the newest sample's.
    // Lag 0 is 1 whenever it is computable and feeds nothing, so it is not
    // computed at all.
    double correlation[LagRowLength];
    // The correlations of each sample of the block at lags 1..MaxLag.
    alignas(64) double correlationRows[BlockLength][LagRowLength];

    // Per sample of the block, first the transform's squared magnitude of
    // every period, at [P - MinPeriod], then, in place, the smoothed power.
    alignas(64) double powerRows[BlockLength][PaddedPeriodCount];
    double peakPower[BlockLength];        // the largest smoothed power of each sample
    std::uint64_t candidates[BlockLength];  // bit P - MinPeriod: the period may reach the threshold

    double smoothedPower[PaddedPeriodCount];    // of the newest sample, at [P - MinPeriod]
    double previousDominantPeriod;  // the newest sample's result, which the next one falls back on
};

// The filtered value of `samplesBack` samples before the next block's first
// sample, between blocks (samplesBack 0 is the newest filtered value).
inline double FilteredHistory(const WorkingState &state, int samplesBack) {
    return state.filtered[BlockLength + samplesBack];
}

// The sums of the three-sample window whose newest filtered value is x[0]
// and whose oldest is x[2]: Sx = x0 + x1 + x2 and M Sxx - Sx Sx, each sum
// starting from 0 and adding its terms in this order.
inline void WindowSums(const double *x, double &sum, double &spread) {
    static_assert(CorrelationWindow == 3, "the window sums are written out for 3 pairs");
    const double m = CorrelationWindow;
    const double sx = 0.0 + x[0] + x[1] + x[2];
    const double sxx = 0.0 + x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
    sum = sx;
    spread = m * sxx - sx * sx;
}

// The vector kernels of one instruction set (kernels_*.cpp). Each works on
// the first `count` samples of the current block.
struct KernelSet {
    // correlationRows from filtered, windowSum and windowSpread, then
    // powerRows = the squared magnitudes of their transform. (One entry, so
    // that a kernel set is free to schedule the two together.)
    void (*correlateAndTransform)(WorkingState &state, int count);
    // powerRows smoothed in place, smoothedPower advanced, and per sample
    // the peak and the periods whose smoothed power is at least
    // screenRatio * peak (none when the peak is 0).
    void (*smoothAndScreen)(WorkingState &state, int count, double screenRatio);
    // For sharpening, after smoothAndScreen: the candidates' entries of
    // powerRows replaced by their scaled power cubed, (smoothed / peak)^3;
    // the other entries are unspecified afterwards.
    void (*scaleAndCube)(WorkingState &state, int count);
};

extern const KernelSet PlainKernels;
extern const KernelSet Sse2Kernels;  // x86, and WebAssembly with SIMD
// kernels_plain.cpp: scaleAndCube one period at a time, for Plain and Sse2.
void ScaleAndCubeScalar(WorkingState &state, int count);
extern const KernelSet AvxKernels;  // x86 only

// sample_loop.cpp
void ResetWorkingState(WorkingState &state);
bool CodePathSupported(CodePath path);  // built in, and the CPU runs it
CodePath FastestCodePath();
const KernelSet &KernelsFor(CodePath path);
// Runs one block of 1..BlockLength samples through every stage, then
// moves its newest values to where the next block reads its history.
void ProcessBlock(WorkingState &state, const KernelSet &kernels, const float *input, int sharpen,
                  int count, float *output);
// The stages alone, without that move: the state then holds the block's
// results but cannot take another block.
void RunStages(WorkingState &state, const KernelSet &kernels, const float *input, int sharpen,
               int count, float *output);
void RunSampleLoop(const float *input, int sharpen, int count, float *output);
void RunSampleLoopOn(CodePath path, const float *input, int sharpen, int count, float *output);

// filter.cpp: filtered values of the block's samples, and the filter state.
void FilterBlock(WorkingState &state, const float *input, int count);

// correlation.cpp: the window sums of the block's samples, before the kernel
// computes the correlations; then correlation[] of the newest sample.
void PrepareCorrelations(WorkingState &state, int count);
void KeepNewestCorrelations(WorkingState &state, int count);

// spectrum.cpp: from the block's squared magnitudes, the smoothed spectrum
// of every sample and its result.
void EstimateBlock(WorkingState &state, const KernelSet &kernels, int sharpen, int count,
                   float *output);

// sample_loop.cpp: moves the newest values of the block to where the next
// block reads its history.
void AdvanceBlock(WorkingState &state, int count);

// carried_state.cpp: what of the working state passes from one block to the
// next. Everything else is rewritten by each block before it is read.
//
// Copies the values the next block reads from `from` into `to`, a record
// whose block machinery was reset; the rest of `to` is left as it was.
void CopyCarriedState(const WorkingState &from, WorkingState &to);
// Prepares an uninitialised record to run one sample's stages (RunStages
// with count 1) from the state `from` stands in: what peeking needs.
void PrepareScratchForOneSample(const WorkingState &from, WorkingState &scratch);
// The window sums between blocks are those of the filtered history, so a
// state rebuilt from its filtered history computes them again, with the
// same operations as the block that first formed them.
void RestoreWindowSums(WorkingState &state);

}  // namespace ostrivane

#endif
