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

struct TranslationState {
  std::vector<TranslationTable> stack{TranslationTable()};
  StringsToAdd strings;
  GameContext* immediate = nullptr;
};

TranslationState& state() {
  static TranslationState s;
  return s;
}

[[noreturn]] void fail_missing_translation(const TransRef& ref) {
  to_console_and_log("ERROR: No translation provided for %s\n", trans_ref_text(ref));
  throw Failure::not_found();
}

// Follows translation references from `ref` to the first definition that is
// not a translation reference. A definition chain that comes back to a
// reference already visited would otherwise never end.
const Lse& definition_of(const TransRef& ref) {
  const TranslationTable& table = current_translation_table();
  // The references in order for the message, and a set for the test, so
  // that a long chain of references is followed in linear time. The set is
  // only filled once a definition leads on to another reference.
  std::vector<std::string> visited{trans_ref_text(ref)};
  std::unordered_set<std::string> seen;
  const Lse* text = table.find(ref);
  if (!text) fail_missing_translation(ref);
  while (const auto* next = std::get_if<TransRef>(text)) {
    std::string next_text = trans_ref_text(*next);
    if (seen.empty()) seen.insert(visited.front());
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

int32_t resolve_local(GameContext& context, const LocalString& text) {
  return time_step("find local string", [&] {
    if (auto existing = find_existing_string(context, text)) return *existing;
    return time_step("strings to add", [&] { return state().strings.reserve(text); });
  });
}

}  // namespace

void TranslationTable::add(int32_t number, Lse text) {
  latest_[number] = definitions_.size();
  definitions_.emplace_back(number, std::move(text));
}

void TranslationTable::add_named(std::string name, Lse text) {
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

const Lse* TranslationTable::find(int32_t number) const {
  auto it = latest_.find(number);
  return it == latest_.end() ? nullptr : &definitions_[it->second].second;
}

const Lse* TranslationTable::find_named(const std::string& name) const {
  auto it = latest_named_.find(name);
  return it == latest_named_.end() ? nullptr : &definitions_[it->second].second;
}

const Lse* TranslationTable::find(const TransRef& ref) const {
  return ref.name.empty() ? find(ref.number) : find_named(ref.name);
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
    if (entry.first == text) return entry.second;
  }
  return std::nullopt;
}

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
  next_number_ = 0;
  committed_ = 0;
}

TranslationTable& current_translation_table() { return state().stack.back(); }

void push_translation_table() { state().stack.emplace_back(); }

void pop_translation_table() {
  auto& stack = state().stack;
  stack.pop_back();
  if (stack.empty()) stack.emplace_back();
}

size_t translation_stack_depth() { return state().stack.size(); }

void add_translations(const std::vector<TraEntry>& entries) {
  TranslationTable& table = current_translation_table();
  for (const TraEntry& entry : entries) table.add(entry);
}

StringsToAdd& strings_to_add() { return state().strings; }
void set_next_new_string_number(int32_t number) { state().strings.set_next_number(number); }
int32_t next_new_string_number() { return state().strings.next_number(); }

void set_immediate_translation_context(GameContext* context) {
  state().immediate = context;
  if (context) {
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
                                    context.text_index);
}

int32_t resolve_to_number(GameContext& context, const Lse& text) {
  if (const auto* ref = std::get_if<StringRef>(&text)) return ref->index;
  if (const auto* local = std::get_if<LocalString>(&text)) return resolve_local(context, *local);
  const Lse& definition = definition_of(std::get<TransRef>(text));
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

Lse resolve_if_immediate(const Lse& text) {
  GameContext* context = state().immediate;
  if (!context) return text;
  return resolve_lse(*context, text);
}

std::string display_text(const GameContext& context, const Lse& text) {
  if (const auto* ref = std::get_if<StringRef>(&text)) {
    return display_form(context.male_table, ref->index);
  }
  if (const auto* local = std::get_if<LocalString>(&text)) return local->text;
  return display_text(context, definition_of(std::get<TransRef>(text)));
}

void test_translations(std::FILE* out, GameContext& context) {
  // Resolving may reserve new strings but never adds definitions, so the
  // list stays valid while it is walked.
  const auto& definitions = current_translation_table().definitions();
  const int64_t existing = static_cast<int64_t>(context.male_table.size());
  for (const TraEntry& definition : definitions) {
    int32_t ref = resolve_to_number(context, definition.second);
    if (ref < existing) {
      std::string line = format("%s is #%d\n", trans_ref_text(definition.ref()), ref);
      std::fwrite(line.data(), 1, line.size(), out);
    }
  }
  std::fflush(out);
}

}  // namespace ulvas
