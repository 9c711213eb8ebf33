/*
 * Checks detection from resources and from stated names, passing the result of detect_game on to
 * game_is_one_of, so that the order of the marker table and the names each entry implies are
 * tested together.
 */
#include "tp2/game_is.h"

#include <gtest/gtest.h>

#include <set>

#include "base/failure.h"

namespace ulvas::tp2 {
namespace {

TEST(Tp2GameIs, MarkersAreCheckedInOrder) {
  struct Case {
    std::set<std::string> resources;
    const char* list;
    bool expected;
  } cases[] = {
      {{"AR0020.ARE", "AR6200.ARE"}, "tob", true},
      {{"AR0020.ARE", "AR6200.ARE"}, "bg2", true},
      {{"AR0020.ARE", "AR6200.ARE"}, "soa bgee", false},
      {{"AR0020.ARE"}, "SOA", true},
      {{"AR0020.ARE", "OH6000.ARE"}, "bg2ee eet", true},
      {{"AR0020.ARE", "OH6000.ARE", "BG0100.ARE"}, "eet", true},
      {{"AR2600.ARE"}, "bg1 totsc", true},
      {{"AR2600.ARE"}, "totsc", false},
      {{}, "bg2 bgee", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> game = detect_game(
        std::nullopt, [&](std::string_view r) { return c.resources.count(std::string(r)) > 0; });
    EXPECT_EQ(game_is_one_of(game, c.list), c.expected) << c.list;
  }
}

TEST(Tp2GameIs, AStatedGameWins) {
  // No resource is ever found, so a name that is accepted can only come from the stated game.
  auto nothing = [](std::string_view) { return false; };
  EXPECT_TRUE(game_is_one_of(detect_game("TOB", nothing), "bg2"));
  EXPECT_TRUE(game_is_one_of(detect_game("iwd2", nothing), "iwd2"));
  EXPECT_THROW(detect_game("nope", nothing), Failure);
  // An entry whose first name is not in game_names could not be stated, because detect_game
  // rejects unknown names before it looks at the entries.
  for (const GameMarker& entry : game_markers()) {
    EXPECT_NE(std::find(game_names().begin(), game_names().end(), entry.names[0]),
              game_names().end());
  }
}

}  // namespace
}  // namespace ulvas::tp2
