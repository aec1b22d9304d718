#include "reading/key_table.h"

#include <limits>
#include <new>

namespace cli {

std::uint32_t KeyTable::Number(const std::string &key) {
    auto found = numbers_.find(key);
    if (found != numbers_.end()) return found->second;
    // Four billion keys would need terabytes before this point; the check
    // keeps the numbers honest all the same.
    if (keys_.size() >= std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
    const auto number = static_cast<std::uint32_t>(keys_.size());
    auto inserted = numbers_.emplace(key, number).first;
    keys_.push_back(&inserted->first);
    return number;
}

}  // namespace cli
