// End-to-end tests of whole runs in unfriendly surroundings: standard
// output that nobody reads any more, missing directories, odd paths.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/e2e_harness.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

using e2e::read_file;
using e2e::write_file;

// How run_raw connects the program: standard output to `output_file`, or,
// when that is empty, to a pipe whose reading end is already closed (as after
// `ulvas ... | head -1` once head has ended); files the program writes may
// grow to `file_size_limit` bytes (0: no limit), beyond which a write fails
// as on a full disk.
struct RawRun {
  std::string dir;
  std::vector<std::string> args;
  std::string input_file;
  std::string output_file;
  long file_size_limit = 0;
};

// Runs the program and returns its wait status.
int run_raw(const RawRun& run) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  close(fds[0]);
  std::string binary = e2e::ulvas_binary();
  std::vector<std::string> words = run.args;
  words.insert(words.begin(), binary);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    if (chdir(run.dir.c_str()) != 0) _exit(120);
    int in = open(run.input_file.empty() ? "/dev/null" : run.input_file.c_str(), O_RDONLY);
    int out = run.output_file.empty() ? fds[1]
                                      : open(run.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || null < 0) _exit(121);
    dup2(in, 0);
    dup2(out, 1);
    dup2(null, 2);
    if (run.file_size_limit > 0) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit = {static_cast<rlim_t>(run.file_size_limit),
                             static_cast<rlim_t>(run.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(122);
  }
  close(fds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Nobody reading the console any more must not stop an installation half
// way: the game would hold the component's files with no record of them.
TEST(RobustnessE2eTest, InstallFinishesAndIsRecordedWhenNobodyReadsTheOutput) {
  e2e::TempDir dir;
  testing::GameBuilder builder(dir.path());
  builder.add_string("Existing text");
  builder.add_override("TABLE.2DA", "2DA V1.0\r\n0\r\n  A B\r\nROW 1 2\r\n");
  builder.write();
  std::filesystem::create_directories(dir.file("m/backup"));
  write_file(dir.file("m/m.tp2"),
             "BACKUP ~m/backup~ AUTHOR ~m@example.com~\n"
             "LANGUAGE ~English~ ~english~ ~m/english.tra~\n"
             "BEGIN @1 APPEND ~table.2da~ ~ONE 1 1~\n"
             "BEGIN @2 APPEND ~table.2da~ ~TWO 2 2~\n");
  write_file(dir.file("m/english.tra"), "@1 = ~First~\n@2 = ~Second~\n");
  write_file(dir.file("answers"), "0\n");

  RawRun run;
  run.dir = dir.path();
  run.args = {"m/m.tp2", "--yes"};
  run.input_file = dir.file("answers");
  int status = run_raw(run);

  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string log = read_file(dir.file("Ulvas.log"));
  EXPECT_NE(log.find("~m/m.tp2~ #0 #0\n~m/m.tp2~ #0 #1\n"), std::string::npos) << log;
  EXPECT_EQ(read_file(dir.file("override/TABLE.2DA")),
            "2DA V1.0\r\n0\r\n  A B\r\nROW 1 2\r\nONE 1 1\r\nTWO 2 2\r\n");
}

// A string table that cannot be written in full (a full disk) leaves the
// old table as it was: the game's own DIALOG.TLK must never be left cut off.
TEST(RobustnessE2eTest, FailedWriteKeepsTheOldFile) {
  e2e::TempDir dir;
  testing::GameBuilder builder(dir.path());
  builder.add_string("Existing text");
  builder.write();
  const std::string old_table = read_file(dir.file("DIALOG.TLK"));
  ASSERT_LT(old_table.size(), 2048u);
  const std::vector<std::string> names_before = e2e::list_dir(dir.path());

  RawRun run;
  run.dir = dir.path();
  run.args = {"--game", ".", "--strapp", std::string(3000, 'x'), "--tlkout", "DIALOG.TLK"};
  run.output_file = dir.file("out.txt");
  run.file_size_limit = 2048;
  int status = run_raw(run);

  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_NE(read_file(dir.file("out.txt")).find("\nERROR: Sys_error(\"DIALOG.TLK: File too large\")\n"),
            std::string::npos)
      << read_file(dir.file("out.txt"));
  EXPECT_EQ(read_file(dir.file("DIALOG.TLK")), old_table);
  // Nothing is left beside it.
  std::vector<std::string> names = e2e::list_dir(dir.path());
  std::erase(names, "out.txt");
  EXPECT_EQ(names, names_before);
}

// Output paths in directories that do not exist: each gives its own clear
// message, the run ends normally, and the game is left as it was.
TEST(RobustnessE2eTest, OutputsInMissingDirectories) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
    int exit_code;
  };
  const std::vector<Case> cases = {
      {{"--log", "no dir/x.log", "--string", "0"},
       "WARNING: unable to open log file [no dir/x.log]: "
       "Sys_error(\"no dir/x.log: No such file or directory\")[./chitin.key] loaded",
       0},
      {{"--textout", "no dir/t.txt", "--string", "0"},
       "\nERROR: Sys_error(\"no dir/t.txt: No such file or directory\")\n", 3},
      {{"--strapp", "new", "--tlkout", "no dir/d.tlk"},
       "\nERROR: Sys_error(\"no dir/d.tlk: No such file or directory\")\n", 3},
  };
  for (const Case& c : cases) {
    e2e::TempDir dir;
    testing::GameBuilder builder(dir.path());
    builder.add_string("Existing text");
    builder.write();
    const e2e::Snapshot before = e2e::snapshot(dir.path());
    std::vector<std::string> args = {"--game", "."};
    args.insert(args.end(), c.args.begin(), c.args.end());
    e2e::RunOptions options;
    options.working_dir = dir.path();
    options.args = args;
    e2e::RunResult result = e2e::run_ulvas(options);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.args[0];
    EXPECT_NE(result.out.find(c.expected), std::string::npos) << c.args[0] << "\n" << result.out;
    EXPECT_EQ(e2e::snapshot(dir.path()), before)
        << c.args[0] << "\n" << e2e::differences(before, e2e::snapshot(dir.path()));
  }
}

}  // namespace
}  // namespace ulvas
