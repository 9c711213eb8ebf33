/*
 * Turns a parsed TP2 tree into an ir program and into the Tp2File record that carries it.
 * load_newer_tp2() parses the text, lower_script() walks header and components, and Lowering
 * translates the blocks through functions that call one another for nested expressions and
 * statements. tp2_file_of() then reads the same tree again for the data about the mod and pairs
 * its components with the lowered headers by index. Inline files are taken out of the blocks into
 * one map per script. A construct without a translation is marked kNotSupported instead of
 * stopping the lowering.
 */
#include "tp2/lower.h"

#include "base/case.h"
#include "base/failure.h"
#include "base/output.h"
#include "script/dlexer.h"
#include "tp2/file_actions.h"
#include "tp2/game_actions.h"
#include "tp2/game_data.h"
#include "tp2/interpreter.h"
#include "tp2/parser.h"
#include "tp2/patch_text.h"

namespace ulvas::tp2 {
namespace {

using K = ir::Statement::Kind;

ir::Place place_of(const SourceLoc& loc) {
  return ir::Place{std::string(loc.file_name()), loc.line, loc.column};
}

// Translates tree nodes one at a time. The only state is the reference to the inline file map,
// which the caller owns and must keep alive, so one object can lower many blocks in turn. The same
// tree node can be read in three ways: text() as characters, name() as the variable to act on, and
// expr() as a value.
class Lowering {
 public:
  explicit Lowering(ir::InlineFiles& inline_files) : inline_files_(inline_files) {}

  // ------------------------------------------------------------ values

  ir::Text text(const Expr& e) {
    // Literal texts and plain numbers of references are stored directly; what has to be worked out
    // first is kept as an expression inside the Text.
    ir::Text t;
    switch (e.kind) {
      case ExprKind::kText:
        t.text = e.raw;
        return t;
      case ExprKind::kTraRef:
        t.kind = ir::Text::Kind::kTranslation;
        t.number = e.number;
        return t;
      case ExprKind::kStrRef:
        t.kind = ir::Text::Kind::kStringRef;
        t.number = e.number;
        return t;
      case ExprKind::kEval:
        // Every text is substituted where it is read; EVAL adds nothing.
        return text(*e.children[0]);
      case ExprKind::kAtRef:
        t.kind = ir::Text::Kind::kAtTranslation;
        // The number of this translation is an expression itself, so it is kept as one, where @N
        // above stores a finished number.
        t.expr = std::make_shared<const ir::Expr>(expr(*e.children[0]));
        return t;
      default:
        // The remaining kinds are wrapped whole. expr() sends a node back to text() for kText,
        // kTraRef, kEval and kAtRef alone, and those have cases above, so the two cannot call each
        // other forever. A new kind has to keep that split.
        t.expr = std::make_shared<const ir::Expr>(expr(e));
        return t;
    }
  }

  ir::Text text(const Arg& a) {
    // An omitted argument gives an empty default Text, so callers need not test for it. The
    // overload for expressions does the same.
    if (!a.value) return ir::Text{};
    return text(*a.value);
  }

  std::vector<ir::Text> texts(const Arg& a) {
    std::vector<ir::Text> out;
    // List arguments keep their items in `values`, not in `value`; an empty list gives an empty
    // vector.
    for (const ExprPtr& v : a.values) out.push_back(text(*v));
    return out;
  }

  // A variable named by a word, a quoted text, EVAL or $array(keys).
  ir::Expr name(const Expr& e) {
    // Used where a variable is set or asked about, so the result must say which variable is meant
    // and not what it holds.
    ir::Expr out;
    out.place = place_of(e.loc);
    switch (e.kind) {
      case ExprKind::kText:
        // Just a bare word becomes kWord with its name. A quoted text goes through text(), so that
        // the name can be put together when it is read.
        if (e.form == TextForm::kWord) {
          out.op = ir::Op::kWord;
          out.name = e.raw;
        } else {
          out.op = ir::Op::kString;
          out.text = text(e);
        }
        return out;
      case ExprKind::kArray:
        return array(e);
      default:
        // Other forms, such as EVAL, are also names that come out as text when they are read.
        out.op = ir::Op::kString;
        out.text = text(e);
        return out;
    }
  }

  ir::Expr array(const Expr& e) {
    ir::Expr out;
    out.op = ir::Op::kArrayRef;
    out.place = place_of(e.loc);
    // The first child is the name of the array and the others are its keys, so an array with two
    // keys has three children and gets two args. The name is read as text, so it is not taken for
    // a variable's value.
    out.text = text(*e.children[0]);
    for (size_t i = 1; i < e.children.size(); ++i) out.args.push_back(expr(*e.children[i]));
    return out;
  }

  static ir::Op binary(Op op) {
    // Serves unary operators as well: expr() sends both kinds here and the number of args tells
    // them apart.
    switch (op) {
      case Op::kOr: return ir::Op::kOr;
      case Op::kAnd: return ir::Op::kAnd;
      case Op::kBor: return ir::Op::kBitOr;
      case Op::kBxor: return ir::Op::kBitXor;
      case Op::kBand: return ir::Op::kBitAnd;
      case Op::kEq: return ir::Op::kEqual;
      case Op::kNe: return ir::Op::kNotEqual;
      case Op::kLt: return ir::Op::kLess;
      case Op::kLe: return ir::Op::kLessEqual;
      case Op::kGt: return ir::Op::kGreater;
      case Op::kGe: return ir::Op::kGreaterEqual;
      case Op::kStringEqual: return ir::Op::kStringEqual;
      case Op::kStringEqualCase: return ir::Op::kStringEqualCase;
      case Op::kStringCompare: return ir::Op::kStringCompare;
      case Op::kStringCompareCase: return ir::Op::kStringCompareCase;
      case Op::kStringMatchesRegexp: return ir::Op::kStringMatches;
      case Op::kStringContainsRegexp: return ir::Op::kStringContains;
      case Op::kShl: return ir::Op::kShiftLeft;
      case Op::kShr: return ir::Op::kShiftRight;
      case Op::kAsr: return ir::Op::kShiftRightArithmetic;
      case Op::kAdd: return ir::Op::kAdd;
      case Op::kSub: return ir::Op::kSubtract;
      case Op::kMul: return ir::Op::kMultiply;
      case Op::kDiv: return ir::Op::kDivide;
      case Op::kModulo: return ir::Op::kModulo;
      case Op::kRem: return ir::Op::kRemainder;
      case Op::kPow: return ir::Op::kPower;
      case Op::kNot: return ir::Op::kNot;
      case Op::kBnot: return ir::Op::kBitNot;
      case Op::kNeg: return ir::Op::kNegate;
      case Op::kAbs: return ir::Op::kAbs;
    }
    // An operator without a case above ends here, so a new Op is marked as unsupported until it
    // gets one.
    return ir::Op::kNotSupported;
  }

  // Translates a node read for its value. The place is set first, so that the cases which return
  // early carry it too; value_function() gets `out` with the place already in it.
  ir::Expr expr(const Expr& e) {
    ir::Expr out;
    out.place = place_of(e.loc);
    switch (e.kind) {
      case ExprKind::kNumber:
        out.op = ir::Op::kNumber;
        out.number = e.number;
        return out;
      case ExprKind::kText:
        if (e.form == TextForm::kWord) {
          // A number written as a word is converted once.
          if (std::optional<int32_t> n = integer_of_word(e.raw)) {
            out.op = ir::Op::kNumber;
            out.number = *n;
            // The spelling is kept beside the number, so the word as written is still at hand.
            out.name = e.raw;
            return out;
          }
          out.op = ir::Op::kWord;
          out.name = e.raw;
          return out;
        }
        out.op = ir::Op::kString;
        out.text = text(e);
        return out;
      case ExprKind::kTraRef:
        out.op = ir::Op::kString;
        out.text = text(e);
        return out;
      case ExprKind::kStrRef:
        // Read as a value, #12 is just the number 12; read through text() the same node stays a
        // string reference.
        out.op = ir::Op::kNumber;
        out.number = e.number;
        return out;
      case ExprKind::kArray:
        return array(e);
      case ExprKind::kEval:
        out.op = ir::Op::kString;
        out.text = text(e);
        return out;
      case ExprKind::kJoin:
        out.op = ir::Op::kJoin;
        out.args.push_back(expr(*e.children[0]));
        out.args.push_back(expr(*e.children[1]));
        return out;
      case ExprKind::kAtRef:
        out.op = ir::Op::kString;
        out.text = text(e);
        return out;
      case ExprKind::kUnary:
        // The table in binary() holds the unary operators too.
        out.op = binary(e.op);
        out.args.push_back(expr(*e.children[0]));
        return out;
      case ExprKind::kBinary:
        out.op = binary(e.op);
        out.args.push_back(expr(*e.children[0]));
        out.args.push_back(expr(*e.children[1]));
        return out;
      case ExprKind::kTernary:
        out.op = ir::Op::kConditional;
        // The children are kept in the order of the tree, as the position alone tells them apart.
        for (const ExprPtr& c : e.children) out.args.push_back(expr(*c));
        return out;
      case ExprKind::kValue:
        return value_function(e, std::move(out));
    }
    out.op = ir::Op::kNotSupported;
    return out;
  }

  static std::optional<int32_t> integer_of_word(std::string_view word) {
    // Words that begin with neither a digit nor "-" are names and do not reach the conversion.
    if (word.empty() || !(word[0] == '-' || (word[0] >= '0' && word[0] <= '9'))) return std::nullopt;
    std::optional<uint32_t> v = integer_text_value_32(word);
    if (!v) return std::nullopt;
    // The 32 bits are taken over as they are, so a value of 4294967295 becomes -1.
    return static_cast<int32_t>(*v);
  }

  ir::Expr expr(const Arg& a) {
    if (!a.value) return ir::Expr{};
    return expr(*a.value);
  }

  // A text slot read as a value: its text (a word is its own text when no
  // variable of that name is set).
  ir::Expr text_value(const Arg& a) {
    ir::Expr out;
    out.place = place_of(a.loc);
    // The text is wrapped in a kString expression so that it can stand in `args` beside ordinary
    // values.
    out.op = ir::Op::kString;
    out.text = text(a);
    return out;
  }

  // Translates a call such as a test for a file or a read from the buffer. `out` arrives with its
  // place set; the cases add the operation and pick the arguments by position, so the indices have
  // to match the order in which the parser stores them. Arguments that are texts go through
  // text_value(), those that are numbers through expr().
  ir::Expr value_function(const Expr& e, ir::Expr out) {
    const List<Arg>& a = e.args;
    // Names the function and drops the arguments, so that the node shows which word has no
    // translation.
    auto unsupported = [&] {
      out.op = ir::Op::kNotSupported;
      out.name = std::string(command_info(e.function).word);
      out.args.clear();
      return out;
    };
    switch (e.function) {
      case Cmd::kVariableIsSet:
        out.op = ir::Op::kVariableIsSet;
        // The question is about the variable itself, hence name(): expr() would turn the word into
        // a value to be read.
        out.args.push_back(name(*a[0].value));
        return out;
      case Cmd::kIsAnInt:
        out.op = ir::Op::kIsAnInt;
        out.args.push_back(expr(a[0]));
        return out;
      case Cmd::kStringLength:
        out.op = ir::Op::kStringLength;
        // With expr() a bare word would become kWord or even a number; here its characters are
        // what counts.
        out.args.push_back(text_value(a[0]));
        return out;
      case Cmd::kFileExists:
        out.op = ir::Op::kFileExists;
        out.args.push_back(text_value(a[0]));
        return out;
      case Cmd::kFileExistsInGame:
        out.op = ir::Op::kFileExistsInGame;
        out.args.push_back(text_value(a[0]));
        return out;
      case Cmd::kFileSize:
        out.op = ir::Op::kFileSize;
        out.args.push_back(text_value(a[0]));
        out.args.push_back(expr(a[1]));
        return out;
      case Cmd::kFileContains:
      case Cmd::kFileContainsEvaluated:
        // Both words give the same operation, because texts are substituted wherever they are read
        // and the evaluated form has nothing to add.
        out.op = ir::Op::kFileContains;
        out.args.push_back(text_value(a[0]));
        out.args.push_back(text_value(a[1]));
        return out;
      case Cmd::kGameIs:
      case Cmd::kGameIncludes:
        out.op = ir::Op::kGameIs;
        out.args.push_back(text_value(a[0]));
        return out;
      case Cmd::kModIsInstalled:
        out.op = ir::Op::kModIsInstalled;
        out.args.push_back(text_value(a[0]));
        out.args.push_back(expr(a[1]));
        return out;
      case Cmd::kDirectoryExists:
        out.op = ir::Op::kDirectoryExists;
        out.args.push_back(text_value(a[0]));
        return out;
      case Cmd::kResourceContains:
        out.op = ir::Op::kResourceContains;
        out.args.push_back(text_value(a[0]));
        out.args.push_back(text_value(a[1]));
        return out;
      case Cmd::kResolveStrRef:
        out.op = ir::Op::kResolveStrRef;
        // Goes into `text` and not into `args`, because a Text keeps the difference between @N, #N
        // and a literal, where expr() would reduce #N to its number.
        out.text = text(a[0]);
        return out;
      case Cmd::kIdsOfSymbol:
        out.op = ir::Op::kIdsOfSymbol;
        out.args.push_back(text_value(a[0]));
        out.args.push_back(text_value(a[1]));
        return out;
      case Cmd::kRandom:
        out.op = ir::Op::kRandom;
        out.args.push_back(expr(a[0]));
        out.args.push_back(expr(a[1]));
        return out;
      case Cmd::kSourceSize:
        out.op = ir::Op::kSourceSize;
        return out;
      case Cmd::kBufferLength:
        out.op = ir::Op::kBufferLength;
        return out;
      case Cmd::kThis:
        out.op = ir::Op::kThis;
        return out;
      case Cmd::kByteAt:
      case Cmd::kShortAt:
      case Cmd::kLongAt:
      case Cmd::kSbyteAt:
      case Cmd::kSshortAt:
      case Cmd::kSlongAt: {
        static const ir::Op ops[] = {ir::Op::kByteAt,  ir::Op::kShortAt,  ir::Op::kLongAt,
                                     ir::Op::kSbyteAt, ir::Op::kSshortAt, ir::Op::kSlongAt};
        // The table is indexed by the distance from kByteAt, so the six enumerators of Cmd must
        // follow one another in the order of the table: kLongAt, two after kByteAt, picks the
        // third entry. Reordering them would choose a wrong width without any error here.
        out.op = ops[static_cast<size_t>(e.function) - static_cast<size_t>(Cmd::kByteAt)];
        out.name = std::string(command_info(e.function).word);
        out.args.push_back(expr(a[0]));
        return out;
      }
      case Cmd::kIndex:
      case Cmd::kRindex:
      case Cmd::kIndexBuffer:
      case Cmd::kRindexBuffer: {
        const bool in_buffer = e.function == Cmd::kIndexBuffer || e.function == Cmd::kRindexBuffer;
        const bool reverse = e.function == Cmd::kRindex || e.function == Cmd::kRindexBuffer;
        out.op = ir::Op::kIndex;
        // The four choices are packed into one number: 1 ignores case, 2 means a regexp, 4
        // searches the buffer and 8 searches in reverse. A kRindexBuffer call without options
        // gives 4 + 8 + 2 = 14.
        out.number = (in_buffer ? 4 : 0) | (reverse ? 8 : 0);
        if (a[0].present() && a[0].word == "CASE_INSENSITIVE") out.number |= 1;
        // The needle is a regexp unless EXACT_MATCH says otherwise.
        if (!(a[1].present() && a[1].word == "EXACT_MATCH")) out.number |= 2;
        out.args.push_back(text_value(a[2]));
        // Without a buffer the text to search is the fourth argument and the optional value the
        // fifth. The buffer forms have no such text, so their optional value is the fourth one.
        if (!in_buffer) {
          out.args.push_back(text_value(a[3]));
          // The size is tested before the index because the trailing argument may be missing from
          // the list altogether.
          if (a.size() > 4 && a[4].present()) out.args.push_back(expr(a[4]));
        } else if (a.size() > 3 && a[3].present()) {
          out.args.push_back(expr(a[3]));
        }
        return out;
      }
      case Cmd::kFileMd5:
        out.op = ir::Op::kFileMd5;
        out.args.push_back(text_value(a[0]));
        out.args.push_back(text_value(a[1]));
        return out;
      case Cmd::kEngineIs:
        out.op = ir::Op::kEngineIs;
        out.args.push_back(text_value(a[0]));
        return out;
      case Cmd::kTraEntryExists:
        out.op = ir::Op::kTraEntryExists;
        out.text = text(a[0]);
        // The file names are optional and variable in number. They are wrapped as kString
        // expressions, and each takes the place of the whole call.
        for (ir::Text& file : texts(a[1])) {
          ir::Expr f;
          f.op = ir::Op::kString;
          f.place = out.place;
          f.text = std::move(file);
          out.args.push_back(std::move(f));
        }
        return out;
      case Cmd::kStateWhichSays:
        out.op = ir::Op::kStateWhichSays;
        out.text = text(a[0]);
        // The third argument is required and goes first, the optional second one goes last. That
        // way args[0] has one meaning, and the number of args tells whether the option was given.
        out.args.push_back(text_value(a[2]));
        if (a[1].present()) out.args.push_back(text_value(a[1]));
        return out;
      case Cmd::kIdOfLabel:
        out.op = ir::Op::kIdOfLabel;
        out.args.push_back(text_value(a[0]));
        out.args.push_back(text_value(a[1]));
        return out;
      case Cmd::kNextStrref:
        out.op = ir::Op::kNextStrref;
        return out;
      case Cmd::kValidScriptActions:
      case Cmd::kValidScriptTriggers:
        out.op = e.function == Cmd::kValidScriptActions ? ir::Op::kValidScriptActions
                                                         : ir::Op::kValidScriptTriggers;
        out.args.push_back(text_value(a[0]));
        return out;
      default:
        // Reached for functions without a case; the node keeps its place and names the function.
        return unsupported();
    }
  }

  // ------------------------------------------------------------ statements

  ir::Block block(const Block& b, bool patches) {
    // Lowers the statements in order. `patches` tells whether they stand among patches or among
    // actions, and it is handed down to nested blocks.
    ir::Block out;
    out.reserve(b.size());
    for (const Stmt& s : b) {
      if (const auto* inline_file = std::get_if<InlineFile>(&s.node)) {
        // An inline file is not a statement and leaves none behind. It is stored when the block is
        // lowered, so it is there even if the branch around it does not run, and a later file of
        // the same name replaces an earlier one.
        inline_files_[std::string(inline_file->name)] = std::string(inline_file->content);
        continue;
      }
      out.push_back(statement(s, patches));
    }
    return out;
  }

  ir::Statement base(const Stmt& s) {
    ir::Statement out;
    out.place = place_of(s.loc);
    Cmd id = s.id();
    // The word as written is kept for naming the statement; it stays empty for nodes without a
    // command. older() appends to it to say which form is not supported.
    out.construct = id == Cmd::kNone ? std::string() : std::string(command_info(id).word);
    return out;
  }

  // Brings the assignment forms to one shape: a target, an operation and a value. x += 5 becomes
  // kAdd with 5, and x++ becomes kAdd with 1, so whoever runs it needs no separate increment.
  ir::Assignment assignment(const Assign& a) {
    ir::Assignment out;
    out.target = name(*a.target);
    switch (a.op) {
      // kNumber stands for plain setting here, where there is no operation to apply to the old
      // value.
      case AssignOp::kSet: out.op = ir::Op::kNumber; break;
      case AssignOp::kAdd: out.op = ir::Op::kAdd; break;
      case AssignOp::kSub: out.op = ir::Op::kSubtract; break;
      case AssignOp::kMul: out.op = ir::Op::kMultiply; break;
      case AssignOp::kDiv: out.op = ir::Op::kDivide; break;
      case AssignOp::kBor: out.op = ir::Op::kBitOr; break;
      case AssignOp::kBand: out.op = ir::Op::kBitAnd; break;
      case AssignOp::kIncrement: out.op = ir::Op::kAdd; break;
      case AssignOp::kDecrement: out.op = ir::Op::kSubtract; break;
    }
    if (a.value) {
      out.value = expr(*a.value);
    } else {
      // Increment and decrement have no value in the tree, so the step of 1 is supplied.
      out.value.op = ir::Op::kNumber;
      out.value.number = 1;
    }
    // The value takes the place of the whole assignment, which also covers the supplied 1 that has
    // no place of its own.
    out.value.place = place_of(a.loc);
    if (out.target.place.line == 0) out.target.place = place_of(a.loc);
    return out;
  }

  std::vector<ir::Parameter> parameters(const List<Param>& params, bool numbers) {
    std::vector<ir::Parameter> out;
    for (const Param& p : params) {
      ir::Parameter q;
      q.name = text(*p.name);
      // A parameter without a value keeps both fields at their defaults. With one, `numbers`
      // decides whether it is read as a value or as text, so the callers pass true for int_vars
      // and false for str_vars.
      if (p.value) {
        if (numbers) q.number = expr(*p.value);
        else q.text = text(*p.value);
      }
      out.push_back(std::move(q));
    }
    return out;
  }

  std::vector<std::pair<ir::Text, ir::Text>> bindings(const List<RetBinding>& rets) {
    std::vector<std::pair<ir::Text, ir::Text>> out;
    for (const RetBinding& r : rets) {
      ir::Text caller = text(*r.caller_name);
      // The short form names one variable for both sides, so the caller's name is copied before it
      // is moved into the pair. In the pairs the caller's side comes first.
      ir::Text function = r.function_name ? text(*r.function_name) : caller;
      out.emplace_back(std::move(caller), std::move(function));
    }
    return out;
  }

  ir::Statement statement(const Stmt& s, bool patches) {
    // The place and the word are filled in before the node is looked at, so the branches below add
    // just what is special to their kind. A node type without a branch would keep the bare base
    // statement; inline files do not get this far, as block() takes them out.
    ir::Statement out = base(s);
    std::visit(
        [&](const auto& node) {
          using T = std::decay_t<decltype(node)>;
          if constexpr (std::is_same_v<T, Command>) {
            command(node, out, patches);
          } else if constexpr (std::is_same_v<T, If>) {
            out.kind = K::kIf;
            out.exprs.push_back(expr(*node.condition));
            // One body means there is no else part, two mean there is one; an else that was
            // written but is empty still adds its body.
            out.bodies.push_back(block(node.then_block, patches));
            if (node.has_else) out.bodies.push_back(block(node.else_block, patches));
          } else if constexpr (std::is_same_v<T, Assign>) {
            assign(node, out);
          } else if constexpr (std::is_same_v<T, For>) {
            out.kind = K::kFor;
            for (const Assign& a : node.init) out.inits.push_back(assignment(a));
            for (const Assign& a : node.step) out.steps.push_back(assignment(a));
            // The condition may be missing, and `exprs` is then empty.
            if (node.condition) out.exprs.push_back(expr(*node.condition));
            out.bodies.push_back(block(node.body, patches));
          } else if constexpr (std::is_same_v<T, While>) {
            out.kind = K::kWhile;
            out.exprs.push_back(expr(*node.condition));
            out.bodies.push_back(block(node.body, patches));
          } else if constexpr (std::is_same_v<T, ForEach>) {
            out.kind = K::kForEach;
            out.target = name(*node.variable);
            for (const ExprPtr& item : node.items) out.texts.push_back(text(*item));
            out.bodies.push_back(block(node.body, patches));
          } else if constexpr (std::is_same_v<T, PhpEach>) {
            out.kind = K::kPhpEach;
            // The order array, key, value is the only thing that tells these three texts apart.
            out.texts.push_back(text(*node.array));
            out.texts.push_back(text(*node.key));
            out.texts.push_back(text(*node.value));
            out.bodies.push_back(block(node.body, patches));
          } else if constexpr (std::is_same_v<T, BashFor>) {
            out.kind = K::kBashFor;
            out.texts.push_back(text(*node.directory));
            out.texts.push_back(text(*node.regexp));
            out.bodies.push_back(block(node.body, patches));
          } else if constexpr (std::is_same_v<T, Match>) {
            // One node type stands for two statements: with a value it compares that value with
            // the cases, without one it runs a body and the cases deal with its errors.
            if (node.value) {
              out.kind = K::kMatch;
              out.exprs.push_back(expr(*node.value));
            } else {
              out.kind = K::kTry;
              out.bodies.push_back(block(node.body, patches));
            }
            for (const MatchCase& c : node.cases) {
              ir::Statement::Case lowered;
              for (const MatchValue& v : c.values) {
                // One wildcard among the values makes the whole case match anything; the value is
                // still added, so the two lists stay the same length.
                lowered.any = lowered.any || v.any;
                lowered.values.push_back(expr(*v.value));
              }
              if (c.guard) lowered.guard = expr(*c.guard);
              lowered.body = block(c.body, patches);
              out.cases.push_back(std::move(lowered));
            }
            // *_TRY without DEFAULT passes an error no case takes on.
            if (node.value || node.has_default) {
              // The fallback is the last case and has neither values nor a guard. A match with a
              // value gets it even if no DEFAULT was written.
              ir::Statement::Case fallback;
              fallback.body = block(node.default_block, patches);
              out.cases.push_back(std::move(fallback));
            }
          } else if constexpr (std::is_same_v<T, DefineArray>) {
            out.kind = K::kDefineArray;
            // The first text is the name of the array, the elements follow from index 1.
            out.texts.push_back(text(*node.name));
            for (const ExprPtr& v : node.values) out.texts.push_back(text(*v));
          } else if constexpr (std::is_same_v<T, DefineAssociativeArray>) {
            out.kind = K::kDefineAssociative;
            out.texts.push_back(text(*node.name));
            for (const AssociativeEntry& entry : node.entries) {
              std::vector<ir::Text> key;
              // An entry may have several keys, so each pair holds a list of key texts and one
              // value text.
              for (const ExprPtr& k : entry.keys) key.push_back(text(*k));
              out.pairs.emplace_back(std::move(key), text(*entry.value));
            }
          } else if constexpr (std::is_same_v<T, DefineFunction>) {
            define(node, out);
          } else if constexpr (std::is_same_v<T, Call>) {
            call(node, out, patches);
          } else if constexpr (std::is_same_v<T, Include>) {
            out.kind = K::kInclude;
            for (const ExprPtr& f : node.files) out.texts.push_back(text(*f));
            // `flag` marks the forms that include a file again even if it has been included
            // before.
            out.flag = node.id == Cmd::kReinclude || node.id == Cmd::kActionReinclude ||
                       node.id == Cmd::kPatchReinclude;
            // This follows from the command's own word and not from `patches`, unlike calls, where
            // the surrounding block decides.
            out.in_patches = node.id == Cmd::kPatchInclude || node.id == Cmd::kPatchReinclude;
            out.evaluate_buffer = node.evaluate_buffer;
          }
        },
        s.node);
    return out;
  }

  void assign(const Assign& a, ir::Statement& out) {
    switch (a.id) {
      case Cmd::kOuterSet:
      case Cmd::kSet:
      // An assignment without a command word, such as x = 1, is the same as SET.
      case Cmd::kNone:
        out.kind = K::kSet;
        out.assignment = assignment(a);
        return;
      case Cmd::kLocalSet:
        out.kind = K::kLocalSet;
        out.assignment = assignment(a);
        return;
      case Cmd::kOuterSprint:
      case Cmd::kSprint:
      case Cmd::kLocalSprint:
      case Cmd::kOuterTextSprint:
      case Cmd::kTextSprint: {
        out.kind = a.id == Cmd::kLocalSprint ? K::kLocalSprint : K::kSprint;
        out.target = name(*a.target);
        ir::Text value = text(*a.value);
        // Marks the text as literal for the two TEXT_SPRINT forms; apart from that they are
        // lowered like the other SPRINT forms.
        if (a.id == Cmd::kOuterTextSprint || a.id == Cmd::kTextSprint) value.literal = true;
        out.texts.push_back(std::move(value));
        return;
      }
      default:
        // This kind is set beforehand and stands unless lower_game_data() puts another one in its
        // place.
        out.kind = K::kNotSupported;
        lower_game_data(a, out, {[this](const Expr& e) { return expr(e); }, [this](const Expr& e) { return text(e); }, [this](const Expr& e) { return name(e); }});
        return;
    }
  }

  // Builds the function object and a statement that holds it. The statement's first text is the
  // name again, this time as a Text that can be substituted when the definition runs.
  void define(const DefineFunction& d, ir::Statement& out) {
    auto function = std::make_shared<ir::Function>();
    switch (d.id) {
      case Cmd::kDefineActionFunction: function->kind = ir::Function::Kind::kAction; break;
      case Cmd::kDefinePatchFunction: function->kind = ir::Function::Kind::kPatch; break;
      case Cmd::kDefineDimorphicFunction: function->kind = ir::Function::Kind::kDimorphic; break;
      case Cmd::kDefineActionMacro: function->kind = ir::Function::Kind::kActionMacro; break;
      // The parser is expected to hand over no more than the five definition words, so what is
      // left here is the patch macro.
      default: function->kind = ir::Function::Kind::kPatchMacro; break;
    }
    // The name is taken as written (a variable in it is read when defined).
    function->name = d.name->raw;
    function->int_vars = parameters(d.int_vars, true);
    function->str_vars = parameters(d.str_vars, false);
    // In a definition there is no binding, just a list of names, and each name is in caller_name.
    for (const RetBinding& r : d.rets) function->rets.push_back(std::string(r.caller_name->raw));
    for (const RetBinding& r : d.ret_arrays) function->ret_arrays.push_back(std::string(r.caller_name->raw));
    // The body is lowered as patches for the two patch kinds; a dimorphic function counts as an
    // action here, so its body is lowered as actions.
    const bool patches = function->kind == ir::Function::Kind::kPatch ||
                         function->kind == ir::Function::Kind::kPatchMacro;
    function->body = block(d.body, patches);
    // `out` got its place from base(), so function and statement point to the same spot.
    function->place = out.place;
    out.kind = K::kDefineFunction;
    out.texts.push_back(text(*d.name));
    out.function = std::move(function);
  }

  // Gathers name, parameters and results of a launch in one ir::Call. Whether the called thing
  // exists is not looked at here, since the name may be a text that is known only at run time.
  void call(const Call& c, ir::Statement& out, bool patches) {
    auto lowered = std::make_shared<ir::Call>();
    lowered->name = text(*c.name);
    lowered->int_vars = parameters(c.int_vars, true);
    lowered->str_vars = parameters(c.str_vars, false);
    lowered->rets = bindings(c.rets);
    lowered->ret_arrays = bindings(c.ret_arrays);
    out.kind = K::kCall;
    out.call = std::move(lowered);
    // Functions and macros share the node; `flag` is set for macros.
    out.flag = c.id == Cmd::kLaunchActionMacro || c.id == Cmd::kLaunchPatchMacro;
    // Tells whether the launch stands among patches, which comes from the surrounding block.
    out.in_patches = patches;
  }

  // ------------------------------------------------------------ commands

  void read(const Command& c, ir::Statement& out, int width, bool is_signed) {
    out.kind = K::kRead;
    out.width = width;
    // A byte of 0xFF is 255 unsigned and -1 signed, so for widths 1 and 2 the difference counts.
    // Four bytes fill the whole 32-bit number, and such a read is marked signed in either case.
    out.is_signed = is_signed || width == 4;
    out.exprs.push_back(expr(c.args[0]));
    out.target = name(*c.args[1].value);
    // The value after ELSE is optional. has_else records it, and it becomes the second expression
    // after the offset.
    if (c.args.size() > 2 && c.args[2].present()) {
      out.has_else = true;
      out.exprs.push_back(expr(c.args[2]));
    }
  }

  void write(const Command& c, ir::Statement& out, int width, bool is_signed) {
    out.kind = K::kWrite;
    out.width = width;
    out.is_signed = is_signed;
    // The offset comes first and the value second, in the order of the arguments.
    out.exprs.push_back(expr(c.args[0]));
    out.exprs.push_back(expr(c.args[1]));
  }

  // The offset-array layouts that mods name instead of the six numbers.
  bool offset_array_layout(const Arg& a, ir::Statement& out) {
    // Recognises one written name in place of the numbers. On a match it appends seven constants
    // in the same order as the spelled-out form and returns true; a value that is not a plain text
    // returns false at once and adds nothing.
    if (!a.value || a.value->kind != ExprKind::kText) return false;
    struct Layout {
      const char* name;
      int32_t numbers[7];
    };
    static const Layout layouts[] = {
        {"ITM_V10_HEADERS", {0x64, 4, 0x68, 2, 0, 0, 0x38}},
        {"ITM_V10_GEN_EFFECTS", {0x6a, 4, 0x70, 2, 0x6e, 2, 0x30}},
        {"ITM_V10_HEAD_EFFECTS", {0x6a, 4, 0x1e, 2, 0x20, 2, 0x30}},
        {"SPL_V10_HEADERS", {0x64, 4, 0x68, 2, 0, 0, 0x28}},
        {"SPL_V10_GEN_EFFECTS", {0x6a, 4, 0x70, 2, 0x6e, 2, 0x30}},
        {"SPL_V10_HEAD_EFFECTS", {0x6a, 4, 0x1e, 2, 0x20, 2, 0x30}},
    };
    for (const Layout& layout : layouts) {
      if (a.value->raw != layout.name) continue;
      for (int32_t n : layout.numbers) {
        ir::Expr e;
        e.op = ir::Op::kNumber;
        e.number = n;
        out.exprs.push_back(std::move(e));
      }
      return true;
    }
    // Names that are not in this table are looked up by game_offset_layout(), which gets the same
    // list to fill.
    return game_offset_layout(a.value->raw, out.exprs);
  }

  void command(const Command& c, ir::Statement& out, bool patches) {
    const List<Arg>& a = c.args;
    // The helpers in other files cannot call Lowering directly, so the three readings of an
    // expression are handed to them as callbacks into this object. The callbacks hold `this` and
    // are meant for use during the call.
    GameDataLowering conversions{[this](const Expr& e) { return expr(e); },
                                 [this](const Expr& e) { return text(e); },
                                 [this](const Expr& e) { return name(e); }};
    // The file and game actions are tried first. If one of the two returns true, the statement is
    // finished and the switch below is not consulted; the second is asked only if the first
    // declines.
    if (lower_file_action(c, out, conversions,
                          [this](const Block& b, bool p) { return block(b, p); }) ||
        lower_game_action(c, out, conversions,
                          [this](const Block& b, bool p) { return block(b, p); })) {
      return;
    }
    auto one_text = [&](K kind) {
      out.kind = kind;
      out.texts.push_back(text(a[0]));
    };
    switch (c.id) {
      // Here and below, the action word and the patch word for the same thing give one kind, so
      // the program does not tell them apart by kind.
      case Cmd::kPrint: case Cmd::kPatchPrint: return one_text(K::kPrint);
      case Cmd::kLog: case Cmd::kPatchLog: return one_text(K::kLog);
      case Cmd::kWarn: case Cmd::kPatchWarn: return one_text(K::kWarn);
      case Cmd::kFail: case Cmd::kPatchFail: return one_text(K::kFail);
      case Cmd::kAbort: case Cmd::kPatchAbort: return one_text(K::kAbort);
      case Cmd::kSilent: case Cmd::kPatchSilent: out.kind = K::kSilent; return;
      case Cmd::kActionReraise: case Cmd::kPatchReraise: out.kind = K::kReraise; return;
      case Cmd::kVerbose: case Cmd::kPatchVerbose: out.kind = K::kVerbose; return;
      case Cmd::kActionReadln: case Cmd::kPatchReadln:
        out.kind = K::kReadln;
        out.target = name(*a[0].value);
        return;
      case Cmd::kActionToLower: case Cmd::kToLower:
        out.kind = K::kToLower;
        out.target = name(*a[0].value);
        return;
      case Cmd::kActionToUpper: case Cmd::kToUpper:
        out.kind = K::kToUpper;
        out.target = name(*a[0].value);
        return;
      case Cmd::kActionClearArray: case Cmd::kClearArray: case Cmd::kPatchClearArray:
        out.kind = K::kClearArray;
        out.texts.push_back(text(*a[0].value));
        return;
      case Cmd::kActionSortArrayIndices: case Cmd::kSortArrayIndices:
      case Cmd::kPatchSortArrayIndices:
        out.kind = K::kSortArray;
        out.texts.push_back(text(*a[0].value));
        // Set unless LEXICOGRAPHICALLY was written, so leaving the option out gives the same
        // result as naming another order.
        out.flag = !(a.size() > 1 && a[1].present() && a[1].word == "LEXICOGRAPHICALLY");
        return;
      case Cmd::kWithScope:
        out.kind = K::kWithScope;
        // The second argument says what the body consists of: false for actions, true for patches.
        // The patch form below differs in just that.
        out.bodies.push_back(block(a[0].block, false));
        return;
      case Cmd::kPatchWithScope:
        out.kind = K::kWithScope;
        out.bodies.push_back(block(a[0].block, true));
        return;
      case Cmd::kOuterPatch:
      case Cmd::kOuterInnerPatch:
        out.kind = K::kOuterPatch;
        // Without a target the patched text is not stored in a variable. The save form has the
        // variable as its first argument, so there the text and the block move one place on.
        out.texts.push_back(text(a[0]));
        out.bodies.push_back(block(a[1].block, true));
        return;
      case Cmd::kOuterPatchSave:
      case Cmd::kOuterInnerPatchSave:
        out.kind = K::kOuterPatch;
        out.target = name(*a[0].value);
        out.texts.push_back(text(a[1]));
        out.bodies.push_back(block(a[2].block, true));
        return;
      case Cmd::kInnerPatch:
        out.kind = K::kInnerPatch;
        out.texts.push_back(text(a[0]));
        out.bodies.push_back(block(a[1].block, true));
        return;
      case Cmd::kInnerPatchSave:
        out.kind = K::kInnerPatch;
        out.target = name(*a[0].value);
        out.texts.push_back(text(a[1]));
        out.bodies.push_back(block(a[2].block, true));
        return;
      case Cmd::kInnerAction:
        out.kind = K::kInnerAction;
        // The block holds actions although the statement itself is a patch, so false is passed
        // here whatever surrounds it.
        out.bodies.push_back(block(a[0].block, false));
        return;
      case Cmd::kLoadTra:
        out.kind = K::kLoadTra;
        out.texts = texts(a[0]);
        return;
      case Cmd::kWithTra:
      case Cmd::kPatchWithTra:
        out.kind = K::kWithTra;
        out.texts = texts(a[0]);
        // The same word decides on the kind of the block: actions for WITH_TRA, patches for the
        // patch form.
        out.bodies.push_back(block(a[1].block, c.id == Cmd::kPatchWithTra));
        return;
      case Cmd::kMkdir:
        out.kind = K::kMkdir;
        out.texts = texts(a[0]);
        return;
      case Cmd::kCopy:
      case Cmd::kCopyExisting:
      case Cmd::kCopyExistingRegexp:
        return copy(c, out);
      case Cmd::kReadByte: return read(c, out, 1, false);
      case Cmd::kReadShort: return read(c, out, 2, false);
      // Four-byte reads give one result, signed or not, so this line and the one for kReadSlong
      // agree; the writes below keep the difference as it was written.
      case Cmd::kReadLong: return read(c, out, 4, true);
      case Cmd::kReadSbyte: return read(c, out, 1, true);
      case Cmd::kReadSshort: return read(c, out, 2, true);
      case Cmd::kReadSlong: return read(c, out, 4, true);
      case Cmd::kReadAscii:
        out.kind = K::kReadAscii;
        out.exprs.push_back(expr(a[0]));
        out.target = name(*a[1].value);
        // The fallback is a text here, unlike in read(), and so goes into `texts`. The optional
        // number after it becomes the second expression behind the offset.
        if (a[2].present()) {
          out.has_else = true;
          out.texts.push_back(text(a[2]));
        }
        if (a[3].present()) out.exprs.push_back(expr(a[3]));
        // The last argument is a bare option: its presence is all that is recorded.
        out.flag = a[4].present();
        return;
      case Cmd::kReadStrref:
        out.kind = K::kReadStrref;
        out.exprs.push_back(expr(a[0]));
        out.target = name(*a[1].value);
        return;
      case Cmd::kWriteByte: return write(c, out, 1, false);
      case Cmd::kWriteShort: return write(c, out, 2, false);
      case Cmd::kWriteLong: return write(c, out, 4, false);
      case Cmd::kWriteSbyte: return write(c, out, 1, true);
      case Cmd::kWriteSshort: return write(c, out, 2, true);
      case Cmd::kWriteSlong: return write(c, out, 4, true);
      case Cmd::kWriteAscii:
      case Cmd::kWriteAsciie:
      case Cmd::kWriteAsciit:
      case Cmd::kWriteEvaluatedAscii:
        out.kind = K::kWriteAscii;
        out.exprs.push_back(expr(a[0]));
        out.texts.push_back(text(a[1]));
        // The length can be stored in either of two argument slots, depending on how it was
        // written. At most one is taken, so `exprs` holds the offset and perhaps one length.
        if (a[2].present()) out.exprs.push_back(expr(a[2]));
        else if (a[3].present()) out.exprs.push_back(expr(a[3]));
        // Tells kWriteAsciit from the other three words, which are lowered alike.
        out.flag = c.id == Cmd::kWriteAsciit;
        return;
      case Cmd::kWriteAsciiList:
      case Cmd::kWriteAsciil:
        out.kind = K::kWriteAsciiList;
        out.exprs.push_back(expr(a[0]));
        out.texts = texts(a[1]);
        return;
      case Cmd::kInsertBytes:
      case Cmd::kDeleteBytes:
        out.kind = c.id == Cmd::kInsertBytes ? K::kInsertBytes : K::kDeleteBytes;
        out.exprs.push_back(expr(a[0]));
        out.exprs.push_back(expr(a[1]));
        return;
      case Cmd::kSay:
      case Cmd::kSayEvaluated:
        out.kind = K::kSay;
        out.exprs.push_back(expr(a[0]));
        out.texts.push_back(text(a[1]));
        return;
      case Cmd::kGetOffsetArray:
      case Cmd::kGetOffsetArray2: {
        // The second form has one more argument after the array name, which moves the layout from
        // index 1 to index 2.
        const bool two = c.id == Cmd::kGetOffsetArray2;
        out.kind = K::kGetOffsetArray;
        out.flag = two;
        out.texts.push_back(text(*a[0].value));
        if (two) out.exprs.push_back(expr(a[1]));
        const size_t first = two ? 2 : 1;
        // A missing argument right after the first one of the layout means that a single name was
        // given and not seven numbers.
        if (!a[first + 1].present()) {
          // A layout's name for the seven numbers; a name it does not
          // know is an error when the patch runs.
          if (!offset_array_layout(a[first], out) && a[first].value) {
            // The unknown name is kept as a second text behind the array name, so that the error
            // can quote it.
            out.texts.push_back(ir::Text::of(std::string(a[first].value->raw)));
          }
          return;
        }
        // Takes a[1] to a[7], or a[2] to a[8] in the second form, where `exprs` ends up with eight
        // entries instead of seven.
        for (size_t i = first; i < first + 7; ++i) out.exprs.push_back(expr(a[i]));
        return;
      }
      case Cmd::kEvaluateBuffer:
        out.kind = K::kEvaluateBuffer;
        return;
      case Cmd::kReplaceTextually: case Cmd::kReplace: case Cmd::kReplaceEvaluate:
      case Cmd::kCountRegexpInstances: case Cmd::kSpaces: case Cmd::kQuote:
      case Cmd::kAppendFile: case Cmd::kAppendFileEvaluate: case Cmd::kInsertFile:
      case Cmd::kRead2daEntry: case Cmd::kRead2daEntriesNow: case Cmd::kRead2daEntryFormer:
      case Cmd::kCount2daRows: case Cmd::kCount2daCols: case Cmd::kSet2daEntry:
      case Cmd::kSet2daEntryLater: case Cmd::kSet2daEntriesNow: case Cmd::kPrettyPrint2da:
      case Cmd::kInsert2daRow: case Cmd::kRemove2daRow: case Cmd::kGetStrref:
      case Cmd::kInnerPatchFile: case Cmd::kDecompileAndPatch: case Cmd::kDecompileDlgToD:
      case Cmd::kCompileDToDlg: case Cmd::kDecompileBcsToBaf: case Cmd::kCompileBafToBcs:
      case Cmd::kReplaceBcsBlock: case Cmd::kReplaceTriggerText:
      case Cmd::kDecompressReplaceFile: case Cmd::kCompressReplaceFile:
      case Cmd::kReplaceActionText:
        // These commands work on the text being patched and are lowered elsewhere. Their nested
        // blocks consist of patches, so the block callback passes true.
        return lower_text_patch(c, out, {[this](const Expr& e) { return expr(e); },
                                         [this](const Expr& e) { return text(e); },
                                         [this](const Expr& e) { return name(e); },
                                         [this](const Block& b) { return block(b, true); }});
      case Cmd::kAppend:
      case Cmd::kAppendCol:
      case Cmd::kStringSetAction:
      case Cmd::kStringSetPatch:
      case Cmd::kRequireFile:
      case Cmd::kForbidFile:
      case Cmd::kAtExit:
      case Cmd::kAtInteractiveExit:
      case Cmd::kAtUninstall:
      case Cmd::kAtInteractiveUninstall:
      case Cmd::kAddMusic:
      case Cmd::kAddKit:
        return older(c, out);
      default:
        (void)patches;
        // As in assign(), this kind stands unless lower_game_data() replaces it.
        out.kind = K::kNotSupported;
        lower_game_data(c, out, {[this](const Expr& e) { return expr(e); }, [this](const Expr& e) { return text(e); }, [this](const Expr& e) { return name(e); }});
        return;
    }
  }

  // The actions today's installer runs, in the forms it knows: they run
  // there with their texts substituted. A form it does not know (another
  // option, more files) is not supported yet.
  void older(const Command& c, ir::Statement& out) {
    using O = ir::Statement::Older;
    const List<Arg>& a = c.args;
    auto unsupported = [&](const std::string& what) {
      out.kind = K::kNotSupported;
      // Adds the reason to the word of the command, so that the statement names the exact form,
      // for example the command followed by "with" and the option.
      if (!what.empty()) out.construct += " " + what;
    };
    // The options are checked in a pass of their own before anything is filled in, so a refused
    // statement is not left with half its conditions. IF and UNLESS are accepted for the two
    // APPEND forms alone, kExact for each command that comes here.
    for (const OptionArg& o : c.options) {
      bool known = ((o.id == Cmd::kIf || o.id == Cmd::kUnless) &&
                    (c.id == Cmd::kAppend || c.id == Cmd::kAppendCol)) ||
                   o.id == Cmd::kExact;
      if (!known) return unsupported("with " + std::string(command_info(o.id).word));
    }
    out.kind = K::kOlderAction;
    for (const OptionArg& o : c.options) {
      if (o.id == Cmd::kExact) {
        out.flag = true;  // the AT_* command is run as written
        continue;
      }
      // The first part of the pair is true for IF and false for UNLESS; the order of writing is
      // kept.
      out.conditions.emplace_back(o.id == Cmd::kIf, text(o.args[0]));
    }
    switch (c.id) {
      case Cmd::kAppend:
        out.older = O::kAppend;
        // The two texts are the second and third argument here, but the first and second for
        // APPEND_COL below.
        out.texts = {text(a[1]), text(a[2])};
        return;
      case Cmd::kAppendCol:
        out.older = O::kAppendCol;
        out.texts = {text(a[0]), text(a[1])};
        return;
      case Cmd::kStringSetAction:
      case Cmd::kStringSetPatch:
        // One group is one reference with its new string. Several groups in a command are refused
        // and named as such.
        if (a[0].groups.size() != 1) return unsupported("with several strings");
        out.older = O::kStringSet;
        out.texts = {text(a[0].groups[0][0]), text(a[0].groups[0][1])};
        return;
      case Cmd::kRequireFile:
      case Cmd::kForbidFile:
        out.older = c.id == Cmd::kRequireFile ? O::kRequireFile : O::kForbidFile;
        out.texts = {text(a[0]), text(a[1])};
        return;
      case Cmd::kAtExit:
      case Cmd::kAtInteractiveExit:
        out.older = c.id == Cmd::kAtExit ? O::kAtExit : O::kAtInteractiveExit;
        out.texts = {text(a[0])};
        return;
      case Cmd::kAtUninstall:
      case Cmd::kAtInteractiveUninstall:
        // Run when the component is removed (the Tp2File keeps them).
        out.kind = K::kNothing;
        // The installing program has nothing to do for these, so an empty statement holds their
        // place; tp2_file_of() reads the command from the tree.
        return;
      case Cmd::kAddMusic:
        out.older = O::kAddMusic;
        out.texts = {text(a[0]), text(a[1])};
        return;
      case Cmd::kAddKit:
        out.older = O::kAddKit;
        // Takes the arguments as they come, in order and without a fixed number.
        for (const Arg& arg : a) out.texts.push_back(text(arg));
        return;
      default:
        return unsupported("");
    }
  }

  // Collects the file pairs, the patches and the options of the three COPY words into one
  // ir::Copy.
  void copy(const Command& c, ir::Statement& out) {
    auto lowered = std::make_shared<ir::Copy>();
    // True for both COPY_EXISTING forms; `regexp` then singles out the one whose source is a
    // pattern.
    lowered->existing = c.id != Cmd::kCopy;
    lowered->regexp = c.id == Cmd::kCopyExistingRegexp;
    // COPY - only reads the files (their patches run, nothing is written);
    // COPY + writes through the transaction as any copy, so that the
    // component's removal still gives the game back.
    lowered->read_only = c.args[0].present() && c.args[0].word == "-";
    // Each group is one pair of source and destination, and a single command may have several of
    // them, which share the patches and options below.
    for (const List<Arg>& pair : c.args[1].groups) {
      lowered->pairs.emplace_back(text(pair[0]), text(pair[1]));
    }
    lowered->patches = block(c.args[2].block, true);
    // The simple options become flags, so repeating one changes nothing. Conditions go into a list
    // in the order written, since a command may have more than one.
    for (const OptionArg& o : c.options) {
      switch (o.id) {
        case Cmd::kIfExists: lowered->if_exists = true; break;
        case Cmd::kButOnly: case Cmd::kButOnlyIfItChanges: lowered->but_only = true; break;
        case Cmd::kGlob: break;  // the same names are searched (the index)
        case Cmd::kIf:
          lowered->conditions.push_back({ir::Copy::Condition::Kind::kIf, text(o.args[0]), 0});
          break;
        case Cmd::kUnless:
          lowered->conditions.push_back({ir::Copy::Condition::Kind::kUnless, text(o.args[0]), 0});
          break;
        case Cmd::kIfSizeIs: {
          ir::Copy::Condition condition{ir::Copy::Condition::Kind::kIfSizeIs, {}, 0};
          // The size can arrive as a number node or as a word. A word that is not a number gives
          // -1, a size no file has.
          if (o.args[0].value && o.args[0].value->kind == ExprKind::kNumber) {
            condition.size = o.args[0].value->number;
          } else if (o.args[0].value) {
            condition.size = integer_of_word(o.args[0].value->raw).value_or(-1);
          }
          lowered->conditions.push_back(std::move(condition));
          break;
        }
        default:
          break;
      }
    }
    out.kind = K::kCopy;
    out.copy = std::move(lowered);
  }

 private:
  ir::InlineFiles& inline_files_;
};

// Turns a header text into the form the component headers use: @N and #N stay references, and
// other expressions become a literal. There is one text and one sound, so both pairs of the
// LocalString get the same strings.
Lse lse_of(const Expr& e) {
  switch (e.kind) {
    case ExprKind::kTraRef:
      return Lse(TransRef(e.number));
    case ExprKind::kStrRef:
      return Lse(StringRef{e.number});
    default:
      return Lse(Literal(LocalString{std::string(e.raw), std::string(e.sound), std::string(e.raw),
                                      std::string(e.sound)}));
  }
}

// Gives the characters as written, with no substitution, and an empty string for an argument that
// is not there. This suits the header data, which is read before any variable exists.
std::string plain_text(const Expr* e) { return e ? std::string(e->raw) : std::string(); }

std::vector<std::string> plain_texts(const Arg& a) {
  std::vector<std::string> out;
  for (const ExprPtr& v : a.values) out.push_back(std::string(v->raw));
  return out;
}

// The header words that change nothing this system does differently.
bool quietly_accepted(Cmd id) {
  switch (id) {
    case Cmd::kAskEveryComponent:
    case Cmd::kNoIfEvalBug:
    case Cmd::kModder:
    case Cmd::kQuickMenu:
    case Cmd::kAutoEvalStrings:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Lowers a block on its own, as for a library loaded later; its inline files go into the map of
// the caller.
ir::Block lower_block(const Block& block, bool patches, ir::InlineFiles& inline_files) {
  return Lowering(inline_files).block(block, patches);
}

// Builds the program for a tree: actions that run in any case go to `always`, and components get a
// header and a body. For a TP2 file the header flags are picked out one by one here, since they
// are data and not statements to run.
std::shared_ptr<ir::Script> lower_script(const Script& tree) {
  auto script = std::make_shared<ir::Script>();
  script->path = tree.file_name ? *tree.file_name : std::string();
  // The object refers to the map inside *script. The script is on the heap and does not move, so
  // the reference holds while the pointer is passed around.
  Lowering lowering(script->inline_files);
  // Files other than TP2 have no components: their content is in tree.header and becomes one
  // block, read as patches for a kTpp file and as actions otherwise.
  if (tree.kind != ScriptKind::kTp2) {
    script->always = lowering.block(tree.header, tree.kind == ScriptKind::kTpp);
    return script;
  }
  for (const Stmt& s : tree.header) {
    if (const auto* inline_file = std::get_if<InlineFile>(&s.node)) {
      // The header does not go through block(), so its inline files are taken out here in the same
      // way.
      script->inline_files[std::string(inline_file->name)] = std::string(inline_file->content);
      continue;
    }
    const auto* command = std::get_if<Command>(&s.node);
    if (!command) continue;
    if (command->id == Cmd::kVersion && command->args[0].value) {
      // Kept as written, without substitution; if the header has several, the last one counts.
      script->version_ = command->args[0].value->raw;
    }
    if (command->id == Cmd::kReadme) {
      for (ir::Text& t : lowering.texts(command->args[0])) script->readmes.push_back(std::move(t));
    }
    if (command->id == Cmd::kAlways) {
      ir::Block actions = lowering.block(command->args[0].block, false);
      // Several ALWAYS blocks are joined in the order in which they appear.
      for (auto& a : actions) script->always.push_back(std::move(a));
    }
  }
  int32_t position = 0;
  for (const Component& c : tree.components) {
    ir::ScriptComponent component;
    ComponentHeader header;
    // The default number is the position in the file, counted from 0, and the count goes on under
    // DESIGNATED components. If the second of three has DESIGNATED 10, the numbers are 0, 10 and
    // 2.
    header.number = position++;
    // A component without a name gets an empty literal, so the header has a valid text in any
    // case.
    header.name = c.name ? lse_of(*c.name) : Lse(Literal(LocalString{}));
    for (const Stmt& f : c.flags) {
      const auto* flag = std::get_if<Command>(&f.node);
      if (!flag) continue;
      const List<Arg>& a = flag->args;
      ir::Place place = place_of(f.loc);
      switch (flag->id) {
        case Cmd::kDesignated:
          if (a[0].value && a[0].value->kind == ExprKind::kNumber) {
            header.number = a[0].value->number;
          } else if (a[0].value) {
            // A number that was written as a text or word is converted here; if that fails, the
            // positional number stays.
            if (std::optional<uint32_t> n = integer_text_value_32(a[0].value->raw)) {
              header.number = static_cast<int32_t>(*n);
            }
          }
          break;
        case Cmd::kLabel:
          header.label = plain_text(a[0].value);
          break;
        case Cmd::kSubcomponent:
        case Cmd::kForcedSubcomponent:
          header.subcomponent = lse_of(*a[0].value);
          // Both words fill the same field, and this flag records which one was used.
          header.forced_subcomponent = flag->id == Cmd::kForcedSubcomponent;
          // The condition is optional; without it the field keeps its default.
          if (a.size() > 1 && a[1].present()) component.subcomponent_condition = lowering.expr(a[1]);
          break;
        case Cmd::kGroup:
          header.group = lse_of(*a[0].value);
          if (a.size() > 1 && a[1].present()) component.group_condition = lowering.expr(a[1]);
          break;
        case Cmd::kRequirePredicate: {
          ir::Predicate p;
          p.kind = ir::Predicate::Kind::kRequire;
          // Predicates are appended in the order of the flags, together with their place, and the
          // three kinds of flag share one list. Which fields are filled depends on the kind.
          p.condition = lowering.expr(a[0]);
          p.message = lowering.text(a[1]);
          p.place = place;
          component.predicates.push_back(std::move(p));
          break;
        }
        case Cmd::kRequireComponent:
        case Cmd::kForbidComponent: {
          ir::Predicate p;
          p.kind = flag->id == Cmd::kRequireComponent ? ir::Predicate::Kind::kRequireComponent
                                                      : ir::Predicate::Kind::kForbidComponent;
          p.tp2 = lowering.text(a[0]);
          // The component is named by an expression and not by a fixed number, so it may contain
          // variables.
          p.number = lowering.expr(a[1]);
          p.message = lowering.text(a[2]);
          p.place = place;
          component.predicates.push_back(std::move(p));
          break;
        }
        case Cmd::kRequireFileFlag:
        case Cmd::kForbidFileFlag: {
          ir::Predicate p;
          p.kind = flag->id == Cmd::kRequireFileFlag ? ir::Predicate::Kind::kRequireFile
                                                     : ir::Predicate::Kind::kForbidFile;
          // For the two file kinds this field holds the name of the file, and the number stays
          // unset.
          p.tp2 = lowering.text(a[0]);
          p.message = lowering.text(a[1]);
          p.place = place;
          component.predicates.push_back(std::move(p));
          break;
        }
        case Cmd::kInstallByDefault:
          header.install_by_default = true;
          break;
        case Cmd::kDeprecated:
          header.deprecated = lse_of(*a[0].value);
          break;
        case Cmd::kNoLogRecord:
          header.no_log_record = true;
          break;
        default:
          break;
      }
    }
    // Flags and actions are separate lists in the tree, and only the actions become the body that
    // is run.
    component.actions = lowering.block(c.actions, false);
    // Header and component are added together, so that the same index means the same component in
    // both lists; tp2_file_of() relies on that.
    script->headers_.push_back(std::move(header));
    script->components.push_back(std::move(component));
  }
  return script;
}

// Collects the data about the mod from the header and gives the finished program to the result.
// `program` must come from the same tree, because components are matched by index.
Tp2File tp2_file_of(const Script& tree, std::shared_ptr<ir::Script> program) {
  Tp2File file;
  for (const Stmt& s : tree.header) {
    const auto* c = std::get_if<Command>(&s.node);
    if (!c) continue;
    const List<Arg>& a = c->args;
    switch (c->id) {
      case Cmd::kBackup: file.backup = plain_text(a[0].value); break;
      case Cmd::kAuthor:
      case Cmd::kSupport:
        // Both words fill one field, so the later of the two wins.
        file.author = plain_text(a[0].value);
        break;
      case Cmd::kAutoTra: file.flags.push_back(Tp2Flag::AutoTra{plain_text(a[0].value)}); break;
      case Cmd::kMenuStyle: file.flags.push_back(Tp2Flag::MenuStyle{plain_text(a[0].value)}); break;
      case Cmd::kLanguage:
        file.languages.push_back(
            Tp2Language{plain_text(a[0].value), plain_text(a[1].value), plain_texts(a[2])});
        break;
      case Cmd::kAllowMissing:
        // The names are stored in upper case, so a lookup has to compare in upper case too.
        for (const std::string& name : plain_texts(a[0])) file.allow_missing.push_back(latin1_upper(name));
        break;
      case Cmd::kAlways:
      // lower_script() has already used these three; the empty case keeps them out of the warning
      // below.
      case Cmd::kVersion:
      case Cmd::kReadme:
        break;
      default:
        if (!quietly_accepted(c->id)) {
          // An unknown header word is not an error: the user is told, with file and line, and the
          // loading goes on.
          to_console_and_log("WARNING: [%s] line %d: %s changes nothing here and is ignored\n",
                             s.loc.file_name(), s.loc.line, command_info(c->id).word);
        }
        break;
    }
  }
  for (size_t i = 0; i < tree.components.size(); ++i) {
    const Component& c = tree.components[i];
    Tp2Component component;
    // Name and number come from the lowered header, so the default numbering and DESIGNATED are
    // worked out in one place.
    component.name = program->headers_[i].name;
    component.designated = program->headers_[i].number;
    // The uninstall commands written among the component's own actions run
    // when it is removed, as those of today's files.
    for (const Stmt& s : c.actions) {
      const auto* command = std::get_if<Command>(&s.node);
      // Passes over other commands, and over uninstall commands whose argument has no value, since
      // the text is read from it below.
      if (!command ||
          (command->id != Cmd::kAtUninstall && command->id != Cmd::kAtInteractiveUninstall) ||
          !command->args[0].value) {
        continue;
      }
      // EXACT is carried along as a flag beside the text, which stays as written in both cases.
      const bool exact = command->option(Cmd::kExact) != nullptr;
      if (command->id == Cmd::kAtUninstall) {
        component.actions.push_back(Tp2Action::AtUninstall{std::string(command->args[0].value->raw), exact});
      } else if (command->id == Cmd::kAtInteractiveUninstall) {
        component.actions.push_back(Tp2Action::AtInteractiveUninstall{std::string(command->args[0].value->raw), exact});
      }
    }
    file.components.push_back(std::move(component));
  }
  // The pointer is moved last, as the loop above still reads headers_ through it.
  file.program = std::move(program);
  return file;
}

// Takes a TP2 file from its text to a Tp2File: parse, lower, then collect the header data. When
// parsing fails the result is nullopt, and the reasons are in `diagnostics`.
std::optional<Tp2File> load_newer_tp2(const std::string& path, std::string_view text,
                                      Diagnostics& diagnostics) {
  std::optional<Script> tree = parse_script(path, text, ScriptKind::kTp2, diagnostics);
  if (!tree) return std::nullopt;
  std::shared_ptr<ir::Script> program = lower_script(*tree);
  // Libraries are known only when the program runs, so it gets a function to load them. The lambda
  // captures nothing, so it does not depend on the tree or the diagnostics of this call, which are
  // gone by then.
  program->load_library = [](const std::string& file, const std::string& contents, bool patches,
                             ir::InlineFiles& inline_files) {
    Diagnostics reports(true);
    // A library included from patches is read as patches whatever its name says; otherwise the
    // name decides.
    ScriptKind kind = patches ? ScriptKind::kTpp : script_kind_of(file);
    std::optional<Script> library = parse_script(file, contents, kind, reports);
    // There is no result to return for a library that cannot be parsed, so the failure is raised
    // through fail() with the file's name.
    if (!library) fail("problem parsing [" + file + "]");
    // The content of a library is in its header list, as for the other files without components.
    // Its inline files join the map that the caller passes in.
    return lower_block(library->header, kind == ScriptKind::kTpp, inline_files);
  };
  return tp2_file_of(*tree, std::move(program));
}

}  // namespace ulvas::tp2
