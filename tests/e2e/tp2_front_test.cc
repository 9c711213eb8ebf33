// End-to-end tests of the TP2 front end's own options: --check parses the
// files it is given and runs nothing; --list-components(-json) lists a
// mod's components without installing anything. Neither needs a game.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e_harness.h"

namespace ulvas {
namespace {

using e2e::RunOptions;
using e2e::RunResult;

// Runs the program in a temporary folder that holds just the files a test has written, then
// compares its exit code and its output, mostly to the byte. The tests write their inputs with
// file(), start the program with run() and judge the result themselves, because some of them
// expect success (0) and others failure (3). The version line opens the expected output of the
// runs whose text is compared from its start.
const std::string kVersionLine = "[ulvas] Ulvas version 79\n";

class Tp2FrontTest : public ::testing::Test {
 protected:
  void file(const std::string& relative, const std::string& bytes) {
    e2e::write_file(dir_.file(relative), bytes);
  }

  RunResult run(std::vector<std::string> args) {
    RunOptions options;
    // Paths in the arguments are relative to this folder, so the names the program prints, such as
    // [m/older.tp2], do not depend on where the temporary folder lies.
    options.working_dir = dir_.path();
    options.args = std::move(args);
    options.env = {{"TERM", "xterm"}};
    options.program_name = "ulvas";
    RunResult result = e2e::run_ulvas(options);
    EXPECT_FALSE(result.timed_out);
    return result;
  }

  e2e::TempDir dir_;
};

TEST_F(Tp2FrontTest, CheckParsesEveryKindOfFileWithoutAGame) {
  file("m/older.tp2", "BACKUP ~m/backup~ AUTHOR ~me~\nBEGIN ~One~ COPY ~a~ ~b~\n");
  // Running this would need sw1h01.itm from a game, which is not there; parsing it must not. The
  // two files it includes are also given to --check on their own.
  file("m/setup-newer.tp2",
       "BACKUP ~m/backup~ AUTHOR ~me~ VERSION ~v1~\n"
       "ALWAYS INCLUDE ~m/lib.tpa~ END\n"
       "BEGIN ~One~ LABEL one\n"
       "  LAF double INT_VAR n = 2 RET n END\n"
       "  COPY_EXISTING ~sw1h01.itm~ ~override~ PATCH_INCLUDE ~m/fix.tpp~ BUT_ONLY\n");
  file("m/lib.tpa",
       "DEFINE_ACTION_FUNCTION double INT_VAR n = 0 RET n BEGIN OUTER_SET n = n * 2 END\n");
  file("m/lib.tph", "OUTER_SPRINT name ~x~\n");
  file("m/fix.tpp", "READ_LONG 0x64 off WRITE_LONG off THIS BOR BIT2\n");
  file("m/x.d", "BEGIN x\nIF ~~ THEN BEGIN a SAY ~Hi~ IF ~~ THEN EXIT END\n");
  file("m/x.tra", "@1 = ~Hi~\n");
  RunResult r = run({"--check", "m/older.tp2", "m/setup-newer.tp2", "m/lib.tpa", "m/lib.tph",
                     "m/fix.tpp", "m/x.d", "m/x.tra"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out, kVersionLine +
                       "[m/older.tp2] parsed\n"
                       "[m/setup-newer.tp2] parsed\n"
                       "[m/lib.tpa] parsed\n"
                       "[m/lib.tph] parsed\n"
                       "[m/fix.tpp] parsed\n"
                       "[m/x.d] parsed\n"
                       "[m/x.tra] parsed\n");
  // Nothing was run: no log, no backup folder, no game files.
  EXPECT_FALSE(e2e::file_exists(dir_.file("Ulvas.log")));
  EXPECT_FALSE(e2e::file_exists(dir_.file("m/backup")));
}

TEST_F(Tp2FrontTest, CheckPrintsEachErrorAndFailsWithThree) {
  file("bad.tpa", "OUTER_SET x = 1\nPRINT\n");
  // Columns count from 1 and include both ends: after two spaces, ACTION_IF fills columns 3 to 11,
  // so THEN, found where a condition should be, is reported as 13-16.
  file("bad.tp2", "BACKUP ~b~ AUTHOR ~a~\nBEGIN ~c~\n  ACTION_IF THEN BEGIN END\n");
  file("lex.tpp", "SET x = 1 ` \n");
  // A surplus END is only a warning: the file is still reported as parsed.
  file("warned.tpa", "PRINT ~x~\nEND\n");
  file("bad.d", "BEGIN x\nIF ~~ THEN BEGIN a SAY\n");
  file("script.baf", "IF True() THEN RESPONSE #100 Continue() END\n");
  // missing.tpa is never written, to get the loading error. Good files stand after bad ones, which
  // shows that checking goes on after a failure. bad.d comes last so that everything before its
  // report can be compared as one fixed prefix.
  RunResult r = run({"--check", "bad.tpa", "bad.tp2", "lex.tpp", "missing.tpa", "warned.tpa",
                     "script.baf", "bad.d"});
  EXPECT_EQ(r.exit_code, 3);
  const std::string before_d =
      kVersionLine +
      "[bad.tpa] PARSE ERROR at line 2 column 1-5\nNear Text: PRINT\n"
      "\tsyntax error: expected a string (PRINT s)\n"
      "ERROR: problem parsing TPA file [bad.tpa]: Parsing.Parse_error\n"
      "[bad.tp2] PARSE ERROR at line 3 column 13-16\nNear Text: THEN\n"
      "\tsyntax error: expected an expression\n"
      "ERROR: problem parsing TP file [bad.tp2]: Parsing.Parse_error\n"
      "[lex.tpp] LEXER ERROR at line 1 column 11-11\nNear Text: `\n\tinvalid character [`]\n"
      "ERROR: problem parsing TPP file [lex.tpp]: Parsing.Parse_error\n"
      "ERROR: problem loading TPA file [missing.tpa]: Sys_error(\"missing.tpa: No such file or "
      "directory\")\n"
      "WARNING: [warned.tpa] line 2: one END too many at the end of the file\n"
      "[warned.tpa] parsed\n"
      "[script.baf] parsed\n";
  // This has to be an ASSERT: if the output were shorter than before_d, the substr below would
  // throw std::out_of_range.
  ASSERT_EQ(r.out.substr(0, before_d.size()), before_d);
  // The D parser's own report, then the failure as a D input's.
  std::string d_part = r.out.substr(before_d.size());
  EXPECT_EQ(d_part.rfind("[bad.d] PARSE ERROR at line ", 0), 0u) << d_part;
  EXPECT_NE(d_part.find("ERROR: problem parsing D file [bad.d]: Parsing.Parse_error\n"),
            std::string::npos);
}

// A mod of the newer language: designated numbers, labels, groups and
// subcomponents, names from the chosen language's translation file.
TEST_F(Tp2FrontTest, ListComponentsInBothFormsAndLanguages) {
  // Only the first component has a designated number. The others take their position counted from
  // 0, so the list reads 10, 1, 2 and does not go on from 10.
  file("mymod/setup-mymod.tp2",
       "BACKUP ~mymod/backup~ AUTHOR ~me~ VERSION ~v2~\n"
       "LANGUAGE ~English~ english ~%MOD_FOLDER%/tra/%LANGUAGE%/setup.tra~\n"
       "LANGUAGE ~Deutsch~ german ~mymod/tra/german/setup.tra~\n"
       "BEGIN @1 DESIGNATED 10 LABEL mymod-first GROUP @9\n"
       "BEGIN @2 SUBCOMPONENT @3 (GAME_IS ~bg2~) GROUP ~Tweaks~\n"
       "BEGIN ~Plain \"quoted\" name~\n");
  file("mymod/tra/english/setup.tra", "@1 = ~First~ @2 = ~Small~ @3 = ~Size~ @9 = ~Main~\n");
  // @9 is left out here, so the German list shows the bare "@9" as the group instead of falling
  // back on the English "Main".
  file("mymod/tra/german/setup.tra", "@1 = ~Erste~ @2 = ~Klein~ @3 = ~Größe~\n");
  RunResult text = run({"--list-components", "mymod/setup-mymod.tp2"});
  EXPECT_EQ(text.exit_code, 0);
  // The columns are number, label, name, group and subcomponent. A missing value leaves its column
  // empty but keeps the tab.
  EXPECT_EQ(text.out, kVersionLine +
                          "10\tmymod-first\tFirst\tMain\t\n"
                          "1\t\tSmall\tTweaks\tSize\n"
                          "2\t\tPlain \"quoted\" name\t\t\n");
  // Languages count from 0, so 1 is Deutsch; the run above, without the option, uses English.
  RunResult json = run({"--list-components-json", "mymod/setup-mymod.tp2", "--language", "1"});
  EXPECT_EQ(json.exit_code, 0);
  EXPECT_EQ(json.out, kVersionLine +
                          "[\n"
                          "  {\"number\": 10, \"label\": \"mymod-first\", \"name\": \"Erste\", "
                          "\"group\": \"@9\", \"subcomponent\": null},\n"
                          "  {\"number\": 1, \"label\": null, \"name\": \"Klein\", "
                          "\"group\": \"Tweaks\", \"subcomponent\": \"Größe\"},\n"
                          "  {\"number\": 2, \"label\": null, \"name\": \"Plain \\\"quoted\\\" "
                          "name\", \"group\": null, \"subcomponent\": null}\n"
                          "]\n");
  EXPECT_FALSE(e2e::file_exists(dir_.file("Ulvas.log")));
}

// A file of the older grammar keeps its reading: components are numbered
// by position; --textout gives the list without the version line.
TEST_F(Tp2FrontTest, ListComponentsOfAnOlderFile) {
  file("old/old.tp2",
       "BACKUP ~old/backup~ AUTHOR ~me~\nLANGUAGE ~English~ english ~old/setup.tra~\n"
       "BEGIN @1 COPY ~a~ ~b~\nBEGIN ~Second~\n");
  file("old/setup.tra", "@1 = ~First~\n");
  RunResult r = run({"--textout", "list.txt", "--list-components", "old/old.tp2"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kVersionLine);
  EXPECT_EQ(e2e::read_file(dir_.file("list.txt")), "0\t\tFirst\t\t\n1\t\tSecond\t\t\n");

  // The condition of ACTION_IF is missing, so listing fails with the same exit code as --check
  // does for a file it cannot parse.
  file("broken.tp2", "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ ACTION_IF BEGIN END\n");
  RunResult broken = run({"--list-components", "broken.tp2"});
  EXPECT_EQ(broken.exit_code, 3);
  EXPECT_NE(broken.out.find("[broken.tp2] PARSE ERROR at line 1"), std::string::npos) << broken.out;
}

}  // namespace
}  // namespace ulvas
