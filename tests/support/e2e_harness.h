// Runs the built `ulvas` program for end-to-end tests and sample programs,
// and small file helpers for setting up and checking its working directory.
// Independent of any test framework: failures of the harness itself are
// thrown as std::runtime_error.
//
// Typical use:
//   e2e::TempDir dir;
//   e2e::write_file(dir.path() + "/a.tra", "@1 = ~Hi~\n");
//   e2e::RunResult r = e2e::run_ulvas({.working_dir = dir.path(),
//                                      .args = {"--nogame", "--log", "x.log"},
//                                      .env = {{"TERM", "xterm"}}});
//   // r.out, r.err, r.exit_code; e2e::read_file(dir.path() + "/x.log")
#pragma once

#include <optional>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ulvas::e2e {

struct RunOptions {
  // The directory the program runs in; empty: the current directory.
  std::string working_dir;
  // The arguments after the program name.
  std::vector<std::string> args;
  // Everything the program reads from standard input; the input ends after
  // it (so a program waiting for more sees the end of input).
  std::string input;
  // Changes to the inherited environment, in order: a value sets the
  // variable, nullopt removes it (e.g. {"TERM", std::nullopt}).
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  // Element 0 of the program's argument vector, i.e. the name it was run
  // under (e.g. "Setup-Foo.exe"); empty: the executable's path.
  std::string program_name;
  // The executable; empty: ulvas_binary().
  std::string executable;
  // The run is killed after this many seconds (RunResult::timed_out).
  int timeout_seconds = 60;
};

struct RunResult {
  std::string out;     // standard output
  std::string err;     // standard error
  int exit_code = -1;  // -1 when killed by a signal or timed out
  bool timed_out = false;
};

// The program under test: the environment variable ULVAS_BINARY, made
// absolute. Throws when it is not set.
std::string ulvas_binary();

// A program built beside the program under test (make_sample_game, say),
// with the ".exe" that programs end in on Windows.
std::string built_program(std::string_view name);

// Runs the program and waits for it. Standard input, output and error are
// pipes; writing the input ignores a program that stops reading early.
RunResult run_ulvas(const RunOptions& options);

// Whether the run was killed rather than ending by itself or timing out:
// by a signal (exit_code -1), or on Windows, where a program's fault
// injection ends it with TerminateProcess, with exit code 9.
bool was_killed(const RunResult& result);

// A fresh directory under TMPDIR (or /tmp), removed with its contents when
// the object goes out of scope.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "ulvas-e2e");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(std::string_view name) const;

 private:
  std::string path_;
};

// Whole-file helpers on plain POSIX paths. read_file throws when the file
// cannot be read; write_file creates the parent directories it needs.
std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view bytes);
bool file_exists(const std::string& path);
// Every entry name of a directory, sorted; throws when it cannot be read.
std::vector<std::string> list_dir(const std::string& path);
// Makes a symbolic link named `name` inside `dir` to `target` (for running
// a program under another file name); returns the link's path.
std::string make_symlink(const std::string& target, const std::string& dir,
                         std::string_view name);
// Makes the directories above `path` that do not exist yet.
void make_parents(const std::string& path);

// Every regular file below `dir` with its contents, by relative path ("/"
// between components).
using Snapshot = std::map<std::string, std::string>;
// The files of a game that a mod's installation may change and its removal
// must restore: everything but the installation log (and a kept damaged
// log), the game's id, the backup folders and the string tables.
bool is_restorable_game_file(const std::string& relative);
// The files below `dir` for which `keep` holds (all of them without one).
Snapshot snapshot(const std::string& dir,
                  const std::function<bool(const std::string&)>& keep = nullptr);
// The differences of two snapshots, one line per file, for readable failures.
std::string differences(const Snapshot& before, const Snapshot& after);

}  // namespace ulvas::e2e
