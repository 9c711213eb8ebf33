// The form in which the interpreter runs a file of the newer TP2 language:
// the parser's tree lowered once, each command resolved to what it does,
// numbers converted, and each text marked with whether it needs
// substitution. Every statement keeps the place it was written, for errors.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "dialogue/lse.h"

namespace ulvas::tp2 {
class Variable;
}  // namespace ulvas::tp2

namespace ulvas::tp2::ir {

struct Place {
  std::string file;
  int32_t line = 0;
  int32_t column = 0;
};

// A text argument: as written (substituted when it is read, unless `literal`),
// or a translation reference / string-table number.
struct Text {
  // kAtTranslation: (AT x), the translation reference whose number `expr`
  // gives when the text is read.
  enum class Kind : uint8_t { kText, kTranslation, kStringRef, kAtTranslation };
  Kind kind = Kind::kText;
  std::string text;
  int32_t number = 0;
  bool literal = false;  // TEXT_SPRINT's text: never substituted
  // A text computed by an expression (a ^ b, a number): read through it.
  std::shared_ptr<const struct Expr> expr;

  static Text of(std::string t) {
    Text x;
    x.text = std::move(t);
    return x;
  }
};

enum class Op : uint8_t {
  // Leaves.
  kNumber,    // number
  kWord,      // name: a variable's value, or the word itself when it is a number
  kString,    // text: the substituted text (in a number position: its integer)
  kArrayRef,  // text (array name) + args (key parts)
  // Unary.
  kNot, kBitNot, kNegate, kAbs,
  // Binary, in the order of the levels.
  kOr, kAnd,
  kBitOr, kBitXor, kBitAnd,
  kEqual, kNotEqual, kLess, kLessEqual, kGreater, kGreaterEqual,
  kStringEqual, kStringEqualCase, kStringCompare, kStringCompareCase,
  kStringMatches, kStringContains,
  kShiftLeft, kShiftRight, kShiftRightArithmetic,
  kAdd, kSubtract,
  kMultiply, kDivide, kModulo, kRemainder,
  kPower,
  kConditional,  // args: condition, then, else
  kJoin,         // args: the two texts joined
  // Value functions.
  kVariableIsSet,     // args[0]: a word, string or array reference naming the variable
  kIsAnInt,           // args[0]
  kStringLength,      // args[0]
  kFileExists,        // args[0]
  kFileExistsInGame,  // args[0]
  kFileSize,          // args: file, size
  kFileContains,      // args: file, regexp
  kGameIs,            // args[0]: names
  kModIsInstalled,    // args: tp2, number
  kBufferLength,
  kSourceSize,
  kThis,
  kByteAt, kShortAt, kLongAt, kSbyteAt, kSshortAt, kSlongAt,  // args[0]: offset
  kDirectoryExists,   // args[0]
  kResourceContains,  // args: resource, regexp
  kResolveStrRef,     // text: the text to resolve
  kIdsOfSymbol,       // args: IDS file, symbol
  kRandom,            // args: low, high
  kIndex,  // args: needle, haystack[, start]; number: flags (1 case-insensitive, 2 regexp, 4 buffer, 8 reverse)
  kFileMd5,           // args: file, digest
  kEngineIs,          // args[0]: names
  kTraEntryExists,    // text: the reference; args: TRA files
  kStateWhichSays,    // text: the text; args: dialogue[, TRA file]
  kIdOfLabel,         // args: tp2, label
  kNextStrref,
  kValidScriptActions, kValidScriptTriggers,  // args[0]: the script text
  kNotSupported,  // text: the construct
};

struct Expr {
  Op op = Op::kNumber;
  int32_t number = 0;
  std::string name;
  Text text;
  std::vector<Expr> args;
  Place place;
  // kWord: the variable's slot in the environment that last read it (slots
  // never move), so that a loop does not look its names up each time.
  mutable uint64_t cached_for = 0;  // Environment::id()
  mutable Variable* cached_slot = nullptr;
};

// One assignment of FOR's init and step lists and of SET: `target op= value`.
struct Assignment {
  Expr target;  // kWord (a name), kString (EVAL or quoted), kArrayRef
  Op op = Op::kNumber;  // kNumber: plain "="; otherwise the operator of "op="
  Expr value;
};

struct Statement;
using Block = std::vector<Statement>;

// A function parameter or call argument.
struct Parameter {
  Text name;
  std::optional<Expr> number;  // INT_VAR
  std::optional<Text> text;    // STR_VAR
};

struct Call {
  Text name;
  std::vector<Parameter> int_vars;  // number default/value (none: the caller's variable)
  std::vector<Parameter> str_vars;  // text default/value
  // RET / RET_ARRAY: (caller's name, function's name).
  std::vector<std::pair<Text, Text>> rets;
  std::vector<std::pair<Text, Text>> ret_arrays;
};

struct Statement {
  enum class Kind : uint8_t {
    kSet,            // assignment
    kSprint,         // target, text (texts[0]); TEXT_SPRINT: texts[0].literal
    kLocalSet,       // assignment
    kLocalSprint,
    kToLower, kToUpper,  // target
    kIf,             // exprs[0]; bodies[0] then, bodies[1] else
    kWhile,          // exprs[0]; bodies[0]
    kFor,            // assignments: init; exprs[0] (or none: true); step in steps; bodies[0]
    kForEach,        // target (variable); texts: items; bodies[0]
    kPhpEach,        // texts[0] array, texts[1] key var, texts[2] value var; bodies[0]
    kMatch,          // exprs[0] value; cases
    kTry,            // bodies[0]; cases (matching the error's message)
    kReraise,        // the error a *_TRY case handles, raised again
    kDefineFunction, // function
    kCall,           // call; flags: macro
    kWithScope,      // bodies[0]
    kInclude,        // texts: files; flag reinclude
    kPrint, kLog, kWarn, kFail, kAbort,  // texts[0]
    kReadln,         // target
    kSilent, kVerbose,
    kDefineArray,    // texts[0] name; texts[1..] values
    kDefineAssociative,  // texts[0] name; pairs
    kClearArray,     // texts[0]
    kSortArray,      // texts[0]; flag numerically
    kOuterPatch,     // texts[0] text; optional target (OUTER_PATCH_SAVE); bodies[0] patches
    kInnerPatch,     // the same inside patches
    kInnerAction,    // bodies[0]: actions
    kCopy,           // copy
    kMkdir,          // texts
    // Patches on the buffer.
    kRead,           // exprs[0] offset; target; width/signed; optional else exprs[1]
    kReadAscii,      // exprs[0] offset; target; exprs[1] length (optional); flag null; else
    kReadStrref,     // exprs[0]; target
    kWrite,          // exprs[0] offset; exprs[1] value; width/signed (checked)
    kWriteAscii,     // exprs[0] offset; texts[0]; exprs[1] length (optional); flags
    kWriteAsciiList, // exprs[0] offset; texts
    kInsertBytes, kDeleteBytes,  // exprs[0] offset; exprs[1] count
    kSay,            // exprs[0] offset; texts[0]
    kGetOffsetArray, // texts[0] array; exprs
    kBashFor,        // texts[0] directory, texts[1] regexp; bodies[0]
    kLoadTra,        // texts: TRA files
    kWithTra,        // texts: TRA files; bodies[0]
    kTextPatch,      // a command of tp2/patch_text.h: `command` says which
    kNothing,        // runs at another time (AT_UNINSTALL: when removed), or has nothing to do
    kOlderAction,    // an action today's installer runs: older; texts; more_texts; conditions
    kEvaluateBuffer,
    kFileAction,     // file_action: which (file_actions.h says what each slot holds)
    kGameAction,     // `command` says which (game_actions.h says what each slot holds)
    kNotSupported,   // construct: its name
  };
  Kind kind = Kind::kNotSupported;
  Place place;
  std::string construct;  // the command as written, for messages
  uint16_t command = 0;   // kTextPatch: the command's row (tp2::Cmd)
  uint8_t options = 0;    // kTextPatch: its options (tp2/patch_text.h)
  std::vector<Expr> exprs;
  std::vector<Text> texts;
  std::vector<Block> bodies;
  std::optional<Assignment> assignment;
  std::vector<Assignment> steps;  // FOR: init in `inits`, step here
  std::vector<Assignment> inits;
  std::optional<Expr> target;     // a variable named by a word, string, EVAL or array ref
  int width = 0;                  // kRead/kWrite: 1, 2 or 4
  bool is_signed = false;
  bool in_patches = false;        // kCall, kInclude: written among patches
  bool flag = false;              // NULL / REINCLUDE / NUMERICALLY / macro call / action context
  bool has_else = false;
  bool evaluate_buffer = false;   // kInclude: substitute in the files first
  // kMatch cases: values (any of them), an optional guard, the body.
  struct Case {
    std::vector<Expr> values;  // empty: DEFAULT
    std::optional<Expr> guard;
    bool any = false;          // ANY expr: a condition
    Block body;
  };
  std::vector<Case> cases;
  // kDefineAssociative: (key parts, value).
  std::vector<std::pair<std::vector<Text>, Text>> pairs;
  // kOlderAction: which one, its texts in order, APPEND's IF (true) /
  // UNLESS (false) conditions (kFileAction: file_actions.h).
  enum class Older : uint8_t {
    kAppend, kAppendCol, kStringSet, kRequireFile,
    kForbidFile, kAtExit, kAtInteractiveExit, kAddMusic, kAddKit,
  };
  Older older = Older::kAppend;
  // kFileAction: which one, and KEEP_CRLF given (file_actions.h).
  bool keep_crlf = false;
  enum class FileAction : uint8_t {
    kCopyLarge, kMove, kDelete, kDisableFromKey, kCreate, kAppendOuter, kGetFileArray,
    kGetDirectoryArray, kCompile, kExtend, kAddJournal, kAddSpell, kAddProjectile,
    kStringSet, kStringSetEvaluate, kStringSetRange, kGetStrref, kAtNow, kRandomSeed,
    kMakeBiff, kDecompressBiff, kEditSavFile,  // archive_actions.h
  };
  FileAction file_action = FileAction::kCopyLarge;
  std::vector<Text> more_texts;
  std::vector<std::pair<bool, Text>> conditions;
  std::shared_ptr<struct Function> function;
  std::shared_ptr<Call> call;
  std::shared_ptr<struct Copy> copy;
};

struct Function {
  enum class Kind : uint8_t { kAction, kPatch, kDimorphic, kActionMacro, kPatchMacro };
  Kind kind = Kind::kAction;
  std::string name;
  std::vector<Parameter> int_vars;
  std::vector<Parameter> str_vars;
  std::vector<std::string> rets;
  std::vector<std::string> ret_arrays;
  Block body;
  Place place;
};

struct Copy {
  bool existing = false;
  bool regexp = false;
  std::vector<std::pair<Text, Text>> pairs;
  Block patches;
  bool but_only = false;
  bool if_exists = false;
  // COPY -: the patches run on the file, which is not written.
  bool read_only = false;
  // IF / UNLESS regexps and IF_SIZE_IS, in order.
  struct Condition {
    enum class Kind : uint8_t { kIf, kUnless, kIfSizeIs } kind;
    Text text;
    int32_t size = 0;
  };
  std::vector<Condition> conditions;
};

// A component predicate: REQUIRE_PREDICATE, REQUIRE_COMPONENT, FORBID_COMPONENT,
// REQUIRE_FILE / FORBID_FILE as flags.
struct Predicate {
  enum class Kind : uint8_t { kRequire, kRequireComponent, kForbidComponent, kRequireFile, kForbidFile };
  Kind kind = Kind::kRequire;
  std::optional<Expr> condition;
  Text tp2;
  std::optional<Expr> number;
  Text message;
  Place place;
};

}  // namespace ulvas::tp2::ir
