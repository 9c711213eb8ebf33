/*
 * Turns BAF tokens into a tree of blocks by recursive descent with one token of lookahead: a block
 * holds triggers and responses, a response holds actions, and both kinds of call hold terms that
 * may nest. Each function starts with the lookahead on its first token and leaves it on the first
 * token after its own. A syntax error is recorded and thrown as BlockAbandoned, which only the
 * loop over the blocks catches before it goes on behind the next END. Nodes are reused from block
 * to block, so lists are filled by count and then cut to size.
 */
#include "baf/baf_parser.h"

#include "baf/baf_lexer.h"
#include "baf/ids.h"
#include "baf/reused_items.h"
#include "base/format.h"

namespace ulvas {
namespace {

// Thrown to abandon the current block after its error was recorded.
struct BlockAbandoned {};

// Parentheses and brackets deeper than this end the parse with an error
// instead of exhausting the stack.
constexpr int kMaxTermNesting = 64;

// Serves for one pass over one text. The text must outlive the parser, because the lookahead
// points into it.
class BafParser {
 public:
  BafParser(std::string_view file, std::string_view text, Diagnostics& diagnostics)
      : file_(file), lexer_(text), diagnostics_(diagnostics) {
    // Reads the first token, since every parse function expects the lookahead to be filled
    // already.
    lookahead_ = lexer_.next();
  }

  void parse(const std::function<void(BafBlock&)>& take) {
    // One block's storage serves every block in turn.
    BafBlock parsed;
    while (lookahead_.kind != BafToken::kEnd) {
      try {
        block(parsed);
      } catch (const BlockAbandoned&) {
        // The half-filled block is not handed on; the next one overwrites it. Skipping consumes at
        // least one token unless the text has ended, so the loop cannot stay on the same error.
        skip_past_end();
        continue;
      }
      // The receiver may move the contents out, as parse_baf does, because the next block sets
      // every field again.
      take(parsed);
    }
  }

 private:
  // Upper and lower case are equal, so "if then end" is a block. A string that reads END is not a
  // keyword, as only kWord counts.
  bool at_keyword(std::string_view keyword) const {
    return lookahead_.kind == BafToken::kWord &&
           CaseInsensitiveEqual()(lookahead_.text, keyword);
  }
  // Overwrites the lookahead, so whatever is needed from the current token has to be copied before
  // this call.
  void take() { lexer_.next(lookahead_); }
  void expect(BafToken kind, const char* context) {
    if (lookahead_.kind != kind) {
      error(format("%s expected %s, found %s", baf_token_name(kind), context, found()));
    }
    take();
  }
  int64_t expect_number(const char* context) {
    // Read before expect moves on to the next token. If the token is no number, expect throws and
    // the value is never used.
    int64_t number = lookahead_.number;
    expect(BafToken::kNumber, context);
    return number;
  }
  void expect_keyword(std::string_view keyword, const char* context) {
    if (!at_keyword(keyword)) error(format("%s expected %s, found %s", keyword, context, found()));
    take();
  }
  std::string found() const {
    switch (lookahead_.kind) {
      case BafToken::kWord: return "[" + std::string(lookahead_.text) + "]";
      // A malformed token has no error of its own when it is read; its message appears here, as
      // what was found in place of the expected token.
      case BafToken::kError: return lookahead_.message;
      case BafToken::kString: return "a string";
      case BafToken::kNumber: return format("the number %d", lookahead_.number);
      default: return baf_token_name(lookahead_.kind);
    }
  }
  // Reports at the position of the lookahead, the token that did not fit, and never returns, so
  // callers need no check after it.
  [[noreturn]] void error(std::string message) {
    diagnostics_.push_back({Diagnostic::Severity::kError, file_, lookahead_.position.line,
                            lookahead_.position.column, std::move(message)});
    throw BlockAbandoned{};
  }
  void skip_past_end() {
    while (lookahead_.kind != BafToken::kEnd) {
      // Tested before take replaces the token. If the error was at END itself, that END is the one
      // consumed, and the following block is kept.
      bool end = at_keyword("END");
      take();
      if (end) return;
    }
  }

  // Each parse function sets every field of the node it is given (a node
  // kept from an earlier block: see next_item).
  void block(BafBlock& block) {
    block.position = lookahead_.position;
    expect_keyword("IF", "at the start of a block");
    size_t triggers = 0;
    while (!at_keyword("THEN")) call(next_item(block.triggers, triggers), true);
    // Drops nodes left from a longer block: after one with five triggers, a block with two would
    // otherwise keep three old ones. At the end of the text the loop above ends too, because call
    // fails there for want of a name.
    block.triggers.resize(triggers);
    take();
    size_t responses = 0;
    while (at_keyword("RESPONSE")) response(next_item(block.responses, responses));
    block.responses.resize(responses);
    expect_keyword("END", "at the end of a block");
  }

  void response(BafResponse& response) {
    response.position = lookahead_.position;
    take();
    expect(BafToken::kHash, "after RESPONSE");
    response.weight = expect_number("as the weight of a response");
    size_t actions = 0;
    while (!at_keyword("RESPONSE") && !at_keyword("END")) {
      // Gives the missing END as the error; without this, call would complain that a name was
      // expected as an action.
      if (lookahead_.kind == BafToken::kEnd) expect_keyword("END", "at the end of a block");
      call(next_item(response.actions, actions), false);
    }
    response.actions.resize(actions);
  }

  void call(BafCall& call, bool trigger) {
    call.position = lookahead_.position;
    call.negated = false;
    // Only triggers can be negated. Before an action the "!" stays in the lookahead and fails as
    // something other than a name.
    if (trigger && lookahead_.kind == BafToken::kBang) {
      call.negated = true;
      take();
    }
    const char* what = trigger ? "as a trigger" : "as an action";
    call.name = lookahead_.text;
    expect(BafToken::kWord, what);
    size_t arguments = 0;
    // The parentheses are optional: NoAction alone has a count of 0, and the resize below then
    // empties any old arguments.
    if (lookahead_.kind == BafToken::kLParen) arguments = this->arguments(call.arguments, 0);
    call.arguments.resize(arguments);
  }

  // "(" [term {"," term}] ")" into `list`; the number of terms (the caller
  // resizes `list` to it).
  size_t arguments(std::vector<BafTerm>& list, int depth) {
    // The caller has already seen the "(", so it is taken unchecked.
    take();
    size_t used = 0;
    if (lookahead_.kind != BafToken::kRParen) {
      term(next_item(list, used), depth + 1);
      while (lookahead_.kind == BafToken::kComma) {
        take();
        term(next_item(list, used), depth + 1);
      }
    }
    expect(BafToken::kRParen, "after the arguments");
    return used;
  }

  void term(BafTerm& term, int depth) {
    // Tested before anything recurses. The arguments of a trigger or action are at depth 1 and
    // each call inside adds 1, so 64 levels pass and the 65th fails.
    if (depth > kMaxTermNesting) error("arguments nested too deep");
    term.position = lookahead_.position;
    term.number = 0;
    // Stays 0 for terms without parts, so that the resize at the end clears the parts of an
    // earlier term in the same node.
    size_t items = 0;
    switch (lookahead_.kind) {
      case BafToken::kNumber:
        term.kind = BafTerm::Kind::kNumber;
        term.number = lookahead_.number;
        term.text.clear();
        take();
        break;
      case BafToken::kString:
        term.kind = BafTerm::Kind::kString;
        term.text = lookahead_.text;
        take();
        break;
      case BafToken::kTransRef:
        term.kind = BafTerm::Kind::kTranslation;
        term.number = lookahead_.number;
        term.text.clear();
        take();
        break;
      case BafToken::kHash:
        // #N: a string number, written as in D and TRA files.
        take();
        term.kind = BafTerm::Kind::kNumber;
        term.text.clear();
        term.number = expect_number("after \"#\"");
        break;
      case BafToken::kWord:
        term.kind = BafTerm::Kind::kWord;
        term.text = lookahead_.text;
        take();
        if (lookahead_.kind == BafToken::kLParen) {
          // What seemed a plain word is a call once "(" follows. Its arguments are one level
          // deeper than this term.
          term.kind = BafTerm::Kind::kCall;
          items = arguments(term.items, depth);
        }
        break;
      case BafToken::kLBracket:
        take();
        term.kind = BafTerm::Kind::kBracket;
        term.text.clear();
        // The first part is required, so "[]" is an error, and so is a dot with nothing after it,
        // as in "[PC.]".
        bracket_part(next_item(term.items, items));
        while (lookahead_.kind == BafToken::kDot) {
          take();
          bracket_part(next_item(term.items, items));
        }
        expect(BafToken::kRBracket, "at the end of a bracket");
        break;
      default:
        error(format("an argument expected, found %s", found()));
    }
    term.items.resize(items);
  }

  // A part is a number or a name and never another bracket or call, so brackets do not add to the
  // recursion.
  void bracket_part(BafTerm& part) {
    part.position = lookahead_.position;
    part.number = 0;
    part.items.clear();
    if (lookahead_.kind == BafToken::kNumber) {
      part.kind = BafTerm::Kind::kNumber;
      part.number = lookahead_.number;
      part.text.clear();
    } else if (lookahead_.kind == BafToken::kWord) {
      part.kind = BafTerm::Kind::kWord;
      part.text = lookahead_.text;
    } else {
      error(format("a number or a name expected in a bracket, found %s", found()));
    }
    take();
  }

  std::string file_;
  BafLexer lexer_;
  Diagnostics& diagnostics_;
  BafLexeme lookahead_;
};

}  // namespace

void parse_baf_blocks(std::string_view file, std::string_view text, Diagnostics& diagnostics,
                      const std::function<void(BafBlock&)>& take) {
  // The parser is a temporary that lives until parse returns, so `take` is called only while this
  // function runs.
  BafParser(file, text, diagnostics).parse(take);
}

BafScript parse_baf(std::string_view file, std::string_view text, Diagnostics& diagnostics) {
  BafScript script;
  script.file = std::string(file);
  // Moves each block into the tree instead of copying it; the parser refills the emptied block for
  // the next one.
  parse_baf_blocks(file, text, diagnostics,
                   [&](BafBlock& block) { script.blocks.push_back(std::move(block)); });
  return script;
}

}  // namespace ulvas
