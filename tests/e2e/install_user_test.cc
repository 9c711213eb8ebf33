// End-to-end tests of installing mods the way players do: answers typed on
// standard input, runs that end early, re-installations and removals, and
// the game directory and Ulvas.log checked byte for byte afterwards.
#include <gtest/gtest.h>

#include <algorithm>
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

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class InstallUserE2eTest : public InstallGameTest {
 protected:
  InstallUserE2eTest() {
    builder_.add_string("Existing text");
    builder_.add_resource("SWORD", "ITM", std::string("ITM V1  ") + std::string(64, '\0'));
    builder_.add_override("TABLE.2DA", "2DA V1.0\r\n0\r\n  A B\r\nROW 1 2\r\n");
    builder_.write();
    std::filesystem::create_directories(dir_.path() + "/m/backup");
  }
};

// A component whose name has no translation ends the run; what the run did
// before it is still recorded, so that it can be removed later.
TEST_F(InstallUserE2eTest, RunEndedByAComponentNameStillRecordsWhatWasDone) {
  mod("m/m.tp2",
      "BACKUP ~m/backup~ AUTHOR ~m@example.com~\n"
      "LANGUAGE ~English~ ~english~ ~m/english.tra~\n"
      "BEGIN @1 APPEND ~table.2da~ ~ONE 1 1~\n"
      "BEGIN @2 APPEND ~table.2da~ ~TWO 2 2~\n");
  mod("m/english.tra", "@1 = ~First~\n");
  const Snapshot before = game_files(dir_.path());

  RunResult installed = run({"m/m.tp2"}, "y\ny\n", 3);
  EXPECT_TRUE(contains(installed.out, "ERROR: problem parsing TP file [m/m.tp2]: Not_found\n"))
      << installed.out;
  ASSERT_TRUE(e2e::file_exists(dir_.file("Ulvas.log"))) << installed.out;
  EXPECT_EQ(log_entries(), "~m/m.tp2~ #0 #0\n");
  EXPECT_EQ(read_file(dir_.file("override/TABLE.2DA")),
            "2DA V1.0\r\n0\r\n  A B\r\nROW 1 2\r\nONE 1 1\r\n");

  // Removing it ends the same way, and the log then forgets it.
  RunResult removed = run({"--uninstall", "m/m.tp2"}, "", 3);
  EXPECT_EQ(log_entries(), "") << removed.out;
  Snapshot after = game_files(dir_.path());
  EXPECT_TRUE(after == before) << differences(before, after) << removed.out;
}

// The same early end after a removal that had to take a newer mod out:
// the newer mod is put back before the run ends, and the log says so.
TEST_F(InstallUserE2eTest, RunEndedAfterARemovalPutsTheNewerModBack) {
  std::filesystem::create_directories(dir_.file("b/backup"));
  mod("m/m.tp2",
      "BACKUP ~m/backup~ AUTHOR ~m@example.com~\n"
      "LANGUAGE ~English~ ~english~ ~m/english.tra~\n"
      "BEGIN @1 APPEND ~table.2da~ ~ONE 1 1~\n"
      "BEGIN @2 APPEND ~table.2da~ ~TWO 2 2~\n");
  mod("m/english.tra", "@1 = ~First~\n@2 = ~Second~\n");
  mod("b/b.tp2", "BACKUP ~b/backup~ AUTHOR ~b@example.com~\nBEGIN ~B~ APPEND ~table.2da~ ~B 3 3~\n");
  run({"--yes", "m/m.tp2"});
  run({"--yes", "b/b.tp2"});
  ASSERT_EQ(log_entries(), "~m/m.tp2~ #0 #0\n~m/m.tp2~ #0 #1\n~b/b.tp2~ #0 #0\n");

  // The mod's update lost the name of its second component.
  mod("m/english.tra", "@1 = ~First~\n");
  RunResult result = run({"m/m.tp2"}, "u\nn\n", 3);
  EXPECT_TRUE(contains(result.out, "\n\nSUCCESSFULLY REMOVED [First]\n\n")) << result.out;
  EXPECT_TRUE(contains(result.out, "\nRe-Installing [m/m.tp2] component 1\n"));
  EXPECT_TRUE(contains(result.out, "\nRe-Installing [b/b.tp2] component 0\n"));
  EXPECT_TRUE(contains(result.out, "ERROR: problem parsing TP file [m/m.tp2]: Not_found\n"));
  // The second component's own re-installation needs its name too.
  EXPECT_EQ(log_entries(), "// Recently Uninstalled: ~m/m.tp2~ #0 #1\n~b/b.tp2~ #0 #0\n");
  EXPECT_EQ(read_file(dir_.file("override/TABLE.2DA")),
            "2DA V1.0\r\n0\r\n  A B\r\nROW 1 2\r\nB 3 3\r\n");
}

// A TP2 file whose name holds a tilde (a short name such as MYMOD~1.TP2)
// is logged so that the next run reads the log back: neither it nor the
// other mods in the log are forgotten.
TEST_F(InstallUserE2eTest, Tp2NameWithATildeIsLoggedReadably) {
  mod("MYMOD~1.TP2", "BACKUP ~m/backup~ AUTHOR ~m@example.com~\nBEGIN ~One~ APPEND ~table.2da~ ~X 1 1~\n");
  std::filesystem::create_directories(dir_.file("b/backup"));
  mod("b/b.tp2", "BACKUP ~b/backup~ AUTHOR ~b@example.com~\nBEGIN ~B~ APPEND ~table.2da~ ~B 3 3~\n");
  const Snapshot before = game_files(dir_.path());
  run({"--yes", "b/b.tp2"});
  run({"--yes", "MYMOD~1.TP2"});
  EXPECT_EQ(log_entries(), "~b/b.tp2~ #0 #0\n\"MYMOD~1.TP2\" #0 #0\n");

  RunResult removed = run({"--uninstall", "MYMOD~1.TP2"});
  EXPECT_TRUE(contains(removed.out, "\n\nSUCCESSFULLY REMOVED [One]\n\n")) << removed.out;
  EXPECT_FALSE(e2e::file_exists(dir_.file("Ulvas.log.damaged")));
  EXPECT_EQ(log_entries(), "~b/b.tp2~ #0 #0\n");
  run({"--uninstall", "b/b.tp2"});
  EXPECT_EQ(log_entries(), "");
  Snapshot after = game_files(dir_.path());
  EXPECT_TRUE(after == before) << differences(before, after);
}

// A game whose folders are spelled Override and M/Backup, a mod that writes
// "override" and "m/backup", run as Setup-M.exe: every write lands in the
// existing folders, and removing the mod gives the game back byte for byte.
TEST_F(InstallUserE2eTest, SetupNameOnMixedCaseFoldersInstallsAndRemovesCleanly) {
  // Through another name: a file system that ignores case may take a
  // rename that only changes the case for no change at all.
  std::filesystem::rename(dir_.file("override"), dir_.file("override-renamed"));
  std::filesystem::rename(dir_.file("override-renamed"), dir_.file("Override"));
  std::filesystem::remove_all(dir_.file("m"));
  std::filesystem::create_directories(dir_.file("M/Backup"));
  mod("M/new.itm", "new item");
  mod("m.tp2",
      "BACKUP ~m/backup~ AUTHOR ~m@example.com~\n"
      "BEGIN ~Copies~\n"
      "COPY ~m/new.itm~ ~override~\n"
      "COPY_EXISTING ~sword.itm~ ~OVERRIDE~ WRITE_ASCII 0 ~XX~\n"
      "BEGIN ~Tables~\n"
      "APPEND ~table.2da~ ~NEW 3 4~\n"
      "APPEND_COL ~Table.2da~ ~$ $ C 5 6~\n");
  const Snapshot before = game_files(dir_.path());
  const std::string setup = e2e::make_symlink(e2e::ulvas_binary(), dir_.path(), "Setup-M.exe");

  e2e::RunOptions options;
  options.working_dir = dir_.path();
  options.executable = setup;
  options.program_name = "Setup-M.exe";
  options.input = "y\ny\n\n";
  RunResult installed = e2e::run_ulvas(options);
  ASSERT_EQ(installed.exit_code, 0) << installed.out;
  EXPECT_EQ(log_entries(), "~M.TP2~ #0 #0\n~M.TP2~ #0 #1\n") << installed.out;
  // No folder of another spelling beside them (the names as listed, so
  // that this holds on a file system that ignores case as well).
  const std::vector<std::string> names = e2e::list_dir(dir_.path());
  EXPECT_EQ(std::count(names.begin(), names.end(), "Override"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "override"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "M"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "m"), 0);
  EXPECT_EQ(read_file(dir_.file("Override/new.itm")), "new item");
  EXPECT_EQ(read_file(dir_.file("Override/sword.itm")).substr(0, 8), "XXM V1  ");
  EXPECT_EQ(read_file(dir_.file("Override/TABLE.2DA")),
            "2DA V1.0 \r\n0 \r\n  A B C\r\nROW 1 2 5\r\nNEW 3 4 6\r\n");
  EXPECT_TRUE(e2e::file_exists(dir_.file("M/Backup/1/table.2da")));

  options.args = {"--uninstall"};
  options.input = "\n";
  RunResult removed = e2e::run_ulvas(options);
  ASSERT_EQ(removed.exit_code, 0) << removed.out;
  EXPECT_EQ(log_entries(), "");
  std::filesystem::remove(setup);
  Snapshot after = game_files(dir_.path());
  after.erase("SETUP-M.DEBUG");
  EXPECT_TRUE(after == before) << differences(before, after) << removed.out;
}

// A player re-installs an old component while a newer mod is installed
// after it, and the input ends before the last question: the newer mod is
// put back at the end, and removing everything restores the game.
TEST_F(InstallUserE2eTest, ReinstallingUnderANewerModThenInputEnds) {
  std::filesystem::create_directories(dir_.file("b/backup"));
  mod("m/m.tp2",
      "BACKUP ~m/backup~ AUTHOR ~m@example.com~\n"
      "BEGIN ~M zero~ APPEND ~table.2da~ ~M0~ AT_UNINSTALL ~echo M0 gone>>m/events.txt~\n"
      "BEGIN ~M one~ APPEND ~table.2da~ ~M1~\n"
      "BEGIN ~M two~ APPEND ~table.2da~ ~M2~\n");
  mod("b/b.tp2",
      "BACKUP ~b/backup~ AUTHOR ~b@example.com~\n"
      "BEGIN ~B zero~ COPY_EXISTING ~table.2da~ ~override~ REPLACE_TEXTUALLY ~M0~ ~B0~\n");
  const Snapshot before = game_files(dir_.path());
  run({"m/m.tp2"}, "y\nn\ny\n");
  run({"b/b.tp2"}, "y\n");
  ASSERT_EQ(log_entries(), "~m/m.tp2~ #0 #0\n~m/m.tp2~ #0 #2\n~b/b.tp2~ #0 #0\n");
  ASSERT_EQ(read_file(dir_.file("override/TABLE.2DA")),
            "2DA V1.0\r\n0\r\n  A B\r\nROW 1 2\r\nB0\r\nM2\r\n");

  // Re-install M zero (which takes out B zero and M two first), lower-case
  // "r"; then "x" is no answer and asks again; the input ends at M one,
  // which fails the run once the others are back.
  RunResult result = run({"m/m.tp2"}, "r\nx\n", 3);
  const std::string& out = result.out;
  EXPECT_TRUE(contains(out, "\nRemoving old installation of [M zero] first ...\n")) << out;
  EXPECT_TRUE(contains(out, "We must temporarily uninstall [b/b.tp2] component 0\n"));
  EXPECT_TRUE(contains(out, "We must temporarily uninstall [m/m.tp2] component 2\n"));
  EXPECT_TRUE(contains(
      out, "\nWARNING: the console input has ended: skipping the remaining components\n"));
  EXPECT_TRUE(contains(out, "\nRe-Installing [m/m.tp2] component 2\n"));
  EXPECT_TRUE(contains(out, "\nRe-Installing [b/b.tp2] component 0\n"));
  // The interactive removal ran the uninstall command once.
  EXPECT_EQ(read_file(dir_.file("m/events.txt")), "M0 gone\n");
  EXPECT_EQ(log_entries(), "~m/m.tp2~ #0 #0\n~m/m.tp2~ #0 #2\n~b/b.tp2~ #0 #0\n");
  EXPECT_EQ(read_file(dir_.file("override/TABLE.2DA")),
            "2DA V1.0\r\n0\r\n  A B\r\nROW 1 2\r\nB0\r\nM2\r\n");

  run({"--uninstall", "m/m.tp2"});
  EXPECT_EQ(log_entries(), "~b/b.tp2~ #0 #0\n");
  EXPECT_EQ(read_file(dir_.file("override/TABLE.2DA")),
            "2DA V1.0\r\n0\r\n  A B\r\nROW 1 2\r\n");
  run({"--uninstall", "b/b.tp2"});
  EXPECT_EQ(log_entries(), "");
  std::filesystem::remove(dir_.file("m/events.txt"));
  Snapshot after = game_files(dir_.path());
  EXPECT_TRUE(after == before) << differences(before, after);
}

}  // namespace
}  // namespace ulvas
