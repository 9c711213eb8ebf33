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
// The name is boxed: few references are named.
struct TransRef {
  TransRef() = default;
  explicit TransRef(int32_t n, std::string entry_name = {}) : number(n) {
    if (!entry_name.empty()) name_ = std::move(entry_name);
  }
  int32_t number = 0;
  std::string_view name() const { return name_ ? std::string_view(*name_) : std::string_view(); }
  bool operator==(const TransRef&) const = default;

 private:
  Box<std::string> name_;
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
  return "@" + (ref.name().empty() ? std::to_string(ref.number) : std::string(ref.name()));
}
// The name the text expression goes by in the D and TP2 grammars.
using lse = Lse;

}  // namespace ulvas
