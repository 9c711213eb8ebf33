#include "dcompile/chain.h"

#include "base/failure.h"
#include "base/format.h"
#include "dcompile/dc.h"

namespace ulvas {
namespace {

// Flags 0, no reply, journal or action.
Transition continuation(std::optional<std::string> trigger, std::string dialogue,
                        std::string label) {
  Transition t;
  t.trigger = std::move(trigger);
  t.target = Symbolic{std::move(dialogue), std::move(label)};
  return t;
}

// How the chain leaves a text that has no unconditioned successor: a
// continuation to (dialogue, label), or copies of the epilogue's
// transitions; neither for INTERJECT_COPY_TRANS.
struct ChainExit {
  const std::string* dialogue = nullptr;
  const std::string* label = nullptr;
  const std::vector<Transition>* transitions = nullptr;
};

// A chain line's DO: done on every transition that leaves its state,
// before an action the transition already has.
void add_line_action(const std::optional<std::string>& action, std::vector<Transition>& out) {
  if (!action) return;
  for (Transition& t : out) {
    t.action = t.action ? *action + "\n" + t.action.str() : *action;
  }
}

// The states of a CHAIN3-like chain: each text's state says its text and
// leads to its successors, the texts after it up to and including the
// first one without condition, last successor first. Without such a text
// the exit (when given) follows as an unconditioned successor; an
// epilogue's transitions take the exit's place. `common` transitions come
// before the continuations in every state. The first state gets the entry
// trigger and weight.
void build_chain(ProcessedDialogues& table, const std::vector<ChainText>& texts,
                 const std::vector<std::string>& labels, const ChainExit* exit,
                 const std::vector<Transition>& common,
                 const std::optional<std::string>& entry_trigger = std::nullopt,
                 const std::optional<int32_t>& entry_weight = std::nullopt) {
  for (size_t k = 0; k < texts.size(); ++k) {
    std::vector<Transition> successors;
    bool closed = false;
    for (size_t j = k + 1; j < texts.size(); ++j) {
      successors.push_back(continuation(texts[j].condition, texts[j].speaker, labels[j]));
      if (!texts[j].condition) {
        closed = true;
        break;
      }
    }
    std::vector<Transition> transitions;
    transitions.reserve(common.size() + successors.size());
    for (const Transition& t : common) transitions.push_back(copy_transition(t));
    if (!closed && exit && exit->transitions) {
      for (const Transition& t : *exit->transitions) transitions.push_back(copy_transition(t));
    } else if (!closed && exit) {
      successors.push_back(continuation(std::nullopt, *exit->dialogue, *exit->label));
    }
    for (auto it = successors.rbegin(); it != successors.rend(); ++it) {
      transitions.push_back(std::move(*it));
    }
    add_line_action(texts[k].action, transitions);
    DialogueState s = new_state(texts[k].text, labels[k], std::move(transitions));
    if (k == 0) {
      if (entry_trigger) s.trigger = *entry_trigger;
      s.weight = entry_weight;
    }
    table.append_state(texts[k].speaker, std::move(s));
  }
}

// The exit of CHAIN3 and INTERJECT: their epilogue, or END dlg label.
template <typename Chain>
ChainExit exit_of(const Chain& chain) {
  if (chain.epilogue) return ChainExit{nullptr, nullptr, &*chain.epilogue};
  return ChainExit{&chain.exit_dialogue, &chain.exit_label, nullptr};
}

std::vector<std::string> generated_labels(ChainLabels& chain_labels, size_t count) {
  std::vector<std::string> labels;
  labels.reserve(count);
  for (size_t i = 0; i < count; ++i) labels.push_back(chain_labels.next());
  return labels;
}

// The guarded entry transition added after the existing transitions of the
// interjected state.
void add_interjection_entry(ProcessedDialogues& table, const std::string& dialogue,
                            const std::string& label, const std::string& variable,
                            const ChainText& first, const std::string& first_label) {
  Transition entry;
  entry.trigger = format("Global(\"%s\",\"GLOBAL\",0) %s", variable,
                         first.condition ? *first.condition : std::string());
  entry.action = format("SetGlobal(\"%s\",\"GLOBAL\",1)", variable);
  entry.target = Symbolic{first.speaker, first_label};
  extend_states(table, false, dialogue, {label}, 0, {std::move(entry)});
}

void require_texts(const char* keyword, const std::string& dialogue, const std::string& label,
                   size_t count) {
  if (count == 0) fail(format("%s %s %s has no chain texts", keyword, dialogue, label));
}

}  // namespace

void apply_chain2(DCompiler& compiler, const DAction::Chain2& chain) {
  const auto& texts = chain.texts;
  std::string label = chain.entry_label;
  for (size_t k = 0; k < texts.size(); ++k) {
    DialogueState s;
    if (k + 1 < texts.size()) {
      std::string next = compiler.chain_labels.next();
      s = new_state_with_continuation(texts[k].text, std::move(label), texts[k + 1].speaker, next);
      label = std::move(next);
    } else {
      s = new_state_with_continuation(texts[k].text, std::move(label), chain.exit_dialogue,
                                      chain.exit_label);
    }
    compiler.processed.append_state(texts[k].speaker, std::move(s));
  }
}

void apply_chain3(DCompiler& compiler, const DAction::Chain3& chain) {
  std::vector<std::string> labels = generated_labels(compiler.chain_labels, chain.texts.size());
  // The first text's generated label is used up but replaced by the entry
  // label.
  if (!labels.empty()) labels[0] = chain.entry_label;
  ChainExit exit = exit_of(chain);
  build_chain(compiler.processed, chain.texts, labels, &exit, {}, chain.entry_trigger,
              chain.entry_weight);
}

void apply_interject(DCompiler& compiler, const DAction::Interject& chain) {
  require_texts("INTERJECT", chain.dialogue, chain.label, chain.texts.size());
  std::vector<std::string> labels = generated_labels(compiler.chain_labels, chain.texts.size());
  ChainExit exit = exit_of(chain);
  build_chain(compiler.processed, chain.texts, labels, &exit, {});
  add_interjection_entry(compiler.processed, chain.dialogue, chain.label, chain.variable,
                         chain.texts[0], labels[0]);
}

void apply_interject_copy_trans(DCompiler& compiler, const DAction::InterjectCopyTrans& chain) {
  require_texts("INTERJECT_COPY_TRANS", chain.dialogue, chain.label, chain.texts.size());
  std::vector<std::string> labels = generated_labels(compiler.chain_labels, chain.texts.size());
  build_chain(compiler.processed, chain.texts, labels, nullptr, chain.exit_transitions);
  add_interjection_entry(compiler.processed, chain.dialogue, chain.label, chain.variable,
                         chain.texts[0], labels[0]);
}

void apply_interject_copy_trans3(DCompiler& compiler, const DAction::InterjectCopyTrans3& chain) {
  require_texts("INTERJECT_COPY_TRANS3", chain.dialogue, chain.label, chain.texts.size());
  std::vector<std::string> labels = generated_labels(compiler.chain_labels, chain.texts.size());
  build_chain(compiler.processed, chain.texts, labels, nullptr, chain.exit_transitions);
  // One guarded entry per speaker block, in block order, so that a later
  // speaker still interjects when an earlier one's condition fails.
  for (size_t first : chain.blocks) {
    add_interjection_entry(compiler.processed, chain.dialogue, chain.label, chain.variable,
                           chain.texts[first], labels[first]);
  }
}

}  // namespace ulvas
