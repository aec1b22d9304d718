// ostrivane_stream.hpp - a C++ owner of the resumable estimator's handle
// (ostrivane_stream.h). A thin layer: every call is the C function of the
// same name, and the contract is the C header's.
//
//     ostrivane::Stream stream(/*sharpen=*/false);
//     float period = stream.push(sample);
//     std::vector<unsigned char> saved = stream.save();
//     ostrivane::Stream resumed = ostrivane::Stream::load(saved.data(), saved.size());
//
// C++11 or later. Move-only: a copy of the state is taken explicitly with
// clone(). Failures to allocate or to load throw ostrivane::StreamError.
//
// Built without exceptions (-fno-exceptions, or OSTRIVANE_STREAM_EXCEPTIONS
// defined as 0), the same failures write "ostrivane::Stream: " and the
// library's text of the error to stderr and call std::abort(): no Stream
// is made without a handle. A host that must survive a refused saved
// state checks it first with the C call ostrivane_stream_load, which
// returns the error code.
#ifndef OSTRIVANE_STREAM_HPP
#define OSTRIVANE_STREAM_HPP

#include <climits>
#include <cstddef>
#include <stdexcept>
#include <vector>

// Whether the compiler has exceptions on: the standard feature macro, GCC's
// older one, and MSVC's /EHsc.
#ifndef OSTRIVANE_STREAM_EXCEPTIONS
#  if defined(__cpp_exceptions) || defined(__EXCEPTIONS) || defined(_CPPUNWIND)
#    define OSTRIVANE_STREAM_EXCEPTIONS 1
#  else
#    define OSTRIVANE_STREAM_EXCEPTIONS 0
#  endif
#endif
#if !OSTRIVANE_STREAM_EXCEPTIONS
#  include <cstdio>
#  include <cstdlib>
#endif

#include "ostrivane_stream.h"

namespace ostrivane {

// A stream that could not be made: out of memory, or a saved state refused.
class StreamError : public std::runtime_error {
public:
    explicit StreamError(int code)
        : std::runtime_error(ostrivane_stream_error_text(code)), code_(code) {}
    int code() const noexcept { return code_; }  // an OSTRIVANE_STREAM_ERROR_ code

private:
    int code_;
};

namespace detail {
// Every failure of Stream goes through here: a StreamError, or without
// exceptions the error's text on stderr and an abort.
[[noreturn]] inline void stream_failed(int code) {
#if OSTRIVANE_STREAM_EXCEPTIONS
    throw StreamError(code);
#else
    std::fprintf(stderr, "ostrivane::Stream: %s\n", ostrivane_stream_error_text(code));
    std::abort();
#endif
}
}  // namespace detail

class Stream {
public:
    explicit Stream(bool sharpen = false) : handle_(ostrivane_stream_new(sharpen ? 1 : 0)) {
        if (handle_ == nullptr) detail::stream_failed(OSTRIVANE_STREAM_ERROR_NO_MEMORY);
    }
    ~Stream() { ostrivane_stream_free(handle_); }

    Stream(Stream &&other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    Stream &operator=(Stream &&other) noexcept {
        if (this != &other) {
            ostrivane_stream_free(handle_);
            handle_ = other.handle_;
            other.handle_ = nullptr;
        }
        return *this;
    }
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    // An independent stream in this one's state.
    Stream clone() const {
        OstrivaneStream *copy = ostrivane_stream_copy(handle_);
        if (copy == nullptr) detail::stream_failed(OSTRIVANE_STREAM_ERROR_NO_MEMORY);
        return Stream(copy);
    }

    float push(float sample) { return ostrivane_stream_push(handle_, sample); }
    // count samples from input, their results to output (which may be input).
    void push(const float *input, int count, float *output) {
        ostrivane_stream_push_many(handle_, input, count, output);
    }
    // Any contiguous range of floats with data() and size(), such as
    // std::vector<float>, std::array or std::span, of any length (taken in
    // calls of at most INT_MAX samples); the results replace the samples of
    // `inOut`, or come back in a new vector.
    template <typename Range>
    void push_in_place(Range &inOut) {
        push_chunks(inOut.data(), inOut.size(), inOut.data());
    }
    template <typename Range>
    std::vector<float> push_all(const Range &input) {
        std::vector<float> output(input.size());
        push_chunks(input.data(), input.size(), output.data());
        return output;
    }

    float peek(float sample) const { return ostrivane_stream_peek(handle_, sample); }
    long long count() const { return ostrivane_stream_count(handle_); }

    std::vector<unsigned char> save() const {
        std::vector<unsigned char> bytes(ostrivane_stream_save(handle_, nullptr, 0));
        ostrivane_stream_save(handle_, bytes.data(), bytes.size());
        return bytes;
    }
    static Stream load(const void *bytes, std::size_t size) {
        int error = OSTRIVANE_STREAM_OK;
        OstrivaneStream *loaded = ostrivane_stream_load(bytes, size, &error);
        if (loaded == nullptr) detail::stream_failed(error);
        return Stream(loaded);
    }

    // The C handle, for calls this class does not wrap; still owned here.
    OstrivaneStream *handle() const noexcept { return handle_; }

private:
    explicit Stream(OstrivaneStream *handle) noexcept : handle_(handle) {}
    void push_chunks(const float *input, std::size_t size, float *output) {
        const std::size_t most = static_cast<std::size_t>(INT_MAX);
        for (std::size_t done = 0; done < size;) {
            const std::size_t length = size - done < most ? size - done : most;
            ostrivane_stream_push_many(handle_, input + done, static_cast<int>(length), output + done);
            done += length;
        }
    }
    OstrivaneStream *handle_;
};

}  // namespace ostrivane

#endif
