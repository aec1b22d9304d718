// Compares two builds of the shared library on a noisy machine: it loads
// both, calls them in turn on the same 2*10^5-sample random walk, and prints
// each one's least time per sample over the calls, and their ratio. Taking
// turns exposes both to the same load, and the least time is the one least
// disturbed by it, so a few per cent show even when the medians of separate
// runs drift by more.
//
//     taskset -c 14 build/bench/compare_libraries OLD.so NEW.so [calls [sharpen]]
//
// Both libraries must compute the same result bits; a difference is reported
// and fails the run.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "series.h"

namespace {

using Estimator = void (*)(const float *, int, int, float *);

Estimator Load(const char *path) {
    // RTLD_LOCAL keeps the two copies of the same symbol apart.
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "compare_libraries: %s\n", dlerror());
        std::exit(2);
    }
    void *symbol = dlsym(library, "Ostrivane");
    if (symbol == nullptr) {
        std::fprintf(stderr, "compare_libraries: %s has no Ostrivane\n", path);
        std::exit(2);
    }
    Estimator estimator;
    std::memcpy(&estimator, &symbol, sizeof estimator);
    return estimator;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: compare_libraries OLD.so NEW.so [calls [sharpen]]\n");
        return 2;
    }
    const int calls = argc > 3 ? std::atoi(argv[3]) : 30;
    const int sharpen = argc > 4 ? std::atoi(argv[4]) : 0;
    const int length = 200000;
    const std::vector<float> input = series::RandomWalk(1, length);
    const Estimator estimators[2] = {Load(argv[1]), Load(argv[2])};
    std::vector<float> outputs[2] = {std::vector<float>(length), std::vector<float>(length)};
    double least[2] = {1e300, 1e300};
    for (int call = 0; call < calls; ++call)
        for (int which = 0; which < 2; ++which) {
            const auto start = std::chrono::steady_clock::now();
            estimators[which](input.data(), sharpen, length, outputs[which].data());
            const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
            if (spent.count() / length < least[which]) least[which] = spent.count() / length;
        }
    if (std::memcmp(outputs[0].data(), outputs[1].data(), length * sizeof(float)) != 0) {
        std::fprintf(stderr, "compare_libraries: the two libraries give different results\n");
        return 1;
    }
    std::printf("sharpen %d, least of %d calls: old %.1f ns/sample, new %.1f ns/sample, new/old %.3f\n",
                sharpen, calls, least[0], least[1], least[1] / least[0]);
    return 0;
}
