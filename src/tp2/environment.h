// The variables of a run of the newer TP2 language: one table of texts with
// case-sensitive names, the key order of each array, and the scopes that
// functions, macros' locals and WITH_SCOPE open.
//
// An array entry $name(k1 k2) is the ordinary variable name_k1_k2; the
// array only adds the order in which its keys were first defined, which
// PHP_EACH follows. Variables are never removed from the table: a slot once
// made stays where it is (unset or set), so a scope can be closed by putting
// the old contents of the slots it changed back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ulvas::tp2 {

// One variable. A number stored by the SET family keeps its integer and
// makes its decimal text only when the text is asked for.
class Variable {
 public:
  bool is_set() const { return set_; }
  // The text (only when set).
  const std::string& text() const;
  // The integer, when the text is one.
  std::optional<int32_t> integer() const {
    if (set_ && is_integer_) return integer_;
    return integer_of_own_text();
  }

  void set_text(std::string text);
  void set_integer(int32_t value);
  void unset();
  // The contents of `other` (set or not, text or number), keeping this
  // slot's own scope bookkeeping.
  void assign(const Variable& other);

 private:
  friend class Environment;
  std::optional<int32_t> integer_of_own_text() const;
  bool set_ = false;
  mutable bool text_ready_ = true;
  bool is_integer_ = false;
  int32_t integer_ = 0;
  mutable std::string text_;
  // The scope in which the old contents were last saved (0: none).
  uint32_t saved_in_ = 0;
};

// The keys of one array in the order they were first defined; each key is
// its parts (one part for $a(k), two for $a(k1 k2)).
struct ArrayKeys {
  std::vector<std::vector<std::string>> keys;
  std::unordered_set<std::string> known;  // the joined keys
  uint32_t saved_in = 0;
};

// The name of an array entry: the array name and the parts, joined with "_".
std::string array_entry_name(std::string_view array, const std::vector<std::string>& key);

class Environment {
 public:
  Environment();
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  // The variable, or null when it was never made (it is unset).
  const Variable* find(std::string_view name) const;
  const std::string* text_of(std::string_view name) const;
  bool is_set(std::string_view name) const;

  // The slot of a variable, made unset when missing; the slot stays valid
  // for the whole run. A change through `change` is undone with the scope.
  Variable& change(std::string_view name);
  // The slot of a variable, made unset when missing, without saving it for
  // the scope (for reading; the slot's address stays valid for the run).
  Variable& slot(std::string_view name);
  // A slot about to change: saved for the scope first.
  Variable& change(Variable& slot) {
    save(slot);
    return slot;
  }
  void set_text(std::string_view name, std::string text) { change(name).set_text(std::move(text)); }
  void set_integer(std::string_view name, int32_t value) { change(name).set_integer(value); }

  // Arrays: defines an entry (its variable, and its key when new).
  void set_entry(std::string_view array, const std::vector<std::string>& key, std::string text);
  void add_key(std::string_view array, const std::vector<std::string>& key);
  // The keys in definition order (none for an unknown array).
  const std::vector<std::vector<std::string>>& keys_of(std::string_view array) const;
  // Forgets the keys (the entries' variables stay as they are).
  void clear_array(std::string_view array);
  // Reorders the keys: numerically (by the first part's integer, texts that
  // are not integers last, in their order) or as texts.
  void sort_keys(std::string_view array, bool numerically);
  // The array's keys replaced by `keys` (RET_ARRAY copies one back).
  void set_keys(std::string_view array, std::vector<std::vector<std::string>> keys);

  // Scopes. open_scope returns a mark; close_scope puts every variable and
  // array changed since back as it was at the mark. Scopes nest.
  uint32_t open_scope();
  void close_scope(uint32_t mark);
  int depth() const { return static_cast<int>(scope_marks_.size()); }

  // Unique among the environments of the process: what a cached slot is
  // checked against (an address could be reused by a later environment).
  uint64_t id() const { return id_; }

 private:
  struct SavedVariable {
    Variable* slot;
    Variable old;
  };
  struct SavedArray {
    ArrayKeys* slot;
    ArrayKeys old;
  };
  struct Mark {
    uint32_t id;
    size_t variables;
    size_t arrays;
  };
  void save(Variable& slot);
  ArrayKeys& change_array(std::string_view array);

  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, Variable, Hash, std::equal_to<>> variables_;
  std::unordered_map<std::string, ArrayKeys, Hash, std::equal_to<>> arrays_;
  std::vector<SavedVariable> saved_variables_;
  std::vector<SavedArray> saved_arrays_;
  std::vector<Mark> scope_marks_;
  uint32_t next_scope_ = 1;
  uint64_t id_;
};

}  // namespace ulvas::tp2
