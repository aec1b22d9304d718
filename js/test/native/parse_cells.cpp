// The native side of js/test/numbers.test.js: each line of standard input is
// a cell; for each it writes what the native build's ParseCell makes of it
// with a decimal point and with a decimal comma, as "KIND BITS KIND BITS"
// (cli::CellKind's number and the float's bits in hexadecimal).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "reading/number_parsing.h"

namespace {

void Write(const cli::Cell &cell) {
    std::uint32_t bits;
    static_assert(sizeof bits == sizeof cell.value, "a float is 32 bits");
    const float value = cell.kind == cli::CellKind::Finite ? cell.value : 0.0f;
    std::memcpy(&bits, &value, sizeof bits);
    std::printf("%d %08x", static_cast<int>(cell.kind), static_cast<unsigned>(bits));
}

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        Write(cli::ParseCell(line, '.'));
        std::printf(" ");
        Write(cli::ParseCell(line, ','));
        std::printf("\n");
    }
    return 0;
}
