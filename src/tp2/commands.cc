/*
 * Expands the command list in commands.def into one constant table and answers lookups on it by
 * word, by id and by context. At first use the rows are copied into an array indexed by Cmd, their
 * shape texts are read into nested items, and their words enter a hash index. Rows that share a
 * word are chained, so a word leads to its first row and a context then picks the right one along
 * the chain. Options are resolved last, because they are looked up through that same index. The
 * texts are views, not copies, and rest on the string literals of the rows.
 */
#include "tp2/commands.h"

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

namespace ulvas::tp2 {
namespace {

struct Row {
  Cmd id;
  std::string_view word;
  Context context;
  std::string_view shape;
  std::string_view options;
  Op op;
};

// Row order matters where a word occurs more than once: the earlier row is the one a plain lookup
// returns. Only operator rows carry a meaningful op; the others hold kOr as a filler.
constexpr Row kRows[] = {
    {Cmd::kNone, "", Context::kSyntax, "", "", Op::kOr},
#define TP2_SYNTAX(Id, word) {Cmd::k##Id, word, Context::kSyntax, "", "", Op::kOr},
#define TP2_OPERATOR(Id, word, op) {Cmd::k##Id, word, Context::kOperator, "", "", Op::op},
#define TP2_HEADER(Id, word, shape) {Cmd::k##Id, word, Context::kHeader, shape, "", Op::kOr},
#define TP2_FLAG(Id, word, shape) {Cmd::k##Id, word, Context::kFlag, shape, "", Op::kOr},
#define TP2_ACTION(Id, word, shape, options) {Cmd::k##Id, word, Context::kAction, shape, options, Op::kOr},
#define TP2_PATCH(Id, word, shape, options) {Cmd::k##Id, word, Context::kPatch, shape, options, Op::kOr},
#define TP2_BOTH(Id, word, shape, options) \
  {Cmd::k##Id, word, Context::kAction | Context::kPatch, shape, options, Op::kOr},
#define TP2_OPTION(Id, word, shape) {Cmd::k##Id, word, Context::kOption, shape, "", Op::kOr},
#define TP2_VALUE(Id, word, shape) {Cmd::k##Id, word, Context::kValue, shape, "", Op::kOr},
#include "tp2/commands.def"
};
// The table has one entry per Cmd, so a command without a row would leave its entry blank.
static_assert(std::size(kRows) == static_cast<size_t>(Cmd::kCount));

struct Alias {
  std::string_view word;
  Cmd id;
};
constexpr Alias kAliases[] = {
#define TP2_ALIAS(word, Id) {word, Cmd::k##Id},
#include "tp2/commands.def"
};

// Only spaces separate words, and runs of them count as one. No empty word is ever returned, which
// the shape reader relies on when it uses an empty closer for the outermost level.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// Reads a shape text into items; `slot` counts the slots of the level
// being read.
class ShapeReader {
 public:
  explicit ShapeReader(std::string_view text) : words_(split_words(text)) {}

  Shape read() {
    Shape shape;
    shape.items = items(shape.slots, "");
    if (at_ < words_.size()) throw std::logic_error("unbalanced command shape");
    return shape;
  }

 private:
  // Reads one level up to `close`, calling itself for each bracket. Keywords and punctuation get
  // no slot; values and choices take the next one.
  std::vector<ShapeItem> items(int& slots, std::string_view close) {
    std::vector<ShapeItem> list;
    while (at_ < words_.size()) {
      std::string_view word = words_[at_];
      if (word == close) {
        ++at_;
        mark(list);
        return list;
      }
      ++at_;
      ShapeItem item;
      if (word == "e") {
        item.kind = ItemKind::kExpr;
      } else if (word == "s") {
        item.kind = ItemKind::kString;
      } else if (word == "n") {
        item.kind = ItemKind::kName;
      } else if (word == "s*") {
        item.kind = ItemKind::kStrings;
      } else if (word == "s+") {
        item.kind = ItemKind::kStringsPlus;
      } else if (word == "P") {
        item.kind = ItemKind::kPatches;
      } else if (word == "A") {
        item.kind = ItemKind::kActions;
      } else if (word == "#") {
        item.kind = ItemKind::kNumber;
      } else if (word == "[" || word == "{") {
        bool repeat = word == "{";
        int inner = 0;
        // An optional group shares the counter of the level around it, while a repeat counts its
        // own from 0. In "{ s e }" the s has slot 0 and the e slot 1, entry_slots is 2, and the
        // whole repeat takes a single slot outside.
        int& counter = repeat ? inner : slots;
        item.items = items(counter, repeat ? "}" : "]");
        item.kind = repeat ? ItemKind::kRepeat : ItemKind::kOptional;
        if (repeat) {
          item.slot = slots++;
          item.entry_slots = inner;
        }
        list.push_back(std::move(item));
        continue;
      } else if (word.size() > 2 && word.front() == '[' && word.back() == ']') {
        // [A|B] or [WORD]: a choice of keywords or punctuation.
        item.kind = ItemKind::kChoice;
        std::string_view inside = word.substr(1, word.size() - 2);
        size_t start = 0;
        while (true) {
          size_t bar = inside.find('|', start);
          // After the last bar, `bar` is npos and the count far exceeds what is left; substr cuts
          // it to the end of the text.
          item.choices.push_back(inside.substr(start, bar - start));
          if (bar == std::string_view::npos) break;
          start = bar + 1;
        }
      } else if (word == "(" || word == ")" || word == "=" || word == "," || word == "=>" ||
                 word == "+" || word == "-") {
        item.kind = ItemKind::kPunct;
        item.text = word;
        list.push_back(std::move(item));
        continue;
      } else {
        item.kind = ItemKind::kWord;
        item.text = word;
        list.push_back(std::move(item));
        continue;
      }
      item.slot = slots++;
      list.push_back(std::move(item));
    }
    // The words ran out while a bracket was still open.
    if (!close.empty()) throw std::logic_error("unbalanced command shape");
    mark(list);
    return list;
  }

  // Looks ahead within one level only; nested lists were marked by their own call. In "e s THEN e"
  // the first e has a value following, but the s does not, since the keyword THEN stops the
  // search. THEN itself does, because of the last e.
  static void mark(std::vector<ShapeItem>& list) {
    for (size_t i = 0; i < list.size(); ++i) {
      for (size_t j = i + 1; j < list.size(); ++j) {
        ItemKind k = list[j].kind;
        if (k == ItemKind::kExpr || k == ItemKind::kString || k == ItemKind::kName ||
            k == ItemKind::kOptional || k == ItemKind::kRepeat) {
          list[i].value_follows = true;
          break;
        }
        if (k == ItemKind::kWord || k == ItemKind::kPunct) break;
      }
      list[i].closed_by_end =
          i + 1 < list.size() && list[i + 1].kind == ItemKind::kWord && list[i + 1].text == "END";
    }
  }

  std::vector<std::string_view> words_;
  size_t at_ = 0;
};

// The words of the table by hash: open addressing in a table at most a
// quarter full, so a lookup (once per upper-case word of a file) is a hash
// of a few bytes and one or two comparisons.
class WordIndex {
 public:
  // The word's row, inserting `id` when the word is new.
  std::pair<Cmd, bool> emplace(std::string_view word, Cmd id) {
    // Linear probing: a colliding word goes to the next unused slot, wrapping at the end. Nothing
    // is ever removed, so an unused slot proves the word absent. It is also what ends the loop, so
    // the index must never fill up.
    size_t i = hash(word) & kMask;
    while (slots_[i].id != Cmd::kNone) {
      if (slots_[i].word == word) return {slots_[i].id, false};
      i = (i + 1) & kMask;
    }
    slots_[i] = {word, id};
    return {id, true};
  }
  Cmd find(std::string_view word) const {
    size_t i = hash(word) & kMask;
    while (slots_[i].id != Cmd::kNone) {
      if (slots_[i].word == word) return slots_[i].id;
      i = (i + 1) & kMask;
    }
    return Cmd::kNone;
  }

 private:
  static constexpr size_t kSize = 2048;
  static constexpr size_t kMask = kSize - 1;
  // The length and the first and last eight bytes (all of a shorter word)
  // tell the words of the table apart well enough, at a few instructions
  // whatever the word's length.
  static size_t hash(std::string_view word) {
    // Words of 8 to 15 bytes have overlapping head and tail. Long words that differ only in the
    // middle hash alike, and the comparison of the full word tells them apart.
    uint64_t head = 0;
    uint64_t tail = 0;
    if (word.size() >= 8) {
      std::memcpy(&head, word.data(), 8);
      std::memcpy(&tail, word.data() + word.size() - 8, 8);
    } else {
      // Packs the bytes into one number, so "OR" becomes 0x4F52; the tail stays 0.
      for (char c : word) head = head << 8 | static_cast<unsigned char>(c);
    }
    uint64_t h = (head * 0x9E3779B97F4A7C15u) ^ (tail * 0xC2B2AE3D27D4EB4Fu) ^
                 (word.size() * 0x165667B19E3779F9u);
    // Multiplication carries differences upward, so the index comes from high bits: the shift
    // leaves 24 and the mask keeps the lower 11 of them.
    return static_cast<size_t>(h >> 40);
  }
  struct Slot {
    std::string_view word;
    Cmd id = Cmd::kNone;
  };
  std::array<Slot, kSize> slots_{};
};

// The chain array starts zero-filled, so kNone has to be the enumerator of value 0 for a chain to
// end.
struct Table {
  std::array<CommandInfo, static_cast<size_t>(Cmd::kCount)> infos;
  // The next row of the same word, kNone after the last.
  std::array<Cmd, static_cast<size_t>(Cmd::kCount)> next_same_word{};
  WordIndex by_word;

  Table() {
    for (const Row& row : kRows) {
      CommandInfo& info = infos[static_cast<size_t>(row.id)];
      info.id = row.id;
      info.word = row.word;
      info.context = row.context;
      info.shape_text = row.shape;
      info.options_text = row.options;
      info.op = row.op;
      // A row with a rule of its own keeps a default shape; its text serves only for usage().
      if (!info.own_rule()) info.shape = ShapeReader(row.shape).read();
      // The kNone row has an entry but no place in the index, where that id marks an unused slot.
      if (row.id == Cmd::kNone) continue;
      auto [first, inserted] = by_word.emplace(row.word, row.id);
      if (!inserted) {
        // Appends at the tail to keep row order. With rows A, B and C of one word, the index holds
        // A, and the links run A to B and B to C.
        Cmd last = first;
        while (next_same_word[static_cast<size_t>(last)] != Cmd::kNone) {
          last = next_same_word[static_cast<size_t>(last)];
        }
        next_same_word[static_cast<size_t>(last)] = row.id;
      }
    }
    // Rows go in before aliases, so an alias spelled like an existing word changes nothing.
    for (const Alias& alias : kAliases) by_word.emplace(alias.word, alias.id);
    for (CommandInfo& info : infos) {
      for (std::string_view word : split_words(info.options_text)) {
        // The same word may also be an action or a patch, so the chain is searched for its option
        // row.
        Cmd option = in_context_of(by_word.find(word), Context::kOption);
        if (option == Cmd::kNone) throw std::logic_error("unknown option in the command table");
        info.options.push_back(option);
      }
    }
  }

  // Searches from `any` onward, so rows before it in the chain are not seen; start from the id
  // that find gives to cover them all. kNone as input gives kNone.
  Cmd in_context_of(Cmd any, Context context) const {
    for (Cmd id = any; id != Cmd::kNone; id = next_same_word[static_cast<size_t>(id)]) {
      if (has(infos[static_cast<size_t>(id)].context, context)) return id;
    }
    return Cmd::kNone;
  }
};

// The table is built once from the rows and never changes.
const Table& table() {
  // Initialisation of a local static is thread-safe. If the constructor throws, the next call
  // tries again.
  static const Table instance;
  return instance;
}

}  // namespace

std::string CommandInfo::usage() const {
  std::string text(word);
  std::string_view shape = shape_text;
  // The first character of such a shape is not part of the usage text, so the shape must not be
  // empty here.
  if (own_rule()) shape.remove_prefix(1);
  while (!shape.empty() && shape.front() == ' ') shape.remove_prefix(1);
  if (!shape.empty()) {
    text += ' ';
    text += shape;
  }
  return text;
}

// Levels rise with how tightly an operator conventionally binds: in a + b * c, * has 8 and + has
// 7. The bitwise operators share one level, below the comparisons, as shifts do above them.
int expression_level(Op op) {
  switch (op) {
    case Op::kOr:
      return 2;
    case Op::kAnd:
      return 3;
    case Op::kBor:
    case Op::kBxor:
    case Op::kBand:
      return 4;
    case Op::kEq:
    case Op::kNe:
    case Op::kLt:
    case Op::kLe:
    case Op::kGt:
    case Op::kGe:
    case Op::kStringEqual:
    case Op::kStringEqualCase:
    case Op::kStringCompare:
    case Op::kStringCompareCase:
    case Op::kStringMatchesRegexp:
    case Op::kStringContainsRegexp:
      return 5;
    case Op::kShl:
    case Op::kShr:
    case Op::kAsr:
      return 6;
    case Op::kAdd:
    case Op::kSub:
      return 7;
    case Op::kMul:
    case Op::kDiv:
    case Op::kModulo:
    case Op::kRem:
      return 8;
    case Op::kPow:
      return 9;
    case Op::kNot:
    case Op::kBnot:
    case Op::kNeg:
    case Op::kAbs:
      return 10;
  }
  // An Op without a case above ends here with the unary level, so a new operator needs its own
  // case.
  return 10;
}

std::string_view op_name(Op op) {
  switch (op) {
    case Op::kOr: return "OR";
    case Op::kAnd: return "AND";
    case Op::kBor: return "BOR";
    case Op::kBxor: return "BXOR";
    case Op::kBand: return "BAND";
    case Op::kEq: return "=";
    case Op::kNe: return "!=";
    case Op::kLt: return "<";
    case Op::kLe: return "<=";
    case Op::kGt: return ">";
    case Op::kGe: return ">=";
    case Op::kStringEqual: return "STRING_EQUAL";
    case Op::kStringEqualCase: return "STRING_EQUAL_CASE";
    case Op::kStringCompare: return "STRING_COMPARE";
    case Op::kStringCompareCase: return "STRING_COMPARE_CASE";
    case Op::kStringMatchesRegexp: return "STRING_MATCHES_REGEXP";
    case Op::kStringContainsRegexp: return "STRING_CONTAINS_REGEXP";
    case Op::kShl: return "BLSL";
    case Op::kShr: return "BLSR";
    case Op::kAsr: return "BASR";
    case Op::kAdd: return "+";
    case Op::kSub: return "-";
    case Op::kMul: return "*";
    case Op::kDiv: return "/";
    case Op::kModulo: return "MODULO";
    case Op::kRem: return "REM";
    case Op::kPow: return "**";
    case Op::kNot: return "NOT";
    case Op::kBnot: return "BNOT";
    // Subtraction and negation share this spelling, so the name alone does not identify the Op.
    case Op::kNeg: return "-";
    case Op::kAbs: return "ABS";
  }
  return "?";
}

// The reference stays valid until the program ends. The id indexes directly and must be below
// kCount.
const CommandInfo& command_info(Cmd id) { return table().infos[static_cast<size_t>(id)]; }

// Matches the exact spelling and returns the first row of the word whatever its context;
// in_context narrows it. An alias gives the id of the command it stands for.
Cmd keyword(std::string_view word) { return table().by_word.find(word); }

Cmd in_context(Cmd any, Context context) { return table().in_context_of(any, context); }

bool has_context(Cmd any, Context contexts) { return in_context(any, contexts) != Cmd::kNone; }

}  // namespace ulvas::tp2
