// Checks of script text without running anything: a BAF file's syntax
// (no game needed) and, given the game's IDS tables, its names; and the
// triggers and actions that D files keep as texts, whose unknown names are
// warnings (the dialogue still compiles; the game would ignore them).
// Every finding is a diagnostic value; nothing is printed here.
#pragma once

#include <string_view>
#include <vector>

#include "baf/diagnostic.h"
#include "baf/ids.h"
#include "script/d_tree.h"

namespace ulvas {

// The diagnostics of a BAF file: syntax errors always; with `tables` (a
// game is loaded) unknown triggers, actions, symbols and objects and
// malformed arguments as well. A translation reference (@N) stands for a
// string of the mod that would compile the file.
Diagnostics check_baf(std::string_view file, std::string_view text, ScriptTables* tables);

// The diagnostics of a trigger text (as in a D state or transition, one or
// more triggers) or an action text (one or more actions), as errors;
// `first_line` is the line where the text starts in `file`.
Diagnostics check_trigger_text(std::string_view file, int first_line, std::string_view text,
                               ScriptTables& tables);
Diagnostics check_action_text(std::string_view file, int first_line, std::string_view text,
                              ScriptTables& tables);

// Every trigger and action text of a parsed D file (`source` is its text,
// to tell the line each comes from) checked against the game's tables;
// each problem a warning.
Diagnostics check_d_scripts(std::string_view file, std::string_view source,
                            const std::vector<DAction>& actions, ScriptTables& tables);

}  // namespace ulvas
