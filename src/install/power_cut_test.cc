// The installer's crash safety, in process: the install and the removal of
// two components are cut at each of their file-system changes (a power
// cut: what was not yet durable is lost; a stop: nothing changes after),
// and the recovery that the next run does first is cut at each of its own
// changes too; and the disk is full from each change on. Every game must
// come back consistent: each component the log lists whole, every other
// one undone, the player's files as they were.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "base/disk_real.h"
#include "install/tp.h"
#include "install/tp_journal.h"
#include "install/tp_test_support.h"
#include "support/fault_disk.h"

namespace ulvas {
namespace {

// The disk the calls of these tests go through.
RealDisk real_disk;

using test_platform::FaultDisk;
using testing::exists;
using testing::InstallFixture;
using testing::ScopedConsoleInput;
using testing::write_file_in;

using Files = std::map<std::string, std::string>;

// Every file of the game's override directory, by name and bytes.
Files override_files() {
  Files files;
  for (const auto& entry : std::filesystem::directory_iterator("override")) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    files[entry.path().filename().string()] = s.str();
  }
  return files;
}

// What differs between two states of the override directory.
std::string difference(const Files& got, const Files& want) {
  std::string text;
  for (const auto& [name, bytes] : want) {
    auto it = got.find(name);
    if (it == got.end()) text += " missing " + name + ";";
    else if (it->second != bytes) text += " " + name + " holds [" + it->second + "];";
  }
  for (const auto& [name, bytes] : got) {
    if (!want.count(name)) text += " left " + name + ";";
  }
  return text;
}

// A game with a player's own override file and a mod of two components:
// the first adds an item and replaces the player's file, the second adds
// another and replaces the first one's.
class Game {
 public:
  Game() {
    fixture_.builder().add_resource("SWORD", "ITM", "sword bytes");
    fixture_.builder().add_override("OWN.ITM", "the player's own item");
    fixture_.load();
    for (const char* dir : {"mod", "mod/backup"}) make_directory(dir, 0777);
    write_file_in(".", "mod/a.itm", "item a");
    write_file_in(".", "mod/b.itm", "item b");
    write_file_in(".", "mod/own.itm", "the mod's item");
    write_file_in(".", "mod/mod.tp2",
                  "BACKUP ~mod/backup~\nAUTHOR ~author@example.com~\n"
                  "BEGIN ~One~\nCOPY ~mod/a.itm~ ~override~\nCOPY ~mod/own.itm~ ~override~\n"
                  "BEGIN ~Two~\nCOPY ~mod/b.itm~ ~override~\nCOPY ~mod/b.itm~ ~override/a.itm~\n");
    forget_directory_listings();
  }

  // One run of the mod with the answers of `input` (the removal: every
  // component removed, as --uninstall does); its failure is kept.
  void run(const std::string& input, bool uninstall = false) {
    try {
      read_install_log(real_disk, fixture_.installer().log);
      ScopedConsoleInput console(input);
      Tp2File tp = testing::parse_tp2_for_test("mod/mod.tp2");
      run_tp2_file(fixture_.game(), fixture_.installer(),
                   testing::test_callbacks(fixture_.compiler()),
                   InstallFlags{.yes = !uninstall, .uninstall = uninstall}, "mod/mod.tp2", tp);
    } catch (const std::exception&) {
      // A run cut short fails; what it left is what the test looks at.
    }
  }
  // The recovery of the next run; false when it was cut short.
  static bool recover() {
    try {
      recover_interrupted_work(real_disk);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  // The components the log lists as installed.
  static std::set<int> installed() {
    InstallLog log;
    read_install_log(real_disk, log);
    std::set<int> numbers;
    for (const InstalledComponent& c : log.list) {
      if (c.state == ComponentState::Installed) numbers.insert(c.component);
    }
    return numbers;
  }
  const std::string& root() const { return fixture_.dir().path(); }

 private:
  InstallFixture fixture_;
};

// The changes of a run of `act` on a fresh game made ready by `prepare`.
template <typename Prepare, typename Act>
int64_t changes_of(Prepare prepare, Act act) {
  Game game;
  prepare(game);
  FaultDisk disk(std::filesystem::current_path().string(), FaultDisk::Fault::kNone, 0);
  act(game);
  disk.finish();
  return disk.changes();
}

TEST(PowerCutTest, EveryCutOfAnInstallRemovalAndRecoveryComesBackConsistent) {
#ifdef _WIN32
  GTEST_SKIP() << "the durable state is followed through POSIX inodes";
#else
  // What the override directory holds for each set of installed components.
  std::map<std::set<int>, Files> expected;
  {
    Game game;
    expected[{}] = override_files();
  }
  {
    Game game;
    game.run("");
    expected[{0, 1}] = override_files();
  }
  // Component 0 alone: the mod's second component is given no chance.
  {
    Game game;
    write_file_in(".", "mod/mod.tp2",
                  "BACKUP ~mod/backup~\nAUTHOR ~author@example.com~\n"
                  "BEGIN ~One~\nCOPY ~mod/a.itm~ ~override~\nCOPY ~mod/own.itm~ ~override~\n");
    forget_directory_listings();
    game.run("");
    expected[{0}] = override_files();
  }

  auto nothing = [](Game&) {};
  auto install = [](Game& game) { game.run(""); };
  auto remove = [](Game& game) { game.run("", true); };
  struct Phase {
    const char* name;
    std::function<void(Game&)> prepare;
    std::function<void(Game&)> act;
  };
  const Phase phases[] = {{"install", nothing, install}, {"removal", install, remove}};
  int64_t points = 0;
  // Full-disk points whose partly removed component the next removal
  // finished.
  int64_t finished_by_removal = 0;
  std::vector<std::string> failures;
  const auto start = std::chrono::steady_clock::now();
  for (const Phase& phase : phases) {
    const int64_t total = changes_of(phase.prepare, phase.act);
    ASSERT_GT(total, 10) << phase.name;
    for (FaultDisk::Fault fault :
         {FaultDisk::Fault::kPowerCut, FaultDisk::Fault::kStop, FaultDisk::Fault::kFull}) {
      for (int64_t at = 1; at <= total + 1; ++at) {
        // The recovery is cut at each of its changes in turn, then runs
        // whole; cut 0 lets it run whole at once.
        for (int64_t recovery_cut = 0;; ++recovery_cut) {
          Game game;
          {
            FaultDisk durable(game.root(), FaultDisk::Fault::kNone, 0);
            phase.prepare(game);
            durable.finish();
          }
          {
            FaultDisk disk(game.root(), fault, at);
            phase.act(game);
            disk.finish();
          }
          bool recovered = false;
          int64_t recovery_changes = 0;
          if (recovery_cut > 0) {
            FaultDisk disk(game.root(), FaultDisk::Fault::kPowerCut, recovery_cut);
            recovered = Game::recover();
            disk.finish();
            recovery_changes = disk.changes();
            if (!disk.struck()) recovered = true;
          }
          if (!recovered || recovery_cut == 0) recovered = Game::recover();
          ++points;
          bool continue_checks = true;
          const std::set<int> listed = Game::installed();
          std::string where = std::string(phase.name) +
                              (fault == FaultDisk::Fault::kPowerCut ? " power cut"
                               : fault == FaultDisk::Fault::kStop   ? " stop"
                                                                    : " full disk") +
                              " at " + std::to_string(at) + ", recovery cut at " +
                              std::to_string(recovery_cut);
          if (!recovered) {
            failures.push_back(where + ": the recovery did not finish");
          } else if (exists(journal_name)) {
            failures.push_back(where + ": the journal is left");
          } else if (!expected.count(listed)) {
            failures.push_back(where + ": the log lists an unexpected set");
          } else if (override_files() != expected[listed]) {
            // On a full disk a removal that cannot put a file back stops
            // with the component still listed and its record kept: the
            // next removal finishes it.
            const std::string got = difference(override_files(), expected[listed]);
            if (fault == FaultDisk::Fault::kFull) {
              game.run("", true);
              if (Game::installed().empty() && override_files() == expected[{}]) {
                ++finished_by_removal;
                continue_checks = false;
              }
            }
            if (continue_checks) {
              failures.push_back(where + ": the files are not those of the " +
                                 std::to_string(listed.size()) + " listed components:" + got);
            }
          }
          if (recovery_cut > 0 && recovery_changes < recovery_cut) break;
          if (recovery_cut > 0 && !failures.empty()) break;
        }
      }
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "power cuts, stops and full disks: %lld fault points in %.1f s (%lld full-disk points "
      "left a component partly removed, and the next removal finished it)\n",
      static_cast<long long>(points), seconds, static_cast<long long>(finished_by_removal));
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << points
                                << " fault points failed; first: " << failures.front();
  EXPECT_GT(points, 100);
#endif
}

}  // namespace
}  // namespace ulvas
