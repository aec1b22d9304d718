// The C++ wrapper built with -fno-exceptions: a refused saved state ends the
// process with the library's text of the error on stderr (the header's
// promise), in a child so that the test sees the abort; and a stream that
// works gives what the C calls give.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "ostrivane_stream.hpp"

namespace {

// Runs Stream::load on bytes in a child; true when it aborted after writing
// exactly "ostrivane::Stream: <text of code>\n" to stderr.
bool load_aborts_with(const std::vector<unsigned char> &bytes, int code) {
    int channel[2];
    if (pipe(channel) != 0) return false;
    const pid_t child = fork();
    if (child == 0) {
        dup2(channel[1], STDERR_FILENO);
        close(channel[0]);
        ostrivane::Stream loaded = ostrivane::Stream::load(bytes.data(), bytes.size());
        _exit(loaded.handle() != nullptr ? 0 : 1);
    }
    close(channel[1]);
    std::string written;
    char buffer[256];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;)
        written.append(buffer, static_cast<std::size_t>(got));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const std::string expected = std::string("ostrivane::Stream: ") + ostrivane_stream_error_text(code) + "\n";
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGABRT || written != expected) {
        std::fprintf(stderr, "error %d: status %d, stderr \"%s\", expected an abort with \"%s\"\n", code, status,
                     written.c_str(), expected.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main() {
    static_assert(OSTRIVANE_STREAM_EXCEPTIONS == 0, "this test is built without exceptions");
    ostrivane::Stream stream(true);
    std::vector<float> input(300);
    for (std::size_t k = 0; k < input.size(); ++k) input[k] = static_cast<float>((k * 7919) % 101) - 50.0f;
    const std::vector<float> periods = stream.push_all(input);
    const std::vector<unsigned char> saved = stream.save();
    const ostrivane::Stream resumed = ostrivane::Stream::load(saved.data(), saved.size());
    const ostrivane::Stream cloned = stream.clone();
    int failures = 0;
    if (resumed.count() != 300 || cloned.count() != 300 || resumed.peek(1.0f) != stream.peek(1.0f)) {
        std::fprintf(stderr, "the loaded or cloned stream is not in the saved state\n");
        ++failures;
    }

    std::vector<unsigned char> bad_magic = saved, bad_checksum = saved;
    bad_magic[0] ^= 0xff;
    bad_checksum[saved.size() / 2] ^= 0x01;
    const struct {
        std::vector<unsigned char> bytes;
        int code;
    } refused[] = {
        {std::vector<unsigned char>(saved.begin(), saved.end() - 1), OSTRIVANE_STREAM_ERROR_SHORT},
        {[&] { std::vector<unsigned char> longer = saved; longer.push_back(0); return longer; }(),
         OSTRIVANE_STREAM_ERROR_LONG},
        {bad_magic, OSTRIVANE_STREAM_ERROR_MAGIC},
        {bad_checksum, OSTRIVANE_STREAM_ERROR_CHECKSUM},
    };
    for (const auto &one : refused) failures += load_aborts_with(one.bytes, one.code) ? 0 : 1;
    std::printf("%s\n", failures == 0 ? "refused states abort with the error's text" : "FAILED");
    return failures == 0 ? 0 : 1;
}
