// End-to-end tests of removals that must put back exactly what was
// installed: a file that cannot be deleted fails the removal until it can,
// a re-installation finds the texts that the removals before it put back,
// a file with a second name outside the game is never written through,
// names that differ only in letter case are two files, and folders the mod
// made are removed with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/install_fixture.h"
#include "game/tlk.h"
#include "support/e2e_harness.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

namespace fs = std::filesystem;
using e2e::read_file;
using e2e::RunOptions;
using e2e::RunResult;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Runs the program in `dir` (with the string tables saved back in place).
RunResult run_in(const std::string& dir, std::vector<std::string> args, std::string input = "",
                 Env env = {}) {
  RunOptions options;
  options.working_dir = dir;
  options.args = {"--tlkout", "dialog.tlk", "--ftlkout", "dialogf.tlk"};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.input = std::move(input);
  options.env = std::move(env);
  return e2e::run_ulvas(options);
}

class RemovalTest : public InstallGameTest {
 protected:
  RemovalTest() {
    builder_.add_string("zero");
    builder_.add_string("one");
    builder_.add_override("OWN.ITM", "ITM V1  " + std::string(56, 'o'));
  }
  void write_game() {
    builder_.write();
    pristine_ = game_files(dir_.path());
  }
  // The game's files apart from the mod's own folder.
  e2e::Snapshot game_now() const {
    e2e::Snapshot files = game_files(dir_.path());
    std::erase_if(files, [](const auto& file) { return file.first.rfind("mod/", 0) == 0; });
    return files;
  }
  RunResult run_env(std::vector<std::string> args, Env env = {}) {
    return run_in(dir_.path(), std::move(args), "", std::move(env));
  }
  e2e::Snapshot pristine_;
};

// ---- A deletion that fails ---------------------------------------------------

// The platform layer's fault injection refuses every change of the named
// file as the system refuses a file the user may not change (or, on
// Windows, one that is held open): this works for the superuser too.
TEST_F(RemovalTest, AFailedDeletionFailsTheRemovalAndTheNextRemovalFinishesIt) {
  write_game();
  mod("mod/new/NEW0.SPL", "new spell 0");
  mod("mod/new/NEW1.SPL", "new spell 1");
  mod("mod/mod.tp2",
      "BACKUP ~mod/backup~\nAUTHOR ~a~\nBEGIN ~Spells~\n"
      "COPY ~mod/new~ ~override~\n"
      "COPY_EXISTING ~OWN.ITM~ ~override~ WRITE_LONG 0x10 7\n");
  RunResult r = run_env({"--yes", "mod/mod.tp2"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const std::string installed_log = "~mod/mod.tp2~ #0 #0\n";
  ASSERT_EQ(log_entries(), installed_log);

  r = run_env({"--uninstall", "mod/mod.tp2"}, {{"ULVAS_FAULT_DENY", "NEW1.SPL"}});
  EXPECT_EQ(r.exit_code, 4) << r.out;
  EXPECT_TRUE(contains(r.out, "ERROR: Unable to Unlink [override/NEW1.SPL]: ")) << r.out;
  EXPECT_TRUE(contains(r.out, "Permission denied")) << r.out;
  EXPECT_FALSE(contains(r.out, "SUCCESSFULLY REMOVED")) << r.out;
  EXPECT_EQ(log_entries(), installed_log);
  EXPECT_TRUE(e2e::file_exists(dir_.file("override/NEW1.SPL")));
  EXPECT_TRUE(e2e::file_exists(dir_.file("mod/backup/0/UNINSTALL.0")));
  EXPECT_FALSE(e2e::file_exists(dir_.file("Ulvas.journal")));

  r = run_env({"--uninstall", "mod/mod.tp2"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "SUCCESSFULLY REMOVED [Spells]")) << r.out;
  EXPECT_EQ(log_entries(), "");
  EXPECT_EQ(game_now(), pristine_) << e2e::differences(pristine_, game_now());
}

// A restore that fails fails the removal the same way.
TEST_F(RemovalTest, AFailedRestoreFailsTheRemovalAndTheNextRemovalFinishesIt) {
  write_game();
  mod("mod/mod.tp2",
      "BACKUP ~mod/backup~\nAUTHOR ~a~\nBEGIN ~Patch~\n"
      "COPY_EXISTING ~OWN.ITM~ ~override~ WRITE_LONG 0x10 7\n");
  ASSERT_EQ(run_env({"--yes", "mod/mod.tp2"}).exit_code, 0);
  RunResult r = run_env({"--uninstall", "mod/mod.tp2"}, {{"ULVAS_FAULT_DENY", "OWN.ITM"}});
  EXPECT_EQ(r.exit_code, 4) << r.out;
  EXPECT_TRUE(contains(r.out, "ERROR: unable to restore [override/OWN.ITM]: ")) << r.out;
  EXPECT_FALSE(contains(r.out, "SUCCESSFULLY REMOVED")) << r.out;
  EXPECT_EQ(log_entries(), "~mod/mod.tp2~ #0 #0\n");
  r = run_env({"--uninstall", "mod/mod.tp2"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(game_now(), pristine_) << e2e::differences(pristine_, game_now());
}

// ---- Folders made with MKDIR -------------------------------------------------

TEST_F(RemovalTest, FoldersTheInstallationMadeGoWithItWhenEmpty) {
  write_game();
  fs::create_directories(dir_.file("existing"));
  mod("mod/new/NEW0.SPL", "new spell 0");
  mod("mod/mod.tp2",
      "BACKUP ~mod/backup~\nAUTHOR ~a~\nBEGIN ~Folders~\n"
      "MKDIR ~made~ ~made/inner~ ~existing~ ~kept~\n"
      "COPY ~mod/new~ ~made/inner~\n");
  ASSERT_EQ(run_env({"--yes", "mod/mod.tp2"}).exit_code, 0);
  ASSERT_TRUE(fs::is_directory(dir_.file("made/inner")));
  ASSERT_TRUE(e2e::file_exists(dir_.file("made/inner/NEW0.SPL")));
  // The player puts a file of their own into one of the new folders.
  e2e::write_file(dir_.file("kept/mine.txt"), "the player's");

  RunResult r = run_env({"--uninstall", "mod/mod.tp2"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_FALSE(fs::exists(dir_.file("made")));
  // A folder that was there before stays, and so does one that is not empty.
  EXPECT_TRUE(fs::is_directory(dir_.file("existing")));
  EXPECT_EQ(read_file(dir_.file("kept/mine.txt")), "the player's");
  EXPECT_EQ(log_entries(), "");
}

// ---- Hard links and names that differ only in case ---------------------------

#ifndef _WIN32
TEST_F(RemovalTest, AFileWithASecondNameIsNeverWrittenThrough) {
  write_game();
  // A clean copy of the game made with hard links (as cp -al makes it).
  e2e::TempDir clean{"ulvas-clean"};
  const std::string item = read_file(dir_.file("override/OWN.ITM"));
  const std::string table = read_file(dir_.file("DIALOG.TLK"));
  fs::create_hard_link(dir_.file("override/OWN.ITM"), clean.file("OWN.ITM"));
  fs::create_hard_link(dir_.file("DIALOG.TLK"), clean.file("DIALOG.TLK"));
  mod("mod/mod.tp2",
      "BACKUP ~mod/backup~\nAUTHOR ~a~\nBEGIN ~Patch~\n"
      "COPY_EXISTING ~OWN.ITM~ ~override~ WRITE_LONG 0x10 7\n"
      "STRING_SET ~1~ ~Changed one~\n");
  RunResult r = run_env({"--yes", "mod/mod.tp2"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(read_file(dir_.file("override/OWN.ITM")), item);
  EXPECT_EQ(read_file(clean.file("OWN.ITM")), item);
  EXPECT_EQ(read_file(clean.file("DIALOG.TLK")), table);
  // The backup is a copy of its own.
  EXPECT_EQ(fs::hard_link_count(dir_.file("mod/backup/0/OWN.ITM")), 1u);
  EXPECT_EQ(read_file(dir_.file("mod/backup/0/OWN.ITM")), item);

  ASSERT_EQ(run_env({"--uninstall", "mod/mod.tp2"}).exit_code, 0);
  EXPECT_EQ(read_file(dir_.file("override/OWN.ITM")), item);
  EXPECT_EQ(read_file(clean.file("OWN.ITM")), item);
  EXPECT_EQ(read_file(clean.file("DIALOG.TLK")), table);
}

TEST_F(RemovalTest, NamesThatDifferOnlyInCaseAreRecordedAndBackedUpApart) {
  builder_.add_override("FM005.2DA", "2DA V1.0\n0\n  A\nROW upper\n");
  write_game();
  e2e::write_file(dir_.file("override/fm005.2da"), "2DA V1.0\n0\n  A\nROW lower\n");
  pristine_ = game_files(dir_.path());
  mod("mod/mod.tp2",
      "BACKUP ~mod/backup~\nAUTHOR ~a~\nBEGIN ~Tables~\n"
      "COPY_EXISTING ~FM005.2DA~ ~override~ REPLACE_TEXTUALLY ~ROW~ ~NEW~\n"
      "COPY_EXISTING ~fm005.2da~ ~override~ REPLACE_TEXTUALLY ~ROW~ ~NEW~\n");
  ASSERT_EQ(run_env({"--yes", "mod/mod.tp2"}).exit_code, 0);
  EXPECT_EQ(read_file(dir_.file("override/FM005.2DA")), "2DA V1.0\n0\n  A\nNEW upper\n");
  EXPECT_EQ(read_file(dir_.file("override/fm005.2da")), "2DA V1.0\n0\n  A\nNEW lower\n");
  EXPECT_EQ(read_file(dir_.file("mod/backup/0/UNINSTALL.0")),
            "override/FM005.2DA\noverride/fm005.2da\n");
  EXPECT_EQ(read_file(dir_.file("mod/backup/0/FM005.2DA")), "2DA V1.0\n0\n  A\nROW upper\n");
  EXPECT_EQ(read_file(dir_.file("mod/backup/0/fm005.2da.2")), "2DA V1.0\n0\n  A\nROW lower\n");

  // With one of them gone, neither can be told from the other: the removal
  // changes nothing until the player has put it back.
  fs::rename(dir_.file("override/fm005.2da"), dir_.file("fm005.away"));
  RunResult r = run_env({"--uninstall", "mod/mod.tp2"});
  EXPECT_EQ(r.exit_code, 4) << r.out;
  EXPECT_TRUE(contains(r.out, "ERROR: [override/FM005.2DA] and [override/fm005.2da], whose names "
                              "differ only in case, are no longer both there"))
      << r.out;
  EXPECT_EQ(read_file(dir_.file("override/FM005.2DA")), "2DA V1.0\n0\n  A\nNEW upper\n");
  fs::rename(dir_.file("fm005.away"), dir_.file("override/fm005.2da"));
  r = run_env({"--uninstall", "mod/mod.tp2"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(game_now(), pristine_) << e2e::differences(pristine_, game_now());
}
#else
TEST_F(RemovalTest, AFileWithASecondNameIsNeverWrittenThrough) {
  GTEST_SKIP() << "a POSIX test: game copies made with hard links (cp -al) are a POSIX "
                  "practice";
}
TEST_F(RemovalTest, NamesThatDifferOnlyInCaseAreRecordedAndBackedUpApart) {
  GTEST_SKIP() << "Windows file systems keep no two names that differ only in case";
}
#endif

// ---- A re-installation after removals that put strings back ----------------

std::string project_root() {
  return fs::path(__FILE__).parent_path().parent_path().parent_path().string();
}

// The sample game with the sample mod, and a second mod whose component 3
// gives string 4 (which sample component 0 finds by its text) a new text.
class ReinstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunOptions options;
    options.executable = e2e::built_program("make_sample_game");
    options.args = {dir_.path()};
    RunResult made = e2e::run_ulvas(options);
    ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
    fs::copy(project_root() + "/sample/mod", dir_.path(), fs::copy_options::recursive);
    e2e::write_file(dir_.file("fault/FAULT.TP2"),
                    "BACKUP ~fault/backup~\nAUTHOR ~a~\n"
                    "BEGIN ~Zero~\nBEGIN ~One~\nBEGIN ~Two~\n"
                    "BEGIN ~Greeting~\nSTRING_SET ~4~ ~Good day to you.~\n");
  }
  RunResult run(std::vector<std::string> args, std::string input) {
    return run_in(dir_.path(), std::move(args), std::move(input));
  }
  std::string text(int32_t ref) const {
    StringTable table = parse_string_table("DIALOG.TLK", read_file(dir_.file("DIALOG.TLK")));
    return std::string(table[static_cast<size_t>(ref)].text);
  }

  e2e::TempDir dir_{"ulvas-reinstall"};
};

TEST_F(ReinstallTest, ReinstallingFindsTheTextsTheRemovalsPutBack) {
  RunResult r = run({"ULVSAMPLE.TP2"}, "0\nY\nN\nN\nN\nN\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  r = run({"fault/FAULT.TP2"}, "N\nN\nN\nY\n");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  ASSERT_EQ(text(4), "Good day to you.");

  r = run({"ULVSAMPLE.TP2"}, "0\nR\nN\nN\nN\nN\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "Cannot find string")) << r.out;
  EXPECT_TRUE(contains(r.out, "SUCCESSFULLY INSTALLED [The sage Ilse and the merchant's new "
                              "farewell]"))
      << r.out;
  EXPECT_EQ(read_file(dir_.file("Ulvas.log")),
            kInstallLogHeader + "~ULVSAMPLE.TP2~ #0 #0\n~fault/FAULT.TP2~ #0 #3\n");
  EXPECT_EQ(text(4), "Good day to you.");
}

}  // namespace
}  // namespace ulvas
