// The game's IDS tables, which name every trigger, action, object function
// and symbol of its scripts: a table maps values to symbols (the first
// symbol of a value in the file is its name) and symbols, without regard to
// case, to values. TRIGGER.IDS and ACTION.IDS also give each call's
// parameters. The tables of a game are read once, when first needed, and
// kept by the ScriptTables object of the run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ulvas {

struct GameContext;

// Hashing and comparing names without regard to case (the Latin-1
// mapping), looked up by string_view without making an upper-cased copy.
struct CaseInsensitiveHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const;
};
struct CaseInsensitiveEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};
template <typename Value>
using CaseInsensitiveMap =
    std::unordered_map<std::string, Value, CaseInsensitiveHash, CaseInsensitiveEqual>;

// Names (compared without regard to case) to numbers, in one open-addressed
// table of slots that hold each name's hash, with the names in one text: a
// lookup reads one slot and compares one name, with no division (a
// node-based map takes the hash modulo a prime and follows pointers).
class CaseInsensitiveIndex {
 public:
  // Adds `name` for `value` unless the name is there; whether it was added.
  bool try_emplace(std::string_view name, size_t value);
  // The value of `name`, or null.
  const size_t* find(std::string_view name) const;

 private:
  struct Slot {
    uint64_t hash = 0;
    uint32_t offset = 0;  // the name in names_
    uint32_t length = 0;
    size_t value = 0;
    bool used = false;
  };
  // The slot of `name` (hash `hash`): the one holding it, or the empty one
  // where it goes. slots_ is not empty.
  size_t slot_of(std::string_view name, uint64_t hash) const;
  void grow();

  std::vector<Slot> slots_;  // a power of two, at most half used
  size_t used_ = 0;
  std::string names_;
};

// One IDS file.
class IdsTable {
 public:
  // Reads the text of an IDS file: an optional first line "IDS V1.0" or a
  // count, then lines "value symbol" (decimal or 0x hexadecimal). Lines that
  // do not start with a number are skipped.
  static IdsTable parse(std::string_view text);

  // The value of a symbol, compared without regard to case.
  std::optional<int64_t> value_of(std::string_view symbol) const;
  // The first symbol given for a value, or null.
  const std::string* symbol_of(int64_t value) const;
  // The same, but only when that symbol reads back as the value (it is not
  // given an earlier value elsewhere in the file).
  const std::string* symbol_naming(int64_t value) const;

  struct Entry {
    int64_t value;
    std::string symbol;  // everything after the value, trimmed
    // The symbol's first entry: looking the symbol up gives this value.
    bool first_of_symbol = false;
  };
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
  CaseInsensitiveIndex by_symbol_;                     // symbol -> first entry
  std::unordered_map<int64_t, size_t> by_value_;       // value -> first entry
};

// A script number as the IDS files and BAF write it: optional "-", then
// decimal digits or 0x and hexadecimal digits. A hexadecimal value of 32
// bits stands for the signed 32-bit value (0xFFFFFFFF is -1).
std::optional<int64_t> script_number(std::string_view text);

// One parameter of a trigger or action prototype: T:Label*IDSFILE.
struct IdsParameter {
  char type = 'I';       // I, S, O, P or A
  std::string label;     // "Name", "Area", ...
  std::string ids_file;  // upper-cased, without ".IDS"; empty when none
};

// A trigger or action of TRIGGER.IDS / ACTION.IDS.
struct Prototype {
  int64_t id = 0;
  std::string name;  // as written in the file
  std::vector<IdsParameter> parameters;
};

// TRIGGER.IDS or ACTION.IDS: the prototypes by name (without regard to
// case) and by id (the first in the file).
class PrototypeTable {
 public:
  static PrototypeTable parse(std::string_view text);

  const Prototype* find(std::string_view name) const;
  const Prototype* find(int64_t id) const;
  const std::vector<Prototype>& prototypes() const { return prototypes_; }

 private:
  std::vector<Prototype> prototypes_;
  CaseInsensitiveIndex by_name_;
  std::unordered_map<int64_t, size_t> by_id_;
};

// The IDS tables of one game, each read from its source when first asked
// for and kept for the run. The source gives the text of NAME.IDS, or
// nothing when the game has no such file.
class ScriptTables {
 public:
  using Source = std::function<std::optional<std::string>(const std::string& name)>;

  // `engine` tells, when first asked, the engine of a game whose scripts
  // have another layout (empty: none).
  explicit ScriptTables(Source source, std::function<std::string()> engine = {})
      : source_(std::move(source)), engine_(std::move(engine)) {}
  // The tables of a game: its IDS resources, the override directory first
  // (fetch_resource through the search directories); a missing one is
  // absent, without a message.
  static ScriptTables of_game(GameContext& game);

  // NAME.IDS (NAME in any case, without extension), or null when absent.
  const IdsTable* ids(std::string_view name);
  const PrototypeTable& triggers();
  const PrototypeTable& actions();
  // OBJECT.IDS, or an empty table.
  const IdsTable& objects();
  // The table of filter part `index` (0..6: EA, GENERAL, RACE, CLASS,
  // SPECIFIC, GENDER, then ALIGNMNT, ALIGN or ALIGNMEN), or null.
  const IdsTable* filter(int index);
  // Whether the game has TRIGGER.IDS and ACTION.IDS at all.
  bool has_prototypes();

  // The engine of a game whose scripts have another object layout (empty:
  // the layout these tables compile to). Told by the game's executable,
  // looked for when first needed.
  const std::string& unsupported_engine();

 private:
  Source source_;
  std::function<std::string()> engine_;
  CaseInsensitiveMap<std::unique_ptr<IdsTable>> tables_;  // null: absent
  std::optional<PrototypeTable> triggers_;
  std::optional<PrototypeTable> actions_;
  bool triggers_found_ = false;
  bool actions_found_ = false;
  IdsTable empty_;
  // Found when first asked for (null: the game has none).
  std::optional<const IdsTable*> objects_;
  std::optional<const IdsTable*> filters_[7];
  std::optional<std::string> unsupported_engine_;
};

// The message for scripts of such an engine.
std::string unsupported_engine_message(const std::string& engine);

}  // namespace ulvas
