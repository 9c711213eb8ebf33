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

void Arena::release(const Mark& mark) {
  if (chunks_.size() == mark.chunks) {
    next_ = mark.next;
    left_ = mark.left;
    return;
  }
  // The newest block (the largest) stays, emptied, as the one in use.
  Chunk newest = chunks_.back();
  for (size_t i = mark.chunks; i + 1 < chunks_.size(); ++i) delete[] chunks_[i].data;
  chunks_.resize(mark.chunks);
  chunks_.push_back(newest);
  next_ = newest.data;
  left_ = newest.size;
}

Cmd Stmt::id() const {
  return std::visit(overloaded{[](const InlineFile&) { return Cmd::kNone; },
                               [](const auto& n) { return n.id; }},
                    node);
}

}  // namespace ulvas::tp2
