// WorkerThread on POSIX threads and on Win32 threads.
#include "threads.h"

#include <cstdlib>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#endif

namespace ostrivane {

// Start passes the object itself to a new thread, whose entry point here calls the stored
// function; Join waits for it, releases the handle and makes the object startable again. The
// thread reads work_ and argument_ through that pointer, so the object must stay at its address
// until Join returns.
struct WorkerThreadEntry {
#if defined(_WIN32)
    static DWORD WINAPI Run(LPVOID self) {
        auto *thread = static_cast<WorkerThread *>(self);
        thread->work_(thread->argument_);
        return 0;
    }
#else
    static void *Run(void *self) {
        auto *thread = static_cast<WorkerThread *>(self);
        thread->work_(thread->argument_);
        return nullptr;
    }
#endif
};

bool WorkerThread::Start(void (*work)(void *), void *argument) {
    if (started_) return false;
    // Set before the thread is created, since it may read both fields before the create call
    // returns.
    work_ = work;
    argument_ = argument;
#if defined(_WIN32)
    HANDLE handle = CreateThread(nullptr, 0, WorkerThreadEntry::Run, this, 0, nullptr);
    if (handle == nullptr) return false;
    handle_ = handle;
#else
    // malloc rather than new: the library links no C++ runtime.
    auto *thread = static_cast<pthread_t *>(std::malloc(sizeof(pthread_t)));
    if (thread == nullptr) return false;
    if (pthread_create(thread, nullptr, WorkerThreadEntry::Run, this) != 0) {
        std::free(thread);
        return false;
    }
    handle_ = thread;
#endif
    // Reached only once a thread exists, so after a failed start Join has nothing to wait for.
    started_ = true;
    return true;
}

void WorkerThread::Join() {
    if (!started_) return;
#if defined(_WIN32)
    WaitForSingleObject(static_cast<HANDLE>(handle_), INFINITE);
    CloseHandle(static_cast<HANDLE>(handle_));
#else
    auto *thread = static_cast<pthread_t *>(handle_);
    pthread_join(*thread, nullptr);
    std::free(thread);
#endif
    handle_ = nullptr;
    started_ = false;
}

int ProcessorCount() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
#elif defined(__linux__)
    cpu_set_t set;
    // Counts the processors the calling thread is allowed: pinned to 2 of 16, it gives 2, not the
    // 16 online. If the call fails, the online count serves instead.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 on failure, which becomes 1 here.
    return online > 0 ? static_cast<int>(online) : 1;
#else
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
#endif
}

}  // namespace ostrivane
