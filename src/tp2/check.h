// --check: every file named parsed as its extension says, without a game
// and running nothing, each error printed as the parsers print it.
#pragma once

#include <string>
#include <vector>

namespace ulvas {
class ScriptTables;
}

namespace ulvas::tp2 {

// The exit status of a check: every file parsed, or not.
inline constexpr int kCheckPassed = 0;
inline constexpr int kCheckFailed = 3;

// Parses each file (TP2 in the reading it chooses, TPA, TPH, TPP, D,
// TRA, BAF), printing "[FILE] parsed" for each one that parses and the
// parse error and "ERROR: problem parsing KIND file [FILE]: ..." for each
// one that does not. With a game's IDS tables (`scripts`), the names of a
// BAF file are checked too (an unknown one is an error) and the trigger and
// action texts of a D file (an unknown name is a warning). Returns
// kCheckPassed when all parse, else kCheckFailed.
int check_files(const std::vector<std::string>& paths, ScriptTables* scripts = nullptr);

}  // namespace ulvas::tp2
