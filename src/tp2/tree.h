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
// - The Script owns everything: the file's text (every text of the tree is
//   a view into it: the language has no escapes), the file name every
//   SourceLoc points at, and the arena every node and list lives in. Nodes
//   are trivially destructible and freed with their arena at once. Keep the
//   Script while any of its nodes is used (an interpreter keeps the scripts
//   of its includes and the definitions of its functions alive for the
//   run).
// - Lists (List<T>) are read-only ranges: size(), empty(), [i], front(),
//   back() and range-for; a pointer to a node (ExprPtr is Expr*) is null
//   where nothing was written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "tp2/commands.h"

namespace ulvas::tp2 {

// A read-only list of nodes kept in an Arena.
template <typename T>
class List {
 public:
  // Trivial, so that lists can share a union; members are written with {}
  // so that they start empty.
  List() = default;
  List(T* data, size_t size) : data_(data), size_(static_cast<uint32_t>(size)) {}
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](size_t i) const { return data_[i]; }
  T& operator[](size_t i) { return data_[i]; }
  const T& front() const { return data_[0]; }
  const T& back() const { return data_[size_ - 1]; }

 private:
  T* data_;
  uint32_t size_;
};

// The memory of one tree: blocks taken from the system and handed out in
// order, all freed together. Only trivially destructible values live here.
// Blocks double in size, from a small one (most files are small) on.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena();

  void* allocate(size_t size, size_t align) {
    size_t pad = (align - reinterpret_cast<uintptr_t>(next_) % align) % align;
    if (size + pad > left_) {
      grow(size + align);
      pad = (align - reinterpret_cast<uintptr_t>(next_) % align) % align;
    }
    char* at = next_ + pad;
    next_ = at + size;
    left_ -= size + pad;
    return at;
  }
  template <typename T>
  T* make() {
    static_assert(std::is_trivially_destructible_v<T>);
    return new (allocate(sizeof(T), alignof(T))) T();
  }
  // `count` values made in place.
  template <typename T>
  List<T> make_list(size_t count) {
    static_assert(std::is_trivially_destructible_v<T>);
    if (count == 0) return {};
    T* data = static_cast<T*>(allocate(sizeof(T) * count, alignof(T)));
    for (size_t i = 0; i < count; ++i) new (data + i) T();
    return List<T>(data, count);
  }
  // The values from `first` on, copied here; `items` is cut back to
  // `first` (the parser keeps the lists it is building on one stack).
  template <typename T>
  List<T> take(std::vector<T>& items, size_t first = 0) {
    static_assert(std::is_trivially_copyable_v<T>);
    size_t count = items.size() - first;
    if (count == 0) return {};
    T* data = static_cast<T*>(allocate(sizeof(T) * count, alignof(T)));
    std::memcpy(static_cast<void*>(data), items.data() + first, sizeof(T) * count);
    items.resize(first);
    return List<T>(data, count);
  }

  // A point to come back to: release() frees everything made after it
  // for reuse (a parse that keeps no tree reuses one statement's room).
  struct Mark {
    size_t chunks = 0;
    char* next = nullptr;
    size_t left = 0;
  };
  Mark mark() const { return {chunks_.size(), next_, left_}; }
  void release(const Mark& mark);

 private:
  void grow(size_t at_least);

  struct Chunk {
    char* data;
    size_t size;
  };
  std::vector<Chunk> chunks_;
  size_t next_size_ = 64 * 1024;
  char* next_ = nullptr;
  size_t left_ = 0;
};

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
// name without its percent signs). An unset name stays as written. Only a
// text that holds a %name% reference has pieces: any other is the literal
// text `raw`.
struct TextPiece {
  std::string_view text;
  bool variable = false;
  bool operator==(const TextPiece&) const = default;
};

struct Expr;
using ExprPtr = Expr*;
struct Stmt;
using Block = List<Stmt>;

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

// The lists of an Arg and of an Expr share their room: which one is set
// follows from the kind.
struct Arg {
  ArgKind kind = ArgKind::kAbsent;
  SourceLoc loc;
  std::string_view word;  // kWord: points into the command table
  ExprPtr value = nullptr;
  union {
    List<ExprPtr> values{};        // kTexts
    Block block;                   // kBlock
    List<List<Arg>> groups;        // kGroups
  };
  bool present() const { return kind != ArgKind::kAbsent; }
};

struct Expr {
  ExprKind kind = ExprKind::kNumber;
  Op op = Op::kOr;
  TextForm form = TextForm::kWord;
  Cmd function = Cmd::kNone;
  int32_t number = 0;
  SourceLoc loc;
  std::string_view raw;    // kText: the text between its delimiters
  std::string_view sound;  // kText: a [SOUND] written after it, or empty
  union {
    List<ExprPtr> children{};  // kArray, kEval, kJoin, kAtRef, kUnary, kBinary, kTernary
    List<Arg> args;            // kValue
    List<TextPiece> pieces;    // kText holding a %name% reference; else empty
  };
};

// An option written after a command (IF_EXISTS, UNLESS ~re~, USING ...).
struct OptionArg {
  Cmd id = Cmd::kNone;
  SourceLoc loc;
  List<Arg> args{};  // one per slot of the option's shape
};

// A simple command: dispatch on `id`.
struct Command {
  Cmd id = Cmd::kNone;
  List<Arg> args{};
  List<OptionArg> options{};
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
  ExprPtr condition = nullptr;
  Block then_block{};
  Block else_block{};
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
  ExprPtr target = nullptr;
  AssignOp op = AssignOp::kSet;
  ExprPtr value = nullptr;
  ExprPtr length = nullptr;  // SNPRINT's
  SourceLoc loc;
};

// OUTER_FOR / FOR. A missing condition is always true.
struct For {
  Cmd id = Cmd::kNone;
  List<Assign> init{};
  ExprPtr condition = nullptr;
  List<Assign> step{};
  Block body{};
};

// OUTER_WHILE / WHILE.
struct While {
  Cmd id = Cmd::kNone;
  ExprPtr condition = nullptr;
  Block body{};
};

// ACTION_FOR_EACH / PATCH_FOR_EACH var IN items.
struct ForEach {
  Cmd id = Cmd::kNone;
  ExprPtr variable = nullptr;
  List<ExprPtr> items{};
  Block body{};
};

// ACTION_PHP_EACH / PATCH_PHP_EACH / PHP_EACH array AS key => value.
struct PhpEach {
  Cmd id = Cmd::kNone;
  ExprPtr array = nullptr;
  ExprPtr key = nullptr;
  ExprPtr value = nullptr;
  Block body{};
};

// ACTION_BASH_FOR / PATCH_BASH_FOR directory regexp.
struct BashFor {
  Cmd id = Cmd::kNone;
  ExprPtr directory = nullptr;
  ExprPtr regexp = nullptr;
  Block body{};
};

// One value of a MATCH case: a value compared with the matched one, or
// ANY expr (matches when the expression is true).
struct MatchValue {
  bool any = false;
  ExprPtr value = nullptr;
};

struct MatchCase {
  SourceLoc loc;
  List<MatchValue> values{};
  ExprPtr guard = nullptr;  // WHEN cond, or null
  Block body{};
};

// ACTION_MATCH / PATCH_MATCH value WITH cases DEFAULT ... END, and
// ACTION_TRY / PATCH_TRY body WITH cases DEFAULT ... END (value null;
// the cases match the error message).
struct Match {
  Cmd id = Cmd::kNone;
  ExprPtr value = nullptr;
  Block body{};  // *_TRY
  List<MatchCase> cases{};
  Block default_block{};
  bool has_default = false;
};

// ACTION_DEFINE_ARRAY / PATCH_DEFINE_ARRAY / DEFINE_ARRAY name BEGIN
// values END.
struct DefineArray {
  Cmd id = Cmd::kNone;
  ExprPtr name = nullptr;
  List<ExprPtr> values{};
};

struct AssociativeEntry {
  SourceLoc loc;
  List<ExprPtr> keys{};  // k1, k2 => v: several parts
  ExprPtr value = nullptr;
};

// *_DEFINE_ASSOCIATIVE_ARRAY name BEGIN k => v ... END.
struct DefineAssociativeArray {
  Cmd id = Cmd::kNone;
  ExprPtr name = nullptr;
  List<AssociativeEntry> entries{};
};

// A parameter of a definition (the default) or an argument of a call (the
// value given; null for `INT_VAR x` alone, which passes the caller's x).
struct Param {
  SourceLoc loc;
  ExprPtr name = nullptr;
  ExprPtr value = nullptr;
};

// RET / RET_ARRAY of a call: caller_name [= function_name]; function_name
// null means the same name. In a definition only caller_name is used.
struct RetBinding {
  SourceLoc loc;
  ExprPtr caller_name = nullptr;
  ExprPtr function_name = nullptr;
};

// DEFINE_ACTION_FUNCTION, DEFINE_PATCH_FUNCTION, DEFINE_DIMORPHIC_FUNCTION,
// DEFINE_ACTION_MACRO, DEFINE_PATCH_MACRO (macros have no parameters).
struct DefineFunction {
  Cmd id = Cmd::kNone;
  ExprPtr name = nullptr;
  List<Param> int_vars{};
  List<Param> str_vars{};
  List<RetBinding> rets{};
  List<RetBinding> ret_arrays{};
  Block body{};
};

// LAUNCH_ACTION_FUNCTION (LAF), LAUNCH_PATCH_FUNCTION (LPF),
// LAUNCH_ACTION_MACRO (LAM), LAUNCH_PATCH_MACRO (LPM). The name may be a
// variable (%name%).
struct Call {
  Cmd id = Cmd::kNone;
  ExprPtr name = nullptr;
  List<Param> int_vars{};
  List<Param> str_vars{};
  List<RetBinding> rets{};
  List<RetBinding> ret_arrays{};
};

// INCLUDE, REINCLUDE, ACTION_INCLUDE, ACTION_REINCLUDE, PATCH_INCLUDE,
// PATCH_REINCLUDE.
struct Include {
  Cmd id = Cmd::kNone;
  List<ExprPtr> files{};
  bool evaluate_buffer = false;  // substitute variables in the files first
};

// <<<<<<<< NAME ... >>>>>>>>: a virtual file.
struct InlineFile {
  Cmd id = Cmd::kNone;
  std::string_view name;
  std::string_view content;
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
  ExprPtr name = nullptr;
  Block flags{};    // Commands of flag rows, in source order
  Block actions{};
};

enum class ScriptKind : uint8_t {
  kTp2,  // header and components
  kTpa,  // actions (TPA, TPH)
  kTpp,  // patches
};

struct Script {
  // The name every SourceLoc of the tree points at.
  std::unique_ptr<std::string> file_name = std::make_unique<std::string>();
  // The file's text, which every text of the tree views.
  std::unique_ptr<std::string> text = std::make_unique<std::string>();
  std::unique_ptr<Arena> arena = std::make_unique<Arena>();
  ScriptKind kind = ScriptKind::kTp2;
  // TP2: header flags (Commands of header rows) and inline files, in
  // source order; TPA/TPH: the actions; TPP: the patches.
  Block header{};
  List<Component> components{};
};

static_assert(std::is_trivially_destructible_v<Stmt> && std::is_trivially_copyable_v<Stmt>);
static_assert(std::is_trivially_destructible_v<Expr> && std::is_trivially_copyable_v<Expr>);

}  // namespace ulvas::tp2
