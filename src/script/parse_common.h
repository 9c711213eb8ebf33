// What the four parser entry points share: the token reader with its
// one-token lookahead, the nonterminals used by several grammars (lse and
// string_list), and what one parse shares with its caller (the literal
// collector, immediate translation, the chain labels).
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
#include <unordered_map>
#include <vector>

#include "dialogue/lse.h"
#include "script/dlexer.h"
#include "script/older_d.h"

namespace ulvas {

// The literal collector (used by tra-ify): every LocalString that the lse
// rule of a parse given it builds is kept unless an equal value (all four
// texts equal) is already kept.
class LiteralCollector {
 public:
  void offer(const LocalString& literal);
  // The kept values in the order of their first occurrence in the source.
  const std::vector<LocalString>& values() const { return values_; }

 private:
  std::vector<LocalString> values_;
  // Hash of a value -> its index, so that the equality test does not walk
  // the whole collection.
  std::unordered_multimap<size_t, size_t> index_;
};

// Immediate translation: each TransRef is passed to the hook the moment it
// is parsed and the hook's result takes its place. A failure of the hook
// ends the parse with that failure.
using ImmediateTranslation = std::function<Lse(const Lse&)>;

// The generated state labels "!chain_N" of a run: numbered from 1 and never
// reused, shared by the D parser (SAY with several texts) and the D
// compiler (CHAIN3, INTERJECT).
class ChainLabels {
 public:
  std::string next() { return "!chain_" + std::to_string(++taken_); }
  // The number of labels taken so far.
  int count() const { return taken_; }

 private:
  int taken_ = 0;
};

// What one parse shares with its caller; each part is optional.
struct ParseHooks {
  LiteralCollector* literals = nullptr;
  ImmediateTranslation immediate;
  // Without one, the parse numbers its chain labels on its own from 1.
  ChainLabels* chain_labels = nullptr;
};

class ParserCore {
 public:
  explicit ParserCore(InputBuffer& input, ParseHooks hooks = {})
      : input_(input), hooks_(std::move(hooks)) {
    if (!hooks_.chain_labels) hooks_.chain_labels = &own_chain_labels_;
  }
  ParserCore(const ParserCore&) = delete;
  ParserCore& operator=(const ParserCore&) = delete;

  // The lookahead token, read when first needed. A D-only keyword keeps
  // its word as text, so that it can stand for a name.
  const Lexeme& peek() {
    if (!have_lookahead_) {
      lookahead_ = classify(input_.next_token());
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
  // A STRING, or a D-only keyword standing for the word it is written as.
  std::string_view expect_string() {
    if (!at_name()) syntax_error();
    return take().text;
  }
  bool at_name() { return at(Token::kString) || is_d_only_keyword(peek_token()); }

  // Makes the parse of a D file decide, at its first D-only keyword, how
  // to read them all: as the plain words they are in a file of the older
  // D language (reads_as_older_d, which reads the whole input from where
  // it stands now), else as keywords. Until then the two readings agree.
  void read_d_only_words_by_file() {
    d_words_ = DWords::kUndecided;
    start_ = input_.mark();
  }

  // The token `k` places after the lookahead (1: the one right after it),
  // read ahead and returned from, so that the position stays at the
  // lookahead. A lexical error there reads as EOF; the parse reports it
  // when it gets there.
  Token token_after(int k);
  // How many of the tokens right after the lookahead stand for names,
  // counting up to `limit`.
  int names_after(int limit);
  static bool is_name_token(Token token) {
    return token == Token::kString || is_d_only_keyword(token);
  }
  int32_t expect_string_ref() { return expect(Token::kStringRef).number; }

  // Where the input stands (the file name and the line of the last token).
  const InputPosition& position() const { return input_.position(); }

  [[noreturn]] void syntax_error() { parse_error("syntax error"); }
  [[noreturn]] void parse_error(std::string_view message) { input_.parse_error(message); }
  // An integer text inside a parser action (see integer_text_or_parse_error).
  int32_t integer_or_parse_error(std::string_view text) {
    return integer_text_or_parse_error(input_, text);
  }

  // Guards one level of a rule that can nest without bound (parenthesised
  // and negated conditions, ACTION_IF inside ACTION_IF): past
  // kMaxNesting levels the parse ends with a report instead of exhausting
  // the stack, here or when the tree is destroyed.
  static constexpr int kMaxNesting = 256;
  class Nesting {
   public:
    explicit Nesting(ParserCore& core) : core_(core) {
      if (++core_.nesting_ > kMaxNesting) core_.parse_error("nesting too deep");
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
  // A text expression passed through the immediate-translation hook when
  // the parse has one (the texts that D rules build from a quoted value,
  // such as ALTER_TRANS's REPLY "@5").
  Lse translate_if_immediate(Lse value);

 protected:
  ChainLabels& chain_labels() { return *hooks_.chain_labels; }

 private:
  InputBuffer& input_;
  ParseHooks hooks_;
  ChainLabels own_chain_labels_;
  Lexeme classify(Lexeme lexeme) {
    if (is_d_only_keyword(lexeme.token)) {
      lexeme.text = input_.current_text();
      if (d_words_ == DWords::kUndecided) {
        d_words_ = reads_as_older_d(input_, start_) ? DWords::kPlain : DWords::kKeywords;
      }
      if (d_words_ == DWords::kPlain) lexeme.token = Token::kString;
    }
    return lexeme;
  }

  // How D-only keywords read.
  enum class DWords : uint8_t { kKeywords, kPlain, kUndecided };

  Lexeme lookahead_;
  bool have_lookahead_ = false;
  DWords d_words_ = DWords::kKeywords;
  InputBuffer::Mark start_;
  int nesting_ = 0;
};

}  // namespace ulvas
