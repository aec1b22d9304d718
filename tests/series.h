// Deterministic test series. The generator is specified here (splitmix64) so
// that every platform, the Windows test hosts included, builds the same bits.
#ifndef OSTRIVANE_TESTS_SERIES_H
#define OSTRIVANE_TESTS_SERIES_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace series {

class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform in [-1, 1), exactly representable, no libm involved.
    double Uniform() {
        return static_cast<double>(static_cast<std::int64_t>(Next() >> 11) - (1LL << 52)) /
               static_cast<double>(1LL << 52);
    }

private:
    std::uint64_t state_;
};

inline std::vector<float> RandomWalk(std::uint64_t seed, std::size_t length, double start = 100.0,
                                     double step = 1.0) {
    Random random(seed);
    std::vector<float> out(length);
    double level = start;
    for (auto &x : out) {
        level += step * random.Uniform();
        x = static_cast<float>(level);
    }
    return out;
}

// level + amplitude * sin(2 pi (i + phase) / period), rounded to float.
inline std::vector<float> Sinusoid(double period, std::size_t length, double phase = 0.0,
                                   double level = 100.0, double amplitude = 5.0) {
    std::vector<float> out(length);
    for (std::size_t i = 0; i < length; ++i) {
        out[i] = static_cast<float>(
            level + amplitude * std::sin(2.0 * 3.14159265358979323846 *
                                         (static_cast<double>(i) + phase) / period));
    }
    return out;
}

// Random bit patterns: every float, NaN, infinities and subnormals included.
inline std::vector<float> RandomBits(std::uint64_t seed, std::size_t length) {
    Random random(seed);
    std::vector<float> out(length);
    for (auto &x : out) {
        const auto bits = static_cast<std::uint32_t>(random.Next() >> 32);
        static_assert(sizeof bits == sizeof x, "float is 32 bits");
        std::memcpy(&x, &bits, sizeof x);
    }
    return out;
}

// A battery of series that exercise every branch of the estimator: walks at
// several scales, cycles, flat stretches, steps, extremes and non-finite
// samples. Used to compare implementations bit for bit.
inline std::vector<std::vector<float>> Battery() {
    std::vector<std::vector<float>> all;
    for (std::uint64_t seed = 1; seed <= 12; ++seed)
        all.push_back(RandomWalk(seed, 600, 100.0, 0.05 * static_cast<double>(seed)));
    all.push_back(RandomWalk(99, 3000, 1e6, 1000.0));
    all.push_back(RandomWalk(98, 800, 0.0, 1e-30));
    all.push_back(RandomWalk(97, 800, 3e38, 1e36));
    for (double period : {8.0, 10.0, 13.5, 20.0, 31.0, 40.0, 48.0, 60.0})
        all.push_back(Sinusoid(period, 500, period / 7.0));
    std::vector<float> flat(300, 42.0f);
    for (std::size_t i = 150; i < 300; ++i) flat[i] = 43.0f;
    all.push_back(flat);
    all.push_back(std::vector<float>(200, 0.0f));
    auto withNaN = RandomWalk(5, 400);
    withNaN[250] = std::numeric_limits<float>::quiet_NaN();
    all.push_back(withNaN);
    auto withInf = RandomWalk(6, 400);
    withInf[100] = std::numeric_limits<float>::infinity();
    all.push_back(withInf);
    auto withDenormals = RandomWalk(7, 400, 0.0, 1e-42);
    all.push_back(withDenormals);
    for (std::uint64_t seed = 20; seed < 24; ++seed) all.push_back(RandomBits(seed, 200));
    return all;
}

}  // namespace series

#endif
