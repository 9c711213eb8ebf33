// The installer's durable record of string-table changes between table
// saves: "Ulvas.strings" beside the journal.
//
// A component that the log lists must never refer to strings that are not
// on the disk. Saving both tables (megabytes each) durably after every
// component made that true at the cost of rewriting them after each one;
// instead, when a component ends, the entries the run appended or changed
// since the last such point are appended to this file as one batch (with
// their numbers and the tables' sizes) and made durable, before the log
// lists the component. The tables themselves are written once, at the end
// of the run, and only then does the file go.
//
// A run that finds the file (a run that was killed, or that ended on a
// failure before its final save) applies every complete batch, oldest
// first, to the tables the file names, saves them durably, and only then
// removes the file. Each batch names the size and crc32 of the table file
// it applies to: a record is applied only to that file (a table that
// already holds its changes is left as it is), never to tables that were
// replaced since. Each batch sets entries to values and sizes the tables,
// so applying it again gives the same tables: a recovery that is itself
// interrupted is simply repeated. A batch cut short by a kill or a full
// disk (its length, number or checksum does not match) belonged to a
// component the log does not list, whose strings nothing refers to; it and
// whatever follows it are ignored, and the next batch of the same run is
// written in its place.
//
// The batches hold changes against the table files as they are on the disk
// when the first batch is written; when a table is saved somewhere else
// than the file it was read from, it is saved there in full first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/disk.h"
#include "game/load.h"
#include "game/tlk.h"
#include "install/tp_record.h"

namespace ulvas {

inline constexpr const char* string_changes_name = "Ulvas.strings";

// What a table file was when the batches started to be recorded against
// it: its size in bytes and zlib's crc32 of its bytes.
struct TableBase {
  uint64_t bytes = 0;
  uint32_t crc = 0;

  bool operator==(const TableBase&) const = default;
};

// One entry of a batch: the reference and its value.
struct ChangedString {
  int64_t reference = 0;
  StringEntry entry;

  bool operator==(const ChangedString&) const = default;
};

// The changes of one table in one batch.
struct TableChanges {
  uint64_t size = 0;  // the table's number of entries after the batch
  std::vector<ChangedString> entries;
  // The table file the changes apply to (the same in every batch of a
  // file); none in files of earlier versions, which name no base.
  std::optional<TableBase> base = std::nullopt;

  bool operator==(const TableChanges&) const = default;
};

struct StringChangeBatch {
  std::optional<TableChanges> male;
  std::optional<TableChanges> female;

  bool operator==(const StringChangeBatch&) const = default;
};

// What the file holds: the tables it applies to and its complete batches.
struct StringChanges {
  StringTableOutputs tables;
  std::vector<StringChangeBatch> batches;
};

// The file's header, one batch (its number counts from 1) and back. The
// reader keeps the batches before the first one that is incomplete or does
// not check (zlib's crc32 of its text; files of earlier versions, whose
// batches carry another checksum, are read too); it returns nullopt when
// even the header is incomplete.
std::string string_changes_header(const StringTableOutputs& tables);
std::string string_change_batch_text(uint64_t number, const StringChangeBatch& batch);
std::optional<StringChanges> parse_string_changes(std::string_view text);

// The run's side of the file. One per run (the installer's state).
class StringChangeLog {
 public:
  explicit StringChangeLog(Disk& disk, std::string path = string_changes_name)
      : disk_(disk), path_(std::move(path)) {}

  // Appends the changes of the game's tables since the last call, for the
  // tables that have an output, as one batch, and makes it durable. Fails
  // with Sys_error; the next call then writes its batch in place of the
  // failed one, which is not lost: its changes are written again.
  void append(GameContext& game, const StringTableOutputs& outputs);
  // Whether the file exists (a batch was written and the tables not yet
  // saved).
  bool pending() const { return written_ > 0; }
  // Once the tables are written to `outputs` (closed, renamed into
  // place): makes their names durable, then removes the file durably.
  void finish(const StringTableOutputs& outputs);

 private:
  Disk& disk_;
  std::string path_;
  // The bytes of the file that hold complete, durable batches (0: none).
  uint64_t written_ = 0;
  uint64_t batches_ = 0;
  // Whether the last append failed: its bytes may follow the good ones.
  bool damaged_ = false;
  // Once the table's output file is the base of the batches (it is the
  // file the table was read from, or the table was saved there whole):
  // that file's size and checksum, which its batches name.
  std::optional<TableBase> male_base_;
  std::optional<TableBase> female_base_;
  // Entries of a failed batch, written again with the next one.
  std::vector<size_t> unsaved_male_;
  std::vector<size_t> unsaved_female_;
};

// Applies the file at `path`, when there is one, to the tables it names,
// saves them durably and removes the file; when `report`, says so in one
// line. Returns whether there was a file. A table that already holds every
// change is not written. When a table is neither the file the batches
// were recorded against (its size or crc32 differ) nor holds them, the
// record belongs to other tables: nothing is written, the file is renamed
// aside ("Ulvas.strings.set-aside-1", or the next free number), an ERROR
// names it, and the call fails. Fails with Sys_error (the file stays for
// the next run).
bool apply_string_changes(Disk& disk, const std::string& path = string_changes_name,
                          bool report = true);

// Writes `table` to `path` whole and durably (beside it, synced, renamed
// into place, the folder synced): how the installer saves a table outside
// the end of a run.
void save_table_durably(Disk& disk, const std::string& path, const StringTable& table);

}  // namespace ulvas
