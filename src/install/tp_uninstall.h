// Removing installed components: replaying a component's UNINSTALL record
// (every file it wrote restored from its backup copy or deleted, the
// string-table entries its STRING_SET replaced put back), and the removal
// that first takes every newer component out of the way, keeping the
// installation list and the log consistent at every step.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "install/tp_context.h"
#include "install/tp_journal.h"

namespace ulvas {

struct Tp2File;

// Makes the changes of the game's string tables since the last call durable
// in the installer's record of string changes, when there are any (the new
// strings of the run committed first). The tables themselves are saved at
// the end of the run (they stay marked modified).
void save_string_tables(TpContext& context);

// Puts the game files of component `component` of `tp` (recorded in the
// log as `tp2_name` with `language`) back to their state before it was
// installed, then runs its AT_UNINSTALL commands (and AT_INTERACTIVE_UNINSTALL
// ones when `interactive`). The journal records the removal (`work`) until
// the caller has written the log (context.work, committed by
// record_progress); a rollback (`work` installing) replays the record of the
// installation under way in context.work. False, with nothing changed, when the
// record cannot be read or a backup copy of a file that existed is missing
// or unreadable (reported); false too when files cannot be restored or
// deleted (each reported as an ERROR): the others are put back, and the
// record stays for the next removal. A rollback (`work` installing) that
// leaves files behind, and any other failure to write the game, pass on as
// UnfinishedWork, the journal left for the next run.
bool remove_from_backup(TpContext& context, const Tp2File& tp, std::string_view tp2_name,
                        int language, int component, bool interactive, JournalEntry::Work work);

// The work of `entry` in the context (context.work), not begun yet; the
// string entries of its record go back into the game's own tables
// (game_string_restorer, its changes saved by save_string_tables) and its
// end into the installer's log.
ComponentWork& new_work(TpContext& context, const JournalEntry& entry);

// The log written now (temporarily removed components kept as such), then
// the journal cleared: the end of the context's removal.
void record_progress(TpContext& context);

// Removes the component, temporarily removing every newer installed
// component first (the driver's re-installation pass puts those back).
// TP2 files named in the list are read with `context.callbacks.parse_tp2_file`.
// False when the component is not installed, a TP2 file needed for the
// removal cannot be read or parsed, or a removal fails.
bool uninstall_component(TpContext& context, const std::string& tp2_name, int component,
                         bool interactive);

// UNINSTALL: removes component `component` of `tp2_name` (as the log names
// it) while the context's component is being installed, before that one
// has changed anything. The installation's work ends (nothing to put
// back), the removal runs as works of its own as uninstall_component runs
// it (not interactive: AT_INTERACTIVE_UNINSTALL does not run), and the
// installation goes on in a new work and transaction. So a kill at any
// point leaves one piece of work for the recovery, and the removal stays
// done whatever becomes of the installation. Why nothing was removed (the
// installation has changed the game already) or the removal failed (the
// installation goes on, in its new work), or none.
std::optional<std::string> uninstall_during_installation(TpContext& context,
                                                         const std::string& tp2_name,
                                                         int component);

}  // namespace ulvas
