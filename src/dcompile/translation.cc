#include "dcompile/translation.h"

#include <algorithm>
#include <unordered_set>

#include "base/failure.h"
#include "base/format.h"
#include "base/output.h"
#include "base/stats.h"

namespace ulvas {
namespace {

[[noreturn]] void fail_missing_translation(int32_t number) {
  to_console_and_log("ERROR: No translation provided for @%d\n", number);
  throw Failure::not_found();
}

// Follows translation numbers from `number` to the first definition that is
// not a translation number. A definition chain that comes back to a number
// already visited would otherwise never end.
const Lse& definition_of(const TranslationTable& table, int32_t number) {
  // The numbers in order for the message, and a set for the test, so that
  // a long chain of references is followed in linear time. The set is only
  // filled once a definition leads on to another number.
  std::vector<int32_t> visited{number};
  std::unordered_set<int32_t> seen;
  const Lse* text = table.find(number);
  if (!text) fail_missing_translation(number);
  while (const auto* next = std::get_if<TransRef>(text)) {
    if (seen.empty()) seen.insert(number);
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

uint64_t mix(uint64_t seed, uint64_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

int32_t resolve_local(StringsToAdd& strings, GameContext& context, const LocalString& text) {
  return time_step("find local string", [&] {
    if (auto existing = find_existing_string(context, text)) return *existing;
    return time_step("strings to add", [&] { return strings.reserve(text); });
  });
}

}  // namespace

void TranslationTable::add(int32_t number, Lse text) {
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

void Translations::pop() {
  stack_.pop_back();
  if (stack_.empty()) stack_.emplace_back();
}

void Translations::add(const std::vector<std::pair<int32_t, Lse>>& entries) {
  TranslationTable& table = current();
  for (const auto& [number, text] : entries) table.add(number, text);
}

std::optional<int32_t> find_existing_string(const GameContext& context, const LocalString& text) {
  return find_matching_entry_if_any(text, context.male_table, context.female_table,
                                    context.text_index);
}

int32_t resolve_to_number(Translations& translations, GameContext& context, const Lse& text) {
  if (const auto* ref = std::get_if<StringRef>(&text)) return ref->index;
  if (const auto* local = std::get_if<LocalString>(&text)) {
    return resolve_local(translations.strings(), context, *local);
  }
  const Lse& definition = definition_of(translations.current(), std::get<TransRef>(text).number);
  // The definition is a string number or a literal, never another
  // translation number.
  return resolve_to_number(translations, context, definition);
}

Lse resolve_lse(Translations& translations, GameContext& context, const Lse& text) {
  if (std::holds_alternative<StringRef>(text)) return text;
  return StringRef{resolve_to_number(translations, context, text)};
}

std::optional<Lse> resolve_optional_lse(Translations& translations, GameContext& context,
                                        const std::optional<Lse>& text) {
  if (!text) return std::nullopt;
  return resolve_lse(translations, context, *text);
}

std::string display_text(const Translations& translations, const GameContext& context,
                         const Lse& text) {
  if (const auto* ref = std::get_if<StringRef>(&text)) {
    return display_form(context.male_table, ref->index);
  }
  if (const auto* local = std::get_if<LocalString>(&text)) return local->text;
  return display_text(translations, context,
                      definition_of(translations.current(), std::get<TransRef>(text).number));
}

void test_translations(std::FILE* out, Translations& translations, GameContext& context) {
  // Resolving may reserve new strings but never adds definitions, so the
  // list stays valid while it is walked.
  const auto& definitions = translations.current().definitions();
  const int64_t existing = static_cast<int64_t>(context.male_table.size());
  for (const auto& [number, text] : definitions) {
    int32_t ref = resolve_to_number(translations, context, text);
    if (ref < existing) {
      std::string line = format("@%d is #%d\n", number, ref);
      std::fwrite(line.data(), 1, line.size(), out);
    }
  }
  std::fflush(out);
}

}  // namespace ulvas
