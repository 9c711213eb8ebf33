// Translation tables, the translation stack, and the resolution of text
// expressions to string numbers: an existing string-table entry equal to a
// literal is reused, otherwise a new number is reserved in StringsToAdd and
// the text is appended to the tables at the end of the run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dialogue/lse.h"
#include "game/load.h"

namespace ulvas {

// Translation number or name -> text expression. A later definition of a
// number (or name) hides the earlier one for lookups; iteration still sees
// every definition, in the order in which they were added. Named and
// numbered entries live side by side.
class TranslationTable {
 public:
  using Definition = TraEntry;

  void add(int32_t number, Lse text);
  void add_named(std::string name, Lse text);
  void add(const TraEntry& entry);
  void add(TraEntry&& entry);
  // Room for `more` further definitions.
  void make_room(size_t more);
  // The most recent definition of `number`, or null.
  const Lse* find(int32_t number) const;
  const Lse* find_named(const std::string& name) const;
  // The definition a reference names (by name when it has one).
  const Lse* find(const TransRef& ref) const;
  // Every definition, hidden ones included, oldest first.
  const std::vector<Definition>& definitions() const { return definitions_; }
  size_t size() const { return definitions_.size(); }

 private:
  std::vector<Definition> definitions_;
  std::unordered_map<int32_t, size_t> latest_;  // number -> index in definitions_
  std::unordered_map<std::string, size_t> latest_named_;
};

// The new strings of the run with the numbers reserved for them, in order of
// reservation; no two entries are equal. Lookups are by hash of all four
// texts, in a flat table of entry numbers (8 bytes a slot).
class StringsToAdd {
 public:
  using Entry = std::pair<LocalString, int32_t>;

  // The number already reserved for an equal text, if any.
  std::optional<int32_t> find(const LocalString& text) const;
  // The reserved number of an equal text, or a new reservation taking the
  // next new string number. The second form moves a new text in instead of
  // copying it (an equal text already reserved leaves it as it was).
  int32_t reserve(const LocalString& text);
  int32_t reserve(LocalString&& text);
  // Room for `more` further reservations, so that the entries are not
  // moved (and hold no spare room) as they grow.
  void make_room(size_t more);

  const std::vector<Entry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }

  // The number the next reservation takes; set to the size of DIALOG.TLK
  // when the game is loaded.
  int32_t next_number() const { return next_number_; }
  void set_next_number(int32_t number) { next_number_ = number; }

  // How many entries, oldest first, have been appended to the string
  // tables already.
  size_t committed() const { return committed_; }
  void set_committed(size_t count) { committed_ = count; }

  static uint64_t hash_of(const LocalString& text);

 private:
  // A slot keeps the low 32 bits of an entry's hash, which also place it
  // (linear probing); no two entries are equal, so each has its own slot.
  struct Slot {
    uint32_t hash = 0;
    int32_t entry = -1;  // index in entries_; -1: empty slot
  };
  // The slot of the entry equal to `text`, or the empty slot where it
  // would go.
  size_t slot_of(uint64_t hash, const LocalString& text) const;
  void grow_slots(size_t entries);
  template <typename Text>
  int32_t reserve_text(Text&& text);

  std::vector<Entry> entries_;
  std::vector<Slot> slots_;  // a power of two in size, at most half full
  int32_t next_number_ = 0;
  size_t committed_ = 0;
};

// The translations of a run: the translation stack and the new strings.
// The stack starts with one empty table; the top is the current table, the
// only one that lookups consult.
class Translations {
 public:
  Translations() : stack_(1) {}

  TranslationTable& current() { return stack_.back(); }
  const TranslationTable& current() const { return stack_.back(); }
  void push() { stack_.emplace_back(); }
  // Removes the top table. Popping the last table leaves one empty table, so
  // that there is always a current table.
  void pop();
  size_t depth() const { return stack_.size(); }
  // Adds each entry to the current table, in order (the second form moves
  // the entries in).
  void add(const std::vector<TraEntry>& entries);
  void add(std::vector<TraEntry>&& entries);

  // The new strings and the next new string number.
  StringsToAdd& strings() { return strings_; }
  const StringsToAdd& strings() const { return strings_; }

 private:
  std::vector<TranslationTable> stack_;
  StringsToAdd strings_;
};

// The StringRef a text expression stands for. A literal equal (text, sound
// and, with DIALOGF.TLK, the female text and sound) to an existing entry
// gives that entry, the highest such reference first; otherwise an equal
// new string's reservation, or a new one. A translation number resolves its
// definition in the current table; a missing one prints "ERROR: No
// translation provided for @N" and fails with Not_found; one whose
// definitions lead back to it fails with a circular-translation message.
Lse resolve_lse(Translations& translations, GameContext& context, const Lse& text);
// The string number of resolve_lse.
int32_t resolve_to_number(Translations& translations, GameContext& context, const Lse& text);
std::optional<Lse> resolve_optional_lse(Translations& translations, GameContext& context,
                                        const std::optional<Lse>& text);
// Makes `text` the StringRef that resolve_lse gives for it; a literal that
// becomes a new string is moved into the new strings instead of copied.
void resolve_in_place(Translations& translations, GameContext& context, Lse& text);

// The existing male entry equal to a literal (the rule of resolve_lse), or
// nothing.
std::optional<int32_t> find_existing_string(const GameContext& context, const LocalString& text);

// The text shown for a text expression: the display form of a string
// reference, the male text of a literal, the display text of a translation's
// definition.
std::string display_text(const Translations& translations, const GameContext& context,
                         const Lse& text);

// For every definition of the current table, resolves it and writes
// "@N is #M\n" when it is an existing string of DIALOG.TLK.
void test_translations(std::FILE* out, Translations& translations, GameContext& context);

}  // namespace ulvas
