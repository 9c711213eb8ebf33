// The text expression of D, TRA and TP2 files: an existing string-table
// entry, a literal text (with its female variant), or a translation number.
// Only a StringRef can be stored in a game file; the other two are resolved
// to one before a dialogue is written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/box.h"
#include "game/tlk.h"

namespace ulvas {

// An index into DIALOG.TLK (DIALOGF.TLK uses the same numbers).
struct StringRef {
  int32_t index = 0;
  bool operator==(const StringRef&) const = default;
};

// LocalString (a literal text with optional sound, and the female text and
// sound) is defined with the string table, which builds entries from it.
// A text expression keeps it boxed: most expressions are string or
// translation numbers, and four strings inline would make every one of them
// (and every state and transition holding them) four strings large.
using Literal = Box<LocalString>;

// Entry `number` of the current translation table, or the entry called
// `name` when the name is not empty (@NAME, in D and TRA files).
// One word: a number alone is kept inline, a named reference (few are)
// keeps its number and name in a block of its own. A text expression is
// thus two words, and every state and transition holding one is smaller.
class TransRef {
 public:
  TransRef() = default;
  explicit TransRef(int32_t n, std::string entry_name = {}) {
    if (entry_name.empty()) {
      bits_ = inline_bits(n);
    } else {
      bits_ = block_bits(new Named{n, std::move(entry_name)});
    }
  }
  TransRef(const TransRef& other)
      : bits_(other.named() ? block_bits(new Named(*other.named())) : other.bits_) {}
  TransRef(TransRef&& other) noexcept : bits_(std::exchange(other.bits_, inline_bits(0))) {}
  TransRef& operator=(const TransRef& other) {
    if (this != &other) *this = TransRef(other);
    return *this;
  }
  TransRef& operator=(TransRef&& other) noexcept {
    std::swap(bits_, other.bits_);
    return *this;
  }
  ~TransRef() { delete named(); }

  int32_t number() const {
    return named() ? named()->number : static_cast<int32_t>(static_cast<uint32_t>(bits_ >> 32));
  }
  std::string_view name() const { return named() ? std::string_view(named()->name) : std::string_view(); }
  friend bool operator==(const TransRef& a, const TransRef& b) {
    return a.number() == b.number() && a.name() == b.name();
  }

 private:
  struct Named {
    int32_t number;
    std::string name;
  };
  // The low bit set: the number in the upper half. Clear: the block's
  // address (blocks are aligned, so their low bit is clear).
  static uint64_t inline_bits(int32_t n) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(n)) << 32) | 1u;
  }
  static uint64_t block_bits(Named* block) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(block));
  }
  Named* named() const {
    return (bits_ & 1u) ? nullptr : reinterpret_cast<Named*>(static_cast<uintptr_t>(bits_));
  }

  uint64_t bits_ = inline_bits(0);
};

using Lse = std::variant<StringRef, Literal, TransRef>;

// One entry of a TRA file: @number = text, or @name = text when `name` is
// not empty (then `first` is 0).
struct TraEntry : std::pair<int32_t, Lse> {
  using std::pair<int32_t, Lse>::pair;
  static TraEntry named(std::string name, Lse text) {
    TraEntry entry(0, std::move(text));
    entry.name = std::move(name);
    return entry;
  }
  // The reference that names this entry.
  TransRef ref() const { return TransRef{first, name}; }

  std::string name;
  bool operator==(const TraEntry& other) const {
    return first == other.first && second == other.second && name == other.name;
  }
};

// "@N" or "@NAME", as a reference is written.
inline std::string trans_ref_text(const TransRef& ref) {
  return "@" + (ref.name().empty() ? std::to_string(ref.number()) : std::string(ref.name()));
}
// The name the text expression goes by in the D and TP2 grammars.
using lse = Lse;

}  // namespace ulvas
