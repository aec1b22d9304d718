// The native side of the JavaScript benchmark (js/bench/run.sh): the same
// series, read from a file of float32 samples, through the library's call
// on its fastest kernels, on the SSE2 ones (which the WebAssembly SIMD build
// compiles) and on the plain ones (the plain build's), and through the
// stream a sample at a time. Prints one line
// per measurement, "name ns_per_sample", the least of the repetitions, and
// writes the results of the SSE2 call for the comparison of bits.
// Usage: native_walk SAMPLES.f32 RESULTS_PREFIX REPETITIONS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "estimator.h"
#include "ostrivane.h"
#include "ostrivane_stream.h"

namespace {

template <class Work>
double LeastNanoseconds(int repetitions, std::size_t samples, Work work) {
    double least = 1e300;
    for (int r = 0; r < repetitions; ++r) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        least = std::min(least, took.count() / static_cast<double>(samples));
    }
    return least;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: native_walk SAMPLES.f32 RESULTS_PREFIX REPETITIONS\n");
        return 2;
    }
    std::FILE *file = std::fopen(argv[1], "rb");
    if (!file) return 1;
    std::vector<float> input;
    float value;
    while (std::fread(&value, sizeof value, 1, file) == 1) input.push_back(value);
    std::fclose(file);
    const int count = static_cast<int>(input.size());
    const int repetitions = std::stoi(argv[3]);
    std::vector<float> output(input.size());
    for (int sharpen = 0; sharpen <= 1; ++sharpen) {
        const std::string mode = sharpen ? "sharpen" : "plain";
        std::printf("native_fastest_%s %.1f\n", mode.c_str(), LeastNanoseconds(repetitions, input.size(), [&] {
            Ostrivane(input.data(), sharpen, count, output.data());
        }));
        std::printf("native_plain_kernels_%s %.1f\n", mode.c_str(), LeastNanoseconds(repetitions, input.size(), [&] {
            ostrivane::RunSampleLoopOn(ostrivane::CodePath::Plain, input.data(), sharpen, count, output.data());
        }));
        std::printf("native_sse2_kernels_%s %.1f\n", mode.c_str(), LeastNanoseconds(repetitions, input.size(), [&] {
            ostrivane::RunSampleLoopOn(ostrivane::CodePath::Sse2, input.data(), sharpen, count, output.data());
        }));
        const std::string path = std::string(argv[2]) + mode + ".f32";
        std::FILE *results = std::fopen(path.c_str(), "wb");
        if (!results || std::fwrite(output.data(), sizeof(float), output.size(), results) != output.size()) return 1;
        std::fclose(results);
        std::printf("native_stream_push_%s %.1f\n", mode.c_str(), LeastNanoseconds(repetitions, input.size(), [&] {
            OstrivaneStream *stream = ostrivane_stream_new(sharpen);
            for (int i = 0; i < count; ++i) output[static_cast<std::size_t>(i)] = ostrivane_stream_push(stream, input[static_cast<std::size_t>(i)]);
            ostrivane_stream_free(stream);
        }));
    }
    return 0;
}
