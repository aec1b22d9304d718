#include "output/signal_guard.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace cli {

namespace {

constexpr int FatalSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary file that a fatal signal must not leave behind. A signal
// handler may only use async-signal-safe calls, so the path is kept in a
// fixed buffer rather than a std::string; the fences keep the compiler from
// moving the name's bytes past the flag that publishes them.
char guardedName[PATH_MAX + 1];
volatile std::sig_atomic_t haveGuardedName = 0;
bool brokenPipeIgnored = false;  // SIGPIPE was ignored when the tool started

extern "C" void RemoveTemporaryAndDie(int signalNumber) {
    if (haveGuardedName) {
        std::atomic_signal_fence(std::memory_order_acquire);
        unlink(guardedName);
    }
    // The signal is blocked while its handler runs: raised again with the
    // default action, it ends the process as soon as the handler returns.
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

bool Ignored(int signalNumber) {
    struct sigaction current;
    return sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

sigset_t FatalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : FatalSignals) sigaddset(&set, signalNumber);
    return set;
}

}  // namespace

void PrepareSignals() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = RemoveTemporaryAndDie;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : FatalSignals) {
        if (!Ignored(signalNumber)) sigaction(signalNumber, &action, nullptr);
    }
    brokenPipeIgnored = Ignored(SIGPIPE);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void EndByBrokenPipe() {
    if (brokenPipeIgnored) return;
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
}

int CreateGuardedTemporary(const std::string &pattern, std::string &name) {
    if (pattern.size() > PATH_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    name = pattern;
    // With the fatal signals held back, the file cannot be created without
    // its name being published; a signal that arrives meanwhile is taken
    // when the mask is restored, with the name in place.
    sigset_t fatal = FatalSet(), previous;
    sigprocmask(SIG_BLOCK, &fatal, &previous);
    int descriptor = mkostemp(name.data(), O_CLOEXEC);
    int error = errno;
    if (descriptor >= 0) {
        std::memcpy(guardedName, name.c_str(), name.size() + 1);
        std::atomic_signal_fence(std::memory_order_release);
        haveGuardedName = 1;
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return descriptor;
}

bool LinkGuardedTemporary(int descriptor, const std::string &prefix, std::string &name) {
    if (prefix.size() + 6 > PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    static const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    const std::string source = "/proc/self/fd/" + std::to_string(descriptor);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix;
        for (int i = 0; i < 6; ++i) name += Letters[random() % (sizeof Letters - 1)];
        // Published before the link exists, so that a signal between the
        // two removes it: unlinking a name not yet made does no harm.
        sigset_t fatal = FatalSet(), previous;
        sigprocmask(SIG_BLOCK, &fatal, &previous);
        std::memcpy(guardedName, name.c_str(), name.size() + 1);
        std::atomic_signal_fence(std::memory_order_release);
        haveGuardedName = 1;
        const int linked = linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
        const int error = errno;
        if (linked != 0) haveGuardedName = 0;
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        if (linked == 0) return true;
        if (error != EEXIST) {
            errno = error;
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

void ForgetGuardedTemporary() { haveGuardedName = 0; }

}  // namespace cli
