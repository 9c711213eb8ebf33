/*
 * Checks the parser by turning its syntax trees back into a compact prefix text and comparing that
 * text with expected strings. The show functions call one another down the tree, from a block to
 * its statements, their arguments and their expressions. The helpers actions, patches and
 * expression parse a snippet with a sink of their own and return the shown result, or the first
 * report if there is no tree, so a table row can expect either. Tests that look at locations,
 * reports, text pieces or components call the parser with a Diagnostics they keep. The last groups
 * compare the tree-less check with the full parse and pin how a file name gives its kind.
 */
#include "tp2/parser.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "base/overloaded.h"

namespace ulvas::tp2 {
namespace {

// A compact form of an expression: (op a b), numbers, "text", @N, #N.
std::string show(const Expr& e);
// Declared ahead because the functions are mutually recursive: show_block needs it for statements,
// and its definition comes back to show_block and show_args for nested blocks and arguments.
std::string show(const Stmt& s);

// An empty block still gives "{}", so a command that owns a block with nothing in it differs from
// one that has no block: COPY ~a~ ~b~ ends in {}, COPY_LARGE ~a~ ~b~ does not.
std::string show_block(const Block& block) {
  std::string out = "{";
  for (size_t i = 0; i < block.size(); ++i) out += (i ? " " : "") + show(block[i]);
  return out + "}";
}

// Puts a space before each argument, not between them, so callers append the result straight after
// a command's word and an empty list adds nothing. The expected strings depend on this spacing.
std::string show_args(const List<Arg>& args) {
  std::string out;
  for (const Arg& a : args) {
    out += ' ';
    switch (a.kind) {
      // An optional argument that was not written keeps its place as a bare _, so the later ones
      // stay countable: RINDEX (~a~ ~bab~) shows as (RINDEX _ _ "a" "bab" _). A real text _ can't
      // be confused with it, as texts are shown in quotes.
      case ArgKind::kAbsent: out += '_'; break;
      case ArgKind::kExpr:
      case ArgKind::kText:
      case ArgKind::kName:
      case ArgKind::kNumber: out += show(*a.value); break;
      // The brackets keep a list apart from single arguments and let an empty list show as [],
      // which is not the same as an absent argument's _.
      case ArgKind::kTexts: {
        out += '[';
        for (size_t i = 0; i < a.values.size(); ++i) out += (i ? " " : "") + show(*a.values[i]);
        out += ']';
        break;
      }
      case ArgKind::kBlock: out += show_block(a.block); break;
      case ArgKind::kWord: out += a.word; break;
      // Each group is itself a list of arguments, so this recurses. Nothing marks the border
      // between two groups: COPY with two pairs shows < "a" "b" "c" "d" >, which pins the contents
      // and their order but not where one group stops.
      case ArgKind::kGroups: {
        out += '<';
        for (const auto& g : a.groups) out += show_args(g);
        out += " >";
        break;
      }
    }
  }
  return out;
}

// Writes the operator or function first and puts parentheses around each operation, so the
// grouping the parser chose can be read directly. Operators and functions are printed through
// op_name and command_info, not as typed, which is why two spellings of one operator show alike: a
// || b and a OR b both begin with OR.
std::string show(const Expr& e) {
  switch (e.kind) {
    // Printed in decimal whatever base the source used: 0xff shows as 255 and 0b11 as 3. A number
    // the parser has already folded shows as its result, so BIT3 is 8.
    case ExprKind::kNumber: return std::to_string(e.number);
    // The raw text goes between quotes with no escaping, and the way it was delimited is dropped:
    // ~x~, "x" and a bare x all show as "x". A test that cares about the delimiters has to look at
    // the node's form itself.
    case ExprKind::kText: return "\"" + std::string(e.raw) + "\"";
    case ExprKind::kTraRef: return format("@%d", e.number);
    case ExprKind::kStrRef: return format("#%d", e.number);
    // The first child is the array's name, which may itself be an expression, and the rest are the
    // keys. The loop therefore starts at 1 and puts a space only from the second key on: $arr(~a~
    // %i%) gives $"arr"("a" "%i%").
    case ExprKind::kArray: {
      std::string out = "$" + show(*e.children[0]) + "(";
      for (size_t i = 1; i < e.children.size(); ++i) out += (i > 1 ? " " : "") + show(*e.children[i]);
      return out + ")";
    }
    case ExprKind::kEval: return "(EVAL " + show(*e.children[0]) + ")";
    case ExprKind::kJoin: return "(^ " + show(*e.children[0]) + " " + show(*e.children[1]) + ")";
    case ExprKind::kAtRef: return "(AT " + show(*e.children[0]) + ")";
    case ExprKind::kUnary: return "(" + std::string(op_name(e.op)) + " " + show(*e.children[0]) + ")";
    case ExprKind::kBinary:
      return "(" + std::string(op_name(e.op)) + " " + show(*e.children[0]) + " " +
             show(*e.children[1]) + ")";
    case ExprKind::kTernary:
      return "(? " + show(*e.children[0]) + " " + show(*e.children[1]) + " " +
             show(*e.children[2]) + ")";
    // No space is added after the word because show_args brings its own; a function without
    // arguments comes out as (SOURCE_SIZE). The parentheses are what tell it from a plain name,
    // which would show as "SOURCE_SIZE".
    case ExprKind::kValue:
      return "(" + std::string(command_info(e.function).word) + show_args(e.args) + ")";
  }
  return "?";
}


// For kIncrement and kDecrement the text stands alone after the target, although the source writes
// it in front: SET ++x shows as (SET "x" ++).
const char* assign_op_text(AssignOp op) {
  switch (op) {
    case AssignOp::kSet: return "=";
    case AssignOp::kAdd: return "+=";
    case AssignOp::kSub: return "-=";
    case AssignOp::kMul: return "*=";
    case AssignOp::kDiv: return "/=";
    case AssignOp::kBor: return "|=";
    case AssignOp::kBand: return "&=";
    case AssignOp::kIncrement: return "++";
    case AssignOp::kDecrement: return "--";
  }
  return "?";
}

// Handles both assignment statements and the assignments inside a for header. The latter have no
// command, so id is kNone and the word is empty, but the space after it stays: i = 0 shows as (
// "i" = 0). The length comes before the target, as in OUTER_SNPRINT 3 a ~abcdef~, and the value is
// null for ++ and --.
std::string show_assign(const Assign& a) {
  std::string out = "(" + std::string(a.id == Cmd::kNone ? "" : command_info(a.id).word);
  if (a.length) out += " " + show(*a.length);
  out += " " + show(*a.target) + " " + assign_op_text(a.op);
  if (a.value) out += " " + show(*a.value);
  return out + ")";
}

// A section with no entries leaves no trace, not even its keyword, and one with entries starts
// with its own space, so callers can simply join the sections. A parameter without a value shows
// as its name alone: INT_VAR a = 1 + 2 b gives INT_VAR "a"=(+ 1 2) "b".
std::string show_params(const char* section, const List<Param>& params) {
  if (params.empty()) return "";
  std::string out = std::string(" ") + section;
  for (const Param& p : params) {
    out += " " + show(*p.name);
    if (p.value) out += "=" + show(*p.value);
  }
  return out;
}

// The caller's name is there in each binding and comes first; the function's name follows only if
// it was written, so RET r = s gives "r"="s" and RET r gives "r". Definitions use the same type,
// with the declared name held as caller_name.
std::string show_rets(const char* section, const List<RetBinding>& rets) {
  if (rets.empty()) return "";
  std::string out = std::string(" ") + section;
  for (const RetBinding& r : rets) {
    out += " " + show(*r.caller_name);
    if (r.function_name) out += "=" + show(*r.function_name);
  }
  return out;
}

// One bracket for each case, with its values, optional guard and body. ANY belongs to a single
// value, not to the whole case, so it is printed in front of the value that carries it: 1 2 WHEN y
// BEGIN END ANY x > 1 BEGIN END gives [1 2 WHEN "y" {}] [ANY (> "x" 1) {}].
std::string show_cases(const List<MatchCase>& cases) {
  std::string out;
  for (const MatchCase& c : cases) {
    out += " [";
    for (size_t i = 0; i < c.values.size(); ++i) {
      out += (i ? " " : "") + std::string(c.values[i].any ? "ANY " : "") + show(*c.values[i].value);
    }
    if (c.guard) out += " WHEN " + show(*c.guard);
    out += " " + show_block(c.body) + "]";
  }
  return out;
}

// Picks the lambda by the type the node holds. There is no catch-all, so a node type added to the
// variant without a lambda here stops the build instead of being shown wrongly.
std::string show(const Stmt& s) {
  return std::visit(
      overloaded{
          [](const Command& c) {
            std::string out = "(" + std::string(command_info(c.id).word) + show_args(c.args);
            // Options come after the arguments wherever the source had them. CREATE ITM VERSION v1
            // ~new~ shows VERSION "v1" at the very end, behind the block.
            for (const OptionArg& o : c.options) {
              out += " " + std::string(command_info(o.id).word) + show_args(o.args);
            }
            return out + ")";
          },
          [](const If& n) {
            std::string out = "(" + std::string(command_info(n.id).word) + " " +
                              show(*n.condition) + " " + show_block(n.then_block);
            // Decided by the flag and not by the block being empty, so ELSE BEGIN END stays
            // visible as ELSE {}. An ELSE ACTION_IF chain needs no case of its own: the second IF
            // is the one statement of the else block.
            if (n.has_else) out += " ELSE " + show_block(n.else_block);
            return out + ")";
          },
          [](const Assign& a) { return show_assign(a); },
          [](const For& f) {
            std::string out = "(" + std::string(command_info(f.id).word) + " [";
            for (const Assign& a : f.init) out += show_assign(a);
            // A condition left out is a null pointer and shows as _, so OUTER_FOR (;;) gives [; _;
            // ]. Several assignments in the first or last part are written side by side with no
            // space, their parentheses being enough to separate them.
            out += "; " + (f.condition ? show(*f.condition) : std::string("_")) + "; ";
            for (const Assign& a : f.step) out += show_assign(a);
            return out + "] " + show_block(f.body) + ")";
          },
          [](const While& w) {
            return "(" + std::string(command_info(w.id).word) + " " + show(*w.condition) + " " +
                   show_block(w.body) + ")";
          },
          [](const ForEach& f) {
            std::string out = "(" + std::string(command_info(f.id).word) + " " + show(*f.variable) + " IN";
            for (const ExprPtr& e : f.items) out += " " + show(*e);
            return out + " " + show_block(f.body) + ")";
          },
          [](const PhpEach& p) {
            return "(" + std::string(command_info(p.id).word) + " " + show(*p.array) + " " +
                   show(*p.key) + " " + show(*p.value) + " " + show_block(p.body) + ")";
          },
          [](const BashFor& b) {
            return "(" + std::string(command_info(b.id).word) + " " + show(*b.directory) + " " +
                   show(*b.regexp) + " " + show_block(b.body) + ")";
          },
          [](const Match& m) {
            std::string out = "(" + std::string(command_info(m.id).word);
            // One node type serves both MATCH and TRY. The match form has a value to compare and
            // no body, the try form a null value and a body to run, so each part is printed only
            // if it is there.
            if (m.value) out += " " + show(*m.value);
            if (!m.body.empty()) out += " " + show_block(m.body);
            out += show_cases(m.cases);
            // The flag keeps an empty default apart from a missing one: PATCH_MATCH .. DEFAULT END
            // shows DEFAULT {}.
            if (m.has_default) out += " DEFAULT " + show_block(m.default_block);
            return out + ")";
          },
          [](const DefineArray& d) {
            std::string out = "(" + std::string(command_info(d.id).word) + " " + show(*d.name);
            for (const ExprPtr& e : d.values) out += " " + show(*e);
            return out + ")";
          },
          [](const DefineAssociativeArray& d) {
            std::string out = "(" + std::string(command_info(d.id).word) + " " + show(*d.name);
            for (const AssociativeEntry& e : d.entries) {
              out += " [";
              // The keys of one entry are joined by commas without spaces, while entries have a
              // bracket each, so a, b => ~ab~ c => d shows as ["a","b"=>"ab"] ["c"=>"d"] and can't
              // be taken for three entries.
              for (size_t i = 0; i < e.keys.size(); ++i) out += (i ? "," : "") + show(*e.keys[i]);
              out += "=>" + show(*e.value) + "]";
            }
            return out + ")";
          },
          [](const DefineFunction& f) {
            // The four sections are separate lists in the node and are printed in this fixed
            // order. The result therefore says what each section holds, not the order in which the
            // source wrote them.
            return "(" + std::string(command_info(f.id).word) + " " + show(*f.name) +
                   show_params("INT_VAR", f.int_vars) + show_params("STR_VAR", f.str_vars) +
                   show_rets("RET", f.rets) + show_rets("RET_ARRAY", f.ret_arrays) + " " +
                   show_block(f.body) + ")";
          },
          [](const Call& c) {
            return "(" + std::string(command_info(c.id).word) + " " + show(*c.name) +
                   show_params("INT_VAR", c.int_vars) + show_params("STR_VAR", c.str_vars) +
                   show_rets("RET", c.rets) + show_rets("RET_ARRAY", c.ret_arrays) + ")";
          },
          [](const Include& i) {
            std::string out = "(" + std::string(command_info(i.id).word);
            // Here EVALUATE_BUFFER is a flag of the node and not an entry in a list of options, so
            // it is printed by hand, in front of the files.
            if (i.evaluate_buffer) out += " EVALUATE_BUFFER";
            for (const ExprPtr& e : i.files) out += " " + show(*e);
            return out + ")";
          },
          [](const InlineFile& f) {
            // The bars fence in the contents so that line ends and emptiness can be seen: an empty
            // inline file shows as ||, and the last newline of a filled one stands just before the
            // closing bar.
            return "(<<<<<<<< " + std::string(f.name) + " |" + std::string(f.content) + "|)";
          },
      },
      s.node);
}

// The first error's report, for failure messages.
std::string first_report(const Diagnostics& d) {
  // Gives a fixed text when nothing was reported, since indexing an empty list would be undefined
  // and a failed parse without a report should still leave a readable message.
  return d.all().empty() ? std::string("no report") : d.all()[0].text();
}

// The statements of a TPA (or TPP) text, shown.
std::string actions(std::string_view text, ScriptKind kind = ScriptKind::kTpa) {
  // A failed parse comes back as a string beginning with ERROR instead of failing the test here,
  // so a table can list an error as an expected result; the row with SET inside
  // DEFINE_ACTION_MACRO does so. The kind is passed on its own and the name stays t.tpa, even for
  // patches. The statements of such a file are found in the script's header, as it has no
  // components.
  Diagnostics d(false);
  std::optional<Script> s = parse_script("t.tpa", text, kind, d);
  if (!s) return "ERROR " + first_report(d);
  return show_block(s->header);
}
std::string patches(std::string_view text) { return actions(text, ScriptKind::kTpp); }

// The value of OUTER_SET x = EXPR, shown.
std::string expression(std::string_view text) {
  // Wraps the text in an assignment because an expression is not a file by itself, then cuts the
  // wrapping off the shown result. For 1 + 2 * 3 the shown text has 33 characters: the prefix
  // takes 18, the closing )} takes 2, and the 13 between them are (+ 1 (* 2 3)).
  std::string shown = actions("OUTER_SET x = " + std::string(text));
  std::string prefix = "{(OUTER_SET \"x\" = ";
  // Searching backwards from position 0 can match only at the start, so this asks whether the text
  // begins with the prefix. If not, the parse failed or gave another statement, and the whole text
  // is returned so that the mismatch shows it.
  if (shown.rfind(prefix, 0) != 0) return shown;
  return shown.substr(prefix.size(), shown.size() - prefix.size() - 2);
}

// One table row: the source and the exact text expected for it. The error test uses the same type,
// with the full report as the expected text.
struct Case {
  const char* text;
  const char* shown;
};

// Pins how operators group and how their spellings fold together. Equal operators group to the
// left, so 10 - 4 - 3 is (10 - 4) - 3, while a chain of ? : groups to the right. As in C,
// comparison binds tighter than BAND and + tighter than a shift: a BAND 4 = 4 is a BAND (4 = 4),
// and 1 << 2 + 1 shifts by 3. NOT takes the whole string comparison after it but stops before AND.
// A minus before a number is folded into it, one before a name stays an operation, and 0xFFFFFFFF
// wraps to -1.
TEST(Tp2Parser, ExpressionPrecedence) {
  const Case cases[] = {
      {"1 + 2 * 3", "(+ 1 (* 2 3))"},
      {"(1 + 2) * 3", "(* (+ 1 2) 3)"},
      {"10 - 4 - 3", "(- (- 10 4) 3)"},
      {"2 ** 3 * 4", "(* (** 2 3) 4)"},
      {"a OR b AND c", "(OR \"a\" (AND \"b\" \"c\"))"},
      {"a AND b OR c", "(OR (AND \"a\" \"b\") \"c\")"},
      {"a || b && c", "(OR \"a\" (AND \"b\" \"c\"))"},
      {"a = 1 AND b != 2", "(AND (= \"a\" 1) (!= \"b\" 2))"},
      {"a BAND 4 = 4", "(BAND \"a\" (= 4 4))"},
      {"1 << 2 + 1", "(BLSL 1 (+ 2 1))"},
      {"x BOR BIT3 BXOR 1", "(BXOR (BOR \"x\" 8) 1)"},
      {"a < b ? 1 : 2", "(? (< \"a\" \"b\") 1 2)"},
      {"a ? b : c ? d : e", "(? \"a\" \"b\" (? \"c\" \"d\" \"e\"))"},
      {"- 5 + 1", "(+ -5 1)"},
      {"-x * 2", "(* (- \"x\") 2)"},
      {"BNOT 0 BAND 0xff", "(BAND (BNOT 0) 255)"},
      {"ABS -3", "(ABS -3)"},
      {"NOT a AND b", "(AND (NOT \"a\") \"b\")"},
      {"NOT ~a~ STR_EQ ~b~", "(NOT (STRING_EQUAL_CASE \"a\" \"b\"))"},
      {"!FILE_EXISTS_IN_GAME ~x.itm~", "(NOT (FILE_EXISTS_IN_GAME \"x.itm\"))"},
      {"~%a%~ STRING_COMPARE_CASE ~b~ = 0", "(= (STRING_COMPARE_CASE \"%a%\" \"b\") 0)"},
      {"a MODULO 3 REM 2", "(REM (MODULO \"a\" 3) 2)"},
      {"x BLSR 2 BASR 1", "(BASR (BLSR \"x\" 2) 1)"},
      {"a >= 0x10 AND a <= 0b11 OR a > 0o7", "(OR (AND (>= \"a\" 16) (<= \"a\" 3)) (> \"a\" 7))"},
      {"1_000 + 0xFFFFFFFF", "(+ 1000 -1)"},
      {"a == b", "(= \"a\" \"b\")"},
      {"x & 1 | 2", "(BOR (BAND \"x\" 1) 2)"},
      {"x ^^ 3", "(BXOR \"x\" 3)"},
      {"x STRING_MATCHES_REGEXP ~a.*~", "(STRING_MATCHES_REGEXP \"x\" \"a.*\")"},
      {"x STRING_COMPARE_REGEXP ~a~", "(STRING_MATCHES_REGEXP \"x\" \"a\")"},
      {"x STRING_CONTAINS_REGEXP ~a~", "(STRING_CONTAINS_REGEXP \"x\" \"a\")"},
      {"x STR_CMP y", "(STRING_COMPARE_CASE \"x\" \"y\")"},
      {"x STRING_EQUAL y", "(STRING_EQUAL \"x\" \"y\")"},
      {"x STRING_COMPARE y", "(STRING_COMPARE \"x\" \"y\")"},
  };
  // Uses EXPECT and not ASSERT so one wrong row doesn't hide the rows after it; the source text is
  // added to the message to tell which row failed.
  for (const Case& c : cases) EXPECT_EQ(expression(c.text), c.shown) << c.text;
}

// Pins how much each function takes as its operands. A bare operand ends before the next operator,
// so BYTE_AT 4 + 1 adds 1 to the value read, while SLONG_AT (0x10 + x) needs its parentheses to
// compute the offset. Flags have fixed places, hence the _ marks in the INDEX rows. A number where
// a text is expected stays text, as the "3" of MOD_IS_INSTALLED shows. BIT31 is the sign bit of a
// 32-bit number, so it shows as -2147483648.
TEST(Tp2Parser, ValueFunctions) {
  const Case cases[] = {
      {"VARIABLE_IS_SET $a(~k~)", "(VARIABLE_IS_SET $\"a\"(\"k\"))"},
      {"VARIABLE_IS_SET x", "(VARIABLE_IS_SET \"x\")"},
      {"IS_AN_INT %v%", "(IS_AN_INT \"%v%\")"},
      {"STRING_LENGTH ~abc~ + 1", "(+ (STRING_LENGTH \"abc\") 1)"},
      {"FILE_EXISTS ~a/b.txt~", "(FILE_EXISTS \"a/b.txt\")"},
      {"FILE_SIZE ~a~ 100", "(FILE_SIZE \"a\" 100)"},
      {"FILE_CONTAINS ~a~ ~re~", "(FILE_CONTAINS \"a\" \"re\")"},
      {"FILE_CONTAINS_EVALUATED (~a~ ~re~)", "(FILE_CONTAINS_EVALUATED \"a\" \"re\")"},
      {"FILE_MD5 ~a~ ~0123~", "(FILE_MD5 \"a\" \"0123\")"},
      {"GAME_IS ~bg2ee eet~", "(GAME_IS \"bg2ee eet\")"},
      {"GAME_INCLUDES ~tob~", "(GAME_INCLUDES \"tob\")"},
      {"ENGINE_IS ~bg2~", "(ENGINE_IS \"bg2\")"},
      {"MOD_IS_INSTALLED ~setup-x.tp2~ 3", "(MOD_IS_INSTALLED \"setup-x.tp2\" \"3\")"},
      {"IDS_OF_SYMBOL (~spell~ ~WIZARD_X~)", "(IDS_OF_SYMBOL \"spell\" \"WIZARD_X\")"},
      {"RESOLVE_STR_REF (@12)", "(RESOLVE_STR_REF @12)"},
      {"RESOLVE_STR_REF ((AT ~x~))", "(RESOLVE_STR_REF (AT \"x\"))"},
      {"SOURCE_SIZE - 4", "(- (SOURCE_SIZE) 4)"},
      {"BUFFER_LENGTH", "(BUFFER_LENGTH)"},
      {"THIS + 1", "(+ (THIS) 1)"},
      {"INDEX (CASE_INSENSITIVE EXACT_MATCH ~a~ ~bab~ 1)",
       "(INDEX CASE_INSENSITIVE EXACT_MATCH \"a\" \"bab\" 1)"},
      {"RINDEX (~a~ ~bab~)", "(RINDEX _ _ \"a\" \"bab\" _)"},
      {"INDEX_BUFFER (EVALUATE_REGEXP ~x~)", "(INDEX_BUFFER _ EVALUATE_REGEXP \"x\" _)"},
      {"RINDEX_BUFFER (~x~ 10)", "(RINDEX_BUFFER _ _ \"x\" 10)"},
      {"BIT0 + BIT31", "(+ 1 -2147483648)"},
      {"TRA_ENTRY_EXISTS (@5 ~a.tra~ ~b.tra~)", "(TRA_ENTRY_EXISTS @5 [\"a.tra\" \"b.tra\"])"},
      {"BYTE_AT 4 + 1", "(+ (BYTE_AT 4) 1)"},
      {"SLONG_AT (0x10 + x)", "(SLONG_AT (+ 16 \"x\"))"},
      {"STATE_WHICH_SAYS 5 IN ~a.tra~ FROM ~dlg~", "(STATE_WHICH_SAYS \"5\" \"a.tra\" \"dlg\")"},
      {"STATE_WHICH_SAYS #5 FROM ~dlg~", "(STATE_WHICH_SAYS #5 _ \"dlg\")"},
      {"RANDOM (1 10)", "(RANDOM 1 10)"},
      {"DIRECTORY_EXISTS ~d~ AND RESOURCE_CONTAINS ~a.bcs~ ~x~",
       "(AND (DIRECTORY_EXISTS \"d\") (RESOURCE_CONTAINS \"a.bcs\" \"x\"))"},
      {"NEXT_STRREF", "(NEXT_STRREF)"},
      {"ID_OF_LABEL ~x.tp2~ ~lab~", "(ID_OF_LABEL \"x.tp2\" \"lab\")"},
      {"VALID_SCRIPT_TRIGGERS ~x~ + VALID_SCRIPT_ACTIONS ~y~",
       "(+ (VALID_SCRIPT_TRIGGERS \"x\") (VALID_SCRIPT_ACTIONS \"y\"))"},
      {"NAME1 + DESC", "(+ \"NAME1\" \"DESC\")"},
      {"$arr(~a~ %i%) * 2", "(* $\"arr\"(\"a\" \"%i%\") 2)"},
      {"@5", "@5"},
      {"#-3", "#-3"},
  };
  // These go through the same wrapping as the precedence rows, so a function that took one token
  // too many or too few changes the shown text or turns the row into an error.
  for (const Case& c : cases) EXPECT_EQ(expression(c.text), c.shown) << c.text;
}

// Covers the ways to write a string and the targets an assignment accepts. Joining with ^ groups
// to the left. The five-tilde form may hold ~ and " itself, and as the output does not escape
// them, the expected text looks unbalanced there. Targets can be bare, quoted, built by EVAL or an
// array element whose name is again any of these.
TEST(Tp2Parser, StringFormsAndInterpolation) {
  const Case cases[] = {
      {"OUTER_SPRINT a ~x~ ^ \"y\" ^ %z%", "{(OUTER_SPRINT \"a\" = (^ (^ \"x\" \"y\") \"%z%\"))}"},
      {"OUTER_SPRINT a ~~~~~t~i\"l~~~~~", "{(OUTER_SPRINT \"a\" = \"t~i\"l\")}"},
      {"OUTER_SPRINT a @-3", "{(OUTER_SPRINT \"a\" = @-3)}"},
      {"OUTER_SPRINT a #12", "{(OUTER_SPRINT \"a\" = #12)}"},
      {"OUTER_SPRINT a EVAL ~%b%~", "{(OUTER_SPRINT \"a\" = (EVAL \"%b%\"))}"},
      {"OUTER_SPRINT a (AT ~x~)", "{(OUTER_SPRINT \"a\" = (AT \"x\"))}"},
      {"OUTER_SPRINT a %MOD_FOLDER%/lib/x.tpa", "{(OUTER_SPRINT \"a\" = \"%MOD_FOLDER%/lib/x.tpa\")}"},
      {"OUTER_TEXT_SPRINT MOD_FOLDER ~x~", "{(OUTER_TEXT_SPRINT \"MOD_FOLDER\" = \"x\")}"},
      {"OUTER_SET EVAL ~%p%_count~ = 3", "{(OUTER_SET (EVAL \"%p%_count\") = 3)}"},
      {"OUTER_SET $\"arr\"(~k~) = 1", "{(OUTER_SET $\"arr\"(\"k\") = 1)}"},
      {"OUTER_SET $EVAL ~%a%~(k) = 1", "{(OUTER_SET $(EVAL \"%a%\")(\"k\") = 1)}"},
      {"OUTER_SET \"quoted\" = 2", "{(OUTER_SET \"quoted\" = 2)}"},
      {"OUTER_SNPRINT 3 a ~abcdef~", "{(OUTER_SNPRINT 3 \"a\" = \"abcdef\")}"},
  };
  for (const Case& c : cases) EXPECT_EQ(actions(c.text), c.shown) << c.text;

  // A text is split once into literal runs and %name% references; a % that
  // does not close a name stays literal text.
  Diagnostics d(false);
  // The shown form prints only the raw text, so the split into pieces has to be read from the
  // node. The sample mixes one good reference with an empty pair %%, percent signs that have a
  // space between them and a %d that is never closed.
  auto s = parse_script("t.tpa", "PRINT ~a %b% c%% 50% %d~", ScriptKind::kTpa, d);
  ASSERT_TRUE(s) << first_report(d);
  // The steps rely on the tree's shape: PRINT is a plain Command whose first argument is the text.
  // If the node held another type, std::get would throw and the test would fail here.
  const Expr& text = *std::get<Command>(s->header[0].node).args[0].value;
  EXPECT_EQ(text.form, TextForm::kTilde);
  // True marks a reference, stored without its percent signs. Everything after %b% must come out
  // as one literal run, not as several pieces cut at each stray percent sign.
  std::vector<TextPiece> expected = {{"a ", false}, {"b", true}, {" c%% 50% %d", false}};
  // Copied into a vector so that both sides have the same type and can be compared as a whole,
  // including the number of pieces.
  EXPECT_EQ(std::vector<TextPiece>(text.pieces.begin(), text.pieces.end()), expected);
}

// Pins the place of each argument and where each action ends. Several rows put two actions side by
// side because lists have no closing word: MKDIR ~a~ ~b~ DISABLE_FROM_KEY ~c.bcs~ must end the
// first list at the keyword. The patches after COPY need no BEGIN either and are gathered until a
// word that is not a patch, such as BUT_ONLY. Short forms show under their full name, EXTEND as
// EXTEND_BOTTOM. STRING_SET keeps its number as the text "5", whereas STRING_SET_EVALUATE reads an
// expression.
TEST(Tp2Parser, ActionShapes) {
  const Case cases[] = {
      {"COPY ~a~ ~b~ ~c~ ~d~ WRITE_BYTE 0 1 BUT_ONLY IF_EXISTS",
       "{(COPY _ < \"a\" \"b\" \"c\" \"d\" > {(WRITE_BYTE 0 1)} BUT_ONLY IF_EXISTS)}"},
      {"COPY + ~a~ ~b~", "{(COPY + < \"a\" \"b\" > {})}"},
      {"COPY_EXISTING - sw1h01.itm override UNLESS ~x~ IF ~y~ IF_SIZE_IS 10",
       "{(COPY_EXISTING - < \"sw1h01.itm\" \"override\" > {} UNLESS \"x\" IF \"y\" IF_SIZE_IS 10)}"},
      {"COPY_EXISTING_REGEXP GLOB ~^.+\\.itm$~ ~override~ SAY NAME1 @1",
       "{(COPY_EXISTING_REGEXP _ < \"^.+\\.itm$\" \"override\" > {(SAY \"NAME1\" @1 _)} GLOB)}"},
      {"COPY_LARGE ~a~ ~b~", "{(COPY_LARGE _ < \"a\" \"b\" >)}"},
      {"CREATE ITM VERSION v1 ~new~ WRITE_LONG 0 1",
       "{(CREATE \"ITM\" \"new\" {(WRITE_LONG 0 1)} VERSION \"v1\")}"},
      {"MOVE ~a~ ~b~", "{(MOVE _ < \"a\" \"b\" >)}"},
      {"DELETE + ~a~ ~b~", "{(DELETE + [\"a\" \"b\"])}"},
      {"MKDIR ~a~ ~b~ DISABLE_FROM_KEY ~c.bcs~",
       "{(MKDIR [\"a\" \"b\"]) (DISABLE_FROM_KEY [\"c.bcs\"])}"},
      {"COMPILE EVALUATE_BUFFER ~a.d~ ~b.baf~ USING ~x.tra~",
       "{(COMPILE [\"a.d\" \"b.baf\"] EVALUATE_BUFFER USING [\"x.tra\"])}"},
      {"EXTEND_TOP ~a.bcs~ ~b.baf~ EVALUATE_BUFFER",
       "{(EXTEND_TOP \"a.bcs\" [\"b.baf\"] {} EVALUATE_BUFFER)}"},
      {"EXTEND ~a.bcs~ ~b.baf~", "{(EXTEND_BOTTOM \"a.bcs\" [\"b.baf\"] {})}"},
      {"APPEND ~spell.ids~ ~3000 X~ UNLESS ~X~ KEEP_CRLF",
       "{(APPEND _ \"spell.ids\" \"3000 X\" UNLESS \"X\" KEEP_CRLF)}"},
      {"APPEND_OUTER + ~a~ ~b~", "{(APPEND_OUTER + \"a\" \"b\")}"},
      {"APPEND_COL ~a.2da~ ~x y~ 2", "{(APPEND_COL \"a.2da\" \"x y\" 2)}"},
      {"ADD_JOURNAL TITLE (@1) EXISTING @2 @3 USING ~a.tra~",
       "{(ADD_JOURNAL [@2 @3] TITLE @1 EXISTING USING [\"a.tra\"])}"},
      {"ADD_SPELL ~a.spl~ 2 3 WIZARD_X SAY NAME1 @1",
       "{(ADD_SPELL \"a.spl\" 2 3 \"WIZARD_X\" {(SAY \"NAME1\" @1 _)})}"},
      {"ADD_PROJECTILE ~a.pro~", "{(ADD_PROJECTILE \"a.pro\" _)}"},
      {"STRING_SET 5 @1 6 ~x~ USING ~a.tra~", "{(STRING_SET < \"5\" @1 \"6\" \"x\" > USING [\"a.tra\"])}"},
      {"STRING_SET_EVALUATE x + 1 ~t~", "{(STRING_SET_EVALUATE < (+ \"x\" 1) \"t\" >)}"},
      {"ACTION_GET_STRREF 5 name", "{(ACTION_GET_STRREF 5 \"name\")}"},
      {"AT_NOW ~cmd~ EXACT AT_EXIT ~x~", "{(AT_NOW \"cmd\" EXACT) (AT_EXIT \"x\")}"},
      {"ALTER_TLK_LIST REPLACE_TEXTUALLY ~a~ ~b~ ALTER_TLK_LIST 5 list SET x = 1",
       "{(ALTER_TLK_LIST [] {(REPLACE_TEXTUALLY \"a\" \"b\" _)}) (ALTER_TLK_LIST [\"5\" \"list\"] "
       "{(SET \"x\" = 1)})}"},
      {"ALTER_TLK_RANGE 1 2 ALTER_TLK", "{(ALTER_TLK_RANGE 1 2 {}) (ALTER_TLK {})}"},
      {"PRINT @1 LOG ~x~ WARN ~y~ FAIL ~z~ ABORT ~w~ SILENT VERBOSE",
       "{(PRINT @1) (LOG \"x\") (WARN \"y\") (FAIL \"z\") (ABORT \"w\") (SILENT) (VERBOSE)}"},
      {"ACTION_READLN x ACTION_TO_LOWER x ACTION_TO_UPPER y",
       "{(ACTION_READLN \"x\") (ACTION_TO_LOWER \"x\") (ACTION_TO_UPPER \"y\")}"},
      {"ACTION_CLEAR_ARRAY a ACTION_SORT_ARRAY_INDICES a NUMERICALLY",
       "{(ACTION_CLEAR_ARRAY \"a\") (ACTION_SORT_ARRAY_INDICES \"a\" NUMERICALLY)}"},
      {"WITH_SCOPE BEGIN OUTER_SET a = 1 END", "{(WITH_SCOPE {(OUTER_SET \"a\" = 1)})}"},
      {"WITH_TRA ~a.tra~ ~b.tra~ BEGIN PRINT @1 END", "{(WITH_TRA [\"a.tra\" \"b.tra\"] {(PRINT @1)})}"},
      {"LOAD_TRA ~a.tra~", "{(LOAD_TRA [\"a.tra\"])}"},
      {"OUTER_PATCH ~abc~ BEGIN REPLACE_TEXTUALLY ~a~ ~b~ END",
       "{(OUTER_PATCH \"abc\" {(REPLACE_TEXTUALLY \"a\" \"b\" _)})}"},
      {"OUTER_PATCH_SAVE s ~abc~ BEGIN END", "{(OUTER_PATCH_SAVE \"s\" \"abc\" {})}"},
      {"OUTER_INNER_PATCH_SAVE s ~abc~ BEGIN END", "{(OUTER_INNER_PATCH_SAVE \"s\" \"abc\" {})}"},
      {"GET_FILE_ARRAY arr ~dir~ ~.*\\.itm~", "{(GET_FILE_ARRAY \"arr\" \"dir\" \".*\\.itm\")}"},
      {"GET_DIRECTORY_ARRAY arr ~dir~", "{(GET_DIRECTORY_ARRAY \"arr\" \"dir\" _)}"},
      {"ADD_MUSIC ~m~ ~m.mus~ ADD_KIT a b c d e f g h i j k l m n SAY @1 SAY @2 SAY @3",
       "{(ADD_MUSIC \"m\" \"m.mus\") (ADD_KIT \"a\" \"b\" \"c\" \"d\" \"e\" \"f\" \"g\" \"h\" \"i\" "
       "\"j\" \"k\" \"l\" \"m\" \"n\" @1 @2 @3)}"},
      {"REQUIRE_FILE ~a~ @1 FORBID_FILE ~b~ ~no~", "{(REQUIRE_FILE \"a\" @1) (FORBID_FILE \"b\" \"no\")}"},
      {"CLEAR_IDS_MAP RANDOM_SEED 5 UNINSTALL ~x.tp2~ 3",
       "{(CLEAR_IDS_MAP) (RANDOM_SEED 5) (UNINSTALL \"x.tp2\" \"3\")}"},
      {"MAKE_BIFF ~b~ BEGIN ~a~ ~c~ END", "{(MAKE_BIFF \"b\" [\"a\" \"c\"])}"},
  };
  for (const Case& c : cases) EXPECT_EQ(actions(c.text), c.shown) << c.text;
}

// Pins blocks, loops, arrays, functions and includes for actions, along with a few patch
// definitions. A word that is also a value function is a plain name when it is assigned to, as
// OUTER_SET SOURCE_SIZE = 1 shows. Array items stay texts, so 3 becomes "3". SET is a patch and is
// refused inside an action macro, while LOCAL_SET is accepted in both kinds of macro. In that
// error the columns count from 1 and include both ends: SET stands at 29-31 after 28 characters.
TEST(Tp2Parser, ControlFlowVariablesArraysFunctions) {
  const Case cases[] = {
      {"ACTION_IF a THEN BEGIN PRINT ~x~ END", "{(ACTION_IF \"a\" {(PRINT \"x\")})}"},
      {"ACTION_IF a BEGIN END ELSE BEGIN PRINT ~y~ END",
       "{(ACTION_IF \"a\" {} ELSE {(PRINT \"y\")})}"},
      {"ACTION_IF a BEGIN END ELSE ACTION_IF b BEGIN END ELSE BEGIN END",
       "{(ACTION_IF \"a\" {} ELSE {(ACTION_IF \"b\" {} ELSE {})})}"},
      {"OUTER_SET a += 2 OUTER_SET b -= 1 OUTER_SET c *= 3 OUTER_SET d /= 4",
       "{(OUTER_SET \"a\" += 2) (OUTER_SET \"b\" -= 1) (OUTER_SET \"c\" *= 3) (OUTER_SET \"d\" /= 4)}"},
      {"OUTER_SET SOURCE_SIZE = 1", "{(OUTER_SET \"SOURCE_SIZE\" = 1)}"},
      {"OUTER_FOR (i = 0; i < 3; ++i) BEGIN END", "{(OUTER_FOR [( \"i\" = 0); (< \"i\" 3); ( \"i\" ++)] {})}"},
      {"OUTER_FOR (;;) BEGIN END", "{(OUTER_FOR [; _; ] {})}"},
      {"OUTER_FOR (i = 0 j = 1; i < j; i += 2 --j) BEGIN END",
       "{(OUTER_FOR [( \"i\" = 0)( \"j\" = 1); (< \"i\" \"j\"); ( \"i\" += 2)( \"j\" --)] {})}"},
      {"OUTER_WHILE x > 0 BEGIN OUTER_SET x -= 1 END",
       "{(OUTER_WHILE (> \"x\" 0) {(OUTER_SET \"x\" -= 1)})}"},
      {"ACTION_FOR_EACH f IN a ~b~ %c% BEGIN END", "{(ACTION_FOR_EACH \"f\" IN \"a\" \"b\" \"%c%\" {})}"},
      {"ACTION_PHP_EACH arr AS _ => v BEGIN END", "{(ACTION_PHP_EACH \"arr\" \"_\" \"v\" {})}"},
      {"ACTION_BASH_FOR ~dir~ ~.*~ BEGIN END", "{(ACTION_BASH_FOR \"dir\" \".*\" {})}"},
      {"ACTION_MATCH x WITH 1 2 WHEN y BEGIN END ANY x > 1 BEGIN END DEFAULT PRINT ~d~ END",
       "{(ACTION_MATCH \"x\" [1 2 WHEN \"y\" {}] [ANY (> \"x\" 1) {}] DEFAULT {(PRINT \"d\")})}"},
      {"ACTION_TRY FAIL ~x~ WITH ~.*x.*~ BEGIN END DEFAULT ACTION_RERAISE END",
       "{(ACTION_TRY {(FAIL \"x\")} [\".*x.*\" {}] DEFAULT {(ACTION_RERAISE)})}"},
      {"ACTION_DEFINE_ARRAY a BEGIN x ~y~ 3 END", "{(ACTION_DEFINE_ARRAY \"a\" \"x\" \"y\" \"3\")}"},
      {"ACTION_DEFINE_ASSOCIATIVE_ARRAY m BEGIN a, b => ~ab~ c => d END",
       "{(ACTION_DEFINE_ASSOCIATIVE_ARRAY \"m\" [\"a\",\"b\"=>\"ab\"] [\"c\"=>\"d\"])}"},
      {"DEFINE_ACTION_FUNCTION f INT_VAR a = 0 \"b\" = 1 STR_VAR s = ~~ RET r RET_ARRAY arr BEGIN END",
       "{(DEFINE_ACTION_FUNCTION \"f\" INT_VAR \"a\"=0 \"b\"=1 STR_VAR \"s\"=\"\" RET \"r\" "
       "RET_ARRAY \"arr\" {})}"},
      {"DEFINE_PATCH_FUNCTION ~f~ BEGIN SET x = 1 END", "{(DEFINE_PATCH_FUNCTION \"f\" {(SET \"x\" = 1)})}"},
      {"DEFINE_DIMORPHIC_FUNCTION f RET r BEGIN END", "{(DEFINE_DIMORPHIC_FUNCTION \"f\" RET \"r\" {})}"},
      {"DEFINE_ACTION_MACRO m BEGIN LOCAL_SET x = 1 LOCAL_SPRINT y ~a~ END",
       "{(DEFINE_ACTION_MACRO \"m\" {(LOCAL_SET \"x\" = 1) (LOCAL_SPRINT \"y\" = \"a\")})}"},
      {"DEFINE_ACTION_MACRO m BEGIN SET x = 1 END",
       "ERROR [t.tpa] PARSE ERROR at line 1 column 29-31\nNear Text: SET\n\tsyntax error: "
       "expected END (DEFINE_ACTION_MACRO n BEGIN A END)\n"},
      {"DEFINE_PATCH_MACRO m BEGIN LOCAL_SET x = 1 LOCAL_SPRINT y ~a~ END",
       "{(DEFINE_PATCH_MACRO \"m\" {(LOCAL_SET \"x\" = 1) (LOCAL_SPRINT \"y\" = \"a\")})}"},
      {"LAF f INT_VAR a = 1 + 2 b STR_VAR s = EVAL ~%x%~ t RET r = s RET_ARRAY arr END",
       "{(LAUNCH_ACTION_FUNCTION \"f\" INT_VAR \"a\"=(+ 1 2) \"b\" STR_VAR \"s\"=(EVAL \"%x%\") "
       "\"t\" RET \"r\"=\"s\" RET_ARRAY \"arr\")}"},
      {"LAF %fn% END LAUNCH_ACTION_FUNCTION \"g\" END",
       "{(LAUNCH_ACTION_FUNCTION \"%fn%\") (LAUNCH_ACTION_FUNCTION \"g\")}"},
      {"LAM m LAUNCH_ACTION_MACRO n", "{(LAUNCH_ACTION_MACRO \"m\") (LAUNCH_ACTION_MACRO \"n\")}"},
      {"INCLUDE ~a.tpa~ ~b.tph~ REINCLUDE EVALUATE_BUFFER ~c.tpa~ ACTION_INCLUDE ~d~",
       "{(INCLUDE \"a.tpa\" \"b.tph\") (REINCLUDE EVALUATE_BUFFER \"c.tpa\") (ACTION_INCLUDE \"d\")}"},
  };
  for (const Case& c : cases) EXPECT_EQ(actions(c.text), c.shown) << c.text;
}

// Patches often put two expressions next to each other with nothing between them, and these rows
// fix where the first one stops. WRITE_BYTE 0x10 -1 has two operands, 16 and -1, while WRITE_SHORT
// x - 1 2 writes 2 at x - 1. The two ways of giving a length to WRITE_ASCII fill different places:
// #8 gives 8 _ and (4) gives _ 4. A named GET_OFFSET_ARRAY leaves six places absent, the numeric
// form fills all seven. Sound names in brackets after SAY are accepted but don't appear in the
// shown text.
TEST(Tp2Parser, PatchShapes) {
  const Case cases[] = {
      {"SET x = 1 SET ++x", "{(SET \"x\" = 1) (SET \"x\" ++)}"},
      {"SET x |= 4 SET y &= BNOT 1", "{(SET \"x\" |= 4) (SET \"y\" &= (BNOT 1))}"},
      {"SPRINT $a(k) ~v~ TEXT_SPRINT t ~%x%~", "{(SPRINT $\"a\"(\"k\") = \"v\") (TEXT_SPRINT \"t\" = \"%x%\")}"},
      {"PATCH_IF x BEGIN END ELSE PATCH_IF y THEN BEGIN END",
       "{(PATCH_IF \"x\" {} ELSE {(PATCH_IF \"y\" {})})}"},
      {"FOR (i = 0; i < 2; i += 1) BEGIN END WHILE x BEGIN END",
       "{(FOR [( \"i\" = 0); (< \"i\" 2); ( \"i\" += 1)] {}) (WHILE \"x\" {})}"},
      {"PATCH_FOR_EACH x IN 1 2 BEGIN END PHP_EACH a AS k => v BEGIN END",
       "{(PATCH_FOR_EACH \"x\" IN \"1\" \"2\" {}) (PHP_EACH \"a\" \"k\" \"v\" {})}"},
      {"PATCH_MATCH ~%s%~ WITH ~a~ BEGIN END DEFAULT END", "{(PATCH_MATCH \"%s%\" [\"a\" {}] DEFAULT {})}"},
      {"PATCH_TRY SET x = 1 WITH DEFAULT PATCH_RERAISE END",
       "{(PATCH_TRY {(SET \"x\" = 1)} DEFAULT {(PATCH_RERAISE)})}"},
      {"LPF f INT_VAR a = 1 END LPM m", "{(LAUNCH_PATCH_FUNCTION \"f\" INT_VAR \"a\"=1) (LAUNCH_PATCH_MACRO \"m\")}"},
      {"PATCH_INCLUDE ~a.tpp~ PATCH_REINCLUDE ~b.tpp~", "{(PATCH_INCLUDE \"a.tpp\") (PATCH_REINCLUDE \"b.tpp\")}"},
      {"PATCH_PRINT ~a~ PATCH_LOG ~b~ PATCH_WARN ~c~ PATCH_FAIL ~d~ PATCH_SILENT PATCH_VERBOSE",
       "{(PATCH_PRINT \"a\") (PATCH_LOG \"b\") (PATCH_WARN \"c\") (PATCH_FAIL \"d\") (PATCH_SILENT) (PATCH_VERBOSE)}"},
      {"PATCH_READLN x PATCH_WITH_SCOPE BEGIN END PATCH_WITH_TRA ~a~ BEGIN END",
       "{(PATCH_READLN \"x\") (PATCH_WITH_SCOPE {}) (PATCH_WITH_TRA [\"a\"] {})}"},
      {"READ_LONG 0x64 off READ_SHORT off + 2 n ELSE 0 READ_SBYTE 1 b",
       "{(READ_LONG 100 \"off\" _) (READ_SHORT (+ \"off\" 2) \"n\" 0) (READ_SBYTE 1 \"b\" _)}"},
      {"READ_ASCII 8 name (8) NULL READ_ASCII 0 s ELSE ~~", "{(READ_ASCII 8 \"name\" _ 8 NULL) (READ_ASCII 0 \"s\" \"\" _ _)}"},
      {"READ_STRREF NAME1 n", "{(READ_STRREF \"NAME1\" \"n\" _)}"},
      {"WRITE_LONG 0x34 THIS + 1 WRITE_BYTE 0x10 -1 WRITE_SHORT x - 1 2",
       "{(WRITE_LONG 52 (+ (THIS) 1)) (WRITE_BYTE 16 -1) (WRITE_SHORT (- \"x\" 1) 2)}"},
      {"WRITE_SBYTE 0 (0 - 1) WRITE_SSHORT 0 1 WRITE_SLONG 0 1",
       "{(WRITE_SBYTE 0 (- 0 1)) (WRITE_SSHORT 0 1) (WRITE_SLONG 0 1)}"},
      {"WRITE_ASCII 0x3a ~%SOURCE_RES%b~ #8 WRITE_ASCIIE 0 ~x~ (4) WRITE_ASCIIT 0 x",
       "{(WRITE_ASCII 58 \"%SOURCE_RES%b\" 8 _) (WRITE_ASCIIE 0 \"x\" _ 4) (WRITE_ASCIIT 0 \"x\" _ _)}"},
      {"WRITE_EVALUATED_ASCII 0 ~x~ WRITE_ASCII_LIST 0 a b", "{(WRITE_EVALUATED_ASCII 0 \"x\" _ _) (WRITE_ASCII_LIST 0 [\"a\" \"b\"])}"},
      {"INSERT_BYTES off 0x38 DELETE_BYTES 0 4", "{(INSERT_BYTES \"off\" 56) (DELETE_BYTES 0 4)}"},
      {"SAY NAME1 @1 SAY 0x8 ~text~ [snd] SAY_EVALUATED DESC ~x~ SAY 4 ~m~ [a] ~f~ [b]",
       "{(SAY \"NAME1\" @1 _) (SAY 8 \"text\" _) (SAY_EVALUATED \"DESC\" \"x\" _) (SAY 4 \"m\" \"f\")}"},
      {"GET_OFFSET_ARRAY arr ITM_V10_HEADERS GET_OFFSET_ARRAY a 0x64 4 0x68 2 0 0 0x38",
       "{(GET_OFFSET_ARRAY \"arr\" \"ITM_V10_HEADERS\" _ _ _ _ _ _) "
       "(GET_OFFSET_ARRAY \"a\" 100 4 104 2 0 0 56)}"},
      {"REPLACE_TEXTUALLY CASE_INSENSITIVE EXACT_MATCH ~a~ ~b~ (3)",
       "{(REPLACE_TEXTUALLY \"a\" \"b\" 3 CASE_INSENSITIVE EXACT_MATCH)}"},
      {"REPLACE_EVALUATE ~\\([0-9]+\\)~ BEGIN SET n = MATCH1 + 1 END ~%n%~",
       "{(REPLACE_EVALUATE \"\\([0-9]+\\)\" {(SET \"n\" = (+ \"MATCH1\" 1))} \"%n%\")}"},
      {"COUNT_REGEXP_INSTANCES ~x~ n EVALUATE_BUFFER REPLACE ~a~ @1",
       "{(COUNT_REGEXP_INSTANCES \"x\" \"n\") (EVALUATE_BUFFER) (REPLACE \"a\" @1 _)}"},
      {"SPACES s ~abc~ QUOTE q ~a.b~ SPRINTF s ~%d-%s~ (1 x)",
       "{(SPACES \"s\" \"abc\") (QUOTE \"q\" \"a.b\") (SPRINTF \"s\" \"%d-%s\" < 1 \"x\" >)}"},
      {"READ_2DA_ENTRY 1 2 3 v READ_2DA_ENTRIES_NOW rows 3 READ_2DA_ENTRY_FORMER rows 1 2 v",
       "{(READ_2DA_ENTRY 1 2 3 \"v\") (READ_2DA_ENTRIES_NOW \"rows\" 3) (READ_2DA_ENTRY_FORMER \"rows\" 1 2 \"v\")}"},
      {"COUNT_2DA_ROWS 3 n COUNT_2DA_COLS c SET_2DA_ENTRY 1 2 3 ~*~ PRETTY_PRINT_2DA",
       "{(COUNT_2DA_ROWS 3 \"n\") (COUNT_2DA_COLS \"c\") (SET_2DA_ENTRY 1 2 3 \"*\") (PRETTY_PRINT_2DA)}"},
      {"SET_2DA_ENTRY_LATER s 1 2 x SET_2DA_ENTRIES_NOW s 3 INSERT_2DA_ROW 1 3 ~a b c~ REMOVE_2DA_ROW 1 3",
       "{(SET_2DA_ENTRY_LATER \"s\" 1 2 \"x\") (SET_2DA_ENTRIES_NOW \"s\" 3) "
       "(INSERT_2DA_ROW 1 3 \"a b c\") (REMOVE_2DA_ROW 1 3)}"},
      {"DECOMPILE_AND_PATCH BEGIN REPLACE_TEXTUALLY a b END COMPILE_BAF_TO_BCS",
       "{(DECOMPILE_AND_PATCH {(REPLACE_TEXTUALLY \"a\" \"b\" _)}) (COMPILE_BAF_TO_BCS)}"},
      {"INNER_ACTION BEGIN PRINT ~x~ END INNER_PATCH ~t~ BEGIN END INNER_PATCH_SAVE s ~t~ BEGIN END",
       "{(INNER_ACTION {(PRINT \"x\")}) (INNER_PATCH \"t\" {}) (INNER_PATCH_SAVE \"s\" \"t\" {})}"},
      {"INNER_PATCH_FILE ~a.itm~ BEGIN END", "{(INNER_PATCH_FILE \"a.itm\" {})}"},
      {"ADD_CRE_ITEM ~sw1h01~ #0 #0 #0 ~IDENTIFIED~ ~WEAPON1~ EQUIP TWOHANDED",
       "{(ADD_CRE_ITEM \"sw1h01\" #0 #0 #0 \"IDENTIFIED\" \"WEAPON1\" EQUIP TWOHANDED)}"},
      {"ADD_STORE_ITEM + ~x~ AFTER ~y~ #0 #0 #0 ~IDENTIFIED~ #5",
       "{(ADD_STORE_ITEM + \"x\" #0 #0 #0 \"IDENTIFIED\" #5 _ AFTER \"y\")}"},
      {"GET_STRREF 5 n LOOKUP_IDS_SYMBOL_OF_INT s ~spell~ 2101",
       "{(GET_STRREF 5 \"n\") (LOOKUP_IDS_SYMBOL_OF_INT \"s\" \"spell\" 2101)}"},
      {"CLEAR_ARRAY a PATCH_DEFINE_ARRAY b BEGIN x END DEFINE_ASSOCIATIVE_ARRAY c BEGIN k => v END",
       "{(CLEAR_ARRAY \"a\") (PATCH_DEFINE_ARRAY \"b\" \"x\") (DEFINE_ASSOCIATIVE_ARRAY \"c\" [\"k\"=>\"v\"])}"},
  };
  // Parsed as a patch file, so the rows can stand alone without a COPY around them. The same words
  // in an action file would be refused, which the error test checks with WRITE_LONG.
  for (const Case& c : cases) EXPECT_EQ(patches(c.text), c.shown) << c.text;
}

// Parses a whole TP2 text in the newer reading.
std::optional<Script> tp2(std::string_view text, Diagnostics& d) {
  // The sink belongs to the caller, as the tests that use this read the components and locations
  // from the tree and the reports from the sink. The file name matters too: one test compares it
  // with a node's location.
  return parse_script("setup-m.tp2", text, ScriptKind::kTp2, d);
}

// ADD_CRE_ITEM's charges and flags may be left out; the forms mods write,
// with the slots always last.
TEST(Tp2Parser, CreatureItemForms) {
  // What an operand is depends on how many follow the item's name, since the slots come last. One
  // operand is the slots, two are the flags and the slots, five are three charges and then those
  // two. So ~ring01~ ~RING_LEFT RING_RIGHT~ leaves four places absent before the slots. Counting
  // has to treat EVAL ~%f%~, $slot(~a~ 1), ~a~ ^ ~b~ and c + 1 as one operand each, and must not
  // run into EQUIP or the next statement. Charges can be texts too, so a string in second place
  // does not by itself mean flags.
  const Case cases[] = {
      {"ADD_CRE_ITEM ~sw1h01~ #0 #0 #0 ~IDENTIFIED~ ~WEAPON1~ EQUIP",
       "{(ADD_CRE_ITEM \"sw1h01\" #0 #0 #0 \"IDENTIFIED\" \"WEAPON1\" EQUIP)}"},
      {"ADD_CRE_ITEM ~ring01~ ~RING_LEFT RING_RIGHT~",
       "{(ADD_CRE_ITEM \"ring01\" _ _ _ _ \"RING_LEFT RING_RIGHT\")}"},
      {"ADD_CRE_ITEM ~ring01~ ~IDENTIFIED~ ~RING_LEFT~ EQUIP",
       "{(ADD_CRE_ITEM \"ring01\" _ _ _ \"IDENTIFIED\" \"RING_LEFT\" EQUIP)}"},
      {"ADD_CRE_ITEM ~x~ (n + 1) 0 (2 * n) ~NONE~ ~INV~",
       "{(ADD_CRE_ITEM \"x\" (+ \"n\" 1) 0 (* 2 \"n\") \"NONE\" \"INV\")}"},
      {"ADD_CRE_ITEM ~x~ 5 0 0 ~NONE~ INV TWOHANDED",
       "{(ADD_CRE_ITEM \"x\" 5 0 0 \"NONE\" \"INV\" TWOHANDED)}"},
      {"ADD_CRE_ITEM ~x~ ~%c%~ #0 #0 ~NONE~ ~INV~",
       "{(ADD_CRE_ITEM \"x\" \"%c%\" #0 #0 \"NONE\" \"INV\")}"},
      {"ADD_CRE_ITEM ~x~ c + 1 c c ~NONE~ ~INV~",
       "{(ADD_CRE_ITEM \"x\" (+ \"c\" 1) \"c\" \"c\" \"NONE\" \"INV\")}"},
      {"ADD_CRE_ITEM ~x~ charges 0 0 flags WEAPON",
       "{(ADD_CRE_ITEM \"x\" \"charges\" 0 0 \"flags\" \"WEAPON\")}"},
      {"ADD_CRE_ITEM ~x~ ~INV~ ADD_CRE_ITEM ~y~ ~NONE~ ~INV~ EQUIP SET a = 1",
       "{(ADD_CRE_ITEM \"x\" _ _ _ _ \"INV\") (ADD_CRE_ITEM \"y\" _ _ _ \"NONE\" \"INV\" EQUIP) "
       "(SET \"a\" = 1)}"},
      {"ADD_CRE_ITEM ~x~ $slot(~a~ 1) ADD_CRE_ITEM ~y~ EVAL ~%f%~ EVAL ~%s%~ ADD_CRE_ITEM ~z~ ~a~ ^ ~b~",
       "{(ADD_CRE_ITEM \"x\" _ _ _ _ $\"slot\"(\"a\" \"1\")) (ADD_CRE_ITEM \"y\" _ _ _ (EVAL \"%f%\") (EVAL \"%s%\")) "
       "(ADD_CRE_ITEM \"z\" _ _ _ _ (^ \"a\" \"b\"))}"},
      {"ADD_CRE_ITEM ~x~ $c(1) $c(2) $c(3) ~NONE~ ~INV~ ADD_CRE_ITEM ~y~ - 1 NOT 0 ~1~ ~NONE~ ~INV~",
       "{(ADD_CRE_ITEM \"x\" $\"c\"(\"1\") $\"c\"(\"2\") $\"c\"(\"3\") \"NONE\" \"INV\") "
       "(ADD_CRE_ITEM \"y\" -1 (NOT 0) \"1\" \"NONE\" \"INV\")}"},
      {"REPLACE_CRE_ITEM ~x~ #1 #0 #0 ~NONE~ ~AMULET~ REPLACE_CRE_ITEM ~y~ ~BELT~",
       "{(REPLACE_CRE_ITEM \"x\" #1 #0 #0 \"NONE\" \"AMULET\") (REPLACE_CRE_ITEM \"y\" _ _ _ _ \"BELT\")}"},
  };
  for (const Case& c : cases) EXPECT_EQ(patches(c.text), c.shown) << c.text;
  // Charges need the slots after them.
  std::string missing = patches("ADD_CRE_ITEM ~x~ #0 #0 #0");
  // The last charge is the last token of the text, so the report points at it. Only parts of the
  // message are matched because the rest spells out the command's whole syntax; the full text is
  // printed if a part is not found.
  EXPECT_NE(missing.find("Near Text: #0"), std::string::npos) << missing;
  EXPECT_NE(missing.find("expected a string (ADD_CRE_ITEM"), std::string::npos) << missing;
}

// One text passes through the three places a TP2 file's statements can go: the header up to the
// first BEGIN, then a component's flags, then its actions. There is no word between flags and
// actions, so the first statement that is no flag, here PRINT, makes the change. The byte order
// mark at the start must be skipped without a report.
TEST(Tp2Parser, HeaderAndComponentFlags) {
  Diagnostics d(false);
  auto s = tp2(
      "\xEF\xBB\xBF// a byte order mark first\n"
      "VERSION ~v6~ BACKUP ~m/backup~ AUTHOR ~me~ SUPPORT ~there~\n"
      "README ~m/readme-%LANGUAGE%.txt~ ~m/readme.txt~ AUTO_TRA ~m/%s~\n"
      "ALWAYS OUTER_SET a = 1 END\n"
      "ASK_EVERY_COMPONENT NO_IF_EVAL_BUG AUTO_EVAL_STRINGS ALLOW_MISSING a b\n"
      "LANGUAGE ~English~ english ~m/english/setup.tra~\n"
      "BEGIN @1 DESIGNATED 10 LABEL my-label SUBCOMPONENT @2 (GAME_IS ~bg2~)\n"
      "  GROUP ~G~ REQUIRE_PREDICATE GAME_IS ~bg2~ @3 REQUIRE_COMPONENT ~x.tp2~ 0 @4\n"
      "  FORBID_COMPONENT ~y.tp2~ 1 ~no~ INSTALL_BY_DEFAULT FORCED_SUBCOMPONENT @2\n"
      "  DEPRECATED ~old~ NO_LOG_RECORD METADATA ~m~ REQUIRE_FILE ~f~ @5\n"
      "  PRINT ~hi~\n"
      "BEGIN ~Two~\n",
      d);
  ASSERT_TRUE(s) << first_report(d);
  // ALWAYS holds its actions as a block of its own, so the END after them closes ALWAYS and not
  // the header, and the statements that follow are still header statements.
  EXPECT_EQ(show_block(s->header),
            "{(VERSION \"v6\") (BACKUP \"m/backup\") (AUTHOR \"me\") (SUPPORT \"there\") "
            "(README [\"m/readme-%LANGUAGE%.txt\" \"m/readme.txt\"]) (AUTO_TRA \"m/%s\") "
            "(ALWAYS {(OUTER_SET \"a\" = 1)}) (ASK_EVERY_COMPONENT) (NO_IF_EVAL_BUG) "
            "(AUTO_EVAL_STRINGS) (ALLOW_MISSING [\"a\" \"b\"]) "
            "(LANGUAGE \"English\" \"english\" [\"m/english/setup.tra\"])}");
  // An ASSERT, because the lines below index the components and would read past the end if there
  // were fewer.
  ASSERT_EQ(s->components.size(), 2u);
  const Component& one = s->components[0];
  EXPECT_EQ(show(*one.name), "@1");
  // The _ after GROUP and FORCED_SUBCOMPONENT is the optional condition that was not written;
  // SUBCOMPONENT has one. REQUIRE_FILE is accepted as an action as well, but standing before the
  // first action it counts as a flag.
  EXPECT_EQ(show_block(one.flags),
            "{(DESIGNATED 10) (LABEL \"my-label\") (SUBCOMPONENT @2 (GAME_IS \"bg2\")) "
            "(GROUP \"G\" _) (REQUIRE_PREDICATE (GAME_IS \"bg2\") @3) "
            "(REQUIRE_COMPONENT \"x.tp2\" \"0\" @4) (FORBID_COMPONENT \"y.tp2\" \"1\" \"no\") "
            "(INSTALL_BY_DEFAULT) (FORCED_SUBCOMPONENT @2 _) (DEPRECATED \"old\") (NO_LOG_RECORD) "
            "(METADATA \"m\") (REQUIRE_FILE \"f\" @5)}");
  EXPECT_EQ(show_block(one.actions), "{(PRINT \"hi\")}");
  EXPECT_EQ(show(*s->components[1].name), "\"Two\"");
  // Having a tree is not enough, since warnings leave one too; this makes sure that nothing at all
  // was reported.
  EXPECT_TRUE(d.all().empty());
  // Locations: file, line and column of each node.
  EXPECT_EQ(one.loc.file_name(), "setup-m.tp2");
  EXPECT_EQ(one.loc.line, 7);
  EXPECT_EQ(one.loc.column, 1);
  EXPECT_EQ(one.flags[1].loc.line, 7);
  // The second flag is LABEL. On its line BEGIN @1 DESIGNATED 10 and the space after it take 23
  // characters, so it starts at column 24. The location is that of the statement's own keyword,
  // not of its argument.
  EXPECT_EQ(one.flags[1].loc.column, 24);
  EXPECT_EQ(one.actions[0].loc.line, 11);
  // The two spaces of indentation count as columns, so PRINT starts at 3.
  EXPECT_EQ(one.actions[0].loc.column, 3);
}

TEST(Tp2Parser, InlineFiles) {
  Diagnostics d(false);
  auto s = tp2(
      "BACKUP ~b~ AUTHOR ~a~\n"
      "<<<<<<<< .../inline/a.baf\n"
      "IF True() THEN\n"
      "  RESPONSE #100 Continue() // ~not a string~ /* nor a comment\n"
      "END\n"
      ">>>>>>>>\n"
      "ALWAYS\n"
      "<<<<<<<< .../inline/in-always.tpa\n"
      ">>>>>>>>\n"
      "END\n"
      "BEGIN ~c~\n"
      "  COPY ~.../inline/a.baf~ ~override/a.baf~\n"
      "<<<<<<<<   m/inline/b.tpa  \n"
      ">>>>>>>>\n"
      "  COMPILE ~.../inline/a.baf~\n",
      d);
  ASSERT_TRUE(s) << first_report(d);
  // BACKUP and AUTHOR come first, so the inline file is the third header statement. Its contents
  // run from the line after the name to just before the closing marker and keep the newline after
  // END.
  EXPECT_EQ(show(s->header[2]),
            "(<<<<<<<< .../inline/a.baf |IF True() THEN\n"
            "  RESPONSE #100 Continue() // ~not a string~ /* nor a comment\n"
            "END\n|)");
  // The marker ends the patches of the COPY before it, which is why that block is empty and the
  // inline file is an action beside it. The spaces around the name m/inline/b.tpa are stripped.
  EXPECT_EQ(show_block(s->components[0].actions),
            "{(COPY _ < \".../inline/a.baf\" \"override/a.baf\" > {}) (<<<<<<<< m/inline/b.tpa ||) "
            "(COMPILE [\".../inline/a.baf\"])}");
  EXPECT_EQ(show(s->header[3]), "(ALWAYS {(<<<<<<<< .../inline/in-always.tpa ||)})");
  // Lines inside inline files are counted like the others. If the lexer jumped over them without
  // counting, each later location would be too small; the second inline file of the first six
  // lines' kind would then not be found at 13.
  EXPECT_EQ(s->components[0].actions[1].loc.line, 13);
}

// Gathers habits of mod files that a stricter reader would refuse. END closes a block and SILENT
// is an action, yet in lower case both must be usable as variables in the middle of an expression.
TEST(Tp2Parser, QuirksOfRealFiles) {
  // Lower-case words spelled like keywords are names; keywords stand for
  // names where a name is expected; words hold # - . after the first
  // character; function names bare, quoted or a variable.
  EXPECT_EQ(actions("OUTER_SET index = end + silent"),
            "{(OUTER_SET \"index\" = (+ \"end\" \"silent\"))}");
  EXPECT_EQ(actions("LAF c#brandock_fn INT_VAR x END LAF CD_EXTEND-O-MATIC END "
                    "LAF fl#add_kit_ee#validate RET SOURCE_RES END"),
            "{(LAUNCH_ACTION_FUNCTION \"c#brandock_fn\" INT_VAR \"x\") "
            "(LAUNCH_ACTION_FUNCTION \"CD_EXTEND-O-MATIC\") "
            "(LAUNCH_ACTION_FUNCTION \"fl#add_kit_ee#validate\" RET \"SOURCE_RES\")}");
  // SOURCE_SIZE normally reads as a function without arguments, but in front of an assignment
  // operator it has to stay a name, also with += and not just with =.
  EXPECT_EQ(patches("LPF %patch% END SET SOURCE_SIZE += n"),
            "{(LAUNCH_PATCH_FUNCTION \"%patch%\") (SET \"SOURCE_SIZE\" += \"n\")}");
  // Block comments nest.
  EXPECT_EQ(actions("/* a /* b */ c */ PRINT ~x~ // end"), "{(PRINT \"x\")}");

  // One END too many at the very end, and a block left open at the end:
  // warnings, and the tree is kept.
  struct Warned {
    // A row needs three texts because the tree and the report are both checked: the source, the
    // shown tree and the complete warning with its final newline.
    const char* text;
    const char* shown;
    const char* warning;
  };
  const Warned warned[] = {
      {"PRINT ~x~\nEND\n", "{(PRINT \"x\")}",
       "WARNING: [t.tpa] line 2: one END too many at the end of the file\n"},
      {"ACTION_IF x BEGIN\n  PRINT ~x~\n", "{(ACTION_IF \"x\" {(PRINT \"x\")})}",
       "WARNING: [t.tpa] line 3: a block of ACTION_IF e [THEN] BEGIN A END [ELSE BEGIN A END | "
       "ELSE ACTION_IF ..] is not closed at the end of the file\n"},
  };
  for (const Warned& w : warned) {
    Diagnostics d(false);
    // Calls the parser directly because actions would return the shown tree and drop the warnings
    // along with its own sink.
    auto s = parse_script("t.tpa", w.text, ScriptKind::kTpa, d);
    ASSERT_TRUE(s) << first_report(d);
    EXPECT_EQ(show_block(s->header), w.shown);
    // Exactly one report is expected, and the count has to be checked before the first one is
    // read.
    ASSERT_EQ(d.all().size(), 1u);
    EXPECT_EQ(d.all()[0].text(), w.warning);
    // A warning must not count as an error, or a caller that asks has_errors would reject a file
    // whose tree is complete.
    EXPECT_FALSE(d.has_errors());
  }
}

TEST(Tp2Parser, ErrorsNameFileLineAndColumn) {
  const Case cases[] = {
      {"PRINT ~x~\n  WRITE_LONG 0 1\n",
       "[t.tpa] PARSE ERROR at line 2 column 3-12\nNear Text: WRITE_LONG\n\tsyntax error: expected an "
       "action\n"},
      {"OUTER_SET x = \n  (1 + )\n",
       "[t.tpa] PARSE ERROR at line 2 column 8-8\nNear Text: )\n\tsyntax error: expected an "
       "expression (after +)\n"},
      {"COPY ~a~ ~b~\n  WRITE_LONG 0\n",
       "[t.tpa] PARSE ERROR at line 2 column 14-14\nNear Text: 0\n\tsyntax error: expected "
       "an expression (WRITE_LONG e e)\n"},
      {"ACTION_IF x BEGIN END ELSE\n",
       "[t.tpa] PARSE ERROR at line 1 column 23-26\nNear Text: ELSE\n\tsyntax error: expected BEGIN or "
       "a statement after ELSE (ACTION_IF e [THEN] BEGIN A END [ELSE BEGIN A END | ELSE ACTION_IF ..])\n"},
      {"PRINT ~never closed\n",
       "[t.tpa] LEXER ERROR at line 1 column 7-7\nNear Text: ~\n\tinvalid character [~]\n"},
      {"\tPRINT ? ~x~",
       "[t.tpa] PARSE ERROR at line 1 column 14-14\nNear Text: ?\n\tsyntax error: expected a string "
       "(PRINT s)\n"},
      {"/* open /* nested */", "[t.tpa] LEXER ERROR at line 1 column 1-1\nNear Text: /\n\tunterminated comment\n"},
      {"<<<<<<<< a.baf\nno end\n",
       "[t.tpa] LEXER ERROR at line 1 column 1-1\nNear Text: <\n\tunterminated inline file\n"},
  };
  for (const Case& c : cases) {
    // A new sink for each row; with a shared one the reports would add up and the check for a
    // single report would fail from the second row on.
    Diagnostics d(false);
    EXPECT_FALSE(parse_script("t.tpa", c.text, ScriptKind::kTpa, d)) << c.text;
    // One report exactly, as the parse stops at the first error. It is an ASSERT because the next
    // line reads the first report, so a row that fails here ends the test.
    ASSERT_EQ(d.all().size(), 1u) << c.text;
    EXPECT_EQ(d.all()[0].text(), c.shown) << c.text;
  }
}

// The check of a file, which keeps no tree (each statement's room is
// reused for the next), accepts what the parse accepts and reports the
// same errors and warnings, also past the first blocks of its arena.
TEST(Tp2Parser, CheckingReportsAsParsing) {
  // Long enough to make the check reuse its memory many times over: 3000 definitions of three
  // lines each, all valid, so that whatever is reported comes from what the rows below add.
  std::string long_file;
  for (int i = 0; i < 3000; ++i) {
    // The doubled percent signs are for format, which turns them into single ones. For i = 7 the
    // text defines f7 with a = 7 and compares ~%x%~, so the strings contain a variable reference
    // as well.
    long_file += format("DEFINE_PATCH_FUNCTION f%d INT_VAR a = %d BEGIN\n"
                        "  PATCH_IF a > 1 AND ~%%x%%~ STR_EQ ~y~ BEGIN WRITE_LONG 0x10 a + 1 END\n"
                        "END\n",
                        i, i);
  }
  // The text is a std::string and not a pointer because the rows are put together from long_file
  // and a tail.
  struct Input {
    std::string text;
    ScriptKind kind;
    bool reported;  // an error or a warning
  };
  // The fault, where there is one, comes after the long part, so the report is made when the
  // memory has already been reused. The tails give an error, an END too many, an unclosed block, a
  // large nested block followed by a string that starts no action, and a TP2 file that ends after
  // PRINT.
  const Input inputs[] = {
      {long_file, ScriptKind::kTpa, false},
      {long_file + "COPY ~a~ ~b~\n  WRITE_LONG 0\n", ScriptKind::kTpa, true},
      {long_file + "OUTER_SET x = 1\nEND\n", ScriptKind::kTpa, true},
      {long_file + "ACTION_IF x BEGIN\n", ScriptKind::kTpa, true},
      // One statement larger than the arena's first blocks.
      {"ACTION_IF 1 BEGIN\n" + long_file + "END\n" + long_file + "PRINT ~a~ ~b~\n", ScriptKind::kTpa,
       true},
      {"WRITE_LONG 0 1\nPATCH_IF x BEGIN SET y = 2 END\n", ScriptKind::kTpp, false},
      {"BACKUP ~b~ AUTHOR ~a~\nBEGIN ~one~ DESIGNATED 5\n" + long_file +
           "BEGIN ~two~\n<<<<<<<< x.txt\nt\n>>>>>>>>\nPRINT ~x~\nBEGIN ~three~ PRINT\n",
       ScriptKind::kTp2, true},
  };
  for (const Input& input : inputs) {
    // Two sinks, so the reports of the two runs can be compared. Both runs get the same file name
    // because it is part of each report's text.
    Diagnostics parsed(false);
    Diagnostics checked(false);
    bool parses = parse_script("t.tpa", input.text, input.kind, parsed).has_value();
    // Compares only the two answers with each other; whether the answer is the right one is not
    // decided here, which is why the long file is checked once more after the loop.
    EXPECT_EQ(parses_as_script("t.tpa", input.text, input.kind, checked), parses);
    std::vector<std::string> parse_reports, check_reports;
    for (const Diagnostic& d : parsed.all()) parse_reports.push_back(d.text());
    for (const Diagnostic& d : checked.all()) check_reports.push_back(d.text());
    // Whole texts are compared, so messages, lines and columns must agree, and their order too.
    // The message shows the last 40 characters because the rows differ at the end. A row's text
    // must have at least 40: for a shorter one size() - 40 would wrap round and substr would throw
    // while the message is built.
    EXPECT_EQ(check_reports, parse_reports) << input.text.substr(input.text.size() - 40);
    // Without this, two runs that both reported nothing would pass as equal even for a faulty
    // text. A row that should be reported must really lead to a report.
    EXPECT_EQ(!parse_reports.empty(), input.reported) << input.text.substr(input.text.size() - 40);
  }
  // The loop shows that both ways agree; this shows that the long text is in fact accepted with no
  // report, so the rows built on it start from a valid base.
  Diagnostics d(false);
  EXPECT_TRUE(parses_as_script("t.tpa", long_file, ScriptKind::kTpa, d));
  EXPECT_TRUE(d.all().empty());
}

// The directory plays no part and the extension's case does not matter: .TPH in capitals gives the
// same kind as .tpa. The .tp2 row is the fallback, reached because the extension is none of the
// three special ones.
TEST(Tp2Parser, KindsByExtension) {
  EXPECT_EQ(script_kind_of("a/b.tpa"), ScriptKind::kTpa);
  EXPECT_EQ(script_kind_of("a/b.TPH"), ScriptKind::kTpa);
  EXPECT_EQ(script_kind_of("b.tpp"), ScriptKind::kTpp);
  EXPECT_EQ(script_kind_of("setup-b.tp2"), ScriptKind::kTp2);
}

}  // namespace
}  // namespace ulvas::tp2
