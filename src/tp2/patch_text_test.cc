/*
 * Checks the text helpers on small literals, by exact result and, for quoted patterns, by matching
 * through Pattern.
 */
#include "tp2/patch_text.h"

#include <gtest/gtest.h>

#include "base/pattern.h"

namespace ulvas::tp2 {
namespace {

TEST(PatchText, QuotedPatternMatchesExactlyItsText) {
  for (const char* text : {"a.b", "x*y+z?", "[set]^$", "back\\slash", "\\(group\\)", "plain"}) {
    Pattern pattern(quoted_pattern(text));
    EXPECT_TRUE(pattern.matches_whole(text)) << text;
  }
  EXPECT_EQ(quoted_pattern("a.b*"), "a\\.b\\*");
  // Unquoted, the dot would match the b.
  EXPECT_FALSE(Pattern(quoted_pattern("a.c")).matches_whole("abc"));
}

TEST(PatchText, DStringTakesTheFirstDelimiterTheTextLacks) {
  EXPECT_EQ(d_string("plain"), "~plain~");
  EXPECT_EQ(d_string("a ~b~"), "\"a ~b~\"");
  // Lone tildes do not rule out the five-tilde delimiter.
  EXPECT_EQ(d_string("a ~b~ \"c\""), "~~~~~a ~b~ \"c\"~~~~~");
  EXPECT_EQ(d_string("~ \" ~~~~~"), std::nullopt);
}

TEST(PatchText, ScriptBodyLiesBetweenTheFirstLineAndTheLastSc) {
  EXPECT_EQ(script_body_of(""), "");
  EXPECT_EQ(script_body_of("SC\nCR\nCR\nSC\n"), "CR\nCR");
  // Only the line feed before the last SC is cut off, so the carriage return stays in the body.
  EXPECT_EQ(script_body_of("SC\r\nCR\r\nSC\r\n"), "CR\r");
  EXPECT_EQ(script_body_of("no line end"), std::nullopt);
  EXPECT_EQ(script_body_of("SC\nno letter"), std::nullopt);
}

}  // namespace
}  // namespace ulvas::tp2
