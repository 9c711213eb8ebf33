// End-to-end tests of where a run works: runs that would install mods or
// write the game's string tables are made in the game directory and hold
// its lock wherever they were started; a refused run leaves every file of
// the running one alone; the record of string changes beside the game's
// tables is only applied to the tables it was written for; and the
// temporary file of an expanded archive does not outlive a killed run.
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

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "game/tlk.h"
#include "support/e2e_harness.h"
#include "support/game_builder.h"
#include "support/platform.h"

namespace ulvas {
namespace {

namespace fs = std::filesystem;
using e2e::read_file;
using e2e::RunOptions;
using e2e::RunResult;
using e2e::Snapshot;

using EnvList = std::vector<std::pair<std::string, std::optional<std::string>>>;

constexpr const char* kModTp2 =
    "BACKUP ~mod/backup~\n"
    "AUTHOR ~someone@example.com~\n"
    "BEGIN ~Copies and sets strings~\n"
    "COPY ~mod/copy~ ~override~\n"
    "COPY_EXISTING ~OWN.ITM~ ~override~ SAY 0x14 ~A new name~\n"
    "STRING_SET ~1~ ~Changed one~ ~Changed one, madam~\n"
    "BEGIN ~Sets another string~\n"
    "STRING_SET ~2~ ~Changed two~\n";

// A game with a mod in its folder mod/.
void build_game(const std::string& dir) {
  fs::create_directories(dir);
  testing::GameBuilder builder(dir);
  builder.add_string("zero");
  builder.add_string("one", "", std::string("one, madam"));
  builder.add_string("two");
  builder.add_override("OWN.ITM", "ITM V1  " + std::string(56, 'a'));
  builder.add_resource("SMALL", "2DA", "2DA V1.0\r\n0\r\n", builder.compressed_archive());
  builder.write();
  e2e::write_file(dir + "/mod/copy/NEW.SPL", "new spell");
  e2e::write_file(dir + "/mod/mod.tp2", kModTp2);
  fs::create_directories(dir + "/mod/backup");
}

RunResult run_in(const std::string& dir, std::vector<std::string> args, EnvList env = {}) {
  RunOptions options;
  options.working_dir = dir;
  options.args = std::move(args);
  options.env = std::move(env);
  RunResult result = e2e::run_ulvas(options);
  EXPECT_FALSE(result.timed_out);
  return result;
}

// A game in dir/game, and a folder dir/work beside it to start runs from.
class GameDirTest : public ::testing::Test {
 protected:
  GameDirTest() {
    build_game(game());
    fs::create_directories(work());
  }

  std::string game(const std::string& relative = "") const {
    return relative.empty() ? dir_.file("game") : dir_.file("game/" + relative);
  }
  std::string work(const std::string& relative = "") const {
    return relative.empty() ? dir_.file("work") : dir_.file("work/" + relative);
  }

  StringTable table(const std::string& name) const {
    return parse_string_table(name, read_file(game(name)));
  }

  // Installs the mod in the game, killed just before the first change whose
  // path holds `part` (lower case), as a traced installation in a game of
  // its own finds it.
  RunResult install_killed_before_first_change_of(const std::string& part);

  e2e::TempDir dir_{"ulvas-gamedir"};
};

// An installer that waits at its first question in the game directory,
// holding the game, until it is given its answers.
class WaitingInstaller {
 public:
  WaitingInstaller(const std::string& game_dir, const std::string& args) {
#ifdef _WIN32
    std::string command = "cd /d \"" + windows_path(game_dir) + "\" && \"" +
                          windows_path(e2e::ulvas_binary()) + "\" " + args + " > first.out 2>&1";
    pipe_ = _popen(command.c_str(), "w");
#else
    std::string command =
        "cd '" + game_dir + "' && exec '" + e2e::ulvas_binary() + "' " + args + " > first.out 2>&1";
    pipe_ = popen(command.c_str(), "w");
#endif
    const std::string out = game_dir + "/first.out";
    for (int i = 0; pipe_ && i < 1000; ++i) {
      if (e2e::file_exists(out) && read_file(out).find("[Y]es or [N]o?") != std::string::npos) {
        waiting_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~WaitingInstaller() {
    if (pipe_) finish("n\nn\n");
  }

  bool waiting() const { return waiting_; }

  // Answers the questions; the installer's exit status.
  int finish(const std::string& answers) {
    std::fputs(answers.c_str(), pipe_);
#ifdef _WIN32
    int status = _pclose(pipe_);
#else
    int status = pclose(pipe_);
    status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    pipe_ = nullptr;
    return status;
  }

 private:
#ifdef _WIN32
  static std::string windows_path(std::string path) {
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    return path;
  }
#endif
  std::FILE* pipe_ = nullptr;
  bool waiting_ = false;
};

// The file-system changes a run made, one line each ("N path"), as the
// platform layer's trace lists them; empty when it made none.
std::string trace_of(const std::function<RunResult(EnvList)>& run, RunResult* result = nullptr) {
  e2e::TempDir trace_dir{"ulvas-gamedir-trace"};
  const std::string trace = trace_dir.file("trace");
  RunResult r = run({{"ULVAS_FAULT_TRACE", trace}});
  if (result) *result = r;
  return e2e::file_exists(trace) ? read_file(trace) : std::string();
}

// The numbers of the file-system changes of a run whose path holds `part`
// (lower case), in order.
std::vector<int64_t> changes_touching(const std::function<RunResult(EnvList)>& run,
                                      const std::string& part) {
  const std::string lines = trace_of(run);
  std::vector<int64_t> out;
  size_t start = 0;
  while (start < lines.size()) {
    size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    std::string line = lines.substr(start, end - start);
    start = end + 1;
    for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t space = line.find(' ');
    if (space != std::string::npos && line.find(part, space) != std::string::npos) {
      out.push_back(std::stoll(line.substr(0, space)));
    }
  }
  return out;
}

std::pair<std::string, std::optional<std::string>> kill_at(int64_t n) {
  return {"ULVAS_FAULT_KILL_AT", std::to_string(n)};
}

RunResult GameDirTest::install_killed_before_first_change_of(const std::string& part) {
  std::vector<int64_t> found;
  {
    e2e::TempDir traced{"ulvas-gamedir-traced"};
    build_game(traced.path());
    found = changes_touching(
        [&](EnvList env) { return run_in(traced.path(), {"--yes", "mod/mod.tp2"}, env); }, part);
  }
  EXPECT_FALSE(found.empty()) << part;
  if (found.empty()) return RunResult{};
  return run_in(game(), {"--yes", "mod/mod.tp2"}, {kill_at(found.front())});
}

constexpr const char* kRunItInTheGame =
    "] is not the current directory: run Ulvas in the game directory to install mods or to "
    "write the game's string tables; nothing was changed.\n";

TEST_F(GameDirTest, RunsThatWriteTheGameFromAnotherDirectoryAreRefused) {
  const std::string absolute_game = fs::canonical(game()).string();
  const std::vector<std::string> refused[] = {
      {{"--game", "../game", "--yes", "../game/mod/mod.tp2"}},
      {{"--game", absolute_game, "--yes", absolute_game + "/mod/mod.tp2"}},
      // A TP2 run of a mod kept outside the game.
      {{"--game", "../game", "--yes", "mod.tp2"}},
      {{"--game", "../game", "--strapp", "appended", "--tlkout", "../game/dialog.tlk"}},
      {{"--game", "../game", "--strapp", "appended", "--tlkout", absolute_game + "/DIALOG.TLK"}},
      {{"--game", "../game", "--strapp", "appended", "--ftlkout", "../game/dialogf.tlk"}},
  };
  e2e::write_file(work("mod.tp2"), kModTp2);
  const Snapshot game_before = e2e::snapshot(game());
  const Snapshot work_before = e2e::snapshot(work());
  for (const std::vector<std::string>& c : refused) {
    std::vector<std::string> args = c;
    args.insert(args.begin(), {"--log", "run.log"});
    RunResult r;
    // Nothing is written, the run's own log included.
    EXPECT_EQ(trace_of([&](EnvList env) { return run_in(work(), args, env); }, &r), "");
    EXPECT_EQ(r.exit_code, 3) << c.back() << "\n" << r.out;
    EXPECT_NE(r.out.find("ERROR: the game directory ["), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(kRunItInTheGame), std::string::npos) << r.out;
    EXPECT_TRUE(e2e::snapshot(game()) == game_before)
        << c.back() << "\n" << e2e::differences(game_before, e2e::snapshot(game()));
    EXPECT_TRUE(e2e::snapshot(work()) == work_before)
        << c.back() << "\n" << e2e::differences(work_before, e2e::snapshot(work()));
  }
  // Reading the game, or writing a table of one's own, works from anywhere.
  RunResult read = run_in(work(), {"--game", "../game", "--string", "1"});
  EXPECT_EQ(read.exit_code, 0) << read.out;
  EXPECT_NE(read.out.find("one"), std::string::npos) << read.out;
  RunResult copy =
      run_in(work(), {"--game", "../game", "--strapp", "appended", "--tlkout", "copy.tlk"});
  EXPECT_EQ(copy.exit_code, 0) << copy.out;
  EXPECT_EQ(parse_string_table("copy.tlk", read_file(work("copy.tlk"))).size(), 4u);
  EXPECT_TRUE(e2e::snapshot(game()) == game_before);
}

// The game directory reached through a link is the game directory.
TEST_F(GameDirTest, GameDirectoryReachedThroughALinkIsTheGameDirectory) {
  const std::string absolute_game = fs::canonical(game()).string();
  const std::string link = dir_.file("link");
  if (!test_platform::make_symbolic_link(game(), link)) {
#ifdef _WIN32
    GTEST_SKIP() << test_platform::kNoSymbolicLinks;
#else
    FAIL() << "cannot make the link " << link;
#endif
  }
  RunResult linked = run_in(link, {"--game", absolute_game, "--yes", "mod/mod.tp2"});
  EXPECT_EQ(linked.exit_code, 0) << linked.out;
  EXPECT_EQ(table("DIALOG.TLK")[2].text, "Changed two");
}

// Wherever a second run that would write the game is started, it does not
// write while an installer is running on that game.
TEST_F(GameDirTest, SecondRunOnTheGameFromAnotherDirectoryIsRefused) {
  e2e::write_file(work("new.d"),
                  "BEGIN newdlg\nIF ~~ THEN BEGIN a SAY ~Written elsewhere~ IF ~~ THEN EXIT END\n");
  WaitingInstaller first(game(), "mod/mod.tp2");
  ASSERT_TRUE(first.waiting());
  const Snapshot before = e2e::snapshot(game());
  RunResult second;
  EXPECT_EQ(trace_of(
                [&](EnvList env) {
                  return run_in(work(), {"--game", "../game", "--out", "../game/override", "new.d"},
                                env);
                },
                &second),
            "");
  EXPECT_EQ(second.exit_code, 3) << second.out;
  EXPECT_NE(second.out.find("ERROR: another installation is running on this game; nothing was "
                            "changed. Try again when it has finished.\n"),
            std::string::npos)
      << second.out;
  EXPECT_FALSE(e2e::file_exists(game("override/NEWDLG.DLG")));
  EXPECT_TRUE(e2e::snapshot(game()) == before)
      << e2e::differences(before, e2e::snapshot(game()));
  EXPECT_EQ(first.finish("n\nn\n"), 0);
  // Once the installer has ended, the same run writes.
  RunResult again = run_in(work(), {"--game", "../game", "--out", "../game/override", "new.d"});
  EXPECT_EQ(again.exit_code, 0) << again.out;
  EXPECT_TRUE(e2e::file_exists(game("override/NEWDLG.DLG")));
}

// A second run refused because the game is busy truncates nothing of the
// running one's, not even a log file they share.
TEST_F(GameDirTest, RefusedRunLeavesTheRunningRunsLogAlone) {
  WaitingInstaller first(game(), "--log shared.log mod/mod.tp2");
  ASSERT_TRUE(first.waiting());
  const std::string log_before = read_file(game("shared.log"));
  ASSERT_NE(log_before.find("Install Package"), std::string::npos) << log_before;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--log", "shared.log", "--yes", "mod/mod.tp2"},
        std::vector<std::string>{"--autolog", "--log", "shared.log", "--yes", "mod/mod.tp2"}}) {
    RunResult second;
    EXPECT_EQ(trace_of([&](EnvList env) { return run_in(game(), args, env); }, &second), "");
    EXPECT_EQ(second.exit_code, 3) << second.out;
    EXPECT_NE(second.out.find("ERROR: another installation is running on this game"),
              std::string::npos)
        << second.out;
    EXPECT_EQ(read_file(game("shared.log")), log_before);
    EXPECT_FALSE(e2e::file_exists(game("USETUP.DEBUG")));
  }
  EXPECT_EQ(first.finish("y\nn\n"), 0);
  // The running run's log goes on where it was.
  const std::string log_after = read_file(game("shared.log"));
  EXPECT_EQ(log_after.rfind(log_before, 0), 0u) << log_after;
  EXPECT_NE(log_after.find("SUCCESSFULLY INSTALLED [Copies and sets strings]"), std::string::npos)
      << log_after;
}

// An installation killed just before it saves the tables leaves its string
// changes in Ulvas.strings; when the tables have been replaced since (the
// player put back a copy of other tables), the record does not apply to
// them: it is set aside with an error and nothing of it is written.
TEST_F(GameDirTest, StringRecordOfOtherTablesIsSetAsideAndNothingIsWritten) {
  ASSERT_TRUE(e2e::was_killed(install_killed_before_first_change_of("tlk")));
  ASSERT_TRUE(e2e::file_exists(game("Ulvas.strings")));
  const std::string record = read_file(game("Ulvas.strings"));
  // Other tables, with more entries than the record's.
  StringTable other;
  for (int i = 0; i < 6; ++i) {
    other.push_back(StringEntry{1, "", 0, 0, "other " + std::to_string(i)});
  }
  e2e::write_file(game("DIALOG.TLK"), testing::tlk_image(other));
  const std::string male = read_file(game("DIALOG.TLK"));
  const std::string female = read_file(game("DIALOGF.TLK"));

  for (const std::vector<std::string>& args : {std::vector<std::string>{"--string", "1"},
                                               std::vector<std::string>{"--yes", "mod/mod.tp2"}}) {
    SCOPED_TRACE(args.back());
    if (!e2e::file_exists(game("Ulvas.strings"))) e2e::write_file(game("Ulvas.strings"), record);
    fs::remove(game("Ulvas.strings.set-aside-1"));
    RunResult r = run_in(game(), args);
    EXPECT_EQ(r.exit_code, 3) << r.out;
    EXPECT_NE(r.out.find("ERROR: [Ulvas.strings] holds string changes recorded for other tables "
                         "than the present [./dialog.tlk]: it is set aside as "
                         "[Ulvas.strings.set-aside-1] and nothing of it was written\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(read_file(game("DIALOG.TLK")), male);
    EXPECT_EQ(read_file(game("DIALOGF.TLK")), female);
    EXPECT_FALSE(e2e::file_exists(game("Ulvas.strings")));
    EXPECT_EQ(read_file(game("Ulvas.strings.set-aside-1")), record);
  }
  // The next run works on the tables as they are.
  RunResult next = run_in(game(), {"--string", "5"});
  EXPECT_EQ(next.exit_code, 0) << next.out;
  EXPECT_NE(next.out.find("other 5"), std::string::npos) << next.out;
}

// The work a killed installation left is done in the game directory: a run
// made elsewhere that would write is refused until then, one that only
// reads is warned.
TEST_F(GameDirTest, UnfinishedWorkOfTheGameIsCompletedOnlyInTheGameDirectory) {
  ASSERT_TRUE(e2e::was_killed(install_killed_before_first_change_of("override/")));
  ASSERT_TRUE(e2e::file_exists(game("Ulvas.journal")));
  e2e::write_file(work("new.d"),
                  "BEGIN newdlg\nIF ~~ THEN BEGIN a SAY ~Written elsewhere~ IF ~~ THEN EXIT END\n");
  const Snapshot before = e2e::snapshot(game());
  RunResult writes = run_in(work(), {"--game", "../game", "--out", "out", "new.d"});
  EXPECT_EQ(writes.exit_code, 3) << writes.out;
  EXPECT_NE(writes.out.find("ERROR: an interrupted run left unfinished work in the game directory "
                            "[../game]: run Ulvas there to complete it; nothing was changed.\n"),
            std::string::npos)
      << writes.out;
  EXPECT_FALSE(e2e::file_exists(work("out")));
  RunResult reads = run_in(work(), {"--game", "../game", "--string", "1"});
  EXPECT_EQ(reads.exit_code, 0) << reads.out;
  EXPECT_NE(reads.out.find("WARNING: an interrupted run left unfinished work in the game "
                           "directory [../game]: run Ulvas there to complete it\n"),
            std::string::npos)
      << reads.out;
  EXPECT_TRUE(e2e::snapshot(game()) == before) << e2e::differences(before, e2e::snapshot(game()));
  RunResult in_game = run_in(game(), {"--string", "1"});
  EXPECT_EQ(in_game.exit_code, 0) << in_game.out;
  EXPECT_NE(in_game.out.find("Recovery: the interrupted installation of [mod/mod.tp2] component 0 "
                             "has been rolled back\n"),
            std::string::npos)
      << in_game.out;
  EXPECT_FALSE(e2e::file_exists(game("Ulvas.journal")));
  EXPECT_EQ(run_in(work(), {"--game", "../game", "--out", "out", "new.d"}).exit_code, 0);
  EXPECT_TRUE(e2e::file_exists(work("out/NEWDLG.DLG")));
}

// A run killed between making the temporary file of an expanded archive
// and deleting its name leaves it in the directory for temporary files;
// the next run removes it.
TEST_F(GameDirTest, TemporaryArchiveOfAKilledRunIsRemovedByTheNextRun) {
  e2e::TempDir tmp{"ulvas-gamedir-tmp"};
  auto extract = [&](EnvList env) {
    env.emplace_back(test_platform::temporary_directory_variable(), tmp.path());
    return run_in(game(), {"--out", "out", "--biff-get", "small.2da"}, env);
  };
  auto leftovers = [&] {
    std::vector<std::string> out;
    for (const std::string& name : e2e::list_dir(tmp.path())) {
      if (name.rfind("Ulvas_", 0) == 0) out.push_back(name);
    }
    return out;
  };
  const std::vector<int64_t> temporary = changes_touching(extract, "/ulvas_");
  // Made, its name deleted, then written through the open file.
  ASSERT_GE(temporary.size(), 2u);
  ASSERT_TRUE(leftovers().empty());
  // As for the traced run, whose changes began with making it.
  fs::remove_all(game("out"));
  ASSERT_TRUE(e2e::was_killed(extract({kill_at(temporary[1])})));
  ASSERT_EQ(leftovers().size(), 1u);
  RunResult next = extract({});
  EXPECT_EQ(next.exit_code, 0) << next.out;
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();
  EXPECT_EQ(read_file(game("out/SMALL.2DA")), "2DA V1.0\r\n0\r\n");
}

}  // namespace
}  // namespace ulvas
