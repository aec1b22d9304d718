// A growable byte buffer that, unlike std::string, does not zero the room it
// grows into. Growth goes through realloc, which moves large blocks by
// remapping pages rather than copying them, and pages not yet written are
// never touched: holding an input of n bytes costs about n bytes of memory
// however it is read.
#ifndef OSTRIVANE_CLI_BYTE_BUFFER_H
#define OSTRIVANE_CLI_BYTE_BUFFER_H

#include <cstddef>
#include <string_view>

namespace cli {

class ByteBuffer {
public:
    ByteBuffer() = default;
    ~ByteBuffer();
    ByteBuffer(ByteBuffer &&other) noexcept;
    ByteBuffer &operator=(ByteBuffer &&other) noexcept;
    ByteBuffer(const ByteBuffer &) = delete;
    ByteBuffer &operator=(const ByteBuffer &) = delete;

    // Makes room for at least count more bytes, growing the capacity to at
    // least twice the size; returns where they go. Throws std::bad_alloc.
    char *Room(std::size_t count);
    // Counts count bytes written at Room() as part of the content.
    void Grow(std::size_t count) { size_ += count; }
    std::size_t Spare() const { return capacity_ - size_; }

    void Assign(const char *data, std::size_t size);
    std::string_view View() const { return {data_, size_}; }
    std::size_t Size() const { return size_; }

private:
    char *data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace cli

#endif
