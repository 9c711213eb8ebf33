// The one lexer of every script input (D, TRA and TP2 files and the
// installation log), the input position that every lexical and syntax error
// reports, the error reports themselves, and the integer-text rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"

namespace ulvas {

// The tokens of all four grammars. kString, kSound, kStringRef and kTransRef
// carry a payload; every other token is constant. Keyword tokens are named
// after their keyword (kActionIf is ACTION_IF).
enum class Token : uint8_t {
  kEof,
  kString,
  kSound,
  kStringRef,
  kTransRef,
  kEquals,
  kEqualsEquals,
  kLParen,
  kRParen,
  // Keywords.
  kActionIf,
  kAddKit,
  kAddMusic,
  kAddStateTrigger,
  kAddTransTrigger,
  kAllowMissing,
  kAppend,
  kAppendi,
  kAppendCol,
  kAtExit,
  kAtInteractiveExit,
  kAtInteractiveUninstall,
  kAtUninstall,
  kAuthor,
  kAutoTra,
  kBackup,
  kBegin,
  kChain2,
  kChain3,
  kCompile,
  kCopy,
  kCopyExisting,
  kCopyExistingRegexp,
  kCopyTrans,
  kDeleteBytes,
  kDo,
  kElse,
  kEnd,
  kExit,
  kExtendBottom,
  kExtendTop,
  kExtern,
  kFail,
  kFlags,
  kForbidFile,
  kGoto,
  kIf,
  kIfSizeIs,
  kInsertBytes,
  kInterject,
  kInterjectCopyTrans,
  kJournal,
  kLanguage,
  kMenuStyle,
  kMkdir,
  kPrint,
  kReplace,
  kReplaceActionText,
  kReplaceBcsBlock,
  kReplaceSay,
  kReplaceStateTrigger,
  kReplaceTextually,
  kReplaceTriggerText,
  kReply,
  kRequireFile,
  kSay,
  kSetWeight,
  kStringSet,
  kThen,
  kUnless,
  kUsing,
  kWeight,
  kWriteAscii,
  kWriteByte,
  kWriteLong,
  kWriteShort,
  kFileExists,
  kFileExistsInGame,
  kFileSize,
  kFileContains,
  kAnd,
  kOr,
  kNot,
  // D input only: the short-transition punctuation and the keywords of the
  // newer D forms.
  kPlus,
  kPlusPlus,
  kStar,
  kSolvedJournal,
  kUnsolvedJournal,
  kAddTransAction,
  kAlterTrans,
  kReplaceTransAction,
  kReplaceTransTrigger,
  kReplaceActionTextRegexp,
  kReplaceTriggerTextRegexp,
  kInterjectCopyTrans3,
  kAppendEarly,
  kCopyTransLate,
  kIfFileExists,
  kSafe,
};

// The tokens every input knows; the D-only tokens follow them.
inline constexpr int kTokenCount = static_cast<int>(Token::kNot) + 1;
inline constexpr int kDTokenCount = static_cast<int>(Token::kSafe) + 1;

// The keywords known in D input only (SOLVED_JOURNAL ... SAFE). Each is also
// a plain word of the older D language, so the D parser takes it as a name
// wherever a name is expected.
inline bool is_d_only_keyword(Token token) {
  return token >= Token::kSolvedJournal && token <= Token::kSafe;
}

// The grammar name of a token ("STRING", "EQUALSEQUALS", "ACTION_IF").
std::string_view token_name(Token token);

// The token of a keyword word (case-sensitive, including the ten
// alternative words such as I_S_I), or nothing.
std::optional<Token> keyword_token(std::string_view word);
// The same in D input, which also knows the D-only keywords (and I_C_T3).
std::optional<Token> d_keyword_token(std::string_view word);

// What an input is: D files have a larger word syntax, the short-transition
// tokens and their own keywords, and may name translations (@NAME); TRA
// files may name translations, number them below zero (@-N) and delimit
// texts with "%" as well. Every other input (TP2 files, the installation
// log) keeps the plain rules. In every input a UTF-8 byte-order mark at the
// very start is skipped.
enum class LexMode : uint8_t { kScript, kD, kTra };

// One token. `text` is the payload of kString and kSound (a view into the
// input, without delimiters) and the name of a named kTransRef (@NAME);
// `number` is the payload of kStringRef and of a numbered kTransRef.
struct Lexeme {
  Token token = Token::kEof;
  std::string_view text;
  int32_t number = 0;
};

class InputBuffer;

// The position of an input, kept by its lexer and shown by the error
// reports of its parse.
struct InputPosition {
  std::string file_name;
  int line = 1;
  int column = 0;       // just after the last recorded text
  int last_length = 0;  // of the last recorded text, on its last line
};

// An input being lexed. It owns the text and hands out views into it, so
// that the parser copies each text at most once, into its tree.
class InputBuffer {
 public:
  InputBuffer(std::string_view file_name, std::string text);
  InputBuffer(const InputBuffer&) = delete;
  InputBuffer& operator=(const InputBuffer&) = delete;

  // The next token, skipping spaces and comments and updating the position.
  // At the end of the input it gives kEof, and again on every further call.
  // A lexical error prints its LEXER ERROR report and throws ParseError.
  Lexeme next_token();

  // How the following tokens are read (kScript until set).
  void set_mode(LexMode mode) { mode_ = mode; }
  LexMode mode() const { return mode_; }

  // A place in the input to come back to: a parser that looks further
  // ahead than its next token reads on and then returns here, so that the
  // position and the Near Text are as if it had not.
  struct Mark {
    size_t pos = 0;
    size_t match_start = 0;
    size_t match_end = 0;
    int line = 1;
    int column = 0;
    int last_length = 0;
    bool recorded = false;
  };
  Mark mark() const;
  void reset(const Mark& mark);

  // While quiet, a lexical error throws ParseError without printing its
  // report (reading ahead must not report what the parse may never reach).
  void set_quiet(bool quiet) { quiet_ = quiet; }
  bool quiet() const { return quiet_; }

  // The text of the most recent match, delimiters included.
  std::string_view current_text() const {
    return std::string_view(text_).substr(match_start_, match_end_ - match_start_);
  }

  const InputPosition& position() const { return position_; }
  // The "Near Text" of error reports: the current match, or "???" when
  // nothing has been read yet.
  std::string near_text() const;

  // The error function of a parse: prints "[%s] PARSE ERROR at line %d
  // column %d-%d\nNear Text: %s\n\t%s\n" for the current position through
  // to_console_and_log, then throws ParseError.
  [[noreturn]] void parse_error(std::string_view message) const;

 private:
  void record(size_t length);
  Lexeme d_word(size_t start);
  std::optional<Lexeme> named_or_negative_ref(size_t start);
  void record_quoted(size_t start, size_t end);
  void skip_block_comment();
  void skip_line_comment();
  [[noreturn]] void lexical_error(const std::string& message);
  // "[%s] KIND at line %d column %d-%d\nNear Text: %s\n\t%s\n".
  std::string report(const char* kind, std::string_view message) const;

  std::string text_;
  InputPosition position_;
  bool recorded_ = false;  // some text has been recorded
  size_t pos_ = 0;
  size_t match_start_ = 0;
  size_t match_end_ = 0;
  LexMode mode_ = LexMode::kScript;
  bool quiet_ = false;
};

// Opens an input at line 1, column 0 of `file_name`; the buffer owns
// `text`.
InputBuffer open_input(std::string_view file_name, std::string text);

// The failure that ends a parse after its report has been printed: a
// Failure of kind kParseError, printed "Parsing.Parse_error".
class ParseError : public Failure {
 public:
  ParseError() : Failure(FailureKind::kParseError) {}
};

// The integer-text rule of every script: an optional "-", an optional base
// prefix (0x/0X, 0o/0O, 0b/0B), at least one digit of the base, further
// digits with "_" ignored after the first digit. The value is computed in
// 32 bits without overflow check; the 31-bit form keeps its low 31 bits as
// a signed value (2^31 gives 0, 2^30 the most negative value).
std::optional<int32_t> integer_text_value(std::string_view text);
// The same syntax keeping all 32 bits (the value of a 32-bit write).
std::optional<uint32_t> integer_text_value_32(std::string_view text);
// integer_text_value, failing with Failure "Not An Integer" on malformed
// text (used outside the parser, e.g. for command-line arguments).
int32_t parse_integer_text(std::string_view text);
// integer_text_value inside a parser action: malformed text is the PARSE
// ERROR "Not An Integer".
int32_t integer_text_or_parse_error(const InputBuffer& input, std::string_view text);

}  // namespace ulvas
