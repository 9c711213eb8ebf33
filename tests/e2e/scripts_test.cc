// End-to-end tests of game scripts: BAF arguments compiled into --out, BCS
// arguments and the game's scripts decompiled, and the TP2 actions that
// compile BAF files, with a broken script rolling its component back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "baf/baf_test_support.h"
#include "e2e/install_fixture.h"
#include "game/tlk.h"
#include "support/e2e_harness.h"

namespace ulvas {
namespace {

using e2e::read_file;
using e2e::RunResult;

// Tests below edit copies of this text by searching it, so "12)" has to occur once and the first
// quoted "Greeted" has to be the one in the trigger. The leading comment line leaves no trace in
// the compiled form.
constexpr const char* kGuardBaf =
    "// A guard who greets the party once.\n"
    "IF\n"
    "  See([PC])\n"
    "  !Global(\"Greeted\",\"LOCALS\",1)\n"
    "THEN\n"
    "  RESPONSE #100\n"
    "    SetGlobal(\"Greeted\",\"LOCALS\",1)\n"
    "    DisplayString(Myself,12)\n"
    "END\n";

// The exact bytes expected for kGuardBaf. The arguments "Greeted","LOCALS" become the one string
// LOCALSGreeted, Myself is the object with a 1 in its eighth place, and 12 is the first number
// after the objects of action 151. Tests cut the outer SC lines off by length and search for the
// whole action 151 block, so spacing and line ends matter.
constexpr const char* kGuardBcs =
    "SC\nCR\nCO\n"
    "TR\n2 0 0 0 0 \"\" \"\" OB\n2 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nTR\n"
    "TR\n16399 1 1 0 0 \"LOCALSGreeted\" \"\" OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nTR\n"
    "CO\nRS\nRE\n100"
    "AC\n30OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nOB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nOB\n"
    "0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n1 0 0 0 0\"LOCALSGreeted\" \"\" AC\n"
    "AC\n151OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nOB\n0 0 0 0 0 0 0 1 0 0 0 0 \"\"OB\nOB\n"
    "0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n12 0 0 0 0\"\" \"\" AC\n"
    "RE\nRS\nCR\nSC\n";

// Differs from kGuardBaf in two ways: the comment line is gone, as the compiled form does not hold
// it, and a blank line follows END.
constexpr const char* kGuardDecompiled =
    "IF\n"
    "  See([PC])\n"
    "  !Global(\"Greeted\",\"LOCALS\",1)\n"
    "THEN\n"
    "  RESPONSE #100\n"
    "    SetGlobal(\"Greeted\",\"LOCALS\",1)\n"
    "    DisplayString(Myself,12)\n"
    "END\n\n";

// The scripts GUARD and AREA are added as archive resources, not as override files, so a copy
// found in override/ comes from the run under test.
class ScriptsE2eTest : public InstallGameTest {
 protected:
  ScriptsE2eTest() {
    for (const auto& [name, text] : testing::script_ids_files()) {
      builder_.add_resource(name, "IDS", text);
    }
    builder_.add_resource("GUARD", "BCS", kGuardBcs);
    builder_.add_override("OTHER.ITM", "an item");
    builder_.add_resource("AREA", "BCS", "SC\r\nCR\r\nCO\r\nCO\r\nRS\r\nRS\r\nCR\r\nSC\r\n");
    builder_.write();
  }
};

TEST_F(ScriptsE2eTest, BafArgumentCompilesIntoOut) {
  mod("src/guard.baf", kGuardBaf);
  // The output takes the base name in upper case and drops the source folder: src/guard.baf
  // becomes out/GUARD.BCS.
  RunResult r = run({"--out", "out", "src/guard.baf"});
  EXPECT_EQ(read_file(dir_.file("out/GUARD.BCS")), kGuardBcs);
  EXPECT_NE(r.out.find("[out/GUARD.BCS] compiled from [src/guard.baf]\n"), std::string::npos)
      << r.out;
}

TEST_F(ScriptsE2eTest, BcsArgumentDecompilesAndCompilesBackToTheSameBytes) {
  RunResult r = run({"--out", "work", "guard.bcs"});
  EXPECT_EQ(read_file(dir_.file("work/GUARD.BAF")), kGuardDecompiled);
  EXPECT_NE(r.out.find("[work/GUARD.BAF] created from ["), std::string::npos) << r.out;
  // The input is the file the first run wrote, so the two runs depend on this order.
  run({"--out", "again", "work/GUARD.BAF"});
  EXPECT_EQ(read_file(dir_.file("again/GUARD.BCS")), kGuardBcs);
}

TEST_F(ScriptsE2eTest, BiffTypeBcsDecompilesEveryScriptOfTheGame) {
  RunResult r = run({"--out", "all", "--biff-type", "BCS"});
  // Comparing the whole listing also catches an extra file, such as one made for a resource of
  // another type.
  EXPECT_EQ(e2e::list_dir(dir_.file("all")), (std::vector<std::string>{"AREA.BAF", "GUARD.BAF"}));
  EXPECT_EQ(read_file(dir_.file("all/AREA.BAF")), "IF\nTHEN\nEND\n\n");
  EXPECT_EQ(r.out.find("Please specify both"), std::string::npos) << r.out;
  // With a text to search for, the option searches as before.
  RunResult search = run({"--biff-type", "BCS", "--biff-str", "Greeted"});
  EXPECT_NE(search.out.find("   GUARD.BCS in [data\\Plain.bif] matches\n"), std::string::npos)
      << search.out;
}

TEST_F(ScriptsE2eTest, UnknownNamesEndTheRunNamingFileLineAndName) {
  mod("bad.baf", "IF\n  True()\nTHEN\n  RESPONSE #1\n    Fly(Myself)\n    Wait(SOON)\nEND\n");
  RunResult r = run({"--out", "out", "bad.baf"}, "", 3);
  EXPECT_NE(r.out.find("ERROR: [bad.baf] line 5: unknown action [Fly]\n"
                       "ERROR: [bad.baf] line 6: unknown symbol [SOON]: Time of Wait takes a "
                       "number\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(e2e::file_exists(dir_.file("out/BAD.BCS")));
}

TEST_F(ScriptsE2eTest, Tp2CompilesAndExtendsFromBafAndUninstallRestores) {
  mod("mymod/guard.baf", kGuardBaf);
  mod("mymod/top.baf", "IF True() THEN RESPONSE #100 Wait(2) END\n");
  // The actions run in order: COMPILE puts the guard script in place and EXTEND_TOP then adds to
  // it. REPLACE_TEXTUALLY works on the BAF text before it is compiled, as "Wait(2)" does not occur
  // in compiled form.
  mod("mymod/mymod.tp2",
      "BACKUP ~mymod/backup~\nAUTHOR ~someone@example.com~\n"
      "BEGIN ~Scripts~\n"
      "COMPILE ~mymod/guard.baf~\n"
      "EXTEND_TOP ~guard.bcs~ ~mymod/top.baf~\n"
      "EXTEND_BOTTOM ~area.bcs~ ~mymod/top.baf~ REPLACE_TEXTUALLY ~Wait(2)~ ~Wait(3)~\n");
  std::filesystem::create_directories(dir_.path() + "/mymod/backup");
  const e2e::Snapshot before = game_files(dir_.path());
  RunResult r = run({"--yes", "mymod/mymod.tp2"});
  EXPECT_NE(r.out.find("Compiling 1 script(s) ...\n"), std::string::npos) << r.out;
  // Wait(2) in compiled form: action 63 with three empty objects, and the 2 as the first number
  // after them.
  std::string wait2 = "AC\n63OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nOB\n0 0 0 0 0 0 0 0 0 0 0 0 "
                      "\"\"OB\nOB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n2 0 0 0 0\"\" \"\" AC\n";
  // The block of top.baf without the outer SC lines, so that it can be joined to another script's
  // block. It ends without a line end, which the expectations below add.
  std::string top = "CR\nCO\nTR\n1 0 0 0 0 \"\" \"\" OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nTR\n"
                    "CO\nRS\nRE\n100" + wait2 + "RE\nRS\nCR";
  std::string guard = std::string(kGuardBcs).substr(3);  // without "SC\n"
  guard.resize(guard.size() - 4);                        // nor "\nSC\n"
  EXPECT_EQ(read_file(dir_.file("override/GUARD.BCS")), "SC\n" + top + "\n" + guard + "\nSC\n");
  // The same block for Wait(3). The searched text is 10 characters long with its line end, which
  // ties the match to the start of a line, where the action's number stands.
  std::string top3 = top;
  top3.replace(top3.find("\n2 0 0 0 0"), 10, "\n3 0 0 0 0");
  // The game's script is joined as it stands (its CR LF lines too).
  EXPECT_EQ(read_file(dir_.file("override/area.bcs")),
            "SC\nCR\r\nCO\r\nCO\r\nRS\r\nRS\r\nCR\r\n" + top3 + "\nSC\n");
  EXPECT_EQ(log_entries(), "~mymod/mymod.tp2~ #0 #0\n");

  run({"--uninstall", "mymod/mymod.tp2"});
  // Both scripts came from the archive, so restoring means that their override copies are gone
  // again.
  e2e::Snapshot after = game_files(dir_.path());
  EXPECT_TRUE(after == before) << e2e::differences(before, after);
}

// A mod's script shows texts of its TRA file: COMPILE ... USING resolves
// each @N as a D file's would be, appending a new string to DIALOG.TLK and
// reusing an existing one; an uninstall takes the script out as for D.
TEST_F(ScriptsE2eTest, CompileUsingResolvesTranslationReferencesOfBafFiles) {
  // Added after the fixture wrote the game, hence the second write(). The string must exist before
  // the install, so that @3 finds it and nothing new is appended for it.
  int32_t hello = builder_.add_string("Hello there.");
  builder_.write();
  // String numbers start at 0, so the count before the install is the number the first appended
  // string will get.
  const int32_t added = builder_.string_count();
  std::string baf = kGuardBaf;
  // The three replaced characters include the closing bracket, which "#5)" supplies again. One
  // DisplayString becomes three: a new text, an existing text and a plain string number.
  baf.replace(baf.find("12)"), 3, "@2)\n    DisplayString(Myself,@3)\n    DisplayString(Myself,#5)");
  // Only the first match changes, the one in the trigger. Where an argument is a string, @1 stands
  // for the text itself and not for a string number, so the compiled trigger stays as in
  // kGuardBcs.
  baf.replace(baf.find("\"Greeted\""), 9, "@1");
  mod("mymod/guard.baf", baf);
  mod("mymod/guard.tra", "@1 = ~Greeted~\n@2 = ~Well met, traveller.~\n@3 = ~Hello there.~\n");
  mod("mymod/mymod.tp2",
      "BACKUP ~mymod/backup~\nAUTHOR ~someone@example.com~\n"
      "BEGIN ~Greeting~\n"
      "COMPILE ~mymod/guard.baf~ USING ~mymod/guard.tra~\n");
  std::filesystem::create_directories(dir_.path() + "/mymod/backup");
  const e2e::Snapshot before = game_files(dir_.path());
  const StringTable original = parse_string_table("DIALOG.TLK", read_file(dir_.file("DIALOG.TLK")));
  run({"--yes", "mymod/mymod.tp2"});

  // Must repeat the action 151 block of kGuardBcs character for character: replace() below throws
  // if display(12) is not found there.
  auto display = [](int32_t ref) {
    return "AC\n151OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nOB\n0 0 0 0 0 0 0 1 0 0 0 0 \"\"OB\nOB\n"
           "0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n" + std::to_string(ref) + " 0 0 0 0\"\" \"\" AC\n";
  };
  std::string expected = kGuardBcs;
  expected.replace(expected.find(display(12)), display(12).size(),
                   display(added) + display(hello) + display(5));
  EXPECT_EQ(read_file(dir_.file("override/GUARD.BCS")), expected);
  StringTable installed = parse_string_table("DIALOG.TLK", read_file(dir_.file("DIALOG.TLK")));
  // One entry more, for @2 alone: @1 was used as text, @3 matched an existing string and #5 is a
  // number already.
  ASSERT_EQ(installed.size(), original.size() + 1);
  EXPECT_EQ(installed[static_cast<size_t>(added)].text, "Well met, traveller.");

  run({"--uninstall", "mymod/mymod.tp2"});
  e2e::Snapshot after = game_files(dir_.path());
  // The snapshots agree although the string table has grown, so they say nothing about DIALOG.TLK;
  // the table is compared separately below.
  EXPECT_TRUE(after == before) << e2e::differences(before, after);
  // As for D, the string table keeps its entries, the appended one with them.
  StringTable removed = parse_string_table("DIALOG.TLK", read_file(dir_.file("DIALOG.TLK")));
  ASSERT_EQ(removed.size(), installed.size());
  for (size_t i = 0; i < removed.size(); ++i) {
    EXPECT_EQ(removed[i].to_entry(), installed[i].to_entry()) << i;
  }
  // Installing again reuses that string.
  run({"--yes", "mymod/mymod.tp2"});
  // The same bytes as after the first install mean that @2 got the same string number again.
  EXPECT_EQ(read_file(dir_.file("override/GUARD.BCS")), expected);
  EXPECT_EQ(parse_string_table("DIALOG.TLK", read_file(dir_.file("DIALOG.TLK"))).size(),
            installed.size());
}

// EXTEND_BOTTOM compiles its BAF source with the translations in force:
// the language's TRA file.
TEST_F(ScriptsE2eTest, ExtendResolvesTranslationReferencesWithTheLanguagesTexts) {
  // Taken before the install, this is the number that the text of @5 will get when it is appended.
  const int32_t added = builder_.string_count();
  mod("mymod/x.baf", "IF True() THEN RESPONSE #100 DisplayString(Myself,@5) END\n");
  mod("mymod/english.tra", "@5 = ~From the language.~\n");
  mod("mymod/mymod.tp2",
      "BACKUP ~mymod/backup~\nAUTHOR ~someone@example.com~\n"
      "LANGUAGE ~English~ ~english~ ~mymod/english.tra~\n"
      "BEGIN ~Extend~\n"
      "EXTEND_BOTTOM ~area.bcs~ ~mymod/x.baf~\n");
  std::filesystem::create_directories(dir_.path() + "/mymod/backup");
  RunResult r = run({"--yes", "mymod/mymod.tp2"});
  // The game's block keeps its CR LF lines while the added block has plain LF. The script's own
  // closing SC is dropped and a new one ends the joined file.
  EXPECT_EQ(read_file(dir_.file("override/area.bcs")),
            "SC\nCR\r\nCO\r\nCO\r\nRS\r\nRS\r\nCR\r\n"
            "CR\nCO\nTR\n1 0 0 0 0 \"\" \"\" OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nTR\nCO\nRS\nRE\n100"
            "AC\n151OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nOB\n0 0 0 0 0 0 0 1 0 0 0 0 \"\"OB\nOB\n"
            "0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n" +
                std::to_string(added) + " 0 0 0 0\"\" \"\" AC\nRE\nRS\nCR\nSC\n")
      << r.out;
  StringTable strings = parse_string_table("DIALOG.TLK", read_file(dir_.file("DIALOG.TLK")));
  // With this size, added is the last index, so the lookup below stays in range.
  ASSERT_EQ(strings.size(), static_cast<size_t>(added) + 1);
  EXPECT_EQ(strings[static_cast<size_t>(added)].text, "From the language.");
}

TEST_F(ScriptsE2eTest, ABrokenBafRollsItsComponentBack) {
  struct Case {
    const char* action;
    const char* baf;
    const char* message;
  };
  const Case cases[] = {
      {"COMPILE ~mymod/x.baf~", "IF True() THEN RESPONSE #1 Fly() END\n",
       "ERROR: [mymod/x.baf] line 1: unknown action [Fly]\n"},
      {"EXTEND_BOTTOM ~guard.bcs~ ~mymod/x.baf~", "IF\n\nSee([FRIENDS]) THEN END\n",
       "ERROR: [mymod/x.baf] line 3: unknown symbol [FRIENDS] (not in EA.IDS)\n"},
  };
  // The cases share one game folder, so the second starts from what the rollback of the first left
  // behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    mod("mymod/x.baf", c.baf);
    mod("mymod/new.itm", "new item");
    // The COPY and the first COMPILE succeed before the broken action is reached, which gives the
    // rollback something to undo.
    mod("mymod/mymod.tp2", std::string("BACKUP ~mymod/backup~\nAUTHOR ~someone@example.com~\n"
                                       "BEGIN ~Broken~\n"
                                       "COPY ~mymod/new.itm~ ~override~\n"
                                       "COMPILE ~mymod/guard.baf~\n") +
                               c.action + "\n");
    mod("mymod/guard.baf", kGuardBaf);
    std::filesystem::create_directories(dir_.path() + "/mymod/backup");
    const e2e::Snapshot before = game_files(dir_.path());
    // 4 is the status of a run in which a component failed, unlike the 3 of a broken BAF argument.
    RunResult r = run({"--yes", "mymod/mymod.tp2"}, "", 4);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nERROR Installing [Broken], rolling back to previous state\n"),
              std::string::npos);
    e2e::Snapshot after = game_files(dir_.path());
    EXPECT_TRUE(after == before) << e2e::differences(before, after) << r.out;
    // A component that was rolled back must not be recorded as installed.
    EXPECT_EQ(log_entries(), "");
  }
}

// --check reads BAF files: without a game their syntax, with --game their
// names as well; and with a game the trigger and action texts of D files,
// where an unknown name is a warning.
TEST_F(ScriptsE2eTest, CheckReadsBafFilesAndTheScriptTextsOfDFiles) {
  mod("ok.baf", kGuardBaf);
  mod("names.baf", "IF\n  Sees([PC])\nTHEN\n  RESPONSE #1\n    Wait(1)\nEND\n");
  // THEN is read as the argument of True(, so the missing bracket is noticed only at END, the word
  // the message names.
  mod("syntax.baf", "IF True( THEN END\n");
  mod("x.d", "BEGIN ~X~\nIF ~True()~ THEN BEGIN a\n  SAY ~Hi.~\n"
             "  IF ~~ THEN DO ~Dance()~ EXIT\nEND\n");
  // The file with the syntax error comes last, so the lines before it show that names.baf passes
  // while its names are not looked up.
  RunResult plain = run({"--check", "ok.baf", "names.baf", "x.d", "syntax.baf"}, "", 3);
  EXPECT_NE(plain.out.find("[ok.baf] parsed\n[names.baf] parsed\n[x.d] parsed\n"
                           "ERROR: [syntax.baf] line 1: \")\" expected after the arguments, "
                           "found [END]\n"
                           "ERROR: problem parsing BAF file [syntax.baf]: "),
            std::string::npos)
      << plain.out;
  EXPECT_EQ(plain.out.find("WARNING"), std::string::npos) << plain.out;

  RunResult named = run({"--game", ".", "--check", "ok.baf", "names.baf", "x.d"}, "", 3);
  EXPECT_NE(named.out.find("[ok.baf] parsed\n"
                           "ERROR: [names.baf] line 2: unknown trigger [Sees]\n"
                           "ERROR: problem parsing BAF file [names.baf]: "),
            std::string::npos)
      << named.out;
  EXPECT_NE(named.out.find("WARNING: [x.d] line 4: unknown action [Dance] (dialogue X)\n"
                           "[x.d] parsed\n"),
            std::string::npos)
      << named.out;
  // Without names.baf only the warning about Dance is left, and this call does not pass the 3 of
  // the runs above: a warning does not fail the check.
  run({"--game", ".", "--check", "ok.baf", "x.d"});
}

}  // namespace
}  // namespace ulvas
