/*
 * Cuts TP2 source text into tokens on demand. next() passes blanks and comments, notes the token's
 * start, line and column, then chooses by the first character: punctuation and [sound] are
 * finished on the spot, while words, quoted texts, references and inline files have readers of
 * their own. A successful reader ends in make(), which moves pos_; a failing one ends in error(),
 * which reports and leaves pos_ alone. pos_, line_, line_start_ and tab_extra_ have to move
 * together, since column_at() works columns out from them. Token texts are views into the source,
 * so no text is copied into a token.
 */
#include "tp2/lexer.h"

#include <array>
#include <cstring>

#include "base/format.h"

namespace ulvas::tp2 {
namespace {

// Digits count as word starts, so 12abc and 0x1F are single words and the lexer has no number
// token. Bytes from 0x80 up stay false: outside quotes and other delimited text they end in the
// "invalid character" error.
constexpr std::array<bool, 256> make_table(bool start) {
  std::array<bool, 256> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  table['_'] = true;
  // These characters belong to a word only after its first character, because several of them
  // begin a token of their own. So x/y is one word, while x / y is a word, kSlash and a word.
  if (!start) {
    for (char c : std::string_view("#-.'!$:\\/%")) table[static_cast<unsigned char>(c)] = true;
  }
  return table;
}
constexpr std::array<bool, 256> kWordStart = make_table(true);
// The characters skip_space has work for ("/" may open a comment).
constexpr std::array<bool, 256> kSpaceOrComment = [] {
  std::array<bool, 256> table{};
  // A "/" that opens no comment is let through as well: skip_space() then moves nothing, leaves
  // `spaced` as it was and returns true, and next() reads the operator.
  for (char c : std::string_view(" \t\n\r\f\v/")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();
constexpr std::array<bool, 256> kWordChar = make_table(false);
// Without the percent sign the inner loop of word() stops at it and can look for a %name%
// reference there.
constexpr std::array<bool, 256> kWordCharButPercent = [] {
  std::array<bool, 256> table = make_table(false);
  table['%'] = false;
  return table;
}();

// Sets `end` to the place after the run of digits that begins at `from`; false when there is no
// digit. For "@-12;" with `from` 2 it gives `end` 4. `from` may equal text.size(), as after a lone
// "@" at the end of the text.
bool digits_of(std::string_view text, size_t from, size_t& end) {
  end = from;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  return end > from;
}

// Whether c may continue a bare word, and begin one.
bool is_word_char(char c) { return kWordChar[static_cast<unsigned char>(c)]; }
// The cast matters where char is signed: a byte such as 0xE9 would otherwise become a negative
// index.
bool is_word_start(char c) { return kWordStart[static_cast<unsigned char>(c)]; }

}  // namespace

// The returned views are of string literals, so they stay valid for the whole run. The switch
// names each enumerator and has no default, which lets a compiler that checks switches point at a
// token added without a text.
std::string_view tok_name(Tok tok) {
  switch (tok) {
    case Tok::kEof: return "the end of the file";
    case Tok::kError: return "an error";
    case Tok::kWord: return "a word";
    case Tok::kString: return "a string";
    case Tok::kTraRef: return "@N";
    case Tok::kStrRef: return "#N";
    case Tok::kSound: return "[sound]";
    case Tok::kInline: return "an inline file";
    case Tok::kLParen: return "(";
    case Tok::kRParen: return ")";
    case Tok::kEquals: return "=";
    case Tok::kEqualsEquals: return "==";
    case Tok::kNotEquals: return "!=";
    case Tok::kLess: return "<";
    case Tok::kLessEquals: return "<=";
    case Tok::kGreater: return ">";
    case Tok::kGreaterEquals: return ">=";
    case Tok::kPlus: return "+";
    case Tok::kMinus: return "-";
    case Tok::kStar: return "*";
    case Tok::kSlash: return "/";
    case Tok::kPower: return "**";
    case Tok::kPlusEquals: return "+=";
    case Tok::kMinusEquals: return "-=";
    case Tok::kStarEquals: return "*=";
    case Tok::kSlashEquals: return "/=";
    case Tok::kBarEquals: return "|=";
    case Tok::kAmpEquals: return "&=";
    case Tok::kPlusPlus: return "++";
    case Tok::kMinusMinus: return "--";
    case Tok::kAndAnd: return "&&";
    case Tok::kOrOr: return "||";
    case Tok::kBang: return "!";
    case Tok::kAmp: return "&";
    case Tok::kBar: return "|";
    case Tok::kXor: return "^^";
    case Tok::kCaret: return "^";
    case Tok::kShiftLeft: return "<<";
    case Tok::kShiftRight: return ">>";
    case Tok::kQuestion: return "?";
    case Tok::kColon: return ":";
    case Tok::kSemicolon: return ";";
    case Tok::kComma: return ",";
    case Tok::kArrow: return "=>";
    case Tok::kDollar: return "$";
  }
  return "?";
}

// pos_ and line_start_ pass the mark together, so that the first character after it is column 1;
// with pos_ alone moved it would be column 4. On a text shorter than three bytes substr() gives
// what there is and the comparison fails.
Lexer::Lexer(const std::string* file, std::string_view text, Diagnostics& diagnostics)
    : file_(file), text_(text), diagnostics_(diagnostics) {
  // A UTF-8 byte order mark at the start is not part of the text.
  if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = line_start_ = 3;
}

// A tab moves the column to the next multiple of 8: the columns after it
// count from there.
void Lexer::tab_at(size_t at) {
  // column_at() already includes the tabs before this one, so tabs must be counted from left to
  // right and once each. For "a\tb" the tab is in column 2, 2 - 2 + 8 - 2 - 1 adds 5, and b at
  // offset 2 gets column 2 + 1 + 5 = 8. A tab in column 8 adds 7, which leads to 16.
  int column = column_at(at);
  tab_extra_ += column - column % 8 + 8 - column - 1;
}

// Moves to `end`, counting the lines and the tabs of the last one.
void Lexer::advance_over(size_t end) {
  // `end` must lie between pos_ and the size of the text, as the lengths given to memchr are
  // unsigned differences.
  const char* data = text_.data();
  size_t from = pos_;
  while (const void* found = std::memchr(data + from, '\n', end - from)) {
    ++line_;
    from = static_cast<size_t>(static_cast<const char*>(found) - data) + 1;
    line_start_ = from;
    // The surplus belongs to one line, so it starts again from zero behind each line end.
    tab_extra_ = 0;
  }
  // `from` is now behind the last line end, or still at pos_ when there was none. In the second
  // case the tabs counted earlier on this line stay in tab_extra_ and just the new ones are added.
  while (const void* found = std::memchr(data + from, '\t', end - from)) {
    size_t at = static_cast<size_t>(static_cast<const char*>(found) - data);
    tab_at(at);
    from = at + 1;
  }
  pos_ = end;
}

// Reports the one character at `start` as the near text and builds the kError token. Callers come
// here before make() has moved anything, so pos_ is still at the opening character and gives its
// column. Since pos_ stays there, another next() would meet the same error again.
Token Lexer::error(size_t start, std::string_view message) {
  Diagnostic d;
  d.kind = DiagnosticKind::kLexerError;
  d.file = *file_;
  d.line = line_;
  d.first_column = column_at(pos_);
  d.last_column = d.first_column;
  d.near_text = std::string(text_.substr(start, 1));
  d.message = std::string(message);
  diagnostics_.report(std::move(d));
  Token token;
  token.kind = Tok::kError;
  token.line = line_;
  token.column = column_at(pos_);
  token.spelling = text_.substr(start, 1);
  return token;
}

// Takes one run of spaces, one blank or one comment per round until something else turns up.
// `spaced` is raised but not cleared, so that spaces which next() passed before the call still
// count.
bool Lexer::skip_space(bool& spaced) {
  const char* data = text_.data();
  size_t size = text_.size();
  size_t start_pos = pos_;
  bool was_spaced = spaced;
  while (pos_ < size) {
    char c = data[pos_];
    if (c == ' ') {
      // Runs of spaces (indentation) in a loop of their own.
      do {
        ++pos_;
      } while (pos_ < size && data[pos_] == ' ');
    } else if (c == '\r' || c == '\f' || c == '\v') {
      // These take one column each, like a space. The "\r" of a "\r\n" pair is therefore just a
      // blank, and the "\n" after it ends the line.
      ++pos_;
    } else if (c == '\n') {
      ++pos_;
      ++line_;
      line_start_ = pos_;
      tab_extra_ = 0;
    } else if (c == '\t') {
      // tab_at() wants the place of the tab itself, so it is called before pos_ steps over it.
      tab_at(pos_);
      ++pos_;
    } else if (c == '/' && pos_ + 1 < size && data[pos_ + 1] == '/') {
      const void* found = std::memchr(data + pos_, '\n', size - pos_);
      if (found) {
        // The line end comes next: the tabs of the comment change no column.
        pos_ = static_cast<size_t>(static_cast<const char*>(found) - data);
      } else {
        // No line end follows, so the end-of-file token gets its column on this line and the tabs
        // of the comment have to be counted.
        advance_over(size);
      }
    } else if (c == '/' && pos_ + 1 < size && data[pos_ + 1] == '*') {
      // Block comments nest. Every "/*" and "*/" holds a "*": from one to
      // the next, a "/" just before it opens (unless that "/" closed the
      // comment before), a "/" just after it closes.
      size_t from = pos_ + 2;
      int depth = 1;
      while (true) {
        const void* found = from < size ? std::memchr(data + from, '*', size - from) : nullptr;
        size_t star = found ? static_cast<size_t>(static_cast<const char*>(found) - data) : size;
        // Covers both a text without a further "*" and a "*" as its last byte, which no "/" can
        // follow; it also keeps the reads of star + 1 below inside the text.
        if (star + 1 >= size) {
          error(pos_, "unterminated comment");
          return false;
        }
        if (star > from && data[star - 1] == '/') {
          ++depth;
          from = star + 1;
        } else if (data[star + 1] == '/') {
          from = star + 2;
          if (--depth == 0) break;
        } else {
          from = star + 1;
        }
      }
      // Lines and tabs of the comment are counted in one go, once its end is known.
      advance_over(from);
    } else {
      break;
    }
  }
  spaced = was_spaced || pos_ != start_pos;
  return true;
}

// `line` and `column` are handed in because they were taken at the token's start; advance_over()
// may have moved line_ on by the time a caller could ask. `end` is the place after the last
// character.
Token Lexer::make(Tok kind, size_t start, size_t end, int line, int column) {
  Token token;
  token.kind = kind;
  token.joined = joined_;
  token.line = line;
  token.column = column;
  token.spelling = text_.substr(start, end - start);
  // These kinds may hold tabs, and quoted texts, sounds and inline files may also hold line ends,
  // so passing them has to keep line_ and tab_extra_ right for the next token.
  if (kind == Tok::kString || kind == Tok::kInline || kind == Tok::kSound) {
    advance_over(end);
  } else {
    // Words and punctuation hold no line end or tab.
    pos_ = end;
  }
  return token;
}

// The position fields describe one place together, so all are copied; a field added to the class
// for the position needs a line here too. After this the two lexers move independently over the
// same text.
Lexer::Lexer(const Lexer& other, Diagnostics& diagnostics)
    : file_(other.file_),
      text_(other.text_),
      diagnostics_(diagnostics),
      pos_(other.pos_),
      line_(other.line_),
      line_start_(other.line_start_),
      tab_extra_(other.tab_extra_),
      joined_(other.joined_) {}

Token Lexer::next() {
  // Most tokens follow a few spaces: those are passed here, and only a
  // line end, a tab or a comment needs skip_space.
  size_t before = pos_;
  while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  bool spaced = pos_ != before;
  if (pos_ < text_.size() && kSpaceOrComment[static_cast<unsigned char>(text_[pos_])] &&
      !skip_space(spaced)) {
    // skip_space() has already reported the error, so this token carries no place and no spelling.
    Token token;
    token.kind = Tok::kError;
    return token;
  }
  // A token at the very start of the text counts as joined too, since nothing was skipped before
  // it.
  joined_ = !spaced;
  int line = line_;
  int column = column_at(pos_);
  size_t start = pos_;
  // pos_ does not move at the end, so further calls return kEof again.
  if (pos_ >= text_.size()) {
    Token token;
    token.kind = Tok::kEof;
    token.line = line;
    token.column = column;
    token.joined = joined_;
    return token;
  }
  const char* data = text_.data();
  size_t size = text_.size();
  char c = data[pos_];
  if (is_word_start(c)) return word(start, line, column);
  // The zero stands for "no next character" and matches none of the second characters tested
  // below.
  char n1 = pos_ + 1 < size ? data[pos_ + 1] : '\0';
  auto punct = [&](Tok kind, size_t length) { return make(kind, start, start + length, line, column); };
  switch (c) {
    case '~':
    case '"':
      return quoted(start, line, column);
    case '%':
      return word(start, line, column);
    case '@':
      return reference(Tok::kTraRef, start, line, column);
    case '#':
      return reference(Tok::kStrRef, start, line, column);
    case '[': {
      // The first "]" closes, even on a later line; brackets do not nest.
      size_t close = text_.find(']', start + 1);
      if (close == std::string_view::npos) return error(start, "invalid character [[]");
      Token token = make(Tok::kSound, start, close + 1, line, column);
      token.text = text_.substr(start + 1, close - start - 1);
      return token;
    }
    case '(': return punct(Tok::kLParen, 1);
    case ')': return punct(Tok::kRParen, 1);
    case ';': return punct(Tok::kSemicolon, 1);
    case ',': return punct(Tok::kComma, 1);
    case '?': return punct(Tok::kQuestion, 1);
    case ':': return punct(Tok::kColon, 1);
    case '$': return punct(Tok::kDollar, 1);
    case '=':
      // In these groups the two-character operators are tried before the single one, so "==" does
      // not fall apart into two kEquals.
      return n1 == '=' ? punct(Tok::kEqualsEquals, 2)
             : n1 == '>' ? punct(Tok::kArrow, 2)
                         : punct(Tok::kEquals, 1);
    case '!': return n1 == '=' ? punct(Tok::kNotEquals, 2) : punct(Tok::kBang, 1);
    case '<':
      // Eight signs are tested for before the shift operator. With seven, "<<<<<<<" comes out as
      // three kShiftLeft and one kLess.
      if (text_.substr(start, 8) == "<<<<<<<<") return inline_file(start, line, column);
      return n1 == '=' ? punct(Tok::kLessEquals, 2)
             : n1 == '<' ? punct(Tok::kShiftLeft, 2)
                         : punct(Tok::kLess, 1);
    case '>':
      return n1 == '=' ? punct(Tok::kGreaterEquals, 2)
             : n1 == '>' ? punct(Tok::kShiftRight, 2)
                         : punct(Tok::kGreater, 1);
    case '+':
      return n1 == '+' ? punct(Tok::kPlusPlus, 2)
             : n1 == '=' ? punct(Tok::kPlusEquals, 2)
                         : punct(Tok::kPlus, 1);
    case '-':
      // A "-" cannot begin a word, so "-3" gives kMinus and the word 3, while "a-3" is a single
      // word.
      return n1 == '-' ? punct(Tok::kMinusMinus, 2)
             : n1 == '=' ? punct(Tok::kMinusEquals, 2)
                         : punct(Tok::kMinus, 1);
    case '*':
      return n1 == '*' ? punct(Tok::kPower, 2)
             : n1 == '=' ? punct(Tok::kStarEquals, 2)
                         : punct(Tok::kStar, 1);
    // A "/" that opens a comment has been consumed by skip_space(), so what arrives here is an
    // operator.
    case '/': return n1 == '=' ? punct(Tok::kSlashEquals, 2) : punct(Tok::kSlash, 1);
    case '&':
      return n1 == '&' ? punct(Tok::kAndAnd, 2)
             : n1 == '=' ? punct(Tok::kAmpEquals, 2)
                         : punct(Tok::kAmp, 1);
    case '|':
      return n1 == '|' ? punct(Tok::kOrOr, 2)
             : n1 == '=' ? punct(Tok::kBarEquals, 2)
                         : punct(Tok::kBar, 1);
    case '^': return n1 == '^' ? punct(Tok::kXor, 2) : punct(Tok::kCaret, 1);
    default:
      return error(start, format("invalid character [%s]", text_.substr(start, 1)));
  }
}

// ~text~, "text" and ~~~~~text~~~~~: any characters but the closing
// delimiter, over lines; no escapes.
Token Lexer::quoted(size_t start, int line, int column) {
  std::string_view delimiter = text_.substr(start, 1);
  TextForm form = delimiter == "~" ? TextForm::kTilde : TextForm::kDouble;
  // Five tildes are tested for first; read as single ones, the first two would already make an
  // empty string.
  if (text_.substr(start, 5) == "~~~~~") {
    delimiter = "~~~~~";
    form = TextForm::kFiveTilde;
  }
  size_t body = start + delimiter.size();
  size_t close = text_.find(delimiter, body);
  if (close == std::string_view::npos) {
    return error(start, format("invalid character [%s]", text_.substr(start, 1)));
  }
  Token token = make(Tok::kString, start, close + delimiter.size(), line, column);
  token.form = form;
  token.text = text_.substr(body, close - body);
  return token;
}

// A bare word, or a %text% reference and the word characters and further
// references right after it.
Token Lexer::word(size_t start, int line, int column) {
  const char* data = text_.data();
  size_t size = text_.size();
  size_t i = start;
  if (data[i] == '%') {
    // The leading reference may hold spaces and other characters up to the line end, whereas one
    // further inside the word is limited to word characters.
    size_t close = i + 1;
    while (close < size && data[close] != '%' && data[close] != '\n') ++close;
    if (close >= size || data[close] != '%') {
      return error(start, "invalid character [%]");
    }
    i = close + 1;
  }
  while (true) {
    while (i < size && kWordCharButPercent[static_cast<unsigned char>(data[i])]) ++i;
    if (i >= size || data[i] != '%') break;
    // Another %name% inside the word, or a % of the word itself.
    size_t close = i + 1;
    while (close < size && data[close] != '%' && is_word_char(data[close])) ++close;
    // A complete %name% is passed as a whole. Otherwise the sign is an ordinary character of the
    // word: in "100%" i goes from 3 to 4 and the word ends there.
    i = close < size && data[close] == '%' ? close + 1 : i + 1;
  }
  return word_token(start, i, line, column);
}

// The token of the word from `start` to `end` (one return, so that the
// token is made in place).
Token Lexer::word_token(size_t start, size_t end, int line, int column) {
  char first = text_[start];
  // The first character decides the kind: "%a%/lib" is a kString, "lib/%a%" is a kWord with the
  // reference inside it.
  Token token = make(first == '%' ? Tok::kString : Tok::kWord, start, end, line, column);
  token.text = token.spelling;
  if (first == '%') {
    token.form = TextForm::kPercent;
  } else if (first >= 'A' && first <= 'Z') {
    // Keywords are upper case: other words are names without a lookup.
    token.keyword = keyword(token.text);
  }
  return token;
}

// @N, @-N, #N, #-N.
Token Lexer::reference(Tok kind, size_t start, int line, int column) {
  size_t from = start + 1;
  bool negative = from < text_.size() && text_[from] == '-';
  if (negative) ++from;
  size_t end;
  if (!digits_of(text_, from, end)) {
    return error(start, format("invalid character [%s]", text_.substr(start, 1)));
  }
  // Unsigned arithmetic wraps on too many digits, where a signed type would overflow. For "@-3"
  // the value is 3, 0u - 3 is 4294967295 - 2, and the cast gives -3.
  uint32_t value = 0;
  for (size_t i = from; i < end; ++i) value = value * 10 + static_cast<uint32_t>(text_[i] - '0');
  Token token = make(kind, start, end, line, column);
  token.number = static_cast<int32_t>(negative ? 0u - value : value);
  return token;
}

// <<<<<<<< NAME on a line, then the lines up to one holding >>>>>>>>.
Token Lexer::inline_file(size_t start, int line, int column) {
  size_t eol = text_.find('\n', start);
  if (eol == std::string_view::npos) return error(start, "unterminated inline file");
  // The name is what follows the eight signs on the line, with blanks trimmed at both ends; "\r"
  // is trimmed so that files with "\r\n" line ends give the same name.
  std::string_view name = text_.substr(start + 8, eol - start - 8);
  while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\r')) {
    name.remove_suffix(1);
  }
  if (name.empty()) return error(start, "an inline file needs a name");
  size_t content_start = eol + 1;
  size_t line_start = content_start;
  while (true) {
    // Also ends the search after a last line without a line end, where line_start has become
    // text_.size() + 1.
    if (line_start >= text_.size()) return error(start, "unterminated inline file");
    size_t line_end = text_.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = text_.size();
    std::string_view this_line = text_.substr(line_start, line_end - line_start);
    // The mark may stand anywhere in its line, and the rest of that line goes with it.
    if (this_line.find(">>>>>>>>") != std::string_view::npos) {
      // The token stops before the line end of the closing line, which the next skip_space() then
      // counts.
      Token token = make(Tok::kInline, start, line_end, line, column);
      token.text = name;
      // The content keeps the line end of its last line, and is empty when the closing mark is on
      // the line right after the name.
      token.content = text_.substr(content_start, line_start - content_start);
      // make() took the whole block as the spelling; reports should show just the opening line.
      token.spelling = text_.substr(start, eol - start);
      return token;
    }
    line_start = line_end + 1;
  }
}

}  // namespace ulvas::tp2
