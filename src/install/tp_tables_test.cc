/*
 * Checks the table actions by the exact bytes they leave in the override directory and by the
 * messages they print. A test first registers archive resources and loose override files with
 * builder_, then calls load_game, and after that runs actions, either as script text through run
 * or as a ready-made Tp2Action through run_action, which is how SetCol is reached here. The
 * CapturedRun holds the failure text, empty on success, and the console output; a file that was
 * not written reads as "(missing)".
 */
#include "install/tp_tables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "install/action_test_support.h"

namespace ulvas {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::CapturedRun;
using testing::table;

class TablesTest : public testing::ActionTest {};

TEST_F(TablesTest, AppendWritesTheGameTableWithNormalisedLineEnds) {
  // The blank line is dropped on writing, and B, which has no line end, gets one, so that NEW
  // starts on a line of its own.
  builder_.add_resource("BLANKS", "2DA", "A\n\nB");
  builder_.add_resource("SHADOWED", "2DA", "ARCHIVE\r\n");
  // The loose copy differs from the archive's, so the result shows which of the two was read.
  builder_.add_override("SHADOWED.2DA", "LOOSE");
  load_game();
  // ALLOW_MISSING spells the absent table in lower case and the action in upper case, so the
  // permission has to match without regard to case.
  CapturedRun r = run(
      "APPEND ~blanks.2da~ ~NEW~ "
      "APPEND ~SHADOWED.2DA~ ~NEW~ "
      "APPEND ~ABSENT.2DA~ ~NEW~",
      "ALLOW_MISSING ~absent.2da~");
  ASSERT_EQ(r.failure, "") << r.output;
  // The file is written under the name as given.
  EXPECT_EQ(file("override/blanks.2da"), "A\r\nB\r\nNEW\r\n");
  EXPECT_EQ(file("override/SHADOWED.2DA"), "LOOSE\r\nNEW\r\n");
  // An allowed missing table counts as empty text, which still yields one empty line before the
  // new one.
  EXPECT_EQ(file("override/ABSENT.2DA"), "\r\nNEW\r\n");
  EXPECT_THAT(r.output, HasSubstr("Appending game text ...\n"));
  EXPECT_THAT(r.output, HasSubstr("Appended text to [blanks.2da]\n"));
}

TEST_F(TablesTest, AppendToAMissingTableThatIsNotAllowedFails) {
  load_game();
  CapturedRun r = run("APPEND ~ABSENT.2DA~ ~NEW~");
  EXPECT_THAT(r.failure, HasSubstr("ABSENT.2DA not found"));
  EXPECT_EQ(file("override/ABSENT.2DA"), "(missing)");
}

TEST_F(TablesTest, AppendConditionsStopTheActionWithoutFailing) {
  struct Case {
    std::string conditions;
    bool written;
    std::string log;
  } cases[] = {
      {"IF ~ROW~", true,
       "May append [NEWLINE123...] to [T0.2DA] because it DOES contain [ROW]\n"},
      {"IF ~XYZ~", false,
       "Not appending [NEWLINE123...] to [T1.2DA] because it does NOT contain [XYZ]\n"},
      {"UNLESS ~XYZ~", true,
       "May append [NEWLINE123...] to [T2.2DA] because it does NOT contain [XYZ]\n"},
      {"UNLESS ~ROW~", false,
       "Not appending [NEWLINE123...] to [T3.2DA] because it DOES contains [ROW]\n"},
      {"IF_SIZE_IS 15", true, ""},
      {"IF_SIZE_IS 0x0e", false, ""},
      {"UNLESS ~XYZ~ IF ~QQQ~ IF ~ROW~", false,
       "May append [NEWLINE123...] to [T6.2DA] because it does NOT contain [XYZ]\n"
       "Not appending [NEWLINE123...] to [T6.2DA] because it does NOT contain [QQQ]\n"},
  };
  // This is 15 bytes, 8 + 2 for the first line and 3 + 2 for the second, so IF_SIZE_IS 15 holds
  // and 0x0e, which is 14, does not.
  const std::string current = "2DA V1.0\r\nROW\r\n";
  // A table per case keeps the override file written by one case from being read as the current
  // text of the next.
  for (size_t i = 0; i < std::size(cases); ++i) {
    builder_.add_resource("T" + std::to_string(i), "2DA", current);
  }
  load_game();
  open_log();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    std::string name = "T" + std::to_string(i) + ".2DA";
    // The log grows over the whole loop; remembering its length lets a case look at its own
    // messages alone.
    size_t before = log_text().size();
    CapturedRun r = run("APPEND ~" + name + "~ ~NEWLINE12345~ " + c.conditions);
    EXPECT_EQ(r.failure, "") << c.conditions;
    std::string log = log_text().substr(before);
    std::string expected_file = c.written ? current + "NEWLINE12345\r\n" : "(missing)";
    EXPECT_EQ(file("override/" + name), expected_file) << c.conditions;
    if (c.log.empty()) {
      EXPECT_THAT(log, Not(HasSubstr("May append"))) << c.conditions;
      EXPECT_THAT(log, Not(HasSubstr("Not appending"))) << c.conditions;
    } else {
      EXPECT_THAT(log, HasSubstr(c.log)) << c.conditions;
    }
  }
}

TEST_F(TablesTest, AppendColAddsOneValuePerLine) {
  // Without the blank line the table has four lines, matching the four values "$", "x", "$" and
  // "y". A "$" adds nothing but the separating space, hence "2DA V1.0 ", and the spacing inside a
  // line is kept.
  builder_.add_resource("PROF", "2DA", "2DA V1.0\n0\n\n   A  B\r\nROW 1 2");
  load_game();
  CapturedRun r = run("APPEND_COL ~PROF.2DA~ ~$ x  $ y~");
  ASSERT_EQ(r.failure, "") << r.output;
  EXPECT_EQ(file("override/PROF.2DA"), "2DA V1.0 \r\n0 x\r\n   A  B \r\nROW 1 2 y\r\n");
  EXPECT_THAT(r.output, HasSubstr("Appending game text column-wise ...\n"));
  EXPECT_THAT(r.output, HasSubstr("Appended text to [PROF.2DA] column-wise\n"));
}

TEST_F(TablesTest, AppendColCountMismatchFailsAndWritesNothing) {
  builder_.add_resource("PROF", "2DA", table({"2DA V1.0", "0", "A B", "ROW 1 2"}));
  load_game();
  CapturedRun r = run("APPEND_COL ~PROF.2DA~ ~a b c~");
  EXPECT_EQ(r.failure, "Failure(\"cannot append column-wise to PROF.2DA\")");
  EXPECT_THAT(r.output, HasSubstr("Cannot append column-wise because there are 4 lines in "
                                  "PROF.2DA but I was only given 3 things to append\n"));
  EXPECT_EQ(file("override/PROF.2DA"), "(missing)");
}

TEST_F(TablesTest, AppendColOnAnEmptyTableOrUnmetConditionIsNoFailure) {
  builder_.add_override("EMPTY.2DA", "");
  builder_.add_resource("EMPTY", "2DA", "");
  builder_.add_resource("PROF", "2DA", table({"2DA V1.0", "0"}));
  load_game();
  open_log();
  // The four actions share one run, so an action that writes nothing must also let the next one go
  // on. PROF has two lines and is given two values: the counts agree, and the conditions alone
  // keep it from being written.
  CapturedRun r = run(
      "APPEND_COL ~EMPTY.2DA~ ~a~ "
      "APPEND_COL ~ABSENT.2DA~ ~a~ "
      "APPEND_COL ~PROF.2DA~ ~a b~ IF ~XYZ~ "
      "APPEND_COL ~PROF.2DA~ ~a b~ UNLESS ~V1.0~",
      "ALLOW_MISSING ~ABSENT.2DA~");
  EXPECT_EQ(r.failure, "") << r.output;
  std::string log = log_text();
  EXPECT_THAT(log, HasSubstr("[EMPTY.2DA]: empty or does not exist\n"));
  EXPECT_THAT(log, HasSubstr("[ABSENT.2DA]: empty or does not exist\n"));
  EXPECT_THAT(log, HasSubstr("Not appending cols to [PROF.2DA] because it does NOT contain [XYZ]\n"));
  EXPECT_THAT(log, HasSubstr("Not appending cols to [PROF.2DA] because it DOES contains [V1.0]\n"));
  EXPECT_EQ(file("override/PROF.2DA"), "(missing)");
  EXPECT_EQ(file("override/ABSENT.2DA"), "(missing)");
}

TEST_F(TablesTest, SetColReplacesOneColumnOfEveryLine) {
  builder_.add_resource("STWEAP", "2DA", table({"2DA V1.0", "*", "A B C", "ROW 1 2 3"}));
  load_game();
  // Columns count from 0, so column 2 of "ROW 1 2 3" is the 2, which becomes 9. The first two
  // lines have no such column and get their value after the last one they have.
  CapturedRun r = run_action(Tp2Action::SetCol{"STWEAP.2DA", {"", "", "K", "9"}, 2});
  ASSERT_EQ(r.failure, "") << r.output;
  // Fills a word up to 20 characters, "ROW" with 17 spaces. The subtraction is unsigned, so a word
  // must not be longer than 20.
  auto pad = [](std::string w) { return w + std::string(20 - w.size(), ' '); };
  EXPECT_EQ(file("override/STWEAP.2DA"),
            pad("2DA") + pad("V1.0") + pad("") + "\r\n" +  // too short: added
                pad("*") + pad("") + "\r\n" +
                pad("A") + pad("B") + pad("K") + "\r\n" +  // replaced
                pad("ROW") + pad("1") + pad("9") + pad("3") + "\r\n");
  EXPECT_THAT(r.output, HasSubstr("Setting game text column-wise ...\n"));
  EXPECT_THAT(r.output, HasSubstr("Set text in [STWEAP.2DA] column-wise\n"));
}

TEST_F(TablesTest, SetColMismatchFailsAndMissingTableIsSkipped) {
  builder_.add_resource("STWEAP", "2DA", table({"2DA V1.0", "*"}));
  load_game();
  // There is no script text to carry ALLOW_MISSING here, so the permission is put straight into
  // the game's settings.
  game_.settings.may_be_missing_names = {"ABSENT.2DA"};
  CapturedRun r = run_action(Tp2Action::SetCol{"STWEAP.2DA", {"a"}, 1});
  EXPECT_EQ(r.failure, "Failure(\"cannot set column-wise to STWEAP.2DA\")");
  EXPECT_THAT(r.output, HasSubstr("Cannot set column-wise because there are 2 lines in STWEAP.2DA "
                                  "but I was only given 1 things to append\n"));
  EXPECT_EQ(file("override/STWEAP.2DA"), "(missing)");

  r = run_action(Tp2Action::SetCol{"ABSENT.2DA", {"a"}, 1});
  // One value against no lines would be a mismatch; the empty table is passed over before the
  // counts matter.
  EXPECT_EQ(r.failure, "");
  EXPECT_THAT(r.output, HasSubstr("[ABSENT.2DA]: empty or does not exist\n"));
}

}  // namespace
}  // namespace ulvas
