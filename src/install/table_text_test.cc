/*
 * Checks the splitting of table text and the exact bytes of the three texts built from it.
 * Expected results spell out CR LF and padding, so a change in spacing shows up even where the
 * words stay the same.
 */
#include "install/table_text.h"

#include <gtest/gtest.h>

#include "base/failure.h"

namespace ulvas {
namespace {

// Copies the views into strings so that they can be compared with the expected lists.
std::vector<std::string> as_strings(const std::vector<std::string_view>& pieces) {
  return {pieces.begin(), pieces.end()};
}

TEST(TableText, SplitsLinesAtRunsOfLineEnds) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"\r\n\n\r", {}},
      {"A", {"A"}},
      {"A\r\n\r\nB", {"A", "B"}},
      {"\nA\rB\n\n", {"A", "B"}},
      {"A B\tC\r\nD", {"A B\tC", "D"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(as_strings(split_table_lines(c.text)), c.lines) << c.text;
  }
}

TEST(TableText, SplitsWordsAtRunsOfBlanks) {
  EXPECT_EQ(as_strings(split_table_words("  a \t b\tc  ")),
            (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(split_table_words(" \t ").empty());
  // Only spaces and tabs separate words.
  EXPECT_EQ(as_strings(split_table_words("a\rb")), (std::vector<std::string>{"a\rb"}));
}

TEST(TableText, AppendNormalisesLineEnds) {
  // The cases cover a missing final line end, an empty text, and runs at the end and at the start.
  // A leading run is shortened to one CR LF but not removed.
  struct Case {
    std::string current;
    std::string expected;
  } cases[] = {
      {"A\n\nB", "A\r\nB\r\nNEW\r\n"},
      {"", "\r\nNEW\r\n"},
      {"A\r\n", "A\r\nNEW\r\n"},
      {"A\r\r\n\n", "A\r\nNEW\r\n"},
      {"\nA", "\r\nA\r\nNEW\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(appended_table_text(c.current, "NEW"), c.expected) << c.current;
  }
}

TEST(TableText, AppendedColumnsFollowEachLine) {
  std::vector<std::string_view> lines{"2DA V1.0", "0", "A B"};
  // An empty value still leaves the separating space, as after V1.0.
  EXPECT_EQ(appended_column_text(lines, {"", "x", "y"}),
            "2DA V1.0 \r\n0 x\r\nA B y\r\n");
  EXPECT_THROW(appended_column_text(lines, {"a", "b"}), Failure);
}

TEST(TableText, SetColumnReplacesOrAddsThePaddedWord) {
  std::vector<std::string_view> lines{"2DA V1.0", "ROW A B C", "LONGNAMEOFTWENTYCHAR X"};
  // An empty value is padded like a word, so it takes up a full column of 20 spaces.
  std::string pad = std::string(20, ' ');
  // Works for words of up to 20 characters; a longer one would make the unsigned subtraction wrap.
  // The 20-character name is therefore written out below with its single space.
  auto padded = [](std::string w) { return w + std::string(20 - w.size(), ' '); };
  std::string expected =
      // Two words, column 2: the value goes after the last word.
      padded("2DA") + padded("V1.0") + pad + "\r\n" +
      // Four words: the third is replaced.
      padded("ROW") + padded("A") + padded("K") + padded("C") + "\r\n" +
      // A word of twenty characters keeps one space after it.
      "LONGNAMEOFTWENTYCHAR " + padded("X") + padded("Z") + "\r\n";
  EXPECT_EQ(set_column_text(lines, {"", "K", "Z"}, 2), expected);
  EXPECT_THROW(set_column_text(lines, {"", ""}, 2), Failure);
}

}  // namespace
}  // namespace ulvas
