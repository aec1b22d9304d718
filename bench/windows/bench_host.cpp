// A benchmark host: loads the library by file name, resolves the export and
// times it on the same random walks as bench/bench_estimator, in nanoseconds
// per sample (the least of several rounds: on a shared machine the others
// carry whatever else ran at the time), and prints a hash of the
// results. Built for Windows it times Ostrivane.dll, under Wine here; built
// for Linux it times libostrivane.so the same way, so that bench/windows/run.sh
// can compare the two with one method, one right after the other.
//
// Usage: bench_host LIBRARY
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../../include/ostrivane.h"
#include "../../tests/series.h"

namespace {

using OstrivaneFunction = void(OSTRIVANE_CALL *)(const float *, int, int, float *);

double Seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

OstrivaneFunction Load(const char *path) {
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(path);
    if (module == nullptr) return nullptr;
    return reinterpret_cast<OstrivaneFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "Ostrivane")));
#else
    void *module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return nullptr;
    return reinterpret_cast<OstrivaneFunction>(dlsym(module, "Ostrivane"));
#endif
}

// The least ns per sample of `repetitions` rounds of `calls` calls each.
double NanosecondsPerSample(OstrivaneFunction estimate, const std::vector<float> &input, int sharpen,
                            int calls, int repetitions) {
    std::vector<float> output(input.size());
    std::vector<double> rounds;
    for (int r = 0; r < repetitions; ++r) {
        const double start = Seconds();
        for (int c = 0; c < calls; ++c)
            estimate(input.data(), sharpen, static_cast<int>(input.size()), output.data());
        rounds.push_back((Seconds() - start) * 1e9 / (static_cast<double>(calls) * input.size()));
    }
    return *std::min_element(rounds.begin(), rounds.end());
}

std::uint64_t Hash(const std::vector<float> &values) {
    std::uint64_t hash = 1469598103934665603ULL;
    for (float value : values) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        for (int byte = 0; byte < 4; ++byte) hash = (hash ^ ((bits >> (8 * byte)) & 0xffu)) * 1099511628211ULL;
    }
    return hash;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_host LIBRARY\n");
        return 2;
    }
    const char *path = argv[1];
    const OstrivaneFunction estimate = Load(path);
    if (estimate == nullptr) {
        std::fprintf(stderr, "bench_host: cannot load %s or find its export Ostrivane\n", path);
        return 1;
    }
    const auto walk = series::RandomWalk(1, 1000000);
    const std::vector<float> call(walk.begin(), walk.begin() + 256);
    std::printf("%d-bit host, %s\n", static_cast<int>(sizeof(void *) * 8), path);
    for (int sharpen : {0, 1}) {
        std::vector<float> output(walk.size());
        estimate(walk.data(), sharpen, static_cast<int>(walk.size()), output.data());
        const double steady = NanosecondsPerSample(estimate, walk, sharpen, 1, 7);
        const double perCall = NanosecondsPerSample(estimate, call, sharpen, 2000, 7) * 256;
        std::printf("sharpen %d: 1e6-sample walk %.2f ns/sample; 256-sample call %.0f ns; results hash %016llx\n",
                    sharpen, steady, perCall, static_cast<unsigned long long>(Hash(output)));
    }
    return 0;
}
