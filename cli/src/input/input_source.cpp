#include "input/input_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "reading/failure.h"
#include "reading/input_encoding.h"

extern const unsigned char kSampleData[];
extern const std::size_t kSampleDataSize;

namespace cli {

const char *const SampleName = "data/sunspots_yearly.csv";
const char *const SampleDescription = "yearly sunspot numbers, 1700-2008";

namespace {

[[noreturn]] void ReadFailure(const std::string &name, const char *what, int error) {
    throw Failure(ExitFileError, name + ": " + what + ": " + std::strerror(error));
}

// Reads are bounded so that a NUL byte stops the reading soon after it
// arrives, whatever the size of the file.
constexpr std::size_t ReadChunk = 4 << 20;

void ReadAll(int descriptor, const std::string &name, ByteBuffer &bytes) {
    // A regular file is read into room for its size plus one byte, which
    // finds the end without growing the buffer; that room is taken only
    // after a first chunk has shown text, so that a large binary file is
    // refused before any of it is reserved.
    struct stat status;
    std::size_t expected = 0;
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        expected = static_cast<std::size_t>(status.st_size) + 1;
    }
    bytes.Room(expected > 0 && expected < ReadChunk ? expected : ReadChunk);
    std::size_t nul = std::string_view::npos;
    for (;;) {
        if (bytes.Spare() == 0) {
            bytes.Room(expected > bytes.Size() ? expected - bytes.Size() : bytes.Size());
        }
        std::size_t want = bytes.Spare() < ReadChunk ? bytes.Spare() : ReadChunk;
        char *at = bytes.Room(want);
        ssize_t got = read(descriptor, at, want);
        if (got < 0) {
            if (errno == EINTR) continue;
            ReadFailure(name, "cannot read", errno);
        }
        if (got == 0) break;
        bytes.Grow(static_cast<std::size_t>(got));
        if (nul == std::string_view::npos) {
            if (const void *found = std::memchr(at, '\0', static_cast<std::size_t>(got))) {
                nul = static_cast<std::size_t>(static_cast<const char *>(found) - bytes.View().data());
            }
        }
        if (nul != std::string_view::npos && bytes.Size() >= EncodingSample) break;
    }
    if (nul != std::string_view::npos) RefuseNul(bytes.View(), nul, name);
    CheckTextStart(bytes.View(), name);
}

}  // namespace

std::string_view Input::Text() const { return WithoutByteOrderMark(bytes.View()); }

Input LoadInput(const std::optional<std::string> &path) {
    Input input;
    if (!path) {
        input.name = std::string(SampleName) + " (built in)";
        input.bytes.Assign(reinterpret_cast<const char *>(kSampleData), kSampleDataSize);
        input.builtIn = true;
        return input;
    }
    try {
        if (*path == "-") {
            input.name = "<stdin>";
            ReadAll(STDIN_FILENO, input.name, input.bytes);
            return input;
        }
        input.name = *path;
        int descriptor = open(path->c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) ReadFailure(input.name, "cannot open", errno);
        try {
            ReadAll(descriptor, input.name, input.bytes);
        } catch (...) {
            close(descriptor);
            throw;
        }
        close(descriptor);
    } catch (const std::bad_alloc &) {
        throw Failure(ExitFileError, input.name + ": too large to hold in memory");
    }
    return input;
}

}  // namespace cli
