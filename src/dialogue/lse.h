// The text expression of D, TRA and TP2 files: an existing string-table
// entry, a literal text (with its female variant), or a translation number.
// Only a StringRef can be stored in a game file; the other two are resolved
// to one before a dialogue is written.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "game/tlk.h"

namespace ulvas {

// An index into DIALOG.TLK (DIALOGF.TLK uses the same numbers).
struct StringRef {
  int32_t index = 0;
  bool operator==(const StringRef&) const = default;
};

// LocalString (a literal text with optional sound, and the female text and
// sound) is defined with the string table, which builds entries from it.

// Entry `number` of the current translation table.
struct TransRef {
  int32_t number = 0;
  bool operator==(const TransRef&) const = default;
};

using Lse = std::variant<StringRef, LocalString, TransRef>;
// The name the text expression goes by in the D and TP2 grammars.
using lse = Lse;

}  // namespace ulvas
