// CRC-32 as in zlib, PNG and Ethernet (the reflected polynomial 0xEDB88320,
// initial value and final xor 0xFFFFFFFF): the checksum of a saved state.
#ifndef OSTRIVANE_CRC32_H
#define OSTRIVANE_CRC32_H

#include <cstddef>
#include <cstdint>

namespace ostrivane {

// The CRC-32 of bytes[0..size-1]. Check value: "123456789" gives 0xCBF43926.
std::uint32_t Crc32(const unsigned char *bytes, std::size_t size);

}  // namespace ostrivane

#endif
