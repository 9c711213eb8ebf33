/*
 * Carries out the actions of a TP2 component one by one. Control enters at execute_actions, which
 * hands each action to execute_action, and that picks a handler by the kind of action held; an IF
 * leads back into execute_actions with the branch it chose. Handlers share the TpContext: its
 * game, translation stack, callbacks and, when there is one, the transaction that must hear of a
 * change before it is made. A handler reports trouble by throwing, which ends the whole list.
 * COMPILE depends on order most: a table is pushed, TRA files are loaded into it, and only then
 * are scripts or dialogues read.
 */
#include "install/tp_actions.h"

#include <optional>
#include <unordered_set>
#include <variant>

#include "baf/script_files.h"
#include "base/failure.h"
#include "base/output.h"
#include "base/overloaded.h"
#include "base/util.h"
#include "base/var.h"
#include "dcompile/dc.h"
#include "dcompile/script_translations.h"
#include "dcompile/translation.h"
#include "game/load.h"
#include "install/tp_conditions.h"
#include "install/tp_copy.h"
#include "install/tp_script.h"
#include "install/tp_tables.h"
#include "install/tptable.h"
#include "script/dlexer.h"

namespace ulvas {
namespace {

// A translation table of COMPILE's own, on top of the stack for as long as
// it lives; popped on failure as well, so that the stack stays balanced.
class ScopedTranslationTable {
 public:
  explicit ScopedTranslationTable(Translations& translations) : translations_(translations) {
    // Whatever TRA files are loaded after this belong to the scope, so the object has to be made
    // before the first of them is loaded.
    translations_.push();
  }
  ~ScopedTranslationTable() { translations_.pop(); }
  ScopedTranslationTable(const ScopedTranslationTable&) = delete;
  ScopedTranslationTable& operator=(const ScopedTranslationTable&) = delete;

 private:
  Translations& translations_;
};

// Immediate translation against the game while one D file is parsed.
class ScopedImmediateTranslation {
 public:
  ScopedImmediateTranslation(DCompiler& compiler, GameContext& game) : compiler_(compiler) {
    compiler_.immediate = &game;
  }
  // Resets to null, not to an earlier value, so one of these must not be nested inside another on
  // the same compiler.
  ~ScopedImmediateTranslation() { compiler_.immediate = nullptr; }
  ScopedImmediateTranslation(const ScopedImmediateTranslation&) = delete;
  ScopedImmediateTranslation& operator=(const ScopedImmediateTranslation&) = delete;

 private:
  DCompiler& compiler_;
};

// The literal text a STRING_SET writes: translation numbers are followed
// (a chain that comes back to a number already seen fails rather than
// looping); string numbers are refused.
LocalString string_set_text(const TranslationTable& table, const Lse& text) {
  // Walks by pointer through entries of the table itself, copying nothing until the end, so the
  // table must stay unchanged meanwhile.
  const Lse* current = &text;
  std::unordered_set<std::string> seen;
  // With @1 defined as @2 and @2 as "Hello", the loop runs twice and stops at the literal. With @2
  // defined as @1, the third pass finds @1 already in the set and fails.
  while (const TransRef* ref = std::get_if<TransRef>(current)) {
    const std::string written = trans_ref_text(*ref);
    if (!seen.insert(written).second) {
      to_console_and_log("ERROR: translation %s refers back to itself\n", written);
      fail("circular translation " + written);
    }
    const Lse* definition = table.find(*ref);
    if (!definition) {
      to_console_and_log("ERROR: No translation provided for %s\n", written);
      throw Failure::not_found();
    }
    current = definition;
  }
  // The loop has ruled out a translation number, so past this check the text must be a literal;
  // std::get would throw on anything else.
  if (std::holds_alternative<StringRef>(*current)) fail("SET_STRING does not allow #strrefs");
  return *std::get<Literal>(*current);
}

void make_directories(TpContext& context, const Tp2Action::Mkdir& mkdir) {
  to_console_and_log("Creating %d directories\n", mkdir.directories.size());
  for (const std::string& dir : mkdir.directories) {
    // A folder the component makes is recorded first, so that its removal
    // takes the folder away again.
    if (context.transaction) context.transaction->before_making_directory(dir);
    try {
      context.disk().make_directory(dir, 0777);
    } catch (const Failure&) {
      // Already there, or not allowed: nothing to do either way.
    }
  }
}

// Only a size above zero counts as present, so an empty file is treated like a missing one. The
// author's message is shown first, and the failure then carries the file's name.
void require_file(TpContext& context, const Tp2Action::RequireFile& require) {
  to_console_and_log("Checking for required files ...\n");
  int64_t size = size_of_file(context.disk(), require.file);
  if (size > 0) {
    to_log_or_console("[%s] %d bytes", require.file, size);
    return;
  }
  to_console_and_log("[%s] not found\n", require.file);
  to_console_and_log("\n%s\n", display_text(context.translations(), context.game, require.message));
  fail(require.file);
}

// Uses the same size test as require_file with the outcome turned round: a file that satisfies one
// fails the other.
void forbid_file(TpContext& context, const Tp2Action::ForbidFile& forbid) {
  to_console_and_log("Checking for forbidden files ...\n");
  int64_t size = size_of_file(context.disk(), forbid.file);
  if (size > 0) {
    to_console_and_log("[%s] found: %d bytes\n", forbid.file, size);
    to_console_and_log("\n%s\n",
                       display_text(context.translations(), context.game, forbid.message));
    fail(forbid.file);
  }
  to_log_or_console("[%s] not found (as desired)\n", forbid.file);
}

void fail_action(TpContext& context, const Tp2Action::Fail& failure) {
  // Resolved once, so that the text shown and the text carried by the failure are the same.
  std::string text = display_text(context.translations(), context.game, failure.message);
  to_console_and_log("FAILURE:\n%s\n", text);
  fail(text);
}

// The condition is evaluated once, before either branch runs, so actions in the chosen branch
// cannot change the choice.
void run_if(TpContext& context, const Tp2Action::If& action) {
  bool holds = evaluate_condition(context.game, action.condition);
  to_log_or_console("IF evaluates to %b\n", holds);
  execute_actions(context, holds ? action.then_actions : action.else_actions);
}

}  // namespace

std::string with_language_directory(const TpContext& context, std::string_view name) {
  std::string out(name);
  // With no language chosen the name comes back with its %s still in it.
  if (!context.language) return out;
  const std::string& dir = context.language->directory;
  // The search resumes after the inserted directory, so a %s inside the directory's own name is
  // not expanded again and cannot loop for ever. For "mod/%s/%s.tra" and "english", the first
  // match is at 4, the search goes on from 11 and finds the second at 12.
  for (size_t at = out.find("%s"); at != std::string::npos; at = out.find("%s", at + dir.size())) {
    out.replace(at, 2, dir);
  }
  return out;
}

namespace {

// The AUTO_TRA files of the current script for a D or BAF file: for each
// flag, in order, its directory's TRA file named as the file.
void load_auto_tra_files(TpContext& context, const std::string& file) {
  if (!context.tp2) return;
  // For foo.d, a flag directory of "tra/%s" and the language directory "english", the file asked
  // for is tra/english/foo.TRA.
  std::string base = split_extension(base_name_of(file)).first;
  for (const Tp2Flag& flag : context.tp2->flags) {
    if (!flag.is<Tp2Flag::AutoTra>()) continue;
    std::string dir = with_language_directory(context, flag.as<Tp2Flag::AutoTra>().directory);
    context.callbacks.load_tra_file(dir + "/" + base + ".TRA");
  }
}

void load_using_tra_files(TpContext& context, const Tp2Action::Compile& compile) {
  for (const std::string& tra : compile.tra_files) {
    context.callbacks.load_tra_file(with_language_directory(context, tra));
  }
}

}  // namespace

// Works in up to two passes. Given a.d, b.baf and c.d, the first call compiles b.baf and then
// calls itself with a.d and c.d; that list holds no BAF file, so the second call goes straight to
// the dialogues and the recursion ends there.
void compile_d_files(TpContext& context, const Tp2Action::Compile& compile) {
  // BAF files among them are game scripts: each compiled into the override
  // directory, its @N resolved as a D file's would be (in a table of their
  // own holding the USING files, then each file's AUTO_TRA files); the D
  // files go on as a COMPILE of their own.
  std::vector<std::string> scripts;
  for (const std::string& file : compile.d_files) {
    if (is_baf_file(file)) scripts.push_back(file);
  }
  if (!scripts.empty()) {
    to_console_and_log("Compiling %d script(s) ...\n", scripts.size());
    {
      // The inner braces end this table before the recursive call below pushes its own, so what
      // was loaded for the scripts is not on the stack while the dialogues compile.
      ScopedTranslationTable own_table(context.translations());
      load_using_tra_files(context, compile);
      TranslatedScriptTexts texts(context.translations(), context.game);
      for (const std::string& file : scripts) {
        load_auto_tra_files(context, file);
        compile_baf_file(context.scripts(), file, "override", context.disk(), context.recorder(),
                         &texts);
      }
    }
    // Nothing but scripts was listed, so the dialogue pass is not started with an empty list.
    if (scripts.size() == compile.d_files.size()) return;
    // A copy, since the action is const and may not lose its scripts; everything but the file
    // list, the USING files included, carries over to the second pass.
    Tp2Action::Compile dialogues = compile;
    std::erase_if(dialogues.d_files, [](const std::string& file) { return is_baf_file(file); });
    compile_d_files(context, dialogues);
    return;
  }
  to_console_and_log("Compiling %d dialogue(s) ...\n", compile.d_files.size());
  ScopedTranslationTable own_table(context.translations());
  load_using_tra_files(context, compile);
  for (const std::string& d_file : compile.d_files) {
    load_auto_tra_files(context, d_file);
    // Made afresh for each file, so immediate translation is off again before the next TRA files
    // load and before the dialogues are processed below.
    ScopedImmediateTranslation immediate(context.compiler(), context.game);
    context.callbacks.load_d_file(d_file);
  }
  to_console_and_log("Processing %d dialogue(s) ... (please be patient)\n", compile.d_files.size());
  // Runs once, after every D file has been loaded, and while the table pushed above is still in
  // place.
  context.callbacks.process_d_files(context.game, "override", context.disk(), context.recorder());
}

// A target that reads as a number gives just that number, not checked against the table here.
// Other text gives the number of every entry whose male text equals it exactly, so the result may
// be empty or hold several.
std::vector<int32_t> string_set_targets(const GameContext& game, std::string_view target) {
  if (std::optional<int32_t> number = integer_text_value(target)) return {*number};
  std::vector<int32_t> targets;
  // The index only proposes candidates, so each is checked for range and compared in full. The
  // callback returns false even after a match, so that further entries with the same text are
  // gathered too.
  game.male_table.text_index().find_candidate(target, [&](int32_t ref) {
    if (ref >= 0 && static_cast<size_t>(ref) < game.male_table.size() &&
        game.male_table[static_cast<size_t>(ref)].text == target) {
      targets.push_back(ref);
    }
    return false;
  });
  return targets;
}

void string_set(TpContext& context, const Tp2Action::StringSet& set) {
  std::vector<int32_t> targets = string_set_targets(context.game, set.target);
  if (targets.empty()) {
    to_console_and_log("ERROR: Cannot find string [%s]\n", set.target);
    fail("ERROR: STRING_SET");
  }
  for (int32_t target : targets) {
    to_console_and_log("Changing string #%d\n", target);
    // The text is resolved before anything is recorded or written, so a missing or circular
    // translation fails with the strings untouched.
    auto [male, female] =
        make_entry_pair(string_set_text(context.translations().current(), set.text));
    // The female entry stays empty when the game has no female table or that table is too short to
    // hold this number.
    ReplacedString old{target, {}, std::nullopt};
    const GameContext& game = context.game;
    size_t index = static_cast<size_t>(target);
    bool in_table = target >= 0 && index < game.male_table.size();
    if (in_table) {
      old.male = game.male_table[index];
      if (game.female_table && index < game.female_table->size()) {
        old.female = (*game.female_table)[index];
      }
    }
    // The old entries must be copied and handed over before set_string_entry replaces them, as
    // they could not be read back afterwards.
    if (in_table && context.transaction) context.transaction->string_replaced(old);
    set_string_entry(context.game, target, male, female);
  }
}

// The visitor has no catch-all case, so a new kind of action will not compile until it is given a
// handler here.
void execute_action(TpContext& context, const Tp2Action& action) {
  using A = Tp2Action;
  std::visit(
      overloaded{
          [&](const A::Copy& a) { run_copy_action(context, a); },
          [&](const A::Compile& a) { compile_d_files(context, a); },
          [&](const A::Mkdir& a) { make_directories(context, a); },
          [&](const A::RequireFile& a) { require_file(context, a); },
          [&](const A::ForbidFile& a) { forbid_file(context, a); },
          [&](const A::Append& a) { execute_append(context, a); },
          [&](const A::AppendCol& a) { execute_append_col(context, a); },
          [&](const A::SetCol& a) { execute_set_col(context, a); },
          [&](const A::ExtendTop& a) {
            extend_script(context, a.script, a.source, a.patches, true);
          },
          [&](const A::ExtendBottom& a) {
            extend_script(context, a.script, a.source, a.patches, false);
          },
          [&](const A::AtExit& a) {
            // The command is only queued with the installer, not run at this point. One not marked
            // exact goes through expand_view_command first.
            context.installer.exit_commands.add(
                a.exact ? a.command : expand_view_command(a.command), a.exact);
          },
          [&](const A::AtInteractiveExit& a) {
            // Outside an interactive run the command is dropped, not kept for later.
            if (context.interactive) {
              context.installer.exit_commands.add(
                  a.exact ? a.command : expand_view_command(a.command), a.exact);
            }
          },
          // These run when the component is removed.
          [](const A::AtUninstall&) {},
          [](const A::AtInteractiveUninstall&) {},
          [&](const A::AddKit& a) { add_kit(context, a.kit); },
          [&](const A::AddMusic& a) { add_music(context, a); },
          [&](const A::StringSet& a) { string_set(context, a); },
          [&](const A::Fail& a) { fail_action(context, a); },
          [&](const A::Print& a) {
            to_console_and_log("\n%s\n",
                               display_text(context.translations(), context.game, a.message));
          },
          [&](const A::If& a) { run_if(context, a); },
      },
      action.value);
}

void execute_actions(TpContext& context, const std::vector<Tp2Action>& actions) {
  // Actions run in the order written. A throw from one skips the rest, and nothing here undoes
  // those already done.
  for (const Tp2Action& action : actions) execute_action(context, action);
}

}  // namespace ulvas
