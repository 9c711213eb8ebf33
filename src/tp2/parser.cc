/*
 * Turns the text of a script in the newer language into a Script tree by recursive descent, or
 * checks that it parses without keeping the statements. The entry functions at the end build a
 * Parser over a text and an arena and catch Stop, which ends a parse at its first error.
 * Statements with a syntax of their own have a method, and the others are read by walking the item
 * list of the command's shape. Lists under construction share stacks: each remembers a mark, and
 * its entries move to the arena before the enclosing list goes on.
 */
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

// Counts live Nest objects, not levels as written. One ACTION_IF holds one for the statement and
// another for its block, and expressions add their own, so a source reaches the limit with fewer
// than 512 visible levels.
constexpr int kMaxNesting = 512;

// The integer a word stands for: decimal, 0x, 0o or 0b, "_" ignored after
// the first digit, 32 bits wrapping.
std::optional<int32_t> word_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  size_t i = 0;
  int base = 10;
  // A prefix counts when something follows it. A bare 0x stays in base 10 and is refused at the x.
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
      // 1_000 gives 1000, but 0x_1 is refused because no digit has been seen when the underscore
      // comes.
      continue;
    } else {
      return std::nullopt;
    }
    // Letters are turned into digits first and held against the base here, so 12ab fails at the a
    // in base 10 and 0b12 fails at the 2.
    if (d >= base) return std::nullopt;
    // Unsigned arithmetic makes the wrapping well defined: 0xFFFFFFFF ends up as -1 and 4294967297
    // as 1.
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
  // BIT32 is refused for its range and BIT07 for its leading zero. BIT0 passes because the zero is
  // its single digit.
  if (n > 31 || (text.size() == 5 && text[3] == '0')) return std::nullopt;
  // Shifted as unsigned because BIT31 lands on the sign bit; the result is then -2147483648.
  return static_cast<int32_t>(uint32_t{1} << n);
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

// A token not listed becomes a plain set, so the caller has to ask is_assign_token() first.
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
    // Within an expression a single = compares. The = of an assignment is consumed by assignment()
    // before its value is read, so SET a = b = c stores the outcome of comparing b with c.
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

// Shapes spell punctuation as text. starts() and item() dereference this result without a check,
// so punctuation used in a kPunct item must have a row here.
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

// The help an error gives: a command's usage (made only when an error
// shows it: the parser passes one at every block) or a text.
class Help {
 public:
  Help() = default;
  Help(const char* text) : text_(text) {}
  Help(std::string_view text) : text_(text) {}
  // A text made for the error at hand (it outlives the error's report).
  Help(const std::string& text) : text_(text) {}
  explicit Help(Cmd id) : id_(id) {}
  // kNone marks a Help made from a text. A default Help gives an empty string, and expected() then
  // leaves the parentheses out.
  std::string text() const {
    return id_ == Cmd::kNone ? std::string(text_) : command_info(id_).usage();
  }

 private:
  Cmd id_ = Cmd::kNone;
  std::string_view text_;
};

// Reads with tok_ as the current token and at most one more waiting in peeked_. A method that
// reads a construct is entered on its first token and leaves the token after it current. Syntax
// errors do not come back as results: fail() reports and throws, so code after it can rely on the
// check.
class Parser {
 public:
  // `keep`: the tree is built; else each statement of the file's or a
  // component's list is dropped once read (a check that keeps nothing).
  Parser(const std::string* file, std::string_view text, Arena& arena, Diagnostics& diagnostics,
         bool keep)
      : lexer_(file, text, diagnostics),
        diagnostics_(diagnostics),
        arena_(arena),
        file_(file),
        keep_(keep) {
    // Loads the first token, so a lexical error at the very start throws Stop out of the
    // constructor. Both entry functions therefore build the parser inside their try.
    advance();
  }

  void script(Script& out) {
    switch (out.kind) {
      case ScriptKind::kTp2:
        tp2_file(out);
        break;
      case ScriptKind::kTpa:
        // A file without components keeps its whole statement list in the header.
        out.header = top_statements(Context::kAction);
        top_level_end(Context::kAction);
        break;
      case ScriptKind::kTpp:
        out.header = top_statements(Context::kPatch);
        top_level_end(Context::kPatch);
        break;
    }
  }

 private:
  Lexer lexer_;
  Diagnostics& diagnostics_;
  Arena& arena_;
  const std::string* file_;
  bool keep_;
  Token tok_;
  Token peeked_;
  bool have_peeked_ = false;
  // The token before tok_: where an error at the end of the file is shown.
  std::string_view last_spelling_;
  int last_line_ = 0;
  int last_column_ = 0;
  int depth_ = 0;
  // While reading an expression argument that another value follows, a
  // "-" written apart from what precedes it and joined to what follows
  // starts the next value (WRITE_BYTE 0x10 -1).
  bool split_at_spaced_minus_ = false;
  // The lists being built, one stack per kind of element: a list is
  // pushed from a mark and taken into the arena when complete (inner lists
  // are complete before the outer one goes on).
  std::vector<Stmt> stmts_;
  std::vector<ExprPtr> exprs_;
  std::vector<TextPiece> pieces_;
  std::vector<OptionArg> options_;
  std::vector<List<Arg>> groups_;
  std::vector<Param> params_;
  std::vector<RetBinding> rets_;
  std::vector<Assign> assigns_;

  class Nest {
   public:
    explicit Nest(Parser& p) : p_(p) {
      // When the limit is passed, fail() throws out of this constructor, so the destructor does
      // not run and depth_ stays one too high. The parse is over by then.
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
    // Saved before tok_ is replaced, since fail() needs the token before the end of the file.
    last_spelling_ = tok_.spelling;
    last_line_ = tok_.line;
    last_column_ = tok_.column;
    if (have_peeked_) {
      tok_ = peeked_;
      have_peeked_ = false;
    } else {
      tok_ = lexer_.next();
    }
    // Error tokens stop here, so the grammar methods never find one in tok_.
    if (tok_.kind == Tok::kError) throw Stop{};
  }
  // Leaves tok_ alone but moves the lexer one token on; values_ahead() has to allow for that when
  // it copies the lexer. The result refers to the member, so a later peek may overwrite it.
  const Token& peek() {
    if (!have_peeked_) {
      peeked_ = lexer_.next();
      have_peeked_ = true;
      if (peeked_.kind == Tok::kError) throw Stop{};
    }
    return peeked_;
  }
  SourceLoc loc(const Token& t) const { return SourceLoc{file_, t.line, t.column}; }
  SourceLoc here() const { return loc(tok_); }

  bool at(Tok kind) const { return tok_.kind == kind; }
  // At that word of the grammar (a syntax or operator row: the first row of
  // its word).
  bool at_word(Cmd word) const { return tok_.kind == Tok::kWord && tok_.keyword == word; }
  bool at_word_text(std::string_view word) const {
    return tok_.kind == Tok::kWord && tok_.text == word;
  }
  // The same word can have different rows in different contexts, so the row stored in the token is
  // translated to the one for `context`. kNone covers both a word that is no keyword and a keyword
  // without a meaning there.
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
  void expect(Tok kind, Help help = {}) {
    if (!accept(kind)) fail(tok_, expected(tok_name(kind), help));
  }
  void expect_word(Cmd word, Help help = {}) {
    if (!accept_word(word)) fail(tok_, expected(command_info(word).word, help));
  }
  // END closing a block; at the end of the file a block left open is a
  // warning (the file is complete otherwise).
  void expect_end(Help help) {
    if (accept_word(Cmd::kEnd)) return;
    if (at(Tok::kEof)) {
      // The end-of-file token is not consumed. With two blocks left open, each expect_end() warns
      // in turn, the inner one first.
      warn(tok_, format("a block of %s is not closed at the end of the file", help.text()));
      return;
    }
    fail(tok_, expected("END", help));
  }

  static std::string expected(std::string_view what, Help help) {
    std::string message = format("syntax error: expected %s", what);
    std::string text = help.text();
    if (!text.empty()) message += format(" (%s)", text);
    return message;
  }

  // At the end of the file the report is about the last token, as the
  // other script parsers report it.
  [[noreturn]] void fail(const Token& t, std::string message) {
    bool at_end = t.kind == Tok::kEof && !last_spelling_.empty();
    std::string_view spelling = at_end ? last_spelling_ : t.spelling;
    int line = at_end ? last_line_ : t.line;
    int column = at_end ? last_column_ : t.column;
    Diagnostic d;
    d.kind = DiagnosticKind::kParseError;
    d.file = *file_;
    d.line = line;
    // The marked range covers the first line of the token. If that line has three characters and
    // starts at column 5, columns 5 to 7 are marked; an empty spelling still gets one column.
    size_t newline = spelling.find('\n');
    size_t width = newline == std::string_view::npos ? spelling.size() : newline;
    d.first_column = column;
    d.last_column = column + static_cast<int>(width == 0 ? 1 : width) - 1;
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
    size_t mark = stmts_.size();
    while (!at(Tok::kEof) && !at_word(Cmd::kBegin)) {
      if (at(Tok::kInline)) {
        stmts_.push_back(inline_file());
        continue;
      }
      Cmd header = at_context(Context::kHeader);
      if (header == Cmd::kNone) {
        // Not refused here: the component loop then finds no BEGIN, and top_level_end() decides
        // whether this END is a harmless last token.
        if (at_word(Cmd::kEnd)) break;
        fail(tok_, "syntax error: expected a header word (BACKUP, AUTHOR, VERSION, LANGUAGE, "
                   "ALWAYS ...) or BEGIN");
      }
      Stmt stmt;
      stmt.loc = here();
      stmt.node = command(header);
      stmts_.push_back(stmt);
    }
    out.header = arena_.take(stmts_, mark);
    std::vector<Component> components;
    while (at_word(Cmd::kBegin)) components.push_back(component());
    out.components = arena_.take(components);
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
    // An END with more text behind it also ends up here.
    fail(tok_, context == Context::kPatch ? "syntax error: expected a patch"
                                          : "syntax error: expected an action");
  }

  Component component() {
    Component c;
    c.loc = here();
    expect_word(Cmd::kBegin);
    if (!starts_string()) fail(tok_, expected("the component's name", "BEGIN name flags actions"));
    c.name = string_value();
    size_t mark = stmts_.size();
    // The first word that is no flag ends the flags. A flag word written after an action is looked
    // up as an action, not as a flag.
    while (true) {
      Cmd flag = at_context(Context::kFlag);
      if (flag == Cmd::kNone) break;
      Stmt stmt;
      stmt.loc = here();
      stmt.node = command(flag);
      stmts_.push_back(stmt);
    }
    c.flags = arena_.take(stmts_, mark);
    c.actions = top_statements(Context::kAction);
    return c;
  }

  Stmt inline_file() {
    Stmt stmt;
    stmt.loc = here();
    // The fields are taken from tok_ before advance() replaces it.
    stmt.node = InlineFile{Cmd::kNone, tok_.text, tok_.content};
    advance();
    return stmt;
  }

  // ---- statements ----

  Cmd starts_statement(Context context) const { return at_context(context); }

  Block statements(Context context) {
    // Nested blocks push above this mark and take their entries off again, so the stack is back at
    // this list's own end whenever statement() returns.
    size_t mark = stmts_.size();
    while (true) {
      if (at(Tok::kInline)) {
        stmts_.push_back(inline_file());
        continue;
      }
      Cmd id = starts_statement(context);
      // The token that ends the list stays current. Whether it may be END, WITH or something else
      // is checked by the method that opened the list.
      if (id == Cmd::kNone) break;
      Stmt stmt = statement(id, context);
      stmts_.push_back(stmt);
    }
    return arena_.take(stmts_, mark);
  }

  // The statements of a file or a component. Without a tree to keep, each
  // one's nodes are dropped once it is read, so their room is reused.
  Block top_statements(Context context) {
    if (keep_) return statements(context);
    while (true) {
      if (at(Tok::kInline)) {
        inline_file();
        continue;
      }
      Cmd id = starts_statement(context);
      if (id == Cmd::kNone) break;
      // Released after the whole statement has been read, because its nodes are in use until then.
      // The room needed thus follows the largest statement of the list, not the length of the
      // list.
      Arena::Mark mark = arena_.mark();
      statement(id, context);
      arena_.release(mark);
    }
    // The list comes back empty although statements were read, so a caller that does not keep the
    // tree learns nothing from it but that they parsed.
    return {};
  }

  // BEGIN, statements, END.
  Block begin_block(Context context, Help help) {
    expect_word(Cmd::kBegin, help);
    // Opened after BEGIN and held until END, so the depth covers what is inside the block.
    Nest nest(*this);
    Block block = statements(context);
    expect_end(help);
    return block;
  }

  // Entered with the statement's keyword still current. The methods it hands over to consume that
  // word themselves, except assignment(), which also reads the parts of a FOR and expects the
  // keyword to be gone.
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
        advance();
        stmt.node = assignment(id);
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
        w.id = id;
        advance();
        w.condition = expr();
        w.body = begin_block(context, usage(id));
        stmt.node = w;
        break;
      }
      case Cmd::kActionForEach:
      case Cmd::kPatchForEach: {
        ForEach f;
        f.id = id;
        advance();
        f.variable = name();
        expect_word(Cmd::kIn, usage(id));
        // The items end at BEGIN, since a keyword other than EVAL cannot start a string. Bare
        // words that are no keywords count as items.
        f.items = strings();
        f.body = begin_block(context, usage(id));
        stmt.node = f;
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
        p.body = begin_block(context, usage(id));
        stmt.node = p;
        break;
      }
      case Cmd::kActionBashFor:
      case Cmd::kPatchBashFor: {
        BashFor b;
        b.id = id;
        advance();
        b.directory = required_string(id);
        b.regexp = required_string(id);
        b.body = begin_block(context, usage(id));
        stmt.node = b;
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
        // BEGIN and END enclose strings here, not statements, so begin_block() cannot be used.
        expect_word(Cmd::kBegin, usage(id));
        d.values = strings();
        expect_end(usage(id));
        stmt.node = d;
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
        size_t mark = exprs_.size();
        while (true) {
          // Tested before starts_string(), so that the word is not taken for a file name. It may
          // stand before, between or after the names and holds for the whole statement.
          if (at_word_text("EVALUATE_BUFFER")) {
            inc.evaluate_buffer = true;
            advance();
            continue;
          }
          if (!starts_string()) break;
          exprs_.push_back(string_value());
        }
        inc.files = arena_.take(exprs_, mark);
        stmt.node = inc;
        break;
      }
      case Cmd::kAddCreItem:
      case Cmd::kReplaceCreItem:
        stmt.node = cre_item(id);
        break;
      default:
        stmt.node = command(id);
    }
    return stmt;
  }

  static Help usage(Cmd id) { return Help(id); }

  If if_statement(Cmd id, Context context) {
    // Held for the whole statement because a chain of ELSE ACTION_IF recurses through statement()
    // without a block of its own at each ELSE.
    Nest nest(*this);
    If node;
    node.id = id;
    advance();
    node.condition = expr();
    // THEN may be left out in this language; the BEGIN that must follow ends the condition just as
    // well.
    accept_word(Cmd::kThen);
    node.then_block = begin_block(context, usage(id));
    if (accept_word(Cmd::kElse)) {
      node.has_else = true;
      if (at_word(Cmd::kBegin)) {
        node.else_block = begin_block(context, usage(id));
      } else {
        Cmd next = starts_statement(context);
        if (next == Cmd::kNone) fail(tok_, expected("BEGIN or a statement after ELSE", usage(id)));
        // A single statement after ELSE is stored as a block of one, so else_block has the same
        // form either way. The Stmt is made in the arena because the block refers to it after this
        // method returns.
        Stmt* only = arena_.make<Stmt>();
        *only = statement(next, context);
        node.else_block = Block(only, 1);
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
    // ++x and x++ give the same operation and target, and neither sets a value.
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
    a.op = assign_op(tok_.kind);
    advance();
    a.value = expr();
    return a;
  }

  Assign sprint_statement(Cmd id) {
    Assign a;
    a.id = id;
    a.loc = here();
    advance();
    // Of the sprint forms, the two SNPRINT ones carry a length, written before the name.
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
    // Reads up to `end` without consuming it, so the expect() after each call checks it. The comma
    // is optional, also after the last assignment. At the end of the file the loop cannot run on,
    // because assignment() fails for lack of a name.
    auto assignments = [&](Tok end) {
      size_t mark = assigns_.size();
      while (!at(end)) {
        // kNone tells these assignments from SET statements, which carry their own keyword.
        Assign a = assignment(Cmd::kNone);
        assigns_.push_back(a);
        accept(Tok::kComma);
      }
      return arena_.take(assigns_, mark);
    };
    f.init = assignments(Tok::kSemicolon);
    expect(Tok::kSemicolon, usage(id));
    // The condition may be left empty, as in (i = 0; ; ++i), and then stays unset.
    if (!at(Tok::kSemicolon)) f.condition = expr();
    expect(Tok::kSemicolon, usage(id));
    f.step = assignments(Tok::kRParen);
    expect(Tok::kRParen, usage(id));
    f.body = begin_block(context, usage(id));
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
      // The body of a TRY has no BEGIN. Its statements run until WITH, which starts none.
      m.body = statements(context);
    } else {
      m.value = expr();
    }
    expect_word(Cmd::kWith, usage(id));
    std::vector<MatchCase> cases;
    while (!at_word(Cmd::kDefault) && !at_word(Cmd::kEnd)) {
      MatchCase c;
      c.loc = here();
      std::vector<MatchValue> values;
      // The list may be empty: WHEN or BEGIN can come at once, leaving a case that has a guard
      // alone or nothing at all.
      while (!at_word(Cmd::kWhen) && !at_word(Cmd::kBegin)) {
        MatchValue v;
        // ANY marks the value after it and does not replace one, so ANY directly before WHEN is an
        // error.
        if (accept_word(Cmd::kAny)) v.any = true;
        if (!starts_expr()) fail(tok_, expected("a case value, WHEN or BEGIN", usage(id)));
        // Values stand side by side, so a spaced minus has to be able to start the next: 1 -2 is
        // two values, 1 - 2 is one.
        v.value = expr_argument(true);
        values.push_back(v);
      }
      c.values = arena_.take(values);
      if (accept_word(Cmd::kWhen)) c.guard = expr();
      c.body = begin_block(context, usage(id));
      cases.push_back(c);
    }
    m.cases = arena_.take(cases);
    if (accept_word(Cmd::kDefault)) {
      m.has_default = true;
      // DEFAULT opens no block with BEGIN. The END after its statements closes the whole MATCH or
      // TRY, which is why one expect_end() serves with and without a default.
      m.default_block = statements(context);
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
    std::vector<AssociativeEntry> entries;
    while (starts_string()) {
      AssociativeEntry e;
      e.loc = here();
      size_t mark = exprs_.size();
      // The keys of an entry stay separate in a list: a, b => v has two keys and one value.
      exprs_.push_back(string_value());
      while (accept(Tok::kComma)) exprs_.push_back(required_string(id));
      e.keys = arena_.take(exprs_, mark);
      expect(Tok::kArrow, usage(id));
      e.value = required_string(id);
      // Entries may be parted by a comma or by nothing. It cannot be confused with the comma
      // between keys because a value has just been read.
      accept(Tok::kComma);
      entries.push_back(e);
    }
    d.entries = arena_.take(entries);
    expect_end(usage(id));
    return d;
  }

  // The words that end a parameter list. name() accepts keywords, so without this test a RET or
  // END after the last parameter would be read as one more name.
  bool at_section_word() const {
    return at_word(Cmd::kIntVar) || at_word(Cmd::kStrVar) || at_word(Cmd::kRet) ||
           at_word(Cmd::kRetArray) || at_word(Cmd::kEnd) || at_word(Cmd::kBegin);
  }
  bool at_parameter_name() const {
    return (at(Tok::kWord) || at(Tok::kString)) && !at_section_word();
  }

  // INT_VAR / STR_VAR parameters: name [= value].
  List<Param> parameters(bool integer) {
    size_t mark = params_.size();
    while (at_parameter_name()) {
      Param p;
      p.loc = here();
      p.name = name();
      // An INT_VAR value runs as far as the expression does: in a = 1 b = 2 the word b is no
      // operator, so it ends the value and names the next parameter. Without = the value stays
      // unset.
      if (accept(Tok::kEquals)) p.value = integer ? expr() : string_value_or_expr();
      params_.push_back(p);
    }
    return arena_.take(params_, mark);
  }
  List<RetBinding> rets() {
    size_t mark = rets_.size();
    while (at_parameter_name()) {
      RetBinding r;
      r.loc = here();
      r.caller_name = name();
      // In x = y the caller's name comes first and the function's second. With x alone,
      // function_name stays unset.
      if (accept(Tok::kEquals)) r.function_name = name();
      rets_.push_back(r);
    }
    return arena_.take(rets_, mark);
  }
  // The sections in any order; a section written twice adds to the first.
  template <typename Node>
  void sections(Node& node) {
    // Both lists are already in the arena, so a repeated section copies the two into a new list,
    // earlier entries first. INT_VAR a STR_VAR s INT_VAR b gives the integer parameters a, b.
    auto append = [this](auto& into, auto more) {
      if (into.empty()) {
        into = more;
      } else if (!more.empty()) {
        std::vector<std::decay_t<decltype(*more.begin())>> joined(into.begin(), into.end());
        joined.insert(joined.end(), more.begin(), more.end());
        into = arena_.take(joined);
      }
    };
    while (true) {
      if (accept_word(Cmd::kIntVar)) {
        append(node.int_vars, parameters(true));
      } else if (accept_word(Cmd::kStrVar)) {
        append(node.str_vars, parameters(false));
      } else if (accept_word(Cmd::kRetArray)) {
        append(node.ret_arrays, rets());
      } else if (accept_word(Cmd::kRet)) {
        append(node.rets, rets());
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
    // A macro takes no sections, so its body has to follow the name at once.
    if (!macro) sections(f);
    // The two PATCH forms are the ones with patches in their body. The body of a dimorphic
    // function is read as actions, like that of an action function.
    Context body = id == Cmd::kDefinePatchFunction || id == Cmd::kDefinePatchMacro
                       ? Context::kPatch
                       : Context::kAction;
    f.body = begin_block(body, usage(id));
    return f;
  }

  Call call(Cmd id) {
    Call c;
    c.id = id;
    advance();
    c.name = name();
    // Launching a macro ends with the name: no sections and no END.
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
    size_t mark = options_.size();
    // All slots exist before the first item is read, so an optional item that is not written
    // leaves its slot at the default and the others keep their index.
    cmd.args = arena_.make_list<Arg>(static_cast<size_t>(info.shape.slots));
    items(info.shape.items, cmd.args, info, true, false);
    // items() looks for options before each item; this call catches those after the last one.
    options(info, true);
    cmd.options = arena_.take(options_, mark);
    return cmd;
  }

  // ADD_CRE_ITEM and REPLACE_CRE_ITEM: item [c1 c2 c3] [flags] slots, in
  // the slots of the shape "s e e e s s". The three charges are written
  // when what follows the item starts a number and cannot be a string (#N,
  // a number, a parenthesis, a sign, a value function), or when three
  // values follow it: the flags and the slots alone are never three. Of
  // the one or two strings that end the command, the last is the slots and
  // a first one the flags.
  Command cre_item(Cmd id) {
    const CommandInfo& info = command_info(id);
    const std::vector<ShapeItem>& shape = info.shape.items;
    Command cmd;
    cmd.id = id;
    advance();
    size_t mark = options_.size();
    cmd.args = arena_.make_list<Arg>(static_cast<size_t>(info.shape.slots));
    options(info, true);
    item(shape[0], cmd.args, info, true, false);
    options(info, true);
    // In item a b c ~INV~ three values follow the item, so a b c are the charges. In item ~FLAG~
    // ~INV~ there are two, so no charges are read and their slots stay at the default.
    if (starts_number_only(tok_) || (starts_expr() && values_ahead(3) == 3)) {
      for (size_t k = 1; k <= 3; ++k) {
        options(info, true);
        item(shape[k], cmd.args, info, true, false);
      }
    }
    options(info, true);
    item(shape[5], cmd.args, info, true, false);
    options(info, true);
    if (starts_string()) {
      // The string read above went to the place of the slots. Another one after it shows that it
      // was the flags, so it moves to slot 4 before the new string overwrites slot 5.
      cmd.args[4] = cmd.args[5];
      item(shape[5], cmd.args, info, true, false);
    }
    options(info, true);
    cmd.options = arena_.take(options_, mark);
    return cmd;
  }

  // How many values (at most `limit`) follow, read ahead without moving:
  // a value is a token, a parenthesized group or $name(keys), with a sign
  // or EVAL before it, operators or ^ joining it to the next; a statement,
  // an option or the end of the file ends them.
  int values_ahead(int limit) {
    // The scan reports to a Diagnostics of its own. A bad token ahead is thus not reported twice,
    // now and again when the parser gets to it.
    Diagnostics quiet(false);
    // Makes sure that peeked_ is filled and lexer_ stands behind it, so that the copied lexer goes
    // on with the third token.
    peek();
    Lexer scan(lexer_, quiet);
    std::vector<Token> ahead{tok_, peeked_};
    // Lexes on demand. An index past the end gives the last token, which is then an end or an
    // error, so the callers need no bounds check. The reference holds until the next call, which
    // may grow the vector.
    auto at_k = [&](size_t k) -> const Token& {
      while (ahead.size() <= k && ahead.back().kind != Tok::kEof && ahead.back().kind != Tok::kError) {
        ahead.push_back(scan.next());
      }
      return ahead[std::min(k, ahead.size() - 1)];
    };
    // Past a group opened at k: the index after its closing parenthesis.
    auto past_group = [&](size_t k) {
      // Must be called with k on the opening parenthesis. For ( a ( b ) ) at 0 the depth goes 1,
      // 2, 1, 0 and the result is 6. An unclosed group gives the index of the end token.
      for (int depth = 0;; ++k) {
        const Token& t = at_k(k);
        if (t.kind == Tok::kEof || t.kind == Tok::kError) return k;
        if (t.kind == Tok::kLParen) ++depth;
        if (t.kind == Tok::kRParen && --depth == 0) return k + 1;
      }
    };
    auto past_value = [&](size_t k) {
      while (true) {
        const Token& t = at_k(k);
        if (t.kind == Tok::kMinus || t.kind == Tok::kBang ||
            (t.kind == Tok::kWord && (t.keyword == Cmd::kNot || t.keyword == Cmd::kBnot ||
                                      t.keyword == Cmd::kAbs || t.keyword == Cmd::kEval))) {
          ++k;  // a sign, NOT or EVAL before the value
          continue;
        }
        if (t.kind == Tok::kDollar) {
          k += 2;
          if (at_k(k).kind == Tok::kLParen) k = past_group(k);
        } else if (t.kind == Tok::kLParen) {
          k = past_group(k);
        } else {
          ++k;
        }
        const Token& next = at_k(k);
        // The colon counts along with the question mark, so a ? b : c is one value, and so is a ^
        // b.
        if (!continues_expr(next) && next.kind != Tok::kColon && next.kind != Tok::kCaret) return k;
        ++k;  // an operator or ^: the value goes on
      }
    };
    int values = 0;
    size_t k = 0;
    while (values < limit && token_starts_expr(at_k(k))) {
      k = past_value(k);
      ++values;
    }
    return values;
  }

  // A binary operator or the ? of a condition: the value before it goes on.
  static bool continues_expr(const Token& t) {
    if (t.kind == Tok::kWord) {
      if (t.keyword == Cmd::kNone) return false;
      Cmd op = in_context(t.keyword, Context::kOperator);
      // NOT, BNOT and ABS are operators too, but they stand before a value and cannot join two.
      return op != Cmd::kNone && op != Cmd::kNot && op != Cmd::kBnot && op != Cmd::kAbs;
    }
    return t.kind == Tok::kQuestion || punct_op(t.kind).has_value();
  }

  // A token that starts an expression and no string.
  bool starts_number_only(const Token& t) {
    switch (t.kind) {
      // at_at_ref() looks at tok_ and not at the argument, so this may be asked about the current
      // token alone. A (AT s) is a string; any other parenthesis opens an expression.
      case Tok::kLParen: return !at_at_ref();
      case Tok::kStrRef:
      case Tok::kMinus:
      case Tok::kBang: return true;
      case Tok::kWord:
        // EVAL yields a string. The other keywords that can start an expression are sign-like
        // operators and value functions.
        if (t.keyword != Cmd::kNone) return t.keyword != Cmd::kEval && token_starts_expr(t);
        return (t.text[0] >= '0' && t.text[0] <= '9') || bit_constant(t.text).has_value();
      default: return false;
    }
  }

  // Reads the options of `info` written here onto the options stack.
  void options(const CommandInfo& info, bool wanted) {
    if (!wanted || info.options.empty()) return;
    while (tok_.kind == Tok::kWord && tok_.keyword != Cmd::kNone) {
      Cmd option = in_context(tok_.keyword, Context::kOption);
      bool listed = false;
      for (Cmd o : info.options) listed = listed || o == option;
      // A word that is no option of this command stays current for the next item or statement.
      if (!listed) return;
      const CommandInfo& oinfo = command_info(option);
      OptionArg arg;
      arg.id = option;
      arg.loc = here();
      advance();
      arg.args = arena_.make_list<Arg>(static_cast<size_t>(oinfo.shape.slots));
      // The items of an option are read without looking for options between them, so options do
      // not nest within each other.
      items(oinfo.shape.items, arg.args, oinfo, false, false);
      options_.push_back(arg);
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
      // A shape's punctuation is known to punct_of(), so the result is dereferenced unchecked.
      case ItemKind::kPunct: return at(*punct_of(item.text));
      case ItemKind::kChoice: return choice_at(item) != nullptr;
      // A group is recognized by its first item alone, so a shape must begin such a group with
      // something the current token can settle.
      case ItemKind::kOptional:
      case ItemKind::kRepeat: return !item.items.empty() && starts(item.items.front());
      case ItemKind::kPatches: return starts_statement(Context::kPatch) != Cmd::kNone;
      case ItemKind::kActions: return starts_statement(Context::kAction) != Cmd::kNone;
    }
    return false;
  }

  // The result points into the shape's own list; null means that no choice is written here.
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

  // `with_options`: the options of `info` may stand before each item.
  void items(const std::vector<ShapeItem>& list, List<Arg>& args, const CommandInfo& info,
             bool with_options, bool tight) {
    for (const ShapeItem& it : list) {
      options(info, with_options);
      item(it, args, info, with_options, tight);
    }
  }

  void item(const ShapeItem& it, List<Arg>& args, const CommandInfo& info, bool with_options,
            bool tight) {
    // Call this before the item's first token is consumed, since it records the current position
    // in the slot.
    auto slot = [&]() -> Arg& {
      Arg& a = args[static_cast<size_t>(it.slot)];
      a.loc = here();
      return a;
    };
    switch (it.kind) {
      case ItemKind::kExpr: {
        if (!starts_expr()) fail(tok_, expected("an expression", usage(info.id)));
        Arg& a = slot();
        a.kind = ArgKind::kExpr;
        // A tight argument ends before a following binary operator, which then belongs to the
        // expression around the function. Otherwise the shape tells whether a spaced minus may
        // start the next value.
        a.value = tight ? unary() : expr_argument(it.value_follows);
        break;
      }
      case ItemKind::kString: {
        if (!starts_string()) fail(tok_, expected("a string", usage(info.id)));
        Arg& a = slot();
        a.kind = ArgKind::kText;
        a.value = string_value();
        break;
      }
      case ItemKind::kName: {
        if (!starts_name()) fail(tok_, expected("a name", usage(info.id)));
        Arg& a = slot();
        a.kind = ArgKind::kName;
        a.value = name();
        break;
      }
      case ItemKind::kStrings:
      case ItemKind::kStringsPlus: {
        Arg& a = slot();
        // Set before reading, so an empty list is still marked as texts.
        a.kind = ArgKind::kTexts;
        size_t mark = exprs_.size();
        while (true) {
          options(info, with_options);
          if (!starts_string()) break;
          exprs_.push_back(string_value());
        }
        if (it.kind == ItemKind::kStringsPlus && exprs_.size() == mark) {
          fail(tok_, expected("a string", usage(info.id)));
        }
        a.values = arena_.take(exprs_, mark);
        break;
      }
      case ItemKind::kPatches:
      case ItemKind::kActions: {
        Arg& a = slot();
        a.kind = ArgKind::kBlock;
        Context context = it.kind == ItemKind::kPatches ? Context::kPatch : Context::kAction;
        Nest nest(*this);
        size_t mark = stmts_.size();
        // An inline file in a list that END closes belongs to the list;
        // after any other list it is a statement of its own.
        while (true) {
          options(info, with_options);
          if (it.closed_by_end && at(Tok::kInline)) {
            stmts_.push_back(inline_file());
            continue;
          }
          Cmd id = starts_statement(context);
          if (id == Cmd::kNone) break;
          Stmt stmt = statement(id, context);
          stmts_.push_back(stmt);
        }
        a.block = arena_.take(stmts_, mark);
        break;
      }
      case ItemKind::kNumber: {
        if (!at(Tok::kStrRef)) fail(tok_, expected("#N", usage(info.id)));
        Arg& a = slot();
        a.kind = ArgKind::kNumber;
        a.value = number_expr(tok_.number, here());
        advance();
        break;
      }
      case ItemKind::kWord:
        // END goes through expect_end(), so a command's block left open at the end of the file is
        // a warning here too.
        if (it.text == "END") {
          expect_end(usage(info.id));
        } else if (!at_word_text(it.text)) {
          fail(tok_, expected(it.text, usage(info.id)));
        } else {
          advance();
        }
        break;
      case ItemKind::kPunct:
        expect(*punct_of(it.text), usage(info.id));
        break;
      case ItemKind::kChoice: {
        // Finding none of the choices is no error: the slot keeps its default kind.
        if (const std::string_view* choice = choice_at(it)) {
          Arg& a = slot();
          a.kind = ArgKind::kWord;
          a.word = *choice;
          advance();
        }
        break;
      }
      case ItemKind::kOptional:
        // Once the first item matches, the others are read like those of any list, and one that is
        // missing fails with its usual error.
        if (starts(it.items.front())) items(it.items, args, info, with_options, tight);
        break;
      case ItemKind::kRepeat: {
        Arg& a = slot();
        a.kind = ArgKind::kGroups;
        size_t mark = groups_.size();
        while (true) {
          options(info, with_options);
          if (!starts(it.items.front())) break;
          // Slot numbers inside a group count within the entry, so each repetition gets an
          // argument list of its own in place of the command's.
          List<Arg> entry = arena_.make_list<Arg>(static_cast<size_t>(it.entry_slots));
          items(it.items, entry, info, with_options, tight);
          groups_.push_back(entry);
        }
        a.groups = arena_.take(groups_, mark);
        break;
      }
    }
  }

  // ---- strings and names ----

  // A word that is not a keyword can stand for a string.
  bool word_is_string() const { return tok_.kind == Tok::kWord && tok_.keyword == Cmd::kNone; }
  bool at_at_ref() {
    // Only the word after the parenthesis tells (AT s) from an expression in parentheses, hence
    // the peek.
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
        // Keywords other than EVAL start no string unless quoted. This is what ends a list of
        // strings at the next statement or block word.
        return tok_.keyword == Cmd::kNone || tok_.keyword == Cmd::kEval;
      case Tok::kLParen:
        return at_at_ref();
      default:
        return false;
    }
  }
  bool starts_name() const {
    return tok_.kind == Tok::kWord || tok_.kind == Tok::kString || tok_.kind == Tok::kDollar;
  }

  ExprPtr number_expr(int32_t value, SourceLoc where) {
    Expr* e = arena_.make<Expr>();
    e->kind = ExprKind::kNumber;
    e->number = value;
    e->loc = where;
    return e;
  }

  // A text's pieces: literal runs and %name% references (a name is a run
  // of characters other than %, space, tab and line ends). A text without
  // a reference has none.
  List<TextPiece> pieces(std::string_view raw) {
    // The caller keeps the raw text in the node, so a plain text needs no pieces.
    if (raw.find('%') == std::string_view::npos) return {};
    size_t mark = pieces_.size();
    size_t literal = 0;
    size_t i = 0;
    while (i < raw.size()) {
      if (raw[i] == '%') {
        size_t close = i + 1;
        while (close < raw.size() && raw[close] != '%' && raw[close] != ' ' &&
               raw[close] != '\t' && raw[close] != '\n' && raw[close] != '\r') {
          ++close;
        }
        // A % without a partner, or %% with nothing between, stays literal. In "5% a%x%" the first
        // % meets a space and is passed over, so the pieces are the literal "5% a" and the
        // variable x.
        if (close < raw.size() && raw[close] == '%' && close > i + 1) {
          if (i > literal) pieces_.push_back({raw.substr(literal, i - literal), false});
          pieces_.push_back({raw.substr(i + 1, close - i - 1), true});
          i = close + 1;
          // The next literal run starts behind the closing %; the one before this reference has
          // been pushed already.
          literal = i;
          continue;
        }
      }
      ++i;
    }
    bool referenced = false;
    for (size_t k = mark; k < pieces_.size(); ++k) referenced = referenced || pieces_[k].variable;
    if (!referenced) {
      pieces_.resize(mark);
      return {};
    }
    if (raw.size() > literal) pieces_.push_back({raw.substr(literal), false});
    return arena_.take(pieces_, mark);
  }

  ExprPtr text_expr() {
    Expr* e = arena_.make<Expr>();
    e->kind = ExprKind::kText;
    e->loc = here();
    e->form = tok_.form;
    e->raw = tok_.text;
    e->pieces = pieces(tok_.text);
    advance();
    // A sound belongs to the text right before it, so it is taken here and the callers need not
    // know of it.
    if (at(Tok::kSound)) {
      e->sound = tok_.text;
      advance();
    }
    return e;
  }

  ExprPtr node(ExprKind kind, SourceLoc where, std::initializer_list<ExprPtr> children) {
    Expr* e = arena_.make<Expr>();
    e->kind = kind;
    e->loc = where;
    List<ExprPtr> list = arena_.make_list<ExprPtr>(children.size());
    size_t i = 0;
    for (ExprPtr child : children) list[i++] = child;
    e->children = list;
    return e;
  }

  // Strings while one starts.
  List<ExprPtr> strings() {
    size_t mark = exprs_.size();
    while (starts_string()) exprs_.push_back(string_value());
    return arena_.take(exprs_, mark);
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
      ExprPtr right = string_primary();
      // Joins group to the left: a ^ b ^ c becomes a join of (a ^ b) and c, each placed at its ^.
      left = node(ExprKind::kJoin, where, {left, right});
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
          // Reads one primary, so EVAL binds tighter than ^ here: EVAL a ^ b joins the evaluated a
          // to b.
          return node(ExprKind::kEval, where, {string_primary()});
        }
        return text_expr();
      case Tok::kTraRef: {
        ExprPtr e = number_expr(tok_.number, where);
        // References keep their number as a plain number does, and the kind alone tells them
        // apart.
        e->kind = ExprKind::kTraRef;
        advance();
        return e;
      }
      case Tok::kStrRef: {
        ExprPtr e = number_expr(tok_.number, where);
        e->kind = ExprKind::kStrRef;
        advance();
        return e;
      }
      case Tok::kDollar:
        return array_ref();
      case Tok::kLParen: {
        // Callers let a parenthesis through after at_at_ref() has seen AT behind it, so both
        // tokens are skipped unchecked.
        advance();  // (
        advance();  // AT
        if (!starts_string()) fail(tok_, expected("a string", "(AT s)"));
        ExprPtr e = node(ExprKind::kAtRef, where, {string_value()});
        expect(Tok::kRParen, "(AT s)");
        return e;
      }
      default:
        fail(tok_, expected("a string", {}));
    }
  }

  // A STR_VAR value: a string, or an expression where one is written.
  ExprPtr string_value_or_expr() {
    // A bare number such as 5 starts a string, so it is kept as text here. Parentheses go to
    // expr(), which hands a (AT s) back to string_value().
    if (starts_string() && !at(Tok::kLParen)) return string_value();
    return expr();
  }

  // $name(keys), $"name"(keys), $EVAL ~..~(keys).
  ExprPtr array_ref() {
    Expr* e = arena_.make<Expr>();
    e->kind = ExprKind::kArray;
    e->loc = here();
    expect(Tok::kDollar);
    // Name and keys share one list: $a(x y) has the children a, x, y, with the name first.
    size_t mark = exprs_.size();
    if (at_word(Cmd::kEval)) {
      SourceLoc where = here();
      advance();
      if (!at(Tok::kString) && !at(Tok::kWord)) fail(tok_, expected("a string", "$EVAL s(keys)"));
      exprs_.push_back(node(ExprKind::kEval, where, {text_expr()}));
    } else if (at(Tok::kWord) || at(Tok::kString)) {
      exprs_.push_back(text_expr());
    } else {
      fail(tok_, expected("an array name", "$name(keys)"));
    }
    expect(Tok::kLParen, "$name(keys)");
    while (!at(Tok::kRParen)) {
      if (!starts_string() && !at(Tok::kWord)) fail(tok_, expected("a key or )", "$name(keys)"));
      // A keyword used as a key stands for its own text; string_value() would refuse most of them.
      exprs_.push_back(at(Tok::kWord) && !word_is_string() ? text_expr() : string_value());
    }
    advance();
    e->children = arena_.take(exprs_, mark);
    return e;
  }

  // A variable name: a word (keywords included), a quoted text, EVAL s or
  // $array(keys).
  ExprPtr name() {
    SourceLoc where = here();
    // EVAL with nothing to evaluate after it is taken as a name itself, like other keywords.
    if (at_word(Cmd::kEval) && (peek().kind == Tok::kString || peek().kind == Tok::kWord ||
                                 peek().kind == Tok::kDollar)) {
      advance();
      // Unlike in string_primary(), EVAL covers the whole joined string here: with EVAL a ^ b the
      // name comes from evaluating a ^ b.
      return node(ExprKind::kEval, where, {string_value()});
    }
    if (at(Tok::kDollar)) return array_ref();
    if (at(Tok::kWord) || at(Tok::kString)) return text_expr();
    fail(tok_, expected("a name", {}));
  }

  // ---- expressions ----

  bool starts_expr() { return token_starts_expr(tok_); }
  // Takes a token, not the parser's state, so that values_ahead() can ask it about tokens not yet
  // reached.
  static bool token_starts_expr(const Token& t) {
    switch (t.kind) {
      case Tok::kString:
      case Tok::kTraRef:
      case Tok::kStrRef:
      case Tok::kDollar:
      case Tok::kLParen:
      case Tok::kMinus:
      case Tok::kBang:
        return true;
      case Tok::kWord: {
        if (t.keyword == Cmd::kNone) return true;
        return has_context(t.keyword, Context::kValue) || t.keyword == Cmd::kNot ||
               t.keyword == Cmd::kBnot || t.keyword == Cmd::kAbs || t.keyword == Cmd::kEval;
      }
      default:
        return false;
    }
  }

  ExprPtr expr() { return expr_argument(false); }
  ExprPtr expr_argument(bool more) {
    bool saved = split_at_spaced_minus_;
    // Set for this expression and put back after it, because arguments nest. In (a -1) 2 the
    // parenthesis goes through expr(), which switches splitting off, so the minus subtracts
    // although outside it would start a new value.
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
    ExprPtr then_value = conditional();
    expect(Tok::kColon, "cond ? a : b");
    // The last branch takes another conditional, so a ? b : c ? d : e groups as a ? b : (c ? d :
    // e).
    ExprPtr else_value = conditional();
    return node(ExprKind::kTernary, where, {cond, then_value, else_value});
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
    // Each test is needed: 4 -1 splits into two values, while in 4 - 1 the digit is not joined to
    // the sign, and a minus written right behind the value before it is not spaced.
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
      // The operator is not consumed. A call further up that accepts lower levels finds it still
      // current.
      if (level < min_level) return left;
      SourceLoc where = here();
      advance();
      if (!starts_expr()) fail(tok_, expected("an expression", format("after %s", op_name(*op))));
      // One level higher, so that operators of equal level group to the left. For 9 - 3 - 2 the
      // right side reads 3 and stops at the second minus, giving (9 - 3) - 2, which is 4.
      ExprPtr right = binary(level + 1);
      ExprPtr e = node(ExprKind::kBinary, where, {left, right});
      e->op = *op;
      left = e;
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
        // A negative literal becomes one number, placed at its sign. The node was just made by the
        // call above, so it can be changed in place. Negating as unsigned keeps -2147483648
        // defined: the digits have already wrapped to that value, and it negates to itself.
        operand->number = static_cast<int32_t>(0u - static_cast<uint32_t>(operand->number));
        operand->loc = where;
        return operand;
      }
    }
    ExprPtr e = node(ExprKind::kUnary, where, {operand});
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
        // Parentheses leave no node of their own; the shape of the tree carries the grouping.
        return inner;
      }
      case Tok::kWord: {
        if (tok_.keyword != Cmd::kNone) {
          Cmd fn = in_context(tok_.keyword, Context::kValue);
          if (fn != Cmd::kNone) return value_function(fn);
          if (at_word(Cmd::kEval)) return string_value();
          // An unquoted keyword with no value meaning is refused here; the same word in quotes
          // arrives as a string token and is read below.
          fail(tok_, expected("an expression", {}));
        }
        char first = tok_.text[0];
        if (first >= '0' && first <= '9') {
          // A word such as 1st starts with a digit but is no number. It falls through to
          // string_value() and stays a text.
          if (std::optional<int32_t> n = word_number(tok_.text)) {
            advance();
            return number_expr(*n, where);
          }
        } else if (first == 'B') {
          // BIT3 becomes 8 here, while BIT40 is no constant and is read as an ordinary word.
          if (std::optional<int32_t> bit = bit_constant(tok_.text)) {
            advance();
            return number_expr(*bit, where);
          }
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
    Expr* e = arena_.make<Expr>();
    e->kind = ExprKind::kValue;
    e->function = fn;
    e->loc = here();
    advance();
    e->args = arena_.make_list<Arg>(static_cast<size_t>(info.shape.slots));
    // Without parentheses, expression arguments bind tightly
    // (BYTE_AT 4 + 1 is (BYTE_AT 4) + 1).
    bool parenthesised =
        !info.shape.items.empty() && info.shape.items.front().kind == ItemKind::kPunct;
    // If the shape opens with punctuation, its own parentheses bound the arguments and they are
    // read as full expressions.
    items(info.shape.items, e->args, info, false, !parenthesised);
    return e;
  }
};

}  // namespace

std::optional<Script> parse_script(std::string_view file_name, std::string_view text,
                                   ScriptKind kind, Diagnostics& diagnostics) {
  // The parser reads from the Script's own copy of the text because the tree keeps views into it.
  // The name, the text and the arena are held through pointers, so they keep their place when the
  // Script is returned.
  Script script;
  *script.file_name = std::string(file_name);
  *script.text = std::string(text);
  script.kind = kind;
  try {
    Parser parser(script.file_name.get(), *script.text, *script.arena, diagnostics, true);
    parser.script(script);
  } catch (const Stop&) {
    // Whatever was built before the error goes with the local Script; the caller gets the reports
    // and no partial tree.
    return std::nullopt;
  }
  return script;
}

bool parses_as_script(std::string_view file_name, std::string_view text, ScriptKind kind,
                      Diagnostics& diagnostics) {
  Script script;
  *script.file_name = std::string(file_name);
  script.kind = kind;
  try {
    // Reads the caller's text without copying it, since nothing built here outlives the call.
    // Warnings still go to `diagnostics` and do not make the answer false.
    Parser parser(script.file_name.get(), text, *script.arena, diagnostics, false);
    parser.script(script);
  } catch (const Stop&) {
    return false;
  }
  return true;
}

ScriptKind script_kind_of(std::string_view file_name) {
  size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return ScriptKind::kTp2;
  // The part after the last dot decides, in either case of letters: lib.v2.tph counts as TPH and
  // is read as actions. A name with no dot or another extension is taken for a TP2 file.
  std::string ext = latin1_upper(file_name.substr(dot + 1));
  if (ext == "TPA" || ext == "TPH") return ScriptKind::kTpa;
  if (ext == "TPP") return ScriptKind::kTpp;
  return ScriptKind::kTp2;
}

}  // namespace ulvas::tp2
