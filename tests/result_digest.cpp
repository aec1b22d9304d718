// Prints one line per series of the test battery and mode: its length, the
// sharpen flag and an FNV-1a hash of the result bits. Builds that compute the
// same bits print the same text.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ostrivane.h"
#include "series.h"

int main() {
    std::uint64_t total = 1469598103934665603ULL;
    for (const auto &input : series::Battery()) {
        for (int sharpen : {0, 1}) {
            std::vector<float> output(input.size());
            Ostrivane(input.data(), sharpen, static_cast<int>(input.size()), output.data());
            std::uint64_t hash = 1469598103934665603ULL;
            for (float value : output) {
                std::uint32_t bits;
                std::memcpy(&bits, &value, sizeof bits);
                for (int byte = 0; byte < 4; ++byte) {
                    hash = (hash ^ ((bits >> (8 * byte)) & 0xffu)) * 1099511628211ULL;
                    total = (total ^ ((bits >> (8 * byte)) & 0xffu)) * 1099511628211ULL;
                }
            }
            std::printf("%zu %d %016llx\n", input.size(), sharpen,
                        static_cast<unsigned long long>(hash));
        }
    }
    std::printf("total %016llx\n", static_cast<unsigned long long>(total));
    return 0;
}
