// CRC-32, eight bytes per step ("slicing by eight"): table k holds the CRC of
// a byte followed by k zero bytes, so the eight lookups of one step are
// independent and a saved state is checked in well under a microsecond.
#include "crc32.h"

namespace ostrivane {
namespace {

constexpr std::uint32_t Polynomial = 0xEDB88320u;

struct Crc32Tables {
    std::uint32_t table[8][256];
};

constexpr Crc32Tables MakeTables() {
    Crc32Tables tables{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) != 0 ? Polynomial : 0u);
        tables.table[0][byte] = crc;
    }
    for (int k = 1; k < 8; ++k)
        for (int byte = 0; byte < 256; ++byte) {
            const std::uint32_t previous = tables.table[k - 1][byte];
            tables.table[k][byte] = (previous >> 8) ^ tables.table[0][previous & 0xFFu];
        }
    return tables;
}

constexpr Crc32Tables Tables = MakeTables();

}  // namespace

std::uint32_t Crc32(const unsigned char *bytes, std::size_t size) {
    const auto &t = Tables.table;
    std::uint32_t crc = 0xFFFFFFFFu;
    for (; size >= 8; bytes += 8, size -= 8) {
        // The first four bytes fold into the running CRC, read little-endian
        // from the bytes themselves so the step is the same on every host.
        const std::uint32_t low = crc ^ (std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                         std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24);
        crc = t[7][low & 0xFFu] ^ t[6][(low >> 8) & 0xFFu] ^ t[5][(low >> 16) & 0xFFu] ^ t[4][low >> 24] ^
              t[3][bytes[4]] ^ t[2][bytes[5]] ^ t[1][bytes[6]] ^ t[0][bytes[7]];
    }
    for (; size > 0; ++bytes, --size) crc = (crc >> 8) ^ t[0][(crc ^ *bytes) & 0xFFu];
    return crc ^ 0xFFFFFFFFu;
}

}  // namespace ostrivane
