// Lists filled again for each block of a script (the parser's tree, the
// compiled block) keep their elements between blocks, so that a block of
// the same shape as the one before allocates nothing.
#pragma once

#include <cstddef>
#include <vector>

namespace ulvas {

// The element after the first `used` of `items` (made when there is none,
// kept from an earlier fill otherwise), counted in `used`. The caller sets
// every field of it and, once the list is filled, resizes `items` to `used`.
template <typename T>
T& next_item(std::vector<T>& items, size_t& used) {
  if (used == items.size()) items.emplace_back();
  return items[used++];
}

}  // namespace ulvas
