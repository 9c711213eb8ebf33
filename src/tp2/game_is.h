// Which game of the engine family a game directory holds, for GAME_IS and
// GAME_INCLUDES. The game is told by marker resources, checked in a fixed
// order (the first entry whose markers are all present wins); --game-is
// states it outright.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulvas::tp2 {

// Every game name GAME_IS knows.
const std::vector<std::string>& game_names();

// One entry of the detection order: the names the game answers to (the
// first is its own name) and the resources that must all be present.
struct GameMarker {
  std::vector<std::string> names;
  std::vector<std::string> markers;
};
const std::vector<GameMarker>& game_markers();

// The names the game answers to: those of `stated` (--game-is; it must be
// one of game_names) with what it implies, else those of the first entry of
// game_markers whose markers `has_resource` finds; empty when none matches.
std::vector<std::string> detect_game(const std::optional<std::string>& stated,
                                     const std::function<bool(std::string_view)>& has_resource);

// Whether any of the space-separated names of `list` (any case) is one of
// the game's names.
bool game_is_one_of(const std::vector<std::string>& game, std::string_view list);

}  // namespace ulvas::tp2
