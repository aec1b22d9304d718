// Worker threads for the parallel call, on the operating system's own
// threads: POSIX threads, or Win32 threads in the DLLs (which must not
// depend on a threading runtime DLL). No C++ exceptions cross it.
#ifndef OSTRIVANE_THREADS_H
#define OSTRIVANE_THREADS_H

namespace ostrivane {

class WorkerThread {
public:
    WorkerThread() = default;
    ~WorkerThread() { Join(); }
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    // Runs work(argument) on a new thread; false when no thread could be
    // started, and then nothing runs.
    bool Start(void (*work)(void *), void *argument);
    // Waits for the work to end; nothing when no thread was started.
    // Afterwards the object can start another.
    void Join();
    bool Running() const { return started_; }

private:
    void *handle_ = nullptr;
    bool started_ = false;
    void (*work_)(void *) = nullptr;
    void *argument_ = nullptr;
    friend struct WorkerThreadEntry;
};

// The number of processors the process may run on, at least 1.
int ProcessorCount();

}  // namespace ostrivane

#endif
