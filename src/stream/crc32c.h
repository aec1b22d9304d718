// CRC-32C, the Castagnoli CRC of iSCSI, ext4 and SSE4.2's crc32 instruction
// (the reflected polynomial 0x82F63B78, initial value and final xor
// 0xFFFFFFFF): the checksum of a saved state.
#ifndef OSTRIVANE_CRC32C_H
#define OSTRIVANE_CRC32C_H

#include <cstddef>
#include <cstdint>

namespace ostrivane {

// The CRC-32C of bytes[0..size-1]. Check value: "123456789" gives 0xE3069283.
// Computed with the processor's crc32 instruction where it has one, else from
// tables; both give the same value.
std::uint32_t Crc32c(const unsigned char *bytes, std::size_t size);

// The two ways, for tests and for the dispatch above.
std::uint32_t Crc32cFromTables(const unsigned char *bytes, std::size_t size);
bool Crc32cInstructionSupported();
// crc32c_sse42.cpp, x86 only: the running CRC (before the final xor) of bytes.
std::uint32_t Crc32cWithInstruction(std::uint32_t crc, const unsigned char *bytes, std::size_t size);

}  // namespace ostrivane

#endif
