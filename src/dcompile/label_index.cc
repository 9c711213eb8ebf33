/*
 * Resolves labels to state numbers by linear probing. Slots hold hashes and numbers but no labels,
 * so a lookup reads the caller's states, which must still carry the labels they were indexed
 * under. At least a quarter of the slots stay empty, which is what ends each probe loop.
 */
#include "dcompile/label_index.h"

#include <functional>

namespace ulvas {

uint32_t LabelIndex::hash_of(std::string_view label) {
  const uint64_t h = std::hash<std::string_view>()(label);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

void LabelIndex::rehash(size_t live) {
  // Starts at 16 slots and doubles: 11 states still fit, since 48 is not below 48, while 12 need
  // 32.
  size_t size = 16;
  while (size * 3 < (live + 1) * 4) size *= 2;
  std::vector<Slot> old;
  old.swap(slots_);
  slots_.assign(size, Slot{});
  live_ = used_ = 0;
  for (const Slot& slot : old) {
    if (slot.state >= 0) insert(slot.hash, slot.state);
  }
}

void LabelIndex::insert(uint32_t hash, int32_t state) {
  const size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  while (slots_[i].state != kEmpty) i = (i + 1) & mask;
  slots_[i] = Slot{hash, state};
  ++live_;
  ++used_;
}

void LabelIndex::build(const std::vector<DialogueState>& states) {
  slots_.clear();
  rehash(states.size());
  for (size_t i = 0; i < states.size(); ++i) {
    insert(hash_of(states[i].label), static_cast<int32_t>(i));
  }
  built_ = true;
}

void LabelIndex::add(const std::vector<DialogueState>& states, int32_t state) {
  // Removed slots count too, as they lengthen probes; with 12 live states in 16 slots, the next
  // add rehashes for 26 and gets 64.
  if ((used_ + 1) * 4 > slots_.size() * 3) rehash(2 * (live_ + 1));
  insert(hash_of(states[static_cast<size_t>(state)].label), state);
}

void LabelIndex::remove(const std::vector<DialogueState>& states, int32_t state) {
  if (slots_.empty()) return;
  const uint32_t hash = hash_of(states[static_cast<size_t>(state)].label);
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask; slots_[i].state != kEmpty; i = (i + 1) & mask) {
    if (slots_[i].state == state) {
      // Marking the slot empty would cut off states placed further along the same probe run.
      slots_[i].state = kRemoved;
      --live_;
      return;
    }
  }
}

LabelIndex::Matches LabelIndex::find(const std::vector<DialogueState>& states,
                                     std::string_view label) const {
  Matches matches;
  if (slots_.empty()) return matches;
  const uint32_t hash = hash_of(label);
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask; slots_[i].state != kEmpty; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.state < 0 || slot.hash != hash) continue;
    if (states[static_cast<size_t>(slot.state)].label != label) continue;
    // Repeats need not be met in state order, so the probe runs on and keeps the lowest number.
    if (matches.count == 0 || slot.state < matches.first) matches.first = slot.state;
    ++matches.count;
  }
  return matches;
}

void LabelIndex::clear() {
  slots_ = {};
  live_ = used_ = 0;
  built_ = false;
}

}  // namespace ulvas
