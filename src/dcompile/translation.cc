/*
 * Turns text expressions into string numbers. A string reference gives its own number; a literal
 * is looked up in the game's string tables, then among the strings reserved in this run, and takes
 * the next new number only when both fail; a translation reference is first followed through the
 * current table to one of these two. Tables come and go with push and pop, while all of them share
 * one set of new strings. The next number starts at 0, so it must be set to the string table's
 * size before the first reservation.
 */
#include "dcompile/translation.h"

#include <algorithm>
#include <unordered_set>

#include "base/failure.h"
#include "base/format.h"
#include "base/output.h"
#include "base/stats.h"
#include "game/string_table.h"

namespace ulvas {
namespace {

// In a chain `ref` is the link that is missing, not the reference first asked for: with @1 = @9
// and no @9 the message names @9.
[[noreturn]] void fail_missing_translation(const TransRef& ref) {
  to_console_and_log("ERROR: No translation provided for %s\n", trans_ref_text(ref));
  throw Failure::not_found();
}

// Follows translation references from `ref` to the first definition that is
// not a translation reference. A definition chain that comes back to a
// reference already visited would otherwise never end.
const Lse& definition_of(const TranslationTable& table, const TransRef& ref) {
  const Lse* text = table.find(ref);
  if (!text) fail_missing_translation(ref);
  // Nearly every definition is a text: the chain below is only for
  // definitions that lead on to other references.
  if (!std::holds_alternative<TransRef>(*text)) return *text;
  // The references in order for the message, and a set for the test, so
  // that a long chain of references is followed in linear time.
  std::vector<std::string> visited{trans_ref_text(ref)};
  std::unordered_set<std::string> seen;
  while (const auto* next = std::get_if<TransRef>(text)) {
    std::string next_text = trans_ref_text(*next);
    // The starting reference goes in first, so that @8 = @8 is caught on the first pass.
    if (seen.empty()) seen.insert(visited.front());
    // With @1 = @2, @2 = @3 and @3 = @1, a walk from @1 finds @1 again on its third pass and
    // prints the chain @1 -> @2 -> @3 -> @1.
    if (!seen.insert(next_text).second) {
      std::string chain;
      for (const std::string& n : visited) chain += n + " -> ";
      chain += next_text;
      to_console_and_log("ERROR: translation %s leads back to itself: %s\n", next_text, chain);
      fail(format("circular translation %s", next_text));
    }
    visited.push_back(std::move(next_text));
    const TransRef& current = *next;
    text = table.find(current);
    if (!text) fail_missing_translation(current);
  }
  return *text;
}

uint64_t mix(uint64_t seed, uint64_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// `Text` is const LocalString& or LocalString (moved into a new string).
template <typename Text>
int32_t resolve_local(StringsToAdd& strings, GameContext& context, Text&& text) {
  return time_step("find local string", [&] {
    // The game's tables come first, so that a text they already hold takes no new number. The
    // search only reads `text`, which is therefore still whole when it is forwarded below.
    if (auto existing = find_existing_string(context, text)) return *existing;
    return time_step("strings to add",
                     [&] { return strings.reserve(std::forward<Text>(text)); });
  });
}

}  // namespace

void TranslationTable::add(int32_t number, Lse text) {
  latest_[number] = definitions_.size();
  definitions_.emplace_back(number, std::move(text));
}

void TranslationTable::add_named(std::string name, Lse text) {
  // The name is copied as the key here, before the next line moves it away.
  latest_named_[name] = definitions_.size();
  definitions_.push_back(TraEntry::named(std::move(name), std::move(text)));
}

void TranslationTable::add(const TraEntry& entry) {
  if (entry.name.empty()) {
    add(entry.first, entry.second);
  } else {
    add_named(entry.name, entry.second);
  }
}

void TranslationTable::add(TraEntry&& entry) {
  if (entry.name.empty()) {
    add(entry.first, std::move(entry.second));
  } else {
    add_named(std::move(entry.name), std::move(entry.second));
  }
}

void TranslationTable::make_room(size_t more) {
  // Exactly the room asked for the first time; at least doubled after, so
  // that many files loaded one by one are not moved once each.
  const size_t needed = definitions_.size() + more;
  // With 10 definitions filling a capacity of 10 and 3 more to come, `needed` is 13 and the
  // capacity asked for is 20.
  if (needed > definitions_.capacity()) {
    definitions_.reserve(std::max(needed, 2 * definitions_.capacity()));
    latest_.reserve(definitions_.capacity());
  }
}

const Lse* TranslationTable::find(int32_t number) const {
  auto it = latest_.find(number);
  // The pointer leads into definitions_, so it can be relied on only until the next definition is
  // added, which may move them.
  return it == latest_.end() ? nullptr : &definitions_[it->second].second;
}

const Lse* TranslationTable::find_named(const std::string& name) const {
  auto it = latest_named_.find(name);
  return it == latest_named_.end() ? nullptr : &definitions_[it->second].second;
}

const Lse* TranslationTable::find(const TransRef& ref) const {
  return ref.name().empty() ? find(ref.number()) : find_named(std::string(ref.name()));
}

uint64_t StringsToAdd::hash_of(const LocalString& text) {
  uint64_t seed = TextIndex::hash_of(text.text);
  seed = mix(seed, TextIndex::hash_of(text.sound));
  seed = mix(seed, TextIndex::hash_of(text.female_text));
  return mix(seed, TextIndex::hash_of(text.female_sound));
}

// Needs at least one empty slot: the probe ends only at an equal entry or an empty slot, and with
// no slots at all the mask would be meaningless. Sizes are powers of two, so `& mask` wraps the
// probe: of 16 slots, slot 15 is followed by slot 0.
size_t StringsToAdd::slot_of(uint64_t hash, const LocalString& text) const {
  const size_t mask = slots_.size() - 1;
  const uint32_t low = static_cast<uint32_t>(hash);
  size_t i = low & mask;
  for (; slots_[i].entry >= 0; i = (i + 1) & mask) {
    if (slots_[i].hash == low && entries_[static_cast<size_t>(slots_[i].entry)].first == text) {
      break;
    }
  }
  return i;
}

void StringsToAdd::grow_slots(size_t entries) {
  // 8 entries fit in 16 slots, 9 need 32: at least half the slots stay empty, which keeps the
  // probes short.
  size_t size = 16;
  while (size < 2 * entries) size *= 2;
  if (size <= slots_.size()) return;
  std::vector<Slot> old(size);
  old.swap(slots_);
  const size_t mask = size - 1;
  for (const Slot& slot : old) {
    if (slot.entry < 0) continue;
    // The stored hash places the entry again without reading its text; entries are distinct, so
    // the first empty slot will do.
    size_t i = slot.hash & mask;
    while (slots_[i].entry >= 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

void StringsToAdd::make_room(size_t more) {
  entries_.reserve(entries_.size() + more);
  grow_slots(entries_.size() + more);
}

std::optional<int32_t> StringsToAdd::find(const LocalString& text) const {
  // Before the first reservation there are no slots, and slot_of cannot work without them.
  if (slots_.empty()) return std::nullopt;
  const Slot& slot = slots_[slot_of(hash_of(text), text)];
  if (slot.entry < 0) return std::nullopt;
  return entries_[static_cast<size_t>(slot.entry)].second;
}

template <typename Text>
int32_t StringsToAdd::reserve_text(Text&& text) {
  // The text is hashed once for the lookup and the new entry.
  grow_slots(entries_.size() + 1);
  const uint64_t hash = hash_of(text);
  // The slots have grown already, so this reference stays valid while the entry is written. The
  // hash is taken before the text may be moved out.
  Slot& slot = slots_[slot_of(hash, text)];
  if (slot.entry >= 0) return entries_[static_cast<size_t>(slot.entry)].second;
  int32_t number = next_number_++;
  slot = Slot{static_cast<uint32_t>(hash), static_cast<int32_t>(entries_.size())};
  entries_.emplace_back(std::forward<Text>(text), number);
  return number;
}

int32_t StringsToAdd::reserve(const LocalString& text) { return reserve_text(text); }
int32_t StringsToAdd::reserve(LocalString&& text) { return reserve_text(std::move(text)); }

void Translations::pop() {
  stack_.pop_back();
  if (stack_.empty()) stack_.emplace_back();
}

void Translations::add(const std::vector<TraEntry>& entries) {
  TranslationTable& table = current();
  table.make_room(entries.size());
  for (const TraEntry& entry : entries) table.add(entry);
}

void Translations::add(std::vector<TraEntry>&& entries) {
  TranslationTable& table = current();
  table.make_room(entries.size());
  for (TraEntry& entry : entries) table.add(std::move(entry));
  // The entries have been moved from, so the caller gets an empty list instead of hollow entries.
  entries.clear();
}

std::optional<int32_t> find_existing_string(const GameContext& context, const LocalString& text) {
  return find_matching_entry_if_any(text, context.male_table, context.female_table,
                                    context.male_table.text_index());
}

int32_t resolve_to_number(Translations& translations, GameContext& context, const Lse& text) {
  if (const auto* ref = std::get_if<StringRef>(&text)) return ref->index;
  if (const auto* local = std::get_if<Literal>(&text)) {
    return resolve_local(translations.strings(), context, **local);
  }
  const Lse& definition = definition_of(translations.current(), std::get<TransRef>(text));
  // The definition is a string number or a literal, never another
  // translation number.
  return resolve_to_number(translations, context, definition);
}

Lse resolve_lse(Translations& translations, GameContext& context, const Lse& text) {
  if (std::holds_alternative<StringRef>(text)) return text;
  return StringRef{resolve_to_number(translations, context, text)};
}

void resolve_in_place(Translations& translations, GameContext& context, Lse& text) {
  if (std::holds_alternative<StringRef>(text)) return;
  if (auto* local = std::get_if<Literal>(&text)) {
    // `local` points into `text`; the literal is used up before the assignment replaces it.
    text = StringRef{resolve_local(translations.strings(), context, std::move(**local))};
    return;
  }
  // A translation's literal belongs to the table and may be referred to again, so this path copies
  // it.
  text = StringRef{resolve_to_number(translations, context, text)};
}

std::optional<Lse> resolve_optional_lse(Translations& translations, GameContext& context,
                                        const std::optional<Lse>& text) {
  if (!text) return std::nullopt;
  return resolve_lse(translations, context, *text);
}

// Reserves nothing: a literal is shown by its own text even when no string number exists for it
// yet.
std::string display_text(const Translations& translations, const GameContext& context,
                         const Lse& text) {
  if (const auto* ref = std::get_if<StringRef>(&text)) {
    return display_form(context.male_table, ref->index);
  }
  if (const auto* local = std::get_if<Literal>(&text)) return (*local)->text;
  return display_text(translations, context,
                      definition_of(translations.current(), std::get<TransRef>(text)));
}

void test_translations(std::FILE* out, Translations& translations, GameContext& context) {
  // Resolving may reserve new strings but never adds definitions, so the
  // list stays valid while it is walked.
  const auto& definitions = translations.current().definitions();
  const int64_t existing = static_cast<int64_t>(context.male_table.size());
  for (const TraEntry& definition : definitions) {
    // A missing or circular translation throws here and ends the listing; the lines before it are
    // already written.
    int32_t ref = resolve_to_number(translations, context, definition.second);
    // New strings are numbered from the table's size up: with 3 existing entries a new text gets 3
    // and is not listed.
    if (ref < existing) {
      std::string line = format("%s is #%d\n", trans_ref_text(definition.ref()), ref);
      std::fwrite(line.data(), 1, line.size(), out);
    }
  }
  std::fflush(out);
}

}  // namespace ulvas
