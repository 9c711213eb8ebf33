/*
 * Checks the two measurements taken from 2DA texts on their own, then runs ADD_KIT and ADD_MUSIC
 * as script actions on a small game and compares the resulting tables byte for byte. KitTest
 * builds the tables and keeps their original text, so an expected result is that text plus the
 * appended line. The numbers expected in the tests follow from this set-up: five strings, a last
 * kit row of 33 and a sixth WEAPPROF line with four values.
 */
#include "install/tptable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "base/failure.h"
#include "base/var.h"
#include "install/action_test_support.h"

namespace ulvas {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::CapturedRun;
using testing::table;

TEST(TableMeasures, NextRowNumberFollowsTheLastNumberedRow) {
  struct Case {
    std::string text;
    int32_t next;
  } cases[] = {
      {table({"2DA V1.0", "*", "  A B", "0 X", "33  BLADE 1"}), 34},
      {"2DA V1.0\r\n0\r\nNAME FILE\r\n98 SONG S.MUS\r\n\r\n\r\n", 99},
      {"2DA V1.0\n*\n1 a\nNAME x\n0x10\tb\nname y\n", 17},
      {"2DA V1.0\r\n*\r\n7\r\n", 8},
  };
  for (const Case& c : cases) EXPECT_EQ(next_row_number_of(c.text), c.next) << c.text;
  // The header line never counts, and the number must convert.
  for (std::string text : {"2DA V1.0", "2DA V1.0\r\n*\r\nA B\r\n", "", "x\n12abc y\n"}) {
    EXPECT_THROW(next_row_number_of(text), Failure) << text;
  }
}

TEST(TableMeasures, ColumnCountIsTheSixthLineMinusOne) {
  // Empty lines are not counted, so the sixth line is "  a b\tc d": four words, minus one, gives
  // 3. Counting the empty line would pick "5" and give 0.
  EXPECT_EQ(column_count_of("1\n2\n\n3\r\n4\n5\n  a b\tc d\n7\n"), 3);
  EXPECT_EQ(column_count_of(table({"a", "b", "c", "d", "e", "ROW"})), 0);
  EXPECT_THROW(column_count_of(table({"a", "b", "c", "d", "e"})), Failure);
  // A line of blanks does count as the sixth line, but has no word to measure.
  EXPECT_THROW(column_count_of("a\nb\nc\nd\ne\n \t \n"), Failure);
}

// A game with every table that ADD_KIT touches.
class KitTest : public testing::ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    // Five strings take the numbers 0 to 4, so the first string a kit adds becomes 5. SAY #2
    // refers to one of these.
    for (int i = 0; i < 5; ++i) builder_.add_string("string " + std::to_string(i));
    builder_.add_file("mod/blade.2da", "ABILITY TABLE");
  }

  // The tables; without `name_tables` the game lacks LUABBR.2DA and
  // 25STWEAP.2DA.
  void add_kit_tables(bool name_tables = true) {
    add_table("KITLIST", {"2DA V1.0", "*", "       ROWNAME LOWER", "0  RESERVE 0", "33  OLDKIT 1"});
    // The sixth line, SPEAR, has one value more than its neighbours, so a count of 4 shows that
    // this line was the one measured.
    add_table("WEAPPROF", {"2DA V1.0", "0", "   ID A B", "LARGE 89 1 1", "SMALL 90 0 1",
                           "SPEAR 91 1 0 1", "BOW 92 1 1"});
    if (name_tables) {
      add_table("25STWEAP", {"2DA V1.0", "*", "  A B C D E F", "ROW1 1 2 3 4 5 6", "ROW2 1"});
      add_table("LUABBR", {"2DA V1.0", "*", "LUABBR COLUMNS"});
    }
    for (const char* name : {"CLASWEAP", "ABCLASRQ", "ABDCDSRQ", "ABDCSCRQ", "ALIGNMNT",
                             "ABCLSMOD", "DUALCLAS"}) {
      add_table(name, {"2DA V1.0", "*", std::string(name) + " COLUMNS"});
    }
    // The extra tables end at different rows, 6 and 2, so their new rows must be numbered
    // separately: 7 and 3, both holding the kit's number.
    add_table("EXTRA1", {"2DA V1.0", "*", "A", "6  12"});
    add_table("EXTRA2", {"2DA V1.0", "*", "A", "1  1", "2  9"});
  }

  // The tables must be in the builder before load_game reads them. The translation gives @1 its
  // text, which the kit's last SAY needs.
  void load_kit_game(bool name_tables = true) {
    add_kit_tables(name_tables);
    load_game();
    compiler_.translations.add({{1, LocalString{"help text", "", "help text", ""}}});
  }

  void add_table(const std::string& name, const std::vector<std::string>& lines) {
    tables_[name] = table(lines);
    builder_.add_resource(name, "2DA", tables_[name]);
  }

  // ADD_KIT for BLADE with the texts written in its usual order.
  static std::string add_kit_action(const std::string& name = "BLADE",
                                    const std::string& weapprof = "1 2 3 4 5",
                                    const std::string& lower = "~blade~") {
    return "ADD_KIT ~" + name +
           "~ ~CLASWEAP LINE~ ~" + weapprof +
           "~ ~ABCLASRQ LINE~ ~ABCLSMOD LINE~ ~ABDCDSRQ LINE~ ~ABDCSCRQ LINE~ ~ALIGNMNT LINE~ "
           "~DUALCLAS LINE~ ~mod/blade.2da~ ~EXTRA1 extra2~ ~0x4000 3~ ~BL~ ~7 $~ "
           "SAY " + lower + " SAY #2 SAY @1";
  }

  std::map<std::string, std::string> tables_;
};

// Pads a word to the cell width of the rewritten 25STWEAP table. The word must not be longer than
// 20 characters, as the subtraction is unsigned and would wrap.
std::string pad(const std::string& word) { return word + std::string(20 - word.size(), ' '); }

TEST_F(KitTest, AddsTheKitToEveryTable) {
  load_kit_game();
  CapturedRun r = run(add_kit_action());
  ASSERT_EQ(r.failure, "") << r.output;
  // lower is new (5), mixed existing (2), help new (6); row 34; WEAPPROF's
  // sixth line has four values after its name.
  auto appended = [&](const std::string& name, const std::string& line) {
    return tables_[name] + line + "\r\n";
  };
  EXPECT_EQ(file("override/KITLIST.2DA"),
            appended("KITLIST", "34  BLADE 5 2 6 BLADE 4 0x4000 3"));
  EXPECT_EQ(file("override/CLASWEAP.2DA"), appended("CLASWEAP", "CLASWEAP LINE"));
  EXPECT_EQ(file("override/ABCLASRQ.2DA"), appended("ABCLASRQ", "ABCLASRQ LINE"));
  EXPECT_EQ(file("override/ABDCDSRQ.2DA"), appended("ABDCDSRQ", "ABDCDSRQ LINE"));
  EXPECT_EQ(file("override/ABDCSCRQ.2DA"), appended("ABDCSCRQ", "ABDCSCRQ LINE"));
  EXPECT_EQ(file("override/ALIGNMNT.2DA"), appended("ALIGNMNT", "ALIGNMNT LINE"));
  EXPECT_EQ(file("override/ABCLSMOD.2DA"), appended("ABCLSMOD", "ABCLSMOD LINE"));
  EXPECT_EQ(file("override/DUALCLAS.2DA"), appended("DUALCLAS", "DUALCLAS LINE"));
  EXPECT_EQ(file("override/LUABBR.2DA"), appended("LUABBR", "BLADE     BL"));
  EXPECT_EQ(file("override/EXTRA1.2DA"), appended("EXTRA1", "7  34"));
  EXPECT_EQ(file("override/extra2.2DA"), appended("EXTRA2", "3  34"));
  EXPECT_EQ(file("override/BLADE.2DA"), "ABILITY TABLE");
  EXPECT_EQ(file("override/WEAPPROF.2DA"),
            "2DA V1.0 \r\n0 \r\n   ID A B 1\r\nLARGE 89 1 1 2\r\nSMALL 90 0 1 3\r\n"
            "SPEAR 91 1 0 1 4\r\nBOW 92 1 1 5\r\n");
  // Counting from zero, cell 5 is replaced: F by the kit's name and 5 by 7. The $ for ROW2 gives
  // an empty cell, and lines too short to have a cell 5 get theirs at the end.
  EXPECT_EQ(file("override/25STWEAP.2DA"),
            pad("2DA") + pad("V1.0") + pad("") + "\r\n" + pad("*") + pad("") + "\r\n" + pad("A") +
                pad("B") + pad("C") + pad("D") + pad("E") + pad("BLADE") + "\r\n" + pad("ROW1") +
                pad("1") + pad("2") + pad("3") + pad("4") + pad("7") + pad("6") + "\r\n" +
                pad("ROW2") + pad("1") + pad("") + "\r\n");
  EXPECT_EQ(installer_.variables.substitute("kit %BLADE%"), "kit 34");

  // The sub-actions run in their fixed order, after the kit's message.
  std::vector<std::string> order = {"Adding BLADE Kit ...",  "[CLASWEAP.2DA]",
                                    "[WEAPPROF.2DA] column-wise", "[ABCLASRQ.2DA]",
                                    "[ABDCDSRQ.2DA]",        "[ABDCSCRQ.2DA]",
                                    "[ALIGNMNT.2DA]",        "Copying 1 file(s)",
                                    "[KITLIST.2DA]",         "[LUABBR.2DA]",
                                    "Set text in [25STWEAP.2DA]", "[ABCLSMOD.2DA]",
                                    "[DUALCLAS.2DA]",        "[EXTRA1.2DA]",
                                    "[extra2.2DA]",          "Added BLADE Kit\n"};
  size_t at = 0;
  for (const std::string& step : order) {
    // Each search starts behind the previous match, so a step that was logged too early is not
    // found and the test fails.
    size_t found = r.output.find(step, at);
    ASSERT_NE(found, std::string::npos) << step << "\n" << r.output;
    at = found + step.size();
  }
}

TEST_F(KitTest, MissingNameTablesAreAllowedWhileTheKitIsAdded) {
  load_kit_game(false);
  set_script(add_kit_action("NOSTW"), "ALLOW_MISSING ~OTHER.2DA~");
  CapturedRun r = run();
  ASSERT_EQ(r.failure, "") << r.output;
  // LUABBR is started from nothing, hence the line end in front, while 25STWEAP is passed over
  // with a message and not created.
  EXPECT_EQ(file("override/LUABBR.2DA"), "\r\nNOSTW     BL\r\n");
  EXPECT_EQ(file("override/25STWEAP.2DA"), "(missing)");
  EXPECT_THAT(r.output, HasSubstr("[25STWEAP.2DA]: empty or does not exist\n"));
  EXPECT_EQ(file("override/KITLIST.2DA"),
            tables_["KITLIST"] + "34  NOSTW 5 2 6 BLADE 4 0x4000 3\r\n");
  // The names of the script are back afterwards.
  EXPECT_EQ(game_.settings.may_be_missing_names, std::vector<std::string>{"OTHER.2DA"});
}

TEST_F(KitTest, TwoKitsInOneComponentGetSuccessiveRows) {
  load_kit_game();
  CapturedRun r = run(add_kit_action("FIRST") + " " + add_kit_action("SECOND"));
  ASSERT_EQ(r.failure, "") << r.output;
  std::string kitlist = file("override/KITLIST.2DA");
  // The second kit measures the tables as the first left them: row 34 leads to 35, and WEAPPROF
  // has grown from 4 values to 5. Their texts are the same, so strings 5 and 6 are used again.
  EXPECT_THAT(kitlist, HasSubstr("\r\n34  FIRST 5 2 6 BLADE 4 0x4000 3\r\n"
                                 "35  SECOND 5 2 6 BLADE 5 0x4000 3\r\n"));
  EXPECT_EQ(installer_.variables.substitute("%FIRST% %SECOND%"), "34 35");
}

TEST_F(KitTest, FailuresStopBeforeOrDuringTheTableChanges) {
  load_kit_game();
  struct Case {
    std::string action;
    std::string failure;
    std::string message;
    bool clasweap_written;
  } cases[] = {
      {add_kit_action("BADLOWER", "1 2 3 4 5", "@99"), "Failure(\"resolve\")",
       "ERROR: cannot resolve KIT lower string\n", false},
      {add_kit_action("BADPROF", "1 2 3"), "Failure(\"cannot append column-wise to WEAPPROF.2DA\")",
       "Cannot append column-wise because there are 7 lines in WEAPPROF.2DA but I was only "
       "given 5 things to append\n",
       true},
  };
  for (const Case& c : cases) {
    CapturedRun r = run(c.action);
    EXPECT_EQ(r.failure, c.failure) << c.action;
    EXPECT_THAT(r.output, HasSubstr(c.message));
    EXPECT_EQ(file("override/CLASWEAP.2DA") != "(missing)", c.clasweap_written) << c.action;
    EXPECT_EQ(file("override/KITLIST.2DA"), "(missing)");
  }
}

TEST_F(KitTest, TablesWithoutRowsOrColumnsFailWithTheirName) {
  // These override files take precedence over the tables that load_kit_game adds, and neither has
  // a numbered row.
  builder_.add_override("KITLIST.2DA", table({"2DA V1.0", "*", "NAMES ONLY"}));
  builder_.add_override("SONGLIST.2DA", table({"2DA V1.0", "*", "NAME"}));
  load_kit_game();
  CapturedRun r = run(add_kit_action());
  EXPECT_THAT(r.failure, HasSubstr("Failure"));
  EXPECT_THAT(r.output, HasSubstr("ERROR: cannot find line numbers in KITLIST.2DA\n"));
  // No tune.mus is set up here: the row number is worked out before the song file is needed, so
  // the message is about the table.
  r = run("ADD_MUSIC ~tune~ ~mod/tune.mus~");
  EXPECT_THAT(r.output, HasSubstr("ERROR: cannot find line numbers in SONGLIST.2DA\n"));
  EXPECT_EQ(file("override/SONGLIST.2DA"), table({"2DA V1.0", "*", "NAME"}));

  // CLASWEAP has three lines and therefore no sixth one. The measurement is called directly, as
  // ADD_KIT does not take it from this table.
  r = testing::capture_run([&] { column_count(*context_, "CLASWEAP.2DA"); });
  EXPECT_THAT(r.output, HasSubstr("ERROR: cannot find col numbers in CLASWEAP.2DA\n"));
  EXPECT_NE(r.failure, "");
}

TEST_F(KitTest, AddMusicNumbersTheSongAndCopiesItsFile) {
  // The blank lines at the end are dropped before the new row is added, so 99 follows directly on
  // 98.
  std::string songs = "2DA V1.0\r\n0\r\n  NAME FILE\r\n98 OLD OLD.MUS\r\n\r\n\r\n";
  builder_.add_resource("SONGLIST", "2DA", songs);
  builder_.add_file("mod/music/Tune.mus", "MUSIC BYTES");
  // Gives the game a music folder, the place the song is copied to.
  builder_.add_file("music/keep", "");
  load_game();
  CapturedRun r = run("ADD_MUSIC ~tune~ ~mod/music/Tune.mus~");
  ASSERT_EQ(r.failure, "") << r.output;
  EXPECT_EQ(file("override/SONGLIST.2DA"),
            "2DA V1.0\r\n0\r\n  NAME FILE\r\n98 OLD OLD.MUS\r\n99 tune Tune.mus\r\n");
  EXPECT_EQ(file("music/Tune.mus"), "MUSIC BYTES");
  EXPECT_EQ(installer_.variables.substitute("%tune%"), "99");
  EXPECT_THAT(r.output, HasSubstr("Adding tune Music ...\n"));
  EXPECT_THAT(r.output, HasSubstr("Added tune Music\n"));
  EXPECT_THAT(r.output, Not(HasSubstr("ERROR")));
}

}  // namespace
}  // namespace ulvas
