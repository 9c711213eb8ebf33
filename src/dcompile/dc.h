// The D compiler: applies the actions of all D files of a run to the
// dialogues they create or name, then turns every text into a string number
// and every symbolic label into a state number, so that each touched
// dialogue can be saved as a DLG file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dcompile/label_index.h"
#include "dcompile/translation.h"
#include "dialogue/dlg.h"
#include "game/load.h"
#include "script/d_tree.h"
#include "script/parse_common.h"

namespace ulvas {

// Dialogue name (upper case) -> dialogue: those created by BEGIN or loaded
// because an action names them, in the order they were added. Each
// dialogue keeps an index from label to state numbers, so that resolving a
// label is a hash lookup; states are therefore appended and replaced through
// this table.
class ProcessedDialogues {
 public:
  Dialogue* find(std::string_view name);
  const Dialogue* find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  // Adds a dialogue under its name; the name must not be present yet.
  Dialogue& add(Dialogue dialogue);

  // The states of dialogue `name` whose label is `label` (none when the
  // dialogue is not processed).
  LabelIndex::Matches states_labelled(std::string_view name, std::string_view label);

  // Appends a state to the named dialogue; fails when it is not processed.
  void append_state(std::string_view name, DialogueState state);
  // State `index` of `dialogue` (which is in this table) becomes `state`.
  void replace_state(Dialogue& dialogue, size_t index, DialogueState state);

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear();

  // The dialogues in the table's order.
  template <typename F>
  void for_each(F&& f) {
    for (auto& entry : entries_) f(entry->dialogue);
  }
  template <typename F>
  void for_each(F&& f) const {
    for (const auto& entry : entries_) f(static_cast<const Dialogue&>(entry->dialogue));
  }
  Dialogue& at(size_t i) { return entries_[i]->dialogue; }

 private:
  // Looked up by views: resolving a label must not copy its text.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  template <typename V>
  using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;
  struct Entry {
    Dialogue dialogue;
    // Built on first use, then kept in step with appended and replaced
    // states.
    LabelIndex labels;
  };
  Entry* find_entry(std::string_view name) const;

  std::vector<std::unique_ptr<Entry>> entries_;
  TextMap<size_t> by_name_;
  // Most lookups name the dialogue of the one before (the labels of one
  // dialogue are resolved together): the last entry found saves hashing
  // its name again.
  mutable std::string last_name_;
  mutable Entry* last_ = nullptr;
};

// The D compiler of a run with its translation tables: the actions queued
// from D files, the dialogues they create or touch, and the translations
// and new strings that resolve their texts. The run owns one; the
// installer's COMPILE and TRA loading use the same one.
struct DCompiler {
  Translations translations;
  std::vector<DAction> pending;
  ProcessedDialogues processed;
  // The generated labels of the run, shared with the parses of its D files.
  ChainLabels chain_labels;
  // While set, each translation reference of a D file is resolved against
  // this game as it is parsed (COMPILE of the installer).
  GameContext* immediate = nullptr;

  // Appends actions at the end of the pending actions.
  void add_pending(std::vector<DAction> actions);
  // Empties the pending actions and the processed dialogues; the
  // translations stay.
  void reset();
};

// Runs the five passes over the actions (preprocess twice, process
// copy_trans, process actions, then resolve strings and labels of every
// processed dialogue). The actions are used up: they are emptied once
// applied, before the resolution. Failures propagate; nothing is rolled
// back.
void process_actions(DCompiler& compiler, GameContext& context, std::vector<DAction>& actions);

// The state number a label names in dialogue `name`, with the messages and
// failures ("cannot resolve label") of label resolution.
int32_t resolve_label(ProcessedDialogues& table, std::string_view name, std::string_view label);

// EXTEND_TOP (top) or EXTEND_BOTTOM: adds the transitions to each labelled
// state of the named dialogue at the given position.
void extend_states(ProcessedDialogues& table, bool top, std::string_view name,
                   const std::vector<std::string>& labels, int32_t position,
                   const std::vector<Transition>& transitions);

}  // namespace ulvas
