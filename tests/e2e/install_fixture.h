// What the end-to-end installation tests share: a temporary game with its
// builder, writing mod files, running the program in the game directory,
// the entries of Ulvas.log, and snapshots of the files an uninstall must
// restore.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/e2e_harness.h"
#include "support/game_builder.h"

namespace ulvas {

inline const std::string kInstallLogHeader =
    "// Log of Currently Installed Ulvas Mods\n"
    "// The top of the file is the 'oldest' mod\n"
    "// ~TP2_File~ #language_number #component_number\n";

// Every file but the log, the backup folders and the string tables.
inline e2e::Snapshot game_files(const std::string& dir) {
  return e2e::snapshot(dir, e2e::is_restorable_game_file);
}

namespace e2e {

// The lines a mod printed with PRINT ~=> ...~ (or PATCH_PRINT), in order.
inline std::string marked_lines(const std::string& out) {
  std::string lines;
  size_t at = 0;
  while ((at = out.find("=> ", at)) != std::string::npos) {
    size_t end = out.find('\n', at);
    lines += out.substr(at + 3, end - at - 3) + "\n";
    at = end;
  }
  return lines;
}

// Kills an installation, and fills the disk under it, at `points` changes
// spread from its first change to the one before its last; after each,
// `remove` (the removal, which first completes the interrupted work) must
// lead back to the game as it was, which `check` asserts. The changes are
// counted on a run of `install` made here, so the caller makes the first
// installation of the game (which also makes the game's id) beforehand.
// `install` takes the fault variable and its value ("" for none).
template <typename Install, typename Remove, typename Check>
void interrupt_installation_at_spread_points(int points, Install&& install, Remove&& remove,
                                             Check&& check) {
  TempDir trace_dir{"ulvas-trace"};
  install("ULVAS_FAULT_TRACE", trace_dir.file("trace"));
  const std::string trace = read_file(trace_dir.file("trace"));
  const int64_t changes = std::count(trace.begin(), trace.end(), '\n');
  ASSERT_GT(changes, points);
  remove();
  for (int i = 0; i < points; ++i) {
    const int64_t n = 1 + (changes - 2) * i / (points - 1);
    for (const char* variable : {"ULVAS_FAULT_KILL_AT", "ULVAS_FAULT_FULL_AT"}) {
      SCOPED_TRACE(std::string(variable) + " " + std::to_string(n));
      RunResult r = install(variable, std::to_string(n));
      if (std::string(variable) == "ULVAS_FAULT_KILL_AT") {
        EXPECT_TRUE(was_killed(r));
      }
      remove();
      check();
    }
  }
}

}  // namespace e2e

class InstallGameTest : public ::testing::Test {
 protected:
  InstallGameTest() : builder_(dir_.path()) {}

  void mod(const std::string& relative, const std::string& bytes) {
    e2e::write_file(dir_.file(relative), bytes);
  }

  // Runs the program in the game directory; it must end with `expected_exit`
  // (4 when a component fails, 3 when the run ends with an error).
  e2e::RunResult run(std::vector<std::string> args, std::string input = "",
                     int expected_exit = 0) {
    e2e::RunOptions options;
    options.working_dir = dir_.path();
    options.args = std::move(args);
    options.input = std::move(input);
    e2e::RunResult result = e2e::run_ulvas(options);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, expected_exit) << result.out << result.err;
    return result;
  }

  // Runs the program in the game directory with the fault variable
  // `variable` set to `value` (none when `variable` is empty), as the
  // `install` of interrupt_installation_at_spread_points does; the run may
  // end in any way.
  e2e::RunResult run_with_fault(std::vector<std::string> args, const std::string& variable,
                                const std::string& value) {
    e2e::RunOptions options;
    options.working_dir = dir_.path();
    options.args = std::move(args);
    if (!variable.empty()) options.env = {{variable, value}};
    return e2e::run_ulvas(options);
  }

  // Ulvas.log after its three header lines.
  std::string log_entries() {
    std::string log = e2e::read_file(dir_.file("Ulvas.log"));
    EXPECT_EQ(log.rfind(kInstallLogHeader, 0), 0u) << log;
    return log.substr(std::min(log.size(), kInstallLogHeader.size()));
  }

  e2e::TempDir dir_;
  testing::GameBuilder builder_;
};

}  // namespace ulvas
