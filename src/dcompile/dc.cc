#include "dcompile/dc.h"

#include <algorithm>
#include <unordered_map>

#include "base/case.h"
#include "base/failure.h"
#include "base/format.h"
#include "base/output.h"
#include "base/overloaded.h"
#include "base/pattern.h"
#include "base/stats.h"
#include "dcompile/action_passes.h"
#include "dcompile/chain.h"
#include "dcompile/trans_actions.h"
#include "script/dlexer.h"

namespace ulvas {
namespace {

// Every dialogue name an action makes the compiler load (second pass).
template <typename F>
void for_each_named_dialogue(const DAction& action, F&& f) {
  const auto chain = [&](const auto& a) {
    f(a.dialogue);
    f(a.exit_dialogue);
    for (const auto& text : a.texts) f(text.speaker);
  };
  // A chain with an epilogue names no exit dialogue.
  const auto chain_or_epilogue = [&](const auto& a) {
    if (a.epilogue) {
      f(a.dialogue);
      for (const auto& text : a.texts) f(text.speaker);
    } else {
      chain(a);
    }
  };
  const auto interjection = [&](const DAction::InterjectCopyTrans& a) {
    f(a.dialogue);
    for (const auto& text : a.texts) f(text.speaker);
  };
  std::visit(overloaded{
                 [](const DAction::Begin&) {},  // BEGIN names nothing to load.
                 [&](const DAction::Chain2& a) { chain(a); },
                 [&](const DAction::Chain3& a) { chain_or_epilogue(a); },
                 [&](const DAction::Interject& a) { chain_or_epilogue(a); },
                 [&](const DAction::InterjectCopyTrans& a) { interjection(a); },
                 [&](const DAction::InterjectCopyTrans3& a) { interjection(a); },
                 [&](const DAction::ReplaceActionTextRegexp& a) {
                   for (const std::string& name : a.names) f(name);
                 },
                 [&](const DAction::ReplaceTriggerTextRegexp& a) {
                   for (const std::string& name : a.names) f(name);
                 },
                 [&](const auto& a) { f(a.name); },
             },
             action.value);
}

Dialogue& processed_or_fail(ProcessedDialogues& table, std::string_view name) {
  Dialogue* d = table.find(name);
  if (!d) fail(format("dialogue %s is not processed", name));
  return *d;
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

// One run of the passes: the compiler's table and translations and the game
// its dialogues and strings come from.
class Passes {
 public:
  Passes(DCompiler& compiler, GameContext& context)
      : compiler_(compiler), table_(compiler.processed), context_(context) {}

  void run(std::vector<DAction>& actions);

 private:
  // The state a label names, which must lie inside the dialogue's states
  // for the actions that change one state.
  DialogueState& state_in_range(const char* action, std::string_view name,
                                std::string_view label) {
    Dialogue& d = processed_or_fail(table_, name);
    int32_t i = resolve_label(table_, name, label);
    if (i < 0 || static_cast<size_t>(i) >= d.states.size()) {
      fail(format("%s state %d of %s out of range 0-%d", action, i, name, d.states.size()));
    }
    return d.states[static_cast<size_t>(i)];
  }

  enum class TriggerAction { kAddTransTrigger, kReplaceStateTrigger, kAddStateTrigger };

  void apply_trigger_action(const char* action, std::string_view name,
                            const std::vector<std::string>& labels, const std::string& trigger,
                            TriggerAction kind) {
    for (const std::string& label : labels) {
      DialogueState& s = state_in_range(action, name, label);
      switch (kind) {
        case TriggerAction::kAddTransTrigger:
          for (Transition& t : s.transitions) {
            if (t.trigger) {
              t.trigger = trigger + "\r\n" + t.trigger.str();
            } else {
              t.trigger = trigger;
            }
          }
          break;
        case TriggerAction::kReplaceStateTrigger:
          s.trigger = trigger;
          break;
        case TriggerAction::kAddStateTrigger:  // also before an empty trigger
          s.trigger = trigger + "\r\n" + s.trigger.str();
          break;
      }
    }
  }

  // The processed dialogue of that name, or else a freshly loaded one, kept
  // in `loaded` and not added to the table.
  const Dialogue& get_dialogue(std::string_view name, std::optional<Dialogue>& loaded) {
    if (const Dialogue* d = table_.find(name)) return *d;
    FetchedResource resource = fetch_resource(context_, true, name, "DLG");
    loaded = load_dialogue(name, resource.bytes, nullptr, DamagedStates::kFail);
    return *loaded;
  }

  // Loads the dialogue and adds it to the table unless it is already there.
  void ensure_processed(std::string_view name) {
    if (table_.contains(name)) return;
    FetchedResource resource = fetch_resource(context_, true, name, "DLG");
    // A dialogue that has lost states is not changed and saved without them.
    table_.add(load_dialogue(name, resource.bytes, nullptr, DamagedStates::kFail));
  }

  // The copies of the transitions of state (name, label), for COPY_TRANS.
  std::vector<Transition> copy_trans_of(std::string_view name, std::string_view label);
  // The transitions with every COPY_TRANS placeholder (every COPY_TRANS_LATE
  // one, when `late`) replaced by copies of the transitions it names.
  void expand_copy_trans(std::vector<Transition>& transitions, bool late = false);

  // Expands the COPY_TRANS of the APPEND_EARLY states and appends them, so
  // that COPY_TRANS, chains and interjections can name their labels.
  void apply_append_early(std::vector<DAction>& actions) {
    for (DAction& action : actions) {
      auto* a = std::get_if<DAction::AppendEarly>(&action.value);
      if (!a) continue;
      expand_states(a->states);
      for (DialogueState& s : a->states) table_.append_state(a->name, std::move(s));
      a->states = {};
    }
  }

  // Replaces every COPY_TRANS_LATE placeholder in the processed dialogues by
  // copies of the transitions it names, as every other action left them.
  void expand_late_copy_trans() {
    table_.for_each([&](Dialogue& d) {
      for (DialogueState& s : d.states) expand_copy_trans(s.transitions, true);
    });
  }

  void expand_states(std::vector<DialogueState>& states) {
    for (DialogueState& s : states) expand_copy_trans(s.transitions);
  }

  void expand_action(DAction& action) {
    std::visit(overloaded{
                   [&](DAction::Begin& a) {
                     // The table holds the BEGIN dialogue itself, so later
                     // COPY_TRANS from it see the expanded transitions.
                     Dialogue* d = table_.find(a.dialogue.name);
                     if (d) expand_states(d->states);
                   },
                   [&](DAction::Append& a) { expand_states(a.states); },
                   [&](DAction::Replace& a) { expand_states(a.states); },
                   [&](DAction::ExtendBottom& a) { expand_copy_trans(a.transitions); },
                   [&](DAction::ExtendTop& a) { expand_copy_trans(a.transitions); },
                   [&](DAction::InterjectCopyTrans& a) { expand_copy_trans(a.exit_transitions); },
                   [&](DAction::InterjectCopyTrans3& a) { expand_copy_trans(a.exit_transitions); },
                   [&](DAction::Chain3& a) {
                     if (a.epilogue) expand_copy_trans(*a.epilogue);
                   },
                   [&](DAction::Interject& a) {
                     if (a.epilogue) expand_copy_trans(*a.epilogue);
                   },
                   [](auto&) {},
               },
               action.value);
  }

  // Makes room in each processed dialogue for the states that APPEND and
  // the chains will add, so that a dialogue's states move once instead of
  // each time the list doubles (and hold no spare room from the doubling).
  // The names are the table's: an action's name may differ from them in
  // case, and then its states are appended without reserved room.
  void reserve_added_states(const std::vector<DAction>& actions) {
    std::unordered_map<std::string_view, size_t> added;
    const auto texts_of = [&](const auto& chain) {
      for (const auto& text : chain.texts) ++added[text.speaker];
    };
    for (const DAction& action : actions) {
      std::visit(overloaded{
                     [&](const DAction::Append& a) { added[a.name] += a.states.size(); },
                     [&](const DAction::Chain2& a) { texts_of(a); },
                     [&](const DAction::Chain3& a) { texts_of(a); },
                     [&](const DAction::Interject& a) { texts_of(a); },
                     [&](const DAction::InterjectCopyTrans& a) { texts_of(a); },
                     [&](const DAction::InterjectCopyTrans3& a) { texts_of(a); },
                     [](const auto&) {},
                 },
                 action.value);
    }
    // Every dialogue gets exactly that room: the states parsed for BEGIN
    // were gathered in a list that doubled as it grew.
    table_.for_each([&](Dialogue& d) {
      const auto it = added.find(d.name);
      const size_t needed = d.states.size() + (it == added.end() ? 0 : it->second);
      if (d.states.capacity() == needed) return;
      std::vector<DialogueState> exact;
      exact.reserve(needed);
      for (DialogueState& state : d.states) exact.push_back(std::move(state));
      d.states = std::move(exact);
    });
  }

  // Applies one action to the processed dialogues.
  void apply_action(DAction& action);

  // Room in the new strings for every text that may become one: each
  // literal of the processed dialogues, and each translation reference up
  // to the number of definitions they can name.
  void make_room_for_new_strings() {
    size_t literals = 0, references = 0;
    const auto count = [&](const Lse& text) {
      literals += std::holds_alternative<Literal>(text);
      references += std::holds_alternative<TransRef>(text);
    };
    table_.for_each([&](const Dialogue& d) {
      for (const DialogueState& s : d.states) {
        count(s.say);
        for (const Transition& t : s.transitions) {
          if (t.reply) count(*t.reply);
          if (t.journal) count(*t.journal);
        }
      }
    });
    Translations& translations = compiler_.translations;
    translations.strings().make_room(literals +
                                     std::min(references, translations.current().size()));
  }

  // Every say, reply and journal of the dialogue resolved to a string number.
  void resolve_strings(Dialogue& dialogue);
  // Every Symbolic target of the dialogue made Absolute.
  void resolve_labels(Dialogue& dialogue);

  DCompiler& compiler_;
  ProcessedDialogues& table_;
  GameContext& context_;
};

}  // namespace

// ---- ProcessedDialogues ----------------------------------------------------

ProcessedDialogues::Entry* ProcessedDialogues::find_entry(std::string_view name) const {
  if (last_ && name == last_name_) return last_;
  // Names are mostly upper case already (the parser and the loader make
  // them so): those are looked up as they are, without a copy.
  const bool upper = std::all_of(name.begin(), name.end(),
                                 [](char c) { return latin1_upper(c) == c; });
  auto it = upper ? by_name_.find(name) : by_name_.find(latin1_upper(name));
  if (it == by_name_.end()) return nullptr;
  last_name_ = name;
  last_ = entries_[it->second].get();
  return last_;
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

LabelIndex::Matches ProcessedDialogues::states_labelled(std::string_view name,
                                                       std::string_view label) {
  Entry* e = find_entry(name);
  if (!e) return {};
  if (!e->labels.built()) e->labels.build(e->dialogue.states);
  return e->labels.find(e->dialogue.states, label);
}

void ProcessedDialogues::append_state(std::string_view name, DialogueState s) {
  Entry* e = find_entry(name);
  if (!e) fail(format("dialogue %s is not processed", name));
  int32_t index = static_cast<int32_t>(e->dialogue.states.size());
  e->dialogue.states.push_back(std::move(s));
  if (e->labels.built()) e->labels.add(e->dialogue.states, index);
}

void ProcessedDialogues::replace_state(Dialogue& dialogue, size_t index, DialogueState s) {
  Entry* e = find_entry(dialogue.name);
  if (!e || &e->dialogue != &dialogue) fail(format("dialogue %s is not processed", dialogue.name));
  DialogueState& old = dialogue.states.at(index);
  const bool relabelled = e->labels.built() && old.label != s.label;
  if (relabelled) e->labels.remove(dialogue.states, static_cast<int32_t>(index));
  old = std::move(s);
  if (relabelled) e->labels.add(dialogue.states, static_cast<int32_t>(index));
}

void ProcessedDialogues::clear() {
  entries_.clear();
  by_name_.clear();
  last_ = nullptr;
  last_name_.clear();
}

// ---- DCompiler ----------------------------------------------------------------

void DCompiler::add_pending(std::vector<DAction> actions) {
  if (pending.empty()) {
    pending = std::move(actions);
  } else {
    pending.reserve(pending.size() + actions.size());
    for (DAction& a : actions) pending.push_back(std::move(a));
  }
}

void DCompiler::reset() {
  pending.clear();
  processed.clear();
}

// ---- Labels ----------------------------------------------------------------------

int32_t resolve_label(ProcessedDialogues& table, std::string_view name, std::string_view label) {
  // The labelled states first: null also when the dialogue is not processed.
  if (const LabelIndex::Matches states = table.states_labelled(name, label); states.count > 0) {
    if (states.count == 1) return states.first;
    to_console_and_log("ERROR: internal label [%s] appears %d times in processed DLG [%s]\n",
                       label, states.count, name);
    fail("cannot resolve label");
  }
  if (const Dialogue* d = table.find(name)) {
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

// ---- COPY_TRANS ----------------------------------------------------------------

std::vector<Transition> Passes::copy_trans_of(std::string_view name, std::string_view label) {
  int32_t i = resolve_label(table_, name, label);
  std::optional<Dialogue> loaded;
  const Dialogue& d = get_dialogue(name, loaded);
  if (i < 0 || static_cast<size_t>(i) >= d.states.size()) {
    fail(format("COPY_TRANS state %d of %s out of range 0-%d", i, name, d.states.size()));
  }
  std::vector<Transition> copies;
  const auto& source = d.states[static_cast<size_t>(i)].transitions;
  copies.reserve(source.size());
  for (const Transition& t : source) copies.push_back(copy_transition(t));
  return copies;
}

void Passes::expand_copy_trans(std::vector<Transition>& transitions, bool late) {
  const auto placeholder = [late](const Transition& t) {
    const CopyTrans* copy = copy_trans_target(t.target);
    return copy && copy->late == late;
  };
  bool any = std::any_of(transitions.begin(), transitions.end(), placeholder);
  if (!any) return;
  try {
    // Every copy is taken before anything is moved: a placeholder may name
    // the very state whose transitions are being expanded (a state of a
    // BEGIN dialogue), and its copies must see those transitions intact.
    std::vector<std::vector<Transition>> copies;
    for (const Transition& t : transitions) {
      if (placeholder(t)) {
        const CopyTrans& copy = *copy_trans_target(t.target);
        copies.push_back(copy_trans_of(copy.dialogue, copy.label));
      }
    }
    std::vector<Transition> expanded;
    expanded.reserve(transitions.size());
    size_t next_copy = 0;
    for (Transition& t : transitions) {
      if (placeholder(t)) {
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

void extend_states(ProcessedDialogues& table, bool top, std::string_view name,
                   const std::vector<std::string>& labels, int32_t position,
                   const std::vector<Transition>& transitions) {
  const char* keyword = top ? "EXTEND_TOP" : "EXTEND_BOTTOM";
  Dialogue& d = processed_or_fail(table, name);
  for (const std::string& label : labels) {
    int32_t i = resolve_label(table, name, label);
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

void Passes::apply_action(DAction& action) {
  // Each action that rewrites texts by a regular expression.
  const auto replace_in = [&](std::string_view name, const std::string& regexp,
                              const std::string& replacement, bool state_triggers) {
    Dialogue& d = processed_or_fail(table_, name);
    Pattern pattern(regexp);
    for (DialogueState& s : d.states) {
      if (state_triggers) s.trigger = pattern.replace_all(s.trigger, replacement);
      for (Transition& t : s.transitions) {
        PackedText& text = state_triggers ? t.trigger : t.action;
        if (text) text = pattern.replace_all(*text, replacement);
      }
    }
  };
  std::visit(
      overloaded{
          [](DAction::Begin&) {},  // Registered by the first pass.
          [&](DAction::Append& a) {
            processed_or_fail(table_, a.name);
            for (DialogueState& s : a.states) table_.append_state(a.name, std::move(s));
            a.states = {};  // the moved-from states and their room
          },
          [&](DAction::Replace& a) {
            Dialogue& d = processed_or_fail(table_, a.name);
            for (DialogueState& s : a.states) {
              int32_t i = resolve_label(table_, a.name, s.label);
              if (i >= 0 && static_cast<size_t>(i) < d.states.size()) {
                table_.replace_state(d, static_cast<size_t>(i), std::move(s));
              } else {
                to_log_or_console("WARNING: REPLACE %d out of range 0-%d\n", i, d.states.size());
              }
            }
            a.states = {};
          },
          [&](DAction::ExtendTop& a) {
            extend_states(table_, true, a.name, a.labels, a.position, a.transitions);
          },
          [&](DAction::ExtendBottom& a) {
            extend_states(table_, false, a.name, a.labels, a.position, a.transitions);
          },
          [&](DAction::ReplaceSay& a) {
            state_in_range("REPLACE_SAY", a.name, a.label).say = a.text;
          },
          [&](DAction::AddTransTrigger& a) {
            if (a.transitions || a.unless) {
              apply_selective_trans_trigger(table_, a);
            } else {
              apply_trigger_action("ADD_TRANS_TRIGGER", a.name, a.labels, a.trigger,
                                   TriggerAction::kAddTransTrigger);
            }
          },
          [&](DAction::ReplaceStateTrigger& a) {
            if (a.unless) {
              apply_state_trigger_unless(table_, a.name, a.labels, a.trigger, *a.unless, false);
            } else {
              apply_trigger_action("REPLACE_STATE_TRIGGER", a.name, a.labels, a.trigger,
                                   TriggerAction::kReplaceStateTrigger);
            }
          },
          [&](DAction::AddStateTrigger& a) {
            if (a.unless) {
              apply_state_trigger_unless(table_, a.name, a.labels, a.trigger, *a.unless, true);
            } else {
              apply_trigger_action("ADD_STATE_TRIGGER", a.name, a.labels, a.trigger,
                                   TriggerAction::kAddStateTrigger);
            }
          },
          [&](DAction::SetWeight& a) {
            state_in_range("SET_WEIGHT", a.name, a.label).weight = a.weight;
          },
          [&](DAction::ReplaceActionText& a) {
            replace_in(a.name, a.regexp, a.replacement, false);
          },
          [&](DAction::ReplaceTriggerText& a) {
            replace_in(a.name, a.regexp, a.replacement, true);
          },
          [&](DAction::ReplaceActionTextRegexp& a) {
            for (const std::string& name : a.names) {
              replace_in(name, a.regexp, a.replacement, false);
            }
          },
          [&](DAction::ReplaceTriggerTextRegexp& a) {
            for (const std::string& name : a.names) {
              replace_in(name, a.regexp, a.replacement, true);
            }
          },
          [](DAction::AppendEarly&) {},  // Appended before every other action.
          [&](DAction::AddTransAction& a) { apply_add_trans_action(table_, a); },
          [&](DAction::AlterTrans& a) { apply_alter_trans(table_, a); },
          [&](DAction::ReplaceTransAction& a) { apply_replace_trans_action(table_, a); },
          [&](DAction::ReplaceTransTrigger& a) { apply_replace_trans_trigger(table_, a); },
          [&](DAction::Chain2& a) { apply_chain2(compiler_, a); },
          [&](DAction::Chain3& a) { apply_chain3(compiler_, a); },
          [&](DAction::Interject& a) { apply_interject(compiler_, a); },
          [&](DAction::InterjectCopyTrans& a) { apply_interject_copy_trans(compiler_, a); },
          [&](DAction::InterjectCopyTrans3& a) { apply_interject_copy_trans3(compiler_, a); },
      },
      action.value);
}

// ---- Resolution ------------------------------------------------------------------

void Passes::resolve_strings(Dialogue& dialogue) {
  Translations& translations = compiler_.translations;
  for (DialogueState& s : dialogue.states) {
    try {
      resolve_in_place(translations, context_, s.say);
      for (Transition& t : s.transitions) {
        if (t.reply) resolve_in_place(translations, context_, *t.reply);
        if (t.journal) resolve_in_place(translations, context_, *t.journal);
      }
    } catch (...) {
      to_console_and_log("ERROR: cannot resolve strings in %s\n", dialogue.name);
      throw;
    }
  }
}

void Passes::resolve_labels(Dialogue& dialogue) {
  for (DialogueState& s : dialogue.states) {
    for (Transition& t : s.transitions) {
      if (Symbolic* symbolic = symbolic_target(t.target)) {
        int32_t number = resolve_label(table_, symbolic->dialogue, symbolic->label);
        t.target = Absolute{std::move(symbolic->dialogue), number};
      }
    }
  }
}

// ---- Process -------------------------------------------------------------------

void Passes::run(std::vector<DAction>& actions) {
  time_step("preprocess", [&] {
    for (DAction& action : actions) {
      if (!action.is<DAction::Begin>()) continue;
      Dialogue& dialogue = action.as<DAction::Begin>().dialogue;
      const std::string name = dialogue.name;
      if (table_.contains(name)) {
        to_console_and_log("BEGIN %s when %s is already loaded/created\n", name, name);
        to_console_and_log("(you should say BEGIN %s exactly once and before APPEND %s, etc.)\n",
                           name, name);
        fail("invalid D file");
      }
      to_log_or_console("Adding %s to internal list of available DLGs\n", name);
      // The table takes the dialogue itself; the action keeps only its name.
      table_.add(std::move(dialogue));
      dialogue = Dialogue{};
      dialogue.name = name;
    }
  });
  time_step("preprocess", [&] {
    drop_missing_dialogue_actions(context_, table_, actions);
    name_regexp_dialogues(context_, table_, actions);
    for (const DAction& action : actions) {
      for_each_named_dialogue(action, [&](const std::string& name) { ensure_processed(name); });
    }
  });
  time_step("process copy_trans", [&] {
    apply_append_early(actions);
    for (DAction& action : actions) expand_action(action);
  });
  time_step("process actions", [&] {
    reserve_added_states(actions);
    for (DAction& action : actions) apply_action(action);
    expand_late_copy_trans();
  });
  // Every action is applied: what they still hold (the transitions that
  // EXTEND added as copies, the texts of the chains) is freed before the
  // resolution needs room for the new strings.
  std::vector<DAction>().swap(actions);
  make_room_for_new_strings();
  for (size_t i = 0; i < table_.size(); ++i) {
    Dialogue& d = table_.at(i);
    try {
      time_step("resolve strings", [&] { resolve_strings(d); });
      time_step("resolve labels", [&] { resolve_labels(d); });
    } catch (...) {
      to_console_and_log("ERROR: Cannot postprocess %s\n", d.name);
      throw;
    }
  }
}

void process_actions(DCompiler& compiler, GameContext& context, std::vector<DAction>& actions) {
  Passes(compiler, context).run(actions);
}

}  // namespace ulvas
