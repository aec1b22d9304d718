// libFuzzer target: arbitrary bytes as a saved stream state. Loading must
// never crash or read past the buffer; a state that loads must save back to
// the very same bytes and give results that are 0 or within 8..48.
//
// Input layout: byte 0, bit 0 set: the target writes a correct checksum over
// the rest before loading, so that the checks behind the checksum and the
// loaded stream get fuzzed too (random bytes almost never pass a CRC).
// Bytes 1..: the buffer handed to the library, as long as it is.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crc32.h"
#include "ostrivane_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    // An exact-size copy, so that the sanitizer sees any read past its end.
    std::vector<unsigned char> buffer(data + 1, data + size);
    if ((data[0] & 1) != 0 && buffer.size() >= 4) {
        const std::uint32_t crc = ostrivane::Crc32(buffer.data(), buffer.size() - 4);
        for (int i = 0; i < 4; ++i) buffer[buffer.size() - 4 + static_cast<std::size_t>(i)] =
            static_cast<unsigned char>(crc >> (8 * i));
    }
    int error = -1;
    OstrivaneStream *stream = ostrivane_stream_load(buffer.empty() ? nullptr : buffer.data(), buffer.size(), &error);
    if ((stream == nullptr) == (error == OSTRIVANE_STREAM_OK)) std::abort();
    if (stream == nullptr) return 0;
    std::vector<unsigned char> again(ostrivane_stream_save(stream, nullptr, 0));
    ostrivane_stream_save(stream, again.data(), again.size());
    if (again != buffer) {
        std::fprintf(stderr, "a loaded state saves other bytes\n");
        std::abort();
    }
    // A few samples from the state: whatever it held, results stay in range.
    for (int i = 0; i < 64; ++i) {
        const float r = ostrivane_stream_push(stream, 100.0f + static_cast<float>(i % 9));
        if (!(r == 0.0f || (r >= 8.0f && r <= 48.0f))) {
            std::fprintf(stderr, "result %g after loading\n", static_cast<double>(r));
            std::abort();
        }
    }
    ostrivane_stream_free(stream);
    return 0;
}
