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

}  // namespace

void LiteralCollector::offer(const LocalString& s) {
  size_t key = hash_literal(s);
  auto [first, last] = index_.equal_range(key);
  for (auto it = first; it != last; ++it) {
    if (values_[it->second] == s) return;
  }
  index_.emplace(key, values_.size());
  values_.push_back(s);
}

void ParserCore::parse_lse_into(Lse& value) {
  switch (peek_token()) {
    case Token::kStringRef:
      value = StringRef{take().number};
      return;
    case Token::kTransRef: {
      Lexeme ref = take();
      value = TransRef{ref.number, std::string(ref.text)};
      // Resolved while the position still describes the reference.
      if (hooks_.immediate) value = hooks_.immediate(value);
      return;
    }
    case Token::kString:
      break;
    default:
      syntax_error();
  }
  LocalString& s = *value.emplace<Literal>(LocalString{});
  s.text.assign(take().text);
  if (at(Token::kSound)) s.sound.assign(take().text);
  if (at(Token::kString)) {
    s.female_text.assign(take().text);
    if (at(Token::kSound)) s.female_sound.assign(take().text);
  } else {
    s.female_text = s.text;
    s.female_sound = s.sound;
  }
  if (hooks_.literals) hooks_.literals->offer(s);
}

std::vector<std::string> ParserCore::parse_string_list() {
  std::vector<std::string> list;
  while (at(Token::kString)) list.emplace_back(take().text);
  return list;
}

Lse ParserCore::translate_if_immediate(Lse value) {
  if (hooks_.immediate && std::holds_alternative<TransRef>(value)) return hooks_.immediate(value);
  return value;
}

}  // namespace ulvas
