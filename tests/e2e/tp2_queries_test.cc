// End-to-end tests of the newer TP2 language's value functions that ask the
// game, its string table, its scripts or the installation; of ACTION_TRY
// and PATCH_TRY; of VERSION in the installation log; and of ALWAYS before
// a removal.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "baf/baf_test_support.h"
#include "e2e/install_fixture.h"
#include "support/e2e_harness.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

using e2e::marked_lines;
using e2e::read_file;
using e2e::RunResult;

const std::string kHeader = "BACKUP ~mod/backup~\nAUTHOR ~me~\n";

// Writes the value low byte first over four existing bytes: 0x34 becomes 34 00 00 00. The string
// is not grown, so it must already hold at least at + 4 bytes.
void put_long(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// A dialogue of three states saying the given string references.
std::string dialogue(const std::vector<int32_t>& says) {
  // Eight bytes of signature and version plus 0x2c zeros make a header of 0x34 bytes, which is
  // where the first state lands and what the offset field below must say.
  std::string bytes = "DLG V1.0" + std::string(0x2c, '\0');
  put_long(bytes, 0x08, static_cast<uint32_t>(says.size()));
  put_long(bytes, 0x0c, 0x34);
  for (int32_t reference : says) {
    std::string state(16, '\0');
    put_long(state, 0, static_cast<uint32_t>(reference));
    // All ones is -1, the mark of a state without a trigger; a zero would point at the first entry
    // of a trigger table that is empty.
    put_long(state, 12, 0xffffffff);
    bytes += state;
  }
  return bytes;
}

// googletest makes a new fixture object for every test, while the cases looped over inside one
// test share a game directory and see what earlier cases left there.
class Tp2QueriesTest : public InstallGameTest {
 protected:
  Tp2QueriesTest() {
    // The order of the two adds fixes the numbers the cases expect: "Hello there" is #0, "Goodbye"
    // is #1, and the next new string takes 2.
    hello_ = builder_.add_string("Hello there");
    builder_.add_string("Goodbye");
    // State 0 says #1 and states 1 and 2 both say #0, so a search for "Hello there" must answer 1:
    // the first match, neither the first state nor the last match.
    builder_.add_resource("GREETER", "DLG", dialogue({1, hello_, hello_}));
    builder_.add_resource("SWORD", "ITM", std::string("ITM V1  ") + std::string(0x72 - 8, '\0'));
    for (const auto& [name, text] : testing::script_ids_files()) {
      builder_.add_resource(name, "IDS", text);
    }
    builder_.add_override("KEEP.TXT", "an override directory");
    builder_.write();
    std::filesystem::create_directories(dir_.path() + "/mod/backup");
    // The digest that the FILE_MD5 case expects to match is that of these three bytes; even an
    // added newline would need a new digest there.
    mod("mod/files/abc.txt", "abc");
    // @1 is a text the game already has, @2 one it lacks, and @3 is in the other file alone, so
    // the lookups can be seen both to succeed and to fail.
    mod("mod/a.tra", "@1 = ~Hello there~\n@2 = ~Never said~\n@7 = ~seven~\n");
    mod("mod/b.tra", "@3 = ~Goodbye~\n");
  }

  // Installs `body` (actions of one component after a header) with --yes.
  RunResult install(const std::string& body, int expected_exit = 0,
                    std::vector<std::string> more = {}) {
    // The body must end with a newline, since the next BEGIN is appended straight to it. The
    // second component gives ID_OF_LABEL a designated number, 30, to find; the first has none and
    // takes 0.
    mod("mod/mod.tp2", kHeader + "BEGIN ~Test~ LABEL ~test-label~\n" + body +
                           "BEGIN ~Other~ DESIGNATED 30 LABEL ~other-label~\nOUTER_SET o = 1\n");
    std::vector<std::string> args = {"--yes"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back("mod/mod.tp2");
    return run(args, "", expected_exit);
  }

  int32_t hello_ = 0;
};

// One tp2 body and what its run must print. The value tests compare `printed` with all the marked
// lines, the error tests look for it as a part of the whole output.
struct PrintCase {
  const char* what;
  const char* body;
  const char* printed;
};

TEST_F(Tp2QueriesTest, ValueFunctionsAskTheGameAndTheInstallation) {
  // In the STATE_WHICH_SAYS case, 3 IN b.tra is "Goodbye", string #1, which state 0 says, so f is
  // 0; @2 is in no state, so d is -1. The NEXT_STRREF case expects 2 although it runs after that
  // lookup, so asking for an unknown text must not add it to the string table. RESOLVE_STR_REF
  // then takes 2 for the new text, moves the next number to 3, and answers 1 for the "Goodbye"
  // already there. A case that adds strings would shift these numbers if placed earlier.
  const PrintCase cases[] = {
      {"FILE_MD5: the digest in either case; a wrong one or a missing file is 0",
       "OUTER_SET a = FILE_MD5 ~mod/files/abc.txt~ ~900150983cd24fb0d6963f7d28e17f72~\n"
       "OUTER_SET b = FILE_MD5 ~mod/files/abc.txt~ ~900150983CD24FB0D6963F7D28E17F72~\n"
       "OUTER_SET c = FILE_MD5 ~mod/files/abc.txt~ ~d41d8cd98f00b204e9800998ecf8427e~\n"
       "OUTER_SET d = FILE_MD5 ~mod/files/none.txt~ ~d41d8cd98f00b204e9800998ecf8427e~\n"
       "PRINT ~=> %a% %b% %c% %d%~\n",
       "1 1 0 0\n"},
      {"ENGINE_IS: a ToB game runs on SoA's engine too, where GAME_IS says no",
       "OUTER_SET a = ENGINE_IS ~soa~\nOUTER_SET b = GAME_IS ~soa~\n"
       "OUTER_SET c = ENGINE_IS ~bg2 bgee~\nOUTER_SET d = ENGINE_IS ~bgee iwd~\n"
       "PRINT ~=> %a% %b% %c% %d%~\n",
       "1 0 1 0\n"},
      {"TRA_ENTRY_EXISTS: in the current table, or in the listed files alone",
       "LOAD_TRA ~mod/a.tra~\n"
       "OUTER_SET a = TRA_ENTRY_EXISTS (@1)\nOUTER_SET b = TRA_ENTRY_EXISTS (@3)\n"
       "OUTER_SET c = TRA_ENTRY_EXISTS (@3 ~mod/b.tra~)\n"
       "OUTER_SET d = TRA_ENTRY_EXISTS (@1 ~mod/b.tra~)\n"
       "OUTER_SET e = TRA_ENTRY_EXISTS (@1 ~mod/b.tra~ ~mod/a.tra~)\n"
       "OUTER_SET f = TRA_ENTRY_EXISTS (@3)\n"
       "PRINT ~=> %a% %b% %c% %d% %e% %f%~\n",
       "1 0 1 0 1 0\n"},
      {"STATE_WHICH_SAYS: the first state saying the text, -1 for none",
       "LOAD_TRA ~mod/a.tra~\n"
       "OUTER_SET a = STATE_WHICH_SAYS ~Hello there~ FROM ~greeter~\n"
       "OUTER_SET b = STATE_WHICH_SAYS @1 FROM ~greeter.dlg~\n"
       "OUTER_SET c = STATE_WHICH_SAYS #1 FROM ~greeter~\n"
       "OUTER_SET d = STATE_WHICH_SAYS @2 FROM ~greeter~\n"
       "OUTER_SET e = STATE_WHICH_SAYS ~Goodbye~ FROM ~greeter~\n"
       "OUTER_SET f = STATE_WHICH_SAYS 3 IN ~mod/b.tra~ FROM ~greeter~\n"
       "PRINT ~=> %a% %b% %c% %d% %e% %f%~\n",
       "1 1 0 -1 0 0\n"},
      {"ID_OF_LABEL of this file", 
       "OUTER_SET a = ID_OF_LABEL ~mod/mod.tp2~ ~other-label~\n"
       "OUTER_SET b = ID_OF_LABEL ~setup-mod.tp2~ ~test-label~\n"
       "OUTER_SET c = ID_OF_LABEL ~mod~ ~no-such-label~\n"
       "PRINT ~=> %a% %b% %c%~\n",
       "30 0 -1\n"},
      {"NEXT_STRREF: the number the next new string takes",
       "OUTER_SET a = NEXT_STRREF\nOUTER_SET b = RESOLVE_STR_REF (~A new text~)\n"
       "OUTER_SET c = NEXT_STRREF\nOUTER_SET d = RESOLVE_STR_REF (~Goodbye~)\n"
       "PRINT ~=> %a% %b% %c% %d%~\n",
       "2 2 3 1\n"},
      {"VALID_SCRIPT_ACTIONS / VALID_SCRIPT_TRIGGERS against the game's IDS files",
       "OUTER_SET a = VALID_SCRIPT_ACTIONS ~SetGlobal(\"x\",\"GLOBAL\",1) Wait(2)~\n"
       "OUTER_SET b = VALID_SCRIPT_ACTIONS ~Dance()~\n"
       "OUTER_SET c = VALID_SCRIPT_TRIGGERS ~Global(\"x\",\"GLOBAL\",1) !True()~\n"
       "OUTER_SET d = VALID_SCRIPT_TRIGGERS ~SetGlobal(\"x\",\"GLOBAL\",1)~\n"
       "OUTER_SET e = VALID_SCRIPT_TRIGGERS ~Global(\"x\"~\n"
       "PRINT ~=> %a% %b% %c% %d% %e%~\n",
       "1 0 1 0 0\n"},
      {"(AT x): a translation reference numbered at run time",
       "LOAD_TRA ~mod/a.tra~\nOUTER_SET n = 7\nOUTER_SPRINT ref ~@1~\n"
       "OUTER_SPRINT t (AT n)\nOUTER_SPRINT u (AT ~%n%~)\n"
       "OUTER_SET r = RESOLVE_STR_REF ((AT ref))\nPRINT ~=> %t% %u% %r%~\n",
       "seven seven 0\n"},
  };
  for (const PrintCase& c : cases) {
    // The ENGINE_IS case depends on the game being taken for ToB: ENGINE_IS ~soa~ is then 1 while
    // GAME_IS ~soa~ is 0. The other cases get the same option and do not depend on it.
    RunResult r = install(c.body, 0, {"--game-is", "tob"});
    EXPECT_EQ(marked_lines(r.out), c.printed) << c.what << "\n" << r.out;
  }
}

TEST_F(Tp2QueriesTest, IdOfLabelReadsAnotherInstalledMod) {
  mod("other/setup-other.tp2", kHeader + "BEGIN ~First~ DESIGNATED 5 LABEL ~first~\n"
                                         "OUTER_SET a = 1\n");
  run({"--yes", "other/setup-other.tp2"});
  // The other mod is installed first and then asked for by its short name, without the setup-
  // prefix. An unknown label and an unknown mod both give -1 and are no errors.
  RunResult r = install(
      "OUTER_SET a = ID_OF_LABEL ~other~ ~first~\nOUTER_SET b = ID_OF_LABEL ~other~ ~second~\n"
      "OUTER_SET c = ID_OF_LABEL ~missing~ ~first~\nPRINT ~=> %a% %b% %c%~\n");
  EXPECT_EQ(marked_lines(r.out), "5 -1 -1\n") << r.out;
}

// What the value functions cannot answer is an error naming the place.
TEST_F(Tp2QueriesTest, QueryErrors) {
  const PrintCase cases[] = {
      {"a missing dialogue", "OUTER_SET x = STATE_WHICH_SAYS ~Goodbye~ FROM ~nobody~\n",
       "ERROR: [mod/mod.tp2] line 4: STATE_WHICH_SAYS: the game has no dialogue [nobody.DLG]\n"},
      {"a translation the file lacks", "OUTER_SET x = STATE_WHICH_SAYS 9 IN ~mod/b.tra~ FROM ~greeter~\n",
       "ERROR: [mod/mod.tp2] line 4: STATE_WHICH_SAYS: [mod/b.tra] has no translation @9\n"},
      {"no translation reference", "OUTER_SET x = TRA_ENTRY_EXISTS (~text~)\n",
       "line 4: TRA_ENTRY_EXISTS: the first argument is not a translation reference @N\n"},
      {"(AT x) of a text", "OUTER_SPRINT n ~abc~\nPRINT (AT n)\n",
       "ERROR: [mod/mod.tp2] line 5: (AT abc): not a translation number\n"},
  };
  for (const PrintCase& c : cases) {
    RunResult r = install(c.body, 4);
    EXPECT_NE(r.out.find(c.printed), std::string::npos) << c.what << "\n" << r.out;
  }
}

// ACTION_TRY / PATCH_TRY: errors caught, ERROR_MESSAGE, the cases, and what
// passes on.
TEST_F(Tp2QueriesTest, TryCatchesErrors) {
  // ERROR_MESSAGE holds the bare text for FAIL, so the case ~oops~ can equal it, but starts with
  // file and line for a division by zero. STRING_CONTAINS_REGEXP gives 0 when the text is found,
  // hence the = 0; WHEN 0 turns the first matching case down and the second one runs. In the
  // PATCH_TRY case byte 0 becomes A, the write at 10 falls outside the four bytes, and the handler
  // puts C at 1: ACcd.
  const PrintCase cases[] = {
      {"no error: the cases do not run",
       "ACTION_TRY PRINT ~=> body~ WITH DEFAULT PRINT ~=> default~ END\n", "body\n"},
      {"an error: the rest of the body is skipped, DEFAULT runs",
       "ACTION_TRY\n  OUTER_SET x = 1 / 0\n  PRINT ~=> never~\n"
       "WITH DEFAULT PRINT ~=> caught %ERROR_MESSAGE%~ END\nPRINT ~=> after~\n",
       "caught [mod/mod.tp2] line 5: division by zero\nafter\n"},
      {"a case equal to the message, FAIL's text",
       "ACTION_TRY FAIL ~oops~ WITH\n  ~other~ BEGIN PRINT ~=> other~ END\n"
       "  ~oops~ BEGIN PRINT ~=> oops~ END\nDEFAULT PRINT ~=> default~\nEND\n",
       "oops\n"},
      {"ANY conditions and WHEN guards",
       "ACTION_TRY FAIL ~disk full~ WITH\n"
       "  ANY (~%ERROR_MESSAGE%~ STRING_CONTAINS_REGEXP ~disk~) = 0 WHEN 0 BEGIN PRINT ~=> no~ END\n"
       "  ANY (~%ERROR_MESSAGE%~ STRING_CONTAINS_REGEXP ~disk~) = 0 BEGIN PRINT ~=> disk~ END\n"
       "DEFAULT END\n",
       "disk\n"},
      {"variables set before the error stay; the scope of a failed call is left",
       "DEFINE_ACTION_FUNCTION f BEGIN OUTER_SET inner = 1 FAIL ~in f~ END\n"
       "ACTION_TRY OUTER_SET before = 1 LAF f END WITH DEFAULT END\n"
       "PRINT ~=> %before% %inner%~\n",
       "1 %inner%\n"},
      {"PATCH_TRY: the buffer keeps what was written before the error",
       "OUTER_PATCH_SAVE s ~abcd~ BEGIN\n"
       "  PATCH_TRY WRITE_BYTE 0 0x41 WRITE_BYTE 10 0x42 WITH DEFAULT WRITE_BYTE 1 0x43 END\n"
       "END\nPRINT ~=> %s%~\n",
       "ACcd\n"},
      {"nested: RERAISE hands the error to the outer TRY",
       "ACTION_TRY\n  ACTION_TRY FAIL ~inner~ WITH DEFAULT PRINT ~=> first~ ACTION_RERAISE END\n"
       "WITH DEFAULT PRINT ~=> outer %ERROR_MESSAGE%~ END\n",
       "first\nouter inner\n"},
  };
  for (const PrintCase& c : cases) {
    RunResult r = install(c.body);
    EXPECT_EQ(marked_lines(r.out), c.printed) << c.what << "\n" << r.out;
  }
}

// What ACTION_TRY passes on fails the component, which is rolled back
// with what the body wrote.
TEST_F(Tp2QueriesTest, TryPassesOnWhatNoCaseTakes) {
  const PrintCase cases[] = {
      {"no case and no DEFAULT",
       "ACTION_TRY FAIL ~oops~ WITH ~other~ BEGIN PRINT ~=> other~ END END\n", "oops"},
      {"ABORT", "ACTION_TRY ABORT ~stop~ WITH DEFAULT PRINT ~=> caught~ END\n", "stop"},
      {"a construct not supported yet",
       "ACTION_TRY LAF HANDLE_TILESETS END WITH DEFAULT PRINT ~=> caught~ END\n",
       "line 5: the built-in function HANDLE_TILESETS is not supported yet"},
      {"RERAISE outside a case", "ACTION_RERAISE\n",
       "line 5: ACTION_RERAISE outside the cases of an ACTION_TRY or PATCH_TRY"},
  };
  for (const PrintCase& c : cases) {
    mod("mod/mod.tp2", kHeader + "BEGIN ~Test~\n"
                                 "ACTION_TRY COPY_EXISTING ~sword.itm~ ~override/tried.itm~ "
                                 "WITH DEFAULT END\n" + c.body);
    e2e::Snapshot before = game_files(dir_.path());
    RunResult r = run({"--yes", "mod/mod.tp2"}, "", 4);
    EXPECT_NE(r.out.find(c.printed), std::string::npos) << c.what << "\n" << r.out;
    // No marked line at all shows that neither DEFAULT nor a case that does not match ran for
    // these errors.
    EXPECT_EQ(marked_lines(r.out), "") << c.what;
    EXPECT_EQ(e2e::differences(before, game_files(dir_.path())), "") << c.what;
  }
  // Caught, the copy made before the error is the component's and goes
  // with it.
  mod("mod/mod.tp2", kHeader + "BEGIN ~Test~\n"
                               "ACTION_TRY COPY_EXISTING ~sword.itm~ ~override/tried.itm~\n"
                               "  FAIL ~late~ WITH DEFAULT END\n");
  e2e::Snapshot before = game_files(dir_.path());
  RunResult caught = run({"--yes", "mod/mod.tp2"});
  EXPECT_TRUE(std::filesystem::exists(dir_.file("override/tried.itm"))) << caught.out;
  EXPECT_NE(caught.out.find("FAILURE:\nlate\n[mod/mod.tp2] line 4: ACTION_TRY caught the error: late\n"),
            std::string::npos)
      << caught.out;
  run({"--uninstall", "mod/mod.tp2"});
  EXPECT_EQ(e2e::differences(before, game_files(dir_.path())), "");
}

// VERSION goes after each component's name in the comment of its log line;
// the log keeps the comments of other mods' lines from run to run.
TEST_F(Tp2QueriesTest, VersionIsWrittenInTheLogComment) {
  mod("mod/mod.tp2", kHeader + "VERSION ~v6~\nBEGIN ~First part~\nOUTER_SET a = 1\n"
                               "BEGIN ~Second part~ DESIGNATED 7\nOUTER_SET b = 1\n");
  mod("plain/plain.tp2", "BACKUP ~plain/backup~\nAUTHOR ~me~\nBEGIN ~Plain~\nOUTER_SET newer = 1\n");
  // The fixture makes only the backup directory of mod, so the second mod's is made here.
  std::filesystem::create_directories(dir_.path() + "/plain/backup");
  run({"--yes", "mod/mod.tp2"});
  EXPECT_EQ(log_entries(),
            "~mod/mod.tp2~ #0 #0 // First part: v6\n~mod/mod.tp2~ #0 #7 // Second part: v6\n");
  // A newer file without VERSION writes no comment; the other lines keep
  // theirs when the log is read and written again.
  run({"--yes", "plain/plain.tp2"});
  EXPECT_EQ(log_entries(),
            "~mod/mod.tp2~ #0 #0 // First part: v6\n~mod/mod.tp2~ #0 #7 // Second part: v6\n"
            "~plain/plain.tp2~ #0 #0\n");
  // Removing the first takes the second out and puts it back, comment
  // and all.
  run({"--remove-components", "0", "mod/mod.tp2"});
  // The line put back stands ahead of the other mod's, as before: the removal keeps the order of
  // the log as well as the comment.
  EXPECT_EQ(log_entries(), "~mod/mod.tp2~ #0 #7 // Second part: v6\n~plain/plain.tp2~ #0 #0\n");
}

// ALWAYS runs before a removal too, with COMPONENT_NUMBER set; there it
// changes nothing of the game: a write is refused with a warning and the
// removal goes on.
TEST_F(Tp2QueriesTest, AlwaysRunsBeforeARemovalWithoutChangingTheGame) {
  // ALWAYS runs ahead of the component, so during the installation `write` is not yet set when it
  // is tested, and the copy to always.itm is skipped.
  mod("mod/mod.tp2", kHeader +
                         "ALWAYS\n  PRINT ~=> always %COMPONENT_NUMBER%~\n"
                         "  ACTION_IF VARIABLE_IS_SET write BEGIN\n"
                         "    COPY_EXISTING ~sword.itm~ ~override/always.itm~\n"
                         "  END\nEND\n"
                         "BEGIN ~One~ DESIGNATED 4\nCOPY_EXISTING ~sword.itm~ ~override/one.itm~\n"
                         "OUTER_SET write = 1\n");
  e2e::Snapshot before = game_files(dir_.path());
  RunResult installed = run({"--yes", "mod/mod.tp2"});
  EXPECT_EQ(marked_lines(installed.out), "always 4\n");
  EXPECT_FALSE(std::filesystem::exists(dir_.file("override/always.itm")));
  // A run that installs nothing but removes: ALWAYS runs first, and its copy
  // (the variable is set now) is refused.
  RunResult removed = run({"--uninstall", "mod/mod.tp2"});
  EXPECT_EQ(marked_lines(removed.out), "always 4\n") << removed.out;
  EXPECT_EQ(removed.out.find("WARNING: the ALWAYS actions stopped"), std::string::npos);
  EXPECT_NE(removed.out.find("SUCCESSFULLY REMOVED [One]"), std::string::npos);
  EXPECT_EQ(e2e::differences(before, game_files(dir_.path())), "");

  // Each kind of change ALWAYS may try once the component is installed
  // (its file is in the game) is refused.
  struct Refused {
    const char* change;
    const char* what;
  } refusals[] = {
      {"COPY_EXISTING ~sword.itm~ ~override/always.itm~", "writing [override/always.itm]"},
      {"DELETE ~override/one.itm~", "deleting [override/one.itm]"},
      {"MKDIR ~override/made~", "making the directory [override/made]"},
      {"APPEND ~keep.txt~ ~more~", "an action that changes the game"},
      {"OUTER_SET x = RESOLVE_STR_REF (~A new text~)", "adding a string to the string table"},
  };
  for (const Refused& r : refusals) {
    // One ALWAYS block has to pass the installation and be stopped at the removal. one.itm is
    // copied only after ALWAYS has run, so the condition is false while installing and true once
    // the component is in the game.
    mod("mod/mod.tp2", kHeader + "ALWAYS\n  ACTION_IF FILE_EXISTS_IN_GAME ~one.itm~ BEGIN\n    " +
                           r.change + "\n  END\nEND\n"
                           "BEGIN ~One~ DESIGNATED 4\n"
                           "COPY_EXISTING ~sword.itm~ ~override/one.itm~\n");
    before = game_files(dir_.path());
    // The string table is compared on its own, byte for byte, so that a string added by the
    // RESOLVE_STR_REF row cannot go unnoticed.
    std::string strings = read_file(dir_.file("DIALOG.TLK"));
    run({"--yes", "mod/mod.tp2"});
    RunResult refused = run({"--uninstall", "mod/mod.tp2"});
    EXPECT_NE(refused.out.find(std::string("WARNING: the ALWAYS actions stopped before removing "
                                           "[One]: ") +
                               r.what +
                               " is refused: ALWAYS runs before a removal without changing the "
                               "game\n"),
              std::string::npos)
        << r.change << "\n" << refused.out;
    EXPECT_NE(refused.out.find("SUCCESSFULLY REMOVED [One]"), std::string::npos) << r.change;
    EXPECT_EQ(e2e::differences(before, game_files(dir_.path())), "") << r.change;
    EXPECT_EQ(read_file(dir_.file("DIALOG.TLK")), strings) << r.change;
    // The log must be empty again too, since the next row installs the same component anew and
    // expects its file to be absent at first.
    EXPECT_EQ(log_entries(), "") << r.change;
  }
}

}  // namespace
}  // namespace ulvas
