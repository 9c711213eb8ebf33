// The identity of a game: a random id kept in "Ulvas.id" beside the
// installation log and the journal, made when the game's first component is
// installed, and written into each UNINSTALL record's side file, so that a
// record that another game wrote (a mod folder packed with its author's
// backup, one taken from another copy of the game) is never replayed here.
#pragma once

#include <optional>
#include <string>

#include "base/disk.h"

namespace ulvas {

inline constexpr const char* game_id_name = "Ulvas.id";

// The game's id as kept at `path` (nullopt: none, or not readable as one).
std::optional<std::string> read_game_id(Disk& disk, const std::string& path = game_id_name);
// The game's id, made and kept durably first when there is none.
std::string make_game_id(Disk& disk, const std::string& path = game_id_name);

}  // namespace ulvas
