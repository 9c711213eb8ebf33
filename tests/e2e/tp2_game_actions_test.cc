// End-to-end tests of the newer TP2 language's actions on the game's
// tables, its string table and its installed components (COPY_KIT,
// ADD_SCHOOL, ADD_SECTYPE, APPEND_COL with a column count, ALTER_TLK and
// its forms, APPEND + and APPEND_OUTER +, the AT_* commands with EXACT,
// UNINSTALL): each small mod is installed on a small game (what it prints,
// the files it leaves, the log), then removed, which gives the game back
// byte for byte; errors roll back everything the component did.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/install_fixture.h"
#include "support/e2e_harness.h"
#include "support/game_builder.h"
#include "support/platform.h"

namespace ulvas {
namespace {

using e2e::marked_lines;
using e2e::read_file;
using e2e::RunResult;

const std::string kHeader = "BACKUP ~mod/backup~\nAUTHOR ~me~\n";

// The game's files but the mod's TP2 file, which each case writes anew.
e2e::Snapshot game_without_tp2(const std::string& dir) {
  e2e::Snapshot files = game_files(dir);
  files.erase("mod/mod.tp2");
  return files;
}

// Prints the three strings of the game (male and female texts).
const char* const kPrintStrings =
    "OUTER_FOR (i = 0; i < 3; ++i) BEGIN\n"
    "  ACTION_GET_STRREF i m ACTION_GET_STRREF_F i f PRINT ~=> %m% / %f%~\n"
    "END\n";

class Tp2GameActionsTest : public InstallGameTest {
 protected:
  Tp2GameActionsTest() {
    builder_.add_string("Existing text", "EXSND", "Existing text of hers");
    builder_.add_string("Second text");
    builder_.add_string("Third text", "", std::nullopt, "HERSND");
    builder_.add_resource("KITLIST", "2DA",
                          "2DA V1.0\n*\nROWNAME LOWER MIXED HELP ABILITIES PROFICIENCY UNUSABLE CLASS\n"
                          "1  BERSERKER 10 11 12 CLABFI02 2 0x00004000 2\n");
    builder_.add_resource("WEAPPROF", "2DA",
                          "2DA V1.0\n0\nID FIGHTER BERSERKER\nBASTARDSWORD 89 2 1\n"
                          "LONGSWORD 90 2 2\nSHORTSWORD 91 2 0\n");
    builder_.add_resource("25STWEAP", "2DA",
                          "2DA V1.0\n0\nNAME FIGHTER BERSERKER\nA 1 2 3\nB 4 5 6\n");
    builder_.add_resource("CLASWEAP", "2DA", "2DA V1.0\n1\nA B\nBERSERKER 1 0\n");
    builder_.add_resource("ABCLASRQ", "2DA", "2DA V1.0\n0\nMIN_STR\nBerserker 9\n");
    builder_.add_resource("ALIGNMNT", "2DA", "2DA V1.0\n0\nLG NG\nBERSERKER 1 1\n");
    builder_.add_resource("LUABBR", "2DA", "2DA V1.0\n*\nABBREV\nBERSERKER   Ber\n");
    builder_.add_resource("ABCLSMOD", "2DA", "2DA V1.0\n0\nSTR\nFIGHTER 0\n");
    builder_.add_resource("KITTABLE", "2DA", "2DA V1.0\n0\nK\n0 1\n");
    builder_.add_resource("MSCHOOL", "2DA", "2DA V1.0\n*\nRES_REF\nNONE 0\nABJURER 1\n");
    builder_.add_resource("MSECTYPE", "2DA", "2DA V1.0\n*\nRES_REF\nNONE 0\n");
    builder_.add_resource("TABLE", "2DA", "2DA V1.0\n0\n");
    builder_.add_override("KEEP.TXT", "an override directory");
    builder_.add_resource("TABLE3", "2DA", "2DA V1.0\n0\nA B C\nR1 1 2 3\nR2 4 5 6\n");
    builder_.write();
    std::filesystem::create_directories(dir_.path() + "/mod/backup");
  }

  RunResult install(const std::string& body, int expected_exit = 0) {
    mod("mod/mod.tp2", kHeader + "BEGIN ~Test~\n" + body);
    return run({"--yes", "mod/mod.tp2"}, "", expected_exit);
  }
};

// A file the component leaves: its path and contents (null: no such file).
struct Left {
  const char* path;
  const char* contents;
};

struct ActionCase {
  const char* what;
  const char* body;
  const char* printed;
  std::vector<Left> files;
};

TEST_F(Tp2GameActionsTest, EachActionsEffectsAndTheRemovalGivesTheGameBack) {
  const ActionCase cases[] = {
      {"COPY_KIT copies the kit's rows and columns under the new name",
       "COPY_KIT ~berserker~ ~BERSERK2~ (~alignmnt.2da~ ~BERSERK2 0 1~) (~kittable.2da~ ~1 2~)\n"
       "PRINT ~=> %BERSERK2%~\n",
       "2\n",
       {{"override/KITLIST.2DA",
         "2DA V1.0\r\n*\r\nROWNAME LOWER MIXED HELP ABILITIES PROFICIENCY UNUSABLE CLASS\r\n"
         "1  BERSERKER 10 11 12 CLABFI02 2 0x00004000 2\r\n"
         "2  BERSERK2 10 11 12 CLABFI02 3 0x00004000 2\r\n"},
        {"override/WEAPPROF.2DA",
         "2DA V1.0 \r\n0 \r\nID FIGHTER BERSERKER BERSERK2\r\nBASTARDSWORD 89 2 1 1\r\n"
         "LONGSWORD 90 2 2 2\r\nSHORTSWORD 91 2 0 0\r\n"},
        {"override/CLASWEAP.2DA", "2DA V1.0\r\n1\r\nA B\r\nBERSERKER 1 0\r\nBERSERK2 1 0\r\n"},
        {"override/ABCLASRQ.2DA", "2DA V1.0\r\n0\r\nMIN_STR\r\nBerserker 9\r\nBERSERK2 9\r\n"},
        {"override/ALIGNMNT.2DA", "2DA V1.0\r\n0\r\nLG NG\r\nBERSERKER 1 1\r\nBERSERK2 0 1\r\n"},
        {"override/LUABBR.2DA", "2DA V1.0\r\n*\r\nABBREV\r\nBERSERKER   Ber\r\nBERSERK2   Ber\r\n"},
        {"override/KITTABLE.2DA", "2DA V1.0\r\n0\r\nK\r\n0 1\r\n1 2\r\n"},
        // No row of the old kit, no table: nothing written.
        {"override/ABCLSMOD.2DA", nullptr},
        {"override/DUALCLAS.2DA", nullptr}}},
      {"COPY_KIT with the words of the KITLIST.2DA row given",
       "COPY_KIT ~BERSERKER~ ~WILD~ (~KITLIST.2DA~ ~WILD 20 21 22 CLABFI03 3 0 2~)\n", "",
       {{"override/KITLIST.2DA",
         "2DA V1.0\r\n*\r\nROWNAME LOWER MIXED HELP ABILITIES PROFICIENCY UNUSABLE CLASS\r\n"
         "1  BERSERKER 10 11 12 CLABFI02 2 0x00004000 2\r\n"
         "2  WILD 20 21 22 CLABFI03 3 0 2\r\n"}}},
      {"ADD_SCHOOL and ADD_SECTYPE take the next row and a new string",
       "ADD_SCHOOL ~MYSCHOOL~ ~My school~\nADD_SECTYPE ~MYTYPE~ ~Second text~\n"
       "ADD_SCHOOL ~abjurer~ ~Not added~\n"
       "OUTER_SET s = RESOLVE_STR_REF (~My school~)\n"
       "PRINT ~=> %MYSCHOOL% %MYTYPE% %abjurer% %s%~\n",
       "2 1 1 3\n",
       {{"override/MSCHOOL.2DA", "2DA V1.0\r\n*\r\nRES_REF\r\nNONE 0\r\nABJURER 1\r\nMYSCHOOL 3\r\n"},
        {"override/MSECTYPE.2DA", "2DA V1.0\r\n*\r\nRES_REF\r\nNONE 0\r\nMYTYPE 1\r\n"}}},
      {"APPEND_COL with a column count skips the shorter lines",
       "APPEND_COL ~table3.2da~ ~D 7 8~ 3\nAPPEND_COL ~table3.2da~ ~X Y~ 4 UNLESS ~3 7~\n", "",
       {{"override/table3.2da", "2DA V1.0\r\n0\r\nA B C D\r\nR1 1 2 3 7\r\nR2 4 5 6 8\r\n"}}},
      {"CREATE with VERSION makes an empty file of that version",
       "CREATE CRE VERSION ~V2.2~ ~c22~\nCREATE CRE VERSION ~v9.0~ ~c90~\nCREATE STO VERSION ~V1.1~ ~s11~\n"
       "CREATE ITM VERSION ~V1.1~ ~i11~\nCREATE SPL VERSION ~V2.0~ ~s20~\nCREATE CRE VERSION ~V1.2~ ~c12~\n"
       "ACTION_FOR_EACH f IN c22.cre c90.cre s11.sto i11.itm s20.spl c12.cre BEGIN\n"
       "COPY_EXISTING - ~%f%~ ~override~ READ_ASCII 0 s (8) PATCH_PRINT ~=> %s% %SOURCE_SIZE%~\nEND\n",
       "CRE V2.2 1686\nCRE V9.0 908\nSTORV1.1 156\nITM V1.1 340\nSPL V2.0 130\nCRE V1.2 984\n", {}},
      {"APPEND + and APPEND_OUTER + write as the plain forms",
       "APPEND + ~table.2da~ ~ROW~\nAPPEND_OUTER + ~mod/notes.txt~ ~a line~\n", "",
       {{"override/table.2da", "2DA V1.0\r\n0\r\nROW\r\n"}, {"mod/notes.txt", "a line\r\n"}}},
      {"ALTER_TLK_RANGE changes the strings of the range",
       "ALTER_TLK_RANGE 1 2 REPLACE_TEXTUALLY ~text~ ~words~\n",
       "", {}},
      {"ALTER_TLK changes every string, the female texts on their own",
       "ALTER_TLK REPLACE_TEXTUALLY ~ext~ ~EXT~\n", "", {}},
      {"ALTER_TLK_LIST changes the strings listed and those of an array",
       "ACTION_DEFINE_ARRAY more BEGIN 2 END\n"
       "ALTER_TLK_LIST 0 more REPLACE_TEXTUALLY ~ text~ ~ TEXT~\n", "", {}},
      {"ALTER_TLK_LIST without a list changes every string",
       "ALTER_TLK_LIST REPLACE_TEXTUALLY ~ext~ ~EXT~\n", "", {}},
  };
  const char* const strings_after[] = {
      "", "", "", "", "", "",
      "Existing text / Existing text of hers\nSecond words / Second words\nThird words / Third words\n",
      "Existing tEXT / Existing tEXT of hers\nSecond tEXT / Second tEXT\nThird tEXT / Third tEXT\n",
      "Existing TEXT / Existing TEXT of hers\nSecond text / Second text\nThird TEXT / Third TEXT\n",
      "Existing tEXT / Existing tEXT of hers\nSecond tEXT / Second tEXT\nThird tEXT / Third tEXT\n",
  };
  const std::string pristine_strings =
      "Existing text / Existing text of hers\nSecond text / Second text\nThird text / Third text\n";
  const e2e::Snapshot before = game_without_tp2(dir_.path());
  static_assert(std::size(cases) == std::size(strings_after));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const ActionCase& c = cases[i];
    SCOPED_TRACE(c.what);
    RunResult r = install(std::string(c.body) + kPrintStrings);
    const std::string strings = *strings_after[i] ? strings_after[i] : pristine_strings;
    EXPECT_EQ(marked_lines(r.out), c.printed + strings) << r.out;
    // The sound of the female text stays, whatever the patches changed.
    EXPECT_NE(read_file(dir_.file("DIALOGF.TLK")).find("HERSND"), std::string::npos);
    for (const Left& left : c.files) {
      std::string path = dir_.file(left.path);
      if (!left.contents) {
        EXPECT_FALSE(std::filesystem::exists(path)) << left.path;
      } else {
        EXPECT_EQ(read_file(path), test_platform::as_compared(path, left.contents)) << left.path;
      }
    }
    RunResult removed = run({"--uninstall", "mod/mod.tp2"});
    EXPECT_EQ(e2e::differences(before, game_without_tp2(dir_.path())), "") << removed.out;
    EXPECT_EQ(log_entries(), "");
    // The strings ALTER_TLK changed are back.
    mod("mod/mod.tp2", kHeader + "BEGIN ~Strings~\n" + kPrintStrings);
    EXPECT_EQ(marked_lines(run({"--yes", "mod/mod.tp2"}).out), pristine_strings);
    run({"--uninstall", "mod/mod.tp2"});
  }
}

// The kit copied from, and every column of it, as 25STWEAP.2DA holds them:
// the new kit's column is the one after the last.
TEST_F(Tp2GameActionsTest, CopyKitCopiesTheColumnOfTheStartingWeapons) {
  install("COPY_KIT ~BERSERKER~ ~BERSERK2~\n");
  std::string table = read_file(dir_.file("override/25STWEAP.2DA"));
  std::vector<std::string> column;
  size_t at = 0;
  while (at < table.size()) {
    size_t end = table.find('\n', at);
    std::string line = table.substr(at, end - at);
    at = end + 1;
    std::vector<std::string> words;
    for (size_t w = 0; w < line.size();) {
      size_t start = line.find_first_not_of(" \t\r", w);
      if (start == std::string::npos) break;
      size_t stop = line.find_first_of(" \t\r", start);
      words.push_back(line.substr(start, stop - start));
      w = stop == std::string::npos ? line.size() : stop;
    }
    column.push_back(words.size() > 4 ? words[4] : "-");
  }
  EXPECT_EQ(column, (std::vector<std::string>{"-", "-", "-", "3", "6"})) << table;
}

// ADD_MUSIC and ADD_KIT name the row they add; a newer file reads it as a
// variable of its own, as the older installer substitutes it.
TEST_F(Tp2GameActionsTest, TheNumberOfAnAddedSongIsAVariable) {
  std::filesystem::create_directories(dir_.file("music"));
  mod("mod/song.mus", "music bytes");
  mod("override/SONGLIST.2DA", "2DA V1.0\r\n0\r\nNAME FILE\r\n1 BATTLE battle.mus\r\n");
  RunResult r = install("ADD_MUSIC ~mysong~ ~mod/song.mus~\nOUTER_SET n = mysong + 10\n"
                        "PRINT ~=> %mysong% %n%~\n");
  EXPECT_EQ(marked_lines(r.out), "2 12\n") << r.out;
  EXPECT_EQ(read_file(dir_.file("music/song.mus")), "music bytes");
}

// Errors stop the component; what it did before is rolled back.
TEST_F(Tp2GameActionsTest, ErrorsRollBackTheComponent) {
  struct ErrorCase {
    const char* what;
    const char* body;
    const char* message;
  } cases[] = {
      {"COPY_KIT of an unknown kit", "COPY_KIT ~NOKIT~ ~NEW~\n",
       "ERROR: [mod/mod.tp2] line 6: COPY_KIT: the kit [NOKIT] is not in KITLIST.2DA\n"},
      {"APPEND_COL with too few values", "APPEND_COL ~table3.2da~ ~D 7~ 3\n",
       "line 6: APPEND_COL: there are 3 lines of at least 3 entries in table3.2da but 2 things "
       "to append\n"},
      {"ALTER_TLK_RANGE past the table", "ALTER_TLK_RANGE 2 3 REPLACE_TEXTUALLY ~a~ ~b~\n",
       "line 6: ALTER_TLK_RANGE: the strings 2 to 3 are not all in the table of 3 strings\n"},
      {"ALTER_TLK_RANGE the wrong way round", "ALTER_TLK_RANGE 2 1 REPLACE_TEXTUALLY ~a~ ~b~\n",
       "line 6: ALTER_TLK_RANGE: 1 is below 2\n"},
      {"ALTER_TLK_LIST of a name that is no array", "ALTER_TLK_LIST none REPLACE_TEXTUALLY ~a~ ~b~\n",
       "line 6: ALTER_TLK_LIST: [none] is neither a string number nor an array\n"},
      {"APPEND_OUTER - stops, naming the sign", "APPEND_OUTER - ~mod/notes.txt~ ~x~\n",
       "line 6: APPEND_OUTER - is not supported yet\n"},
      {"UNINSTALL of a component number that is no number", "UNINSTALL ~mod/mod.tp2~ ~one~\n",
       "line 6: UNINSTALL: [one] is not a component number\n"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    mod("mod/mod.tp2", kHeader + "BEGIN ~Test~\nALTER_TLK_RANGE 0 0 REPLACE_TEXTUALLY ~E~ ~e~\n" +
                           "APPEND ~table.2da~ ~ROW~\n" + c.body);
    e2e::Snapshot before = game_files(dir_.path());
    RunResult r = run({"--yes", "mod/mod.tp2"}, "", 4);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ERROR Installing [Test], rolling back"), std::string::npos);
    EXPECT_EQ(e2e::differences(before, game_files(dir_.path())), "");
    EXPECT_EQ(log_entries(), "");
  }
}

#ifndef _WIN32
// The plain commands go to the shell with every backslash a "/" (the
// original platform's separators made this one's); with EXACT they go as
// written: AT_NOW now, AT_EXIT at the end of the run, AT_UNINSTALL when the
// component is removed.
TEST_F(Tp2GameActionsTest, ExactCommandsRunAsWritten) {
  install("AT_NOW ~printf '%s' 'a\\b' > now.txt~\n"
          "AT_NOW EXACT ~printf '%s' 'a\\b' > now-exact.txt~\n"
          "AT_EXIT EXACT ~printf '%s' 'c\\d' > exit-exact.txt~\n"
          "AT_UNINSTALL ~printf '%s' 'e\\f' > uninstall.txt~\n"
          "AT_UNINSTALL EXACT ~printf '%s' 'e\\f' > uninstall-exact.txt~\n");
  EXPECT_EQ(read_file(dir_.file("now.txt")), "a/b");
  EXPECT_EQ(read_file(dir_.file("now-exact.txt")), "a\\b");
  EXPECT_EQ(read_file(dir_.file("exit-exact.txt")), "c\\d");
  EXPECT_FALSE(std::filesystem::exists(dir_.file("uninstall.txt")));
  run({"--uninstall", "mod/mod.tp2"});
  EXPECT_EQ(read_file(dir_.file("uninstall.txt")), "e/f");
  EXPECT_EQ(read_file(dir_.file("uninstall-exact.txt")), "e\\f");
}
#endif

// Two mods: A's two components write a file each, B's component removes
// A's first one (which takes A's second out and puts it back at the end of
// the run) and then writes A's file itself.
class UninstallActionTest : public Tp2GameActionsTest {
 protected:
  UninstallActionTest() {
    std::filesystem::create_directories(dir_.path() + "/mod/backup-a");
    std::filesystem::create_directories(dir_.path() + "/mod/backup-b");
    mod("mod/files/a0.txt", "A0");
    mod("mod/files/a1.txt", "A1");
    mod("mod/files/b0.txt", "B0");
    mod("mod/a.tp2",
        "BACKUP ~mod/backup-a~\nAUTHOR ~me~\nBEGIN ~A0~\nCOPY ~mod/files/a0.txt~ ~override/a0.txt~\n"
        "BEGIN ~A1~\nCOPY ~mod/files/a1.txt~ ~override/a1.txt~\n");
  }

  // (OUTER_SET: in the newer language throughout.)
  void write_b(const std::string& body) {
    mod("mod/b.tp2", "BACKUP ~mod/backup-b~\nAUTHOR ~me~\nBEGIN ~B0~\nOUTER_SET b = 1\n" + body);
  }
};

const char* const kRemovesA0 =
    "UNINSTALL ~setup-A.tp2~ 0\n"
    "OUTER_SET a0 = MOD_IS_INSTALLED ~a.tp2~ 0\nOUTER_SET a1 = MOD_IS_INSTALLED ~a.tp2~ 1\n"
    "PRINT ~=> %a0% %a1%~\n"
    "COPY ~mod/files/b0.txt~ ~override/a0.txt~\n";

TEST_F(UninstallActionTest, RemovesTheComponentAsItsOwnRemovalBeforeGoingOn) {
  write_b(kRemovesA0);
  const e2e::Snapshot pristine = game_files(dir_.path());
  run({"--yes", "mod/a.tp2"});
  RunResult r = run({"--yes", "mod/b.tp2"});
  // A1 is out only until the end of the run: still installed.
  EXPECT_EQ(marked_lines(r.out), "0 1\n") << r.out;
  EXPECT_NE(r.out.find("Removing [mod/a.tp2] component 0 before going on"), std::string::npos);
  EXPECT_NE(r.out.find("Re-Installing [mod/a.tp2] component 1"), std::string::npos) << r.out;
  EXPECT_EQ(log_entries(), "~mod/b.tp2~ #0 #0\n~mod/a.tp2~ #0 #1\n");
  EXPECT_EQ(read_file(dir_.file("override/a0.txt")), "B0");
  EXPECT_EQ(read_file(dir_.file("override/a1.txt")), "A1");
  // Removing B does not bring A0 back: its removal was its own.
  run({"--uninstall", "mod/b.tp2"});
  EXPECT_EQ(log_entries(), "~mod/a.tp2~ #0 #1\n");
  EXPECT_FALSE(std::filesystem::exists(dir_.file("override/a0.txt")));
  // Installed again, B finds nothing to remove.
  RunResult again = run({"--yes", "mod/b.tp2"});
  EXPECT_EQ(marked_lines(again.out), "0 1\n") << again.out;
  EXPECT_NE(again.out.find("[setup-A.tp2] component 0 is not installed: UNINSTALL removes nothing"),
            std::string::npos)
      << again.out;
  run({"--uninstall", "mod/b.tp2"});
  run({"--uninstall", "mod/a.tp2"});
  EXPECT_EQ(e2e::differences(pristine, game_files(dir_.path())), "");
  EXPECT_EQ(log_entries(), "");
}

// Removing W takes X's two components out and puts them back; X1, put
// back second, then removes A0, which takes A1 and X0 (put back first, so
// newer) out again: they are put back too, after X1.
TEST_F(UninstallActionTest, AComponentTakenOutWhileOthersArePutBackIsPutBackToo) {
  std::filesystem::create_directories(dir_.path() + "/mod/backup-w");
  std::filesystem::create_directories(dir_.path() + "/mod/backup-x");
  mod("mod/w.tp2", "BACKUP ~mod/backup-w~\nAUTHOR ~me~\nBEGIN ~W~\n"
                   "COPY ~mod/files/b0.txt~ ~override/w.txt~\n");
  mod("mod/x.tp2", "BACKUP ~mod/backup-x~\nAUTHOR ~me~\n"
                   "BEGIN ~X0~\nCOPY ~mod/files/b0.txt~ ~override/x0.txt~\n"
                   "BEGIN ~X1~\nACTION_IF FILE_EXISTS ~mod/now.txt~ BEGIN UNINSTALL ~a.tp2~ 0 END\n"
                   "COPY ~mod/files/b0.txt~ ~override/x1.txt~\n");
  run({"--yes", "mod/a.tp2"});
  run({"--yes", "mod/w.tp2"});
  run({"--yes", "mod/x.tp2"});
  mod("mod/now.txt", "now");
  RunResult r = run({"--uninstall", "mod/w.tp2"});
  EXPECT_EQ(log_entries(),
            "~mod/x.tp2~ #0 #1\n~mod/a.tp2~ #0 #1\n~mod/x.tp2~ #0 #0\n")
      << r.out;
  EXPECT_EQ(r.out.find("Internal Error"), std::string::npos) << r.out;
  for (const char* file : {"override/x0.txt", "override/x1.txt", "override/a1.txt"}) {
    EXPECT_TRUE(std::filesystem::exists(dir_.file(file))) << file;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.file("override/a0.txt")));
}

// Once the component has changed the game, a removal could not be told
// from its own changes: UNINSTALL then fails the component, and nothing of
// A is removed.
TEST_F(UninstallActionTest, IsRefusedOnceTheComponentHasChangedTheGame) {
  run({"--yes", "mod/a.tp2"});
  for (const char* change : {"COPY ~mod/files/b0.txt~ ~override/b.txt~\n",
                             "MKDIR ~override/made~\n", "STRING_SET 1 ~Changed~\n"}) {
    SCOPED_TRACE(change);
    write_b(std::string(change) + "UNINSTALL ~a.tp2~ 0\n");
    e2e::Snapshot before = game_files(dir_.path());
    RunResult r = run({"--yes", "mod/b.tp2"}, "", 4);
    EXPECT_NE(r.out.find("line 6: UNINSTALL: [mod/a.tp2] component 0 cannot be removed once the component "
                         "being installed has changed the game: UNINSTALL must come before its "
                         "first change"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(e2e::differences(before, game_files(dir_.path())), "");
    EXPECT_EQ(log_entries(), "~mod/a.tp2~ #0 #0\n~mod/a.tp2~ #0 #1\n");
  }
}

// Killed, or out of disk space, at points spread over B's installation
// (the removal of A0 and of A1 that it makes first, A1 put back, B's own
// writes): the next run recovers a game in which A0 is either installed or
// removed as a whole, B is not installed, and removing A then gives the
// game back.
TEST_F(UninstallActionTest, AnInterruptedRunIsRecovered) {
  write_b(kRemovesA0);
  const e2e::Snapshot pristine = game_files(dir_.path());
  auto install = [&](const std::string& variable, const std::string& value) {
    run({"--yes", "mod/a.tp2"});
    return run_with_fault({"--yes", "mod/b.tp2"}, variable, value);
  };
  auto remove = [&] {
    run({"--uninstall", "mod/b.tp2"});
    // What the recovery left: each of A's components in the log exactly
    // when its file is there.
    const std::string log = log_entries();
    EXPECT_EQ(log.find("mod/b.tp2"), std::string::npos) << log;
    const bool a0 = log.find("~mod/a.tp2~ #0 #0") != std::string::npos;
    EXPECT_EQ(std::filesystem::exists(dir_.file("override/a0.txt")), a0) << log;
    if (a0) {
      EXPECT_EQ(read_file(dir_.file("override/a0.txt")), "A0");
    }
    run({"--uninstall", "mod/a.tp2"});
  };
  install("", "");
  remove();
  e2e::interrupt_installation_at_spread_points(10, install, remove, [&] {
    EXPECT_EQ(e2e::differences(pristine, game_files(dir_.path())), "");
    EXPECT_EQ(log_entries(), "");
  });
}

}  // namespace
}  // namespace ulvas
