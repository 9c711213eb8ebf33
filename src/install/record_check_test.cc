/*
 * Pins down how record texts are graded and which paths count as inside the game. The first test
 * builds a whole record with the production writers, then spoils it in different ways. The second
 * runs in an install fixture, because absolute paths are compared with the current directory.
 */
#include "install/record_check.h"

#include <gtest/gtest.h>

#include "install/tp_test_support.h"

namespace ulvas {
namespace {

TEST(RecordCheck, FormatLineAndEndLineTellWholeFromDamaged) {
  const std::string head = "ULVAS TEST 1\n";
  const std::string whole = head + "a\nb\n" + record_end_line(record_crc(head + "a\nb\n"));
  std::string garbled = whole;
  // Changes the first body byte and leaves the end line intact, so only the checksum can reveal
  // it.
  garbled[head.size()] = 'x';
  struct Case {
    std::string text;
    CheckedRecord::State state;
    std::string body;
  };
  using State = CheckedRecord::State;
  // Without its last line feed the end line is not recognised and stays in the body. A format line
  // without its line feed does not count as one either.
  const std::vector<Case> cases = {
      {whole, State::kComplete, "a\nb\n"},
      {garbled, State::kDamaged, "x\nb\n"},
      {head + "a\nb\n", State::kOpen, "a\nb\n"},
      {whole.substr(0, whole.size() - 1), State::kOpen, whole.substr(head.size(), whole.size() - head.size() - 1)},
      {"a\nb\n", State::kEarlierFormat, "a\nb\n"},
      {"", State::kEarlierFormat, ""},
      {"ULVAS TEST 1", State::kEarlierFormat, "ULVAS TEST 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CheckedRecord checked = check_record(c.text, "ULVAS TEST 1");
    EXPECT_EQ(checked.state, c.state);
    EXPECT_EQ(checked.body, c.body);
  }
  EXPECT_EQ(record_end_line(0x1234abcd), "end\t1234abcd\n");
}

TEST(RecordCheck, PathsMustLieInsideTheGame) {
  testing::InstallFixture fixture;
  // The count may touch zero but not pass below it: "a/./../b/.." goes 1, 1, 0, 1, 0.
  for (const char* inside : {"override/a.itm", "OVERRIDE\\A.ITM", "a/../b", "./x", "a/./../b/.."}) {
    EXPECT_TRUE(inside_game(inside)) << inside;
  }
  for (const char* outside : {"", "../a", "override/../../a", "..\\a", "/etc/passwd", "\\x",
                              "C:\\windows\\x", "c:x", "a/../../b"}) {
    EXPECT_FALSE(inside_game(outside)) << outside;
  }
  // An absolute path is inside when its folder is the game's or below it.
  const std::string game = resolved_path(".");
  EXPECT_TRUE(inside_game(game + "/dialog.tlk"));
  // The text begins with the game's path, yet its folder resolves to the parent.
  EXPECT_FALSE(inside_game(game + "/../dialog.tlk"));
  try {
    check_inside_game("backup/0/UNINSTALL.0", "../a");
    ADD_FAILURE() << "no failure";
  } catch (const UntrustedRecord& untrusted) {
    EXPECT_EQ(untrusted.message(),
              "the record [backup/0/UNINSTALL.0] names [../a], which is not inside the game");
  }
}

}  // namespace
}  // namespace ulvas
