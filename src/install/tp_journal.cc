/*
 * Keeps the journal, a small file that names the one component being installed or removed, and
 * finishes that work when a run was cut off. A journal found at the start of recovery means that
 * the work it names did not end properly. recover_interrupted_work then tidies up half-written
 * files, brings the string tables up to date, checks the records and lets ComponentWork roll back
 * or complete the component. Records it cannot rely on raise UnrecoverableWork, and
 * set_journal_aside moves them out of the way.
 */
#include "install/tp_journal.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include "base/arch.h"
#include "base/output.h"
#include "base/util.h"
#include "game/tlk.h"
#include "install/component_work.h"
#include "install/game_id.h"
#include "install/record_check.h"
#include "install/record_names.h"
#include "install/string_restorer.h"
#include "install/tp_record.h"
#include "install/tp_string_changes.h"

namespace ulvas {
namespace {

// The first line of a journal. journal_text writes it and parse_journal hands it to check_record,
// so both must use the same text.
constexpr std::string_view kJournalFormat = "ULVAS JOURNAL 2";

// These words are part of the file format: parse_journal compares against the same three, so a
// change here needs the same change there.
const char* work_word(JournalEntry::Work work) {
  switch (work) {
    case JournalEntry::Work::kInstalling:
      return "installing";
    case JournalEntry::Work::kRemoving:
      return "removing";
    case JournalEntry::Work::kRemovingTemporarily:
      return "removing-temporarily";
  }
  return "installing";
}

std::optional<int> number_of(const std::string& text) {
  // strtol reads nothing from an empty text and stops at its end, which would pass the test below
  // as the number 0.
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  // The whole text must be a number: "12x" stops at the x and is refused.
  if (*end != '\0') return std::nullopt;
  return static_cast<int>(value);
}

// The string tables an interrupted component saved its changes to, as its
// record of replaced strings names them (a table that is not there stays
// out), loaded as a game's tables; the replay puts its entries back through
// the game's restorer, and each table it changed is saved durably in its
// place.
StringRestorer recorded_tables_restorer(Disk& disk, const StringTableOutputs& paths) {
  auto there = [&disk](const std::optional<std::string>& path) {
    // An empty file counts as absent too, so it is never parsed as a table.
    return path && size_of_file(disk, *path) > 0;
  };
  auto read = [&disk](const std::string& path) {
    return parse_string_table(path, read_whole_file(disk, path, kMaxStringTableSize));
  };
  auto tables = std::make_shared<GameContext>();
  if (there(paths.male)) {
    tables->male_table_path = *paths.male;
    tables->male_table = read(*paths.male);
  }
  if (there(paths.female)) {
    tables->female_table_path = *paths.female;
    tables->female_table = read(*paths.female);
  }
  // The restorer's put_back refers to the tables, which its save keeps.
  return game_string_restorer(*tables, [&disk, tables] {
    if (tables->male_modified) {
      save_table_durably(disk, tables->male_table_path, tables->male_table);
    }
    if (tables->female_modified) {
      save_table_durably(disk, tables->female_table_path, *tables->female_table);
    }
  });
}

// The record of string changes beside the journal.
std::string string_changes_beside(const std::string& journal_path) {
  // A journal named without a directory gives the bare file name; one in "game" gives "game/" and
  // that name.
  const std::string dir = parent_directory_of(journal_path);
  return dir == "." ? std::string(string_changes_name) : dir + "/" + string_changes_name;
}

}  // namespace

// Writes one field per line and ends with a checksum taken over all the lines before it, the
// format line included. A line break inside the TP2 name or the backup directory would add a line,
// and parse_journal would then refuse the journal.
std::string journal_text(const JournalEntry& entry) {
  std::string text = format("%s\n%s\n%s\n%d\n%d\n%s\n", kJournalFormat, work_word(entry.work),
                            entry.tp2_file, static_cast<int64_t>(entry.language),
                            static_cast<int64_t>(entry.component), entry.backup_dir);
  return text + record_end_line(record_crc(text));
}

std::optional<JournalEntry> parse_journal(std::string_view text) {
  // A journal of the earlier format has no format line and no checksum.
  const CheckedRecord checked = check_record(text, kJournalFormat);
  // A complete record is reduced to its body, without format and checksum lines. A journal of the
  // earlier format is used whole; from here on both hold the same five lines.
  if (checked.state == CheckedRecord::State::kComplete) {
    text = checked.body;
  } else if (checked.state != CheckedRecord::State::kEarlierFormat) {
    return std::nullopt;
  }
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) return std::nullopt;  // cut short
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  // Work, TP2 file, language, component and backup directory, in the order journal_text writes
  // them.
  if (lines.size() != 5) return std::nullopt;
  JournalEntry entry;
  if (lines[0] == "installing") {
    entry.work = JournalEntry::Work::kInstalling;
  } else if (lines[0] == "removing") {
    entry.work = JournalEntry::Work::kRemoving;
  } else if (lines[0] == "removing-temporarily") {
    entry.work = JournalEntry::Work::kRemovingTemporarily;
  } else {
    // An unknown word is refused rather than taken for one of the three, since the kind of work
    // decides between rolling back and completing.
    return std::nullopt;
  }
  std::optional<int> language = number_of(lines[2]);
  std::optional<int> component = number_of(lines[3]);
  if (!language || !component || lines[4].empty()) return std::nullopt;
  entry.tp2_file = lines[1];
  entry.language = *language;
  entry.component = *component;
  entry.backup_dir = lines[4];
  return entry;
}

void write_journal(Disk& disk, const JournalEntry& entry, const std::string& path) {
  write_file_durably(disk, path, journal_text(entry), true);
}

// A journal that is already gone is no error. The directory is synced after the removal; otherwise
// a power failure could bring the old journal back, and finished work would be taken for
// interrupted work.
void clear_journal(Disk& disk, const std::string& path) {
  FileInfo info;
  if (!disk.file_info(path, &info)) return;
  disk.remove_file(path);
  disk.sync_directory(parent_directory_of(path));
}

// Gives no entry both for a file that cannot be read and for one that is damaged. A caller that
// must tell a missing journal apart checks for the file first, as recover_interrupted_work does.
std::optional<JournalEntry> read_journal(Disk& disk, const std::string& path) {
  std::optional<std::string> text = read_quietly(disk, path);
  if (!text) return std::nullopt;
  return parse_journal(*text);
}

UnfinishedWork::UnfinishedWork(const JournalEntry& entry, const std::string& reason)
    : Failure(Failure::failure(format(
          "the %s of [%s] component %d could not be completed (%s); the next run of Ulvas on "
          "this game completes it",
          entry.work == JournalEntry::Work::kInstalling ? "rollback" : "removal", entry.tp2_file,
          static_cast<int64_t>(entry.component), reason))) {}

UnfinishedWork::UnfinishedWork(const std::string& message)
    : Failure(Failure::failure(message)) {}

// The problem text is followed by a full stop here, so callers pass it without one.
UnrecoverableWork::UnrecoverableWork(const std::string& problem)
    : UnfinishedWork(format(
          "%s. Restore that file and run Ulvas again, or set the interrupted work aside with "
          "--set-aside-journal (what it changed is then left as it is)",
          problem)) {}

UnrecoverableWork::UnrecoverableWork(const JournalEntry& entry, const std::string& problem)
    : UnrecoverableWork(format("the interrupted %s of [%s] component %d cannot be completed: %s",
                               entry.work == JournalEntry::Work::kInstalling ? "installation"
                                                                             : "removal",
                               entry.tp2_file, static_cast<int64_t>(entry.component),
                               problem)) {}

// Moves the record of string changes along with the journal: left behind, it would still be
// applied by the next recovery.
void set_journal_aside(Disk& disk, const std::string& journal_path) {
  for (const std::string& path : {journal_path, string_changes_beside(journal_path)}) {
    FileInfo info;
    if (!disk.file_info(path, &info)) continue;
    std::string aside = path + ".set-aside";
    // Looks for a free name (".set-aside", then ".set-aside.2", ".set-aside.3"), because the
    // rename would replace a file set aside earlier.
    for (int n = 2; disk.file_info(aside, &info); ++n) {
      aside = path + ".set-aside." + std::to_string(n);
    }
    disk.rename_over(path, aside);
    disk.sync_directory(parent_directory_of(path));
    to_console_and_log(
        "[%s] is set aside as [%s]: the interrupted work it records is left as it is\n", path,
        aside);
  }
}

// Returns false when there is no journal, though leftover files and string changes have been dealt
// with by then. Returns true when one was found and handled, even if the rollback or removal could
// not be carried through.
bool recover_interrupted_work(Disk& disk, const std::string& journal_path,
                              const std::string& log_path) {
  // Files a killed run was writing in the places runs write most: the game
  // directory (log, journal, string tables) and the override directory.
  remove_unfinished_files(disk, parent_directory_of(log_path));
  remove_unfinished_files(disk, parent_directory_of(log_path) == "."
                                    ? std::string("override")
                                    : parent_directory_of(log_path) + "/override");
  // The string changes of the components the log lists reach the tables
  // first: the rollback below puts entries back into the tables as saved.
  try {
    apply_string_changes(disk, string_changes_beside(journal_path));
  } catch (const UntrustedRecord& untrusted) {
    throw UnrecoverableWork(untrusted.message());
  }
  FileInfo info;
  if (!disk.file_info(journal_path, &info)) return false;
  // The journal is written whole and renamed into place: one that cannot
  // be read was damaged since.
  std::optional<JournalEntry> found = read_journal(disk, journal_path);
  if (!found) {
    throw UnrecoverableWork(
        format("the journal [%s] is damaged (it cannot be read as a journal)", journal_path));
  }
  const JournalEntry& entry = *found;
  const std::string& dir = entry.backup_dir;
  const int n = entry.component;
  InstallLog log;
  // A record that replaced no strings reads no tables.
  auto strings = [&disk](const RecordContents& record) {
    return record.replaced.entries.empty() ? StringRestorer{}
                                           : recorded_tables_restorer(disk, record.replaced.tables);
  };
  // The work is given the log while it is still empty; read_install_log fills that same object
  // below, before the replay starts.
  ComponentWork work(disk, entry, log, log_path, strings, journal_path);
  std::optional<RecordContents> record;
  try {
    // The directory name comes out of the journal file, so it is checked before a record is read
    // or a file is removed under it.
    check_inside_game(journal_path, dir, "the journal");
  } catch (const UntrustedRecord& untrusted) {
    throw UnrecoverableWork(untrusted.message());
  }
  try {
    read_install_log(disk, log, log_path);
    // Raised as an UntrustedRecord so that a damaged log and a damaged component record share the
    // handler below, which adds the component's name to the message.
    if (log.damaged_text) throw UntrustedRecord(format("the log [%s] cannot be read", log_path));
    record = work.read_own_record();
  } catch (const UntrustedRecord& untrusted) {
    throw UnrecoverableWork(entry, untrusted.message());
  }
  // Reached only after the journal, the log and the component's record have all been read.
  work.resume();
  ComponentWork::Aborted aborted;
  try {
    remove_unfinished_files(disk, dir);
    // And in every folder the interrupted component wrote into.
    if (record) {
      for (const std::string& path : record->paths) {
        remove_unfinished_files(disk, parent_directory_of(path));
      }
    }
    aborted = work.abort(record);
  } catch (const UnfinishedWork&) {
    // Already worded for the user, so it passes on without a second message wrapped around it.
    throw;
  } catch (const std::exception& error) {
    work.leave();
    throw UnfinishedWork(entry, failure_text_of(error));
  }
  if (entry.work == JournalEntry::Work::kInstalling) {
    // Tested before the result: an installation that had reached its end is kept, and nothing is
    // reported as rolled back.
    if (aborted.had_ended) {
      to_console_and_log(
          "Recovery: the interrupted run had finished installing [%s] component %d; it stays "
          "installed\n",
          entry.tp2_file, n);
    } else if (aborted.result == ReplayResult::kDone) {
      to_console_and_log(
          "Recovery: the interrupted installation of [%s] component %d has been rolled back\n",
          entry.tp2_file, n);
    } else {
      to_console_and_log(
          "Recovery: the interrupted installation of [%s] component %d could not be rolled "
          "back: the files named above are left as they are\n",
          entry.tp2_file, n);
    }
  } else if (aborted.result == ReplayResult::kDone) {
    to_console_and_log(
        "Recovery: the interrupted removal of [%s] component %d has been completed\n",
        entry.tp2_file, n);
  } else {
    to_console_and_log(
        "Recovery: the interrupted removal of [%s] component %d could not be completed: it "
        "stays installed\n",
        entry.tp2_file, n);
  }
  return true;
}

}  // namespace ulvas
