/*
 * Turns text expressions into string numbers. A string number stands for itself, a literal is
 * matched against the game's string table or else reserved as a new string, and a translation
 * number is first followed through the current table to its definition. Tables form a stack of
 * which only the top one is consulted, and one process-wide state holds that stack, the strings to
 * add and the context for immediate translation. The number for new strings has to be set before
 * the first literal is reserved.
 */
#include "dialogue/translation.h"

#include <algorithm>
#include <unordered_set>

#include "base/failure.h"
#include "base/format.h"
#include "base/output.h"
#include "base/stats.h"
#include "script/parse_common.h"

namespace ulvas {
namespace {

// The stack starts with one table and is never left empty, because current_translation_table()
// takes its last element unchecked.
struct TranslationState {
  std::vector<TranslationTable> stack{TranslationTable()};
  StringsToAdd strings;
  GameContext* immediate = nullptr;
};

TranslationState& state() {
  static TranslationState s;
  return s;
}

[[noreturn]] void fail_missing_translation(int32_t number) {
  to_console_and_log("ERROR: No translation provided for @%d\n", number);
  throw Failure::not_found();
}

// Follows translation numbers from `number` to the first definition that is
// not a translation number. A definition chain that comes back to a number
// already visited would otherwise never end.
const Lse& definition_of(int32_t number) {
  const TranslationTable& table = current_translation_table();
  // The numbers in order for the message, and a set for the test, so that
  // a long chain of references is followed in linear time. The set is only
  // filled once a definition leads on to another number.
  std::vector<int32_t> visited{number};
  std::unordered_set<int32_t> seen;
  const Lse* text = table.find(number);
  if (!text) fail_missing_translation(number);
  while (const auto* next = std::get_if<TransRef>(text)) {
    if (seen.empty()) seen.insert(number);
    // With @1 = @2 and @2 = @1, following @1 records 1 and 2; the next step meets 1 again, and the
    // message shows "@1 -> @2 -> @1".
    if (!seen.insert(next->number).second) {
      std::string chain;
      for (int32_t n : visited) chain += format("@%d -> ", n);
      chain += format("@%d", next->number);
      to_console_and_log("ERROR: translation @%d leads back to itself: %s\n", next->number, chain);
      fail(format("circular translation @%d", next->number));
    }
    visited.push_back(next->number);
    text = table.find(next->number);
    if (!text) fail_missing_translation(next->number);
  }
  return *text;
}

// The result depends on the order of the calls, so the same words as text or as sound generally
// hash differently.
uint64_t mix(uint64_t seed, uint64_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// The game's own table is asked first, so a literal that it already holds takes up no new number.
int32_t resolve_local(GameContext& context, const LocalString& text) {
  return time_step("find local string", [&] {
    if (auto existing = find_existing_string(context, text)) return *existing;
    return time_step("strings to add", [&] { return state().strings.reserve(text); });
  });
}

}  // namespace

void TranslationTable::add(int32_t number, Lse text) {
  // The size before the append is the new entry's position. If @5 is added twice to an empty
  // table, both definitions stay, at 0 and 1, and find(5) returns the one at 1.
  latest_[number] = definitions_.size();
  definitions_.emplace_back(number, std::move(text));
}

const Lse* TranslationTable::find(int32_t number) const {
  auto it = latest_.find(number);
  return it == latest_.end() ? nullptr : &definitions_[it->second].second;
}

uint64_t StringsToAdd::hash_of(const LocalString& text) {
  std::hash<std::string_view> h;
  uint64_t seed = h(text.text);
  seed = mix(seed, h(text.sound));
  seed = mix(seed, h(text.female_text));
  return mix(seed, h(text.female_sound));
}

std::optional<int32_t> StringsToAdd::find(const LocalString& text) const {
  auto [first, last] = by_hash_.equal_range(hash_of(text));
  for (auto it = first; it != last; ++it) {
    const Entry& entry = entries_[it->second];
    // Equal hashes only make a candidate; the full comparison keeps two different texts from
    // sharing a number.
    if (entry.first == text) return entry.second;
  }
  return std::nullopt;
}

// Equal texts share one number: starting from 100, reserving A, B and A again gives 100, 101 and
// 100.
int32_t StringsToAdd::reserve(const LocalString& text) {
  if (auto existing = find(text)) return *existing;
  int32_t number = next_number_++;
  by_hash_.emplace(hash_of(text), entries_.size());
  entries_.emplace_back(text, number);
  return number;
}

void StringsToAdd::clear() {
  entries_.clear();
  by_hash_.clear();
  // Numbering falls back to 0, so the next number must be set again before more strings are
  // reserved.
  next_number_ = 0;
  committed_ = 0;
}

// The reference points into the stack's vector; do not keep it across a push or pop.
TranslationTable& current_translation_table() { return state().stack.back(); }

void push_translation_table() { state().stack.emplace_back(); }

void pop_translation_table() {
  auto& stack = state().stack;
  stack.pop_back();
  // Popping the last table leaves a fresh empty one in its place.
  if (stack.empty()) stack.emplace_back();
}

size_t translation_stack_depth() { return state().stack.size(); }

void add_translations(const std::vector<std::pair<int32_t, Lse>>& entries) {
  TranslationTable& table = current_translation_table();
  for (const auto& [number, text] : entries) table.add(number, text);
}

StringsToAdd& strings_to_add() { return state().strings; }
void set_next_new_string_number(int32_t number) { state().strings.set_next_number(number); }
int32_t next_new_string_number() { return state().strings.next_number(); }

void set_immediate_translation_context(GameContext* context) {
  state().immediate = context;
  if (context) {
    // The callback keeps the bare pointer, so the context must outlive it or be replaced by null
    // first.
    set_immediate_translation([context](const Lse& text) { return resolve_lse(*context, text); });
  } else {
    set_immediate_translation(ImmediateTranslation());
  }
}
GameContext* immediate_translation_context() { return state().immediate; }

void reset_translation_state() {
  TranslationState& s = state();
  s.stack.clear();
  s.stack.emplace_back();
  s.strings.clear();
  set_immediate_translation_context(nullptr);
}

std::optional<int32_t> find_existing_string(const GameContext& context, const LocalString& text) {
  return find_matching_entry_if_any(text, context.male_table, context.female_table,
                                    context.male_table.text_index());
}

// May reserve a new string, so a call can change the shared state even though it only returns a
// number.
int32_t resolve_to_number(GameContext& context, const Lse& text) {
  if (const auto* ref = std::get_if<StringRef>(&text)) return ref->index;
  if (const auto* local = std::get_if<LocalString>(&text)) return resolve_local(context, *local);
  const Lse& definition = definition_of(std::get<TransRef>(text).number);
  // The definition is a string number or a literal, never another
  // translation number.
  return resolve_to_number(context, definition);
}

Lse resolve_lse(GameContext& context, const Lse& text) {
  if (std::holds_alternative<StringRef>(text)) return text;
  return StringRef{resolve_to_number(context, text)};
}

std::optional<Lse> resolve_optional_lse(GameContext& context, const std::optional<Lse>& text) {
  if (!text) return std::nullopt;
  return resolve_lse(context, *text);
}

// Without an immediate context the expression is returned unresolved, for a later pass to handle.
Lse resolve_if_immediate(const Lse& text) {
  GameContext* context = state().immediate;
  if (!context) return text;
  return resolve_lse(*context, text);
}

// Unlike resolving, this reserves nothing. The recursion goes one level deep at most, since
// definition_of() never returns a translation number.
std::string display_text(const GameContext& context, const Lse& text) {
  if (const auto* ref = std::get_if<StringRef>(&text)) {
    return display_form(context.male_table, ref->index);
  }
  if (const auto* local = std::get_if<LocalString>(&text)) return local->text;
  return display_text(context, definition_of(std::get<TransRef>(text).number));
}

void test_translations(std::FILE* out, GameContext& context) {
  // Resolving may reserve new strings but never adds definitions, so the
  // list stays valid while it is walked.
  const auto& definitions = current_translation_table().definitions();
  const int64_t existing = static_cast<int64_t>(context.male_table.size());
  for (const auto& [number, text] : definitions) {
    int32_t ref = resolve_to_number(context, text);
    // Numbers at or past the end of the male table belong to new strings and are not listed.
    if (ref < existing) {
      std::string line = format("@%d is #%d\n", number, ref);
      std::fwrite(line.data(), 1, line.size(), out);
    }
  }
  std::fflush(out);
}

}  // namespace ulvas
