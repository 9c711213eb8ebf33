/*
 * Checks how @N references become string numbers or male texts, against a three-string game table
 * and seven translations. The fixture fills both before each test, and the cases cover literals,
 * existing strings, references to other translations, a bad index and a loop. @8 is left undefined
 * to stand for a missing translation.
 */
#include "dcompile/script_translations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/failure.h"

namespace ulvas {
namespace {

StringEntry entry(std::string text) {
  StringEntry e;
  e.text = std::move(text);
  return e;
}

LocalString literal(std::string text) { return LocalString{text, "", "", ""}; }

class ScriptTranslationsTest : public ::testing::Test {
 protected:
  ScriptTranslationsTest() {
    game_.male_table = std::vector<StringEntry>{entry("Zero"), entry("Hello"), entry("Two")};
    // The game's table holds strings 0 to 2, so the first new string must get number 3.
    translations_.strings().set_next_number(3);
    translations_.current().add(1, literal("Hello"));
    translations_.current().add(2, literal("A new line"));
    translations_.current().add(3, StringRef{2});
    translations_.current().add(4, TransRef(2));
    translations_.current().add(5, StringRef{99});
    translations_.current().add(6, TransRef(7));
    translations_.current().add(7, TransRef(6));
  }

  GameContext game_;
  Translations translations_;
  // Holds references to the two members above, so it sees the entries that the constructor body
  // adds after it is initialized.
  TranslatedScriptTexts texts_{translations_, game_};
};

TEST_F(ScriptTranslationsTest, StringNumbersReuseExistingStringsAndReserveNewOnes) {
  EXPECT_EQ(texts_.string_number(1), 1);  // equal to an entry of the table
  EXPECT_EQ(texts_.string_number(2), 3);  // a new string
  EXPECT_EQ(texts_.string_number(4), 3);  // the same text again
  EXPECT_EQ(texts_.string_number(3), 2);
  EXPECT_EQ(texts_.string_number(8), std::nullopt);
  // @2 and @4 share one reserved string; @1 and @3 name existing ones and reserve nothing.
  ASSERT_EQ(translations_.strings().size(), 1u);
  EXPECT_EQ(translations_.strings().entries()[0].first.text, "A new line");
}

TEST_F(ScriptTranslationsTest, TextsAreTheLiteralOrTheExistingString) {
  EXPECT_EQ(texts_.text(2), "A new line");
  EXPECT_EQ(texts_.text(4), "A new line");
  EXPECT_EQ(texts_.text(3), "Two");
  EXPECT_EQ(texts_.text(8), std::nullopt);
  EXPECT_TRUE(translations_.strings().empty());  // a text reserves nothing
  EXPECT_THROW(texts_.text(5), Failure);
  EXPECT_THROW(texts_.text(6), Failure);  // @6 -> @7 -> @6
}

TEST_F(ScriptTranslationsTest, OnlyTheCurrentTableCounts) {
  // The lookup does not fall back to the table that was current before the push, where @1 is still
  // "Hello".
  translations_.push();
  EXPECT_EQ(texts_.string_number(1), std::nullopt);
  translations_.current().add(1, StringRef{0});
  EXPECT_EQ(texts_.text(1), "Zero");
}

}  // namespace
}  // namespace ulvas
