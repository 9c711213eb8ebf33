#include "tp2/tree.h"

#include "base/overloaded.h"

namespace ulvas::tp2 {

namespace {
constexpr size_t kLargestBlock = 8 * 1024 * 1024;
}  // namespace

Arena::~Arena() {
  for (const Chunk& chunk : chunks_) delete[] chunk.data;
}

void Arena::grow(size_t at_least) {
  size_t size = next_size_;
  while (size < at_least) size *= 2;
  if (next_size_ < kLargestBlock) next_size_ *= 2;
  chunks_.push_back({new char[size], size});
  next_ = chunks_.back().data;
  left_ = size;
}

Cmd Stmt::id() const {
  return std::visit(overloaded{[](const InlineFile&) { return Cmd::kNone; },
                               [](const auto& n) { return n.id; }},
                    node);
}

}  // namespace ulvas::tp2
