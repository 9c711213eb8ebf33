// End-to-end tests of installations that are interrupted: the built program
// is killed (SIGKILL, through the platform layer's fault injection) or runs
// out of disk space at many points of an installation or a removal, and the
// next run must lead back to the game as it was. Also: two installers on one
// game, a missing backup copy, a backup folder that cannot be made, a
// read-only file, and a link out of the game.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/install_fixture.h"
#include "game/tlk.h"
#include "support/e2e_harness.h"
#include "support/fault_mod.h"
#include "support/game_builder.h"
#include "support/platform.h"

namespace ulvas {
namespace {

namespace fs = std::filesystem;
using e2e::differences;
using e2e::read_file;
using e2e::RunOptions;
using e2e::RunResult;
using e2e::Snapshot;

// A game whose override directory holds the player's own files, which the
// mod patches, and a mod that copies, patches, compiles D and sets strings.
class FaultGame {
 public:
  FaultGame() {
    testing::write_fault_game(dir_.path());
    pristine_files_ = e2e::snapshot(dir_.path(), e2e::is_restorable_game_file);
    pristine_male_ = table("DIALOG.TLK");
    pristine_female_ = table("DIALOGF.TLK");
  }

  const std::string& dir() const { return dir_.path(); }
  std::string file(const std::string& relative) const { return dir_.file(relative); }

  RunResult run(std::vector<std::string> args,
                std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) {
    RunOptions options;
    options.working_dir = dir_.path();
    options.args = std::move(args);
    options.args.insert(options.args.begin(), "--log");
    options.args.insert(options.args.begin() + 1, "run.log");
    options.env = std::move(env);
    return e2e::run_ulvas(options);
  }
  RunResult install(std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) {
    return run({"--yes", "mod/mod.tp2"}, std::move(env));
  }
  RunResult uninstall(std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) {
    return run({"--uninstall", "mod/mod.tp2"}, std::move(env));
  }

  StringTable table(const std::string& name) const {
    return parse_string_table(name, read_file(file(name)));
  }

  // What the tables on the disk lack of the strings of the components the
  // log lists (a logged component must never refer to strings that are not
  // saved); empty when nothing.
  std::string missing_logged_strings() const {
    std::string out;
    const std::string log =
        e2e::file_exists(file("Ulvas.log")) ? read_file(file("Ulvas.log")) : std::string();
    StringTable male = table("DIALOG.TLK");
    StringTable female = table("DIALOGF.TLK");
    auto has_text = [&male](const std::string& text) {
      for (size_t i = 0; i < male.size(); ++i) {
        if (male[i].text == text) return true;
      }
      return false;
    };
    auto entry_is = [](const StringTable& t, size_t i, const std::string& text) {
      return i < t.size() && t[i].text == text;
    };
    // Lines of installed components (not "// Temporarily Uninstalled: ...").
    if (log.find("\n~mod/mod.tp2~ #0 #1\n") != std::string::npos) {
      if (!has_text("A new name")) out += "component 1: no \"A new name\"\n";
      if (!has_text("The wind told me")) out += "component 1: no \"The wind told me\"\n";
      if (!entry_is(male, 1, "Changed one")) out += "component 1: entry 1 not set\n";
      if (!entry_is(female, 1, "Changed one, madam")) out += "component 1: female entry 1 not set\n";
    }
    if (log.find("\n~mod/mod.tp2~ #0 #2\n") != std::string::npos &&
        !entry_is(male, 2, "Changed two")) {
      out += "component 2: entry 2 not set\n";
    }
    return out;
  }

  // What differs from the game before the mod, apart from the log, the
  // backup folders and strings appended to the tables; empty when nothing.
  std::string changes() const {
    std::string out;
    Snapshot now = e2e::snapshot(dir_.path(), [](const std::string& relative) {
      return e2e::is_restorable_game_file(relative) && relative != "run.log";
    });
    Snapshot before = pristine_files_;
    before.erase("run.log");
    if (now != before) out += differences(before, now);
    for (const auto& [name, pristine] :
         {std::pair{"DIALOG.TLK", pristine_male_}, std::pair{"DIALOGF.TLK", pristine_female_}}) {
      StringTable t = table(name);
      bool same = t.size() >= pristine.size();
      for (size_t i = 0; same && i < pristine.size(); ++i) same = t[i].to_entry() == pristine[i];
      if (!same) out += std::string(name) + " entries changed\n";
    }
    std::string log = read_file(file("Ulvas.log"));
    if (log != kInstallLogHeader) out += "Ulvas.log lists: " + log + "\n";
    return out;
  }

 private:
  e2e::TempDir dir_{"ulvas-fault"};
  Snapshot pristine_files_;
  StringTable pristine_male_;
  StringTable pristine_female_;
};

using EnvList = std::vector<std::pair<std::string, std::optional<std::string>>>;

std::pair<std::string, std::optional<std::string>> kill_at(int64_t n) {
  return {"ULVAS_FAULT_KILL_AT", std::to_string(n)};
}
std::pair<std::string, std::optional<std::string>> full_at(int64_t n) {
  return {"ULVAS_FAULT_FULL_AT", std::to_string(n)};
}

// The number of file-system changes a whole run makes, found by killing it
// ever later (a run that is not killed has made fewer).
int64_t changes_of_run(const std::function<void(FaultGame&)>& prepare,
                       const std::function<RunResult(FaultGame&, int64_t)>& run) {
  int64_t n = 1;
  for (;; n *= 2) {
    FaultGame game;
    prepare(game);
    if (!e2e::was_killed(run(game, n))) break;
  }
  int64_t low = n / 2, high = n;  // killed at low, not at high
  while (high - low > 1) {
    int64_t mid = (low + high) / 2;
    FaultGame game;
    prepare(game);
    (e2e::was_killed(run(game, mid)) ? low : high) = mid;
  }
  return low;
}

// `count` points spread over 1..total, the first and last included.
std::vector<int64_t> points(int64_t total, int count) {
  std::vector<int64_t> out;
  for (int i = 0; i < count; ++i) {
    int64_t n = 1 + (total - 1) * i / std::max(1, count - 1);
    if (out.empty() || out.back() != n) out.push_back(n);
  }
  return out;
}

// The numbers of the file-system changes of a run (as ULVAS_FAULT_TRACE
// lists them) whose path holds one of `parts`, in any letter case.
std::vector<int64_t> changes_touching(FaultGame& game, const std::vector<std::string>& parts,
                                      const std::function<RunResult(FaultGame&, EnvList)>& run) {
  e2e::TempDir trace_dir{"ulvas-fault-trace"};
  const std::string trace = trace_dir.file("trace");
  run(game, {{"ULVAS_FAULT_TRACE", trace}});
  std::vector<int64_t> out;
  std::string lines = e2e::file_exists(trace) ? read_file(trace) : std::string();
  size_t start = 0;
  while (start < lines.size()) {
    size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    std::string line = lines.substr(start, end - start);
    start = end + 1;
    size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    std::string path = line.substr(space + 1);
    for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& part : parts) {
      if (path.find(part) != std::string::npos) {
        out.push_back(std::stoll(line.substr(0, space)));
        break;
      }
    }
  }
  return out;
}

class FaultE2eTest : public ::testing::Test {};

TEST_F(FaultE2eTest, EveryInterruptionLeadsBackToThePristineGame) {
  int runs = 0;
  std::vector<std::string> failures;
  auto check = [&](FaultGame& game, const std::string& what) {
    ++runs;
    std::string changed = game.changes();
    if (!changed.empty()) failures.push_back(what + ":\n" + changed);
  };
  auto nothing = [](FaultGame&) {};
  // The last component fails on purpose: a whole run exits with 4.
  auto installed = [](FaultGame& game) { ASSERT_EQ(game.install().exit_code, 4); };
  auto kill_install = [](FaultGame& game, int64_t n) { return game.install({kill_at(n)}); };
  auto kill_uninstall = [](FaultGame& game, int64_t n) { return game.uninstall({kill_at(n)}); };

  const int64_t install_changes = changes_of_run(nothing, kill_install);
  const int64_t uninstall_changes = changes_of_run(installed, kill_uninstall);
  RecordProperty("install_changes", static_cast<int>(install_changes));
  RecordProperty("uninstall_changes", static_cast<int>(uninstall_changes));
  ASSERT_GT(install_changes, 50);
  ASSERT_GT(uninstall_changes, 10);

  for (int64_t n : points(install_changes, 35)) {
    {
      FaultGame game;
      ASSERT_TRUE(e2e::was_killed(game.install({kill_at(n)}))) << n;
      game.uninstall();
      check(game, "install killed at " + std::to_string(n) + ", then uninstall");
    }
    {
      FaultGame game;
      ASSERT_TRUE(e2e::was_killed(game.install({kill_at(n)}))) << n;
      RunResult again = game.install();
      EXPECT_EQ(again.exit_code, 4) << n << again.out;
      game.uninstall();
      check(game, "install killed at " + std::to_string(n) + ", then reinstall and uninstall");
    }
  }
  for (int64_t n : points(uninstall_changes, 20)) {
    FaultGame game;
    installed(game);
    ASSERT_TRUE(e2e::was_killed(game.uninstall({kill_at(n)}))) << n;
    game.uninstall();
    check(game, "uninstall killed at " + std::to_string(n) + ", then uninstall");
  }
  // A recovery that is itself killed is repeated by the next run.
  for (int64_t n : points(install_changes, 6)) {
    FaultGame game;
    ASSERT_TRUE(e2e::was_killed(game.install({kill_at(n)})));
    game.uninstall({kill_at(3)});
    game.uninstall();
    check(game, "install killed at " + std::to_string(n) + ", recovery killed, then uninstall");
  }
  // A full disk from some point on: the run stops or rolls back, and the
  // next run (with space again) leads back as well.
  for (int64_t n : points(install_changes, 30)) {
    FaultGame game;
    RunResult full = game.install({full_at(n)});
    EXPECT_FALSE(e2e::was_killed(full));
    game.uninstall();
    check(game, "disk full during install at " + std::to_string(n) + ", then uninstall");
  }
  for (int64_t n : points(uninstall_changes, 12)) {
    FaultGame game;
    installed(game);
    game.uninstall({full_at(n)});
    game.uninstall();
    check(game, "disk full during uninstall at " + std::to_string(n) + ", then uninstall");
  }
  RecordProperty("runs", runs);
  EXPECT_GE(runs, 100);
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << runs << " runs failed; first:\n"
                                << (failures.empty() ? "" : failures.front());
}

// A removal puts each backup copy back in its file's place under a second
// name (made beside the file, then renamed over it) and deletes the copies
// only after the record. Kills and a full disk at each change of the
// player's patched files during the removal lead back to the pristine game
// once the next run has completed the removal, and leave no second name
// behind.
TEST_F(FaultE2eTest, EveryInterruptedRestoreOfACopyIsCompleted) {
  auto installed = [](FaultGame& game) { ASSERT_EQ(game.install().exit_code, 4); };
  auto uninstall = [](FaultGame& game, EnvList env) { return game.uninstall(std::move(env)); };
  std::vector<int64_t> restore_points;
  {
    FaultGame game;
    installed(game);
    restore_points = changes_touching(game, {"override/own", "override/.ulvas-own"}, uninstall);
  }
  // Six of the player's files are patched by the components that stay.
  ASSERT_GE(restore_points.size(), 6u);
  int runs = 0;
  std::vector<std::string> failures;
  auto check = [&](FaultGame& game, const std::string& what) {
    ++runs;
    RunResult again = game.uninstall();
    std::string problems = game.changes();
    if (again.exit_code != 0) problems += "second removal: " + again.out;
    for (const auto& item : fs::directory_iterator(game.file("override"))) {
      if (item.path().filename().string().rfind(".ulvas-", 0) == 0)
        problems += "left behind: " + item.path().filename().string() + "\n";
    }
    if (!problems.empty()) failures.push_back(what + ":\n" + problems);
  };
  for (int64_t n : restore_points) {
    {
      FaultGame game;
      installed(game);
      ASSERT_TRUE(e2e::was_killed(game.uninstall({kill_at(n)}))) << n;
      check(game, "uninstall killed at " + std::to_string(n));
    }
    {
      FaultGame game;
      installed(game);
      game.uninstall({full_at(n)});
      check(game, "disk full during uninstall at " + std::to_string(n));
    }
  }
  RecordProperty("runs", runs);
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << runs << " runs failed; first:\n"
                                << (failures.empty() ? "" : failures.front());
}

// The string tables are written once, at the end of the run; until then
// the record of string changes beside the journal holds what the logged
// components added and changed. Kills and a full disk at each change of
// that record and of the tables (the final save), and kills at each change
// of the recovery that applies the record, leave the logged components'
// strings on the disk once a run has recovered, and the game pristine once
// the mod is uninstalled.
TEST_F(FaultE2eTest, StringChangesAreNeverLostForLoggedComponents) {
  const std::vector<std::string> strings_and_tables = {"ulvas.strings", "tlk"};
  auto install = [](FaultGame& game, EnvList env) { return game.install(std::move(env)); };
  // A run that only reads the game recovers as well.
  auto recover = [](FaultGame& game, EnvList env) {
    return game.run({"--string", "1"}, std::move(env));
  };
  auto installed = [](FaultGame& game) { ASSERT_EQ(game.install().exit_code, 4); };
  auto uninstall = [](FaultGame& game, EnvList env) { return game.uninstall(std::move(env)); };
  std::vector<int64_t> install_points, uninstall_points;
  int64_t final_save = 0;
  {
    FaultGame game;
    install_points = changes_touching(game, strings_and_tables, install);
  }
  {
    FaultGame game;
    final_save = changes_touching(game, {"tlk"}, install).at(0);
  }
  {
    FaultGame game;
    installed(game);
    uninstall_points = changes_touching(game, strings_and_tables, uninstall);
  }
  // A batch per component, the final save and the record's removal.
  ASSERT_GE(install_points.size(), 12u);
  ASSERT_GE(uninstall_points.size(), 8u);
  int runs = 0;
  std::vector<std::string> failures;
  auto check = [&](FaultGame& game, const std::string& what) {
    ++runs;
    RunResult recovered = game.run({"--string", "1"});
    std::string problems = game.missing_logged_strings();
    if (recovered.exit_code != 0) problems += "recovery run: " + recovered.out;
    if (e2e::file_exists(game.file("Ulvas.strings"))) problems += "the record is still there\n";
    game.uninstall();
    problems += game.changes();
    if (!problems.empty()) failures.push_back(what + ":\n" + problems);
  };
  for (int64_t n : install_points) {
    {
      FaultGame game;
      ASSERT_TRUE(e2e::was_killed(game.install({kill_at(n)}))) << n;
      check(game, "install killed at " + std::to_string(n));
    }
    {
      FaultGame game;
      EXPECT_FALSE(e2e::was_killed(game.install({full_at(n)})));
      check(game, "disk full during install at " + std::to_string(n));
    }
  }
  for (int64_t n : uninstall_points) {
    {
      FaultGame game;
      installed(game);
      ASSERT_TRUE(e2e::was_killed(game.uninstall({kill_at(n)}))) << n;
      check(game, "uninstall killed at " + std::to_string(n));
    }
    {
      FaultGame game;
      installed(game);
      game.uninstall({full_at(n)});
      check(game, "disk full during uninstall at " + std::to_string(n));
    }
  }
  // Killed just before the final save: the record holds every batch, and
  // the recovery that applies it is killed at each of its changes.
  std::vector<int64_t> recovery_points;
  {
    FaultGame game;
    ASSERT_TRUE(e2e::was_killed(game.install({kill_at(final_save)})));
    ASSERT_TRUE(e2e::file_exists(game.file("Ulvas.strings")));
    recovery_points = changes_touching(game, strings_and_tables, recover);
    EXPECT_TRUE(game.missing_logged_strings().empty()) << game.missing_logged_strings();
    EXPECT_FALSE(e2e::file_exists(game.file("Ulvas.strings")));
  }
  ASSERT_GE(recovery_points.size(), 3u);
  for (int64_t m : recovery_points) {
    FaultGame game;
    ASSERT_TRUE(e2e::was_killed(game.install({kill_at(final_save)})));
    ASSERT_TRUE(e2e::was_killed(recover(game, {kill_at(m)}))) << m;
    check(game, "recovery of the string changes killed at " + std::to_string(m));
  }
  RecordProperty("runs", runs);
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << runs << " runs failed; first:\n"
                                << (failures.empty() ? "" : failures.front());
}

// A run that ends on an error after installing a component leaves the
// tables with that component's strings, not only its record of them.
TEST_F(FaultE2eTest, RunEndingOnAnErrorSavesTheRecordedStrings) {
  FaultGame game;
  e2e::write_file(game.file("mod/error.tp2"),
                  "BACKUP ~mod/backup~\nAUTHOR ~someone~\n"
                  "BEGIN ~Strings~\nSTRING_SET ~2~ ~Changed two~\n"
                  // No translation for the name ends the run.
                  "BEGIN @7\nSTRING_SET ~0~ ~Never seen~\n");
  RunResult r = game.run({"--yes", "mod/error.tp2"});
  EXPECT_EQ(r.exit_code, 3) << r.out;
  EXPECT_NE(read_file(game.file("Ulvas.log")).find("\n~mod/error.tp2~ #0 #0\n"), std::string::npos);
  EXPECT_FALSE(e2e::file_exists(game.file("Ulvas.strings")));
  StringTable male = game.table("DIALOG.TLK");
  EXPECT_EQ(male[2].text, "Changed two");
  EXPECT_EQ(male[0].text, "zero");
}

TEST_F(FaultE2eTest, InterruptedInstallationIsReportedAndRolledBackByAnyRun) {
  FaultGame game;
  ASSERT_TRUE(e2e::was_killed(game.install({kill_at(60)})));
  ASSERT_TRUE(e2e::file_exists(game.file("Ulvas.journal")));
  // Even a run that only lists strings finishes the interrupted work first.
  RunResult r = game.run({"--string", "1"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("Recovery: the interrupted installation of [mod/mod.tp2] component "),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(e2e::file_exists(game.file("Ulvas.journal")));
}

TEST_F(FaultE2eTest, SecondInstallerRefusesAndChangesNothing) {
  FaultGame game;
  // The first installer waits at its first question, holding the game.
#ifdef _WIN32
  auto windows_path = [](std::string path) {
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    return path;
  };
  std::string command = "cd /d \"" + windows_path(game.dir()) + "\" && \"" +
                        windows_path(e2e::ulvas_binary()) + "\" mod/mod.tp2 > first.out 2>&1";
  std::FILE* first = _popen(command.c_str(), "w");
#else
  std::string command = "cd '" + game.dir() + "' && exec '" + e2e::ulvas_binary() +
                        "' mod/mod.tp2 > first.out 2>&1";
  std::FILE* first = popen(command.c_str(), "w");
#endif
  ASSERT_NE(first, nullptr);
  for (int i = 0; i < 500; ++i) {
    if (e2e::file_exists(game.file("first.out")) &&
        read_file(game.file("first.out")).find("[Y]es or [N]o?") != std::string::npos) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  RunResult second = game.install();
  EXPECT_EQ(second.exit_code, 3);
  EXPECT_NE(second.out.find("ERROR: another installation is running on this game; nothing was "
                            "changed. Try again when it has finished.\n"),
            std::string::npos)
      << second.out;
  EXPECT_FALSE(e2e::file_exists(game.file("Ulvas.log")));
  EXPECT_TRUE(e2e::list_dir(game.file("mod/backup")).empty());
  std::fputs("n\nn\nn\nn\n", first);  // one answer for each component
#ifdef _WIN32
  EXPECT_EQ(_pclose(first), 0);
#else
  EXPECT_EQ(pclose(first), 0);
#endif
  // Once the first has ended, the game is free again.
  EXPECT_EQ(game.install().exit_code, 4);
}

TEST_F(FaultE2eTest, MissingBackupCopyFailsTheRemovalAndKeepsTheComponent) {
  FaultGame game;
  RunResult first = game.install();
  ASSERT_EQ(first.exit_code, 4) << first.out;
  std::string installed = read_file(game.file("override/OWN2.ITM"));
  fs::remove(game.file("mod/backup/1/OWN2.ITM"));
  RunResult r = game.uninstall();
  EXPECT_EQ(r.exit_code, 4) << r.out;
  EXPECT_NE(r.out.find("ERROR: the backup copy [mod/backup/1/OWN2.ITM] of [override/OWN2.ITM] is "
                       "missing or unreadable: [override/OWN2.ITM] is left as it is\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("SUCCESSFULLY REMOVED [Dialogue and strings]"), std::string::npos);
  // The player's file is not deleted, and the component can be removed once
  // its copy is back.
  EXPECT_EQ(read_file(game.file("override/OWN2.ITM")), installed);
  EXPECT_NE(read_file(game.file("Ulvas.log")).find("~mod/mod.tp2~ #0 #1\n"), std::string::npos);
}

TEST_F(FaultE2eTest, BackupFolderThatCannotBeMadeFailsBeforeTheFirstWrite) {
  FaultGame game;
  fs::remove_all(game.file("mod/backup"));
  e2e::write_file(game.file("mod/backup"), "a file where the backup folder should be");
  const Snapshot before = e2e::snapshot(game.file(""));
  RunResult r = game.install();
  EXPECT_EQ(r.exit_code, 4) << r.out;
  EXPECT_NE(r.out.find("ERROR: unable to open [mod/backup/0/UNINSTALL.0]: "), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("cannot create the uninstall record [mod/backup/0/UNINSTALL.0]: nothing "
                       "was installed"),
            std::string::npos);
  EXPECT_EQ(r.out.find("Copying "), std::string::npos);
  Snapshot after = e2e::snapshot(game.file(""));
  after.erase("run.log");
  Snapshot expected = before;
  expected.erase("run.log");
  // Only the (empty) log of what is installed is new.
  EXPECT_EQ(after.erase("Ulvas.log"), 1u);
  EXPECT_TRUE(after == expected) << differences(expected, after);
}

// The permission bits of a file as the file system keeps them. Windows keeps
// only whether a file may be written: a writable file reads as 0666 there.
unsigned mode_of(const std::string& path) {
  return static_cast<unsigned>(fs::status(path).permissions()) & 07777;
}

TEST_F(FaultE2eTest, PatchedFilesKeepTheirModes) {
  FaultGame game;
  fs::permissions(game.file("override/OWN1.ITM"), fs::perms(0444));
  fs::permissions(game.file("override/OWN0.ITM"), fs::perms(0640));
#ifdef _WIN32
  const unsigned own0_mode = 0666;
#else
  const unsigned own0_mode = 0640;
#endif
  ASSERT_EQ(mode_of(game.file("override/OWN1.ITM")), 0444u);
  ASSERT_EQ(mode_of(game.file("override/OWN0.ITM")), own0_mode);
  std::string own1 = read_file(game.file("override/OWN1.ITM"));
  ASSERT_EQ(game.install().exit_code, 4);
  // A read-only file is patched, and is read-only again afterwards.
  EXPECT_NE(read_file(game.file("override/OWN1.ITM")), own1);
  EXPECT_EQ(mode_of(game.file("override/OWN1.ITM")), 0444u);
  EXPECT_EQ(mode_of(game.file("override/OWN0.ITM")), own0_mode);

  ASSERT_EQ(game.uninstall().exit_code, 0);
  EXPECT_EQ(read_file(game.file("override/OWN1.ITM")), own1);
  EXPECT_EQ(mode_of(game.file("override/OWN1.ITM")), 0444u);
  EXPECT_EQ(mode_of(game.file("override/OWN0.ITM")), own0_mode);
}

TEST_F(FaultE2eTest, LinkOutOfTheGameIsNotWrittenThroughAndComesBack) {
  FaultGame game;
  e2e::TempDir outside{"ulvas-outside"};
  const std::string outside_bytes = "ITM V1  outside file of someone else";
  e2e::write_file(outside.file("OWN4.ITM"), outside_bytes);
  const std::string link = game.file("override/OWN4.ITM");
  fs::remove(link);
  if (!test_platform::make_symbolic_link(outside.file("OWN4.ITM"), link)) {
#ifdef _WIN32
    GTEST_SKIP() << test_platform::kNoSymbolicLinks;
#else
    FAIL() << "cannot make the link " << link;
#endif
  }
  ASSERT_EQ(game.install().exit_code, 4);
  // The link gave way to a file of the game's own; its target is untouched.
  EXPECT_EQ(read_file(outside.file("OWN4.ITM")), outside_bytes);
  EXPECT_FALSE(test_platform::is_symbolic_link(link));
  EXPECT_NE(read_file(link), outside_bytes);

  ASSERT_EQ(game.uninstall().exit_code, 0);
  ASSERT_TRUE(test_platform::is_symbolic_link(link));
  EXPECT_EQ(read_file(link), outside_bytes);
#ifndef _WIN32
  EXPECT_EQ(fs::read_symlink(link).string(), outside.file("OWN4.ITM"));
#endif
}

}  // namespace
}  // namespace ulvas
