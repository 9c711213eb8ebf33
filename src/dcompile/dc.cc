#include "dcompile/dc.h"

#include <algorithm>

#include "base/case.h"
#include "base/failure.h"
#include "base/format.h"
#include "base/output.h"
#include "base/pattern.h"
#include "base/stats.h"
#include "dcompile/chain.h"
#include "dcompile/translation.h"
#include "script/dlexer.h"

namespace ulvas {
namespace {

struct CompilerState {
  std::vector<DAction> pending;
  ProcessedDialogues processed;
};

CompilerState& state() {
  static CompilerState s;
  return s;
}

// Every dialogue name an action makes the compiler load (second pass).
template <typename F>
void for_each_named_dialogue(const DAction& action, F&& f) {
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, DAction::Begin>) {
          // BEGIN names nothing to load.
        } else if constexpr (std::is_same_v<T, DAction::Chain2> ||
                             std::is_same_v<T, DAction::Chain3> ||
                             std::is_same_v<T, DAction::Interject>) {
          f(a.dialogue);
          f(a.exit_dialogue);
          for (const auto& text : a.texts) f(text.speaker);
        } else if constexpr (std::is_same_v<T, DAction::InterjectCopyTrans>) {
          f(a.dialogue);
          for (const auto& text : a.texts) f(text.speaker);
        } else {
          f(a.name);
        }
      },
      action.value);
}

void expand_states(GameContext& context, std::vector<DialogueState>& states) {
  for (DialogueState& s : states) expand_copy_trans(context, s.transitions);
}

void expand_action(GameContext& context, DAction& action) {
  std::visit(
      [&](auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, DAction::Begin>) {
          // The table holds the BEGIN dialogue itself, so later COPY_TRANS
          // from it see the expanded transitions.
          Dialogue* d = state().processed.find(a.dialogue.name);
          if (d) expand_states(context, d->states);
        } else if constexpr (std::is_same_v<T, DAction::Append> ||
                             std::is_same_v<T, DAction::Replace>) {
          expand_states(context, a.states);
        } else if constexpr (std::is_same_v<T, DAction::ExtendBottom> ||
                             std::is_same_v<T, DAction::ExtendTop>) {
          expand_copy_trans(context, a.transitions);
        } else if constexpr (std::is_same_v<T, DAction::InterjectCopyTrans>) {
          expand_copy_trans(context, a.exit_transitions);
        }
      },
      action.value);
}

Dialogue& processed_or_fail(std::string_view name) {
  Dialogue* d = state().processed.find(name);
  if (!d) fail(format("dialogue %s is not processed", name));
  return *d;
}

// The state a label names, which must lie inside the dialogue's states for
// the actions that change one state.
DialogueState& state_in_range(const char* action, std::string_view name, std::string_view label) {
  Dialogue& d = processed_or_fail(name);
  int32_t i = resolve_label(name, label);
  if (i < 0 || static_cast<size_t>(i) >= d.states.size()) {
    fail(format("%s state %d of %s out of range 0-%d", action, i, name, d.states.size()));
  }
  return d.states[static_cast<size_t>(i)];
}

void apply_trigger_action(const char* action, std::string_view name,
                          const std::vector<std::string>& labels, const std::string& trigger,
                          int kind) {
  for (const std::string& label : labels) {
    DialogueState& s = state_in_range(action, name, label);
    switch (kind) {
      case 0:  // ADD_TRANS_TRIGGER
        for (Transition& t : s.transitions) {
          if (t.trigger) {
            t.trigger = trigger + "\r\n" + *t.trigger;
          } else {
            t.trigger = trigger;
          }
        }
        break;
      case 1:  // REPLACE_STATE_TRIGGER
        s.trigger = trigger;
        break;
      default:  // ADD_STATE_TRIGGER: also before an empty trigger
        s.trigger = trigger + "\r\n" + s.trigger;
        break;
    }
  }
}

void print_known_labels(std::string_view name, std::string_view label, const Dialogue& d) {
  std::string text =
      format("ERROR: Cannot resolve internal symbolic label [%s] for DLG [%s]\nKnown labels:",
             label, name);
  for (const DialogueState& s : d.states) {
    text += ' ';
    text += s.label;
  }
  text += '\n';
  write_console_and_log(text);
}

}  // namespace

// ---- ProcessedDialogues ----------------------------------------------------

ProcessedDialogues::Entry* ProcessedDialogues::find_entry(std::string_view name) {
  auto it = by_name_.find(latin1_upper(name));
  return it == by_name_.end() ? nullptr : entries_[it->second].get();
}

const ProcessedDialogues::Entry* ProcessedDialogues::find_entry(std::string_view name) const {
  auto it = by_name_.find(latin1_upper(name));
  return it == by_name_.end() ? nullptr : entries_[it->second].get();
}

Dialogue* ProcessedDialogues::find(std::string_view name) {
  Entry* e = find_entry(name);
  return e ? &e->dialogue : nullptr;
}

const Dialogue* ProcessedDialogues::find(std::string_view name) const {
  const Entry* e = find_entry(name);
  return e ? &e->dialogue : nullptr;
}

Dialogue& ProcessedDialogues::add(Dialogue dialogue) {
  std::string key = latin1_upper(dialogue.name);
  if (by_name_.count(key)) fail(format("dialogue %s is already processed", key));
  auto entry = std::make_unique<Entry>();
  entry->dialogue = std::move(dialogue);
  by_name_.emplace(std::move(key), entries_.size());
  entries_.push_back(std::move(entry));
  return entries_.back()->dialogue;
}

void ProcessedDialogues::build_labels(Entry& entry) {
  entry.labels.clear();
  entry.labels.reserve(entry.dialogue.states.size());
  for (size_t i = 0; i < entry.dialogue.states.size(); ++i) {
    entry.labels[entry.dialogue.states[i].label].push_back(static_cast<int32_t>(i));
  }
  entry.labels_built = true;
}

const std::vector<int32_t>* ProcessedDialogues::states_labelled(std::string_view name,
                                                                std::string_view label) {
  Entry* e = find_entry(name);
  if (!e) return nullptr;
  if (!e->labels_built) build_labels(*e);
  auto it = e->labels.find(std::string(label));
  if (it == e->labels.end() || it->second.empty()) return nullptr;
  return &it->second;
}

void ProcessedDialogues::append_state(std::string_view name, DialogueState s) {
  Entry* e = find_entry(name);
  if (!e) fail(format("dialogue %s is not processed", name));
  int32_t index = static_cast<int32_t>(e->dialogue.states.size());
  if (e->labels_built) e->labels[s.label].push_back(index);
  e->dialogue.states.push_back(std::move(s));
}

void ProcessedDialogues::replace_state(Dialogue& dialogue, size_t index, DialogueState s) {
  Entry* e = find_entry(dialogue.name);
  if (!e || &e->dialogue != &dialogue) fail(format("dialogue %s is not processed", dialogue.name));
  DialogueState& old = dialogue.states.at(index);
  if (e->labels_built && old.label != s.label) {
    auto& previous = e->labels[old.label];
    previous.erase(std::find(previous.begin(), previous.end(), static_cast<int32_t>(index)));
    auto& next = e->labels[s.label];
    next.insert(std::lower_bound(next.begin(), next.end(), static_cast<int32_t>(index)),
                static_cast<int32_t>(index));
  }
  old = std::move(s);
}

void ProcessedDialogues::clear() {
  entries_.clear();
  by_name_.clear();
}

// ---- Process-wide state ------------------------------------------------------

std::vector<DAction>& pending_actions() { return state().pending; }
ProcessedDialogues& processed_dialogues() { return state().processed; }

void add_pending_actions(std::vector<DAction> actions) {
  auto& pending = state().pending;
  if (pending.empty()) {
    pending = std::move(actions);
  } else {
    pending.reserve(pending.size() + actions.size());
    for (DAction& a : actions) pending.push_back(std::move(a));
  }
}

void reset_d_compiler() {
  state().pending.clear();
  state().processed.clear();
}

// ---- Labels and dialogues ----------------------------------------------------

int32_t resolve_label(std::string_view name, std::string_view label) {
  ProcessedDialogues& table = state().processed;
  if (const Dialogue* d = table.find(name)) {
    if (const std::vector<int32_t>* states = table.states_labelled(name, label)) {
      if (states->size() == 1) return states->front();
      to_console_and_log("ERROR: internal label [%s] appears %d times in processed DLG [%s]\n",
                         label, states->size(), name);
      fail("cannot resolve label");
    }
    if (auto number = integer_text_value(label)) {
      to_console_and_log("WARNING: internal label [%s] not found in processed DLG [%s]\n", label,
                         name);
      return *number;
    }
    print_known_labels(name, label, *d);
    fail("cannot resolve label");
  }
  if (auto number = integer_text_value(label)) return *number;
  to_console_and_log("ERROR: Cannot resolve external symbolic label [%s] for DLG [%s]\n", label,
                     name);
  fail("cannot resolve label");
}

const Dialogue& get_dialogue(GameContext& context, std::string_view name,
                             std::optional<Dialogue>& loaded) {
  if (const Dialogue* d = state().processed.find(name)) return *d;
  FetchedResource resource = fetch_resource(context, true, name, "DLG");
  loaded = load_dialogue(name, resource.bytes);
  return *loaded;
}

void ensure_processed(GameContext& context, std::string_view name) {
  if (state().processed.contains(name)) return;
  FetchedResource resource = fetch_resource(context, true, name, "DLG");
  state().processed.add(load_dialogue(name, resource.bytes));
}

void append_state(std::string_view name, DialogueState s) {
  state().processed.append_state(name, std::move(s));
}

// ---- COPY_TRANS ----------------------------------------------------------------

std::vector<Transition> copy_trans_of(GameContext& context, std::string_view name,
                                      std::string_view label) {
  int32_t i = resolve_label(name, label);
  std::optional<Dialogue> loaded;
  const Dialogue& d = get_dialogue(context, name, loaded);
  if (i < 0 || static_cast<size_t>(i) >= d.states.size()) {
    fail(format("COPY_TRANS state %d of %s out of range 0-%d", i, name, d.states.size()));
  }
  std::vector<Transition> copies;
  const auto& source = d.states[static_cast<size_t>(i)].transitions;
  copies.reserve(source.size());
  for (const Transition& t : source) copies.push_back(copy_transition(t));
  return copies;
}

void expand_copy_trans(GameContext& context, std::vector<Transition>& transitions) {
  bool any = std::any_of(transitions.begin(), transitions.end(), [](const Transition& t) {
    return std::holds_alternative<CopyTrans>(t.target);
  });
  if (!any) return;
  try {
    // Every copy is taken before anything is moved: a placeholder may name
    // the very state whose transitions are being expanded (a state of a
    // BEGIN dialogue), and its copies must see those transitions intact.
    std::vector<std::vector<Transition>> copies;
    for (const Transition& t : transitions) {
      if (const auto* copy = std::get_if<CopyTrans>(&t.target)) {
        copies.push_back(copy_trans_of(context, copy->dialogue, copy->label));
      }
    }
    std::vector<Transition> expanded;
    expanded.reserve(transitions.size());
    size_t next_copy = 0;
    for (Transition& t : transitions) {
      if (std::holds_alternative<CopyTrans>(t.target)) {
        for (Transition& c : copies[next_copy++]) expanded.push_back(std::move(c));
      } else {
        expanded.push_back(std::move(t));
      }
    }
    transitions = std::move(expanded);
  } catch (...) {
    to_console_and_log("ERROR: Cannot process COPY_TRANS\n");
    throw;
  }
}

// ---- Actions -------------------------------------------------------------------

void extend_states(bool top, std::string_view name, const std::vector<std::string>& labels,
                   int32_t position, const std::vector<Transition>& transitions) {
  const char* keyword = top ? "EXTEND_TOP" : "EXTEND_BOTTOM";
  Dialogue& d = processed_or_fail(name);
  for (const std::string& label : labels) {
    int32_t i = resolve_label(name, label);
    int64_t count = static_cast<int64_t>(d.states.size());
    if (i < 0 || i >= count) {
      to_log_or_console("WARNING: %s state #%d out of range 0-%d, SKIPPED\n", keyword, i, count);
      continue;
    }
    std::vector<Transition>& existing = d.states[static_cast<size_t>(i)].transitions;
    int64_t n = static_cast<int64_t>(existing.size());
    // The number of existing transitions that stay before the new ones.
    int64_t before;
    if (position == 0) {
      before = top ? 0 : n;
    } else {
      if (position < 0) fail(format("%s #position must be non-negative", keyword));
      int64_t p = position;
      if (p >= n) {
        to_log_or_console("WARNING: %s #position %d out of range 0-%d\n", keyword, p, n);
        // With no transitions there is no valid split point; the new
        // transitions become the only ones.
        p = n > 0 ? n - 1 : 0;
      }
      before = top ? p : n - p;
    }
    existing.insert(existing.begin() + before, transitions.begin(), transitions.end());
  }
}

void apply_action(GameContext& /*context*/, DAction& action) {
  ProcessedDialogues& table = state().processed;
  std::visit(
      [&](auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, DAction::Begin>) {
          // Registered by the first pass.
        } else if constexpr (std::is_same_v<T, DAction::Append>) {
          processed_or_fail(a.name);
          for (DialogueState& s : a.states) table.append_state(a.name, std::move(s));
          a.states.clear();
        } else if constexpr (std::is_same_v<T, DAction::Replace>) {
          Dialogue& d = processed_or_fail(a.name);
          for (DialogueState& s : a.states) {
            int32_t i = resolve_label(a.name, s.label);
            if (i >= 0 && static_cast<size_t>(i) < d.states.size()) {
              table.replace_state(d, static_cast<size_t>(i), std::move(s));
            } else {
              to_log_or_console("WARNING: REPLACE %d out of range 0-%d\n", i, d.states.size());
            }
          }
        } else if constexpr (std::is_same_v<T, DAction::ExtendTop>) {
          extend_states(true, a.name, a.labels, a.position, a.transitions);
        } else if constexpr (std::is_same_v<T, DAction::ExtendBottom>) {
          extend_states(false, a.name, a.labels, a.position, a.transitions);
        } else if constexpr (std::is_same_v<T, DAction::ReplaceSay>) {
          state_in_range("REPLACE_SAY", a.name, a.label).say = a.text;
        } else if constexpr (std::is_same_v<T, DAction::AddTransTrigger>) {
          apply_trigger_action("ADD_TRANS_TRIGGER", a.name, a.labels, a.trigger, 0);
        } else if constexpr (std::is_same_v<T, DAction::ReplaceStateTrigger>) {
          apply_trigger_action("REPLACE_STATE_TRIGGER", a.name, a.labels, a.trigger, 1);
        } else if constexpr (std::is_same_v<T, DAction::AddStateTrigger>) {
          apply_trigger_action("ADD_STATE_TRIGGER", a.name, a.labels, a.trigger, 2);
        } else if constexpr (std::is_same_v<T, DAction::SetWeight>) {
          state_in_range("SET_WEIGHT", a.name, a.label).weight = a.weight;
        } else if constexpr (std::is_same_v<T, DAction::ReplaceActionText>) {
          Dialogue& d = processed_or_fail(a.name);
          Pattern pattern(a.regexp);
          for (DialogueState& s : d.states) {
            for (Transition& t : s.transitions) {
              if (t.action) t.action = pattern.replace_all(*t.action, a.replacement);
            }
          }
        } else if constexpr (std::is_same_v<T, DAction::ReplaceTriggerText>) {
          Dialogue& d = processed_or_fail(a.name);
          Pattern pattern(a.regexp);
          for (DialogueState& s : d.states) {
            s.trigger = pattern.replace_all(s.trigger, a.replacement);
            for (Transition& t : s.transitions) {
              if (t.trigger) t.trigger = pattern.replace_all(*t.trigger, a.replacement);
            }
          }
        } else if constexpr (std::is_same_v<T, DAction::Chain2>) {
          apply_chain2(a);
        } else if constexpr (std::is_same_v<T, DAction::Chain3>) {
          apply_chain3(a);
        } else if constexpr (std::is_same_v<T, DAction::Interject>) {
          apply_interject(a);
        } else if constexpr (std::is_same_v<T, DAction::InterjectCopyTrans>) {
          apply_interject_copy_trans(a);
        }
      },
      action.value);
}

// ---- Resolution ------------------------------------------------------------------

void resolve_strings(GameContext& context, Dialogue& dialogue) {
  for (DialogueState& s : dialogue.states) {
    try {
      s.say = resolve_lse(context, s.say);
      for (Transition& t : s.transitions) {
        if (t.reply) t.reply = resolve_lse(context, *t.reply);
        if (t.journal) t.journal = resolve_lse(context, *t.journal);
      }
    } catch (...) {
      to_console_and_log("ERROR: cannot resolve strings in %s\n", dialogue.name);
      throw;
    }
  }
}

void resolve_labels(Dialogue& dialogue) {
  for (DialogueState& s : dialogue.states) {
    for (Transition& t : s.transitions) {
      if (auto* symbolic = std::get_if<Symbolic>(&t.target)) {
        int32_t number = resolve_label(symbolic->dialogue, symbolic->label);
        t.target = Absolute{std::move(symbolic->dialogue), number};
      }
    }
  }
}

// ---- Process -------------------------------------------------------------------

void process_actions(GameContext& context, std::vector<DAction>& actions) {
  ProcessedDialogues& table = state().processed;
  time_step("preprocess", [&] {
    for (DAction& action : actions) {
      if (!action.is<DAction::Begin>()) continue;
      Dialogue& dialogue = action.as<DAction::Begin>().dialogue;
      const std::string name = dialogue.name;
      if (table.contains(name)) {
        to_console_and_log("BEGIN %s when %s is already loaded/created\n", name, name);
        to_console_and_log("(you should say BEGIN %s exactly once and before APPEND %s, etc.)\n",
                           name, name);
        fail("invalid D file");
      }
      to_log_or_console("Adding %s to internal list of available DLGs\n", name);
      // The table takes the dialogue itself; the action keeps only its name.
      table.add(std::move(dialogue));
      dialogue = Dialogue{};
      dialogue.name = name;
    }
  });
  time_step("preprocess", [&] {
    for (const DAction& action : actions) {
      for_each_named_dialogue(action,
                              [&](const std::string& name) { ensure_processed(context, name); });
    }
  });
  time_step("process copy_trans", [&] {
    for (DAction& action : actions) expand_action(context, action);
  });
  time_step("process actions", [&] {
    for (DAction& action : actions) apply_action(context, action);
  });
  for (size_t i = 0; i < table.size(); ++i) {
    Dialogue& d = table.at(i);
    try {
      time_step("resolve strings", [&] { resolve_strings(context, d); });
      time_step("resolve labels", [&] { resolve_labels(d); });
    } catch (...) {
      to_console_and_log("ERROR: Cannot postprocess %s\n", d.name);
      throw;
    }
  }
}

}  // namespace ulvas
