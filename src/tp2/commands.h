// The command table of the TP2 language of today's mods (commands.def):
// every keyword with the contexts it has there, the argument shape of each
// simple command, and the lookups the lexer and the parser make in it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace ulvas::tp2 {

// One id per row of commands.def (aliases share their row's id).
enum class Cmd : uint16_t {
  kNone,
#define TP2_SYNTAX(Id, word) k##Id,
#define TP2_OPERATOR(Id, word, op) k##Id,
#define TP2_HEADER(Id, word, shape) k##Id,
#define TP2_FLAG(Id, word, shape) k##Id,
#define TP2_ACTION(Id, word, shape, options) k##Id,
#define TP2_PATCH(Id, word, shape, options) k##Id,
#define TP2_BOTH(Id, word, shape, options) k##Id,
#define TP2_OPTION(Id, word, shape) k##Id,
#define TP2_VALUE(Id, word, shape) k##Id,
#include "tp2/commands.def"
  kCount,
};

// Where a row's word means that row.
enum class Context : uint8_t {
  kSyntax = 1,
  kOperator = 2,
  kHeader = 4,
  kFlag = 8,
  kAction = 16,
  kPatch = 32,
  kOption = 64,
  kValue = 128,
};
constexpr Context operator|(Context a, Context b) {
  return static_cast<Context>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
constexpr bool has(Context set, Context one) {
  return (static_cast<uint8_t>(set) & static_cast<uint8_t>(one)) != 0;
}

// The operators of expressions, in the order of their binding levels
// (loosest first within each level's group; see expression_level).
enum class Op : uint8_t {
  kOr,
  kAnd,
  kBor,
  kBxor,
  kBand,
  kEq,
  kNe,
  kLt,
  kLe,
  kGt,
  kGe,
  kStringEqual,
  kStringEqualCase,        // also STR_EQ
  kStringCompare,
  kStringCompareCase,      // also STR_CMP
  kStringMatchesRegexp,    // also STRING_COMPARE_REGEXP
  kStringContainsRegexp,
  kShl,
  kShr,
  kAsr,
  kAdd,
  kSub,
  kMul,
  kDiv,
  kModulo,
  kRem,
  kPow,
  // Unary.
  kNot,
  kBnot,
  kNeg,
  kAbs,
};

// The binding level of a binary operator: 2 (OR) to 9 (**), as in the
// language's precedence table (1 is the conditional ?:, 10 the unary
// operators).
int expression_level(Op op);
// How an operator is written ("AND", "+", "STRING_EQUAL_CASE").
std::string_view op_name(Op op);

// One item of a command's argument shape (see commands.def).
enum class ItemKind : uint8_t {
  kExpr,        // e
  kString,      // s
  kName,        // n
  kStrings,     // s*
  kStringsPlus, // s+
  kPatches,     // P
  kActions,     // A
  kNumber,      // #
  kWord,        // a required keyword (BEGIN, END, SAY ...)
  kPunct,       // required punctuation: ( ) = , =>
  kOptional,    // [ .. ]
  kChoice,      // [A|B]
  kRepeat,      // { .. }
};

struct ShapeItem {
  ItemKind kind = ItemKind::kExpr;
  std::string_view text;                 // kWord, kPunct
  std::vector<std::string_view> choices; // kChoice
  std::vector<ShapeItem> items;          // kOptional, kRepeat
  // The argument slot this item fills (-1: none, for kWord, kPunct and
  // kOptional, whose items have slots of their own); inside a kRepeat the
  // slots count from 0 within each entry.
  int slot = -1;
  int entry_slots = 0;  // kRepeat: the slots of each entry
  // A value item comes later in the same list (an expression argument then
  // ends at a "-" written apart from it: WRITE_BYTE 0x10 -1).
  bool value_follows = false;
  // The next item of the list is END (a statement list then takes inline
  // files as its own).
  bool closed_by_end = false;
};

struct Shape {
  std::vector<ShapeItem> items;
  int slots = 0;  // the number of argument slots of a command node
};

struct CommandInfo {
  Cmd id = Cmd::kNone;
  std::string_view word;
  Context context = Context::kSyntax;
  // As written in commands.def; "!" first: the parser has a rule of its
  // own for the command and the rest is its help.
  std::string_view shape_text;
  std::string_view options_text;  // words of option rows, space-separated
  Op op = Op::kOr;                // operator rows
  Shape shape;                    // shape_text read into items
  std::vector<Cmd> options;       // options_text as ids
  bool own_rule() const { return !shape_text.empty() && shape_text[0] == '!'; }
  // "WORD shape" for the help of an error.
  std::string usage() const;
};

const CommandInfo& command_info(Cmd id);

// The row of a keyword word (case-sensitive; lower-case words are never
// keywords) in any context: the first row of that word, or kNone.
Cmd keyword(std::string_view word);
// The row of the same word as `any` (a result of keyword()) that has the
// context, or kNone.
Cmd in_context(Cmd any, Context context);
// Whether the keyword has a row in any of the contexts.
bool has_context(Cmd any, Context contexts);

}  // namespace ulvas::tp2
