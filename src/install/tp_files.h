// The game files that the table and script actions read and write: a file
// named in a TP2 action is looked up as a game resource (override directory
// first, then the archives) and written back into the override directory.
#pragma once

#include <string>
#include <string_view>

#include "base/disk.h"

namespace ulvas {

struct GameContext;
class WriteRecorder;

// The game resource named by `file` in upper case (split at its last dot,
// fetched through the search directories); empty when it is missing and one
// of the may-be-missing names. Any other missing resource fails.
std::string fetch_game_file(GameContext& game, std::string_view file);

// Writes `bytes` to `path` through open_for_writing in binary mode, told to
// `recorder` (the component's record, so the old file is backed up and
// recorded first), timed under "saving files".
void write_installed_file(Disk& disk, WriteRecorder* recorder, const std::string& path,
                          std::string_view bytes);

// "override/" followed by the file text as written.
std::string override_path(std::string_view file);

}  // namespace ulvas
