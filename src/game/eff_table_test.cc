#include "game/eff_table.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/format.h"

namespace ulvas {
namespace {

TEST(EffectName, NamesFromTheTableAndTheFallback) {
  const struct {
    int32_t opcode;
    const char* name;
  } cases[] = {
      {0, "Bonus to AC"},
      {12, "Damage"},
      {54, "THAC0 bonus"},
      {61, "Unknown (3D)"},  // a placeholder of the table, upper-case hexadecimal
      {101, "Immunity to effect"},
      {139, "Display string"},
      {177, "Use EFF file"},
      {188, "Increase spells cast pr. round"},
      {209, "Power word: Kill"},
      {278, "THAC0 bonus"},
      {284, "THACO bonus"},  // written with the letter O
      {305, "Off-hand THACO bonus"},
      {316, "Rest (Wish)"},
      {319, "Unknown (13F)"},
      {320, "Unknown (140)"},  // the fallback, lower-case hexadecimal
      {400, "Unknown (190)"},
      {0xABC, "Unknown (abc)"},
      {-1, "Unknown (ffffffff)"},
      {INT_MIN, "Unknown (80000000)"},
      {INT_MAX, "Unknown (7fffffff)"},
  };
  for (const auto& c : cases) EXPECT_EQ(effect_name(c.opcode), c.name) << c.opcode;
}

// The placeholders of the table name their own index, so a shifted or
// dropped entry shows up as a placeholder that names another index.
TEST(EffectName, PlaceholdersNameTheirOwnIndexInUpperCaseHexadecimal) {
  int placeholders = 0;
  for (int32_t opcode = 0; opcode < kEffectNameCount; ++opcode) {
    const std::string name = effect_name(opcode);
    ASSERT_FALSE(name.empty()) << opcode;
    if (name.rfind("Unknown (", 0) == 0) {
      EXPECT_EQ(name, format("Unknown (%X)", opcode)) << opcode;
      ++placeholders;
    }
  }
  EXPECT_EQ(placeholders, 35);
}

TEST(EffectName, OnlyThreeNamesOccurTwice) {
  std::map<std::string, std::vector<int32_t>> by_name;
  for (int32_t opcode = 0; opcode < kEffectNameCount; ++opcode) {
    by_name[effect_name(opcode)].push_back(opcode);
  }
  std::map<std::string, std::vector<int32_t>> repeated;
  for (const auto& [name, opcodes] : by_name) {
    if (opcodes.size() > 1) repeated[name] = opcodes;
  }
  const std::map<std::string, std::vector<int32_t>> expected{
      {"THAC0 bonus", {54, 278}},
      {"Tracking bonus", {95, 307}},
      {"Set local variable", {187, 309}},
  };
  EXPECT_EQ(repeated, expected);
}

}  // namespace
}  // namespace ulvas
