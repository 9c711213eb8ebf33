// The test-only fault injection of the platform layer, shared by its POSIX
// and Windows forms: ULVAS_FAULT_KILL_AT=N ends the process before its Nth
// file-system change, ULVAS_FAULT_FULL_AT=N makes every write from the Nth
// change on fail as on a full disk.
#pragma once

namespace ulvas {

// Counts one file-system change; whether it may go on (false: the disk
// counts as full when it `needs_space`). Ends the process at the planned
// kill.
bool fault_allows(bool needs_space);

// Ends the process at once, as a kill from outside would: no exit hooks, no
// flushing of the C library's buffers. Each platform form has its own.
[[noreturn]] void end_process_as_killed();

}  // namespace ulvas
