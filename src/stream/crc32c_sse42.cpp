// CRC-32C with SSE4.2's crc32 instruction, which computes exactly this CRC
// (the Castagnoli polynomial, bits reflected), eight bytes at a time in
// 64-bit code and four in 32-bit code. Compiled with -msse4.2 and called only
// where the processor reports SSE4.2 (crc32c.cpp).
#include "crc32c.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#if !defined(__SSE4_2__)
#error "crc32c_sse42.cpp must be compiled with -msse4.2"
#endif

#include <nmmintrin.h>

#include <cstring>

namespace ostrivane {

std::uint32_t Crc32cWithInstruction(std::uint32_t crc, const unsigned char *bytes, std::size_t size) {
    // The instruction takes its operand as a little-endian integer, which is
    // how x86 loads the bytes: byte by byte the same CRC.
#if defined(__x86_64__)
    std::uint64_t wide = crc;
    for (; size >= 8; bytes += 8, size -= 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes, sizeof word);
        wide = _mm_crc32_u64(wide, word);
    }
    crc = static_cast<std::uint32_t>(wide);
#endif
    for (; size >= 4; bytes += 4, size -= 4) {
        std::uint32_t word;
        std::memcpy(&word, bytes, sizeof word);
        crc = _mm_crc32_u32(crc, word);
    }
    for (; size > 0; ++bytes, --size) crc = _mm_crc32_u8(crc, *bytes);
    return crc;
}

}  // namespace ostrivane

#endif
