// End-to-end tests of STRING_SET naming its target by text: the text is
// looked up in the string table as the run has left it so far, whether an
// earlier STRING_SET changed it, an earlier component added it, or a
// removal earlier in the run put it back, in both TP2 languages.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "game/tlk.h"
#include "support/e2e_harness.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

using e2e::RunResult;

// A run of the program: its answers and what it must print and end with.
struct RunStep {
  const char* answers;
  int exit_code;
  const char* printed;  // a part of its output
};

struct StringSetCase {
  const char* what;
  const char* components;  // the TP2 file after its header
  std::vector<RunStep> runs;
  // The texts of the male table after the last run, from entry 0.
  std::vector<std::string> texts;
};

class StringSetByTextTest : public ::testing::TestWithParam<bool> {
 protected:
  // `newer` reads each component in the language of today's mods (a
  // variable set first makes the file one of it).
  static std::string tp2(const char* components, bool newer) {
    const std::string body =
        newer ? std::regex_replace(components, std::regex("(BEGIN ~[^~]*~\n)"),
                                   "$1OUTER_SET newer = 1\n")
              : std::string(components);
    return "BACKUP ~mod/backup~\nAUTHOR ~a~\n" + body;
  }
};

TEST_P(StringSetByTextTest, FindsTheTextAsTheRunLeftIt) {
  // Each first looks a text up, so that the string table's index of texts
  // exists before the change under test.
  const StringSetCase cases[] = {
      {"changed earlier in the same component",
       "BEGIN ~A~\nSTRING_SET ~zero~ ~Changed~\nSTRING_SET ~Changed~ ~Again~\n",
       {{"Y\n", 0, "SUCCESSFULLY INSTALLED [A]"}},
       {"Again", "one", "two"}},
      {"changed twice, found by its latest text only",
       "BEGIN ~A~\nSTRING_SET ~zero~ ~Changed~\nSTRING_SET ~Changed~ ~Again~\n"
       "STRING_SET ~Changed~ ~Never~\n",
       {{"Y\nN\n", 4, "ERROR: Cannot find string [Changed]"}},
       {"zero", "one", "two"}},
      {"changed in an earlier component",
       "BEGIN ~A~\nSTRING_SET ~one~ ~Changed~\nBEGIN ~B~\nSTRING_SET ~Changed~ ~Again~\n",
       {{"Y\nY\n", 0, "SUCCESSFULLY INSTALLED [B]"}},
       {"zero", "Again", "two"}},
      {"made equal to another text: both entries",
       "BEGIN ~A~\nSTRING_SET ~zero~ ~two~\nBEGIN ~B~\nSTRING_SET ~two~ ~Both~\n",
       {{"Y\nY\n", 0, "SUCCESSFULLY INSTALLED [B]"}},
       {"Both", "one", "Both"}},
      {"added earlier in the same component",
       "BEGIN ~A~\nSTRING_SET ~one~ ~1~\nCOPY_EXISTING ~sword.itm~ ~override~ SAY 0x8 ~Added~\n"
       "STRING_SET ~Added~ ~Again~\n",
       {{"Y\n", 0, "SUCCESSFULLY INSTALLED [A]"}},
       {"zero", "1", "two", "Again"}},
      {"added in an earlier component",
       "BEGIN ~A~\nSTRING_SET ~one~ ~1~\nCOPY_EXISTING ~sword.itm~ ~override~ SAY 0x8 ~Added~\n"
       "BEGIN ~B~\nSTRING_SET ~Added~ ~Again~\n",
       {{"Y\nY\n", 0, "SUCCESSFULLY INSTALLED [B]"}},
       {"zero", "1", "two", "Again"}},
      {"put back by a removal earlier in the run",
       "BEGIN ~Look~\nSTRING_SET ~two~ ~2~\nBEGIN ~A~\nSTRING_SET ~1~ ~Changed~\n"
       "BEGIN ~B~\nSTRING_SET ~one~ ~Again~\n",
       {{"N\nY\nN\n", 0, "SUCCESSFULLY INSTALLED [A]"},
        {"Y\nU\nY\n", 0, "SUCCESSFULLY INSTALLED [B]"}},
       {"zero", "Again", "2"}},
      {"taken away by a removal earlier in the run",
       "BEGIN ~Look~\nSTRING_SET ~two~ ~2~\nBEGIN ~A~\nSTRING_SET ~1~ ~Changed~\n"
       "BEGIN ~B~\nSTRING_SET ~Changed~ ~Again~\n",
       {{"N\nY\nN\n", 0, "SUCCESSFULLY INSTALLED [A]"},
        {"Y\nU\nY\nN\n", 4, "ERROR: Cannot find string [Changed]"}},
       {"zero", "one", "2"}},
  };
  for (const StringSetCase& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::TempDir dir;
    testing::GameBuilder game(dir.path());
    for (const char* text : {"zero", "one", "two"}) game.add_string(text);
    game.add_resource("SWORD", "ITM", "ITM V1  " + std::string(0x72 - 8, '\0'));
    game.write();
    e2e::write_file(dir.file("mod/mod.tp2"), tp2(c.components, GetParam()));
    for (const RunStep& run : c.runs) {
      e2e::RunOptions options;
      options.working_dir = dir.path();
      options.args = {"mod/mod.tp2"};
      options.input = run.answers;
      RunResult r = e2e::run_ulvas(options);
      EXPECT_EQ(r.exit_code, run.exit_code) << r.out << r.err;
      EXPECT_NE(r.out.find(run.printed), std::string::npos) << r.out;
    }
    StringTable table = parse_string_table("DIALOG.TLK", e2e::read_file(dir.file("DIALOG.TLK")));
    std::vector<std::string> texts;
    for (size_t i = 0; i < table.size(); ++i) texts.emplace_back(table[i].text);
    EXPECT_EQ(texts, c.texts);
  }
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, StringSetByTextTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Newer" : "Older");
                         });

}  // namespace
}  // namespace ulvas
