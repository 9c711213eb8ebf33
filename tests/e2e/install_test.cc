// End-to-end tests of mod installation: the built program installs,
// rolls back and removes the components of test mods in test games, and a
// player's game is never left half-changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/install_fixture.h"
#include "support/e2e_harness.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

using e2e::differences;
using e2e::read_file;
using e2e::RunResult;
using e2e::Snapshot;
using e2e::write_file;

// These tests run the built program on a small temporary game and judge it by what lands on disk,
// by its messages and by its exit status. The fixture lays down the game and the mod files first;
// a test may add its own TP2 file and then takes a snapshot before the run it wants to check.
// Because game_files covers mod files as well, a mod file written after that snapshot would show
// up as a difference. Most tests then install, compare Ulvas.log with the expected entries, and
// compare snapshots to see that a removal or a failure left nothing behind.
class InstallE2eTest : public InstallGameTest {
 protected:
  InstallE2eTest() {
    builder_.add_string("Existing text");
    // Eight bytes of signature and 64 zero bytes make 72, so the patches below, which write at
    // offsets 0, 1, 8 and 16, all stay inside the item.
    builder_.add_resource("SWORD", "ITM", std::string("ITM V1  ") + std::string(64, '\0'));
    builder_.add_resource("BASE", "BCS", "SC\nIF\nTrue()\nTHEN\nRESPONSE #100\nNoAction()\nEND\nSC\n");
    builder_.add_resource("TABLE", "2DA", "2DA V1.0\n0\n  A B\nROW 1 2\n");
    builder_.add_override("OLD.ITM", "old override item");
    builder_.add_override("x.2da", "override table");
    builder_.add_file("data/x.2da", "data table");
    builder_.write();

    mod("mymod/new.itm", "new item");
    mod("mymod/replacement.itm", "replacement item");
    mod("mymod/dir/one.spl", "spell one");
    mod("mymod/dir/two.spl", "spell two");
    mod("mymod/dir/sub/not_copied.spl", "subdirectory");
    mod("mymod/x.2da", "mod data table");
    mod("mymod/x2.2da", "mod override table");
    mod("mymod/add.baf", "SC\nIF\nFalse()\nTHEN\nRESPONSE #100\nNoAction()\nEND\nSC\n");
    std::filesystem::create_directories(dir_.path() + "/mymod/backup");
  }

  // The test mod: every component writes files that exist in the game
  // (loose or in an archive) and files that do not, and later components
  // change files of earlier ones.
  void write_test_mod() {
    // Components build on each other: with all three chosen, OLD.ITM goes from "old override item"
    // to "replacement item" and then to "replacement thing", and table.2da gains NEW and then
    // LAST. With only the third chosen, the same patch works on the player's own OLD.ITM, so
    // removal has to bring back a different earlier state.
    mod("mymod/mymod.tp2",
        "BACKUP ~mymod/backup~\n"
        "AUTHOR ~someone@example.com~\n"
        "BEGIN ~Copies~\n"
        "COPY ~mymod/new.itm~ ~override~\n"
        "     ~mymod/replacement.itm~ ~override/OLD.ITM~\n"
        "COPY ~mymod/dir~ ~override~\n"
        "COPY_EXISTING ~SWORD.ITM~ ~override~\n"
        "  WRITE_ASCII 0 ~XX~ SAY NAME1 ~A brand new name~ WRITE_LONG 0x10 0xffffffff\n"
        "BEGIN ~Tables~\n"
        "APPEND ~table.2da~ ~NEW 3 4~\n"
        "COPY ~mymod/x.2da~ ~data/x.2da~\n"
        "     ~mymod/x2.2da~ ~override/x.2da~\n"
        "BEGIN ~Scripts~\n"
        "EXTEND_BOTTOM ~base.bcs~ ~mymod/add.baf~\n"
        "COPY_EXISTING ~OLD.ITM~ ~override~ REPLACE_TEXTUALLY ~item~ ~thing~\n"
        "APPEND ~table.2da~ ~LAST 5 6~\n");
  }
};

TEST_F(InstallE2eTest, InstallingAnyComponentsAndRemovingThemAllRestoresTheGame) {
  write_test_mod();
  const Snapshot before = game_files(dir_.path());
  struct Case {
    const char* answers;
    const char* entries;
  };
  // Each answer line belongs to one component, in TP2 order, and the last number of a log entry is
  // the component's position: "y, n, y" therefore logs #0 and #2. The cases share one game, so
  // each starts from what the previous removal left.
  const Case cases[] = {
      {"y\ny\ny\n",
       "~mymod/mymod.tp2~ #0 #0\n~mymod/mymod.tp2~ #0 #1\n~mymod/mymod.tp2~ #0 #2\n"},
      {"y\nn\ny\n", "~mymod/mymod.tp2~ #0 #0\n~mymod/mymod.tp2~ #0 #2\n"},
      {"n\ny\nn\n", "~mymod/mymod.tp2~ #0 #1\n"},
      {"n\nn\ny\n", "~mymod/mymod.tp2~ #0 #2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    RunResult installed = run({"mymod/mymod.tp2"}, c.answers);
    EXPECT_EQ(log_entries(), c.entries) << installed.out;
    // Without this, an installation that changed nothing would pass the restoration check below.
    EXPECT_NE(game_files(dir_.path()), before);

    // One --uninstall run takes out every logged component of the mod and needs no typed answers.
    RunResult removed = run({"--uninstall", "mymod/mymod.tp2"});
    EXPECT_EQ(log_entries(), "") << removed.out;
    Snapshot after = game_files(dir_.path());
    EXPECT_TRUE(after == before) << differences(before, after) << removed.out;
  }
}

TEST_F(InstallE2eTest, EverythingWithYesThenEverythingRemovedInOneRun) {
  write_test_mod();
  const Snapshot before = game_files(dir_.path());
  RunResult installed = run({"--yes", "mymod/mymod.tp2"});
  EXPECT_EQ(log_entries(),
            "~mymod/mymod.tp2~ #0 #0\n~mymod/mymod.tp2~ #0 #1\n~mymod/mymod.tp2~ #0 #2\n");
  EXPECT_NE(installed.out.find("\nSUCCESSFULLY INSTALLED [Scripts]\n"), std::string::npos);
  // The installed game: a patched archive resource and the old loose file
  // changed twice.
  std::string sword = read_file(dir_.file("override/SWORD.ITM"));
  // WRITE_ASCII replaces two bytes and inserts none: "ITM" becomes "XXM" and the rest keeps its
  // place.
  EXPECT_EQ(sword.substr(0, 8), "XXM V1  ");
  // WRITE_LONG at 0x10 covers bytes 16 to 19, and 0xffffffff has to come through with all 32 bits
  // set.
  EXPECT_EQ(sword.substr(16, 4), "\xff\xff\xff\xff");
  // The first component wrote "replacement item" over the old file, and the third turned "item"
  // into "thing".
  EXPECT_EQ(read_file(dir_.file("override/OLD.ITM")), "replacement thing");
  // Copying a directory takes the files directly in it and does not descend into sub.
  EXPECT_FALSE(e2e::file_exists(dir_.file("override/not_copied.spl")));

  RunResult removed = run({"--uninstall", "mymod/mymod.tp2"});
  Snapshot after = game_files(dir_.path());
  EXPECT_TRUE(after == before) << differences(before, after) << removed.out;
  EXPECT_EQ(log_entries(), "");
}

TEST_F(InstallE2eTest, ComponentWhoseLastActionFailsIsRolledBack) {
  // FAIL stands last so that the rollback has every kind of change to undo: a new file,
  // overwritten files in two folders, a patched archive resource, an appended table and an
  // extended script.
  mod("mymod/mymod.tp2",
      "BACKUP ~mymod/backup~\nAUTHOR ~someone@example.com~\n"
      "BEGIN ~Doomed~\n"
      "COPY ~mymod/new.itm~ ~override~\n"
      "     ~mymod/replacement.itm~ ~override/OLD.ITM~\n"
      "COPY_EXISTING ~SWORD.ITM~ ~override~ WRITE_BYTE 1 0x41\n"
      "APPEND ~table.2da~ ~NEW 3 4~\n"
      "COPY ~mymod/x.2da~ ~data/x.2da~ ~mymod/x2.2da~ ~override/x.2da~\n"
      "EXTEND_TOP ~base.bcs~ ~mymod/add.baf~\n"
      "FAIL ~The last action fails~\n");
  const Snapshot before = game_files(dir_.path());
  RunResult result = run({"--yes", "mymod/mymod.tp2"}, "", 4);
  EXPECT_NE(result.out.find("\nERROR Installing [Doomed], rolling back to previous state\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("ERROR: Failure(\"The last action fails\")\n"), std::string::npos);
  // The two spaces before "to" belong to the expected text.
  EXPECT_NE(result.out.find("PLEASE email the file  to someone@example.com\n"), std::string::npos);
  EXPECT_NE(result.out.find("Automatically Skipping [Doomed] because of error.\n"),
            std::string::npos);
  Snapshot after = game_files(dir_.path());
  EXPECT_TRUE(after == before) << differences(before, after) << result.out;
  // log_entries also checks the header, so even a run that installed nothing must leave a log that
  // begins with it.
  EXPECT_EQ(log_entries(), "");
}

TEST_F(InstallE2eTest, RemovingAnOldComponentReinstallsTheNewerOnesAtTheEnd) {
  std::filesystem::create_directories(dir_.path() + "/a/backup");
  std::filesystem::create_directories(dir_.path() + "/b/backup");
  mod("a/a.tp2",
      "BACKUP ~a/backup~ AUTHOR ~a@example.com~\n"
      "BEGIN ~A zero~ APPEND ~table.2da~ ~A0~\n"
      "BEGIN ~A one~ APPEND ~table.2da~ ~A1~\n");
  mod("b/b.tp2", "BACKUP ~b/backup~ AUTHOR ~b@example.com~\nBEGIN ~B zero~ APPEND ~table.2da~ ~B0~\n");
  run({"--yes", "a/a.tp2"});
  run({"--yes", "b/b.tp2"});
  // The rest of the test relies on this order, with B zero newest, so a mismatch stops it here.
  ASSERT_EQ(log_entries(), "~a/a.tp2~ #0 #0\n~a/a.tp2~ #0 #1\n~b/b.tp2~ #0 #0\n");
  // The archive's table has bare line feeds; after the appends every line ends in a carriage
  // return and line feed.
  ASSERT_EQ(read_file(dir_.file("override/table.2da")),
            "2DA V1.0\r\n0\r\n  A B\r\nROW 1 2\r\nA0\r\nA1\r\nB0\r\n");

  // "u" removes A zero and "n" leaves A one as it is. Newer components come out newest first (B
  // zero, A one), A zero goes, and the others return oldest first (A one, B zero).
  RunResult result = run({"a/a.tp2"}, "u\nn\n");
  const std::string& out = result.out;
  size_t b_out = out.find("We must temporarily uninstall [b/b.tp2] component 0\n");
  size_t a1_out = out.find("We must temporarily uninstall [a/a.tp2] component 1\n");
  size_t removed = out.find("\n\nSUCCESSFULLY REMOVED [A zero]\n\n");
  size_t a1_in = out.find("\nRe-Installing [a/a.tp2] component 1\n");
  size_t b_in = out.find("\nRe-Installing [b/b.tp2] component 0\n");
  // find gives npos, the largest size_t, for missing text, so an EXPECT_LT with it on the right
  // would pass. Each position must be known to exist before the order is compared.
  ASSERT_NE(b_out, std::string::npos) << out;
  ASSERT_NE(a1_out, std::string::npos) << out;
  ASSERT_NE(removed, std::string::npos) << out;
  ASSERT_NE(a1_in, std::string::npos) << out;
  ASSERT_NE(b_in, std::string::npos) << out;
  EXPECT_LT(b_out, a1_out);
  EXPECT_LT(a1_out, removed);
  EXPECT_LT(removed, a1_in);
  EXPECT_LT(a1_in, b_in);
  // A one keeps its number #1 although it is now the mod's only installed component.
  EXPECT_EQ(log_entries(), "~a/a.tp2~ #0 #1\n~b/b.tp2~ #0 #0\n");
  EXPECT_EQ(read_file(dir_.file("override/table.2da")),
            "2DA V1.0\r\n0\r\n  A B\r\nROW 1 2\r\nA1\r\nB0\r\n");
}

TEST_F(InstallE2eTest, DamagedLogGivesItsMessageAndLosesNothing) {
  write_test_mod();
  run({"--yes", "mymod/mymod.tp2"});
  // The second entry has a language number but no component number, so the first entry is well
  // formed and the log as a whole still does not parse.
  const std::string damaged = "~mymod/mymod.tp2~ #0 #0\n~mymod/mymod.tp2~ #0\n";
  write_file(dir_.file("Ulvas.log"), damaged);
  const Snapshot installed = game_files(dir_.path());
  RunResult result = run({"--uninstall", "mymod/mymod.tp2"}, "", 3);
  EXPECT_NE(result.out.find("[Ulvas.log] Parsing.Parse_error\n"), std::string::npos)
      << result.out;
  // Nothing is known to be installed: the run stops before it changes
  // anything, and the log stays as it is for recovery.
  EXPECT_EQ(game_files(dir_.path()), installed);
  // game_files leaves the log out, so its bytes need a check of their own.
  EXPECT_EQ(read_file(dir_.file("Ulvas.log")), damaged);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("Ulvas.log.damaged")));
}

TEST_F(InstallE2eTest, MissingLogGivesItsMessageAndLosesNothing) {
  write_test_mod();
  run({"--yes", "mymod/mymod.tp2"});
  std::filesystem::remove(dir_.file("Ulvas.log"));
  const Snapshot installed = game_files(dir_.path());
  // A missing log is reported but does not fail the run: the expected status is the default 0,
  // where the damaged log gives 3.
  RunResult result = run({"--uninstall", "mymod/mymod.tp2"});
  EXPECT_NE(result.out.find("[Ulvas.log] Sys_error("), std::string::npos) << result.out;
  EXPECT_EQ(game_files(dir_.path()), installed);
}

TEST_F(InstallE2eTest, Tp2FileThatDoesNotParseChangesNothing) {
  write_test_mod();
  run({"--yes", "mymod/mymod.tp2"});
  // The COPY comes before any BEGIN, which the parser rejects. The file is written ahead of the
  // snapshot so that it counts as part of the unchanged state.
  mod("mymod/bad.tp2", "BACKUP ~mymod/backup~\nAUTHOR ~x~\nCOPY ~a~ ~b~\n");
  // The unfiltered snapshot is used here because a file that fails to parse must leave the log,
  // the backups and the string tables alone too.
  const Snapshot installed = e2e::snapshot(dir_.path());
  RunResult result = run({"--yes", "mymod/bad.tp2"}, "", 3);
  EXPECT_NE(result.out.find("PARSE ERROR"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("ERROR: problem parsing TP file [mymod/bad.tp2]: Parsing.Parse_error\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(e2e::snapshot(dir_.path()), installed);
}

TEST_F(InstallE2eTest, MissingBackupGivesItsMessageAndLosesNothing) {
  mod("mymod/mymod.tp2",
      "BACKUP ~mymod/backup~\nAUTHOR ~someone@example.com~\n"
      "BEGIN ~Copies~\n"
      "COPY ~mymod/new.itm~ ~override~ ~mymod/replacement.itm~ ~override/OLD.ITM~\n");
  run({"--yes", "mymod/mymod.tp2"});
  // The folder named after the component number holds what component 0 needs for its removal.
  std::filesystem::remove_all(dir_.path() + "/mymod/backup/0");
  const Snapshot installed = game_files(dir_.path());
  RunResult result = run({"--uninstall", "mymod/mymod.tp2"}, "", 4);
  EXPECT_NE(result.out.find("Error Uninstalling [mymod/mymod.tp2] component 0:\nSys_error("),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("SUCCESSFULLY REMOVED"), std::string::npos) << result.out;
  // Without its record nothing can be put back, and nothing is deleted; the
  // component stays in the log.
  Snapshot after = game_files(dir_.path());
  EXPECT_TRUE(after == installed) << differences(installed, after);
  EXPECT_EQ(log_entries(), "~mymod/mymod.tp2~ #0 #0\n");
}

TEST_F(InstallE2eTest, UnwritableTargetFailsTheComponentAndLosesNothing) {
  // The first copy succeeds and the second has no folder to go to, so the component fails with
  // OLD.ITM already overwritten. The second component shows whether the run carries on after that.
  mod("mymod/mymod.tp2",
      "BACKUP ~mymod/backup~\nAUTHOR ~someone@example.com~\n"
      "BEGIN ~Copies~\n"
      "COPY ~mymod/replacement.itm~ ~override/OLD.ITM~\n"
      "     ~mymod/new.itm~ ~no-such-dir/new.itm~\n"
      "BEGIN ~Fine~\nCOPY ~mymod/new.itm~ ~override~\n");
  const Snapshot before = game_files(dir_.path());
  // The status is 4 even though the second component installs, since one failed component is
  // enough.
  RunResult result = run({"--yes", "mymod/mymod.tp2"}, "", 4);
  EXPECT_NE(result.out.find("ERROR: Sys_error(\"no-such-dir/new.itm: "), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\nERROR Installing [Copies], rolling back to previous state\n"),
            std::string::npos);
  EXPECT_EQ(read_file(dir_.file("override/OLD.ITM")), "old override item");
  // Only the component that succeeded is logged, under its own number 1.
  EXPECT_EQ(log_entries(), "~mymod/mymod.tp2~ #0 #1\n");
  run({"--uninstall", "mymod/mymod.tp2"});
  Snapshot after = game_files(dir_.path());
  EXPECT_TRUE(after == before) << differences(before, after);
}

TEST_F(InstallE2eTest, SetupNameInstallsItsTp2AndSavesNewStrings) {
  mod("MYMOD.TP2",
      "BACKUP ~mymod/backup~\nAUTHOR ~someone@example.com~\n"
      "BEGIN ~Named~\n"
      "COPY_EXISTING ~SWORD.ITM~ ~override~ SAY NAME1 ~A brand new name~\n");
  // The options are filled in by hand because run() has no way to set the program name, from which
  // the TP2 file is found here without any argument.
  e2e::RunOptions options;
  options.working_dir = dir_.path();
  // "y" answers the component's question, and the empty line answers "Press ENTER to exit."
  options.input = "y\n\n";
  options.program_name = "Setup-MyMod.exe";
  RunResult result = e2e::run_ulvas(options);
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_NE(result.out.find("\nInstall Package [Named]\n[Y]es or [N]o? "), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\nPress ENTER to exit.\n"), std::string::npos);
  EXPECT_EQ(log_entries(), "~MYMOD.TP2~ #0 #0\n");
  // The new string went into the saved DIALOG.TLK, and the item names it.
  // The table keeps the name it was found under.
  std::string tlk = read_file(dir_.file("DIALOG.TLK"));
  EXPECT_NE(tlk.find("A brand new name"), std::string::npos);
  std::string sword = read_file(dir_.file("override/SWORD.ITM"));
  // The item holds the string's number at offset 8 as four little-endian bytes. "Existing text" is
  // string 0, so the new one is 1. The length 4 is given because the literal would otherwise end
  // at its first zero byte.
  EXPECT_EQ(sword.substr(8, 4), std::string("\x01\x00\x00\x00", 4));
  EXPECT_TRUE(e2e::file_exists(dir_.file("SETUP-MYMOD.DEBUG")));
}

}  // namespace
}  // namespace ulvas
