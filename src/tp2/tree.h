// The syntax tree of a file of the TP2 language of today's mods (TP2, TPA,
// TPH, TPP). Every node carries its source location. Texts are parsed once:
// a string is kept as written and as its pieces (literal text and %name%
// references), so that substitution walks the pieces.
//
// How to walk it:
// - A Script holds the header (TP2: header flags, inline files; TPA/TPH:
//   the file's actions; TPP: its patches) and the components.
// - A Stmt is one action or patch. Its `node` is one of the variants
//   below: the control flow, variables, arrays, functions, calls and
//   includes have nodes of their own; every other command is a Command,
//   dispatched on its `id` (a row of commands.def). A Command's `args`
//   hold one slot per value item of the row's shape, in the order of the
//   shape (an absent optional item is ArgKind::kAbsent); its `options` the
//   options written, in source order.
// - An Expr is a value: numbers, texts, @N, #N, $array(keys), EVAL, joins,
//   operators and value functions (kValue: `function` is the row, `args`
//   its arguments as a Command's).
// - The tree owns everything but the file name, which every SourceLoc
//   points at and the Script owns: keep the Script while any of its nodes
//   is used (an interpreter keeps the scripts of its includes and the
//   definitions of its functions alive for the run).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tp2/commands.h"

namespace ulvas::tp2 {

struct SourceLoc {
  const std::string* file = nullptr;  // owned by the Script
  int line = 0;
  int column = 0;  // of the first character of the construct, from 1
  std::string_view file_name() const { return file ? std::string_view(*file) : std::string_view(); }
};

// How a text was written.
enum class TextForm : uint8_t {
  kWord,       // a bare word
  kTilde,      // ~text~
  kDouble,     // "text"
  kPercent,    // %text% (raw holds the percent signs)
  kFiveTilde,  // ~~~~~text~~~~~
};

// A piece of a text: literal text, or a %name% reference (`text` is the
// name without its percent signs). An unset name stays as written.
struct TextPiece {
  std::string text;
  bool variable = false;
  bool operator==(const TextPiece&) const = default;
};

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;
struct Stmt;
using Block = std::vector<Stmt>;

enum class ExprKind : uint8_t {
  kNumber,   // number
  kText,     // form, raw, pieces, sound
  kTraRef,   // @N: number
  kStrRef,   // #N: number
  kArray,    // $name(keys): children[0] the name (a kText or kEval), then the keys
  kEval,     // EVAL x: children[0]
  kJoin,     // a ^ b: children[0], children[1]
  kAtRef,    // (AT x), a translation reference named at run time: children[0]
  kUnary,    // op children[0]
  kBinary,   // children[0] op children[1]
  kTernary,  // children[0] ? children[1] : children[2]
  kValue,    // a value function: function, args
};

// What a slot of a command's arguments holds.
enum class ArgKind : uint8_t {
  kAbsent,   // an optional item that was not written
  kExpr,     // e: value
  kText,     // s: value
  kName,     // n: value
  kNumber,   // #N: value (a kNumber Expr)
  kTexts,    // s* and s+: values
  kBlock,    // P and A: block
  kWord,     // [A|B] and [WORD]: word (the keyword or punctuation written)
  kGroups,   // { .. }: groups, one list of slots per repetition
};

struct Arg {
  ArgKind kind = ArgKind::kAbsent;
  SourceLoc loc;
  std::string_view word;  // kWord: points into the command table
  ExprPtr value;
  std::vector<ExprPtr> values;
  std::vector<Stmt> block;
  std::vector<std::vector<Arg>> groups;
  bool present() const { return kind != ArgKind::kAbsent; }
};

struct Expr {
  ExprKind kind = ExprKind::kNumber;
  Op op = Op::kOr;
  TextForm form = TextForm::kWord;
  Cmd function = Cmd::kNone;
  int32_t number = 0;
  SourceLoc loc;
  std::string raw;  // kText: the text between its delimiters
  std::vector<TextPiece> pieces;
  std::string sound;  // kText: a [SOUND] written after it, or empty
  std::vector<ExprPtr> children;
  std::vector<Arg> args;  // kValue
};

// An option written after a command (IF_EXISTS, UNLESS ~re~, USING ...).
struct OptionArg {
  Cmd id = Cmd::kNone;
  SourceLoc loc;
  std::vector<Arg> args;  // one per slot of the option's shape
};

// A simple command: dispatch on `id`.
struct Command {
  Cmd id = Cmd::kNone;
  std::vector<Arg> args;
  std::vector<OptionArg> options;
  // The first option of that id, or null.
  const OptionArg* option(Cmd option_id) const {
    for (const OptionArg& o : options) {
      if (o.id == option_id) return &o;
    }
    return nullptr;
  }
};

// ACTION_IF / PATCH_IF. `else_block` holds the ELSE's statements; an
// ELSE ACTION_IF chain is an else_block of one If.
struct If {
  Cmd id = Cmd::kNone;
  ExprPtr condition;
  Block then_block;
  Block else_block;
  bool has_else = false;
};

enum class AssignOp : uint8_t {
  kSet,        // =
  kAdd,        // +=
  kSub,        // -=
  kMul,        // *=
  kDiv,        // /=
  kBor,        // |=
  kBand,       // &=
  kIncrement,  // ++x (value null)
  kDecrement,  // --x (value null)
};

// SET, OUTER_SET, LOCAL_SET, SPRINT, OUTER_SPRINT, LOCAL_SPRINT,
// TEXT_SPRINT, OUTER_TEXT_SPRINT, SNPRINT, OUTER_SNPRINT, and the
// keywordless assignments of a FOR's init and step (id kNone). The target
// is a kText (the name as written), kEval or kArray.
struct Assign {
  Cmd id = Cmd::kNone;
  ExprPtr target;
  AssignOp op = AssignOp::kSet;
  ExprPtr value;
  ExprPtr length;  // SNPRINT's
  SourceLoc loc;
};

// OUTER_FOR / FOR. A missing condition is always true.
struct For {
  Cmd id = Cmd::kNone;
  std::vector<Assign> init;
  ExprPtr condition;
  std::vector<Assign> step;
  Block body;
};

// OUTER_WHILE / WHILE.
struct While {
  Cmd id = Cmd::kNone;
  ExprPtr condition;
  Block body;
};

// ACTION_FOR_EACH / PATCH_FOR_EACH var IN items.
struct ForEach {
  Cmd id = Cmd::kNone;
  ExprPtr variable;
  std::vector<ExprPtr> items;
  Block body;
};

// ACTION_PHP_EACH / PATCH_PHP_EACH / PHP_EACH array AS key => value.
struct PhpEach {
  Cmd id = Cmd::kNone;
  ExprPtr array;
  ExprPtr key;
  ExprPtr value;
  Block body;
};

// ACTION_BASH_FOR / PATCH_BASH_FOR directory regexp.
struct BashFor {
  Cmd id = Cmd::kNone;
  ExprPtr directory;
  ExprPtr regexp;
  Block body;
};

// One value of a MATCH case: a value compared with the matched one, or
// ANY expr (matches when the expression is true).
struct MatchValue {
  bool any = false;
  ExprPtr value;
};

struct MatchCase {
  SourceLoc loc;
  std::vector<MatchValue> values;
  ExprPtr guard;  // WHEN cond, or null
  Block body;
};

// ACTION_MATCH / PATCH_MATCH value WITH cases DEFAULT ... END, and
// ACTION_TRY / PATCH_TRY body WITH cases DEFAULT ... END (value null;
// the cases match the error message).
struct Match {
  Cmd id = Cmd::kNone;
  ExprPtr value;
  Block body;  // *_TRY
  std::vector<MatchCase> cases;
  Block default_block;
  bool has_default = false;
};

// ACTION_DEFINE_ARRAY / PATCH_DEFINE_ARRAY / DEFINE_ARRAY name BEGIN
// values END.
struct DefineArray {
  Cmd id = Cmd::kNone;
  ExprPtr name;
  std::vector<ExprPtr> values;
};

struct AssociativeEntry {
  SourceLoc loc;
  std::vector<ExprPtr> keys;  // k1, k2 => v: several parts
  ExprPtr value;
};

// *_DEFINE_ASSOCIATIVE_ARRAY name BEGIN k => v ... END.
struct DefineAssociativeArray {
  Cmd id = Cmd::kNone;
  ExprPtr name;
  std::vector<AssociativeEntry> entries;
};

// A parameter of a definition (the default) or an argument of a call (the
// value given; null for `INT_VAR x` alone, which passes the caller's x).
struct Param {
  SourceLoc loc;
  ExprPtr name;
  ExprPtr value;
};

// RET / RET_ARRAY of a call: caller_name [= function_name]; function_name
// null means the same name. In a definition only caller_name is used.
struct RetBinding {
  SourceLoc loc;
  ExprPtr caller_name;
  ExprPtr function_name;
};

// DEFINE_ACTION_FUNCTION, DEFINE_PATCH_FUNCTION, DEFINE_DIMORPHIC_FUNCTION,
// DEFINE_ACTION_MACRO, DEFINE_PATCH_MACRO (macros have no parameters).
struct DefineFunction {
  Cmd id = Cmd::kNone;
  ExprPtr name;
  std::vector<Param> int_vars;
  std::vector<Param> str_vars;
  std::vector<RetBinding> rets;
  std::vector<RetBinding> ret_arrays;
  Block body;
};

// LAUNCH_ACTION_FUNCTION (LAF), LAUNCH_PATCH_FUNCTION (LPF),
// LAUNCH_ACTION_MACRO (LAM), LAUNCH_PATCH_MACRO (LPM). The name may be a
// variable (%name%).
struct Call {
  Cmd id = Cmd::kNone;
  ExprPtr name;
  std::vector<Param> int_vars;
  std::vector<Param> str_vars;
  std::vector<RetBinding> rets;
  std::vector<RetBinding> ret_arrays;
};

// INCLUDE, REINCLUDE, ACTION_INCLUDE, ACTION_REINCLUDE, PATCH_INCLUDE,
// PATCH_REINCLUDE.
struct Include {
  Cmd id = Cmd::kNone;
  std::vector<ExprPtr> files;
  bool evaluate_buffer = false;  // substitute variables in the files first
};

// <<<<<<<< NAME ... >>>>>>>>: a virtual file.
struct InlineFile {
  std::string name;
  std::string content;
};

struct Stmt {
  SourceLoc loc;  // of its first word
  std::variant<Command, If, Assign, For, While, ForEach, PhpEach, BashFor, Match, DefineArray,
               DefineAssociativeArray, DefineFunction, Call, Include, InlineFile>
      node;
  // The row of its keyword (kNone for an inline file).
  Cmd id() const;
};

// A component: BEGIN name flags actions.
struct Component {
  SourceLoc loc;
  ExprPtr name;
  Block flags;    // Commands of flag rows, in source order
  Block actions;
};

enum class ScriptKind : uint8_t {
  kTp2,  // header and components
  kTpa,  // actions (TPA, TPH)
  kTpp,  // patches
};

struct Script {
  // The name every SourceLoc of the tree points at.
  std::unique_ptr<std::string> file_name = std::make_unique<std::string>();
  ScriptKind kind = ScriptKind::kTp2;
  // TP2: header flags (Commands of header rows) and inline files, in
  // source order; TPA/TPH: the actions; TPP: the patches.
  Block header;
  std::vector<Component> components;
};

}  // namespace ulvas::tp2
