/*
 * Takes installed components out of a game by replaying the records they left in their backup
 * directories. uninstall_component walks the installation list from its newest entry down to the
 * one asked for and hands each component still installed on the way to remove_from_backup, which
 * checks the record, replays it and runs the uninstall commands. After each successful replay the
 * caller changes the list entry first and then calls record_progress, which writes the log from
 * that list. The shared state is context.work, which holds one piece of work at a time: new_work
 * replaces it, so a removal must be committed or ended before the next one starts.
 */
#include "install/tp_uninstall.h"

#include <vector>

#include "base/arch.h"
#include "base/failure.h"
#include "base/output.h"
#include "base/util.h"
#include "dcompile/d_files.h"
#include "dcompile/translation.h"
#include "game/load.h"
#include "install/game_id.h"
#include "install/record_check.h"
#include "install/tp_archives.h"
#include "install/string_restorer.h"
#include "install/tp_log.h"
#include "install/tp_record.h"
#include "script/tp2_tree.h"

namespace ulvas {
namespace {

// An EXACT command goes to the shell as written.
void run_uninstall_command(const std::string& command, bool exact) {
  if (exact) {
    run_command_as_written(command);
  } else {
    run_command(to_backslash_path(expand_view_command(command)));
  }
}

const char* const kTooOld =
    "ERROR: This Mod is too old (or too new) to uninstall that component for you.\n"
    "Upgrade to the newest versions of this mod and that one and try again.\n";

}  // namespace

void save_string_tables(TpContext& context) {
  GameContext& game = context.game;
  // The comparison that follows reads game.string_changes, so the new strings have to be committed
  // by then.
  if (context.callbacks.compiler) commit_new_strings(context.translations().strings(), game);
  // tables_saved_at holds the value string_changes had at the last save. With both at 5 there is
  // nothing to append; once string_changes is 7, the changes are appended and 7 is remembered.
  if (context.installer.tables_saved_at == game.string_changes) return;
  context.installer.string_changes.append(game, context.installer.table_outputs);
  // Set only after append has returned: if that throws, the next call still sees a difference and
  // tries again.
  context.installer.tables_saved_at = game.string_changes;
}

ComponentWork& new_work(TpContext& context, const JournalEntry& entry) {
  // emplace destroys the previous work, so references into it (its entry or its transaction) end
  // here. An entry that comes from the old work must be copied before the call. The callback keeps
  // a reference to the context, which therefore has to outlive the work.
  return context.work.emplace(
      context.installer.disk, entry, context.installer.log, install_log_name,
      [&context](const RecordContents&) {
        return game_string_restorer(context.game, [&context] { save_string_tables(context); });
      });
}

void record_progress(TpContext& context) {
  // The log is written from inside commit, through this callback, so the list must already hold
  // the component's new state.
  context.work->commit([&context] {
    write_install_log(context.installer.disk, context.installer.log, install_log_name, true);
  });
}

bool remove_from_backup(TpContext& context, const Tp2File& tp, std::string_view tp2_name,
                        int language, int component, bool interactive, JournalEntry::Work work) {
  std::string dir = component_backup_dir(tp.backup, component);
  JournalEntry entry{work, std::string(tp2_name), language, component, dir};
  // A rollback reads the record as far as the failed component wrote it; a
  // removal needs the record of a component that ended.
  const bool rollback = work == JournalEntry::Work::kInstalling;
  RecordContents record;
  try {
    // The last argument asks for a record that ended; it is false for a rollback, whose component
    // may have stopped halfway.
    record = read_record(context.installer.disk, dir, component, !rollback);
    // These checks come before any work is begun, so a record that does not fit the game, or a
    // component the TP2 file lacks, is refused while the files are still untouched.
    check_record_game(record, read_game_id(context.installer.disk));
    if (component_index(tp, component) < 0) {
      fail(format("no component %d in [%s]", component, tp2_name));
    }
  } catch (const UntrustedRecord& untrusted) {
    // A rollback that cannot be done leaves its journal: the component's
    // files stay changed until the record is restored or the work set aside.
    if (rollback) throw UnrecoverableWork(entry, untrusted.message());
    // Only a removal gets here, since a rollback has thrown. No work has been created yet, so
    // returning false leaves the game as it was.
    to_console_and_log("ERROR: %s: nothing of [%s] component %d is removed\n",
                       untrusted.message(), tp2_name, component);
    return false;
  } catch (const std::exception& error) {
    to_console_and_log("Error Uninstalling [%s] component %d:\n%s\n", tp2_name, component,
                       failure_text_of(error));
    return false;
  }
  const int64_t count = static_cast<int64_t>(record.paths.size());
  to_console_and_log("Will uninstall %d files for [%s] component %d.\n", count, tp2_name,
                     component);
  // A rollback is the end of the installation under way; a removal is a
  // work of its own.
  ComponentWork& own = rollback && context.work && context.work->under_way() &&
                               context.work->entry() == entry
                           ? *context.work
                           : new_work(context, entry);
  ReplayResult result = ReplayResult::kDone;
  ArchivesFollowingReplay archives(context, record.paths);
  try {
    // The work of a rollback is normally under way already and must not be begun twice; one fresh
    // from new_work still has to be.
    if (!own.under_way()) own.begin();
    result = own.replay(record);
  } catch (const UnfinishedWork&) {
    // Passed on unchanged, so that the handler for other exceptions does not wrap it a second time
    // and replace its entry and message.
    throw;
  } catch (const std::exception& error) {
    throw UnfinishedWork(entry, failure_text_of(error));
  }
  if (result == ReplayResult::kIncomplete && work == JournalEntry::Work::kInstalling) {
    // A rollback that leaves files of the component behind: the journal
    // keeps it, and the next run finishes it.
    own.leave();
    throw UnfinishedWork(entry, "files named above could not be put back");
  }
  if (result != ReplayResult::kDone) {
    // The component stays installed with its record, which a later
    // removal replays again.
    own.end();
    if (result == ReplayResult::kMissingBackup) {
      to_console_and_log(
          "Error Uninstalling [%s] component %d:\nthe files named above cannot be put back; "
          "nothing was changed\n",
          tp2_name, component);
    } else {
      to_console_and_log(
          "Error Uninstalling [%s] component %d:\nthe files named above could not be put back; "
          "it stays installed, and removing it again once they can be changed finishes it\n",
          tp2_name, component);
    }
    // False tells the caller to leave the list entry as it is and to skip record_progress.
    return false;
  }
  // The index cannot be negative here: a component missing from the TP2 file was refused before
  // the replay.
  const size_t index = static_cast<size_t>(component_index(tp, component));
  // The commands run only after a complete replay, in the order of the component's actions, and
  // before the caller commits the work.
  for (const Tp2Action& action : tp.components[index].actions) {
    if (const auto* at = std::get_if<Tp2Action::AtUninstall>(&action.value)) {
      run_uninstall_command(at->command, at->exact);
    } else if (const auto* at_interactive =
                   std::get_if<Tp2Action::AtInteractiveUninstall>(&action.value)) {
      if (interactive) run_uninstall_command(at_interactive->command, at_interactive->exact);
    }
  }
  to_console_and_log("Uninstalled    %d files for [%s] component %d.\n", count, tp2_name,
                     component);
  flush_all_output();
  return true;
}

std::optional<std::string> uninstall_during_installation(TpContext& context,
                                                         const std::string& tp2_name,
                                                         int component) {
  // The order of the tests matters: context.work is checked for presence before it is
  // dereferenced.
  if (!context.work || !context.work->under_way() || !context.transaction ||
      context.work->entry().work != JournalEntry::Work::kInstalling) {
    return "it runs only while a component is being installed";
  }
  // Its record would hold what the removal puts back as the state before
  // the component, and the removal could not be told from its own changes.
  if (!context.transaction->changed_nothing()) {
    return format("[%s] component %d cannot be removed once the component being installed has "
                  "changed the game: UNINSTALL must come before its first change",
                  tp2_name, component);
  }
  // A copy, because the removal replaces context.work and the entry is needed afterwards to start
  // the installation again.
  const JournalEntry installing = context.work->entry();
  to_console_and_log("\nRemoving [%s] component %d before going on ...\n", tp2_name, component);
  // The pointer refers to a transaction of the work about to be aborted, so it is cleared first
  // and set again once the new work has begun.
  context.transaction = nullptr;
  context.work->abort();
  const bool removed = uninstall_component(context, tp2_name, component, false);
  // Done whether or not the removal succeeded, so that the installation has a work and a
  // transaction to go on with in both cases.
  ComponentWork& work = new_work(context, installing);
  work.begin_installing(context.installer.table_outputs, game_id_name);
  context.transaction = &work.transaction();
  if (!removed) return format("the removal of [%s] component %d failed", tp2_name, component);
  return std::nullopt;
}

bool uninstall_component(TpContext& context, const std::string& tp2_name, int component,
                         bool interactive) {
  InstallationList& list = context.installer.log.list;
  to_log_or_console("uninstall: %s %d\n", tp2_name, component);
  if (!is_installed(list, tp2_name, component)) {
    to_console_and_log("Internal Error: trying to uninstall non-installed mod component [%s] %d\n",
                       tp2_name, component);
    return false;
  }
  if (is_temporarily_uninstalled(list, tp2_name, component)) {
    to_log_or_console("uninstall: %s %d already temporarily uninstalled\n", tp2_name, component);
    // Its files were put back when it was taken out temporarily, so only its state in the list
    // changes and no record is replayed.
    make_permanent(list, tp2_name, component);
    return true;
  }

  // Newest first: every newer installed component is taken out before the
  // one asked for, since it may have changed the same files since.
  for (size_t i = list.size(); i-- > 0;) {
    // With three installed components at 0, 1 and 2 and the one at 0 asked for, 2 and then 1
    // become temporarily uninstalled, and 0 is removed last. The entry is a copy, so state changes
    // go through list[i].
    InstalledComponent entry = list[i];
    bool target = entry.component == component && entry.tp2_file == tp2_name;
    if (!target) {
      // Components already out, temporarily or permanently, have no changes left in the game to
      // undo.
      if (entry.state != ComponentState::Installed) continue;
      to_log_or_console("We must temporarily uninstall [%s] component %d\n", entry.tp2_file,
                        entry.component);
      bool removed = false;
      try {
        Tp2File other = context.callbacks.parse_tp2_file(entry.tp2_file);
        removed = remove_from_backup(context, other, entry.tp2_file, entry.language,
                                     entry.component, false,
                                     JournalEntry::Work::kRemovingTemporarily);
      } catch (const UnfinishedWork&) {
        // Must not be reported as a version problem: the journal still holds work to finish, so
        // the exception goes up to the caller.
        throw;
      } catch (const std::exception& error) {
        to_console_and_log("%s[%s]\n", kTooOld, failure_text_of(error));
        // Newer components taken out in earlier rounds keep their temporary state in the list;
        // they are not put back here.
        return false;
      }
      // A component that could not be taken out stays in place; the one
      // asked for cannot be removed past it.
      if (!removed) return false;
      list[i].state = ComponentState::Temporarily_Uninstalled;
      // Each removal is committed by itself, before the next round's new_work replaces
      // context.work.
      record_progress(context);
      continue;
    }
    switch (entry.state) {
      case ComponentState::Installed: {
        bool removed = false;
        try {
          Tp2File tp = context.callbacks.parse_tp2_file(tp2_name);
          removed = remove_from_backup(context, tp, tp2_name, entry.language, component,
                                       interactive, JournalEntry::Work::kRemoving);
        } catch (const UnfinishedWork&) {
          throw;
        } catch (const std::exception&) {
          to_console_and_log("%s", kTooOld);
          return false;
        }
        if (!removed) return false;
        list[i].state = ComponentState::Permanently_Uninstalled;
        record_progress(context);
        break;
      }
      case ComponentState::Temporarily_Uninstalled:
        list[i].state = ComponentState::Permanently_Uninstalled;
        break;
      case ComponentState::Permanently_Uninstalled:
        to_console_and_log("Internal Error: mod component [%s] %d already uninstalled\n",
                           tp2_name, component);
        break;
    }
    // The walk ends at the first match from the end, so older entries are left alone.
    return true;
  }
  return true;
}

}  // namespace ulvas
