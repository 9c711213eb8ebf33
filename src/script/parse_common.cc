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

// What may follow a D-only keyword that is not the female text of a text
// expression: the text it introduces (SOLVED_JOURNAL ~j~) or the name after
// it (COPY_TRANS_LATE dlg, ALTER_TRANS dlg, I_C_T3 SAFE). After a female
// text the older grammar allows none of these, so a keyword followed by
// anything else is read as the female text.
bool starts_lse_or_name(Token token) {
  return token == Token::kString || token == Token::kStringRef || token == Token::kTransRef ||
         is_d_only_keyword(token);
}

}  // namespace

Token ParserCore::token_after(int k) {
  peek();
  InputBuffer::Mark mark = input_.mark();
  bool quiet = input_.quiet();
  input_.set_quiet(true);
  Token token = Token::kEof;
  try {
    for (int i = 0; i < k; ++i) {
      token = classify(input_.next_token()).token;
      if (token == Token::kEof) break;
    }
  } catch (const ParseError&) {
    token = Token::kEof;
  }
  input_.set_quiet(quiet);
  input_.reset(mark);
  return token;
}

int ParserCore::names_after(int limit) {
  peek();
  InputBuffer::Mark mark = input_.mark();
  bool quiet = input_.quiet();
  input_.set_quiet(true);
  int count = 0;
  try {
    while (count < limit && is_name_token(classify(input_.next_token()).token)) ++count;
  } catch (const ParseError&) {
  }
  input_.set_quiet(quiet);
  input_.reset(mark);
  return count;
}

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
      if (!is_d_only_keyword(peek_token())) syntax_error();
  }
  LocalString& s = *value.emplace<Literal>(LocalString{});
  s.text.assign(take().text);
  if (at(Token::kSound)) s.sound.assign(take().text);
  if (at(Token::kString) || (at_name() && !starts_lse_or_name(token_after(1)))) {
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
