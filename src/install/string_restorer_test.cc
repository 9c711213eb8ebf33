#include "install/string_restorer.h"

#include <gtest/gtest.h>

#include <vector>

namespace ulvas {
namespace {

StringEntry text(const std::string& t) { return StringEntry{0, "", 0, 0, t}; }

std::vector<std::string> texts_of(const StringTable& table) {
  std::vector<std::string> out;
  for (StringEntryView entry : table) out.emplace_back(entry.text);
  return out;
}

// Each entry goes back where the tables still have it: a female table
// shorter than the male one is not grown, an entry with no female value
// empties the female one, and an entry beyond both tables (appended by the
// component and never saved) is no failure. The text index then finds the
// texts put back, and the save comes once, after every entry.
TEST(GameStringRestorer, PutsEachEntryBackWhereTheTablesHaveIt) {
  GameContext game;
  game.male_table = StringTable{text("Zero"), text("One"), text("Two")};
  game.female_table = StringTable{text("Zero, madam"), text("One, madam")};
  ASSERT_TRUE(game.male_table.text_index().candidates("one").empty());
  int saves = 0;
  std::vector<std::string> seen_at_save;
  StringRestorer strings = game_string_restorer(game, [&] {
    ++saves;
    seen_at_save = texts_of(game.male_table);
  });
  strings.put_back({7, text("gone"), text("gone, madam")});
  strings.put_back({2, text("two"), text("two, madam")});
  strings.put_back({1, text("one"), text("one, madam")});
  strings.put_back({0, text("zero"), std::nullopt});
  EXPECT_EQ(saves, 0);
  strings.save();
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(seen_at_save, (std::vector<std::string>{"zero", "one", "two"}));
  EXPECT_EQ(texts_of(*game.female_table), (std::vector<std::string>{"", "one, madam"}));
  EXPECT_TRUE(game.male_modified);
  EXPECT_TRUE(game.female_modified);
  EXPECT_EQ(game.string_changes, 3u);
  EXPECT_EQ(game.male_table.text_index().candidates("one"), (std::vector<int32_t>{1}));
}

// Nothing put back changes nothing; the save still comes (a removal's own
// new strings are committed there).
TEST(GameStringRestorer, EntriesBeyondTheTablesChangeNothing) {
  GameContext game;
  game.male_table = StringTable{text("Zero")};
  int saves = 0;
  StringRestorer strings = game_string_restorer(game, [&saves] { ++saves; });
  strings.put_back({1, text("one"), std::nullopt});
  strings.put_back({-1, text("none"), std::nullopt});
  strings.save();
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(texts_of(game.male_table), (std::vector<std::string>{"Zero"}));
  EXPECT_FALSE(game.male_modified);
  EXPECT_EQ(game.string_changes, 0u);
}

}  // namespace
}  // namespace ulvas
