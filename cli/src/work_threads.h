// A few worker threads for work that splits into independent tasks, such as
// the series of many keys.
#ifndef OSTRIVANE_CLI_WORK_THREADS_H
#define OSTRIVANE_CLI_WORK_THREADS_H

#include <cstddef>
#include <functional>

namespace cli {

// Runs work(0) to work(tasks - 1), each once, on up to `threads` threads
// (0: one per processor the process may run on), the calling thread among
// them; the tasks start in order. Returns when all have ended. When a task
// throws, no further task starts and the first exception is rethrown here.
// A thread that cannot be started leaves its share to the others.
void RunOnThreads(std::size_t tasks, int threads, const std::function<void(std::size_t task)> &work);

// The threads that `threads` asks for: itself, or with 0 one per processor
// the process may run on.
std::size_t ThreadsFor(int threads);

// The bytes of input in each piece that reading and writing split a long
// text into: 1 MiB, small enough for a few per thread to stay in memory,
// large enough that the work of each dwarfs handing it out. Tests set
// OSTRIVANE_TEST_PIECE_BYTES (a number of bytes, at least 1) to cut small
// inputs into many pieces; a value that is not such a number is ignored.
std::size_t PieceBytes();

}  // namespace cli

#endif
