// One piece of work on the game: installing or removing one component. The
// work owns the commit protocol and is the only code that writes or clears
// the journal:
//   begin    the journal names the work durably before its first change
//            (an installation then opens its transaction: the record);
//   commit   the record made durable (an installation), then `publish` (the
//            string tables saved, the log written: what makes the work's end
//            visible), then the journal goes;
//   abort    what recovery does with the work a journal names: an
//            installation the log does not list is undone from its record,
//            a removal is carried through and the component leaves the log;
//            then the journal goes.
// A work destroyed while under way is aborted; a step of the work that
// fails leaves the journal for the next run, as a kill would.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "install/tp_journal.h"
#include "install/tp_log.h"
#include "install/tp_record.h"

namespace ulvas {

class ComponentWork {
 public:
  // How the replay of a record puts string-table entries back.
  using Restorer = std::function<StringRestorer(const RecordContents& record)>;

  // The work of `entry` on `disk`, not begun; `log` (kept at `log_path`) is the
  // installation list the work's end goes into.
  ComponentWork(Disk& disk, JournalEntry entry, InstallLog& log, std::string log_path,
                Restorer strings, std::string journal_path = journal_name);
  ComponentWork(const ComponentWork&) = delete;
  ComponentWork& operator=(const ComponentWork&) = delete;
  ~ComponentWork();

  const JournalEntry& entry() const { return entry_; }
  // Begun, and neither committed, aborted nor left to the next run.
  bool under_way() const { return state_ == State::kUnderWay; }

  // Writes the journal. An installation then opens its transaction (with
  // the game's id from `game_id_file`, the tables it saves to from
  // `tables`); a transaction that cannot be made leaves nothing changed,
  // and the journal goes again.
  void begin();
  void begin_installing(const StringTableOutputs& tables, const std::string& game_id_file);
  // Takes over the work that the journal already names (an interrupted
  // run's): nothing is written.
  void resume();

  // The recorder of the installation's writes (begin_installing).
  ComponentTransaction& transaction() { return *transaction_; }

  // The work's record read and checked as this game's (nullopt: there is
  // none yet, so nothing was changed). Fails with UntrustedRecord.
  std::optional<RecordContents> read_own_record() const;
  // Puts back every file and string entry of `record` (an installation
  // undone, or the removal's own work). A failure leaves the journal for
  // the next run (UnfinishedWork).
  ReplayResult replay(const RecordContents& record);

  // Ends the work: an installation's record is made durable, `publish`
  // makes its end visible (a failure there passes on, an installation still
  // under way, a removal left to the next run), then the journal goes (a
  // failure to remove it is harmless: the log shows the end, and the next
  // run only clears the journal).
  void commit(const std::function<void()>& publish = {});
  // The work has ended as the game shows it now (an installation rolled
  // back in this run, a removal refused with nothing changed): the journal
  // goes.
  void end();
  // The journal stays: the next run's recovery aborts the work.
  void leave();

  // What abort found and did.
  struct Aborted {
    // The log listed the installation already: nothing to undo.
    bool had_ended = false;
    ReplayResult result = ReplayResult::kDone;
  };
  // Undoes the installation or carries the removal through, from `record`
  // (read_own_record), the log brought up to date for a removal; then the
  // journal goes. An installation whose files cannot all be put back
  // leaves the journal (UnfinishedWork), as does any failure.
  Aborted abort(const std::optional<RecordContents>& record);
  Aborted abort();

 private:
  enum class State { kNotBegun, kUnderWay, kEnded, kLeft };

  Disk& disk_;
  JournalEntry entry_;
  InstallLog& log_;
  std::string log_path_;
  Restorer strings_;
  std::string journal_path_;
  State state_ = State::kNotBegun;
  std::optional<ComponentTransaction> transaction_;
};

}  // namespace ulvas
