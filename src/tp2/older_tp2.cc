/*
 * Decides whether a text is a whole file of the older TP2 grammar by walking it with one token of
 * lookahead and keeping no tree. The entry function opens a quiet input, builds the reader, which
 * loads the first lexeme, and runs the file rule up to the end-of-file token; getting there is the
 * "yes". The rules share the current lexeme, and a mismatch leaves by exception, so none of them
 * returns a status. One depth counter, shared by ACTION_IF and the conditions, bounds the
 * recursion.
 */
#include "tp2/older_tp2.h"

#include "script/dlexer.h"
#include "script/tp2_parser.h"

namespace ulvas::tp2 {
namespace {

// The input is not a file of the older grammar.
struct NotOlder {};

// A recognizer of the older TP2 grammar: it builds nothing, reads with the
// same lexer as that grammar's parser and fails where it fails (the
// integer texts it converts included).
class OlderTp2Reader {
 public:
  explicit OlderTp2Reader(InputBuffer& input) : input_(input) { advance(); }

  void file() {
    expect(Token::kBackup);
    string();
    expect(Token::kAuthor);
    string();
    while (accept(Token::kAutoTra) || accept(Token::kMenuStyle)) string();
    if (accept(Token::kAllowMissing)) strings();
    while (accept(Token::kLanguage)) {
      string();
      string();
      strings();
    }
    while (accept(Token::kBegin)) {
      lse();
      actions();
    }
    expect(Token::kEof);
  }

 private:
  // ACTION_IF and each unary_condition() below it draw on the same 256, so NOT, parentheses and
  // nested blocks add up. A deeper file is answered with "no" before the call stack can run out.
  static constexpr int kMaxDepth = 256;

  InputBuffer& input_;
  Lexeme lexeme_;
  // A throw leaves this raised, which does not matter because the reader is dropped with the
  // failed attempt.
  int depth_ = 0;

  void advance() { lexeme_ = input_.next_token(); }
  bool at(Token token) const { return lexeme_.token == token; }
  bool accept(Token token) {
    if (!at(token)) return false;
    advance();
    return true;
  }
  void expect(Token token) {
    if (!accept(token)) throw NotOlder{};
  }
  void string() { expect(Token::kString); }
  void integer() {
    // Integers are written as strings here, so the text itself must convert: ~0x10~ passes, while
    // ~ten~ makes the whole file not older.
    if (!at(Token::kString) || !integer_text_value(lexeme_.text)) throw NotOlder{};
    advance();
  }
  void strings() {
    while (accept(Token::kString)) {
    }
  }
  void lse() {
    if (accept(Token::kStringRef) || accept(Token::kTransRef)) return;
    // A reference stands alone, but a literal may bring a sound and then a second literal with its
    // own, as in ~p~ [snd] ~f~.
    string();
    accept(Token::kSound);
    if (accept(Token::kString)) accept(Token::kSound);
  }

  // Stops without an error at the first token that starts no action. The caller then settles
  // whether that token is legal by expecting BEGIN, END or the end of the file.
  void actions() {
    while (starts_tp2_action(lexeme_.token)) action();
  }

  void action() {
    Token keyword = lexeme_.token;
    advance();
    switch (keyword) {
      // File names come in pairs: the loop takes the first of a pair and string() demands the
      // second, so an odd count fails.
      case Token::kCopy:
      case Token::kCopyExisting:
      case Token::kCopyExistingRegexp:
        while (accept(Token::kString)) string();
        patches();
        // Conditions come after the patches, so a patch written behind an IF stays unread and
        // fails the file.
        copy_conditions();
        return;
      case Token::kCompile:
        strings();
        if (accept(Token::kUsing)) strings();
        return;
      case Token::kMkdir:
        strings();
        return;
      case Token::kRequireFile:
      case Token::kForbidFile:
      case Token::kStringSet:
        string();
        lse();
        return;
      case Token::kAppend:
      case Token::kAppendCol:
        string();
        string();
        copy_conditions();
        return;
      case Token::kExtendTop:
      case Token::kExtendBottom:
        string();
        string();
        patches();
        return;
      case Token::kAtExit:
      case Token::kAtInteractiveExit:
      case Token::kAtInteractiveUninstall:
      case Token::kAtUninstall:
        string();
        return;
      case Token::kAddMusic:
        string();
        string();
        return;
      case Token::kAddKit:
        for (int i = 0; i < 14; ++i) string();
        for (int i = 0; i < 3; ++i) {
          expect(Token::kSay);
          lse();
        }
        return;
      case Token::kFail:
      case Token::kPrint:
        lse();
        return;
      case Token::kActionIf:
        if (++depth_ > kMaxDepth) throw NotOlder{};
        condition();
        // THEN and BEGIN are both required, and so is BEGIN after ELSE. A file that leaves THEN
        // out is refused here and so goes to the newer reading.
        expect(Token::kThen);
        expect(Token::kBegin);
        actions();
        expect(Token::kEnd);
        if (accept(Token::kElse)) {
          expect(Token::kBegin);
          actions();
          expect(Token::kEnd);
        }
        --depth_;
        return;
      default:
        throw NotOlder{};
    }
  }

  void patches() {
    while (true) {
      // In this switch, continue restarts the enclosing loop; a token that starts no patch is left
      // current for the caller.
      switch (lexeme_.token) {
        case Token::kSay:
        case Token::kReplace:
          advance();
          string();
          lse();
          continue;
        case Token::kReplaceTextually:
        case Token::kReplaceBcsBlock:
        case Token::kWriteByte:
        case Token::kWriteShort:
        case Token::kWriteLong:
        case Token::kWriteAscii:
          advance();
          string();
          string();
          continue;
        case Token::kInsertBytes:
        case Token::kDeleteBytes:
          advance();
          integer();
          integer();
          continue;
        default:
          return;
      }
    }
  }

  void copy_conditions() {
    while (true) {
      if (accept(Token::kIf) || accept(Token::kUnless)) {
        string();
      } else if (accept(Token::kIfSizeIs)) {
        integer();
      } else {
        return;
      }
    }
  }

  // The grouping does not matter for recognising: operands joined by AND
  // and OR.
  void condition() {
    unary_condition();
    while (accept(Token::kAnd) || accept(Token::kOr)) unary_condition();
  }

  void unary_condition() {
    if (++depth_ > kMaxDepth) throw NotOlder{};
    Token keyword = lexeme_.token;
    // The word is consumed before it is known to be a condition, which is harmless since the
    // default branch gives up the whole file.
    advance();
    switch (keyword) {
      case Token::kNot:
        unary_condition();
        break;
      case Token::kLParen:
        condition();
        expect(Token::kRParen);
        break;
      case Token::kFileExists:
      case Token::kFileExistsInGame:
        string();
        break;
      case Token::kFileSize:
        string();
        integer();
        break;
      case Token::kFileContains:
        string();
        string();
        break;
      default:
        throw NotOlder{};
    }
    --depth_;
  }
};

}  // namespace

bool reads_as_older_tp2(std::string_view file_name, std::string text) {
  InputBuffer input = open_input(file_name, std::move(text));
  // Must come before the reader is built: its constructor already lexes a token and can fail,
  // which is also why it is built inside the try.
  input.set_quiet(true);
  try {
    OlderTp2Reader(input).file();
    return true;
  } catch (const NotOlder&) {
    return false;
  } catch (const Failure&) {
    // A lexical error (ParseError) or the lexer's own failure.
    return false;
  }
}

}  // namespace ulvas::tp2
