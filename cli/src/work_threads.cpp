/*
 * Spreads numbered tasks over threads that take the next number from one shared counter, so a slow
 * task holds up only the thread running it. The caller works through the same loop as the threads
 * it starts, then joins them before it looks at the stored exception. The thread count and the
 * piece size are worked out separately, each with a fallback.
 */
#include "work_threads.h"

#include <sched.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace cli {

namespace {

std::size_t ProcessorsAvailable() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Fails where the kernel's mask is larger than cpu_set_t; the count below may then be 0,
    // meaning unknown.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return static_cast<std::size_t>(CPU_COUNT(&set));
    }
    const unsigned known = std::thread::hardware_concurrency();
    return known > 0 ? known : 1;
}

}  // namespace

std::size_t ThreadsFor(int threads) {
    return threads > 0 ? static_cast<std::size_t>(threads) : ProcessorsAvailable();
}

std::size_t PieceBytes() {
    constexpr std::size_t Default = std::size_t{1} << 20;
    const char *value = std::getenv("OSTRIVANE_TEST_PIECE_BYTES");
    if (value == nullptr) return Default;
    const char *end = value + std::strlen(value);
    std::size_t bytes = 0;
    const auto parsed = std::from_chars(value, end, bytes);
    // "64k" stops short of end, and "0" would give empty pieces; both give the default.
    if (parsed.ec != std::errc() || parsed.ptr != end || bytes == 0) return Default;
    return bytes;
}

void RunOnThreads(std::size_t tasks, int threads, const std::function<void(std::size_t task)> &work) {
    std::size_t workers = ThreadsFor(threads);
    // With no tasks this is 0: no thread starts, and the caller's own loop returns at once.
    if (workers > tasks) workers = tasks;

    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr firstFailure;
    std::mutex failureLock;
    auto runTasks = [&] {
        for (;;) {
            if (failed.load(std::memory_order_relaxed)) return;
            const std::size_t task = next.fetch_add(1, std::memory_order_relaxed);
            if (task >= tasks) return;
            try {
                work(task);
            } catch (...) {
                std::lock_guard<std::mutex> hold(failureLock);
                if (!firstFailure) firstFailure = std::current_exception();
                failed.store(true, std::memory_order_relaxed);
                return;
            }
        }
    };

    std::vector<std::thread> started;
    // Growing later could throw while threads run, and destroying a joinable std::thread
    // terminates the process.
    started.reserve(workers);
    for (std::size_t i = 1; i < workers; ++i) {
        try {
            started.emplace_back(runTasks);
        } catch (const std::system_error &) {
            break;
        }
    }
    runTasks();
    // The threads use this call's locals by reference; once joined, firstFailure can be read
    // without the lock.
    for (std::thread &thread : started) thread.join();
    if (firstFailure) std::rethrow_exception(firstFailure);
}

}  // namespace cli
