/*
 * Edits the transitions and state triggers of processed dialogues in place. The transition actions
 * share one path: for_each_selected resolves each state label through labelled_state and hands the
 * chosen transitions to a lambda, which changes them, in most actions after checking the UNLESS
 * guard. An unknown dialogue or state ends the action with a failure, and changes already made to
 * earlier states stay; a bad transition number costs only a warning. State triggers have their own
 * loop over labels, and dialogues_matching gathers dialogue names without changing anything.
 */
#include "dcompile/trans_actions.h"

#include <algorithm>
#include <unordered_set>

#include "base/arch.h"
#include "base/case.h"
#include "base/failure.h"
#include "base/format.h"
#include "base/output.h"
#include "base/pattern.h"
#include "base/util.h"
#include "dcompile/dc.h"
#include "game/key.h"

namespace ulvas {
namespace {

// The state a label names; it must lie inside the dialogue.
DialogueState& labelled_state(ProcessedDialogues& table, const char* keyword,
                              const std::string& name, const std::string& label) {
  Dialogue* d = table.find(name);
  if (!d) fail(format("dialogue %s is not processed", name));
  int32_t i = resolve_label(table, name, label);
  // The negative case is tested first, because the cast would turn -1 into a huge index.
  if (i < 0 || static_cast<size_t>(i) >= d->states.size()) {
    fail(format("%s state %d of %s out of range 0-%d", keyword, i, name, d->states.size()));
  }
  return d->states[static_cast<size_t>(i)];
}

// Calls f on the selected transitions of each selected state: the listed
// numbers (each once, in the order listed), or every transition when none
// is listed. A number outside a state's transitions is warned about and
// skipped.
template <typename F>
void for_each_selected(ProcessedDialogues& table, const char* keyword, const std::string& name,
                       const std::vector<std::string>& states,
                       const std::vector<int32_t>& transitions, F&& f) {
  for (const std::string& label : states) {
    DialogueState& s = labelled_state(table, keyword, name, label);
    if (transitions.empty()) {
      for (Transition& t : s.transitions) f(t);
      continue;
    }
    // The set is new for each state, so the same numbers apply to every listed state. With 2, 0, 2
    // listed, f runs on transition 2 and then 0; a number out of range is also recorded, so its
    // repeat gives no second warning.
    std::unordered_set<int32_t> done;
    for (int32_t n : transitions) {
      if (!done.insert(n).second) continue;
      if (n < 0 || static_cast<size_t>(n) >= s.transitions.size()) {
        to_log_or_console("WARNING: %s transition #%d of state [%s] out of range 0-%d, SKIPPED\n",
                          keyword, n, label, s.transitions.size());
        continue;
      }
      f(s.transitions[static_cast<size_t>(n)]);
    }
  }
}

// UNLESS patterns guard against doing a change twice; script text is not
// case-sensitive in the game, so neither is the guard.
bool guarded(const std::optional<Pattern>& unless, const PackedText& text) {
  // A field that is absent is not guarded, even if the pattern would match empty text, so an
  // addition can still create it.
  return unless && text && unless->search(*text);
}

std::optional<Pattern> unless_pattern(const std::optional<std::string>& unless) {
  if (!unless) return std::nullopt;
  return Pattern(*unless, PatternMode::kCaseInsensitive);
}

// A replacement that leaves nothing removes the field.
void replace_in(PackedText& field, const Pattern& pattern, const std::string& replacement) {
  // An absent field stays absent: a pattern that matches empty text must not bring one into being.
  if (!field) return;
  field = pattern.replace_all(*field, replacement);
  if ((*field).empty()) field.reset();
}

// Applies one change, choosing the field by its exact upper-case name. For TRIGGER and ACTION an
// empty text removes the field. EPILOGUE needs a target; without one it falls through to the
// failure, like an unknown name.
void apply_change(const std::string& dialogue, const AlterTransChange& change, Transition& t) {
  const std::string& field = change.field;
  if (field == "TRIGGER" || field == "ACTION") {
    PackedText& text = field == "TRIGGER" ? t.trigger : t.action;
    if (change.text.empty()) {
      text.reset();
    } else {
      text = change.text;
    }
  } else if (field == "REPLY") {
    t.reply = change.lse;
  } else if (field == "JOURNAL" || field == "SOLVED_JOURNAL" || field == "UNSOLVED_JOURNAL") {
    t.journal = change.lse;
    if (!change.lse) {
      // With no journal string left, neither kind bit may remain. A plain JOURNAL with a string
      // leaves the bits as they were, and only the SOLVED and UNSOLVED forms set the kind.
      t.flags &= ~(kSolvedJournalBit | kUnsolvedJournalBit);
    } else if (field != "JOURNAL") {
      t.flags = with_journal_kind(t.flags, field == "SOLVED_JOURNAL");
    }
  } else if (field == "FLAGS") {
    // Replaces the whole flag word, so a journal kind set by an earlier change in the same list is
    // lost unless these flags carry it.
    t.flags = change.flags;
  } else if (field == "EPILOGUE" && change.target) {
    t.target = *change.target;
  } else {
    fail(format("ALTER_TRANS %s: unknown change [%s]", dialogue, field));
  }
}

}  // namespace

void apply_add_trans_action(ProcessedDialogues& table, const DAction::AddTransAction& a) {
  std::optional<Pattern> unless = unless_pattern(a.unless);
  for_each_selected(table, "ADD_TRANS_ACTION", a.name, a.states, a.transitions, [&](Transition& t) {
    if (guarded(unless, t.action)) return;
    // The new action goes in front: adding A() to B() gives A(), a line feed, then B(). An absent
    // action becomes the new text alone, without a separator.
    t.action = t.action ? a.action + "\n" + t.action.str() : a.action;
  });
}

void apply_alter_trans(ProcessedDialogues& table, const DAction::AlterTrans& a) {
  for_each_selected(table, "ALTER_TRANS", a.name, a.states, a.transitions, [&](Transition& t) {
    // Changes run in the order written, so a later one for the same field wins. A failure on one
    // leaves those before it applied.
    for (const AlterTransChange& change : a.changes) apply_change(a.name, change, t);
  });
}

void apply_replace_trans_action(ProcessedDialogues& table,
                                const DAction::ReplaceTransAction& a) {
  // Only the guard asks for case-insensitive matching; the pattern that replaces text is built
  // with the default mode.
  Pattern pattern(a.regexp);
  std::optional<Pattern> unless = unless_pattern(a.unless);
  for_each_selected(table, "REPLACE_TRANS_ACTION", a.name, a.states, a.transitions,
                    [&](Transition& t) {
                      if (!guarded(unless, t.action)) replace_in(t.action, pattern, a.replacement);
                    });
}

void apply_replace_trans_trigger(ProcessedDialogues& table,
                                 const DAction::ReplaceTransTrigger& a) {
  Pattern pattern(a.regexp);
  std::optional<Pattern> unless = unless_pattern(a.unless);
  for_each_selected(table, "REPLACE_TRANS_TRIGGER", a.name, a.states, a.transitions,
                    [&](Transition& t) {
                      // The guard reads the trigger as it stands before the replacement, and the
                      // transition's action plays no part.
                      if (!guarded(unless, t.trigger)) {
                        replace_in(t.trigger, pattern, a.replacement);
                      }
                    });
}

void apply_selective_trans_trigger(ProcessedDialogues& table, const DAction::AddTransTrigger& a) {
  std::optional<Pattern> unless = unless_pattern(a.unless);
  // Without DO, every transition (the empty list).
  const std::vector<int32_t> numbers = a.transitions.value_or(std::vector<int32_t>{});
  for_each_selected(table, "ADD_TRANS_TRIGGER", a.name, a.labels, numbers, [&](Transition& t) {
    if (guarded(unless, t.trigger)) return;
    // Triggers are joined with a carriage return and line feed, where actions take a line feed
    // alone.
    t.trigger = t.trigger ? a.trigger + "\r\n" + t.trigger.str() : a.trigger;
  });
}

void apply_state_trigger_unless(ProcessedDialogues& table, const std::string& name,
                                const std::vector<std::string>& labels,
                                const std::string& trigger, const std::string& unless, bool add) {
  const char* keyword = add ? "ADD_STATE_TRIGGER" : "REPLACE_STATE_TRIGGER";
  Pattern guard(unless, PatternMode::kCaseInsensitive);
  for (const std::string& label : labels) {
    DialogueState& s = labelled_state(table, keyword, name, label);
    // Unlike the transition guard, this one also searches an empty trigger. A label listed twice
    // is visited twice, and the second time the guard sees the trigger left by the first.
    if (guard.search(s.trigger)) continue;
    s.trigger = add ? trigger + "\r\n" + s.trigger.str() : trigger;
  }
}

std::vector<std::string> dialogues_matching(const GameContext& context,
                                            const ProcessedDialogues& table,
                                            const std::string& pattern) {
  Pattern names(pattern, PatternMode::kCaseInsensitive);
  std::vector<std::string> found;
  std::unordered_set<std::string> seen;
  auto offer = [&](std::string_view name) {
    std::string upper = latin1_upper(name);
    // Names are compared and stored in upper case, so foo and FOO give one entry, placed where the
    // name was first offered.
    if (names.matches_whole(upper) && seen.insert(upper).second) found.push_back(upper);
  };
  const uint16_t dlg = type_code_of_extension("DLG");
  for (const KeyResourceEntry& entry : context.key_index.resources()) {
    if (entry.type_code == dlg) offer(entry.name);
  }
  for (const std::string& dir : context.settings.search_dirs) {
    std::vector<std::string> files;
    try {
      files = list_directory(dir);
    } catch (const std::exception&) {
      continue;  // a search directory that cannot be listed holds nothing
    }
    // Sorting makes the result independent of the order in which the directory is listed.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
      auto [base, extension] = split_extension(file);
      // Empty files are passed over, and the size is asked for only once the extension has
      // matched.
      if (latin1_upper(extension) == "DLG" && size_of_file(dir + "/" + file) > 0) offer(base);
    }
  }
  // The table comes last, so a dialogue also found in the index or on disk keeps its earlier
  // place.
  table.for_each([&](const Dialogue& d) { offer(d.name); });
  return found;
}

}  // namespace ulvas
