// What the four parser entry points share: the token reader with its
// one-token lookahead, the nonterminals used by several grammars (lse and
// string_list), and the process-wide hooks of the lse rule (the literal
// collector and immediate translation).
//
// The parsers are hand-written recursive descent. The lookahead is read
// lazily: a token is consumed without reading the next one, so an action
// that completes a rule at its last token runs while the position still
// describes that token, as it would in a table-driven LALR(1) parser that
// reduces without lookahead; rules that end only when a following token
// shows it run their actions with the position at that token.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dialogue/lse.h"
#include "script/dlexer.h"

namespace ulvas {

class ParserCore {
 public:
  explicit ParserCore(InputBuffer& input) : input_(input) {}

  // The lookahead token, read when first needed.
  const Lexeme& peek() {
    if (!have_lookahead_) {
      lookahead_ = input_.next_token();
      have_lookahead_ = true;
    }
    return lookahead_;
  }
  Token peek_token() { return peek().token; }
  bool at(Token token) { return peek().token == token; }

  // Consumes the lookahead without reading the next token.
  Lexeme take() {
    peek();
    have_lookahead_ = false;
    return lookahead_;
  }
  // Consumes a token of the given kind, or reports a syntax error at the
  // lookahead.
  Lexeme expect(Token token) {
    if (peek().token != token) syntax_error();
    have_lookahead_ = false;
    return lookahead_;
  }
  std::string_view expect_string() { return expect(Token::kString).text; }
  int32_t expect_string_ref() { return expect(Token::kStringRef).number; }

  [[noreturn]] void syntax_error() { report_parse_error("syntax error"); }

  // Guards one level of a rule that can nest without bound (parenthesised
  // and negated conditions, ACTION_IF inside ACTION_IF): past
  // kMaxNesting levels the parse ends with a report instead of exhausting
  // the stack, here or when the tree is destroyed.
  static constexpr int kMaxNesting = 256;
  class Nesting {
   public:
    explicit Nesting(ParserCore& core) : core_(core) {
      if (++core_.nesting_ > kMaxNesting) report_parse_error("nesting too deep");
    }
    ~Nesting() { --core_.nesting_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    ParserCore& core_;
  };

  // lse: STRING sound_opt ; STRING sound_opt STRING sound_opt ; STRING_REF ;
  // TRANS_REF.
  Lse parse_lse() {
    Lse value;
    parse_lse_into(value);
    return value;
  }
  // The same, built in place (a tree field is filled without moving the
  // four texts of a literal around).
  void parse_lse_into(Lse& value);
  // string_list: STRING*.
  std::vector<std::string> parse_string_list();

 private:
  InputBuffer& input_;
  Lexeme lookahead_;
  bool have_lookahead_ = false;
  int nesting_ = 0;
};

// The literal collector (used by tra-ify): while active, every LocalString
// that the lse rule builds is kept unless an equal value (all four texts
// equal) is already kept.
void start_literal_collection();  // active and empty
void stop_literal_collection();   // inactive and empty
bool literal_collection_active();
// The kept values in the order of their first occurrence in the source
// (the reverse of the order in which they are stored at the front).
std::vector<LocalString> collected_literals();

// Immediate translation: while a hook is set, each TransRef is passed to it
// the moment it is parsed and the hook's result takes its place. The
// translation tables set it (with the game context of the run) around the
// parse of a D file of COMPILE; an empty function clears it. A failure of
// the hook ends the parse with that failure.
using ImmediateTranslation = std::function<Lse(const Lse&)>;
void set_immediate_translation(ImmediateTranslation hook);
bool immediate_translation_active();
// A text expression passed through the hook when one is set (the texts that
// D rules build from a quoted value, such as ALTER_TRANS's REPLY "@5").
Lse translate_if_immediate(Lse value);

}  // namespace ulvas
