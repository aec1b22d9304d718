// One long call of the export. Prints the series length, the call's time and
// time per sample, the size of the caller's two arrays, the process's peak
// resident memory, and the resident memory just before and just after the
// call; then whether every result was 0 or within 8..48. long_run.sh runs it
// at several lengths: the time per sample stays the same when the time is
// linear, and peak minus arrays stays the same when the call needs no memory
// that grows with the series.
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ostrivane.h"

namespace {

// Peak resident memory of the process in KiB, from the kernel's high-water
// mark (whose bookkeeping may lag by some hundred KiB).
long PeakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Resident memory now in KiB, counted exactly from the page tables.
long ResidentKiB() {
    FILE *file = std::fopen("/proc/self/smaps_rollup", "r");
    if (file == nullptr) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, file) != nullptr)
        if (std::strncmp(line, "Rss:", 4) == 0) kib = std::atol(line + 4);
    std::fclose(file);
    return kib;
}

// A random walk about 100 from a fixed seed (splitmix64), the same on every run.
void FillWalk(std::vector<float> &series) {
    std::uint64_t state = 12345;
    double level = 100.0;
    for (float &x : series) {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        level += static_cast<double>(static_cast<std::int64_t>(z >> 11) - (1LL << 52)) /
                 static_cast<double>(1LL << 52);
        x = static_cast<float>(level);
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SAMPLES SHARPEN\n", argv[0]);
        return 2;
    }
    const long long length = std::atoll(argv[1]);
    const int sharpen = std::atoi(argv[2]);
    if (length < 1 || length > 2147483647LL) {
        std::fprintf(stderr, "SAMPLES must be 1..2147483647\n");
        return 2;
    }
    std::vector<float> input(static_cast<std::size_t>(length));
    std::vector<float> output(input.size(), -1.0f);  // written, so resident before the call
    FillWalk(input);
    // A short call first brings the library's code and tables into memory,
    // and one measurement brings in what measuring needs, so that the long
    // call is measured on its own.
    Ostrivane(input.data(), sharpen, static_cast<int>(length < 1000 ? length : 1000), output.data());
    (void)ResidentKiB();
    (void)std::chrono::steady_clock::now();

    const long before = ResidentKiB();
    const auto start = std::chrono::steady_clock::now();
    Ostrivane(input.data(), sharpen, static_cast<int>(length), output.data());
    const auto stop = std::chrono::steady_clock::now();
    const long after = ResidentKiB();
    const long peak = PeakResidentKiB();

    bool inRange = true;
    for (float r : output) inRange = inRange && (r == 0.0f || (r >= 8.0f && r <= 48.0f));
    const double seconds = std::chrono::duration<double>(stop - start).count();
    const long long arraysKiB = 2 * length * static_cast<long long>(sizeof(float)) / 1024;
    std::printf("%lld %d %.3f %.1f %lld %ld %ld %ld %s\n", length, sharpen, seconds,
                seconds * 1e9 / static_cast<double>(length), arraysKiB, peak, before, after,
                inRange ? "ok" : "OUT-OF-RANGE");
    return inRange ? 0 : 1;
}
