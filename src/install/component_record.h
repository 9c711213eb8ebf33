// The recorder of the --backup option, and the simplest component record:
// a backup folder and an UNINSTALL record with one line per file written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/arch.h"
#include "base/util.h"

namespace ulvas {

// The component record: the backup directory and UNINSTALL record of the
// component being installed (or the --backup directory alone). Each file
// written through it is recorded and backed up before its first write
// since the record started.
class ComponentRecord final : public WriteRecorder {
 public:
  explicit ComponentRecord(Disk& disk) : disk_(disk) {}
  ComponentRecord(const ComponentRecord&) = delete;
  ComponentRecord& operator=(const ComponentRecord&) = delete;

  // Starts the backup directory and UNINSTALL record of component `number`
  // under `backup_root`.
  void start(std::string_view backup_root, int number);
  // Sets the backup directory directly (the --backup option): no record.
  void set_backup_directory(std::string_view dir);
  // Closes the open UNINSTALL record and clears the backup directory.
  void close();

  // Records and backs up a file before its first write since the record
  // started.
  void before_write(std::string_view path) override;

 private:
  Disk& disk_;
  std::optional<std::string> backup_dir_;
  File record_;
  std::unordered_set<std::string> preserved_;
  // Backup names taken in this record (upper-cased), for distinct copies.
  std::unordered_set<std::string> taken_backup_names_;
  int component_ = -1;
};

}  // namespace ulvas
