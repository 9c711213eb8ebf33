// The test-only fault injection of the platform layer, shared by its POSIX
// and Windows forms: ULVAS_FAULT_KILL_AT=N ends the process before its Nth
// file-system change, ULVAS_FAULT_FULL_AT=N makes every write from the Nth
// change on fail as on a full disk, ULVAS_FAULT_TRACE=FILE appends a
// line "N path" to FILE for each change (so that a test can aim its faults
// at the changes of one file), and ULVAS_FAULT_DENY=TEXT refuses every
// change of a path that holds TEXT as the system refuses a file the user
// may not change (or, on Windows, one that another program holds open).
#pragma once

#include <string_view>

namespace ulvas {

// Counts one file-system change of the file at `path`; whether it may go
// on (false: the disk counts as full when it `needs_space`). Ends the
// process at the planned kill.
bool fault_allows(bool needs_space, std::string_view path);

// Whether ULVAS_FAULT_DENY refuses changes of `path`.
bool fault_denies(std::string_view path);

// The disk as the platform layer's changes meet it, for tests run in
// process: told before each change (it may refuse it, as a full disk or a
// stopped process would) and of each sync, which it then answers itself:
// the watch keeps what is durable, and the system is not asked to wait for
// the disk (POSIX; Windows tells it after the flush). While one is in place
// the environment's fault plan is not used.
class DiskWatch {
 public:
  virtual ~DiskWatch() = default;
  // Before a change of `path`: 0 lets it go on, an errno refuses it.
  virtual int before_change(std::string_view path, bool needs_space) = 0;
  // After the data of the file at `path` was made durable.
  virtual void synced_file(std::string_view path) = 0;
  // After the entries of the directory at `path` were made durable.
  virtual void synced_directory(std::string_view path) = 0;
  // After everything on the file systems of the synced files was made
  // durable (sync_files on Linux).
  virtual void synced_everything() = 0;
};
// Puts `watch` in place (null: none); returns the one it replaces.
DiskWatch* set_disk_watch(DiskWatch* watch);
// The watch in place (null: none).
DiskWatch* disk_watch();

// Ends the process at once, as a kill from outside would: no exit hooks, no
// flushing of the C library's buffers. Each platform form has its own.
[[noreturn]] void end_process_as_killed();

}  // namespace ulvas
