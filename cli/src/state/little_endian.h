// Little-endian integers in the tool's saved files, written and read byte
// by byte so that the files are the same on every platform.
#ifndef OSTRIVANE_CLI_LITTLE_ENDIAN_H
#define OSTRIVANE_CLI_LITTLE_ENDIAN_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace cli {

// Appends to a byte vector.
class LittleEndianWriter {
public:
    explicit LittleEndianWriter(std::vector<unsigned char> &bytes) : bytes_(bytes) {}
    void Word(std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<unsigned char>(value >> shift));
    }
    void Word64(std::uint64_t value) {
        Word(static_cast<std::uint32_t>(value));
        Word(static_cast<std::uint32_t>(value >> 32));
    }
    void Bytes(const void *data, std::size_t size) {
        const auto *start = static_cast<const unsigned char *>(data);
        bytes_.insert(bytes_.end(), start, start + size);
    }

private:
    std::vector<unsigned char> &bytes_;
};

inline std::uint32_t GetWord(const unsigned char *bytes) {
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

inline std::uint64_t GetWord64(const unsigned char *bytes) {
    return std::uint64_t{GetWord(bytes)} | std::uint64_t{GetWord(bytes + 4)} << 32;
}

}  // namespace cli

#endif
