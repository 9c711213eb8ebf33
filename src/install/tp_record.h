// The record of one component's installation and its replay. While a
// component is installed, its transaction keeps, in the component's backup
// folder, the UNINSTALL record (every file written, in order), a copy of
// each file that existed, the facts about each file before its first write
// (.EXISTED: existed with which mode and size, was created, or was a link
// out of the game), and the string-table entries its STRING_SET replaced
// (.STRINGS), and the folders it made (.EXISTED too). Removing the component
// and rolling back a failed or interrupted installation both replay that
// record.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/arch.h"
#include "base/util.h"
#include "game/tlk.h"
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
  ComponentTransaction(std::string dir, int number, StringTableOutputs tables);
  ComponentTransaction(const ComponentTransaction&) = delete;
  ComponentTransaction& operator=(const ComponentTransaction&) = delete;

  // Records the file and copies it (once per file) before its first write:
  // the copy, then its facts, then its record line, each flushed to the
  // operating system before the next. A failure stops the write. Two
  // spellings of one file are one file; names that differ only in letter
  // case and both exist are two, and an existing file is recorded under
  // its own spelling, so that the replay finds this file and no other.
  void before_write(std::string_view path) override;
  // Records, before it is made, a folder at `path` where nothing is yet:
  // the replay removes it again when it is empty.
  void before_making_directory(std::string_view path);
  // Keeps an entry that STRING_SET is about to replace (flushed to the
  // operating system; close makes it durable before the tables can be saved
  // with the change).
  void string_replaced(const ReplacedString& old);
  const std::vector<ReplacedString>& replaced_strings() const { return replaced_; }

  // Makes the copies made so far and the record files durable, in one
  // pass, and closes the record files. Fails with the first failure, the
  // record files closed as far as they could be; it can be called again.
  void close();

  const std::string& dir() const { return dir_; }
  int number() const { return number_; }

 private:
  std::string dir_;
  int number_;
  StringTableOutputs tables_;
  File record_;
  File facts_;
  File strings_;
  std::unordered_set<std::string> preserved_;
  std::unordered_set<std::string> taken_names_;
  // The copies not yet made durable.
  std::vector<std::string> unsynced_copies_;
  std::vector<ReplacedString> replaced_;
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

// Puts back every file of the record of component `number` in `dir`: a
// file that existed gets its copy (and its mode) back, one that was empty
// is emptied, a link is made again, a created file is deleted (one that is
// gone already counts as deleted). Records of older versions (no facts)
// restore a file that has a copy and delete the others. The string entries
// go back through `strings`, and the folders the component made are
// removed when empty, newest first. Then the record is deleted first and
// the copies after it. A file that existed whose copy is missing or
// unreadable is reported and nothing at all is changed. A file that cannot
// be restored or deleted is reported as an ERROR and the others are still
// put back (kIncomplete). Fails when the record cannot be read or a later
// step (a sync, the record's own deletion) fails; the replay can then be
// repeated.
ReplayResult replay_record(const std::string& dir, int number, const StringRestorer& strings);

// Whether the record of component `number` in `dir` exists.
bool record_exists(const std::string& dir, int number);
// Deletes what an interrupted replay left after deleting the record: the
// side files and the backup copies (every file of the folder).
void remove_record_leftovers(const std::string& dir, int number);

}  // namespace ulvas
