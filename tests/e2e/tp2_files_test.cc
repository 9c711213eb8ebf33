// End-to-end tests of the newer TP2 language's actions on files and game
// data: each small mod is installed on a small game (what it prints, the
// files it leaves), then removed, which must give the game back byte for
// byte; failures roll back everything the component did.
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

using e2e::read_file;
using e2e::RunResult;
using e2e::marked_lines;

// Each test writes a one-component TP2 mod into a small generated game, runs the installer on it
// and compares the printed lines and the files with what the case expects. The fixture builds the
// game and the mod's supporting files once per test, and the cases then run one after another in
// that same game. An installation therefore has to be undone completely, by a removal or by its
// own rollback, before the next case starts; snapshots of the game's files show whether it was.
const std::string kHeader = "BACKUP ~mod/backup~\nAUTHOR ~me~\n";

// The game's files but the mod's TP2 file, which each case writes anew.
e2e::Snapshot game_without_tp2(const std::string& dir) {
  e2e::Snapshot files = game_files(dir);
  files.erase("mod/mod.tp2");
  return files;
}

class Tp2FilesTest : public InstallGameTest {
 protected:
  // Strings and resources have to be added to builder_ before write() puts the game on disk; the
  // mod's own files go into the finished game folder afterwards.
  Tp2FilesTest() {
    // As the first string added it is entry 0, the number the string cases use. ACTION_GET_STRREF,
    // ACTION_GET_STRREF_S and ACTION_GET_STRREF_F read back its three parts in the order given
    // here.
    builder_.add_string("Existing text", "EXSND", "Existing text of hers");
    // The signature and version take 8 bytes and zeros fill the rest up to 0x72, 114 bytes in all.
    // Reading 4 bytes at offset 0 gives "ITM " with its trailing space, hence the two spaces in
    // the output expected of the "COPY -" case.
    builder_.add_resource("SWORD", "ITM", std::string("ITM V1  ") + std::string(0x72 - 8, '\0'));
    builder_.add_override("KEEP.TXT", "an override directory");
    builder_.add_resource("TABLE", "2DA", "2DA V1.0\n0\n");
    builder_.add_resource("SPELL", "IDS", "IDS V1.0\n2101 WIZARD_ONE\n");
    // This spell is in the game but not in SPELL.IDS. For ADD_SPELL with type 2 and level 1, 2101
    // is already listed and 2102 belongs to SPWI102, so the new spell gets 2103.
    builder_.add_resource("SPWI102", "SPL", std::string("SPL V1  ") + std::string(0x72 - 8, '\0'));
    builder_.add_resource("PROJECTL", "IDS", "1 NONE\n2 ARROW\n");
    builder_.add_resource("BASE", "BCS", "SC\nCR\nCO\nTR\n1 0 0 0 0 \"\" \"\" TR\nCO\nCR\nSC\n");
    builder_.write();
    std::filesystem::create_directories(dir_.path() + "/mod/backup");
    mod("mod/spell.spl", std::string("SPL V1  ") + std::string(0x72 - 8, '\0'));
    mod("mod/bolt.pro", "PRO V1.0 a projectile");
    // b.tra is written before a.tra, yet GET_FILE_ARRAY is expected to give a.tra the index 0.
    // notes.txt fails the pattern and sub/c.tra lies a folder deeper, so neither may appear in
    // that list.
    mod("mod/files/b.tra", "@1 = ~b~\n");
    mod("mod/files/a.tra", "@1 = ~a~\n");
    mod("mod/files/notes.txt", "notes");
    mod("mod/files/sub/c.tra", "@1 = ~c~\n");
    mod("mod/range.tra", "@0 = ~Ranged~\n");
  }

  // The TP2 file is overwritten on each call, so a case has to be removed before the next install,
  // while the file it was installed from is still there.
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

struct FileCase {
  const char* what;
  const char* body;
  // Compared whole with the lines that the bodies mark with "=> ", the mark left out; an empty
  // string means that no such line may appear.
  const char* printed;
  std::vector<Left> files;
};

TEST_F(Tp2FilesTest, EachActionsFilesAndTheRemovalGivesTheGameBack) {
  const FileCase cases[] = {
      {"MOVE", "MOVE ~override/keep.txt~ ~override/moved.txt~\n", "",
       {{"override/moved.txt", "an override directory"}, {"override/KEEP.TXT", nullptr}}},
      {"MOVE into a folder", "MOVE ~mod/files/notes.txt~ ~override~\n", "",
       {{"override/notes.txt", "notes"}, {"mod/files/notes.txt", nullptr}}},
      {"MOVE onto itself keeps the file",
       "MOVE ~override/keep.txt~ ~override/keep.txt~\nMOVE ~override/keep.txt~ ~override/KEEP.TXT~\n"
       "MOVE ~override/keep.txt~ ~override~\n", "",
       {{"override/KEEP.TXT", "an override directory"}}},
      {"DELETE", "DELETE ~override/keep.txt~\n", "", {{"override/KEEP.TXT", nullptr}}},
      {"DELETE +", "DELETE + ~override/keep.txt~ ~override/none.txt~\n", "",
       {{"override/KEEP.TXT", nullptr}}},
      {"COPY_LARGE", "COPY_LARGE ~mod/files/notes.txt~ ~override/big.txt~\n", "",
       {{"override/big.txt", "notes"}}},
      {"COPY_LARGE IF_EXISTS", "COPY_LARGE ~mod/none~ ~override~ IF_EXISTS\n", "", {}},
      {"COPY + writes as COPY", "COPY + ~mod/files/notes.txt~ ~override/plus.txt~\n", "",
       {{"override/plus.txt", "notes"}}},
      {"COPY - only reads",
       "COPY_EXISTING - ~sword.itm~ ~override~ READ_ASCII 0 s (4) WRITE_BYTE 0 1\n"
       "  PATCH_PRINT ~=> %s% %DEST_FILE%~\n",
       "ITM  sword.itm\n", {{"override/SWORD.ITM", nullptr}}},
      {"MKDIR", "MKDIR ~override/made~\nCOPY ~mod/files/notes.txt~ ~override/made~\n", "",
       {{"override/made/notes.txt", "notes"}}},
      {"CREATE",
       "CREATE ITM ~newitem~ WRITE_LONG 0x34 7\n"
       "CREATE STO ~newstore~\n"
       "CREATE CRE VERSION ~V1.0~ ~newcre~\n"
       "COPY_EXISTING - ~newitem.itm~ ~override~ READ_LONG 0x64 h READ_LONG 0x6a e READ_LONG 0x34 p\n"
       "  READ_ASCII 0 s (8) PATCH_PRINT ~=> %s% %SOURCE_SIZE% %h% %e% %p%~\n"
       "COPY_EXISTING - ~newstore.sto~ ~override~ ~newcre.cre~ ~override~\n"
       "  READ_ASCII 0 s (8) PATCH_PRINT ~=> %s% %SOURCE_SIZE%~\n",
       "ITM V1   114 114 114 7\nSTORV1.0 156\nCRE V1.0 804\n", {}},
      {"APPEND_OUTER",
       "OUTER_SET n = 3\nAPPEND_OUTER ~mod/notes.txt~ ~line %n%~\n"
       "APPEND_OUTER ~mod/notes.txt~ ~line two~ UNLESS ~line 3~\n"
       "APPEND_OUTER ~mod/notes.txt~ ~line 4~ IF ~line 3~\n",
       "", {{"mod/notes.txt", "line 3\r\nline 4\r\n"}}},
      {"APPEND KEEP_CRLF keeps the file's line ends",
       "APPEND ~table.2da~ ~ROW 1~ KEEP_CRLF\n", "",
       {{"override/table.2da", "2DA V1.0\n0\nROW 1\r\n"}}},
      {"APPEND IF_EXISTS of a missing table", "APPEND ~none.2da~ ~ROW~ IF_EXISTS\n", "", {}},
      {"GET_FILE_ARRAY and GET_DIRECTORY_ARRAY",
       "GET_FILE_ARRAY files ~mod/files~ ~\\.tra$~\n"
       "ACTION_PHP_EACH files AS k => v BEGIN PRINT ~=> %k% %v%~ END\n"
       "GET_DIRECTORY_ARRAY dirs ~mod/files~\n"
       "ACTION_PHP_EACH dirs AS k => v BEGIN PRINT ~=> %k% %v%~ END\n",
       "0 mod/files/a.tra\n1 mod/files/b.tra\n0 mod/files/sub\n", {}},
      {"COMPILE of an inline D file with EVALUATE_BUFFER",
       "OUTER_SET n = 3\n"
       "<<<<<<<< mod/inline/x.d\n"
       "BEGIN ~NEWDLG~ IF ~~ THEN BEGIN s0 SAY ~Number %n%~ IF ~~ THEN EXIT END\n"
       ">>>>>>>>\n"
       "COMPILE EVALUATE_BUFFER ~mod/inline/x.d~\n"
       "OUTER_SET r = RESOLVE_STR_REF (~Number 3~)\n"
       "ACTION_IF FILE_EXISTS ~override/NEWDLG.DLG~ BEGIN PRINT ~=> %r%~ END\n",
       "1\n", {}},
      {"EXTEND_BOTTOM of an inline script with EVALUATE_BUFFER",
       "OUTER_SET n = 9\n"
       "<<<<<<<< mod/inline/add.bcs\n"
       "SC\nCR\nCO\nTR\n%n% 0 0 0 0 \"\" \"\" TR\nCO\nCR\nSC\n"
       ">>>>>>>>\n"
       "EXTEND_BOTTOM ~base.bcs~ ~mod/inline/add.bcs~ EVALUATE_BUFFER\n",
       "",
       {{"override/base.bcs",
         "SC\nCR\nCO\nTR\n1 0 0 0 0 \"\" \"\" TR\nCO\nCR\nCR\nCO\nTR\n9 0 0 0 0 \"\" \"\" TR\nCO\nCR\nSC\n"}}},
      {"ADD_SPELL takes the first number neither listed nor present",
       "ADD_SPELL ~mod/spell.spl~ 2 1 WIZARD_NEW WRITE_LONG 0x34 5\n"
       "PRINT ~=> %WIZARD_NEW%~\n",
       "2103\n",
       {{"override/SPELL.IDS", "IDS V1.0\r\n2101 WIZARD_ONE\r\n2103 WIZARD_NEW\r\n"}}},
      {"ADD_PROJECTILE", "ADD_PROJECTILE ~mod/bolt.pro~\nPRINT ~=> %BOLT%~\n", "3\n",
       {{"override/PROJECTL.IDS", "1 NONE\r\n2 ARROW\r\n3 BOLT\r\n"},
        {"override/BOLT.PRO", "PRO V1.0 a projectile"}}},
      {"strings",
       "STRING_SET ~Existing text~ ~Again~ 0 ~Twice~\nACTION_GET_STRREF 0 a\n"
       "STRING_SET_EVALUATE 0 ~Changed~\nACTION_GET_STRREF 0 b\n"
       "STRING_SET_RANGE 0 0 USING ~mod/range.tra~\nACTION_GET_STRREF 0 c\n"
       "ADD_JOURNAL ~A quest~ ~Its end~\nOUTER_SET d = RESOLVE_STR_REF (~Its end~)\n"
       "OUTER_SET d -= RESOLVE_STR_REF (~A quest~)\n"
       "PRINT ~=> %a%, %b%, %c%, %d%~\n",
       "Twice, Changed, Ranged, 1\n", {}},
      {"the three parts of an entry",
       "ACTION_GET_STRREF 0 m\nACTION_GET_STRREF_F 0 f\nACTION_GET_STRREF_S 0 s\n"
       "ACTION_GET_STRREF_S 99 none\nACTION_GET_STRREF_F 99 out\n"
       "PRINT ~=> %m%, %f%, %s%, [%none%], [%out%]~\n",
       "Existing text, Existing text of hers, EXSND, [], []\n", {}},
      {"STRING_SET in patches, several pairs and USING",
       "OUTER_PATCH ~~ BEGIN STRING_SET ~Existing text~ ~Again~ 0 ~Twice~ END\n"
       "ACTION_GET_STRREF 0 a\n"
       "OUTER_PATCH ~~ BEGIN STRING_SET 0 @0 USING ~mod/range.tra~ END\n"
       "ACTION_GET_STRREF 0 b\nPRINT ~=> %a%, %b%~\n",
       "Twice, Ranged\n", {}},
      {"IDS lookups see the component's own lines, CLEAR_IDS_MAP or not",
       "OUTER_SET a = IDS_OF_SYMBOL (~spell~ ~WIZARD_LATE~)\n"
       "APPEND ~spell.ids~ ~2199 WIZARD_LATE~\nCLEAR_IDS_MAP\n"
       "OUTER_SET b = IDS_OF_SYMBOL (~spell~ ~WIZARD_LATE~)\n"
       "APPEND ~spell.ids~ ~2198 WIZARD_LATER~\n"
       "OUTER_SET c = IDS_OF_SYMBOL (~spell~ ~WIZARD_LATER~)\nPRINT ~=> %a%, %b%, %c%~\n",
       "-1, 2199, 2198\n", {}},
      {"RANDOM_SEED repeats the values of RANDOM",
       "RANDOM_SEED 42\nOUTER_SET a = RANDOM (1 1000000)\nOUTER_SET b = RANDOM (1 1000000)\n"
       "RANDOM_SEED 42\nOUTER_SET c = RANDOM (1 1000000)\nOUTER_SET d = RANDOM (1 1000000)\n"
       "ACTION_IF a = c AND b = d AND a != b BEGIN PRINT ~=> repeated~ END\n",
       "repeated\n", {}},
      {"AT_NOW", "AT_NOW ~echo ran-now~\n", "", {}},
      {"DISABLE_FROM_KEY",
       "DISABLE_FROM_KEY ~sword.itm~ ~none.itm~\n"
       "ACTION_IF FILE_EXISTS_IN_GAME ~sword.itm~ BEGIN PRINT ~=> found~ END\n"
       "ACTION_IF FILE_EXISTS_IN_GAME ~spwi102.spl~ BEGIN PRINT ~=> the others stay~ END\n",
       "the others stay\n", {}},
  };
  // Taken once, outside the loop: whatever one case leaves behind also fails the cases after it,
  // so the first failure is the one to look at.
  const e2e::Snapshot before = game_without_tp2(dir_.path());
  for (const FileCase& c : cases) {
    RunResult r = install(c.body);
    // EXPECT, unlike ASSERT, goes on after a mismatch, so the removal still runs and the remaining
    // cases are still tried.
    EXPECT_EQ(marked_lines(r.out), c.printed) << c.what << "\n" << r.out;
    for (const Left& left : c.files) {
      std::string path = dir_.file(left.path);
      if (!left.contents) {
        EXPECT_FALSE(std::filesystem::exists(path)) << c.what << ": " << left.path;
      } else {
        // Read as the tests compare files (a text file with single line
        // feeds on Windows), so the expected bytes are taken the same way.
        EXPECT_EQ(read_file(path), test_platform::as_compared(path, left.contents))
            << c.what << ": " << left.path;
      }
    }
    // The echoed word carries no "=> " mark, so the comparison above expects nothing and only this
    // search looks for it. The case is picked by its description: renaming it in the table would
    // silently drop this check.
    if (std::string(c.what) == "AT_NOW") {
      EXPECT_NE(r.out.find("ran-now"), std::string::npos) << r.out;
    }
    RunResult removed = run({"--uninstall", "mod/mod.tp2"});
    EXPECT_EQ(e2e::differences(before, game_without_tp2(dir_.path())), "")
        << c.what << "\n" << removed.out;
    // The folder of the MKDIR case is looked for by name, besides the comparison of snapshots. No
    // other case makes it, so for them this holds anyway.
    EXPECT_FALSE(std::filesystem::exists(dir_.file("override/made"))) << c.what;
  }
}

// A file past the size the installer reads whole is copied as it is.
TEST_F(Tp2FilesTest, CopyLargeCopiesFilesOfAnySize) {
  // 17 MiB and 3 bytes, 17,825,795 in all: the odd remainder means that the copy cannot consist of
  // whole power-of-two blocks only.
  std::string big(17 * 1024 * 1024 + 3, 'x');
  big[12345] = 'y';
  mod("mod/big.bin", big);
  install("COPY_LARGE ~mod/big.bin~ ~override~\n");
  // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 17 MiB, as EXPECT_EQ
  // would try to.
  EXPECT_TRUE(read_file(dir_.file("override/big.bin")) == big);
  run({"--uninstall", "mod/mod.tp2"});
  EXPECT_FALSE(std::filesystem::exists(dir_.file("override/big.bin")));
}

// Errors stop the component; what it deleted or moved before is back.
TEST_F(Tp2FilesTest, ErrorsRollBackDeletionsAndMoves) {
  struct ErrorCase {
    const char* what;
    const char* body;
    const char* message;
  } cases[] = {
      {"a failure after a deletion", "FAIL ~stop~\n", "stop"},
      {"MOVE of a missing file", "MOVE ~mod/none~ ~override~\n",
       "ERROR: [mod/mod.tp2] line 6: MOVE: there is no file [mod/none]\n"},
      {"CREATE of an unknown type", "CREATE XYZ ~thing~\n",
       "ERROR: [mod/mod.tp2] line 6: CREATE: no empty file of type [XYZ] can be made\n"},
      {"CREATE of an unknown version", "CREATE ITM VERSION ~V2.0~ ~thing~\n",
       "ERROR: [mod/mod.tp2] line 6: CREATE: there is no version [V2.0] of [ITM] files\n"},
      {"ADD_SPELL of an unknown type", "ADD_SPELL ~mod/spell.spl~ 7 1 X\n",
       "ERROR: [mod/mod.tp2] line 6: ADD_SPELL: the spell type 7 is not 1 to 4\n"},
      {"a construct not supported yet", "LAF HANDLE_TILESETS END\n",
       "ERROR: [mod/mod.tp2] line 6: the built-in function HANDLE_TILESETS is not supported yet\n"},
  };
  for (const ErrorCase& c : cases) {
    mod("mod/mod.tp2", kHeader + "BEGIN ~Test~\nDELETE ~override/keep.txt~\n" +
                           "MOVE ~mod/files/notes.txt~ ~override/notes.txt~\n" + c.body);
    // Taken after mod.tp2 is written and anew for each case, so the TP2 file can stay in the
    // comparison, unlike in the test of the successful actions.
    e2e::Snapshot before = game_files(dir_.path());
    RunResult r = run({"--yes", "mod/mod.tp2"}, "", 4);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.what << "\n" << r.out;
    EXPECT_NE(r.out.find("ERROR Installing [Test], rolling back"), std::string::npos) << c.what;
    EXPECT_EQ(e2e::differences(before, game_files(dir_.path())), "") << c.what;
    // A failed component must not be logged as installed, which is also why no removal follows
    // before the next case.
    EXPECT_EQ(log_entries(), "") << c.what;
  }
}

}  // namespace
}  // namespace ulvas
