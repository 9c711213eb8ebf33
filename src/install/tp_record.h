// The record of one component's installation and its replay. While a
// component is installed, its transaction keeps, in the component's backup
// folder, the UNINSTALL record (every file written, in order), a copy of
// each file that existed, the facts about each file before its first write
// (.EXISTED: existed with which mode and size, was created, or was a link
// out of the game), and the string-table entries its STRING_SET replaced
// (.STRINGS), and the folders it made (.EXISTED too). Removing the component
// and rolling back a failed or interrupted installation both replay that
// record. Each file starts with a format line and, once the component has
// ended, ends with a crc32 end line; the facts name the game the record was
// written for and, at the end, what the component left of each file, so
// that a record found without a log entry is replayed only when it is the
// game's own and its files are unchanged since.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/arch.h"
#include "base/disk.h"
#include "base/util.h"
#include "game/tlk.h"
#include "install/record_names.h"
#include "install/string_record_text.h"

namespace ulvas {

// An entry that STRING_SET replaced, for the rollback or removal of its
// component.
struct ReplacedString {
  int32_t reference = 0;
  StringEntry male;
  std::optional<StringEntry> female;

  bool operator==(const ReplacedString&) const = default;
};


// What a recorded file was before the component first wrote it, or a
// folder the component made (kMadeDirectory: nothing was there before).
struct FileFact {
  enum class Kind { kCreated, kExisted, kLink, kMadeDirectory };
  Kind kind = Kind::kCreated;
  unsigned mode = 0;        // kExisted: its permission bits
  int64_t size = 0;         // kExisted: its size
  std::string link_target;  // kLink: the link as stored
  std::string path;         // as recorded

  bool operator==(const FileFact&) const = default;
};

// The lines of the .EXISTED file, and back (lines that cannot be read are
// skipped).
std::string file_fact_line(const FileFact& fact);
std::vector<FileFact> parse_file_facts(std::string_view text);

// The .STRINGS file: where the tables were saved, then the replaced entries
// in the order of replacement.
struct ReplacedStrings {
  StringTableOutputs tables;
  std::vector<ReplacedString> entries;
};
std::string replaced_strings_header(const StringTableOutputs& tables);
std::string replaced_string_record(const ReplacedString& entry);
// Fails with "damaged string record" when the text is cut short.
ReplacedStrings parse_replaced_strings(std::string_view text);

// The folder of component `number` under a backup root, and the paths of
// its record files.
std::string component_backup_dir(std::string_view backup_root, int number);
std::string record_path_in(std::string_view dir, int number);

// The installation of one component: opened before its first write, it is
// the recorder of every write of the component.
//
// How far each piece of the record is pushed before the component goes on
// decides what it survives. A process that is killed (or a second run, or a
// full disk) loses only what is still in its own buffers: whatever was
// handed to the operating system stays. So before each file is first
// changed its copy and its record lines are flushed to the operating system,
// which is all that these faults need, and costs no disk wait. A crash of
// the machine loses what has not reached the disk; the record only has to
// hold when that happens after the log lists the component, so the copies
// and record files are made durable once, all together, when the component
// ends (close), before the string tables and the log are saved. Syncing
// each file as it is written cost the installer three disk waits per file.
class ComponentTransaction final : public WriteRecorder {
 public:
  // Makes the folder `dir` when missing and creates the record files of
  // component `number` in it (an existing record is replaced: the caller
  // has put back what it recorded). Fails, before the component changes
  // anything, when the folder or the record cannot be made.
  // With `game_id_file`, the game's id kept there (made now when there is
  // none) is written into the record's facts.
  ComponentTransaction(Disk& disk, std::string dir, int number, StringTableOutputs tables,
                       std::optional<std::string> game_id_file = std::nullopt);
  ComponentTransaction(const ComponentTransaction&) = delete;
  ComponentTransaction& operator=(const ComponentTransaction&) = delete;

  // Records the file and copies it (once per file) before its first write:
  // the copy, then its facts, then its record line, each flushed to the
  // operating system before the next. A failure stops the write. Two
  // spellings of one file are one file; names that differ only in letter
  // case and both exist are two, and an existing file is recorded under
  // its own spelling, so that the replay finds this file and no other. A
  // name that the record cannot hold (a control character) or that is not
  // inside the game is refused before anything is written.
  void before_write(std::string_view path) override;
  // Records, before it is made, a folder at `path` where nothing is yet:
  // the replay removes it again when it is empty (the same names are
  // refused).
  void before_making_directory(std::string_view path);
  // Keeps an entry that STRING_SET is about to replace (flushed to the
  // operating system; close makes it durable before the tables can be saved
  // with the change).
  void string_replaced(const ReplacedString& old);
  const std::vector<ReplacedString>& replaced_strings() const { return replaced_; }
  // Nothing is recorded yet: no file, folder or string entry.
  bool changed_nothing() const { return paths_.empty() && !made_directory_ && replaced_.empty(); }

  // Ends the record files (what the component left of each file, the
  // number of replaced strings, the end lines with their checksums), makes
  // the copies made so far and every file written through the disk durable
  // (Disk::sync_written), then the record files, and closes the record
  // files. Fails with the first failure, the
  // record files closed as far as they could be; it can be called again.
  void close();

  const std::string& dir() const { return dir_; }
  int number() const { return number_; }

 private:
  Disk& disk_;
  std::string dir_;
  int number_;
  StringTableOutputs tables_;
  // A record file and the crc32 of what has been written to it.
  struct Part {
    File file;
    uint32_t crc = 0;
    // The end line is written (the file is complete).
    bool ended = false;
  };
  // Writes `bytes` to a part and flushes them; after a failure the part is
  // never ended, so that it reads back as cut short.
  void append(Part& part, std::string_view bytes);
  std::string game_;
  Part record_;
  Part facts_;
  Part strings_;
  bool broken_ = false;
  // The recorded paths in order: close notes what each holds then.
  std::vector<std::string> paths_;
  std::unordered_set<std::string> preserved_;
  std::unordered_set<std::string> taken_names_;
  // The copies not yet made durable.
  std::vector<std::string> unsynced_copies_;
  std::vector<ReplacedString> replaced_;
  bool made_directory_ = false;
};

// How a replay puts string-table entries back: `put_back` for each entry,
// newest first, then `save` once every file and entry is back (before the
// record is deleted, so that an interrupted replay can be repeated).
struct StringRestorer {
  std::function<void(const ReplacedString&)> put_back;
  std::function<void()> save;
};

// The outcome of a replay.
enum class ReplayResult {
  kDone,           // everything put back; the record and its copies are gone
  kMissingBackup,  // nothing changed: a file that existed has no usable copy
                   // (or cannot be told from another name of it)
  kIncomplete,     // files that could not be put back (reported); the record,
                   // its copies and the string entries are kept, so that the
                   // replay can be repeated
};

// What the component left of a file when it ended: its size and crc32.
struct WrittenFile {
  int64_t size = 0;
  uint32_t crc = 0;

  bool operator==(const WrittenFile&) const = default;
};

// A component's record as read back and checked: the UNINSTALL record and
// its side files.
struct RecordContents {
  std::string dir;
  int number = 0;
  std::string record_path;
  // A record of the earlier format: no format line, no checksum, no game.
  bool earlier_format = false;
  // Closed when the component ended (its end lines are there and match).
  bool complete = false;
  // The recorded paths in the order of first writing, and their copies.
  std::vector<std::string> paths;
  std::vector<std::string> backup_names;
  // The facts by path exactly as recorded (the first fact of a path
  // counts), and the folders the component made, in the order of making.
  std::unordered_map<std::string, FileFact> facts;
  std::vector<std::string> made_directories;
  ReplacedStrings replaced;
  // The game it was written for, and when (nanoseconds of the system
  // clock): the order of installation among records that no log lists.
  std::optional<std::string> game;
  int64_t installed_at = 0;
  // What the component left of each file (complete records), by path as
  // recorded; nullopt: the file was not there.
  std::unordered_map<std::string, std::optional<WrittenFile>> written;
};

// Reads and checks the record of component `number` in `dir`. Fails with
// UntrustedRecord, before anything is changed, when the record or a side
// file is damaged or missing, when a path lies outside the game, or, with
// `require_complete` (the record of a component that ended: a removal),
// when the record was not closed; other failures (no record) pass on.
RecordContents read_record(Disk& disk, const std::string& dir, int number, bool require_complete);
// Fails with UntrustedRecord when the record names a game other than
// `game` (none: this game has no id yet, so the record is not its own).
void check_record_game(const RecordContents& record, const std::optional<std::string>& game);
// Why a record that no log lists must not be put back as this game's own
// (nullopt: it may be): it is of the earlier format or not complete, or
// names another game than `game`.
std::optional<std::string> unlogged_record_distrust(const RecordContents& record,
                                                    const std::optional<std::string>& game);
// The first file (in the record's order) that is no longer what the
// component left of it (nullopt: none).
std::optional<std::string> changed_since_recorded(Disk& disk, const RecordContents& record);

// Puts back every file of the record: a file that existed gets its copy
// (and its mode) back, one that was empty is emptied, a link is made again,
// a created file is deleted (one that is gone already counts as deleted).
// Records of older versions (no facts) restore a file that has a copy and
// delete the others. The string entries go back through `strings`, and the
// folders the component made are removed when empty, newest first. Then the
// record is deleted first and the copies after it. A file that existed
// whose copy is missing or unreadable is reported and nothing at all is
// changed. A file that cannot be restored or deleted is reported as an
// ERROR and the others are still put back (kIncomplete). Fails when a later
// step (a sync, the record's own deletion) fails; the replay can then be
// repeated.
ReplayResult replay_record(Disk& disk, const RecordContents& record, const StringRestorer& strings);
// The same for the record read (not required complete) from `dir`.
ReplayResult replay_record(Disk& disk, const std::string& dir, int number,
                           const StringRestorer& strings);

// Whether the record of component `number` in `dir` exists.
bool record_exists(Disk& disk, const std::string& dir, int number);
// Deletes what an interrupted replay left after deleting the record: the
// side files and the backup copies (every file of the folder).
void remove_record_leftovers(Disk& disk, const std::string& dir, int number);

}  // namespace ulvas
