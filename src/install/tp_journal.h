// The installer's journal: the one piece of work on the game that is under
// way (a component being installed or removed), kept durably in the file
// "Ulvas.journal" beside the installation log from before the work's first
// change until the log shows its end. A run that finds the journal at its
// start knows that the work was interrupted, and recovery finishes or undoes
// it before the run does anything else.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/disk.h"
#include "base/failure.h"
#include "install/tp_log.h"

namespace ulvas {

inline constexpr const char* journal_name = "Ulvas.journal";

struct JournalEntry {
  enum class Work {
    kInstalling,            // undone unless the log lists the component
    kRemoving,              // completed; the component leaves the log
    kRemovingTemporarily,   // completed; the component is to be put back
  };
  Work work = Work::kInstalling;
  std::string tp2_file;
  int language = 0;
  int component = 0;
  // The component's backup folder (backup root/N), where its record is.
  std::string backup_dir;

  bool operator==(const JournalEntry&) const = default;
};

// The journal's text, and back (nullopt: not a journal entry).
std::string journal_text(const JournalEntry& entry);
std::optional<JournalEntry> parse_journal(std::string_view text);

// Writes the entry durably (it replaces any earlier one) / removes it
// durably / reads it (nullopt when there is none or it is unreadable).
void write_journal(Disk& disk, const JournalEntry& entry, const std::string& path = journal_name);
void clear_journal(Disk& disk, const std::string& path = journal_name);
std::optional<JournalEntry> read_journal(Disk& disk, const std::string& path = journal_name);

// A failure after which the game is left with unfinished work in the
// journal (a rollback or removal that could not be completed, say on a full
// disk): the run ends, and the next run completes the work.
class UnfinishedWork : public Failure {
 public:
  UnfinishedWork(const JournalEntry& entry, const std::string& reason);

 protected:
  explicit UnfinishedWork(const std::string& message);
};

// Interrupted work that cannot be completed because something it needs is
// damaged or cannot be trusted (the journal, a record, the log): its message
// names what and says what the user can do (restore the file, or set the
// work aside with --set-aside-journal). Nothing has been changed.
class UnrecoverableWork : public UnfinishedWork {
 public:
  explicit UnrecoverableWork(const std::string& problem);
  // `problem` stands in the way of `work` of the entry's component.
  UnrecoverableWork(const JournalEntry& entry, const std::string& problem);
};

// Keeps the journal at `journal_path`, and the record of string changes
// beside it, under other names (path.set-aside, .set-aside.2, ...), so that
// the work they record is no longer recovered; says so for each.
void set_journal_aside(Disk& disk, const std::string& journal_path = journal_name);

// Finishes or undoes the work that the journal at `journal_path` records:
// an installation that the log at `log_path` does not list is rolled back
// from its record (its string-table entries go back in the tables they were
// saved to); an interrupted removal is completed and the component leaves
// the log (a temporary removal leaves it to be re-installed by the next run
// of a TP2 file). Each is reported in one line. Returns whether there was
// work. Fails, leaving the journal for the next run, when the work cannot be
// completed (UnrecoverableWork when the journal, the record or the log is
// damaged or names what is not inside the game: nothing is changed then);
// recovery may itself be interrupted and repeated.
bool recover_interrupted_work(Disk& disk, const std::string& journal_path = journal_name,
                              const std::string& log_path = install_log_name);

}  // namespace ulvas
