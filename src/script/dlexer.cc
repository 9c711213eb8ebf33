/*
 * Splits script text held by an InputBuffer into tokens, one for each next_token() call, skipping
 * blanks and comments on the way. The buffer's mode decides which words, references and
 * punctuation are accepted. The read offset, the bounds of the last match and the line and column
 * move together, because report() builds its message from them; mark() and reset() save and
 * restore them as one. Words are looked up in a keyword table built at compile time, and errors
 * end in ParseError. The functions at the end turn number texts, which the lexer delivers as plain
 * strings, into 31-bit values.
 */
#include "script/dlexer.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "base/format.h"
#include "base/output.h"

namespace ulvas {
namespace {

struct KeywordEntry {
  std::string_view word;
  Token token;
};

// The 73 keywords named like their token, then the ten alternative words.
constexpr KeywordEntry kKeywords[] = {
    {"ACTION_IF", Token::kActionIf},
    {"ADD_KIT", Token::kAddKit},
    {"ADD_MUSIC", Token::kAddMusic},
    {"ADD_STATE_TRIGGER", Token::kAddStateTrigger},
    {"ADD_TRANS_TRIGGER", Token::kAddTransTrigger},
    {"ALLOW_MISSING", Token::kAllowMissing},
    {"APPEND", Token::kAppend},
    {"APPENDI", Token::kAppendi},
    {"APPEND_COL", Token::kAppendCol},
    {"AT_EXIT", Token::kAtExit},
    {"AT_INTERACTIVE_EXIT", Token::kAtInteractiveExit},
    {"AT_INTERACTIVE_UNINSTALL", Token::kAtInteractiveUninstall},
    {"AT_UNINSTALL", Token::kAtUninstall},
    {"AUTHOR", Token::kAuthor},
    {"AUTO_TRA", Token::kAutoTra},
    {"BACKUP", Token::kBackup},
    {"BEGIN", Token::kBegin},
    {"CHAIN2", Token::kChain2},
    {"CHAIN3", Token::kChain3},
    {"COMPILE", Token::kCompile},
    {"COPY", Token::kCopy},
    {"COPY_EXISTING", Token::kCopyExisting},
    {"COPY_EXISTING_REGEXP", Token::kCopyExistingRegexp},
    {"COPY_TRANS", Token::kCopyTrans},
    {"DELETE_BYTES", Token::kDeleteBytes},
    {"DO", Token::kDo},
    {"ELSE", Token::kElse},
    {"END", Token::kEnd},
    {"EXIT", Token::kExit},
    {"EXTEND_BOTTOM", Token::kExtendBottom},
    {"EXTEND_TOP", Token::kExtendTop},
    {"EXTERN", Token::kExtern},
    {"FAIL", Token::kFail},
    {"FLAGS", Token::kFlags},
    {"FORBID_FILE", Token::kForbidFile},
    {"GOTO", Token::kGoto},
    {"IF", Token::kIf},
    {"IF_SIZE_IS", Token::kIfSizeIs},
    {"INSERT_BYTES", Token::kInsertBytes},
    {"INTERJECT", Token::kInterject},
    {"INTERJECT_COPY_TRANS", Token::kInterjectCopyTrans},
    {"JOURNAL", Token::kJournal},
    {"LANGUAGE", Token::kLanguage},
    {"MENU_STYLE", Token::kMenuStyle},
    {"MKDIR", Token::kMkdir},
    {"PRINT", Token::kPrint},
    {"REPLACE", Token::kReplace},
    {"REPLACE_ACTION_TEXT", Token::kReplaceActionText},
    {"REPLACE_BCS_BLOCK", Token::kReplaceBcsBlock},
    {"REPLACE_SAY", Token::kReplaceSay},
    {"REPLACE_STATE_TRIGGER", Token::kReplaceStateTrigger},
    {"REPLACE_TEXTUALLY", Token::kReplaceTextually},
    {"REPLACE_TRIGGER_TEXT", Token::kReplaceTriggerText},
    {"REPLY", Token::kReply},
    {"REQUIRE_FILE", Token::kRequireFile},
    {"SAY", Token::kSay},
    {"SET_WEIGHT", Token::kSetWeight},
    {"STRING_SET", Token::kStringSet},
    {"THEN", Token::kThen},
    {"UNLESS", Token::kUnless},
    {"USING", Token::kUsing},
    {"WEIGHT", Token::kWeight},
    {"WRITE_ASCII", Token::kWriteAscii},
    {"WRITE_BYTE", Token::kWriteByte},
    {"WRITE_LONG", Token::kWriteLong},
    {"WRITE_SHORT", Token::kWriteShort},
    {"FILE_EXISTS", Token::kFileExists},
    {"FILE_EXISTS_IN_GAME", Token::kFileExistsInGame},
    {"FILE_SIZE", Token::kFileSize},
    {"FILE_CONTAINS", Token::kFileContains},
    {"AND", Token::kAnd},
    {"OR", Token::kOr},
    {"NOT", Token::kNot},
    {"A_S_T", Token::kAddStateTrigger},
    {"A_T_T", Token::kAddTransTrigger},
    {"CHAIN", Token::kChain3},
    {"EXTEND", Token::kExtendBottom},
    {"I_C_T", Token::kInterjectCopyTrans},
    {"I_S_I", Token::kIfSizeIs},
    {"R_A_T", Token::kReplaceActionText},
    {"R_B_B", Token::kReplaceBcsBlock},
    {"R_S_T", Token::kReplaceStateTrigger},
    {"R_T_T", Token::kReplaceTriggerText},
};
// 73 + 10 = 83. This checks the count only, not the order: token_name() indexes the first 73
// entries by token, so a new keyword must stand at the place its token has in the enum, before the
// alternative words.
static_assert(std::size(kKeywords) == 83);

// The keywords known in D input only, in the order of their tokens, then
// the short word of INTERJECT_COPY_TRANS3.
constexpr KeywordEntry kDKeywords[] = {
    {"SOLVED_JOURNAL", Token::kSolvedJournal},
    {"UNSOLVED_JOURNAL", Token::kUnsolvedJournal},
    {"ADD_TRANS_ACTION", Token::kAddTransAction},
    {"ALTER_TRANS", Token::kAlterTrans},
    {"REPLACE_TRANS_ACTION", Token::kReplaceTransAction},
    {"REPLACE_TRANS_TRIGGER", Token::kReplaceTransTrigger},
    {"REPLACE_ACTION_TEXT_REGEXP", Token::kReplaceActionTextRegexp},
    {"REPLACE_TRIGGER_TEXT_REGEXP", Token::kReplaceTriggerTextRegexp},
    {"INTERJECT_COPY_TRANS3", Token::kInterjectCopyTrans3},
    {"APPEND_EARLY", Token::kAppendEarly},
    {"COPY_TRANS_LATE", Token::kCopyTransLate},
    {"IF_FILE_EXISTS", Token::kIfFileExists},
    {"SAFE", Token::kSafe},
    {"I_C_T3", Token::kInterjectCopyTrans3},
};

// The names of the D-only punctuation tokens.
constexpr std::string_view kDPunctuationNames[] = {"PLUS", "PLUSPLUS", "STAR"};

// The names of the non-keyword tokens, in enum order.
constexpr std::string_view kPlainTokenNames[] = {
    "EOF",    "STRING",       "SOUND",  "STRING_REF", "TRANS_REF",
    "EQUALS", "EQUALSEQUALS", "LPAREN", "RPAREN",
};

// An open-addressing table over the keywords; a word that is not a keyword
// usually stops at the first empty slot.
class KeywordTable {
 public:
  // Each entry goes into the slot of its hash or, if that is taken, the next free one, wrapping at
  // the end. With 83 entries in 512 slots there are always empty ones, which is what ends this
  // search and the one in find().
  constexpr KeywordTable() : slots_() {
    slots_.fill(-1);
    for (int i = 0; i < static_cast<int>(std::size(kKeywords)); ++i) {
      size_t slot = hash(kKeywords[i].word);
      while (slots_[slot] >= 0) slot = (slot + 1) & kMask;
      slots_[slot] = static_cast<int16_t>(i);
    }
  }

  constexpr std::optional<Token> find(std::string_view word) const {
    // hash() reads the first two bytes, so empty and one-letter words must be turned away before
    // it is called. Words above kLongest cannot match.
    if (word.size() < 2 || word.size() > kLongest) return std::nullopt;
    for (size_t slot = hash(word);; slot = (slot + 1) & kMask) {
      int16_t index = slots_[slot];
      // Insertion would have used this empty slot, so the word cannot be stored further on.
      if (index < 0) return std::nullopt;
      if (same_word(kKeywords[index].word, word)) return kKeywords[index].token;
    }
  }

 private:
  // Must be a power of two, so that "& kMask" wraps a slot number like a division remainder would.
  static constexpr size_t kSize = 512;
  static constexpr size_t kMask = kSize - 1;
  // Has to grow with the longest word of kKeywords, or find() would reject that word. The D-only
  // words are compared one by one elsewhere and may be longer.
  static constexpr size_t kLongest = 24;  // AT_INTERACTIVE_UNINSTALL

  // Keywords are short: an inline loop beats a library call here.
  static constexpr bool same_word(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }

  // Mixes the length with the first, second, middle and last byte. For "DO" this is 2*131 + 68*31
  // + 79*7 + 79*17 + 79*3 = 4503, and 4503 & 511 = 407. Needs at least two bytes.
  static constexpr size_t hash(std::string_view word) {
    auto byte = [&](size_t i) { return static_cast<size_t>(static_cast<uint8_t>(word[i])); };
    size_t n = word.size();
    return (n * 131 + byte(0) * 31 + byte(1) * 7 + byte(n - 1) * 17 + byte(n / 2) * 3) & kMask;
  }

  // Indexes into kKeywords, with -1 for an empty slot.
  std::array<int16_t, kSize> slots_;
};

constexpr KeywordTable kKeywordTable;

enum CharClass : uint8_t {
  // Zero, which cls starts out with: it covers punctuation too, and next_token() sorts that out in
  // its second switch.
  kInvalid,
  kBlank,  // space, carriage return, form feed
  kTab,
  kNewline,
  kWord,      // letter or digit: starts a word
  kWordTail,  // "_", "#" and "-" may follow the first character of a word
};

// Lookup tables indexed by byte value; callers must cast char to uint8_t first, since a signed
// char above 127 would give a negative index.
struct CharTables {
  std::array<uint8_t, 256> cls{};
  std::array<bool, 256> word_char{};
  // D words may also hold "." and "%" after their first character.
  std::array<bool, 256> d_word_char{};
  constexpr CharTables() {
    cls[' '] = cls['\r'] = cls['\f'] = kBlank;
    cls['\t'] = kTab;
    cls['\n'] = kNewline;
    for (int c = 0; c < 256; ++c) {
      bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      // Digits start a word as well, so 10 and 0x10 reach the parser as string tokens and are
      // converted there by the integer functions.
      if (alnum) cls[c] = kWord;
      word_char[c] = alnum || c == '_' || c == '#' || c == '-';
      d_word_char[c] = word_char[c] || c == '.' || c == '%';
    }
  }
};

constexpr CharTables kCharTables;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value of a digit in `base`, or -1.
int digit_value(char c, int base) {
  int v;
  if (c >= '0' && c <= '9') {
    v = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    v = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    v = c - 'A' + 10;
  } else {
    return -1;
  }
  // For example, '9' in base 8 gives 9, which is not below 8, so the result is -1.
  return v < base ? v : -1;
}

// The low 31 bits of a 32-bit word, read as a signed value.
int32_t wrap31(uint32_t value) { return static_cast<int32_t>(value << 1) >> 1; }

// The value of "-"? digits (checked by the caller), computed in 32 bits.
uint32_t decimal_value(std::string_view text) {
  bool negative = !text.empty() && text[0] == '-';
  uint32_t value = 0;
  for (size_t i = negative ? 1 : 0; i < text.size(); ++i) {
    // Unsigned arithmetic wraps without error: 4294967297 becomes 1.
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  }
  return negative ? 0u - value : value;
}

}  // namespace

// Relies on the enum order: plain tokens, then keywords from kActionIf on, then from kTokenCount
// the D-only tokens. A token with two spellings gets the long one, so A_S_T is named
// ADD_STATE_TRIGGER.
std::string_view token_name(Token token) {
  int index = static_cast<int>(token);
  if (index < static_cast<int>(std::size(kPlainTokenNames))) return kPlainTokenNames[index];
  if (index >= kTokenCount) {
    // Counts from the first D-only token: 0 to 2 are the punctuation names, and 3 is the first
    // entry of kDKeywords, SOLVED_JOURNAL.
    int d = index - kTokenCount;
    if (d < static_cast<int>(std::size(kDPunctuationNames))) return kDPunctuationNames[d];
    return kDKeywords[d - static_cast<int>(std::size(kDPunctuationNames))].word;
  }
  // Keyword tokens are in the order of the first 73 table entries.
  return kKeywords[index - static_cast<int>(Token::kActionIf)].word;
}

std::optional<Token> keyword_token(std::string_view word) { return kKeywordTable.find(word); }

// Tries the shared keywords first, then walks the short D-only list. The comparison is
// case-sensitive in both.
std::optional<Token> d_keyword_token(std::string_view word) {
  if (std::optional<Token> token = kKeywordTable.find(word)) return token;
  for (const KeywordEntry& entry : kDKeywords) {
    if (entry.word == word) return entry.token;
  }
  return std::nullopt;
}

// The UTF-8 byte-order mark that editors on Windows put before the text.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

InputBuffer::InputBuffer(std::string_view file_name, std::string text) : text_(std::move(text)) {
  position_.file_name = std::string(file_name);
  // The mark is no text of the input: it is skipped before the first token
  // and takes no column.
  if (std::string_view(text_).starts_with(kByteOrderMark)) pos_ = kByteOrderMark.size();
}

std::string InputBuffer::near_text() const {
  // Without a recorded match there is no text to quote.
  return recorded_ ? std::string(current_text()) : std::string("???");
}

std::string InputBuffer::report(const char* kind, std::string_view message) const {
  // The column already stands behind the last match. After a word of 5 bytes at column 1 it is 6
  // and last_length is 5, so the report says 1-5.
  const InputPosition& p = position_;
  return format("[%s] %s at line %d column %d-%d\nNear Text: %s\n\t%s\n", p.file_name, kind, p.line,
                p.column - p.last_length, p.column - 1, near_text(), message);
}

// Never returns normally; integer_text_or_parse_error() counts on that when it reads its value
// afterwards.
void InputBuffer::parse_error(std::string_view message) const {
  write_console_and_log(report("PARSE ERROR", message));
  throw ParseError();
}

InputBuffer open_input(std::string_view file_name, std::string text) {
  return InputBuffer(file_name, std::move(text));
}

// For matches without a newline; the caller sets pos_ and the match bounds itself. Lengths are in
// bytes, so a UTF-8 letter of two bytes takes two columns.
void InputBuffer::record(size_t length) {
  InputPosition& p = position_;
  recorded_ = true;
  p.last_length = static_cast<int>(length);
  p.column += static_cast<int>(length);
}

// Quoted texts and sounds count their characters one by one: a newline
// starts a new line at column 1.
void InputBuffer::record_quoted(size_t start, size_t end) {
  InputPosition& p = position_;
  recorded_ = true;
  const char* data = text_.data();
  int newlines = 0;
  size_t last_newline = 0;
  const char* from = data + start;
  const char* stop = data + end;
  // Finds the number of newlines and the offset of the last one, which is all the new position
  // depends on.
  while (const void* found = std::memchr(from, '\n', stop - from)) {
    ++newlines;
    last_newline = static_cast<size_t>(static_cast<const char*>(found) - data);
    from = data + last_newline + 1;
  }
  if (newlines == 0) {
    p.last_length = static_cast<int>(end - start);
    p.column += p.last_length;
  } else {
    p.line += newlines;
    // Only the part after the last newline counts. If a quoted text has "bc~" on its last line,
    // last_length is 3 and the column becomes 4, so a report names columns 1-3 of that line.
    p.last_length = static_cast<int>(end - last_newline - 1);
    p.column = 1 + p.last_length;
  }
}

// Saves all that reading a token changes, so a caller can read ahead and go back. A new field that
// next_token() changes must be added here and in reset().
InputBuffer::Mark InputBuffer::mark() const {
  return Mark{pos_,        match_start_,         match_end_, position_.line,
              position_.column, position_.last_length, recorded_};
}

// The mode and quiet_ are not part of a mark, so whoever changes them must put them back
// separately.
void InputBuffer::reset(const Mark& mark) {
  pos_ = mark.pos;
  match_start_ = mark.match_start;
  match_end_ = mark.match_end;
  position_.line = mark.line;
  position_.column = mark.column;
  position_.last_length = mark.last_length;
  recorded_ = mark.recorded;
}

void InputBuffer::lexical_error(const std::string& message) {
  // In quiet mode the caller gets the exception alone, without any output.
  if (quiet_) throw ParseError();
  std::string report = this->report("LEXER ERROR", message);
  // Lexical errors go to standard output only, not into the run log.
  flush_all_output();
  std::fwrite(report.data(), 1, report.size(), stdout);
  std::fflush(stdout);
  throw ParseError();
}

void InputBuffer::skip_block_comment() {
  InputPosition& p = position_;
  const char* data = text_.data();
  const size_t size = text_.size();
  int depth = 1;
  while (depth > 0) {
    if (pos_ >= size) {
      // The match becomes empty at the end of the input, while line and column stay where the text
      // ended, not where the comment began.
      match_start_ = match_end_ = size;
      lexical_error("unterminated comment");
    }
    char c = data[pos_];
    char next = pos_ + 1 < size ? data[pos_ + 1] : '\0';
    match_start_ = pos_;
    if (c == '*' && next == '/') {
      pos_ += 2;
      match_end_ = pos_;
      record(2);
      --depth;
    } else if (c == '/' && next == '*') {
      pos_ += 2;
      match_end_ = pos_;
      record(2);
      ++depth;
    } else if (c == '\n') {
      match_end_ = ++pos_;
      recorded_ = true;
      ++p.line;
      p.column = 1;
      p.last_length = 0;
    } else {
      // A run of plain comment characters, each recorded with length 1.
      size_t end = pos_ + 1;
      while (end < size && data[end] != '*' && data[end] != '/' && data[end] != '\n') ++end;
      recorded_ = true;
      p.column += static_cast<int>(end - pos_);
      p.last_length = 1;
      match_start_ = end - 1;
      match_end_ = pos_ = end;
    }
  }
}

// A line comment ends after its newline, or quietly at the end of the
// input, so that a last line holding only a comment is accepted.
void InputBuffer::skip_line_comment() {
  InputPosition& p = position_;
  const char* data = text_.data();
  const size_t size = text_.size();
  const void* found = std::memchr(data + pos_, '\n', size - pos_);
  size_t end = found ? static_cast<size_t>(static_cast<const char*>(found) - data) : size;
  // For an empty comment the "//" recorded by the caller remains the last text match.
  if (end > pos_) {
    recorded_ = true;
    p.column += static_cast<int>(end - pos_);
    p.last_length = 1;
    match_start_ = end - 1;
    match_end_ = end;
  }
  pos_ = end;
  if (found) {
    // The newline becomes a match of its own, and the position moves to the start of the next
    // line.
    match_start_ = pos_;
    match_end_ = ++pos_;
    recorded_ = true;
    ++p.line;
    p.column = 1;
    p.last_length = 0;
  }
}

// Each pass takes one item from the input: blanks and comments continue the loop, a token returns,
// and anything else ends in lexical_error(). Where two tokens share a beginning, the longer one is
// tried first.
Lexeme InputBuffer::next_token() {
  InputPosition& p = position_;
  const CharTables& tables = kCharTables;
  const char* data = text_.data();
  const size_t size = text_.size();
  for (;;) {
    if (pos_ >= size) {
      // The offset stays at the end, so further calls return kEof again. Nothing is recorded, so a
      // report still shows the columns of the last match.
      match_start_ = match_end_ = size;
      return Lexeme{Token::kEof, {}, 0};
    }
    const size_t start = pos_;
    const char c = data[start];
    const char next = start + 1 < size ? data[start + 1] : '\0';
    match_start_ = start;
    switch (tables.cls[static_cast<uint8_t>(c)]) {
      case kBlank:
        match_end_ = ++pos_;
        record(1);
        continue;
      case kTab:
        match_end_ = ++pos_;
        recorded_ = true;
        p.last_length = 1;
        // Moves to the next multiple of 8: column 3 becomes 8, and column 8 becomes 16. The tab
        // counts as one character, so last_length is 1.
        p.column = p.column - p.column % 8 + 8;
        continue;
      case kNewline:
        match_end_ = ++pos_;
        recorded_ = true;
        ++p.line;
        p.column = 1;
        p.last_length = 0;
        continue;
      case kWord: {
        // D input has more word characters and more keywords.
        if (mode_ == LexMode::kD) return d_word(start);
        size_t end = start + 1;
        while (end < size && tables.word_char[static_cast<uint8_t>(data[end])]) ++end;
        match_end_ = pos_ = end;
        record(end - start);
        std::string_view word(data + start, end - start);
        // All keywords begin with a capital, so other words skip the lookup, and "begin" is a
        // plain string.
        if (c >= 'A' && c <= 'Z') {
          if (std::optional<Token> keyword = kKeywordTable.find(word)) {
            return Lexeme{*keyword, {}, 0};
          }
        }
        return Lexeme{Token::kString, word, 0};
      }
      default:
        break;
    }
    // Leaving this switch by break means that the character starts no token in this mode; it then
    // reaches the lexical error below the switch.
    switch (c) {
      case '/':
        if (next == '*') {
          match_end_ = pos_ = start + 2;
          record(2);
          skip_block_comment();
          continue;
        }
        if (next == '/') {
          match_end_ = pos_ = start + 2;
          record(2);
          skip_line_comment();
          continue;
        }
        break;
      case '(':
        match_end_ = ++pos_;
        record(1);
        return Lexeme{Token::kLParen, {}, 0};
      case ')':
        match_end_ = ++pos_;
        record(1);
        return Lexeme{Token::kRParen, {}, 0};
      case '=':
        if (next == '=') {
          match_end_ = pos_ = start + 2;
          record(2);
          return Lexeme{Token::kEqualsEquals, {}, 0};
        }
        match_end_ = ++pos_;
        record(1);
        return Lexeme{Token::kEquals, {}, 0};
      case '%':
        if (mode_ == LexMode::kD) return d_word(start);
        // TRA files of mods also delimit texts with "%".
        if (mode_ != LexMode::kTra) break;
        // From here "%" is treated like "~", closing at the next "%".
        [[fallthrough]];
      case '[':
      case '~':
      case '"': {
        const char close = c == '[' ? ']' : c;
        // There is no escape character: the text ends at the first closing delimiter, and newlines
        // or other delimiters inside are kept.
        const void* found = std::memchr(data + start + 1, close, size - start - 1);
        if (!found) break;  // an unclosed delimiter is an invalid character
        size_t end = static_cast<size_t>(static_cast<const char*>(found) - data) + 1;
        match_end_ = pos_ = end;
        record_quoted(start, end);
        // Leaves out both delimiters, so "~ab~" gives "ab" and "~~" an empty string token.
        std::string_view payload(data + start + 1, end - start - 2);
        return Lexeme{c == '[' ? Token::kSound : Token::kString, payload, 0};
      }
      case '#': {
        size_t digits = start + 1;
        if (digits < size && data[digits] == '-') ++digits;
        size_t end = digits;
        while (end < size && is_digit(data[end])) ++end;
        // A "#" or "#-" without digits is an invalid character.
        if (end == digits) break;
        match_end_ = pos_ = end;
        record(end - start);
        uint32_t value = decimal_value(std::string_view(data + start + 1, end - start - 1));
        // Large numbers wrap into 31 bits: #1073741824, which is 2^30, becomes -1073741824, while
        // #-3 stays -3.
        return Lexeme{Token::kStringRef, {}, wrap31(value)};
      }
      case '_':
        if (mode_ == LexMode::kD) return d_word(start);
        break;
      case '+':
        if (mode_ != LexMode::kD) break;
        if (next == '+') {
          match_end_ = pos_ = start + 2;
          record(2);
          return Lexeme{Token::kPlusPlus, {}, 0};
        }
        match_end_ = ++pos_;
        record(1);
        return Lexeme{Token::kPlus, {}, 0};
      case '*':
        if (mode_ != LexMode::kD) break;
        match_end_ = ++pos_;
        record(1);
        return Lexeme{Token::kStar, {}, 0};
      case '@': {
        if (mode_ != LexMode::kScript) {
          // When this finds nothing it has changed no state, so the plain digits can be tried from
          // the same start.
          if (std::optional<Lexeme> named = named_or_negative_ref(start)) return *named;
        }
        size_t end = start + 1;
        while (end < size && is_digit(data[end])) ++end;
        if (end == start + 1) break;
        match_end_ = pos_ = end;
        record(end - start);
        uint32_t value = decimal_value(std::string_view(data + start + 1, end - start - 1));
        return Lexeme{Token::kTransRef, {}, wrap31(value)};
      }
      default:
        break;
    }
    // Any other single character; the position keeps describing the text
    // before it, while the Near Text shows the character.
    match_end_ = start + 1;
    // Always throws. The offset has not moved, so returning here would read the same character
    // forever.
    lexical_error(format("invalid character [%s]", std::string_view(data + start, 1)));
  }
}

// A D word: a letter, digit, "%" or "_", then letters, digits and "_#-.%".
// Labels such as Hobart.LevelCheck and names such as %tutu_var%BRIELB or
// _JAHEIP (dialogues of the first game converted to the second one's
// engine) are kept as written.
Lexeme InputBuffer::d_word(size_t start) {
  const CharTables& tables = kCharTables;
  const char* data = text_.data();
  const size_t size = text_.size();
  size_t end = start + 1;
  while (end < size && tables.d_word_char[static_cast<uint8_t>(data[end])]) ++end;
  match_start_ = start;
  match_end_ = pos_ = end;
  record(end - start);
  std::string_view word(data + start, end - start);
  // The whole word is looked up: "END" is a keyword, but "END.1" is a string because the dot
  // belongs to the word.
  if (data[start] >= 'A' && data[start] <= 'Z') {
    if (std::optional<Token> keyword = d_keyword_token(word)) return Lexeme{*keyword, {}, 0};
  }
  return Lexeme{Token::kString, word, 0};
}

// "@" and a name (a letter, then letters, digits and "_"), in D and TRA
// input; "@-" and digits, in TRA input only. Nothing when neither follows.
std::optional<Lexeme> InputBuffer::named_or_negative_ref(size_t start) {
  const char* data = text_.data();
  const size_t size = text_.size();
  auto letter = [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); };
  size_t end = start + 1;
  if (end < size && letter(data[end])) {
    while (end < size && (letter(data[end]) || is_digit(data[end]) || data[end] == '_')) ++end;
    match_end_ = pos_ = end;
    record(end - start);
    // The name goes without its "@" and is never empty, which tells it from a numeric reference,
    // whose text is empty.
    return Lexeme{Token::kTransRef, std::string_view(data + start + 1, end - start - 1), 0};
  }
  // In D input "@-5" therefore ends as an invalid character in next_token().
  if (mode_ != LexMode::kTra || end >= size || data[end] != '-') return std::nullopt;
  size_t digits = end + 1;
  end = digits;
  while (end < size && is_digit(data[end])) ++end;
  if (end == digits) return std::nullopt;
  match_end_ = pos_ = end;
  record(end - start);
  // The view includes the minus sign, so "@-5" gives -5.
  uint32_t value = decimal_value(std::string_view(data + start + 1, end - start - 1));
  return Lexeme{Token::kTransRef, {}, wrap31(value)};
}

// Accepts an optional minus, an optional 0x, 0o or 0b prefix in either case, then digits with "_"
// between them. For "-0x1F" the base becomes 16, the digits give 1*16 + 15 = 31, and the result is
// 2^32 - 31. Anything else gives nothing.
std::optional<uint32_t> integer_text_value_32(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  bool negative = false;
  if (i < n && text[i] == '-') {
    negative = true;
    ++i;
  }
  int base = 10;
  // A lone "0" has no second character and stays decimal.
  if (i + 1 < n && text[i] == '0') {
    switch (text[i + 1]) {
      case 'x':
      case 'X':
        base = 16;
        break;
      case 'o':
      case 'O':
        base = 8;
        break;
      case 'b':
      case 'B':
        base = 2;
        break;
      default:
        break;
    }
    if (base != 10) i += 2;
  }
  // Also catches an empty text, a lone "-", a bare "0x", and "0x_1", where no digit follows the
  // prefix.
  if (i >= n || digit_value(text[i], base) < 0) return std::nullopt;
  uint32_t value = 0;
  for (; i < n; ++i) {
    if (text[i] == '_') continue;  // never first: the first digit was checked
    int d = digit_value(text[i], base);
    if (d < 0) return std::nullopt;
    // Wraps modulo 2^32 without an error, so 4294967296 gives 0.
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
  }
  return negative ? 0u - value : value;
}

std::optional<int32_t> integer_text_value(std::string_view text) {
  std::optional<uint32_t> value = integer_text_value_32(text);
  if (!value) return std::nullopt;
  // The top bit is dropped and the next one becomes the sign: 2147483647 turns into -1.
  return wrap31(*value);
}

// For number texts without an input buffer at hand; the message carries no position.
int32_t parse_integer_text(std::string_view text) {
  std::optional<int32_t> value = integer_text_value(text);
  if (!value) fail("Not An Integer");
  return *value;
}

// The report describes the last match of the buffer, which need not be the text passed in if more
// tokens have been read since.
int32_t integer_text_or_parse_error(const InputBuffer& input, std::string_view text) {
  std::optional<int32_t> value = integer_text_value(text);
  if (!value) input.parse_error("Not An Integer");
  return *value;
}

}  // namespace ulvas
