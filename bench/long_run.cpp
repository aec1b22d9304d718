// One call on a long random walk: prints the time per sample and how much the
// process's resident memory grew during the call (the input and output
// arrays are in place beforehand), to show that the cost is linear in the
// count and the memory flat. Usage: long_run COUNT [SHARPEN]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ostrivane.h"
#include "series.h"

namespace {

// The process's resident memory now, from /proc (Linux).
long ResidentKiB() {
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
    std::fclose(status);
    return kib;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: long_run COUNT [SHARPEN]\n");
        return 2;
    }
    const long count = std::strtol(argv[1], nullptr, 10);
    const int sharpen = argc > 2 ? std::atoi(argv[2]) : 0;
    if (count <= 0 || count > 2147483647L) {
        std::fprintf(stderr, "long_run: COUNT must be 1..2147483647\n");
        return 2;
    }
    const auto input = series::RandomWalk(1, static_cast<std::size_t>(count));
    std::vector<float> output(input.size(), 1.0f);  // touched, so already resident
    // A short call first maps the library's code and stack pages.
    Ostrivane(input.data(), sharpen, count < 1000 ? static_cast<int>(count) : 1000, output.data());
    // The first reads of the clock and of /proc map pages of their own;
    // they are done before the measurement, not during it.
    std::chrono::steady_clock::now();
    ResidentKiB();
    const long before = ResidentKiB();
    const auto start = std::chrono::steady_clock::now();
    Ostrivane(input.data(), sharpen, static_cast<int>(count), output.data());
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const long after = ResidentKiB();
    std::printf("count %ld sharpen %d: %.3f s, %.2f ns/sample, resident memory grew by %ld KiB during the call\n",
                count, sharpen, elapsed.count(), elapsed.count() * 1e9 / static_cast<double>(count),
                after - before);
    return 0;
}
