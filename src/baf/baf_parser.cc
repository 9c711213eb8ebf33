#include "baf/baf_parser.h"

#include "baf/baf_lexer.h"
#include "baf/ids.h"
#include "base/format.h"

namespace ulvas {
namespace {

// Thrown to abandon the current block after its error was recorded.
struct BlockAbandoned {};

// Parentheses and brackets deeper than this end the parse with an error
// instead of exhausting the stack.
constexpr int kMaxTermNesting = 64;

class BafParser {
 public:
  BafParser(std::string_view file, std::string_view text, Diagnostics& diagnostics)
      : file_(file), lexer_(text), diagnostics_(diagnostics) {
    lookahead_ = lexer_.next();
  }

  void parse(const std::function<void(BafBlock&)>& take) {
    // One block's storage serves every block in turn.
    BafBlock parsed;
    while (lookahead_.kind != BafToken::kEnd) {
      try {
        block(parsed);
      } catch (const BlockAbandoned&) {
        skip_past_end();
        continue;
      }
      take(parsed);
    }
  }

 private:
  bool at_keyword(std::string_view keyword) const {
    return lookahead_.kind == BafToken::kWord &&
           CaseInsensitiveEqual()(lookahead_.text, keyword);
  }
  BafLexeme take() {
    BafLexeme taken = std::move(lookahead_);
    lookahead_ = lexer_.next();
    return taken;
  }
  BafLexeme expect(BafToken kind, const char* context) {
    if (lookahead_.kind != kind) {
      error(format("%s expected %s, found %s", baf_token_name(kind), context, found()));
    }
    return take();
  }
  void expect_keyword(std::string_view keyword, const char* context) {
    if (!at_keyword(keyword)) error(format("%s expected %s, found %s", keyword, context, found()));
    take();
  }
  std::string found() const {
    switch (lookahead_.kind) {
      case BafToken::kWord: return "[" + std::string(lookahead_.text) + "]";
      case BafToken::kError: return lookahead_.message;
      case BafToken::kString: return "a string";
      case BafToken::kNumber: return format("the number %d", lookahead_.number);
      default: return baf_token_name(lookahead_.kind);
    }
  }
  [[noreturn]] void error(std::string message) {
    diagnostics_.push_back({Diagnostic::Severity::kError, file_, lookahead_.position.line,
                            lookahead_.position.column, std::move(message)});
    throw BlockAbandoned{};
  }
  void skip_past_end() {
    while (lookahead_.kind != BafToken::kEnd) {
      bool end = at_keyword("END");
      take();
      if (end) return;
    }
  }

  void block(BafBlock& block) {
    block.triggers.clear();
    block.responses.clear();
    block.position = lookahead_.position;
    expect_keyword("IF", "at the start of a block");
    while (!at_keyword("THEN")) block.triggers.push_back(call(true));
    take();
    while (at_keyword("RESPONSE")) block.responses.push_back(response());
    expect_keyword("END", "at the end of a block");
  }

  BafResponse response() {
    BafResponse response;
    response.position = lookahead_.position;
    take();
    expect(BafToken::kHash, "after RESPONSE");
    response.weight = expect(BafToken::kNumber, "as the weight of a response").number;
    while (!at_keyword("RESPONSE") && !at_keyword("END")) {
      if (lookahead_.kind == BafToken::kEnd) expect_keyword("END", "at the end of a block");
      response.actions.push_back(call(false));
    }
    return response;
  }

  BafCall call(bool trigger) {
    BafCall call;
    call.position = lookahead_.position;
    if (trigger && lookahead_.kind == BafToken::kBang) {
      call.negated = true;
      take();
    }
    const char* what = trigger ? "as a trigger" : "as an action";
    call.name = expect(BafToken::kWord, what).text;
    if (lookahead_.kind == BafToken::kLParen) call.arguments = arguments(0);
    return call;
  }

  // "(" [term {"," term}] ")"
  std::vector<BafTerm> arguments(int depth) {
    take();
    std::vector<BafTerm> list;
    if (lookahead_.kind != BafToken::kRParen) {
      list.push_back(term(depth + 1));
      while (lookahead_.kind == BafToken::kComma) {
        take();
        list.push_back(term(depth + 1));
      }
    }
    expect(BafToken::kRParen, "after the arguments");
    return list;
  }

  BafTerm term(int depth) {
    if (depth > kMaxTermNesting) error("arguments nested too deep");
    BafTerm term;
    term.position = lookahead_.position;
    switch (lookahead_.kind) {
      case BafToken::kNumber:
        term.kind = BafTerm::Kind::kNumber;
        term.number = take().number;
        return term;
      case BafToken::kString:
        term.kind = BafTerm::Kind::kString;
        term.text = take().text;
        return term;
      case BafToken::kTransRef:
        term.kind = BafTerm::Kind::kTranslation;
        term.number = take().number;
        return term;
      case BafToken::kHash:
        // #N: a string number, written as in D and TRA files.
        take();
        term.kind = BafTerm::Kind::kNumber;
        term.number = expect(BafToken::kNumber, "after \"#\"").number;
        return term;
      case BafToken::kWord:
        term.kind = BafTerm::Kind::kWord;
        term.text = take().text;
        if (lookahead_.kind == BafToken::kLParen) {
          term.kind = BafTerm::Kind::kCall;
          term.items = arguments(depth);
        }
        return term;
      case BafToken::kLBracket:
        take();
        term.kind = BafTerm::Kind::kBracket;
        term.items.push_back(bracket_part());
        while (lookahead_.kind == BafToken::kDot) {
          take();
          term.items.push_back(bracket_part());
        }
        expect(BafToken::kRBracket, "at the end of a bracket");
        return term;
      default:
        error(format("an argument expected, found %s", found()));
    }
  }

  BafTerm bracket_part() {
    BafTerm part;
    part.position = lookahead_.position;
    if (lookahead_.kind == BafToken::kNumber) {
      part.kind = BafTerm::Kind::kNumber;
      part.number = take().number;
    } else if (lookahead_.kind == BafToken::kWord) {
      part.kind = BafTerm::Kind::kWord;
      part.text = take().text;
    } else {
      error(format("a number or a name expected in a bracket, found %s", found()));
    }
    return part;
  }

  std::string file_;
  BafLexer lexer_;
  Diagnostics& diagnostics_;
  BafLexeme lookahead_;
};

}  // namespace

void parse_baf_blocks(std::string_view file, std::string_view text, Diagnostics& diagnostics,
                      const std::function<void(BafBlock&)>& take) {
  BafParser(file, text, diagnostics).parse(take);
}

BafScript parse_baf(std::string_view file, std::string_view text, Diagnostics& diagnostics) {
  BafScript script;
  script.file = std::string(file);
  parse_baf_blocks(file, text, diagnostics,
                   [&](BafBlock& block) { script.blocks.push_back(std::move(block)); });
  return script;
}

}  // namespace ulvas
