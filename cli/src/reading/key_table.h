// The keys of a run with --by (a symbol column): each distinct key is one
// series, known by a number given in the order the keys were first met.
#ifndef OSTRIVANE_CLI_KEY_TABLE_H
#define OSTRIVANE_CLI_KEY_TABLE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace cli {

class KeyTable {
public:
    // The key's number, 0 for the first key added; a new key gets the next.
    // Keys are compared byte for byte.
    std::uint32_t Number(const std::string &key);

    const std::string &Key(std::uint32_t number) const { return *keys_[number]; }
    std::size_t Count() const { return keys_.size(); }

private:
    std::unordered_map<std::string, std::uint32_t> numbers_;
    // The map's own strings, by number: its nodes never move.
    std::vector<const std::string *> keys_;
};

}  // namespace cli

#endif
