/*
 * Checks that packed texts own their characters through copies and moves, and how each type treats
 * emptiness. PackedText keeps an absent text apart from an empty one, while PackedString merges
 * the two.
 */
#include "base/packed_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <utility>

namespace ulvas {
namespace {

TEST(PackedTextTest, KeepsTextsOfAnyLengthAndCopiesOwnThem) {
  // The empty text must still get a block, and 70000 characters need more than a 16-bit length.
  for (const std::string& text : {std::string(), std::string("T()"), std::string(70000, 'x')}) {
    PackedText packed(text);
    ASSERT_TRUE(packed.has_value());
    EXPECT_EQ(*packed, text);
    PackedText copy = packed;
    packed = PackedText("other");
    EXPECT_EQ(*copy, text);
    EXPECT_EQ(*packed, "other");
    PackedText moved = std::move(copy);
    EXPECT_EQ(moved.str(), text);
  }
}

TEST(PackedTextTest, NoTextDiffersFromAnEmptyText) {
  PackedText none;
  PackedText empty("");
  EXPECT_FALSE(none.has_value());
  EXPECT_TRUE(empty.has_value());
  EXPECT_FALSE(none == empty);
  EXPECT_TRUE(none == std::nullopt);
  EXPECT_FALSE(empty == std::nullopt);
  EXPECT_TRUE(empty == std::optional<std::string>(""));
  // Comparison looks at presence first, so an absent text differs from "" although dereferencing
  // it gives an empty view.
  EXPECT_FALSE(none == "");
  EXPECT_EQ(*none, "");
  empty = none;
  EXPECT_FALSE(empty.has_value());
  PackedText from_optional(std::optional<std::string>{});
  EXPECT_FALSE(from_optional.has_value());
  std::ostringstream shown;
  shown << none << ' ' << PackedText("A()");
  EXPECT_EQ(shown.str(), "nullopt \"A()\"");
}

TEST(PackedStringTest, TheEmptyTextIsNoTextAndTextsCompareByValue) {
  PackedString none;
  PackedString empty("");
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(none, empty);
  EXPECT_EQ(none, "");
  PackedString trigger = std::string("True()");
  EXPECT_FALSE(trigger.empty());
  EXPECT_EQ(trigger.size(), 6u);
  EXPECT_EQ(trigger, "True()");
  EXPECT_NE(trigger, none);
  const std::string_view view = trigger;
  EXPECT_EQ(view, "True()");
  PackedString copy = trigger;
  // Assigning the empty text releases trigger's block; copy has its own and keeps its six
  // characters.
  trigger = "";
  EXPECT_TRUE(trigger.empty());
  EXPECT_EQ(copy.str() + "\r\n", "True()\r\n");
  std::ostringstream shown;
  // Printing goes through view(), so a missing text shows as empty quotes, not nullopt.
  shown << copy << ' ' << none;
  EXPECT_EQ(shown.str(), "\"True()\" \"\"");
}

}  // namespace
}  // namespace ulvas
