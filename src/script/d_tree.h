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
  bool operator==(const ChainText&) const = default;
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
    bool operator==(const Append&) const = default;
  };
  struct ExtendBottom {
    std::string name;
    std::vector<std::string> labels;
    int32_t position = 0;  // 0 when not given
    std::vector<Transition> transitions;
    bool operator==(const ExtendBottom&) const = default;
  };
  struct ExtendTop {
    std::string name;
    std::vector<std::string> labels;
    int32_t position = 0;
    std::vector<Transition> transitions;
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
    bool operator==(const AddTransTrigger&) const = default;
  };
  struct ReplaceStateTrigger {
    std::string name;
    std::vector<std::string> labels;
    std::string trigger;
    bool operator==(const ReplaceStateTrigger&) const = default;
  };
  struct AddStateTrigger {
    std::string name;
    std::vector<std::string> labels;
    std::string trigger;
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
    std::string exit_dialogue;
    std::string exit_label;
    bool operator==(const Chain3&) const = default;
  };
  struct Interject {
    std::string dialogue;
    std::string label;
    std::string variable;
    std::vector<ChainText> texts;
    std::string exit_dialogue;
    std::string exit_label;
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
    bool operator==(const InterjectCopyTrans&) const = default;
  };

  using Variant =
      std::variant<Begin, Append, ExtendBottom, ExtendTop, Replace, ReplaceSay, AddTransTrigger,
                   ReplaceStateTrigger, AddStateTrigger, SetWeight, Chain2, ReplaceActionText,
                   ReplaceTriggerText, Chain3, Interject, InterjectCopyTrans>;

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

// One entry of a TRA file: @number = text.
using TraEntry = std::pair<int32_t, Lse>;

}  // namespace ulvas
