#include "input/input_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "reading/failure.h"
#include "reading/input_encoding.h"
#include "work_threads.h"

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

// The bytes of a regular file from offset `from` to offset `to`, read into
// at in pieces side by side; returns how many were read before the first
// piece that came short (a file that shrank meanwhile). Throws as ReadAll.
std::size_t ReadSideBySide(int descriptor, const std::string &name, char *at, off_t from, off_t to,
                           int threads) {
    const std::size_t total = static_cast<std::size_t>(to - from);
    const std::size_t count = (total + ReadChunk - 1) / ReadChunk;
    std::vector<std::size_t> got(count, 0);
    std::vector<int> error(count, 0);
    RunOnThreads(count, threads, [&](std::size_t piece) {
        const std::size_t begin = piece * ReadChunk;
        const std::size_t size = total - begin < ReadChunk ? total - begin : ReadChunk;
        while (got[piece] < size) {
            const ssize_t n = pread(descriptor, at + begin + got[piece], size - got[piece],
                                    from + static_cast<off_t>(begin + got[piece]));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) error[piece] = errno;
            if (n <= 0) return;
            got[piece] += static_cast<std::size_t>(n);
        }
    });
    std::size_t read = 0;
    for (std::size_t piece = 0; piece < count; ++piece) {
        if (error[piece] != 0) ReadFailure(name, "cannot read", error[piece]);
        read += got[piece];
        if (got[piece] < ReadChunk) break;
    }
    return read;
}

void ReadAll(int descriptor, const std::string &name, ByteBuffer &bytes, int threads) {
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
        // Once the start is text, the rest of a regular file is read side by
        // side, then any bytes the file has gained since it was measured.
        const off_t position = nul == std::string_view::npos && expected > 0 ? lseek(descriptor, 0, SEEK_CUR) : -1;
        if (position >= 0 && static_cast<std::size_t>(position) + 2 * ReadChunk < expected) {
            const auto end = static_cast<off_t>(expected - 1);
            // With a byte to spare, for the read that finds the end.
            char *rest = bytes.Room(static_cast<std::size_t>(end - position) + 1);
            const std::size_t read = ReadSideBySide(descriptor, name, rest, position, end, threads);
            if (const void *found = std::memchr(rest, '\0', read)) {
                nul = static_cast<std::size_t>(static_cast<const char *>(found) - bytes.View().data());
            }
            bytes.Grow(read);
            if (lseek(descriptor, position + static_cast<off_t>(read), SEEK_SET) < 0) {
                ReadFailure(name, "cannot read", errno);
            }
            expected = 0;  // measured once
            if (nul != std::string_view::npos) break;
        }
    }
    if (nul != std::string_view::npos) RefuseNul(bytes.View(), nul, name);
    CheckTextStart(bytes.View(), name);
}

}  // namespace

std::string_view Input::Text() const { return WithoutByteOrderMark(bytes.View()); }

Input LoadInput(const std::optional<std::string> &path, int threads) {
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
            ReadAll(STDIN_FILENO, input.name, input.bytes, threads);
            return input;
        }
        input.name = *path;
        int descriptor = open(path->c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) ReadFailure(input.name, "cannot open", errno);
        try {
            ReadAll(descriptor, input.name, input.bytes, threads);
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
