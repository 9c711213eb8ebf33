/*
 * Checks script text by running it through the BAF parser and, when tables are given, the
 * compiler, keeping the diagnostics and dropping the compiled result. Loose trigger or action text
 * is first wrapped into a complete block, and the lines found are then shifted to where the text
 * stands in its file. For D files a checker walks the parsed actions, finds each text's line in
 * the source, checks it the same way and turns the findings into warnings that name the dialogue.
 */
#include "baf/script_check.h"

#include <algorithm>
#include <string>
#include <variant>

#include "baf/baf_compile.h"
#include "baf/baf_parser.h"
#include "base/case.h"
#include "base/overloaded.h"

namespace ulvas {

namespace {

// A check has no mod's translations: every @N stands for a string.
class AnyTranslation : public ScriptTranslations {
 public:
  // Both answers hold a value for whatever number is asked, so no reference comes back as unknown.
  // What they hold does not matter, as the compiled script is thrown away.
  std::optional<int32_t> string_number(int32_t) override { return 0; }
  std::optional<std::string> text(int32_t) override { return std::string(); }
};

}  // namespace

Diagnostics check_baf(std::string_view file, std::string_view text, ScriptTables* tables) {
  Diagnostics diagnostics;
  BafScript tree = parse_baf(file, text, diagnostics);
  AnyTranslation translations;
  if (tables) compile_baf(tree, *tables, diagnostics, &translations);
  return diagnostics;
}

namespace {

// A text checked as the block `prefix` text `suffix` (on the text's own
// first line, so that the lines agree), its lines moved to the file's.
Diagnostics check_fragment(std::string_view file, int first_line, std::string_view text,
                           ScriptTables& tables, std::string_view prefix,
                           std::string_view suffix) {
  std::string block;
  block.reserve(prefix.size() + text.size() + suffix.size() + 2);
  block += prefix;
  block += text;
  block += '\n';
  block += suffix;
  Diagnostics diagnostics = check_baf(file, block, &tables);
  for (Diagnostic& d : diagnostics) d.line += first_line - 1;
  return diagnostics;
}

}  // namespace

Diagnostics check_trigger_text(std::string_view file, int first_line, std::string_view text,
                               ScriptTables& tables) {
  // A block needs no response to be accepted, so "THEN END" is enough to close it.
  return check_fragment(file, first_line, text, tables, "IF ", "THEN END");
}

Diagnostics check_action_text(std::string_view file, int first_line, std::string_view text,
                              ScriptTables& tables) {
  // The condition is left empty, so whatever is found comes from the actions.
  return check_fragment(file, first_line, text, tables, "IF THEN RESPONSE #1 ", "END");
}

namespace {

// Collects the findings of one D file. It holds only views of the file name and source and a
// reference to the tables, so all three must outlive it. It also remembers where the last text was
// found, so one object serves one source, with the actions passed in source order.
class DScriptChecker {
 public:
  DScriptChecker(std::string_view file, std::string_view source, ScriptTables& tables)
      : file_(file), source_(source), tables_(tables) {}

  void action(const DAction& action) {
    using A = DAction;
    // Kinds of action not listed fall to the generic lambda at the end and are passed over. A new
    // kind that carries script text therefore compiles without a handler but goes unchecked until
    // it gets one here.
    std::visit(overloaded{
                   [&](const A::Begin& a) { states(a.dialogue.name, a.dialogue.states); },
                   [&](const A::Append& a) { states(a.name, a.states); },
                   [&](const A::AppendEarly& a) { states(a.name, a.states); },
                   [&](const A::Replace& a) { states(a.name, a.states); },
                   [&](const A::ExtendBottom& a) { transitions(a.name, a.transitions); },
                   [&](const A::ExtendTop& a) { transitions(a.name, a.transitions); },
                   [&](const A::AddTransTrigger& a) { trigger(a.name, a.trigger); },
                   [&](const A::ReplaceStateTrigger& a) { trigger(a.name, a.trigger); },
                   [&](const A::AddStateTrigger& a) { trigger(a.name, a.trigger); },
                   [&](const A::AddTransAction& a) { script_action(a.name, a.action); },
                   [&](const A::AlterTrans& a) {
                     for (const AlterTransChange& change : a.changes) {
                       // The field name is compared in upper case, so "trigger" and "Trigger"
                       // count too; changes to other fields hold no script and are ignored.
                       std::string field = latin1_upper(change.field);
                       if (field == "TRIGGER") trigger(a.name, change.text);
                       if (field == "ACTION") script_action(a.name, change.text);
                     }
                   },
                   [&](const A::Chain3& a) {
                     // Entry trigger, texts, epilogue: this follows the order in the source, which
                     // lets line_of search forward.
                     if (a.entry_trigger) trigger(a.dialogue, *a.entry_trigger);
                     chain_texts(a.texts);
                     if (a.epilogue) transitions(a.dialogue, *a.epilogue);
                   },
                   [&](const A::Interject& a) {
                     chain_texts(a.texts);
                     if (a.epilogue) transitions(a.dialogue, *a.epilogue);
                   },
                   [&](const A::InterjectCopyTrans& a) {
                     chain_texts(a.texts);
                     transitions(a.dialogue, a.exit_transitions);
                   },
                   [&](const A::InterjectCopyTrans3& a) {
                     chain_texts(a.texts);
                     transitions(a.dialogue, a.exit_transitions);
                   },
                   [](const auto&) {},
               },
               action.value);
  }

  // Moves the findings out, so it is to be called once, after the last action.
  Diagnostics take() { return std::move(diagnostics_); }

 private:
  void states(const std::string& dialogue, const std::vector<DialogueState>& list) {
    for (const DialogueState& state : list) {
      if (!state.trigger.empty()) trigger(dialogue, state.trigger.view());
      transitions(dialogue, state.transitions);
    }
  }
  void transitions(const std::string& dialogue, const std::vector<Transition>& list) {
    for (const Transition& transition : list) {
      if (transition.trigger) trigger(dialogue, *transition.trigger);
      if (transition.action) script_action(dialogue, *transition.action);
    }
  }
  void chain_texts(const std::vector<ChainText>& texts) {
    for (const ChainText& text : texts) {
      // A chain can change speaker from text to text, so findings are reported under the speaker
      // and not under the chain's own dialogue.
      if (text.condition) trigger(text.speaker, *text.condition);
      if (text.action) script_action(text.speaker, *text.action);
    }
  }
  void trigger(const std::string& dialogue, std::string_view text) {
    add(dialogue, check_trigger_text(file_, line_of(text), text, tables_));
  }
  void script_action(const std::string& dialogue, std::string_view text) {
    add(dialogue, check_action_text(file_, line_of(text), text, tables_));
  }

  // The line where a text stands in the source: its first occurrence from
  // where the last one was found (texts come in source order), else from
  // the start.
  int line_of(std::string_view text) {
    size_t at = text.empty() ? std::string_view::npos : source_.find(text, searched_);
    if (at == std::string_view::npos && !text.empty()) at = source_.find(text);
    if (at == std::string_view::npos) return 1;
    if (at >= searched_) {
      line_ += static_cast<int>(
          std::count(source_.begin() + searched_, source_.begin() + at, '\n'));
    } else {
      // The text was found before the remembered position, so the count starts afresh.
      line_ = 1 + static_cast<int>(std::count(source_.begin(), source_.begin() + at, '\n'));
    }
    searched_ = at;
    return line_;
  }

  void add(const std::string& dialogue, Diagnostics found) {
    for (Diagnostic& d : found) {
      // Syntax errors are lowered to warnings too, not just unknown names.
      d.severity = Diagnostic::Severity::kWarning;
      d.message += " (dialogue " + dialogue + ")";
      diagnostics_.push_back(std::move(d));
    }
  }

  std::string_view file_;
  std::string_view source_;
  ScriptTables& tables_;
  Diagnostics diagnostics_;
  // An offset into source_; line_ is the line of that offset, so the two must change together.
  size_t searched_ = 0;
  int line_ = 1;
};

}  // namespace

Diagnostics check_d_scripts(std::string_view file, std::string_view source,
                            const std::vector<DAction>& actions, ScriptTables& tables) {
  DScriptChecker checker(file, source, tables);
  for (const DAction& action : actions) checker.action(action);
  return checker.take();
}

}  // namespace ulvas
