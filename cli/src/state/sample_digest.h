// A digest of the samples a saved state has taken, in order, so that the
// next run can tell that its first rows are still those samples: a changed,
// added or removed row, another column or another file changes it. It is
// 64-bit FNV-1a over each sample's IEEE-754 bits as four little-endian
// bytes, which continues from a saved value as new samples come, so it costs
// no second pass over the input.
#ifndef OSTRIVANE_CLI_SAMPLE_DIGEST_H
#define OSTRIVANE_CLI_SAMPLE_DIGEST_H

#include <cstdint>
#include <cstring>

namespace cli {

class SampleDigest {
public:
    static constexpr std::uint64_t Start = 0xcbf29ce484222325u;  // FNV-1a's offset basis

    explicit SampleDigest(std::uint64_t value = Start) : value_(value) {}

    void Add(float sample) {
        std::uint32_t bits;
        std::memcpy(&bits, &sample, sizeof bits);
        for (int shift = 0; shift < 32; shift += 8) {
            value_ = (value_ ^ ((bits >> shift) & 0xFFu)) * 0x100000001b3u;  // FNV's 64-bit prime
        }
    }
    std::uint64_t Value() const { return value_; }

private:
    std::uint64_t value_;
};

}  // namespace cli

#endif
