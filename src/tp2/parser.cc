#include "tp2/parser.h"

#include <optional>
#include <utility>

#include "base/case.h"
#include "base/format.h"
#include "tp2/lexer.h"

namespace ulvas::tp2 {
namespace {

// Thrown after the error that ends a parse has been reported.
struct Stop {};

constexpr int kMaxNesting = 512;

// The integer a word stands for: decimal, 0x, 0o or 0b, "_" ignored after
// the first digit, 32 bits wrapping.
std::optional<int32_t> word_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  size_t i = 0;
  int base = 10;
  if (text.size() > 2 && text[0] == '0') {
    char p = text[1];
    if (p == 'x' || p == 'X') base = 16;
    if (p == 'o' || p == 'O') base = 8;
    if (p == 'b' || p == 'B') base = 2;
    if (base != 10) i = 2;
  }
  uint32_t value = 0;
  bool digit_seen = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else if (c == '_' && digit_seen) {
      continue;
    } else {
      return std::nullopt;
    }
    if (d >= base) return std::nullopt;
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
    digit_seen = true;
  }
  if (!digit_seen) return std::nullopt;
  return static_cast<int32_t>(value);
}

// BIT0 ... BIT31.
std::optional<int32_t> bit_constant(std::string_view text) {
  if (text.size() < 4 || text.size() > 5 || text.substr(0, 3) != "BIT") return std::nullopt;
  int n = 0;
  for (char c : text.substr(3)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n > 31 || (text.size() == 5 && text[3] == '0')) return std::nullopt;
  return static_cast<int32_t>(uint32_t{1} << n);
}

// A text's pieces: literal runs and %name% references (a name is a run of
// characters other than %, space, tab and line ends).
std::vector<TextPiece> split_pieces(std::string_view raw) {
  std::vector<TextPiece> pieces;
  std::string literal;
  size_t i = 0;
  while (i < raw.size()) {
    if (raw[i] == '%') {
      size_t close = i + 1;
      while (close < raw.size() && raw[close] != '%' && raw[close] != ' ' && raw[close] != '\t' &&
             raw[close] != '\n' && raw[close] != '\r') {
        ++close;
      }
      if (close < raw.size() && raw[close] == '%' && close > i + 1) {
        if (!literal.empty()) pieces.push_back({std::move(literal), false});
        literal.clear();
        pieces.push_back({std::string(raw.substr(i + 1, close - i - 1)), true});
        i = close + 1;
        continue;
      }
    }
    literal += raw[i];
    ++i;
  }
  if (!literal.empty()) pieces.push_back({std::move(literal), false});
  return pieces;
}

bool is_assign_token(Tok kind) {
  switch (kind) {
    case Tok::kEquals:
    case Tok::kPlusEquals:
    case Tok::kMinusEquals:
    case Tok::kStarEquals:
    case Tok::kSlashEquals:
    case Tok::kBarEquals:
    case Tok::kAmpEquals:
      return true;
    default:
      return false;
  }
}

AssignOp assign_op(Tok kind) {
  switch (kind) {
    case Tok::kPlusEquals: return AssignOp::kAdd;
    case Tok::kMinusEquals: return AssignOp::kSub;
    case Tok::kStarEquals: return AssignOp::kMul;
    case Tok::kSlashEquals: return AssignOp::kDiv;
    case Tok::kBarEquals: return AssignOp::kBor;
    case Tok::kAmpEquals: return AssignOp::kBand;
    default: return AssignOp::kSet;
  }
}

// The binary operator a punctuation token stands for.
std::optional<Op> punct_op(Tok kind) {
  switch (kind) {
    case Tok::kOrOr: return Op::kOr;
    case Tok::kAndAnd: return Op::kAnd;
    case Tok::kBar: return Op::kBor;
    case Tok::kXor: return Op::kBxor;
    case Tok::kAmp: return Op::kBand;
    case Tok::kEquals:
    case Tok::kEqualsEquals: return Op::kEq;
    case Tok::kNotEquals: return Op::kNe;
    case Tok::kLess: return Op::kLt;
    case Tok::kLessEquals: return Op::kLe;
    case Tok::kGreater: return Op::kGt;
    case Tok::kGreaterEquals: return Op::kGe;
    case Tok::kShiftLeft: return Op::kShl;
    case Tok::kShiftRight: return Op::kShr;
    case Tok::kPlus: return Op::kAdd;
    case Tok::kMinus: return Op::kSub;
    case Tok::kStar: return Op::kMul;
    case Tok::kSlash: return Op::kDiv;
    case Tok::kPower: return Op::kPow;
    default: return std::nullopt;
  }
}

std::optional<Tok> punct_of(std::string_view text) {
  if (text == "(") return Tok::kLParen;
  if (text == ")") return Tok::kRParen;
  if (text == "=") return Tok::kEquals;
  if (text == ",") return Tok::kComma;
  if (text == "=>") return Tok::kArrow;
  if (text == "+") return Tok::kPlus;
  if (text == "-") return Tok::kMinus;
  return std::nullopt;
}

class Parser {
 public:
  Parser(const std::string* file, std::string_view text, Diagnostics& diagnostics)
      : lexer_(file, text, diagnostics), diagnostics_(diagnostics), file_(file) {
    advance();
  }

  void script(Script& out) {
    switch (out.kind) {
      case ScriptKind::kTp2:
        tp2_file(out);
        break;
      case ScriptKind::kTpa:
        statements(out.header, Context::kAction);
        top_level_end(Context::kAction);
        break;
      case ScriptKind::kTpp:
        statements(out.header, Context::kPatch);
        top_level_end(Context::kPatch);
        break;
    }
  }

 private:
  Lexer lexer_;
  Diagnostics& diagnostics_;
  const std::string* file_;
  Token tok_;
  std::optional<Token> peeked_;
  Token last_;  // the token before tok_
  int depth_ = 0;
  // While reading an expression argument that another value follows, a
  // "-" written apart from what precedes it and joined to what follows
  // starts the next value (WRITE_BYTE 0x10 -1).
  bool split_at_spaced_minus_ = false;

  class Nest {
   public:
    explicit Nest(Parser& p) : p_(p) {
      if (++p_.depth_ > kMaxNesting) p_.fail(p_.tok_, "nesting too deep");
    }
    ~Nest() { --p_.depth_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;

   private:
    Parser& p_;
  };

  // ---- tokens ----

  void advance() {
    if (tok_.kind != Tok::kEof) last_ = tok_;
    if (peeked_) {
      tok_ = *peeked_;
      peeked_.reset();
    } else {
      tok_ = lexer_.next();
    }
    if (tok_.kind == Tok::kError) throw Stop{};
  }
  const Token& peek() {
    if (!peeked_) {
      peeked_ = lexer_.next();
      if (peeked_->kind == Tok::kError) throw Stop{};
    }
    return *peeked_;
  }
  Token take() {
    Token t = tok_;
    advance();
    return t;
  }
  SourceLoc loc(const Token& t) const { return SourceLoc{file_, t.line, t.column}; }
  SourceLoc here() const { return loc(tok_); }

  bool at(Tok kind) const { return tok_.kind == kind; }
  // At the keyword of that row (in any of its contexts: the word).
  bool at_word(Cmd word) const {
    return tok_.kind == Tok::kWord && tok_.keyword != Cmd::kNone &&
           command_info(tok_.keyword).word == command_info(word).word;
  }
  bool at_word_text(std::string_view word) const {
    return tok_.kind == Tok::kWord && tok_.text == word;
  }
  Cmd at_context(Context context) const {
    if (tok_.kind != Tok::kWord || tok_.keyword == Cmd::kNone) return Cmd::kNone;
    return in_context(tok_.keyword, context);
  }
  bool accept(Tok kind) {
    if (!at(kind)) return false;
    advance();
    return true;
  }
  bool accept_word(Cmd word) {
    if (!at_word(word)) return false;
    advance();
    return true;
  }
  void expect(Tok kind, std::string_view help = {}) {
    if (!accept(kind)) fail(tok_, expected(tok_name(kind), help));
  }
  void expect_word(Cmd word, std::string_view help = {}) {
    if (!accept_word(word)) fail(tok_, expected(command_info(word).word, help));
  }
  // END closing a block; at the end of the file a block left open is a
  // warning (the file is complete otherwise).
  void expect_end(std::string_view help) {
    if (accept_word(Cmd::kEnd)) return;
    if (at(Tok::kEof)) {
      warn(tok_, format("a block of %s is not closed at the end of the file", help));
      return;
    }
    fail(tok_, expected("END", help));
  }

  static std::string expected(std::string_view what, std::string_view help) {
    std::string message = format("syntax error: expected %s", what);
    if (!help.empty()) message += format(" (%s)", help);
    return message;
  }

  // At the end of the file the report is about the last token, as the
  // other script parsers report it.
  [[noreturn]] void fail(const Token& at_token, std::string message) {
    const Token& t = at_token.kind == Tok::kEof && !last_.spelling.empty() ? last_ : at_token;
    Diagnostic d;
    d.kind = DiagnosticKind::kParseError;
    d.file = *file_;
    d.line = t.line;
    std::string_view spelling = t.spelling;
    size_t newline = spelling.find('\n');
    size_t width = newline == std::string_view::npos ? spelling.size() : newline;
    d.first_column = t.column;
    d.last_column = t.column + static_cast<int>(width == 0 ? 1 : width) - 1;
    d.near_text = spelling.empty() ? "???" : std::string(spelling);
    d.message = std::move(message);
    diagnostics_.report(std::move(d));
    throw Stop{};
  }
  void warn(const Token& t, std::string message) {
    Diagnostic d;
    d.kind = DiagnosticKind::kWarning;
    d.file = *file_;
    d.line = t.line;
    d.first_column = t.column;
    d.last_column = t.column;
    d.near_text = std::string(t.spelling);
    d.message = std::move(message);
    diagnostics_.report(std::move(d));
  }

  // ---- files ----

  void tp2_file(Script& out) {
    while (!at(Tok::kEof) && !at_word(Cmd::kBegin)) {
      if (at(Tok::kInline)) {
        out.header.push_back(inline_file());
        continue;
      }
      Cmd header = at_context(Context::kHeader);
      if (header == Cmd::kNone) {
        if (at_word(Cmd::kEnd)) {
          top_level_end(Context::kHeader);
          return;
        }
        fail(tok_, "syntax error: expected a header word (BACKUP, AUTHOR, VERSION, LANGUAGE, "
                   "ALWAYS ...) or BEGIN");
      }
      Stmt stmt;
      stmt.loc = here();
      stmt.node = command(header);
      out.header.push_back(std::move(stmt));
    }
    while (at_word(Cmd::kBegin)) out.components.push_back(component());
    top_level_end(Context::kAction);
  }

  // What may follow the last statement of a file: its end, or one END too
  // many right before it (a warning).
  void top_level_end(Context context) {
    if (at(Tok::kEof)) return;
    if (at_word(Cmd::kEnd) && peek().kind == Tok::kEof) {
      warn(tok_, "one END too many at the end of the file");
      advance();
      return;
    }
    fail(tok_, context == Context::kPatch ? "syntax error: expected a patch"
                                          : "syntax error: expected an action");
  }

  Component component() {
    Component c;
    c.loc = here();
    expect_word(Cmd::kBegin);
    if (!starts_string()) fail(tok_, expected("the component's name", "BEGIN name flags actions"));
    c.name = string_value();
    while (true) {
      if (at(Tok::kInline)) {
        c.actions.push_back(inline_file());
        break;
      }
      Cmd flag = at_context(Context::kFlag);
      if (flag == Cmd::kNone) break;
      Stmt stmt;
      stmt.loc = here();
      stmt.node = command(flag);
      c.flags.push_back(std::move(stmt));
    }
    statements(c.actions, Context::kAction);
    return c;
  }

  Stmt inline_file() {
    Stmt stmt;
    stmt.loc = here();
    stmt.node = InlineFile{std::string(tok_.text), std::string(tok_.content)};
    advance();
    return stmt;
  }

  // ---- statements ----

  Cmd starts_statement(Context context) const { return at_context(context); }

  void statements(Block& block, Context context) {
    while (true) {
      if (at(Tok::kInline)) {
        block.push_back(inline_file());
        continue;
      }
      Cmd id = starts_statement(context);
      if (id == Cmd::kNone) return;
      block.push_back(statement(id, context));
    }
  }

  // Statements inside BEGIN ... END, the END included.
  void block_body(Block& block, Context context, std::string_view help) {
    Nest nest(*this);
    statements(block, context);
    expect_end(help);
  }
  void begin_block(Block& block, Context context, std::string_view help) {
    expect_word(Cmd::kBegin, help);
    block_body(block, context, help);
  }

  Stmt statement(Cmd id, Context context) {
    Stmt stmt;
    stmt.loc = here();
    switch (id) {
      case Cmd::kActionIf:
      case Cmd::kPatchIf:
        stmt.node = if_statement(id, context);
        break;
      case Cmd::kOuterSet:
      case Cmd::kSet:
      case Cmd::kLocalSet:
        stmt.node = set_statement(id);
        break;
      case Cmd::kOuterSprint:
      case Cmd::kSprint:
      case Cmd::kLocalSprint:
      case Cmd::kOuterTextSprint:
      case Cmd::kTextSprint:
      case Cmd::kOuterSnprint:
      case Cmd::kSnprint:
        stmt.node = sprint_statement(id);
        break;
      case Cmd::kOuterFor:
      case Cmd::kFor:
        stmt.node = for_statement(id, context);
        break;
      case Cmd::kOuterWhile:
      case Cmd::kWhile: {
        While w;
        w.id = take().keyword;
        w.id = id;
        w.condition = expr();
        begin_block(w.body, context, usage(id));
        stmt.node = std::move(w);
        break;
      }
      case Cmd::kActionForEach:
      case Cmd::kPatchForEach: {
        ForEach f;
        f.id = id;
        advance();
        f.variable = name();
        expect_word(Cmd::kIn, usage(id));
        while (starts_string()) f.items.push_back(string_value());
        begin_block(f.body, context, usage(id));
        stmt.node = std::move(f);
        break;
      }
      case Cmd::kActionPhpEach:
      case Cmd::kPatchPhpEach:
      case Cmd::kPhpEach: {
        PhpEach p;
        p.id = id;
        advance();
        p.array = name();
        expect_word(Cmd::kAs, usage(id));
        p.key = name();
        expect(Tok::kArrow, usage(id));
        p.value = name();
        begin_block(p.body, context, usage(id));
        stmt.node = std::move(p);
        break;
      }
      case Cmd::kActionBashFor:
      case Cmd::kPatchBashFor: {
        BashFor b;
        b.id = id;
        advance();
        b.directory = required_string(id);
        b.regexp = required_string(id);
        begin_block(b.body, context, usage(id));
        stmt.node = std::move(b);
        break;
      }
      case Cmd::kActionMatch:
      case Cmd::kPatchMatch:
      case Cmd::kActionTry:
      case Cmd::kPatchTry:
        stmt.node = match_statement(id, context);
        break;
      case Cmd::kActionDefineArray:
      case Cmd::kPatchDefineArray:
      case Cmd::kDefineArray: {
        DefineArray d;
        d.id = id;
        advance();
        d.name = name();
        expect_word(Cmd::kBegin, usage(id));
        while (starts_string()) d.values.push_back(string_value());
        expect_end(usage(id));
        stmt.node = std::move(d);
        break;
      }
      case Cmd::kActionDefineAssociativeArray:
      case Cmd::kPatchDefineAssociativeArray:
      case Cmd::kDefineAssociativeArray:
        stmt.node = associative_array(id);
        break;
      case Cmd::kDefineActionFunction:
      case Cmd::kDefinePatchFunction:
      case Cmd::kDefineDimorphicFunction:
      case Cmd::kDefineActionMacro:
      case Cmd::kDefinePatchMacro:
        stmt.node = define_function(id);
        break;
      case Cmd::kLaunchActionFunction:
      case Cmd::kLaunchPatchFunction:
      case Cmd::kLaunchActionMacro:
      case Cmd::kLaunchPatchMacro:
        stmt.node = call(id);
        break;
      case Cmd::kInclude:
      case Cmd::kReinclude:
      case Cmd::kActionInclude:
      case Cmd::kActionReinclude:
      case Cmd::kPatchInclude:
      case Cmd::kPatchReinclude: {
        Include inc;
        inc.id = id;
        advance();
        while (true) {
          if (at_word_text("EVALUATE_BUFFER")) {
            inc.evaluate_buffer = true;
            advance();
            continue;
          }
          if (!starts_string()) break;
          inc.files.push_back(string_value());
        }
        stmt.node = std::move(inc);
        break;
      }
      default:
        stmt.node = command(id);
    }
    return stmt;
  }

  static std::string usage(Cmd id) { return command_info(id).usage(); }

  If if_statement(Cmd id, Context context) {
    Nest nest(*this);
    If node;
    node.id = id;
    advance();
    node.condition = expr();
    accept_word(Cmd::kThen);
    begin_block(node.then_block, context, usage(id));
    if (accept_word(Cmd::kElse)) {
      node.has_else = true;
      if (at_word(Cmd::kBegin)) {
        begin_block(node.else_block, context, usage(id));
      } else {
        Cmd next = starts_statement(context);
        if (next == Cmd::kNone) fail(tok_, expected("BEGIN or a statement after ELSE", usage(id)));
        node.else_block.push_back(statement(next, context));
      }
    }
    return node;
  }

  // name op value, ++name, --name, name++, name-- (the assignments of SET
  // and of a FOR's init and step).
  Assign assignment(Cmd id) {
    Assign a;
    a.id = id;
    a.loc = here();
    if (at(Tok::kPlusPlus) || at(Tok::kMinusMinus)) {
      a.op = at(Tok::kPlusPlus) ? AssignOp::kIncrement : AssignOp::kDecrement;
      advance();
      a.target = name();
      return a;
    }
    a.target = name();
    if (at(Tok::kPlusPlus) || at(Tok::kMinusMinus)) {
      a.op = at(Tok::kPlusPlus) ? AssignOp::kIncrement : AssignOp::kDecrement;
      advance();
      return a;
    }
    if (!is_assign_token(tok_.kind)) fail(tok_, expected("= or an assignment", "SET name = value"));
    a.op = assign_op(take().kind);
    a.value = expr();
    return a;
  }

  Assign set_statement(Cmd id) {
    advance();
    Assign a = assignment(id);
    return a;
  }

  Assign sprint_statement(Cmd id) {
    Assign a;
    a.id = id;
    a.loc = here();
    advance();
    if (id == Cmd::kOuterSnprint || id == Cmd::kSnprint) a.length = expr_argument(true);
    a.target = name();
    a.value = required_string(id);
    return a;
  }

  For for_statement(Cmd id, Context context) {
    For f;
    f.id = id;
    advance();
    expect(Tok::kLParen, usage(id));
    auto assignments = [&](std::vector<Assign>& list, Tok end) {
      while (!at(end)) {
        list.push_back(assignment(Cmd::kNone));
        accept(Tok::kComma);
      }
    };
    assignments(f.init, Tok::kSemicolon);
    expect(Tok::kSemicolon, usage(id));
    if (!at(Tok::kSemicolon)) f.condition = expr();
    expect(Tok::kSemicolon, usage(id));
    assignments(f.step, Tok::kRParen);
    expect(Tok::kRParen, usage(id));
    begin_block(f.body, context, usage(id));
    return f;
  }

  // *_MATCH value WITH cases DEFAULT ... END; *_TRY body WITH cases
  // DEFAULT ... END.
  Match match_statement(Cmd id, Context context) {
    Nest nest(*this);
    Match m;
    m.id = id;
    advance();
    bool is_try = id == Cmd::kActionTry || id == Cmd::kPatchTry;
    if (is_try) {
      statements(m.body, context);
    } else {
      m.value = expr();
    }
    expect_word(Cmd::kWith, usage(id));
    while (!at_word(Cmd::kDefault) && !at_word(Cmd::kEnd)) {
      MatchCase c;
      c.loc = here();
      while (!at_word(Cmd::kWhen) && !at_word(Cmd::kBegin)) {
        MatchValue v;
        if (accept_word(Cmd::kAny)) v.any = true;
        if (!starts_expr()) fail(tok_, expected("a case value, WHEN or BEGIN", usage(id)));
        v.value = expr_argument(true);
        c.values.push_back(std::move(v));
      }
      if (accept_word(Cmd::kWhen)) c.guard = expr();
      begin_block(c.body, context, usage(id));
      m.cases.push_back(std::move(c));
    }
    if (accept_word(Cmd::kDefault)) {
      m.has_default = true;
      statements(m.default_block, context);
    }
    expect_end(usage(id));
    return m;
  }

  DefineAssociativeArray associative_array(Cmd id) {
    DefineAssociativeArray d;
    d.id = id;
    advance();
    d.name = name();
    expect_word(Cmd::kBegin, usage(id));
    while (starts_string()) {
      AssociativeEntry e;
      e.loc = here();
      e.keys.push_back(string_value());
      while (accept(Tok::kComma)) e.keys.push_back(required_string(id));
      expect(Tok::kArrow, usage(id));
      e.value = required_string(id);
      accept(Tok::kComma);
      d.entries.push_back(std::move(e));
    }
    expect_end(usage(id));
    return d;
  }

  bool at_section_word() const {
    return at_word(Cmd::kIntVar) || at_word(Cmd::kStrVar) || at_word(Cmd::kRet) ||
           at_word(Cmd::kRetArray) || at_word(Cmd::kEnd) || at_word(Cmd::kBegin);
  }
  bool at_parameter_name() const {
    return (at(Tok::kWord) || at(Tok::kString)) && !at_section_word();
  }

  // INT_VAR / STR_VAR parameters: name [= value].
  void parameters(std::vector<Param>& list, bool integer) {
    while (at_parameter_name()) {
      Param p;
      p.loc = here();
      p.name = name();
      if (accept(Tok::kEquals)) p.value = integer ? expr() : string_value_or_expr();
      list.push_back(std::move(p));
    }
  }
  void rets(std::vector<RetBinding>& list) {
    while (at_parameter_name()) {
      RetBinding r;
      r.loc = here();
      r.caller_name = name();
      if (accept(Tok::kEquals)) r.function_name = name();
      list.push_back(std::move(r));
    }
  }
  template <typename Node>
  void sections(Node& node) {
    while (true) {
      if (accept_word(Cmd::kIntVar)) {
        parameters(node.int_vars, true);
      } else if (accept_word(Cmd::kStrVar)) {
        parameters(node.str_vars, false);
      } else if (accept_word(Cmd::kRetArray)) {
        rets(node.ret_arrays);
      } else if (accept_word(Cmd::kRet)) {
        rets(node.rets);
      } else {
        return;
      }
    }
  }

  DefineFunction define_function(Cmd id) {
    DefineFunction f;
    f.id = id;
    advance();
    f.name = name();
    bool macro = id == Cmd::kDefineActionMacro || id == Cmd::kDefinePatchMacro;
    if (!macro) sections(f);
    Context body = id == Cmd::kDefinePatchFunction || id == Cmd::kDefinePatchMacro
                       ? Context::kPatch
                       : Context::kAction;
    begin_block(f.body, body, usage(id));
    return f;
  }

  Call call(Cmd id) {
    Call c;
    c.id = id;
    advance();
    c.name = name();
    if (id == Cmd::kLaunchActionMacro || id == Cmd::kLaunchPatchMacro) return c;
    sections(c);
    expect_end(usage(id));
    return c;
  }

  // ---- simple commands, read by their shape ----

  Command command(Cmd id) {
    const CommandInfo& info = command_info(id);
    Command cmd;
    cmd.id = id;
    advance();
    cmd.args.resize(static_cast<size_t>(info.shape.slots));
    items(info.shape.items, cmd.args, info, &cmd.options, false);
    options(info, &cmd.options);
    return cmd;
  }

  void options(const CommandInfo& info, std::vector<OptionArg>* out) {
    if (!out || info.options.empty()) return;
    while (tok_.kind == Tok::kWord && tok_.keyword != Cmd::kNone) {
      Cmd option = in_context(tok_.keyword, Context::kOption);
      bool listed = false;
      for (Cmd o : info.options) listed = listed || o == option;
      if (!listed) return;
      const CommandInfo& oinfo = command_info(option);
      OptionArg arg;
      arg.id = option;
      arg.loc = here();
      advance();
      arg.args.resize(static_cast<size_t>(oinfo.shape.slots));
      items(oinfo.shape.items, arg.args, oinfo, nullptr, false);
      out->push_back(std::move(arg));
    }
  }

  // Whether an item can start at the current token.
  bool starts(const ShapeItem& item) {
    switch (item.kind) {
      case ItemKind::kExpr: return starts_expr();
      case ItemKind::kString:
      case ItemKind::kStrings:
      case ItemKind::kStringsPlus: return starts_string();
      case ItemKind::kName: return starts_name();
      case ItemKind::kNumber: return at(Tok::kStrRef);
      case ItemKind::kWord: return at_word_text(item.text);
      case ItemKind::kPunct: return at(*punct_of(item.text));
      case ItemKind::kChoice: return choice_at(item) != nullptr;
      case ItemKind::kOptional:
      case ItemKind::kRepeat: return !item.items.empty() && starts(item.items.front());
      case ItemKind::kPatches: return starts_statement(Context::kPatch) != Cmd::kNone;
      case ItemKind::kActions: return starts_statement(Context::kAction) != Cmd::kNone;
    }
    return false;
  }

  const std::string_view* choice_at(const ShapeItem& item) const {
    for (const std::string_view& choice : item.choices) {
      if (std::optional<Tok> p = punct_of(choice)) {
        if (at(*p)) return &choice;
      } else if (at_word_text(choice)) {
        return &choice;
      }
    }
    return nullptr;
  }

  // Whether a value item follows `index` in the list (an expression
  // argument then ends at a spaced "-").
  static bool value_follows(const std::vector<ShapeItem>& list, size_t index) {
    for (size_t i = index + 1; i < list.size(); ++i) {
      ItemKind k = list[i].kind;
      if (k == ItemKind::kExpr || k == ItemKind::kString || k == ItemKind::kName ||
          k == ItemKind::kOptional || k == ItemKind::kRepeat) {
        return true;
      }
      if (k == ItemKind::kWord || k == ItemKind::kPunct) return false;
    }
    return false;
  }

  void items(const std::vector<ShapeItem>& list, std::vector<Arg>& args, const CommandInfo& info,
             std::vector<OptionArg>* opts, bool tight) {
    for (size_t i = 0; i < list.size(); ++i) {
      options(info, opts);
      bool closed_by_end =
          i + 1 < list.size() && list[i + 1].kind == ItemKind::kWord && list[i + 1].text == "END";
      item(list[i], args, info, opts, tight, value_follows(list, i), closed_by_end);
    }
  }

  // `more`: a value follows the item; `closed_by_end`: END follows it.
  void item(const ShapeItem& it, std::vector<Arg>& args, const CommandInfo& info,
            std::vector<OptionArg>* opts, bool tight, bool more, bool closed_by_end) {
    auto slot = [&]() -> Arg& {
      Arg& a = args[static_cast<size_t>(it.slot)];
      a.loc = here();
      return a;
    };
    switch (it.kind) {
      case ItemKind::kExpr: {
        if (!starts_expr()) fail(tok_, expected("an expression", info.usage()));
        Arg& a = slot();
        a.kind = ArgKind::kExpr;
        a.value = tight ? unary() : expr_argument(more);
        break;
      }
      case ItemKind::kString: {
        if (!starts_string()) fail(tok_, expected("a string", info.usage()));
        Arg& a = slot();
        a.kind = ArgKind::kText;
        a.value = string_value();
        break;
      }
      case ItemKind::kName: {
        if (!starts_name()) fail(tok_, expected("a name", info.usage()));
        Arg& a = slot();
        a.kind = ArgKind::kName;
        a.value = name();
        break;
      }
      case ItemKind::kStrings:
      case ItemKind::kStringsPlus: {
        Arg& a = slot();
        a.kind = ArgKind::kTexts;
        while (true) {
          options(info, opts);
          if (!starts_string()) break;
          a.values.push_back(string_value());
        }
        if (it.kind == ItemKind::kStringsPlus && a.values.empty()) {
          fail(tok_, expected("a string", info.usage()));
        }
        break;
      }
      case ItemKind::kPatches:
      case ItemKind::kActions: {
        Arg& a = slot();
        a.kind = ArgKind::kBlock;
        Context context = it.kind == ItemKind::kPatches ? Context::kPatch : Context::kAction;
        Nest nest(*this);
        // An inline file in a list that END closes belongs to the list;
        // after any other list it is a statement of its own.
        while (true) {
          options(info, opts);
          if (closed_by_end && at(Tok::kInline)) {
            a.block.push_back(inline_file());
            continue;
          }
          Cmd id = starts_statement(context);
          if (id == Cmd::kNone) break;
          a.block.push_back(statement(id, context));
        }
        break;
      }
      case ItemKind::kNumber: {
        if (!at(Tok::kStrRef)) fail(tok_, expected("#N", info.usage()));
        Arg& a = slot();
        a.kind = ArgKind::kNumber;
        a.value = number_expr(tok_.number, here());
        advance();
        break;
      }
      case ItemKind::kWord:
        if (it.text == "END") {
          expect_end(info.usage());
        } else if (!at_word_text(it.text)) {
          fail(tok_, expected(it.text, info.usage()));
        } else {
          advance();
        }
        break;
      case ItemKind::kPunct:
        expect(*punct_of(it.text), info.usage());
        break;
      case ItemKind::kChoice: {
        if (const std::string_view* choice = choice_at(it)) {
          Arg& a = slot();
          a.kind = ArgKind::kWord;
          a.word = *choice;
          advance();
        }
        break;
      }
      case ItemKind::kOptional:
        if (starts(it.items.front())) items(it.items, args, info, opts, tight);
        break;
      case ItemKind::kRepeat: {
        Arg& a = slot();
        a.kind = ArgKind::kGroups;
        while (true) {
          options(info, opts);
          if (!starts(it.items.front())) break;
          std::vector<Arg> entry(static_cast<size_t>(it.entry_slots));
          items(it.items, entry, info, opts, tight);
          a.groups.push_back(std::move(entry));
        }
        break;
      }
    }
  }

  // ---- strings and names ----

  // A word that is not a keyword of statements, options or the grammar can
  // stand for a string.
  bool word_is_string() const {
    if (tok_.kind != Tok::kWord) return false;
    return tok_.keyword == Cmd::kNone;
  }
  bool at_at_ref() {
    return at(Tok::kLParen) && peek().kind == Tok::kWord && peek().text == "AT";
  }
  bool starts_string() {
    switch (tok_.kind) {
      case Tok::kString:
      case Tok::kTraRef:
      case Tok::kStrRef:
      case Tok::kDollar:
        return true;
      case Tok::kWord:
        return word_is_string() || at_word(Cmd::kEval);
      case Tok::kLParen:
        return at_at_ref();
      default:
        return false;
    }
  }
  bool starts_name() const {
    return tok_.kind == Tok::kWord || tok_.kind == Tok::kString || tok_.kind == Tok::kDollar;
  }

  static ExprPtr number_expr(int32_t value, SourceLoc where) {
    auto e = std::make_unique<Expr>();
    e->kind = ExprKind::kNumber;
    e->number = value;
    e->loc = where;
    return e;
  }

  ExprPtr text_expr() {
    auto e = std::make_unique<Expr>();
    e->kind = ExprKind::kText;
    e->loc = here();
    e->form = tok_.form;
    e->raw = std::string(tok_.text);
    e->pieces = split_pieces(tok_.text);
    advance();
    if (at(Tok::kSound)) {
      e->sound = std::string(tok_.text);
      advance();
    }
    return e;
  }

  ExprPtr unary_node(ExprKind kind, SourceLoc where, ExprPtr child) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->loc = where;
    e->children.push_back(std::move(child));
    return e;
  }

  ExprPtr required_string(Cmd id) {
    if (!starts_string()) fail(tok_, expected("a string", usage(id)));
    return string_value();
  }

  // One string: a text, @N, #N, EVAL s, (AT s), $array(keys), joined by ^.
  ExprPtr string_value() {
    ExprPtr left = string_primary();
    while (at(Tok::kCaret)) {
      SourceLoc where = here();
      advance();
      if (!starts_string()) fail(tok_, expected("a string after ^", {}));
      auto join = std::make_unique<Expr>();
      join->kind = ExprKind::kJoin;
      join->loc = where;
      join->children.push_back(std::move(left));
      join->children.push_back(string_primary());
      left = std::move(join);
    }
    return left;
  }

  ExprPtr string_primary() {
    Nest nest(*this);
    SourceLoc where = here();
    switch (tok_.kind) {
      case Tok::kString:
      case Tok::kWord:
        if (at_word(Cmd::kEval)) {
          advance();
          if (!starts_string()) fail(tok_, expected("a string after EVAL", {}));
          return unary_node(ExprKind::kEval, where, string_primary());
        }
        return text_expr();
      case Tok::kTraRef: {
        auto e = number_expr(tok_.number, where);
        e->kind = ExprKind::kTraRef;
        advance();
        return e;
      }
      case Tok::kStrRef: {
        auto e = number_expr(tok_.number, where);
        e->kind = ExprKind::kStrRef;
        advance();
        return e;
      }
      case Tok::kDollar:
        return array_ref();
      case Tok::kLParen: {
        advance();  // (
        advance();  // AT
        if (!starts_string()) fail(tok_, expected("a string", "(AT s)"));
        auto e = unary_node(ExprKind::kAtRef, where, string_value());
        expect(Tok::kRParen, "(AT s)");
        return e;
      }
      default:
        fail(tok_, expected("a string", {}));
    }
  }

  // A STR_VAR value: a string, or an expression where one is written.
  ExprPtr string_value_or_expr() {
    if (starts_string() && !at(Tok::kLParen)) {
      return string_value();
    }
    return expr();
  }

  // $name(keys), $"name"(keys), $EVAL ~..~(keys).
  ExprPtr array_ref() {
    auto e = std::make_unique<Expr>();
    e->kind = ExprKind::kArray;
    e->loc = here();
    expect(Tok::kDollar);
    if (at_word(Cmd::kEval)) {
      SourceLoc where = here();
      advance();
      e->children.push_back(unary_node(ExprKind::kEval, where, string_primary_no_join()));
    } else if (at(Tok::kWord) || at(Tok::kString)) {
      e->children.push_back(text_expr());
    } else {
      fail(tok_, expected("an array name", "$name(keys)"));
    }
    expect(Tok::kLParen, "$name(keys)");
    while (!at(Tok::kRParen)) {
      if (!starts_string() && !at(Tok::kWord)) fail(tok_, expected("a key or )", "$name(keys)"));
      if (at(Tok::kWord) && !word_is_string()) {
        e->children.push_back(text_expr());
      } else {
        e->children.push_back(string_value());
      }
    }
    advance();
    return e;
  }
  ExprPtr string_primary_no_join() {
    if (!at(Tok::kString) && !at(Tok::kWord)) fail(tok_, expected("a string", {}));
    return text_expr();
  }

  // A variable name: a word (keywords included), a quoted text, EVAL s or
  // $array(keys).
  ExprPtr name() {
    SourceLoc where = here();
    if (at_word(Cmd::kEval) && (peek().kind == Tok::kString || peek().kind == Tok::kWord ||
                                 peek().kind == Tok::kDollar)) {
      advance();
      return unary_node(ExprKind::kEval, where, string_value());
    }
    if (at(Tok::kDollar)) return array_ref();
    if (at(Tok::kWord) || at(Tok::kString)) return text_expr();
    fail(tok_, expected("a name", {}));
  }

  // ---- expressions ----

  bool starts_expr() {
    switch (tok_.kind) {
      case Tok::kString:
      case Tok::kTraRef:
      case Tok::kStrRef:
      case Tok::kDollar:
      case Tok::kLParen:
      case Tok::kMinus:
      case Tok::kBang:
        return true;
      case Tok::kWord: {
        if (tok_.keyword == Cmd::kNone) return true;
        return has_context(tok_.keyword, Context::kValue) || at_word(Cmd::kNot) ||
               at_word(Cmd::kBnot) || at_word(Cmd::kAbs) || at_word(Cmd::kEval);
      }
      default:
        return false;
    }
  }

  ExprPtr expr() {
    bool saved = split_at_spaced_minus_;
    split_at_spaced_minus_ = false;
    ExprPtr e = conditional();
    split_at_spaced_minus_ = saved;
    return e;
  }
  ExprPtr expr_argument(bool more) {
    bool saved = split_at_spaced_minus_;
    split_at_spaced_minus_ = more;
    ExprPtr e = conditional();
    split_at_spaced_minus_ = saved;
    return e;
  }

  ExprPtr conditional() {
    Nest nest(*this);
    ExprPtr cond = binary(2);
    if (!at(Tok::kQuestion)) return cond;
    SourceLoc where = here();
    advance();
    auto e = std::make_unique<Expr>();
    e->kind = ExprKind::kTernary;
    e->loc = where;
    e->children.push_back(std::move(cond));
    e->children.push_back(conditional());
    expect(Tok::kColon, "cond ? a : b");
    e->children.push_back(conditional());
    return e;
  }

  // The binary operator at the current token, if any.
  std::optional<Op> binary_op() {
    if (tok_.kind == Tok::kWord) {
      if (tok_.keyword == Cmd::kNone) return std::nullopt;
      Cmd op = in_context(tok_.keyword, Context::kOperator);
      if (op == Cmd::kNone || op == Cmd::kNot || op == Cmd::kBnot || op == Cmd::kAbs) {
        return std::nullopt;
      }
      return command_info(op).op;
    }
    if (tok_.kind == Tok::kMinus && split_at_spaced_minus_ && !tok_.joined && peek().joined) {
      return std::nullopt;
    }
    return punct_op(tok_.kind);
  }

  ExprPtr binary(int min_level) {
    ExprPtr left = unary();
    while (true) {
      std::optional<Op> op = binary_op();
      if (!op) return left;
      int level = expression_level(*op);
      if (level < min_level) return left;
      SourceLoc where = here();
      advance();
      if (!starts_expr()) fail(tok_, expected("an expression", format("after %s", op_name(*op))));
      ExprPtr right = binary(level + 1);
      auto e = std::make_unique<Expr>();
      e->kind = ExprKind::kBinary;
      e->op = *op;
      e->loc = where;
      e->children.push_back(std::move(left));
      e->children.push_back(std::move(right));
      left = std::move(e);
    }
  }

  ExprPtr unary() {
    Nest nest(*this);
    SourceLoc where = here();
    std::optional<Op> op;
    if (at(Tok::kMinus)) op = Op::kNeg;
    if (at(Tok::kBang) || at_word(Cmd::kNot)) op = Op::kNot;
    if (at_word(Cmd::kBnot)) op = Op::kBnot;
    if (at_word(Cmd::kAbs)) op = Op::kAbs;
    if (!op) return primary();
    advance();
    if (!starts_expr()) fail(tok_, expected("an expression", format("after %s", op_name(*op))));
    ExprPtr operand;
    if (*op == Op::kNot) {
      // NOT takes a whole comparison: NOT a STR_EQ b is NOT (a STR_EQ b).
      operand = binary(expression_level(Op::kEq));
    } else {
      operand = unary();
      if (*op == Op::kNeg && operand->kind == ExprKind::kNumber) {
        operand->number = static_cast<int32_t>(0u - static_cast<uint32_t>(operand->number));
        operand->loc = where;
        return operand;
      }
    }
    auto e = unary_node(ExprKind::kUnary, where, std::move(operand));
    e->op = *op;
    return e;
  }

  ExprPtr primary() {
    SourceLoc where = here();
    switch (tok_.kind) {
      case Tok::kLParen: {
        if (at_at_ref()) return string_value();
        advance();
        ExprPtr inner = expr();
        expect(Tok::kRParen, "( expression )");
        return inner;
      }
      case Tok::kWord: {
        if (tok_.keyword != Cmd::kNone) {
          Cmd fn = in_context(tok_.keyword, Context::kValue);
          if (fn != Cmd::kNone) return value_function(fn);
          if (at_word(Cmd::kEval)) return string_value();
          fail(tok_, expected("an expression", {}));
        }
        if (std::optional<int32_t> n = word_number(tok_.text)) {
          advance();
          return number_expr(*n, where);
        }
        if (std::optional<int32_t> bit = bit_constant(tok_.text)) {
          advance();
          return number_expr(*bit, where);
        }
        return string_value();
      }
      case Tok::kString:
      case Tok::kTraRef:
      case Tok::kStrRef:
      case Tok::kDollar:
        return string_value();
      default:
        fail(tok_, expected("an expression", {}));
    }
  }

  ExprPtr value_function(Cmd fn) {
    const CommandInfo& info = command_info(fn);
    auto e = std::make_unique<Expr>();
    e->kind = ExprKind::kValue;
    e->function = fn;
    e->loc = here();
    advance();
    e->args.resize(static_cast<size_t>(info.shape.slots));
    // Without parentheses, expression arguments bind tightly
    // (BYTE_AT 4 + 1 is (BYTE_AT 4) + 1).
    bool parenthesised = !info.shape.items.empty() && info.shape.items.front().kind == ItemKind::kPunct;
    items(info.shape.items, e->args, info, nullptr, !parenthesised);
    return e;
  }
};

}  // namespace

std::optional<Script> parse_script(std::string_view file_name, std::string_view text,
                                   ScriptKind kind, Diagnostics& diagnostics) {
  Script script;
  *script.file_name = std::string(file_name);
  script.kind = kind;
  try {
    Parser parser(script.file_name.get(), text, diagnostics);
    parser.script(script);
  } catch (const Stop&) {
    return std::nullopt;
  }
  return script;
}

ScriptKind script_kind_of(std::string_view file_name) {
  size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return ScriptKind::kTp2;
  std::string ext = latin1_upper(file_name.substr(dot + 1));
  if (ext == "TPA" || ext == "TPH") return ScriptKind::kTpa;
  if (ext == "TPP") return ScriptKind::kTpp;
  return ScriptKind::kTp2;
}

}  // namespace ulvas::tp2
