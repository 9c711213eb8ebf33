// The syntax trees of TP2 files (a mod's installation script) and of the
// installation log. Texts are the STRING payloads exactly as written; lists
// keep source order. Variants are named after their keyword.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/box.h"
#include "dialogue/lse.h"

namespace ulvas {

// Shared helpers for the variant holders below.
template <typename Self>
struct VariantHolder {
  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(static_cast<const Self*>(this)->value);
  }
  template <typename T>
  const T& as() const {
    return std::get<T>(static_cast<const Self*>(this)->value);
  }
  template <typename T>
  T& as() {
    return std::get<T>(static_cast<Self*>(this)->value);
  }
};

struct Tp2Flag : VariantHolder<Tp2Flag> {
  struct AutoTra {
    std::string directory;  // a directory pattern
    bool operator==(const AutoTra&) const = default;
  };
  struct MenuStyle {
    std::string value;  // stored only
    bool operator==(const MenuStyle&) const = default;
  };
  std::variant<AutoTra, MenuStyle> value;

  template <typename T>
  requires(!std::is_base_of_v<Tp2Flag, std::decay_t<T>>) Tp2Flag(T flag) : value(std::move(flag)) {}
  bool operator==(const Tp2Flag& other) const { return value == other.value; }
};

struct Tp2Language {
  std::string name;  // shown in the language menu
  std::string directory;
  std::vector<std::string> tra_files;
  bool operator==(const Tp2Language&) const = default;
};

// A condition on the file being copied or appended to.
struct CopyCondition : VariantHolder<CopyCondition> {
  struct If {
    std::string text;  // the file must contain it (literal)
    bool operator==(const If&) const = default;
  };
  struct Unless {
    std::string text;  // the file must not contain it (literal)
    bool operator==(const Unless&) const = default;
  };
  struct IfSizeIs {
    int32_t size = 0;  // the exact size in bytes
    bool operator==(const IfSizeIs&) const = default;
  };
  std::variant<If, Unless, IfSizeIs> value;

  template <typename T>
  requires(!std::is_base_of_v<CopyCondition, std::decay_t<T>>) CopyCondition(T condition)
      : value(std::move(condition)) {}
  bool operator==(const CopyCondition& other) const { return value == other.value; }
};

// The condition of ACTION_IF.
struct ActionCondition : VariantHolder<ActionCondition> {
  struct And {
    Box<ActionCondition> left;
    Box<ActionCondition> right;
    bool operator==(const And&) const;
  };
  struct Or {
    Box<ActionCondition> left;
    Box<ActionCondition> right;
    bool operator==(const Or&) const;
  };
  struct Not {
    Box<ActionCondition> operand;
    bool operator==(const Not&) const;
  };
  struct FileExists {
    std::string file;
    bool operator==(const FileExists&) const = default;
  };
  struct FileExistsInGame {
    std::string file;
    bool operator==(const FileExistsInGame&) const = default;
  };
  struct FileSize {
    std::string file;
    int32_t size = 0;
    bool operator==(const FileSize&) const = default;
  };
  struct FileContains {
    std::string file;
    std::string regexp;
    bool operator==(const FileContains&) const = default;
  };
  std::variant<And, Or, Not, FileExists, FileExistsInGame, FileSize, FileContains> value;

  template <typename T>
  requires(!std::is_base_of_v<ActionCondition, std::decay_t<T>>) ActionCondition(T condition)
      : value(std::move(condition)) {}
  bool operator==(const ActionCondition& other) const { return value == other.value; }
};

inline bool ActionCondition::And::operator==(const And& o) const {
  return left == o.left && right == o.right;
}
inline bool ActionCondition::Or::operator==(const Or& o) const {
  return left == o.left && right == o.right;
}
inline bool ActionCondition::Not::operator==(const Not& o) const { return operand == o.operand; }

// A patch applied to a copied file. Offsets and values of Say and of the
// four write patches stay texts (symbolic locations or numbers, converted
// when the patch runs); those of InsertBytes and DeleteBytes are converted
// while parsing.
struct Tp2Patch : VariantHolder<Tp2Patch> {
  struct Say {
    std::string location;
    Lse text;
    bool operator==(const Say&) const = default;
  };
  struct Replace {
    std::string search;
    Lse text;
    bool operator==(const Replace&) const = default;
  };
  struct ReplaceTextually {
    std::string search;
    std::string replacement;
    bool operator==(const ReplaceTextually&) const = default;
  };
  struct ReplaceBcsBlock {
    std::string old_file;
    std::string new_file;
    bool operator==(const ReplaceBcsBlock&) const = default;
  };
  struct WriteByte {
    std::string offset;
    std::string value;
    bool operator==(const WriteByte&) const = default;
  };
  struct WriteShort {
    std::string offset;
    std::string value;
    bool operator==(const WriteShort&) const = default;
  };
  struct WriteLong {
    std::string offset;
    std::string value;
    bool operator==(const WriteLong&) const = default;
  };
  struct WriteAscii {
    std::string offset;
    std::string text;
    bool operator==(const WriteAscii&) const = default;
  };
  struct InsertBytes {
    int32_t offset = 0;
    int32_t count = 0;
    bool operator==(const InsertBytes&) const = default;
  };
  struct DeleteBytes {
    int32_t offset = 0;
    int32_t count = 0;
    bool operator==(const DeleteBytes&) const = default;
  };
  std::variant<Say, Replace, ReplaceTextually, ReplaceBcsBlock, WriteByte, WriteShort, WriteLong,
               WriteAscii, InsertBytes, DeleteBytes>
      value;

  template <typename T>
  requires(!std::is_base_of_v<Tp2Patch, std::decay_t<T>>) Tp2Patch(T patch)
      : value(std::move(patch)) {}
  bool operator==(const Tp2Patch& other) const { return value == other.value; }
};

// The arguments of ADD_KIT, by position.
struct KitDefinition {
  std::string name;                        // 1st text
  std::string clasweap;                    // 2nd: a line for CLASWEAP.2DA
  std::string weapprof;                    // 3rd: column values for WEAPPROF.2DA
  std::string abclasrq;                    // 4th
  std::string abclsmod;                    // 5th
  std::string abdcdsrq;                    // 6th
  std::string abdcscrq;                    // 7th
  std::string alignmnt;                    // 8th
  std::string dualclas;                    // 9th
  std::string ability_file;                // 10th: copied into the override directory
  std::string include_tables;              // 11th: names of further 2DA tables
  std::string kitlist_tail;                // 12th: last field of the KITLIST.2DA line
  std::string abbreviation;                // 13th: for LUABBR.2DA
  std::vector<std::string> stweap_values;  // 14th, split at spaces and tabs
  Lse lower;                               // after the first SAY
  Lse mixed;                               // after the second SAY
  Lse help;                                // after the third SAY
  bool operator==(const KitDefinition&) const = default;
};

struct Tp2Action : VariantHolder<Tp2Action> {
  struct Copy {
    bool existing = false;                                   // COPY_EXISTING, COPY_EXISTING_REGEXP
    bool regexp = false;                                     // COPY_EXISTING_REGEXP
    std::vector<std::pair<std::string, std::string>> pairs;  // (source, destination)
    std::vector<Tp2Patch> patches;
    std::vector<CopyCondition> conditions;
    bool operator==(const Copy&) const = default;
  };
  struct Compile {
    std::vector<std::string> d_files;
    std::vector<std::string> tra_files;  // empty without USING
    bool operator==(const Compile&) const = default;
  };
  struct Mkdir {
    std::vector<std::string> directories;
    bool operator==(const Mkdir&) const = default;
  };
  struct RequireFile {
    std::string file;
    Lse message;
    bool operator==(const RequireFile&) const = default;
  };
  struct ForbidFile {
    std::string file;
    Lse message;
    bool operator==(const ForbidFile&) const = default;
  };
  struct Append {
    std::string file;
    std::string text;
    std::vector<CopyCondition> conditions;
    bool operator==(const Append&) const = default;
  };
  struct AppendCol {
    std::string file;
    std::vector<std::string> values;  // split at spaces and tabs; "$" is empty
    std::vector<CopyCondition> conditions;
    bool operator==(const AppendCol&) const = default;
  };
  // Never parsed: built by ADD_KIT.
  struct SetCol {
    std::string file;
    std::vector<std::string> values;
    int32_t column = 0;
    bool operator==(const SetCol&) const = default;
  };
  struct ExtendTop {
    std::string script;
    std::string source;
    std::vector<Tp2Patch> patches;
    bool operator==(const ExtendTop&) const = default;
  };
  struct ExtendBottom {
    std::string script;
    std::string source;
    std::vector<Tp2Patch> patches;
    bool operator==(const ExtendBottom&) const = default;
  };
  struct AtExit {
    std::string command;
    bool exact = false;  // EXACT: run as written
    bool operator==(const AtExit&) const = default;
  };
  struct AtInteractiveExit {
    std::string command;
    bool exact = false;  // EXACT: run as written
    bool operator==(const AtInteractiveExit&) const = default;
  };
  struct AtUninstall {
    std::string command;
    bool exact = false;  // EXACT: run as written
    bool operator==(const AtUninstall&) const = default;
  };
  struct AtInteractiveUninstall {
    std::string command;
    bool exact = false;  // EXACT: run as written
    bool operator==(const AtInteractiveUninstall&) const = default;
  };
  struct AddKit {
    KitDefinition kit;
    bool operator==(const AddKit&) const = default;
  };
  struct AddMusic {
    std::string name;
    std::string file;
    bool operator==(const AddMusic&) const = default;
  };
  struct StringSet {
    std::string target;
    Lse text;
    bool operator==(const StringSet&) const = default;
  };
  struct Fail {
    Lse message;
    bool operator==(const Fail&) const = default;
  };
  struct Print {
    Lse message;
    bool operator==(const Print&) const = default;
  };
  struct If {
    ActionCondition condition;
    std::vector<Tp2Action> then_actions;
    std::vector<Tp2Action> else_actions;  // empty without ELSE
    bool operator==(const If&) const;
  };

  std::variant<Copy, Compile, Mkdir, RequireFile, ForbidFile, Append, AppendCol, SetCol, ExtendTop,
               ExtendBottom, AtExit, AtInteractiveExit, AtUninstall, AtInteractiveUninstall, AddKit,
               AddMusic, StringSet, Fail, Print, If>
      value;

  template <typename T>
  requires(!std::is_base_of_v<Tp2Action, std::decay_t<T>>) Tp2Action(T action)
      : value(std::move(action)) {}
  bool operator==(const Tp2Action& other) const { return value == other.value; }
};

inline bool Tp2Action::If::operator==(const If& o) const {
  return condition == o.condition && then_actions == o.then_actions &&
         else_actions == o.else_actions;
}

struct Tp2Component {
  Lse name;
  std::vector<Tp2Action> actions;
  // The number in the log and on the command line when the file gives one
  // (DESIGNATED, newer files only); -1: its position.
  int32_t designated = -1;
  bool operator==(const Tp2Component&) const = default;
};

// A file of the newer TP2 language, in the form its interpreter runs. The
// Tp2File holding it keeps what the installer reads directly (backup,
// author, languages, allowances, each component's name and number, its
// AT_UNINSTALL commands); the components' actions are the program's.
class Tp2Program {
 public:
  virtual ~Tp2Program() = default;
};

struct Tp2File {
  std::string backup;
  std::string author;
  std::vector<Tp2Flag> flags;
  std::vector<Tp2Language> languages;
  std::vector<Tp2Component> components;    // a component's number is its index
  std::vector<std::string> allow_missing;  // upper case
  // Set for a file of the newer language only.
  std::shared_ptr<const Tp2Program> program;
  bool operator==(const Tp2File&) const = default;
};

// The number of the component at `index`: its designated number, else its
// position.
inline int32_t component_number(const Tp2File& tp, size_t index) {
  int32_t designated = tp.components[index].designated;
  return designated >= 0 ? designated : static_cast<int32_t>(index);
}
// The position of the component numbered `number`, or -1 when none is.
inline int32_t component_index(const Tp2File& tp, int32_t number) {
  for (size_t i = 0; i < tp.components.size(); ++i) {
    if (component_number(tp, i) == number) return static_cast<int32_t>(i);
  }
  return -1;
}

// One line of the installation log.
struct LogEntry {
  std::string tp2_file;
  int32_t language = 0;
  int32_t component = 0;
  bool operator==(const LogEntry&) const = default;
};

}  // namespace ulvas
