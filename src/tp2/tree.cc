#include "tp2/tree.h"

#include "base/arch.h"
#include "base/overloaded.h"

namespace ulvas::tp2 {

namespace {
constexpr size_t kLargestBlock = 8 * 1024 * 1024;
// Blocks from this size on are taken from the system in large pages.
constexpr size_t kLargeBlock = 2 * 1024 * 1024;

void free_block(char* data, size_t size) {
  if (size >= kLargeBlock) {
    free_large_block(data, size);
  } else {
    delete[] data;
  }
}
}  // namespace

Arena::~Arena() {
  for (const Chunk& chunk : chunks_) free_block(chunk.data, chunk.size);
}

void Arena::grow(size_t at_least) {
  size_t size = next_size_;
  while (size < at_least) size *= 2;
  if (next_size_ < kLargestBlock) next_size_ *= 2;
  chunks_.reserve(chunks_.size() + 1);
  chunks_.push_back({size >= kLargeBlock ? allocate_large_block(size) : new char[size], size});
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
  for (size_t i = mark.chunks; i + 1 < chunks_.size(); ++i) {
    free_block(chunks_[i].data, chunks_[i].size);
  }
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
