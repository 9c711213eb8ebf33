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

// Ends the process at once, as a kill from outside would: no exit hooks, no
// flushing of the C library's buffers. Each platform form has its own.
[[noreturn]] void end_process_as_killed();

}  // namespace ulvas
