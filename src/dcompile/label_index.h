// The states of one dialogue by label, for resolving the labels of D: an
// open-addressing table of state numbers, 8 bytes a slot. The labels stay
// in the states; the table keeps only a 32-bit hash of each, so that a
// dialogue of thousands of states costs no string or list per label.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "dialogue/dlg.h"

namespace ulvas {

class LabelIndex {
 public:
  // The states that carry a label: how many, and the lowest state number
  // among them (-1 when there are none).
  struct Matches {
    int32_t first = -1;
    size_t count = 0;
  };

  // Indexes every state; the table was empty or is emptied first.
  void build(const std::vector<DialogueState>& states);
  bool built() const { return built_; }
  // Indexes state `state` under its label.
  void add(const std::vector<DialogueState>& states, int32_t state);
  // Removes state `state` from under its label (before the label changes).
  void remove(const std::vector<DialogueState>& states, int32_t state);
  Matches find(const std::vector<DialogueState>& states, std::string_view label) const;
  // Forgets every state; the next use builds the table again.
  void clear();

 private:
  static constexpr int32_t kEmpty = -1;
  static constexpr int32_t kRemoved = -2;
  struct Slot {
    uint32_t hash = 0;
    int32_t state = kEmpty;
  };
  static uint32_t hash_of(std::string_view label);
  // Room for `live` states at most three quarters full, removed slots
  // dropped.
  void rehash(size_t live);
  void insert(uint32_t hash, int32_t state);

  std::vector<Slot> slots_;  // a power of two long, or empty
  size_t live_ = 0;          // slots holding a state
  size_t used_ = 0;          // slots holding a state or a removed one
  bool built_ = false;
};

}  // namespace ulvas
