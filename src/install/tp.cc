#include "install/tp.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "baf/ids.h"
#include "base/arch.h"
#include "base/case.h"
#include "base/failure.h"
#include "base/output.h"
#include "base/util.h"
#include "dcompile/d_files.h"
#include "dcompile/dc.h"
#include "dcompile/translation.h"
#include "game/load.h"
#include "install/game_id.h"
#include "install/record_check.h"
#include "install/tp2_newer.h"
#include "install/tp_actions.h"
#include "install/tp_journal.h"
#include "install/tp_log.h"
#include "install/tp_record.h"
#include "install/tp_uninstall.h"
#include "script/dlexer.h"
#include "script/tp2_tree.h"

namespace ulvas {
namespace {

// Pops the translation table pushed for a re-installation, also when it
// fails, so that the driver's own table is current again afterwards.
struct PushedTranslationTable {
  explicit PushedTranslationTable(Translations& translations) : translations(translations) {
    translations.push();
  }
  ~PushedTranslationTable() { translations.pop(); }
  PushedTranslationTable(const PushedTranslationTable&) = delete;
  PushedTranslationTable& operator=(const PushedTranslationTable&) = delete;
  Translations& translations;
};

void choose_language(TpContext& context) {
  const std::vector<Tp2Language>& languages = context.tp2->languages;
  context.language = nullptr;
  context.language_index = 0;
  if (languages.empty()) return;
  if (languages.size() == 1) {
    context.language = &languages[0];
    return;
  }
  // --language answers the question; a number the file has no language
  // for ends the run before anything is installed in a language not meant.
  if (context.flags.language) {
    const int32_t index = *context.flags.language;
    if (index < 0 || static_cast<size_t>(index) >= languages.size()) {
      fail(format("--language %d: [%s] has languages 0 to %d", index, context.tp2_name,
                  static_cast<int64_t>(languages.size()) - 1));
    }
    context.language = &languages[static_cast<size_t>(index)];
    context.language_index = index;
    return;
  }
  // The end of the console input ends the run here: nothing has been
  // changed yet, and no language can be chosen.
  for (;;) {
    to_console_and_log("\nChoose your language:\n");
    for (size_t i = 0; i < languages.size(); ++i) {
      to_console_and_log("%2d [%s]\n", static_cast<int64_t>(i), languages[i].name);
    }
    std::string line;
    try {
      flush_all_output();
      line = read_console_line();
    } catch (const Failure& failure) {
      if (failure.kind() != FailureKind::kEndOfFile) throw;
      throw UnansweredLanguageQuestion(context.tp2_name);
    }
    std::optional<int32_t> choice = integer_text_value(line);
    if (choice && *choice >= 0 && static_cast<size_t>(*choice) < languages.size()) {
      context.language = &languages[static_cast<size_t>(*choice)];
      context.language_index = *choice;
      return;
    }
  }
}

void load_language_tra_files(TpContext& context) {
  const Tp2Language& language = *context.language;
  for (const std::string& tra : language.tra_files) context.callbacks.load_tra_file(tra);
}

void language_setup(TpContext& context) {
  if (!context.language) return;
  const Tp2Language& language = *context.language;
  to_console_and_log("Using Language [%s]\n", language.name);
  to_log_or_console("[%s] has %d top-level TRA files\n", language.name,
                    static_cast<int64_t>(language.tra_files.size()));
  load_language_tra_files(context);
}

// Moves the folder of a record that must not be replayed out of the way,
// keeping it whole under a name of its own (dir.set-aside, .set-aside.2,
// ...): the component is then installed as a fresh one.
void set_record_aside(Disk& disk, const RecordContents& record, const std::string& why) {
  std::string aside = record.dir + ".set-aside";
  for (int n = 2; directory_exists(disk, aside) || size_of_file(disk, aside) > 0; ++n) {
    aside = record.dir + ".set-aside." + std::to_string(n);
  }
  disk.rename_over(record.dir, aside);
  disk.sync_directory(parent_directory_of(record.dir));
  to_console_and_log("WARNING: the record [%s] %s: it is not replayed and is kept in [%s]\n",
                     record.record_path, why, aside);
}

// Replays one record that no log lists, recorded in the journal as the
// installation it undoes.
void put_back_record(TpContext& context, const RecordContents& record) {
  to_console_and_log(
      "Putting back the files of an earlier installation of [%s] component %d that no log "
      "lists\n",
      context.tp2_name, record.number);
  JournalEntry entry{JournalEntry::Work::kInstalling, context.tp2_name, context.language_index,
                     record.number, record.dir};
  ComponentWork& work = new_work(context, entry);
  ReplayResult result;
  try {
    work.begin();
    result = work.replay(record);
  } catch (const UnfinishedWork&) {
    throw;
  } catch (const std::exception& error) {
    throw UnfinishedWork(entry, failure_text_of(error));
  }
  work.end();
  if (result != ReplayResult::kDone) {
    fail(format("the earlier record [%s] cannot be put back: nothing was installed",
                record.record_path));
  }
}

// Puts back what an earlier record of this component holds when no log
// lists the component (the log was lost, or a rollback could not finish): a
// new record must never replace one whose files were not put back. Only a
// record of this game whose files are still what it left is replayed, and
// the unlogged records of this file's components installed after it go
// first, newest first, as a removal takes components out; any other record
// is set aside.
void put_back_unlogged_record(TpContext& context, const std::string& root, int number) {
  Disk& disk = context.installer.disk;
  const std::string dir = component_backup_dir(root, number);
  if (!record_exists(disk, dir, number)) return;
  const std::optional<std::string> game = read_game_id(disk);
  // The record read and checked, with why it must not be replayed.
  auto read = [&disk, &game](const std::string& at, int n, std::string* why) {
    RecordContents record;
    record.dir = at;
    record.number = n;
    record.record_path = record_path_in(at, n);
    try {
      record = read_record(disk, at, n, true);
      *why = unlogged_record_distrust(record, game).value_or("");
    } catch (const UntrustedRecord& untrusted) {
      *why = "cannot be trusted (" + untrusted.message() + ")";
    }
    return record;
  };
  std::string why;
  const RecordContents own = read(dir, number, &why);
  if (!why.empty()) return set_record_aside(disk, own, why);
  std::vector<RecordContents> newer;
  for (const std::string& name : disk.list_directory(root)) {
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int n = std::atoi(name.c_str());
    const std::string at = component_backup_dir(root, n);
    if (n == number || !record_exists(disk, at, n) ||
        is_installed(context.installer.log.list, context.tp2_name, n)) {
      continue;
    }
    RecordContents other = read(at, n, &why);
    if (why.empty() && other.installed_at > own.installed_at) newer.push_back(std::move(other));
  }
  std::sort(newer.begin(), newer.end(), [](const RecordContents& a, const RecordContents& b) {
    return a.installed_at > b.installed_at;
  });
  // Each is checked against the files as the newer ones left them; one
  // whose files have changed since is left where it is.
  for (const RecordContents& record : newer) {
    if (!changed_since_recorded(disk, record)) put_back_record(context, record);
  }
  if (std::optional<std::string> changed = changed_since_recorded(disk, own)) {
    return set_record_aside(
        disk, own, "does not match the files it wrote ([" + *changed + "] has changed since)");
  }
  put_back_record(context, own);
}

// Rolls back the failed installation under way as a removal from its
// backup that is not interactive: its files and string entries go back (the
// tables are saved again: they may have been saved with its entries just
// before a log that could not be written), its AT_UNINSTALL commands run,
// then the journal goes. A rollback that cannot finish ends the run, the
// journal left for the next run.
void roll_back(TpContext& context, ComponentWork& work) {
  try {
    work.transaction().close();
  } catch (const std::exception&) {
    // The record as far as it was written is what the replay reads.
  }
  remove_from_backup(context, *context.tp2, context.tp2_name, context.language_index,
                     work.entry().component, false, JournalEntry::Work::kInstalling);
  work.end();
}

// Installs component `number` (named `name`) of the context's script,
// removing an old installation first when `installed`, as one work
// (context.work): begun before its first write, committed once its actions
// have succeeded with the string tables saved and the log listing it. On
// failure the component's writes are rolled back and the failure passes on.
void install_component(TpContext& context, int number, const std::string& name, bool installed) {
  const Tp2File& tp = *context.tp2;
  if (installed) {
    try {
      to_console_and_log("\nRemoving old installation of [%s] first ...\n", name);
      if (!uninstall_component(context, context.tp2_name, number, context.interactive)) {
        fail("uninstallation error");
      }
      to_console_and_log("\nSUCCESSFULLY REMOVED OLD [%s]\n\n", name);
    } catch (const UnfinishedWork&) {
      throw;
    } catch (const std::exception& error) {
      to_console_and_log("WARNING: unable to uninstall: %s\n", failure_text_of(error));
      // Installing over an old installation that is still in place would
      // take its files for the originals.
      fail("the old installation could not be removed: nothing new was installed");
    }
  }
  std::string dir = component_backup_dir(tp.backup, number);
  put_back_unlogged_record(context, tp.backup, number);
  JournalEntry entry{JournalEntry::Work::kInstalling, context.tp2_name, context.language_index,
                     number, dir};
  new_work(context, entry).begin_installing(context.installer.table_outputs, game_id_name);
  context.transaction = &context.work->transaction();
  context.component = number;
  to_console_and_log("\nInstalling [%s]\n", name);
  InstallationList& list = context.installer.log.list;
  // The list as the commit found it (an UNINSTALL among the actions
  // changes it for good before).
  std::optional<InstallationList> list_before;
  bool warned = false;
  try {
    const size_t index = static_cast<size_t>(component_index(tp, number));
    if (is_newer_file(context)) {
      warned = run_newer_component(context, index);
    } else {
      for (const Tp2Action& action : tp.components[index].actions) execute_action(context, action);
    }
    context.transaction = nullptr;
    list_before = list;
    // context.work: an UNINSTALL among the actions ends the work and begins
    // a new one.
    context.work->commit([&] {
      // The tables hold the component's strings before the log lists it.
      save_string_tables(context);
      // A re-installed component leaves its place for the newest one.
      std::erase_if(list, [&](const InstalledComponent& c) {
        return c.tp2_file == context.tp2_name && c.component == number &&
               c.state == ComponentState::Temporarily_Uninstalled;
      });
      // NO_LOG_RECORD: the component runs without an entry in the log.
      if (!is_newer_file(context) || !newer_header(context, index).no_log_record) {
        append_installed(list, context.tp2_name, context.language_index, number);
        if (is_newer_file(context)) list.back().comment = newer_log_comment(context, name);
      }
      write_install_log(context.installer.disk, context.installer.log, install_log_name, true);
    });
  } catch (...) {
    if (list_before) list = *list_before;
    context.transaction = nullptr;
    to_console_and_log("\nERROR Installing [%s], rolling back to previous state\n", name);
    context.compiler().reset();
    context.component = -1;
    // None under way: an UNINSTALL among the actions failed between the
    // end of the work and the beginning of the next (its journal, if any,
    // is the next run's).
    if (context.work && context.work->under_way() && context.work->entry() == entry) {
      roll_back(context, *context.work);
    }
    throw;
  }
  context.component = -1;
  to_console_and_log("\n\n");
  // A component whose WARN ran is installed, with warnings.
  context.installer.summary.push_front(
      format(warned ? "\nINSTALLED WITH WARNINGS [%s]\n" : "\nSUCCESSFULLY INSTALLED [%s]\n", name));
}

// What the driver does with one component: asks (or takes the automatic
// answer) until the component is handled.
class ComponentLoop {
 public:
  explicit ComponentLoop(TpContext& context) : context_(context) {}

  // `preset`: the answer already chosen (a choice among subcomponents).
  void offer(size_t index, std::optional<std::string> preset = std::nullopt) {
    const Tp2Component& component = context_.tp2->components[index];
    const int number = component_number(*context_.tp2, index);
    // Whether the last attempt at this component failed: a failure the user
    // then answers by skipping still counts, one put right by a new attempt
    // does not.
    bool failed = false;
    for (bool handled = false; !handled;) {
      // Failures here are not the component's: they end the driver.
      std::string name = display_text(context_.translations(), context_.game, component.name);
      const InstallationList& list = context_.installer.log.list;
      bool installed = is_installed(list, context_.tp2_name, number);
      report_installation_list(list);
      if (is_newer_file(context_) && !installed) {
        if (std::optional<std::string> refusal = newer_refusal(context_, index)) {
          to_console_and_log("\nSkipping [%s]\n%s\n", name, *refusal);
          break;
        }
      }
      // INSTALL_BY_DEFAULT: installed without a question (the batch lists
      // still choose).
      if (!installed && !preset && is_newer_file(context_) && !context_.flags.components &&
          !context_.flags.remove_components && !context_.flags.uninstall &&
          newer_header(context_, index).install_by_default) {
        preset = "Y";
      }
      // A deprecated component that is installed is removed.
      if (installed && is_newer_file(context_) && newer_header(context_, index).deprecated) {
        preset = "U";
      }
      if (unanswered_) {
        to_console_and_log("\nSkipping [%s]\n", name);
        break;
      }
      const InstallFlags& flags = context_.flags;
      if (!flags.yes && !flags.components && !flags.remove_components && !preset) {
        if (!installed) {
          to_console_and_log("\nInstall Package [%s]\n[Y]es or [N]o? ", name);
        } else if (!flags.uninstall) {
          to_console_and_log(
              "\nInstall Package [%s]\n[R]e-Install, [N]o Change or [U]ninstall? ", name);
        }
      }
      try {
        context_.compiler().reset();
        const std::string reply = preset ? *preset : answer(number, name, installed);
        handled = act(number, name, installed, reply);
        if (handled && reply != "N") failed = false;
        context_.compiler().reset();
      } catch (const UnfinishedWork&) {
        throw;  // the game must not be changed further
      } catch (const std::exception& error) {
        failed = true;
        report_failure(error);
        // An automatic answer would only fail the same way again.
        if (flags.yes || flags.uninstall || flags.components || flags.remove_components || preset) {
          to_console_and_log("Automatically Skipping [%s] because of error.\n", name);
          handled = true;
        }
        // The language's strings stay visible whatever table is current.
        language_setup(context_);
      }
      // A component's messages are out before the next one starts.
      flush_all_output();
    }
    if (failed) context_.outcome.component_failed();
  }

  // The end of the console input at a question of this loop, once the
  // loop has ended.
  const std::optional<UnansweredComponentQuestion>& unanswered() const { return unanswered_; }
  std::optional<UnansweredComponentQuestion>& unanswered() { return unanswered_; }

 private:
  std::string answer(int number, const std::string& name, bool installed) {
    const InstallFlags& flags = context_.flags;
    if (flags.yes) return "Y";
    // The batch lists answer for every component: listed ones are installed
    // (or removed), every other one is left as it is.
    auto listed = [number](const std::optional<std::vector<int32_t>>& list) {
      return list && std::find(list->begin(), list->end(), number) != list->end();
    };
    if (flags.components || flags.remove_components) {
      if (listed(flags.components)) return "Y";
      if (listed(flags.remove_components) && installed) return "U";
      return "N";
    }
    if (flags.uninstall) return installed ? "U" : "N";
    try {
      flush_all_output();
      return latin1_upper(read_console_line());
    } catch (const Failure& failure) {
      if (failure.kind() != FailureKind::kEndOfFile) throw;
    }
    // Nobody is left to answer: this and every remaining component are
    // skipped, and the run goes on to re-install what was taken out and to
    // write the log before it fails.
    unanswered_.emplace(context_.tp2_name, number, name);
    to_console_and_log(
        "\nWARNING: the console input has ended: skipping the remaining components\n");
    return "N";
  }

  // Whether the answer handled the component.
  bool act(int number, const std::string& name, bool installed, const std::string& answer) {
    if (answer == "N") {
      to_console_and_log("\nSkipping [%s]\n", name);
      return true;
    }
    if (answer == "U") {
      to_console_and_log("\nRemoving [%s]\n", name);
      if (is_newer_file(context_)) {
        run_newer_always_before_removal(
            context_, static_cast<size_t>(component_index(*context_.tp2, number)), name);
      }
      if (!uninstall_component(context_, context_.tp2_name, number, context_.interactive)) {
        fail("uninstallation error");
      }
      to_console_and_log("\n\nSUCCESSFULLY REMOVED [%s]\n\n", name);
      return true;
    }
    if (answer == "Y" || answer == "R") {
      install_component(context_, number, name, installed);
      return true;
    }
    return false;
  }

  void report_failure(const std::exception& error) {
    to_console_and_log("ERROR: %s\n", failure_text_of(error));
    context_.compiler().reset();
    to_console_and_log("PLEASE email the file %s to %s\n", run_log_name(), context_.tp2->author);
  }

  TpContext& context_;
  std::optional<UnansweredComponentQuestion> unanswered_;
};

// Re-installs one temporarily removed component in a context of its own.
void reinstall(TpContext& driver, const InstalledComponent& entry) {
  Tp2File tp = driver.callbacks.parse_tp2_file(entry.tp2_file);
  driver.compiler().reset();
  PushedTranslationTable table(driver.translations());
  TpContext context(driver.game, driver.installer, driver.callbacks);
  context.flags = driver.flags;
  context.tp2_name = entry.tp2_file;
  context.tp2 = &tp;
  context.interactive = false;
  if (entry.language >= 0 && static_cast<size_t>(entry.language) < tp.languages.size()) {
    context.language = &tp.languages[static_cast<size_t>(entry.language)];
    context.language_index = entry.language;
    to_console_and_log("Re-Installing Using Language [%s]\n", context.language->name);
    try {
      load_language_tra_files(context);
    } catch (const std::exception&) {
      context.language = nullptr;
      context.language_index = 0;
    }
  }
  const int32_t index = component_index(tp, entry.component);
  if (index < 0) fail(format("no component %d in [%s]", entry.component, entry.tp2_file));
  const Tp2Component& component = tp.components[static_cast<size_t>(index)];
  std::string name = display_text(context.translations(), context.game, component.name);
  // The component runs with the missing-file allowances of its own file,
  // as when it was first installed.
  ScopedMayBeMissingNames allowances(context.game, tp.allow_missing);
  install_component(context, entry.component, name, false);
  context.compiler().reset();
}

// Puts the temporarily removed components back, oldest first; they move to
// the end of the list in the order of re-installation (install_component
// takes each out of its place when it succeeds); the removed ones leave
// the list first, except those that failed to be put back (`failed`, which
// stay in the log as removed). False when none was waiting.
bool reinstall_waiting(TpContext& driver, InstallationList& failed) {
  InstallationList& list = driver.installer.log.list;
  std::erase_if(list, [&failed](const InstalledComponent& c) {
    return c.state == ComponentState::Permanently_Uninstalled &&
           std::find(failed.begin(), failed.end(), c) == failed.end();
  });
  InstallationList waiting;
  for (const InstalledComponent& entry : list) {
    if (entry.state == ComponentState::Temporarily_Uninstalled) waiting.push_back(entry);
  }
  if (waiting.empty()) return false;
  for (const InstalledComponent& entry : waiting) {
    to_console_and_log("\nRe-Installing [%s] component %d\n", entry.tp2_file, entry.component);
    flush_all_output();
    try {
      reinstall(driver, entry);
    } catch (const UnfinishedWork&) {
      throw;
    } catch (const std::exception& error) {
      to_console_and_log(
          "ERROR Re-Installing [%s] component %d\nTry to re-install it manually.\n%s\n",
          entry.tp2_file, entry.component, failure_text_of(error));
      driver.outcome.component_failed();
      for (InstalledComponent& c : list) {
        if (c == entry) {
          c.state = ComponentState::Permanently_Uninstalled;
          failed.push_back(c);
          break;
        }
      }
    }
  }
  return true;
}

// Until none is left: an UNINSTALL of a component re-installed here may
// take out one put back before it.
void reinstallation_pass(TpContext& driver) {
  InstallationList failed;
  while (reinstall_waiting(driver, failed)) {
  }
}

}  // namespace

DCompiler& TpContext::compiler() const { return *callbacks.compiler; }

WriteRecorder* TpContext::recorder() const {
  if (transaction) return transaction;
  return game.recorder;
}

Translations& TpContext::translations() const { return callbacks.compiler->translations; }

ScriptTables& TpContext::scripts() {
  if (callbacks.scripts) return *callbacks.scripts;
  if (!own_scripts_) own_scripts_ = std::make_shared<ScriptTables>(ScriptTables::of_game(game));
  return *own_scripts_;
}

const std::string& TpContext::backup_root() const {
  static const std::string none;
  return tp2 ? tp2->backup : none;
}

UnansweredQuestion::UnansweredQuestion(std::string text)
    : Failure(Failure::failure(std::move(text))) {}

UnansweredLanguageQuestion::UnansweredLanguageQuestion(const std::string& tp2_name)
    : UnansweredQuestion(
          format("the console input has ended at the language question of [%s]: nothing was "
                 "installed (give the language with --language N)",
                 tp2_name)) {}

UnansweredComponentQuestion::UnansweredComponentQuestion(const std::string& tp2_name,
                                                         int component, const std::string& name)
    : UnansweredQuestion(
          format("the console input has ended at the question about component %d [%s] of "
                 "[%s]: it and the components after it were skipped (answer every question, or "
                 "give --yes or --uninstall)",
                 component, name, tp2_name)) {}

InstallOutcome run_tp2_file(GameContext& game, Installer& installer, const TpCallbacks& callbacks,
                            const InstallFlags& flags, const std::string& tp2_name,
                            const Tp2File& tp2) {
  game.settings.may_be_missing_names = tp2.allow_missing;
  struct ClearNames {
    GameContext& game;
    ~ClearNames() { game.settings.may_be_missing_names.clear(); }
  } clear_names{game};

  TpContext context(game, installer, callbacks);
  context.flags = flags;
  context.tp2_name = tp2_name;
  context.tp2 = &tp2;
  context.interactive = true;

  choose_language(context);
  language_setup(context);

  // A failure that ends the component loop (a component name without a
  // translation, a language file that no longer loads) still ends the run,
  // but only after the components taken out have been put back and the log
  // records what was installed and removed so far: otherwise the game would
  // hold components that no log knows of, or miss ones the log still lists.
  auto finish = [&context] {
    context.interactive = false;
    reinstallation_pass(context);
    write_install_log(context.installer.disk, context.installer.log);
  };
  ComponentLoop loop(context);
  try {
    if (is_newer_file(context)) {
      offer_newer_components(context, loop.unanswered(),
                             [&loop](size_t index, std::optional<std::string> preset) {
                               loop.offer(index, std::move(preset));
                             });
    } else {
      for (size_t n = 0; n < tp2.components.size(); ++n) loop.offer(n);
    }
  } catch (const UnfinishedWork&) {
    throw;  // the next run completes the work first
  } catch (...) {
    finish();
    throw;
  }
  finish();
  if (loop.unanswered()) throw *loop.unanswered();
  return context.outcome;
}

InstallOutcome run_tp2_input(GameContext& game, Installer& installer,
                             const TpCallbacks& callbacks, const InstallFlags& flags,
                             const std::string& path) {
  if (size_of_file(path) <= 0) return {};
  try {
    Tp2File tp2 = callbacks.parse_tp2_file(path);
    return run_tp2_file(game, installer, callbacks, flags, path, tp2);
  } catch (const UnansweredQuestion&) {
    throw;  // its own text says what happened
  } catch (const UnfinishedWork& unfinished) {
    to_console_and_log("ERROR: %s\n", unfinished.message());
    throw;
  } catch (const std::exception& error) {
    to_console_and_log("ERROR: problem parsing TP file [%s]: %s\n", path, failure_text_of(error));
    throw;
  }
}

TpCallbacks compiler_callbacks(DCompiler& compiler,
                               std::function<Tp2File(const std::string& path)> parse_tp2_file) {
  TpCallbacks callbacks;
  callbacks.parse_tp2_file = std::move(parse_tp2_file);
  callbacks.load_tra_file = [&compiler](const std::string& path) {
    load_tra_file(compiler.translations, path);
  };
  callbacks.load_d_file = [&compiler](const std::string& path) { load_d_file(compiler, path); };
  callbacks.process_d_files = [&compiler](GameContext& game, const std::string& dir, Disk& disk,
                                            WriteRecorder* recorder) {
    process_d_files(compiler, game, dir, disk, recorder);
  };
  callbacks.compiler = &compiler;
  return callbacks;
}

}  // namespace ulvas
