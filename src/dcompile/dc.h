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

#include "dialogue/dlg.h"
#include "game/load.h"
#include "script/d_tree.h"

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

  // The numbers of the states of dialogue `name` whose label is `label`, in
  // state order (null when there are none).
  const std::vector<int32_t>* states_labelled(std::string_view name, std::string_view label);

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
  Dialogue& at(size_t i) { return entries_[i]->dialogue; }

 private:
  struct Entry {
    Dialogue dialogue;
    // Built on first use, then kept in step with appended and replaced
    // states.
    std::unordered_map<std::string, std::vector<int32_t>> labels;
    bool labels_built = false;
  };
  Entry* find_entry(std::string_view name);
  const Entry* find_entry(std::string_view name) const;
  static void build_labels(Entry& entry);

  std::vector<std::unique_ptr<Entry>> entries_;
  std::unordered_map<std::string, size_t> by_name_;
};

// The process-wide pending actions and processed dialogues.
std::vector<DAction>& pending_actions();
ProcessedDialogues& processed_dialogues();

// Appends actions at the end of the pending actions.
void add_pending_actions(std::vector<DAction> actions);

// Runs the five passes over the actions (preprocess twice, process
// copy_trans, process actions, then resolve strings and labels of every
// processed dialogue). Failures propagate; nothing is rolled back.
void process_actions(GameContext& context, std::vector<DAction>& actions);

// Empties the pending actions and the processed dialogues.
void reset_d_compiler();

// The state number a label names in dialogue `name`, with the messages and
// failures ("cannot resolve label") of label resolution.
int32_t resolve_label(std::string_view name, std::string_view label);

// The processed dialogue of that name, or else a freshly loaded one, kept
// in `loaded` and not added to the table.
const Dialogue& get_dialogue(GameContext& context, std::string_view name,
                             std::optional<Dialogue>& loaded);

// Loads the dialogue and adds it to the table unless it is already there.
void ensure_processed(GameContext& context, std::string_view name);

// Appends one state at the end of the processed dialogue's states.
void append_state(std::string_view name, DialogueState state);

// The copies of the transitions of state (name, label), for COPY_TRANS.
std::vector<Transition> copy_trans_of(GameContext& context, std::string_view name,
                                      std::string_view label);

// The transitions with every COPY_TRANS placeholder replaced by copies of
// the transitions it names.
void expand_copy_trans(GameContext& context, std::vector<Transition>& transitions);

// Applies one action to the processed dialogues.
void apply_action(GameContext& context, DAction& action);

// EXTEND_TOP (top) or EXTEND_BOTTOM: adds the transitions to each labelled
// state of the named dialogue at the given position.
void extend_states(bool top, std::string_view name, const std::vector<std::string>& labels,
                   int32_t position, const std::vector<Transition>& transitions);

// Every say, reply and journal of the dialogue resolved to a string number.
void resolve_strings(GameContext& context, Dialogue& dialogue);
// Every Symbolic target of the dialogue made Absolute.
void resolve_labels(Dialogue& dialogue);

}  // namespace ulvas
