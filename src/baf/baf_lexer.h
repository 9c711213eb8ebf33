// The tokens of BAF source. The lexer owns its position and never prints:
// a malformed token is a token of kind kError with its message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "baf/baf_tree.h"

namespace ulvas {

enum class BafToken {
  kEnd,       // end of the text
  kWord,      // letters, digits and "_" that are not a number
  kNumber,    // -3, 12, 0x1F
  kString,    // "text" or ~text~ (the text without its quotes)
  kLParen,    // (
  kRParen,    // )
  kComma,     // ,
  kLBracket,  // [
  kRBracket,  // ]
  kDot,       // .
  kBang,      // !
  kHash,      // #
  kTransRef,  // @12 (the number in `number`)
  kError,     // a character or text that is no token; `message` says why
};

// The name of a token kind as messages show it ("a word", "\")\"").
const char* baf_token_name(BafToken kind);

struct BafLexeme {
  BafToken kind = BafToken::kEnd;
  BafPosition position;
  std::string_view text;  // kWord, kString: the text (in the lexer's input)
  std::string message;    // kError: what is wrong
  int64_t number = 0;  // kNumber, kTransRef
};

class BafLexer {
 public:
  // A UTF-8 byte-order mark at the very start is skipped. The lexemes'
  // texts point into `text`, which must outlive them.
  explicit BafLexer(std::string_view text);

  BafLexeme next();
  // The same into `lexeme`, whose storage serves again.
  void next(BafLexeme& lexeme);

 private:
  void skip_blanks_and_comments();
  void advance(size_t count);
  // The same for text without a line end.
  void advance_in_line(size_t count);

  std::string_view text_;
  size_t at_ = 0;
  int line_ = 1;
  int column_ = 1;
};

}  // namespace ulvas
