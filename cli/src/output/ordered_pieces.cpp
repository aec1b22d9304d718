#include "output/ordered_pieces.h"

#include <condition_variable>
#include <mutex>
#include <vector>

#include "work_threads.h"

namespace cli {

void WriteInOrder(std::size_t pieces, int threads,
                  const std::function<void(std::size_t piece, std::string &buffer)> &format,
                  const std::function<void(const std::string &buffer)> &write) {
    // Two pieces a thread: one being formatted, one waiting its turn.
    const std::size_t window = 2 * ThreadsFor(threads);
    struct Slot {
        std::string text;
        bool ready = false;
    };
    std::vector<Slot> slots(window);
    std::mutex lock;
    std::condition_variable moved;
    std::size_t written = 0;  // pieces written so far
    bool writing = false;     // a thread is writing the pieces that are ready
    bool stopped = false;     // a piece failed: nothing more is written

    RunOnThreads(pieces, threads, [&](std::size_t piece) {
        std::unique_lock<std::mutex> hold(lock);
        // Piece - window is written before its slot is taken again.
        moved.wait(hold, [&] { return stopped || piece < written + window; });
        if (stopped) return;
        Slot &slot = slots[piece % window];
        std::string text = std::move(slot.text);  // the capacity of an earlier piece
        hold.unlock();
        try {
            text.clear();
            format(piece, text);
            hold.lock();
            slot.text = std::move(text);
            slot.ready = true;
            // The thread already writing takes this piece in its turn.
            if (writing) return;
            writing = true;
            while (!stopped && slots[written % window].ready) {
                Slot &next = slots[written % window];
                next.ready = false;
                std::string out = std::move(next.text);
                hold.unlock();
                write(out);
                hold.lock();
                next.text = std::move(out);
                ++written;
                moved.notify_all();
            }
            writing = false;
        } catch (...) {
            if (!hold.owns_lock()) hold.lock();
            stopped = true;
            writing = false;
            moved.notify_all();
            throw;
        }
    });
}

}  // namespace cli
