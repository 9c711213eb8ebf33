// BCS to BAF: each trigger and action written by its name in TRIGGER.IDS
// and ACTION.IDS with every parameter of its prototype, integers by their
// symbol in the parameter's IDS file (a number where there is none),
// objects by their functions in OBJECT.IDS and their filters' symbols.
// Compiling the text again gives the same script.
#pragma once

#include <string>
#include <string_view>

#include "baf/bcs.h"
#include "baf/ids.h"

namespace ulvas {

// The BAF text of a script. Fails, naming `file` and the block, when a
// trigger or action is not in the game's IDS files or holds a value that
// BAF cannot write (a slot its prototype does not use that is not zero).
std::string decompile_bcs(std::string_view file, const BcsScript& script, ScriptTables& tables);

// The text of a compiled script to BAF text (read_bcs, then decompile_bcs).
std::string bcs_to_baf(std::string_view file, std::string_view bcs_text, ScriptTables& tables);

}  // namespace ulvas
