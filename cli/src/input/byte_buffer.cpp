/*
 * Keeps bytes in one growable heap block with a single owner; a move hands the block over and
 * leaves the source empty.
 */
#include "input/byte_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace cli {

ByteBuffer::~ByteBuffer() { std::free(data_); }

ByteBuffer::ByteBuffer(ByteBuffer &&other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ByteBuffer &ByteBuffer::operator=(ByteBuffer &&other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

// The returned space starts after the bytes in use, and size_ stays unchanged until the caller has
// filled it.
char *ByteBuffer::Room(std::size_t count) {
    if (capacity_ - size_ < count) {
        if (count > static_cast<std::size_t>(-1) / 2 - size_) throw std::bad_alloc();
        // With 6 of 8 bytes used, 3 more give 16 and 20 more give 26.
        std::size_t capacity = capacity_ * 2 > size_ + count ? capacity_ * 2 : size_ + count;
        // A failed realloc leaves the old block valid, so data_ must still point to it.
        void *grown = std::realloc(data_, capacity);
        if (grown == nullptr) throw std::bad_alloc();
        data_ = static_cast<char *>(grown);
        capacity_ = capacity;
    }
    return data_ + size_;
}

void ByteBuffer::Assign(const char *data, std::size_t size) {
    size_ = 0;
    std::memcpy(Room(size), data, size);
    size_ = size;
}

}  // namespace cli
