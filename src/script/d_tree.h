// The syntax trees of D and TRA files. A D file is a list of DAction values;
// a TRA file a list of (number, text) pairs in file order. States and
// transitions are the dialogue model's own records. Dialogue names are
// stored in upper case; labels, triggers and actions as written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "dialogue/dlg.h"
#include "dialogue/lse.h"

namespace ulvas {

// A CHAIN2 text: its speaker's dialogue and what is said.
struct Chain2Text {
  std::string speaker;
  Lse text;
  bool operator==(const Chain2Text&) const = default;
};

// A text of CHAIN3, INTERJECT and INTERJECT_COPY_TRANS: speaker, the
// optional condition (the trigger written after IF) and what is said.
struct ChainText {
  std::string speaker;
  std::optional<std::string> condition;
  Lse text;
  // DO after the text: done on every transition that leaves its state.
  std::optional<std::string> action{};
  // The text belongs to a "== IF_FILE_EXISTS" group: it is left out when
  // the speaker's dialogue does not exist.
  bool speaker_may_be_missing = false;
  bool operator==(const ChainText&) const = default;
};

// One change of ALTER_TRANS: the field (upper case) and its new value.
struct AlterTransChange {
  std::string field;  // TRIGGER, ACTION, REPLY, JOURNAL, SOLVED_JOURNAL, ...
  std::string text;   // the value as written
  // REPLY and the journals: the text expression (absent for the empty text).
  std::optional<Lse> lse;
  // FLAGS: the value; EPILOGUE: the target.
  int32_t flags = 0;
  std::optional<TransitionTarget> target;
  bool operator==(const AlterTransChange&) const = default;
};

// One D action; the variants are named after their keyword and come in the
// order of the grammar's table.
struct DAction {
  struct Begin {
    Dialogue dialogue;  // name, states in order, flags (0 when not given)
    bool operator==(const Begin&) const = default;
  };
  struct Append {
    std::string name;
    std::vector<DialogueState> states;
    bool if_file_exists = false;  // skipped when the dialogue does not exist
    bool operator==(const Append&) const = default;
  };
  struct ExtendBottom {
    std::string name;
    std::vector<std::string> labels;
    int32_t position = 0;  // 0 when not given
    std::vector<Transition> transitions;
    bool if_file_exists = false;
    bool operator==(const ExtendBottom&) const = default;
  };
  struct ExtendTop {
    std::string name;
    std::vector<std::string> labels;
    int32_t position = 0;
    std::vector<Transition> transitions;
    bool if_file_exists = false;
    bool operator==(const ExtendTop&) const = default;
  };
  struct Replace {
    std::string name;
    std::vector<DialogueState> states;
    bool operator==(const Replace&) const = default;
  };
  struct ReplaceSay {
    std::string name;
    std::string label;
    Lse text;
    bool operator==(const ReplaceSay&) const = default;
  };
  struct AddTransTrigger {
    std::string name;
    std::vector<std::string> labels;
    std::string trigger;
    // DO n ...: only these transitions of each state (all when absent).
    std::optional<std::vector<int32_t>> transitions{};
    // UNLESS: transitions whose trigger matches are left alone.
    std::optional<std::string> unless{};
    bool operator==(const AddTransTrigger&) const = default;
  };
  struct ReplaceStateTrigger {
    std::string name;
    std::vector<std::string> labels;
    std::string trigger;
    std::optional<std::string> unless{};  // states whose trigger matches are left alone
    bool operator==(const ReplaceStateTrigger&) const = default;
  };
  struct AddStateTrigger {
    std::string name;
    std::vector<std::string> labels;
    std::string trigger;
    std::optional<std::string> unless{};
    bool operator==(const AddStateTrigger&) const = default;
  };
  struct SetWeight {
    std::string name;
    std::string label;
    int32_t weight = 0;
    bool operator==(const SetWeight&) const = default;
  };
  struct Chain2 {
    std::string dialogue;
    std::string entry_label;
    std::vector<Chain2Text> texts;
    std::string exit_dialogue;
    std::string exit_label;
    bool operator==(const Chain2&) const = default;
  };
  struct ReplaceActionText {
    std::string name;
    std::string regexp;
    std::string replacement;
    bool operator==(const ReplaceActionText&) const = default;
  };
  struct ReplaceTriggerText {
    std::string name;
    std::string regexp;
    std::string replacement;
    bool operator==(const ReplaceTriggerText&) const = default;
  };
  struct Chain3 {
    std::string dialogue;
    std::string entry_label;
    std::vector<ChainText> texts;
    std::string exit_dialogue;  // END/EXTERN dlg label; empty with an epilogue
    std::string exit_label;
    // CHAIN IF [WEIGHT #w] ~trigger~ THEN: the first state's trigger and
    // weight.
    std::optional<std::string> entry_trigger{};
    std::optional<int32_t> entry_weight{};
    bool if_file_exists = false;
    // EXIT, END with transitions, COPY_TRANS: the last state's transitions
    // (instead of the exit).
    std::optional<std::vector<Transition>> epilogue{};
    bool operator==(const Chain3&) const = default;
  };
  struct Interject {
    std::string dialogue;
    std::string label;
    std::string variable;
    std::vector<ChainText> texts;
    std::string exit_dialogue;
    std::string exit_label;
    bool if_file_exists = false;
    std::optional<std::vector<Transition>> epilogue{};  // as for Chain3
    bool operator==(const Interject&) const = default;
  };
  struct InterjectCopyTrans {
    std::string dialogue;
    std::string label;
    std::string variable;
    std::vector<ChainText> texts;
    // One COPY_TRANS placeholder when parsed; the D compiler replaces it by
    // the copied transitions.
    std::vector<Transition> exit_transitions;
    bool if_file_exists = false;
    bool safe = false;  // SAFE: accepted, no effect
    bool operator==(const InterjectCopyTrans&) const = default;
  };
  // INTERJECT_COPY_TRANS3: every speaker block gets its own entry.
  struct InterjectCopyTrans3 : InterjectCopyTrans {
    // The index of the first text of each "==" group, in order.
    std::vector<size_t> blocks{};
    bool operator==(const InterjectCopyTrans3&) const = default;
  };
  struct AppendEarly {
    std::string name;
    std::vector<DialogueState> states;
    bool if_file_exists = false;
    bool operator==(const AppendEarly&) const = default;
  };
  // The actions on existing transitions: `states` are labels or numbers,
  // `transitions` numbers within each state (empty: every transition).
  struct AddTransAction {
    std::string name;
    std::vector<std::string> states;
    std::vector<int32_t> transitions;
    std::string action;
    std::optional<std::string> unless{};  // transitions whose action matches stay
    bool operator==(const AddTransAction&) const = default;
  };
  struct AlterTrans {
    std::string name;
    std::vector<std::string> states;
    std::vector<int32_t> transitions;
    std::vector<AlterTransChange> changes;
    bool operator==(const AlterTrans&) const = default;
  };
  struct ReplaceTransAction {
    std::string name;
    std::vector<std::string> states;
    std::vector<int32_t> transitions;
    std::string regexp;
    std::string replacement;
    std::optional<std::string> unless{};
    bool operator==(const ReplaceTransAction&) const = default;
  };
  struct ReplaceTransTrigger {
    std::string name;
    std::vector<std::string> states;
    std::vector<int32_t> transitions;
    std::string regexp;
    std::string replacement;
    std::optional<std::string> unless{};
    bool operator==(const ReplaceTransTrigger&) const = default;
  };
  // REPLACE_ACTION_TEXT / REPLACE_TRIGGER_TEXT over every game dialogue
  // whose name matches `name_pattern`; the compiler fills `names`.
  struct ReplaceActionTextRegexp {
    std::string name_pattern;
    std::string regexp;
    std::string replacement;
    std::vector<std::string> names{};
    bool operator==(const ReplaceActionTextRegexp&) const = default;
  };
  struct ReplaceTriggerTextRegexp {
    std::string name_pattern;
    std::string regexp;
    std::string replacement;
    std::vector<std::string> names{};
    bool operator==(const ReplaceTriggerTextRegexp&) const = default;
  };

  using Variant =
      std::variant<Begin, Append, ExtendBottom, ExtendTop, Replace, ReplaceSay, AddTransTrigger,
                   ReplaceStateTrigger, AddStateTrigger, SetWeight, Chain2, ReplaceActionText,
                   ReplaceTriggerText, Chain3, Interject, InterjectCopyTrans, InterjectCopyTrans3,
                   AppendEarly, AddTransAction, AlterTrans, ReplaceTransAction,
                   ReplaceTransTrigger, ReplaceActionTextRegexp, ReplaceTriggerTextRegexp>;

  Variant value;

  DAction() = default;
  template <typename T>
  requires(!std::is_same_v<std::decay_t<T>, DAction>) DAction(T&& action)
      : value(std::forward<T>(action)) {}

  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <typename T>
  T& as() {
    return std::get<T>(value);
  }
  template <typename T>
  const T& as() const {
    return std::get<T>(value);
  }
  bool operator==(const DAction&) const = default;
};

// One entry of a TRA file (TraEntry) is defined with the text expression.

}  // namespace ulvas
