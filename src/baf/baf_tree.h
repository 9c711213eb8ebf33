// The syntax tree of a BAF file. The parser knows no names: an argument is
// a term whose meaning (number, symbol, object, point, action) the compiler
// gives it from the prototype of its call. Every node carries its line and
// column.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ulvas {

struct BafPosition {
  int line = 0;
  int column = 0;

  bool operator==(const BafPosition&) const = default;
};

// One argument, or one part of a bracket.
struct BafTerm {
  enum class Kind {
    kNumber,   // -3, 0x10
    kString,   // "text" or ~text~
    kWord,     // Myself, GLOBAL, PC (no parentheses)
    kCall,     // LastSeenBy(Myself), Wait(2): the word and its arguments in `items`
    kBracket,  // [PC], [0.0.0.MAGE], [100.200]: the parts in `items`
    kTranslation,  // @12: the translation number in `number`
  };
  Kind kind = Kind::kNumber;
  BafPosition position;
  int64_t number = 0;  // kNumber, kTranslation
  std::string text;    // kString: the text; kWord, kCall: the word
  std::vector<BafTerm> items;
};

// A trigger or an action.
struct BafCall {
  BafPosition position;
  bool negated = false;  // triggers: "!"
  std::string name;
  std::vector<BafTerm> arguments;
};

struct BafResponse {
  BafPosition position;
  int64_t weight = 0;
  std::vector<BafCall> actions;
};

struct BafBlock {
  BafPosition position;
  std::vector<BafCall> triggers;
  std::vector<BafResponse> responses;
};

struct BafScript {
  std::string file;
  std::vector<BafBlock> blocks;
};

}  // namespace ulvas
