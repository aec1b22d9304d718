// Writes the conformance vectors for the Windows test host: input series and
// the results this platform's build of the library gives for them.
// Usage: write_windows_vectors FILE
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ostrivane.h"
#include "series.h"
#include "vectors.h"

namespace {

vectors::Case Estimated(std::string label, const std::vector<float> &input, int sharpen) {
    vectors::Case c;
    c.label = std::move(label);
    c.sharpen = sharpen;
    c.input = input;
    c.expected.assign(input.size(), 0.0f);
    Ostrivane(input.data(), sharpen, static_cast<int>(input.size()), c.expected.data());
    return c;
}

// 100 + 5 sin(2 pi i / 20), the series of the worked example.
std::vector<float> WorkedExample(std::size_t length) {
    std::vector<float> s(length);
    for (std::size_t i = 0; i < length; ++i)
        s[i] = static_cast<float>(
            100.0 + 5.0 * std::sin(2.0 * 3.14159265358979323846 * static_cast<double>(i) / 20.0));
    return s;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_windows_vectors FILE\n");
        return 2;
    }
    std::vector<vectors::Case> cases;
    const auto both = [&](const std::string &label, const std::vector<float> &input) {
        cases.push_back(Estimated(label, input, 0));
        cases.push_back(Estimated(label, input, 1));
    };

    both("worked example", WorkedExample(8));
    both("worked example, 600 samples", WorkedExample(600));
    const auto battery = series::Battery();
    for (std::size_t i = 0; i < battery.size(); ++i)
        both("battery series " + std::to_string(i + 1), battery[i]);
    for (std::size_t length = 1; length <= 5; ++length)
        both("walk of " + std::to_string(length) + " samples", series::RandomWalk(length, length));

    // Random walks of random length, level and step size: many spectra, and
    // so many powers to cube when sharpening.
    series::Random shape(2024);
    for (std::uint64_t seed = 1000; seed < 1200; ++seed) {
        const std::size_t length = 1 + static_cast<std::size_t>(shape.Next() % 2500);
        const double scale = std::pow(10.0, static_cast<double>(shape.Next() % 7) - 3.0);
        both("walk seed " + std::to_string(seed),
             series::RandomWalk(seed, length, 100.0 * scale, scale));
    }

    // Every sharpen value other than 1 means "do not sharpen"; these make
    // sure the flag crosses the boundary intact.
    const auto walk = series::RandomWalk(31, 700);
    for (int sharpen : {2, -1, INT_MIN, INT_MAX})
        cases.push_back(Estimated("sharpen " + std::to_string(sharpen), walk, sharpen));

    std::string error;
    if (!vectors::Write(argv[1], cases, error)) {
        std::fprintf(stderr, "write_windows_vectors: %s\n", error.c_str());
        return 1;
    }
    std::size_t samples = 0;
    for (const auto &c : cases) samples += c.input.size();
    std::printf("write_windows_vectors: %zu cases, %zu samples -> %s\n", cases.size(), samples,
                argv[1]);
    return 0;
}
