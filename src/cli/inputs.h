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

// One missing input file: its kind ("TP2 file", "D file", ...) and its
// path as the command line gave it.
struct MissingInput {
  std::string kind;
  std::string name;

  bool operator==(const MissingInput&) const = default;
};

// The files that must exist before the game is loaded: TP2, D, BAF and TRA
// inputs (--transin included) and the --traify source. An existing empty
// TP2 or TRA file counts as present (it is skipped, as before).
std::vector<MissingInput> missing_input_files(const RunSettings& settings);

// Prints "ERROR: cannot find the KIND [NAME]\n" for each (console and log)
// and fails, naming the input when there is one; nothing when the list is
// empty.
void report_missing_inputs(const std::vector<MissingInput>& missing);

// One missing resource: the name and extension it is looked up under (the
// argument upper-cased, split at its last dot).
struct MissingResource {
  std::string name;
  std::string extension;

  bool operator==(const MissingResource&) const = default;
};

// The game resources named as inputs (DLG, BCS, ITM, SPL and EFF arguments,
// --list-eff, --tlkmerge): each is present as fetch_resource looks for it,
// a direct path as written, else a loose file of the search directories
// (the current directory, --search, the override directory) or an entry of
// the game's index.
std::vector<MissingResource> missing_input_resources(const RunSettings& settings,
                                                     const GameContext& game);

// Looks each missing resource up once more with fetch_resource, which tells
// where it looked ("ERROR locating resource:", a "Cannot read [...]" line
// per search directory, "Resource [NAME] [EXT] not found in KEY file:"),
// and fails: with the lookup's own failure for a single resource; nothing
// when the list is empty.
void report_missing_resources(GameContext& game, const std::vector<MissingResource>& missing);

}  // namespace ulvas
