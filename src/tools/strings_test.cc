/*
 * Runs showing, searching, appending and merging against small string tables built in memory, and
 * checks the exact console text or the state left in the context. A test first installs its tables
 * through the fixture, which also sets the number the next queued string gets. The merge tests
 * additionally write table files into the fixture's temporary directory. Because gtest builds a
 * new fixture object per test, no table or queued string carries over from one test to the next.
 */
#include "tools/strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "dcompile/translation.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

using ::ulvas::testing::MemoryStream;
using ::ulvas::testing::TempDir;

// Sets text and sound alone; a test that needs other field values, such as the flags and volume in
// the merge test, assigns them afterwards.
StringEntry entry(std::string text, std::string sound = "") {
  StringEntry e;
  e.text = std::move(text);
  e.sound = std::move(sound);
  return e;
}

class StringsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The merge tests name small.tlk and bad.tlk without a directory and do not change the working
    // directory, so those names have to be found through these settings.
    context_.settings.search_dirs = {dir_.path()};
    context_.game_dir = dir_.path();
  }

  void use_tables(std::vector<StringEntry> male,
                  std::optional<std::vector<StringEntry>> female = std::nullopt) {
    context_.male_table = std::move(male);
    context_.female_table = std::move(female);
    // New strings are numbered from here, so the number must equal the size of the table just
    // installed: with one entry, the first queued string becomes 1.
    translations_.strings().set_next_number(static_cast<int32_t>(context_.male_table.size()));
  }

  TempDir dir_;
  GameContext context_;
  Translations translations_;
};

TEST_F(StringsTest, ShowStringsInTheOrderGiven) {
  // The two tables differ in entry 1 alone, so that number prints a MALE and a FEMALE line while 3
  // prints one.
  use_tables({entry("zero"), entry("one", "SND"), entry("two"), entry("three")},
             std::vector<StringEntry>{entry("zero"), entry("eins", "SND"), entry("two"),
                                      entry("three")});
  MemoryStream out;
  // With four entries the valid numbers are 0 to 3; -1 and 4 lie just outside on either side and
  // print a placeholder instead of failing.
  show_strings(context_, {3, 1, -1, 4}, out.get());
  EXPECT_EQ(out.text(),
            "String #3 is ~three~\n"
            "String #1 is ~one~ [SND] (MALE)\nString #1 is ~eins~ [SND] (FEMALE)\n"
            "String #-1 is <Invalid Strref -1>\n"
            "String #4 is <Invalid Strref 4>\n");
}

TEST_F(StringsTest, ShowStringsWithoutAFemaleTable) {
  use_tables({entry("zero")});
  MemoryStream out;
  show_strings(context_, {0}, out.get());
  EXPECT_EQ(out.text(), "String #0 is ~zero~\n");
}

TEST_F(StringsTest, FindStringsSearchesTextsCaseInsensitively) {
  // Entry 1 has the word in its sound only and must not be found, which shows that sounds take no
  // part in the search.
  use_tables({entry("Say hello"), entry("nothing", "HELLO"), entry("HeLLo there"), entry("bye")});
  MemoryStream out;
  find_strings(context_, {"hello"}, out.get());
  EXPECT_EQ(out.text(), "String #0 is ~Say hello~\nString #2 is ~HeLLo there~\n");

  MemoryStream several;
  // The escaped bar separates alternatives, so the second pattern finds entry 2 through its right
  // half. Entry 2 is printed before entry 3 although the pattern for 3 comes first: the table's
  // order counts, not that of the patterns.
  find_strings(context_, {"^by", "x\\|there"}, several.get());
  EXPECT_EQ(several.text(), "String #2 is ~HeLLo there~\nString #3 is ~bye~\n");

  MemoryStream all;
  find_strings(context_, {""}, all.get());
  EXPECT_EQ(all.text(),
            "String #0 is ~Say hello~\nString #1 is ~nothing~ [HELLO]\n"
            "String #2 is ~HeLLo there~\nString #3 is ~bye~\n");

  MemoryStream none;
  find_strings(context_, {}, none.get());
  EXPECT_EQ(none.text(), "");
}

TEST_F(StringsTest, AppendQueuesEachNewTextOnce) {
  use_tables({entry("old")}, std::vector<StringEntry>{entry("old")});
  // Four texts give two queued strings: "old" is reused from the table, and the second "new"
  // resolves to the one already queued.
  append_new_strings(translations_, context_, {"new", "old", "new", "other"});
  const auto& entries = translations_.strings().entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], (StringsToAdd::Entry{LocalString{"new", "", "new", ""}, 1}));
  EXPECT_EQ(entries[1].second, 2);
  // The tables themselves change only when the strings are committed.
  EXPECT_EQ(context_.male_table.size(), 1u);
  EXPECT_FALSE(context_.male_modified);
}

TEST_F(StringsTest, AppendDoesNotReuseAnEntryWhoseFemaleTextDiffers) {
  // The male text matches entry 0, but the literal's female text is "same" where the table has
  // "anders". Reusing the entry would change what the female form says, so one string is queued.
  use_tables({entry("same")}, std::vector<StringEntry>{entry("anders")});
  append_new_strings(translations_, context_, {"same"});
  EXPECT_EQ(translations_.strings().size(), 1u);
}

TEST_F(StringsTest, MergeReplacesTheCommonEntries) {
  use_tables({entry("a"), entry("b"), entry("c")});
  StringEntry first = entry("A", "SA");
  first.flags = 3;
  first.volume = 7;
  ::ulvas::testing::write_file_in(dir_.path(), "small.tlk",
                                  ::ulvas::testing::tlk_image({first, entry("B")}));
  ::ulvas::testing::write_file_in(
      dir_.path(), "big.tlk",
      ::ulvas::testing::tlk_image({entry("1"), entry("2"), entry("3"), entry("4"), entry("5")}));
  ::testing::internal::CaptureStdout();
  // Two entries over a table of three replace min(2, 3) = 2 of them, so "c" survives at index 2.
  merge_string_tables(context_, {"small.tlk"});
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(context_.male_table.size(), 3u);
  EXPECT_EQ(context_.male_table[0], first);
  EXPECT_EQ(context_.male_table[1].text, "B");
  EXPECT_EQ(context_.male_table[2].text, "c");
  EXPECT_TRUE(context_.male_modified);

  ::testing::internal::CaptureStdout();
  // Five entries over three replace min(5, 3) = 3; the surplus is dropped and the table does not
  // grow. This call passes a full path instead of a bare name.
  merge_string_tables(context_, {dir_.path() + "/big.tlk"});
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(context_.male_table.size(), 3u);
  EXPECT_EQ(context_.male_table[2].text, "3");
}

TEST_F(StringsTest, MergeOfSomethingThatIsNotAStringTableFails) {
  use_tables({entry("a")});
  ::ulvas::testing::write_file_in(dir_.path(), "bad.tlk", "not a table");
  ::testing::internal::CaptureStdout();
  try {
    merge_string_tables(context_, {"bad.tlk"});
    // Reached only when the merge returns normally, which would otherwise let the test pass
    // without checking a message.
    ADD_FAILURE();
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.message(), "not a valid TLK file (wrong sig)");
  }
  EXPECT_THROW(merge_string_tables(context_, {"missing.tlk"}), Failure);
  ::testing::internal::GetCapturedStdout();
  // Checked after both failures: neither the unparsable table nor the absent one may mark the male
  // table as modified or alter its entry.
  EXPECT_FALSE(context_.male_modified);
  EXPECT_EQ(context_.male_table[0].text, "a");
}

}  // namespace
}  // namespace ulvas
