// The saved state's checksum: the crc32 instruction and the tables give the
// same CRC-32C for every length and alignment.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "crc32c.h"
#include "series.h"

namespace {

// The fixed answer for the digits 1 to 9 anchors both routines first, since two implementations
// that merely agree could share a mistake.
TEST(Crc32c, InstructionAndTablesAgreeOnEveryLengthAndOffset) {
    const unsigned char check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(ostrivane::Crc32cFromTables(check, sizeof check), 0xE3069283u);
    EXPECT_EQ(ostrivane::Crc32c(check, sizeof check), 0xE3069283u);
    series::Random random(12);
    std::vector<unsigned char> bytes(1300);
    for (auto &byte : bytes) byte = static_cast<unsigned char>(random.Next());
    // Offsets 0 to 7 cover each position within an eight-byte word. Sizes go up by one as far as
    // 16, then in widening strides: 16, 18, 20 and so on.
    for (std::size_t offset = 0; offset < 8; ++offset)
        for (std::size_t size = 0; size + offset <= bytes.size(); size += 1 + size / 16)
            ASSERT_EQ(ostrivane::Crc32c(bytes.data() + offset, size),
                      ostrivane::Crc32cFromTables(bytes.data() + offset, size))
                << size << " bytes at offset " << offset;
    if (!ostrivane::Crc32cInstructionSupported()) GTEST_SKIP() << "no SSE4.2: both were the tables";
}

}  // namespace
