/*
 * Answers one question about a D input, whether the whole text can be read under the older
 * grammar, by a trial read that is then undone. reads_as_older_d saves the position and the quiet
 * flag, runs an OlderDReader from the given mark, turns its exceptions into "no" and restores
 * both. The reader keeps one token of lookahead in token_. Each rule method starts with its first
 * token there and leaves the first token after the rule there.
 */
#include "script/older_d.h"

namespace ulvas {
namespace {

// The input is not a file of the older language.
struct NotOlderD {};

// A recognizer of the older D grammar: it builds nothing and has no effect
// but reading the input. A D-only keyword counts as a plain word; the D
// input's own additions (the +, ++ and * tokens, words holding "." or "%",
// named translations) are not part of the older language.
class OlderDReader {
 public:
  explicit OlderDReader(InputBuffer& input) : input_(input) { advance(); }

  // Reaching the end of the input is the only success, so an empty file counts as older. A token
  // that starts no action makes action() throw.
  void file() {
    while (!at(Token::kEof)) action();
  }

 private:
  // The deepest APPENDI nesting read; the parser itself stops there too.
  static constexpr int kMaxDepth = 256;

  InputBuffer& input_;
  Token token_ = Token::kEof;
  int depth_ = 0;

  // Filters each token before the rules see it. D-only keywords are turned into kString first, so
  // the rules need no case for them.
  void advance() {
    Lexeme lexeme = input_.next_token();
    Token token = lexeme.token;
    if (is_d_only_keyword(token)) {
      token = Token::kString;
    } else if (token == Token::kPlus || token == Token::kPlusPlus || token == Token::kStar) {
      throw NotOlderD{};
    } else if (token == Token::kTransRef && !lexeme.text.empty()) {
      // A numbered reference such as @2 carries no text and passes; @name carries its name and is
      // refused.
      throw NotOlderD{};
    } else if (token == Token::kString) {
      // A bare word is its own match; a quoted text starts with its
      // delimiter. Only bare words may not hold "." or "%".
      std::string_view match = input_.current_text();
      bool bare = match.data() == lexeme.text.data();
      if (bare && lexeme.text.find_first_of(".%") != std::string_view::npos) throw NotOlderD{};
    }
    token_ = token;
  }

  bool at(Token token) const { return token_ == token; }
  bool accept(Token token) {
    if (!at(token)) return false;
    advance();
    return true;
  }
  void expect(Token token) {
    if (!accept(token)) throw NotOlderD{};
  }
  void string() { expect(Token::kString); }
  void strings() {
    while (accept(Token::kString)) {
    }
  }

  void action() {
    // Kept aside because advance() overwrites token_, and the INTERJECT case needs the keyword
    // again after its END.
    Token keyword = token_;
    switch (keyword) {
      case Token::kBegin:
        advance();
        string();
        accept(Token::kString);  // flags
        // BEGIN has no END of its own: its states stop at the first token that starts none, and
        // file() goes on from there.
        states();
        return;
      case Token::kAppend:
      case Token::kReplace:
        advance();
        string();
        states();
        expect(Token::kEnd);
        return;
      case Token::kExtendTop:
      case Token::kExtendBottom:
        advance();
        string();
        strings();
        accept(Token::kStringRef);
        transitions();
        expect(Token::kEnd);
        return;
      case Token::kReplaceSay:
        advance();
        string();
        string();
        lse();
        return;
      case Token::kReplaceStateTrigger:
      case Token::kAddTransTrigger:
      case Token::kAddStateTrigger:
        advance();
        string();
        string();
        string();
        strings();
        return;
      case Token::kSetWeight:
        advance();
        string();
        string();
        expect(Token::kStringRef);
        return;
      case Token::kChain3:
        advance();
        string();
        string();
        chain_texts();
        chain_more();
        expect(Token::kEnd);
        string();
        string();
        return;
      case Token::kInterject:
      case Token::kInterjectCopyTrans:
        advance();
        string();
        string();
        string();
        // No "==" section is required. I_C_T stops at END, while INTERJECT must name where it
        // leads with two more words.
        chain_more();
        expect(Token::kEnd);
        if (keyword == Token::kInterject) {
          string();
          string();
        }
        return;
      case Token::kReplaceTriggerText:
      case Token::kReplaceActionText:
        advance();
        string();
        string();
        string();
        return;
      default:
        throw NotOlderD{};
    }
  }

  // [IF STRING THEN] lse, joined by "=".
  void chain_texts() {
    do {
      if (accept(Token::kIf)) {
        string();
        // THEN is required here, though states() and transitions() let it be left out.
        expect(Token::kThen);
      }
      lse();
    } while (accept(Token::kEquals));
  }

  void chain_more() {
    while (accept(Token::kEqualsEquals)) {
      string();
      chain_texts();
    }
  }

  void states() {
    for (;;) {
      switch (token_) {
        case Token::kIf:
          advance();
          if (accept(Token::kWeight)) expect(Token::kStringRef);
          string();
          accept(Token::kThen);
          accept(Token::kBegin);
          string();
          expect(Token::kSay);
          do {
            lse();
          } while (accept(Token::kEquals));
          transitions();
          expect(Token::kEnd);
          continue;
        case Token::kAppendi:
          // Level 257 is refused. The count falls again after the matching END, so blocks that
          // follow one another do not add up.
          if (++depth_ > kMaxDepth) throw NotOlderD{};
          advance();
          string();
          // The recursion stops at the END that closes this block. In "APPENDI e IF ~~ u SAY ~y~
          // END END" the first END closes state u, the second the APPENDI.
          states();
          expect(Token::kEnd);
          --depth_;
          continue;
        case Token::kChain2:
          advance();
          string();
          string();
          do {
            lse();
          } while (accept(Token::kEquals) || accept(Token::kEqualsEquals));
          expect(Token::kEnd);
          string();
          string();
          continue;
        default:
          return;
      }
    }
  }

  void transitions() {
    for (;;) {
      if (accept(Token::kIf)) {
        string();
        accept(Token::kThen);
        features_and_target();
      } else if (accept(Token::kCopyTrans)) {
        string();
        string();
      } else {
        return;
      }
    }
  }

  // Features may come in any order and number, but exactly one target must end them.
  void features_and_target() {
    for (;;) {
      if (accept(Token::kReply) || accept(Token::kJournal)) {
        lse();
      } else if (accept(Token::kDo) || accept(Token::kFlags)) {
        string();
      } else {
        break;
      }
    }
    if (accept(Token::kGoto)) {
      string();
    } else if (accept(Token::kExtern)) {
      string();
      string();
    } else {
      expect(Token::kExit);
    }
  }

  // A second string is taken greedily as the female text, D-only words included. "SAY ~x~
  // SOLVED_JOURNAL IF" is therefore fine, but in "SAY ~x~ SOLVED_JOURNAL ~j~" the text ~j~ is left
  // over and the file is not older.
  void lse() {
    if (accept(Token::kStringRef) || accept(Token::kTransRef)) return;
    string();
    accept(Token::kSound);
    if (accept(Token::kString)) accept(Token::kSound);
  }
};

}  // namespace

bool reads_as_older_d(InputBuffer& input, const InputBuffer::Mark& from) {
  InputBuffer::Mark mark = input.mark();
  bool quiet = input.quiet();
  input.reset(from);
  input.set_quiet(true);
  bool older = true;
  try {
    // The constructor already reads a token and can throw, so it must stand inside the try.
    OlderDReader(input).file();
  } catch (const NotOlderD&) {
    older = false;
  } catch (const ParseError&) {
    older = false;
  }
  input.set_quiet(quiet);
  // ParserCore calls this in the middle of reading a token, so the input must stand just after
  // that token again.
  input.reset(mark);
  return older;
}

}  // namespace ulvas
