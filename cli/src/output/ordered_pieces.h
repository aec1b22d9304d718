// Output made in pieces side by side and written in its order: any thread
// formats a piece into a buffer of its own, and each buffer is written once
// every piece before it has been. Only a few pieces per thread are held at
// a time, so the memory it takes does not grow with the output.
#ifndef OSTRIVANE_CLI_ORDERED_PIECES_H
#define OSTRIVANE_CLI_ORDERED_PIECES_H

#include <cstddef>
#include <functional>
#include <string>

namespace cli {

// format(k, buffer) appends piece k to an empty buffer; write(buffer) is
// called with the pieces in order, one call at a time. threads is as
// RunOnThreads takes it. What format or write throws ends the writing (no
// later piece is written) and is rethrown here.
void WriteInOrder(std::size_t pieces, int threads,
                  const std::function<void(std::size_t piece, std::string &buffer)> &format,
                  const std::function<void(const std::string &buffer)> &write);

}  // namespace cli

#endif
