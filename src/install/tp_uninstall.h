// Removing installed components: replaying a component's UNINSTALL record
// (every file it wrote restored from its backup copy or deleted), and the
// removal that first takes every newer component out of the way, keeping
// the installation list consistent.
#pragma once

#include <string>
#include <string_view>

#include "install/tp_context.h"

namespace ulvas {

struct Tp2File;

// Puts the game files of component `component` of `tp` (recorded in the
// log as `tp2_name`) back to their state before it was installed, then runs
// its AT_UNINSTALL commands (and AT_INTERACTIVE_UNINSTALL ones when
// `interactive`). Never fails: problems are reported, and a record or
// backup copy that cannot be used is left in place.
void remove_from_backup(const Tp2File& tp, std::string_view tp2_name, int component,
                        bool interactive);

// Removes the component, temporarily removing every newer installed
// component first (the driver's re-installation pass puts those back).
// TP2 files named in the list are read with `callbacks.parse_tp2_file`.
// False when the component is not installed or a TP2 file needed for the
// removal cannot be read or parsed. `list` is the run's installation list.
bool uninstall_component(const TpCallbacks& callbacks, InstallationList& list,
                         const std::string& tp2_name, int component, bool interactive);

}  // namespace ulvas
