#include "install/component_work.h"

#include <utility>

#include "base/failure.h"
#include "install/game_id.h"
#include "install/record_check.h"
#include "install/record_names.h"

namespace ulvas {
namespace {

bool listed_as(const InstallationList& list, const JournalEntry& entry, ComponentState state) {
  for (const InstalledComponent& c : list) {
    if (c.tp2_file == entry.tp2_file && c.component == entry.component && c.state == state) {
      return true;
    }
  }
  return false;
}

// The log after a completed removal: the component's Installed entry gone,
// or (temporary removal) kept at the end to be put back.
void record_removal(Disk& disk, InstallLog& log, const JournalEntry& entry,
                    const std::string& log_path) {
  InstallationList list;
  bool temporarily = entry.work == JournalEntry::Work::kRemovingTemporarily;
  bool changed = false;
  for (InstalledComponent& c : log.list) {
    if (!changed && c.tp2_file == entry.tp2_file && c.component == entry.component &&
        c.state == ComponentState::Installed) {
      changed = true;
      if (temporarily) {
        c.state = ComponentState::Temporarily_Uninstalled;
        list.push_back(std::move(c));
      }
      continue;
    }
    list.push_back(std::move(c));
  }
  log.list = std::move(list);
  if (changed) write_install_log(disk, log, log_path, true);
}

}  // namespace

ComponentWork::ComponentWork(Disk& disk, JournalEntry entry, InstallLog& log, std::string log_path,
                             Restorer strings, std::string journal_path)
    : disk_(disk),
      entry_(std::move(entry)),
      log_(log),
      log_path_(std::move(log_path)),
      strings_(std::move(strings)),
      journal_path_(std::move(journal_path)) {}

ComponentWork::~ComponentWork() {
  if (state_ != State::kUnderWay) return;
  try {
    abort();
  } catch (const std::exception&) {
    // The journal stays: the next run's recovery aborts the work.
  }
}

void ComponentWork::begin() {
  // A journal whose writing failed may still have reached its name.
  state_ = State::kLeft;
  write_journal(disk_, entry_, journal_path_);
  state_ = State::kUnderWay;
}

void ComponentWork::begin_installing(const StringTableOutputs& tables,
                                     const std::string& game_id_file) {
  begin();
  try {
    transaction_.emplace(disk_, entry_.backup_dir, entry_.component, tables, game_id_file);
  } catch (...) {
    // Nothing of the game has been changed.
    end();
    throw;
  }
}

void ComponentWork::resume() { state_ = State::kUnderWay; }

std::optional<RecordContents> ComponentWork::read_own_record() const {
  const std::string& dir = entry_.backup_dir;
  const int n = entry_.component;
  if (!record_exists(disk_, dir, n)) return std::nullopt;
  // A removal's record is that of a component that ended.
  RecordContents record =
      read_record(disk_, dir, n, entry_.work != JournalEntry::Work::kInstalling);
  check_record_game(record, read_game_id(disk_, game_id_name));
  // The tables its replaced strings go back into.
  const std::string strings = dir + "/" + record_file_names(n)[2];
  for (const std::optional<std::string>& table :
       {record.replaced.tables.male, record.replaced.tables.female}) {
    if (table) check_inside_game(strings, *table);
  }
  return record;
}

ReplayResult ComponentWork::replay(const RecordContents& record) {
  try {
    return replay_record(disk_, record, strings_(record));
  } catch (const UnfinishedWork&) {
    state_ = State::kLeft;
    throw;
  } catch (const std::exception& error) {
    state_ = State::kLeft;
    throw UnfinishedWork(entry_, failure_text_of(error));
  }
}

void ComponentWork::commit(const std::function<void()>& publish) {
  if (transaction_) transaction_->close();
  if (publish) {
    try {
      publish();
    } catch (...) {
      // A removal whose end cannot be written is carried through by the
      // next run, against the log as it is on the disk; an installation is
      // rolled back now.
      if (entry_.work != JournalEntry::Work::kInstalling) state_ = State::kLeft;
      throw;
    }
  }
  state_ = State::kEnded;
  try {
    clear_journal(disk_, journal_path_);
  } catch (const std::exception&) {
    // The log shows the end: the next run only clears the journal.
  }
}

void ComponentWork::end() {
  state_ = State::kEnded;
  clear_journal(disk_, journal_path_);
}

void ComponentWork::leave() { state_ = State::kLeft; }

ComponentWork::Aborted ComponentWork::abort(const std::optional<RecordContents>& record) {
  Aborted aborted;
  const std::string& dir = entry_.backup_dir;
  const int n = entry_.component;
  try {
    if (transaction_) {
      try {
        transaction_->close();
      } catch (const std::exception&) {
        // The record as far as it was written is what the replay reads.
      }
    }
    if (entry_.work == JournalEntry::Work::kInstalling) {
      if (listed_as(log_.list, entry_, ComponentState::Installed)) {
        aborted.had_ended = true;
      } else {
        if (record) aborted.result = replay(*record);
        // Files the rollback could not put back: the next run tries again.
        if (aborted.result == ReplayResult::kIncomplete) {
          fail("files named above could not be put back");
        }
        remove_record_leftovers(disk_, dir, n);
      }
    } else {
      if (record) aborted.result = replay(*record);
      if (aborted.result == ReplayResult::kDone) {
        remove_record_leftovers(disk_, dir, n);
        record_removal(disk_, log_, entry_, log_path_);
      }
      // Otherwise its record stays: removing it again finishes it.
    }
    end();
  } catch (const UnfinishedWork&) {
    state_ = State::kLeft;
    throw;
  } catch (const std::exception& error) {
    state_ = State::kLeft;
    throw UnfinishedWork(entry_, failure_text_of(error));
  }
  return aborted;
}

ComponentWork::Aborted ComponentWork::abort() {
  std::optional<RecordContents> record;
  try {
    record = read_own_record();
  } catch (const UntrustedRecord& untrusted) {
    state_ = State::kLeft;
    throw UnrecoverableWork(entry_, untrusted.message());
  }
  return abort(record);
}

}  // namespace ulvas
