/*
 * Loads a whole input into one string, from the sample array linked into the program, from
 * standard input or from a file. LoadInput picks the source and the name that messages use,
 * ReadAll fills the bytes for both descriptor cases, and Text later hands out a view of them.
 * Failed opens and reads, and running out of memory, leave as a Failure that names the input.
 */
#include "input_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "failure.h"

extern const unsigned char kSampleData[];
extern const std::size_t kSampleDataSize;

namespace cli {

const char *const SampleName = "data/sunspots_yearly.csv";
const char *const SampleDescription = "yearly sunspot numbers, 1700-2008";

namespace {

[[noreturn]] void ReadFailure(const std::string &name, const char *what, int error) {
    throw Failure(ExitFileError, name + ": " + what + ": " + std::strerror(error));
}

void ReadAll(int descriptor, const std::string &name, std::string &bytes) {
    // A regular file is read into a buffer of its size plus one byte, which
    // finds the end without growing (and so copying) a large buffer.
    struct stat status;
    std::size_t room = 1 << 20;
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        room = static_cast<std::size_t>(status.st_size) + 1;
    }
    bytes.resize(room);
    std::size_t used = 0;
    for (;;) {
        // Keeps at least one byte free: a read of zero bytes returns 0, which would pass for the
        // end. A 10-byte file gets 11 bytes of room, so the second read asks for one byte and ends
        // the loop.
        if (used == bytes.size()) bytes.resize(bytes.size() * 2);
        ssize_t got = read(descriptor, &bytes[used], bytes.size() - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            ReadFailure(name, "cannot read", errno);
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    bytes.resize(used);
}

}  // namespace

std::string_view WithoutByteOrderMark(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return text;
}

// The view points into bytes, so it must not outlive this Input or a change to that string.
std::string_view Input::Text() const { return WithoutByteOrderMark(bytes); }

Input LoadInput(const std::optional<std::string> &path) {
    Input input;
    if (!path) {
        input.name = std::string(SampleName) + " (built in)";
        input.bytes.assign(reinterpret_cast<const char *>(kSampleData), kSampleDataSize);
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
        // The descriptor has no owning object, so it is closed here before any exception travels
        // on, a bad_alloc to the handler below included.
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
