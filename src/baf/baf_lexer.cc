/*
 * Splits BAF source into tokens, one for each call of next, and keeps the line and column where
 * each begins. A call first passes over blanks and comments, notes the position, then picks the
 * kind of token from the first character and moves past it. The offset, line and column must move
 * together, which is why all movement goes through the advance functions or does the same by hand.
 * Malformed input becomes a kError token and is consumed, so repeated calls reach kEnd in the end.
 */
#include "baf/baf_lexer.h"

#include <cstdint>

#include "baf/ids.h"

namespace ulvas {
namespace {

// The bytes of names and numbers: letters, digits, "_" and every byte of
// 0x80 and above.
struct WordChars {
  // Indexed by the value of the byte, from 0 to 255.
  bool of[256] = {};
  constexpr WordChars() {
    for (int c = 0; c < 256; ++c) {
      of[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_' || c >= 0x80;
    }
  }
};
constexpr WordChars kWordChars;

// The cast matters where char is signed: a byte of 0x80 or above would otherwise be a negative
// index.
bool is_word_char(char c) { return kWordChars.of[static_cast<unsigned char>(c)]; }

}  // namespace

const char* baf_token_name(BafToken kind) {
  switch (kind) {
    case BafToken::kEnd: return "the end of the file";
    case BafToken::kWord: return "a name";
    case BafToken::kNumber: return "a number";
    case BafToken::kString: return "a string";
    case BafToken::kLParen: return "\"(\"";
    case BafToken::kRParen: return "\")\"";
    case BafToken::kComma: return "\",\"";
    case BafToken::kLBracket: return "\"[\"";
    case BafToken::kRBracket: return "\"]\"";
    case BafToken::kDot: return "\".\"";
    case BafToken::kBang: return "\"!\"";
    case BafToken::kHash: return "\"#\"";
    case BafToken::kTransRef: return "a translation reference";
    case BafToken::kError: return "an invalid character";
  }
  return "?";
}

BafLexer::BafLexer(std::string_view text) : text_(text) {
  if (text_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;
}

// The caller must keep at_ + count within the text, as the loop reads each byte it passes. Columns
// count bytes, so a tab is one column and a UTF-8 letter may be several.
void BafLexer::advance(size_t count) {
  for (size_t end = at_ + count; at_ < end; ++at_) {
    if (text_[at_] == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
  }
}

void BafLexer::advance_in_line(size_t count) {
  at_ += count;
  column_ += static_cast<int>(count);
}

void BafLexer::skip_blanks_and_comments() {
  while (at_ < text_.size()) {
    char c = text_[at_];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f') {
      advance_in_line(1);
    } else if (c == '\n') {
      ++at_;
      ++line_;
      column_ = 1;
    } else if (c != '/') {
      return;
    } else if (text_.substr(at_, 2) == "//") {
      // Stops in front of the line end, which the next turn of the loop then counts.
      size_t end = text_.find('\n', at_);
      advance((end == std::string_view::npos ? text_.size() : end) - at_);
    } else if (text_.substr(at_, 2) == "/*") {
      size_t end = text_.find("*/", at_ + 2);
      advance((end == std::string_view::npos ? text_.size() : end + 2) - at_);
    } else {
      // A single "/" is left for next, which reports it as an invalid character.
      return;
    }
  }
}

BafLexeme BafLexer::next() {
  BafLexeme lexeme;
  next(lexeme);
  return lexeme;
}

void BafLexer::next(BafLexeme& lexeme) {
  // Most tokens follow the one before without a blank.
  if (at_ >= text_.size() || static_cast<unsigned char>(text_[at_]) <= ' ' || text_[at_] == '/') {
    skip_blanks_and_comments();
  }
  // Every field is set anew, since the lexeme may still hold the token before. At the end of the
  // text it stays kEnd, however often next is called.
  lexeme.kind = BafToken::kEnd;
  lexeme.position = {line_, column_};
  lexeme.text = {};
  if (!lexeme.message.empty()) lexeme.message.clear();
  lexeme.number = 0;
  if (at_ >= text_.size()) return;
  char c = text_[at_];
  BafToken single = BafToken::kEnd;
  switch (c) {
    case '(': single = BafToken::kLParen; break;
    case ')': single = BafToken::kRParen; break;
    case ',': single = BafToken::kComma; break;
    case '[': single = BafToken::kLBracket; break;
    case ']': single = BafToken::kRBracket; break;
    case '.': single = BafToken::kDot; break;
    case '!': single = BafToken::kBang; break;
    case '#': single = BafToken::kHash; break;
    case '@': {
      // @N: decimal digits only, as in TRA files. "@" alone is no token.
      size_t end = at_ + 1;
      // Leaves the switch with `single` unset, so "@" falls through to the word code below and
      // becomes "invalid character [@]".
      if (end == text_.size() || text_[end] < '0' || text_[end] > '9') break;
      int64_t number = 0;
      // The loop stops as soon as the value passes INT32_MAX, so a long run of digits cannot
      // overflow the int64_t.
      while (end < text_.size() && text_[end] >= '0' && text_[end] <= '9' && number <= INT32_MAX) {
        number = number * 10 + (text_[end] - '0');
        ++end;
      }
      // The rest of the word is taken into the error too: "@12abc" is one bad token, not @12
      // followed by a name.
      if (number > INT32_MAX || (end < text_.size() && is_word_char(text_[end]))) {
        while (end < text_.size() && is_word_char(text_[end])) ++end;
        lexeme.kind = BafToken::kError;
        lexeme.message = "malformed translation reference [" +
                         std::string(text_.substr(at_, end - at_)) + "]";
      } else {
        lexeme.kind = BafToken::kTransRef;
        lexeme.number = number;
      }
      advance_in_line(end - at_);
      return;
    }
    case '"':
    case '~': {
      // Only the character that opened the string closes it, so ~a "b"~ holds plain quotes. There
      // are no escapes, and a string may run over several lines, hence advance and not
      // advance_in_line.
      size_t close = text_.find(c, at_ + 1);
      if (close == std::string_view::npos) {
        lexeme.kind = BafToken::kError;
        lexeme.message = "a string without its closing quote";
        advance(text_.size() - at_);
        return;
      }
      lexeme.kind = BafToken::kString;
      lexeme.text = text_.substr(at_ + 1, close - at_ - 1);
      advance(close + 1 - at_);
      return;
    }
    default: break;
  }
  if (single != BafToken::kEnd) {
    lexeme.kind = single;
    advance_in_line(1);
    return;
  }
  size_t start = at_;
  size_t end = at_ + (c == '-' ? 1 : 0);
  while (end < text_.size() && is_word_char(text_[end])) ++end;
  // Either the first character belongs to no token or it is a "-" with nothing after it. One byte
  // is consumed so that the lexer moves on.
  if (end == start || (c == '-' && end == start + 1)) {
    lexeme.kind = BafToken::kError;
    lexeme.message = "invalid character [" + std::string(1, c) + "]";
    advance_in_line(1);
    return;
  }
  std::string_view word = text_.substr(start, end - start);
  // A first digit or "-" commits the whole word to being a number, so "12abc" is malformed rather
  // than a name.
  bool numeric = (word[0] >= '0' && word[0] <= '9') || word[0] == '-';
  if (numeric) {
    if (std::optional<int64_t> value = script_number(word)) {
      lexeme.kind = BafToken::kNumber;
      lexeme.number = *value;
    } else {
      lexeme.kind = BafToken::kError;
      lexeme.message = "malformed number [" + std::string(word) + "]";
    }
  } else {
    lexeme.kind = BafToken::kWord;
    lexeme.text = word;
  }
  advance_in_line(end - start);
}

}  // namespace ulvas
