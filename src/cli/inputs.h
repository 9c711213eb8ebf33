// The inputs named on the command line that do not exist. A mistyped name
// must end the run before anything happens, with a message naming it:
// otherwise a missing TP2 or TRA file does nothing and says nothing, and a
// missing D file or dialogue ends the run only after the earlier phases
// have written their files.
#pragma once

#include <string>
#include <vector>

#include "cli/settings.h"

namespace ulvas {

struct GameContext;

// One missing input: its kind ("TP2 file", "dialogue", ...) and its name as
// the command line gave it.
struct MissingInput {
  std::string kind;
  std::string name;

  bool operator==(const MissingInput&) const = default;
};

// The files that must exist before the game is loaded: TP2, D, BAF and TRA
// inputs (--transin included), --tlkmerge tables and the --traify source.
// An existing empty TP2 or TRA file counts as present (it is skipped, as
// before).
std::vector<MissingInput> missing_input_files(const RunSettings& settings);

// The game resources named as inputs (DLG, BCS, ITM, SPL and EFF arguments,
// --list-eff): each is present as a loose file of the search directories
// or in the game's index, as fetch_resource looks for it.
std::vector<MissingInput> missing_input_resources(const RunSettings& settings,
                                                  const GameContext& game);

// Prints "ERROR: cannot find the KIND [NAME]\n" for each (console and log)
// and fails, naming the input when there is one; nothing when the list is
// empty.
void report_missing_inputs(const std::vector<MissingInput>& missing);

}  // namespace ulvas
