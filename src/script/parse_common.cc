#include "script/parse_common.h"

#include <unordered_map>
#include <utility>

namespace ulvas {
namespace {

size_t hash_literal(const LocalString& s) {
  std::hash<std::string_view> h;
  size_t value = h(s.text);
  for (const std::string* part : {&s.sound, &s.female_text, &s.female_sound}) {
    value = value * 1000003u ^ h(*part);
  }
  return value;
}

// Kept in first-occurrence order, with a hash index so that the equality
// test does not walk the whole collection.
struct LiteralCollection {
  bool active = false;
  std::vector<LocalString> values;
  std::unordered_multimap<size_t, size_t> index;

  void clear() {
    values.clear();
    index.clear();
  }

  void offer(const LocalString& s) {
    size_t key = hash_literal(s);
    auto [first, last] = index.equal_range(key);
    for (auto it = first; it != last; ++it) {
      if (values[it->second] == s) return;
    }
    index.emplace(key, values.size());
    values.push_back(s);
  }
};

LiteralCollection& collection() {
  static LiteralCollection c;
  return c;
}

ImmediateTranslation& immediate_hook() {
  static ImmediateTranslation hook;
  return hook;
}

}  // namespace

void ParserCore::parse_lse_into(Lse& value) {
  switch (peek_token()) {
    case Token::kStringRef:
      value = StringRef{take().number};
      return;
    case Token::kTransRef: {
      Lexeme ref = take();
      value = TransRef{ref.number, std::string(ref.text)};
      // Resolved while the position still describes the reference.
      if (immediate_hook()) value = immediate_hook()(value);
      return;
    }
    case Token::kString:
      break;
    default:
      syntax_error();
  }
  LocalString& s = value.emplace<LocalString>();
  s.text.assign(take().text);
  if (at(Token::kSound)) s.sound.assign(take().text);
  if (at(Token::kString)) {
    s.female_text.assign(take().text);
    if (at(Token::kSound)) s.female_sound.assign(take().text);
  } else {
    s.female_text = s.text;
    s.female_sound = s.sound;
  }
  if (collection().active) collection().offer(s);
}

std::vector<std::string> ParserCore::parse_string_list() {
  std::vector<std::string> list;
  while (at(Token::kString)) list.emplace_back(take().text);
  return list;
}

void start_literal_collection() {
  collection().clear();
  collection().active = true;
}

void stop_literal_collection() {
  collection().clear();
  collection().active = false;
}

bool literal_collection_active() { return collection().active; }

std::vector<LocalString> collected_literals() { return collection().values; }

void set_immediate_translation(ImmediateTranslation hook) { immediate_hook() = std::move(hook); }

bool immediate_translation_active() { return static_cast<bool>(immediate_hook()); }

Lse translate_if_immediate(Lse value) {
  if (immediate_hook() && std::holds_alternative<TransRef>(value)) return immediate_hook()(value);
  return value;
}

}  // namespace ulvas
