// The lexer of the TP2 language of today's mods. It owns its position in
// the text, hands out tokens with their locations, and reports a lexical
// error as a diagnostic value (and an kError token) instead of printing.
#pragma once

#include <cstdint>
#include <string_view>

#include "tp2/commands.h"
#include "tp2/diagnostics.h"
#include "tp2/tree.h"

namespace ulvas::tp2 {

enum class Tok : uint8_t {
  kEof,
  kError,   // a lexical error, already reported
  kWord,    // a bare word; `keyword` is its row when it is a keyword
  kString,  // ~..~, "..", ~~~~~..~~~~~, %..% (form tells; text without delimiters, but
            // with the percent signs of the %..% form)
  kTraRef,  // @N, @-N: number
  kStrRef,  // #N, #-N: number
  kSound,   // [text]: text
  kInline,  // <<<<<<<< NAME: text is the name, content the lines up to >>>>>>>>
  kLParen,
  kRParen,
  kEquals,      // =
  kEqualsEquals,
  kNotEquals,   // !=
  kLess,
  kLessEquals,
  kGreater,
  kGreaterEquals,
  kPlus,
  kMinus,
  kStar,
  kSlash,
  kPower,       // **
  kPlusEquals,
  kMinusEquals,
  kStarEquals,
  kSlashEquals,
  kBarEquals,   // |=
  kAmpEquals,   // &=
  kPlusPlus,
  kMinusMinus,
  kAndAnd,
  kOrOr,
  kBang,
  kAmp,
  kBar,
  kXor,         // ^^
  kCaret,       // ^ (joins two strings)
  kShiftLeft,   // <<
  kShiftRight,  // >>
  kQuestion,
  kColon,
  kSemicolon,
  kComma,
  kArrow,       // =>
  kDollar,
};

// How a token is written in an error's help ("=", "a string").
std::string_view tok_name(Tok tok);

struct Token {
  Tok kind = Tok::kEof;
  Cmd keyword = Cmd::kNone;  // kWord: the first row of the word, when it is a keyword
  TextForm form = TextForm::kWord;
  bool joined = false;  // no space or comment before it (a word right after %..%)
  int32_t number = 0;
  std::string_view text;     // the payload, a view into the source
  std::string_view content;  // kInline
  std::string_view spelling; // the whole token as written (its "Near Text")
  int line = 0;
  int column = 0;
};

class Lexer {
 public:
  // `file` names the input in reports and locations; both it and `text`
  // must outlive the lexer and its tokens.
  Lexer(const std::string* file, std::string_view text, Diagnostics& diagnostics);

  // A copy at the same place that reports to `diagnostics`: reads ahead
  // without moving this one (with a quiet sink, a lexical error there is
  // left for this lexer to report).
  Lexer(const Lexer& other, Diagnostics& diagnostics);

  Token next();

 private:
  // Skips spaces and comments, setting `spaced` when it skips anything;
  // false after a lexical error.
  bool skip_space(bool& spaced);
  void advance_over(size_t end);
  Token error(size_t start, std::string_view message);
  Token make(Tok kind, size_t start, size_t end, int line, int column);
  Token quoted(size_t start, int line, int column);
  Token word(size_t start, int line, int column);
  Token word_token(size_t start, size_t end, int line, int column);
  Token reference(Tok kind, size_t start, int line, int column);
  Token inline_file(size_t start, int line, int column);
  // The column of a place on the current line.
  int column_at(size_t at) const { return static_cast<int>(at - line_start_) + 1 + tab_extra_; }
  // Counts the tab at `at` (on the current line).
  void tab_at(size_t at);

  const std::string* file_;
  std::string_view text_;
  Diagnostics& diagnostics_;
  size_t pos_ = 0;
  int line_ = 1;
  size_t line_start_ = 0;  // where the current line starts
  int tab_extra_ = 0;      // the columns the tabs before pos_ on its line add
  bool joined_ = false;  // of the token being read
};

}  // namespace ulvas::tp2
