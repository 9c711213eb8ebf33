// The installer's crash safety on the fault mod (tests/support/fault_mod.h),
// in process on a disk in memory: its install and its removal are cut at
// each of their changes, as a power cut (what was not synced is lost), as a
// stop (nothing changes after) and as a full disk from there on. After a
// power cut, the recovery that the next run does first is itself cut at
// each of its own changes before a whole recovery runs. Every game must
// come back consistent: each component the log lists whole, every other one
// undone, the player's files and the string tables as they should be; and
// a removal of the mod then leads back to the game as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/var.h"
#include "dcompile/d_files.h"
#include "dcompile/dc.h"
#include "game/load.h"
#include "game/tlk.h"
#include "install/tp.h"
#include "install/tp_context.h"
#include "install/tp_journal.h"
#include "install/tp_log.h"
#include "install/tp_string_changes.h"
#include "install/tp_test_support.h"
#include "script/tp2_parser.h"
#include "support/fault_mod.h"
#include "support/game_builder.h"
#include "support/memory_disk.h"

namespace ulvas {
namespace {

using testing::MemoryDisk;
using Fault = MemoryDisk::Fault;
using Files = std::map<std::string, std::string>;
using Components = std::set<int>;

// The files of the game as a player sees them: everything but the log (its
// components are compared instead), the game's id and the installer's
// records of the components in the backup folder.
Files game_files(const MemoryDisk& disk) {
  Files files = disk.files_below(".");
  std::erase_if(files, [](const auto& file) {
    return file.first == install_log_name || file.first == "Ulvas.id" ||
           file.first.rfind("mod/backup/", 0) == 0;
  });
  return files;
}

// Whether a string table holds the entries of the one it should be, in
// order; strings that undone components appended may follow them (the
// installer does not take appended strings away again).
bool table_holds(const std::string& name, const std::string& got, const std::string& want) {
  const StringTable should = parse_string_table(name, want);
  StringTable have;
  try {
    have = parse_string_table(name, got);
  } catch (const std::exception&) {
    return false;  // damaged
  }
  if (have.size() < should.size()) return false;
  for (size_t i = 0; i < should.size(); ++i) {
    if (have[i].to_entry() != should[i].to_entry()) return false;
  }
  return true;
}

// What differs between two states of the game's files.
std::string difference(const Files& got, const Files& want) {
  std::string text;
  for (const auto& [name, bytes] : want) {
    auto it = got.find(name);
    if (it == got.end()) {
      text += " missing " + name + ";";
    } else if (name.ends_with(".TLK") ? !table_holds(name, it->second, bytes)
                                      : it->second != bytes) {
      text += " " + name + " differs;";
    }
  }
  for (const auto& [name, bytes] : got) {
    if (!want.count(name)) text += " left " + name + ";";
  }
  return text;
}

std::string listed_text(const Components& components) {
  std::string text = "{";
  for (int c : components) text += (text.size() > 1 ? " " : "") + std::to_string(c);
  return text + "}";
}

// The fault game in a directory of its own (the current directory while
// the object lives) and, in memory, the disk that the runs work on, seeded
// from it. The runs read the game's archives from the directory, which
// nothing changes, and the mod's TP2 file is parsed once.
class FaultModGame {
 public:
  FaultModGame() : cwd_(dir_.path()) {
    testing::write_fault_game(".");
    forget_directory_listings();
    pristine_ = std::make_unique<MemoryDisk>(std::filesystem::current_path().string());
    pristine_->seed_from_directory(".");
    directory_ = directory_files();
    tp2_ = parse_tp2_text("mod/mod.tp2", testing::kFaultModTp2);
  }

  const MemoryDisk& pristine() const { return *pristine_; }
  // Whether the game's directory is as it was made: nothing was written
  // past the disk.
  bool directory_unchanged() const { return directory_files() == directory_; }

  // One run of `ulvas` with `flags` and the mod, on `disk`: the recovery of
  // interrupted work, the mod, the new strings added and the tables saved;
  // a run cut short settles its recorded strings, as the front end does.
  void run(MemoryDisk& disk, const InstallFlags& flags) const {
    Variables variables;
    ExitCommands exit_commands;
    Installer installer(disk, variables, exit_commands);
    try {
      recover_interrupted_work(disk);
      read_install_log(disk, installer.log);
      GameSettings settings;
      settings.game_dir_candidates = {"."};
      GameContext game = load_game_context(std::move(settings), &disk);
      game.recorder = &installer.record;
      DCompiler compiler;
      compiler.translations.strings().set_next_number(
          static_cast<int32_t>(game.male_table.size()));
      installer.table_outputs = {game.male_table_path, game.female_table_path};
      testing::ScopedConsoleInput console("");
      run_tp2_file(game, installer, testing::test_callbacks(compiler), flags, "mod/mod.tp2",
                   tp2_);
      commit_new_strings(compiler.translations.strings(), game);
      installer.record.close();
      save_modified_string_tables(disk, game, installer.table_outputs.male,
                                  installer.table_outputs.female);
      installer.string_changes.finish(installer.table_outputs);
    } catch (const std::exception&) {
      if (!installer.string_changes.pending()) return;
      try {
        apply_string_changes(disk, string_changes_name, false);
      } catch (const std::exception&) {
        // The next run applies them.
      }
    }
  }

  // The recovery the next run does first; false when it was cut short.
  static bool recover(MemoryDisk& disk) {
    try {
      recover_interrupted_work(disk);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  // The components the log on `disk` lists as installed.
  static Components installed(MemoryDisk& disk) {
    InstallLog log;
    read_install_log(disk, log);
    Components numbers;
    for (const InstalledComponent& c : log.list) {
      if (c.state == ComponentState::Installed) numbers.insert(c.component);
    }
    return numbers;
  }

 private:
  // Every file of the directory, by path and bytes.
  static Files directory_files() {
    Files files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(".")) {
      if (!item.is_regular_file()) continue;
      files[item.path().generic_string()] = testing::read_file_or_empty(item.path().string());
    }
    return files;
  }

  testing::TempDir dir_;
  testing::ScopedCurrentDirectory cwd_;
  std::unique_ptr<MemoryDisk> pristine_;
  Files directory_;
  Tp2File tp2_;
};

TEST(FaultModCutTest, EveryCutOfTheInstallRemovalAndRecoveryComesBackConsistent) {
  FaultModGame game;
  const InstallFlags install{.yes = true};
  const InstallFlags removal{.uninstall = true};
  // The game's files for each set of installed components: the mod's first
  // and last components always fail.
  // (The runs' messages are left out of the test's output.)
  std::map<Components, Files> expected;
  expected[{}] = game_files(game.pristine());
  MemoryDisk installed(game.pristine());
  MemoryDisk first(game.pristine());
  testing::capture_stdout([&] {
    game.run(installed, install);
    game.run(first, InstallFlags{.components = std::vector<int32_t>{1}});
  });
  ASSERT_EQ(FaultModGame::installed(installed), (Components{1, 2}));
  expected[{1, 2}] = game_files(installed);
  ASSERT_EQ(FaultModGame::installed(first), (Components{1}));
  expected[{1}] = game_files(first);
  // Long after the install, everything of it is on the disk.
  installed.settle();

  // What is wrong with the game on `disk` after a recovery (empty: nothing).
  auto inconsistency = [&expected](MemoryDisk& disk) -> std::string {
    if (disk.entry_exists(journal_name)) return "the journal is left";
    if (disk.entry_exists(string_changes_name)) return "the string changes are left";
    const Components listed = FaultModGame::installed(disk);
    auto want = expected.find(listed);
    if (want == expected.end()) return "the log lists " + listed_text(listed);
    std::string text = difference(game_files(disk), want->second);
    if (!text.empty()) return "the files are not those of " + listed_text(listed) + ":" + text;
    return {};
  };

  struct Phase {
    const char* name;
    const MemoryDisk* start;
    InstallFlags flags;
  };
  const Phase phases[] = {{"install", &game.pristine(), install},
                          {"removal", &installed, removal}};
  int64_t points = 0;
  int64_t recovery_points = 0;
  // Full-disk points whose partly removed component the next removal
  // finished.
  int64_t finished_by_removal = 0;
  std::vector<std::string> failures;
  std::string totals;  // the changes of each phase's whole run
  const auto started = std::chrono::steady_clock::now();
  const testing::CapturedRun sweep = testing::capture_run([&] {
    for (const Phase& phase : phases) {
      int64_t total = 0;
      {
        MemoryDisk disk(*phase.start);
        disk.plan(Fault::kNone, 0);
        game.run(disk, phase.flags);
        total = disk.changes();
      }
      ASSERT_GT(total, 50) << phase.name;
      totals += std::string(totals.empty() ? "" : ", ") + phase.name + " " +
                std::to_string(total);
      for (Fault fault : {Fault::kPowerCut, Fault::kStop, Fault::kFull}) {
        const std::string fault_name = fault == Fault::kPowerCut ? " power cut"
                                       : fault == Fault::kStop   ? " stop"
                                                                 : " full disk";
        for (int64_t at = 1; at <= total + 1; ++at) {
          ++points;
          const std::string where = phase.name + fault_name + " at " + std::to_string(at);
          MemoryDisk cut(*phase.start);
          cut.plan(fault, at);
          game.run(cut, phase.flags);
          cut.restart();
          // The next run's recovery, cut at each of its changes in turn.
          if (fault == Fault::kPowerCut) {
            for (int64_t again = 1;; ++again) {
              MemoryDisk disk(cut);
              disk.plan(Fault::kPowerCut, again);
              FaultModGame::recover(disk);
              disk.restart();
              if (!disk.struck()) break;
              ++recovery_points;
              if (!FaultModGame::recover(disk)) {
                failures.push_back(where + ", recovery cut at " + std::to_string(again) +
                                   ": the next recovery did not finish");
              } else if (std::string wrong = inconsistency(disk); !wrong.empty()) {
                failures.push_back(where + ", recovery cut at " + std::to_string(again) + ": " +
                                   wrong);
              }
            }
          }
          if (!FaultModGame::recover(cut)) {
            failures.push_back(where + ": the recovery did not finish");
            continue;
          }
          std::string wrong = inconsistency(cut);
          // On a full disk a removal that cannot put a file back stops with
          // the component still listed and its record kept: the next removal
          // finishes it.
          const bool full_removal =
              fault == Fault::kFull && phase.flags.uninstall && !wrong.empty();
          // Whatever the log lists is whole: the mod's removal leads back to
          // the game as it was.
          game.run(cut, removal);
          const std::string after_removal = inconsistency(cut);
          if (!after_removal.empty() || !FaultModGame::installed(cut).empty()) {
            failures.push_back(where + ": " + (wrong.empty() ? "" : wrong + "; ") +
                               "after a removal: " + after_removal);
          } else if (full_removal) {
            ++finished_by_removal;
          } else if (!wrong.empty()) {
            failures.push_back(where + ": " + wrong);
          }
        }
      }
    }
  });
  ASSERT_EQ(sweep.failure, "");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf(
      "fault mod (changes: %s): %lld cut points and %lld cut points of their recoveries in "
      "%.1f s (%lld full-disk points left a component partly removed, and the next removal "
      "finished it)\n",
      totals.c_str(), static_cast<long long>(points), static_cast<long long>(recovery_points),
      seconds, static_cast<long long>(finished_by_removal));
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << points + recovery_points
                                << " points failed; first: "
                                << (failures.empty() ? "" : failures.front());
  EXPECT_GT(recovery_points, points);
  EXPECT_TRUE(game.directory_unchanged());
}

}  // namespace
}  // namespace ulvas
