// A Windows benchmark host: loads Ostrivane.dll by name, resolves the export
// and times it on the same random walks as bench/bench_estimator, in
// nanoseconds per sample (the median of several calls). It also prints a
// hash of the results, to compare with what the Linux library computes.
//
// Usage: bench_host.exe [path\to\Ostrivane.dll]
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../../include/ostrivane.h"
#include "../../tests/series.h"

namespace {

using OstrivaneFunction = void(OSTRIVANE_CALL *)(const float *, int, int, float *);

double Seconds() {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Median ns per sample over `repetitions` rounds of `calls` calls each.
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
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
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
    const char *path = argc > 1 ? argv[1] : "Ostrivane.dll";
    HMODULE module = LoadLibraryA(path);
    if (module == nullptr) {
        std::fprintf(stderr, "bench_host: cannot load %s (error %lu)\n", path, GetLastError());
        return 1;
    }
    auto estimate = reinterpret_cast<OstrivaneFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "Ostrivane")));
    if (estimate == nullptr) {
        std::fprintf(stderr, "bench_host: %s has no export named Ostrivane\n", path);
        return 1;
    }
    const auto walk = series::RandomWalk(1, 1000000);
    const std::vector<float> call(walk.begin(), walk.begin() + 256);
    std::printf("%d-bit host, %s\n", static_cast<int>(sizeof(void *) * 8), path);
    for (int sharpen : {0, 1}) {
        std::vector<float> output(walk.size());
        estimate(walk.data(), sharpen, static_cast<int>(walk.size()), output.data());
        const double steady = NanosecondsPerSample(estimate, walk, sharpen, 1, 5);
        const double perCall = NanosecondsPerSample(estimate, call, sharpen, 2000, 5) * 256;
        std::printf("sharpen %d: 1e6-sample walk %.2f ns/sample; 256-sample call %.0f ns; results hash %016llx\n",
                    sharpen, steady, perCall, static_cast<unsigned long long>(Hash(output)));
    }
    FreeLibrary(module);
    return 0;
}
