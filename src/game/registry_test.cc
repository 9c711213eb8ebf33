/*
 * Pins down the list of registry keys and the fixed answer that every read gives on this platform.
 */
#include "game/registry.h"

#include <gtest/gtest.h>

namespace ulvas {
namespace {

// The list is compared as a whole, so a changed order fails as well as a changed key.
TEST(Registry, EveryGameKeyReadsAsCurrentDirectory) {
  const std::vector<std::string> expected{
      "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\BG2Main.Exe",
      "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\BGMain.Exe",
      "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IDMain.Exe",
      "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Torment.Exe",
  };
  EXPECT_EQ(game_registry_keys(), expected);
  for (const std::string& key : game_registry_keys()) EXPECT_EQ(read_registry_value(key), ".");
}

}  // namespace
}  // namespace ulvas
