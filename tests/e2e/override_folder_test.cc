// End-to-end tests of a game that has no override folder yet (the enhanced
// editions ship without one): a copy to "override" writes into the folder,
// which the component makes, in both TP2 languages, and the removal gives
// the game back byte for byte, without the folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/install_fixture.h"
#include "support/e2e_harness.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

namespace fs = std::filesystem;
using e2e::read_file;
using e2e::RunResult;

const std::string kSword = "ITM V1  " + std::string(0x72 - 8, 's');
const std::string kSpell = "SPL V1  " + std::string(0x72 - 8, 'p');
const std::string kModItem = "ITM V1  " + std::string(0x72 - 8, 'm');

struct OverrideCase {
  const char* what;
  const char* body;  // the component's actions
  // The files in the override folder afterwards, as named on the disk,
  // with their contents (none: not compared).
  std::vector<std::pair<std::string, std::optional<std::string>>> in_override;
  // Other files the component writes in the game directory.
  std::vector<std::pair<std::string, std::string>> elsewhere = {};
};

class OverrideFolderTest : public InstallGameTest, public ::testing::WithParamInterface<bool> {
 protected:
  OverrideFolderTest() {
    builder_.add_string("zero");
    builder_.add_resource("SW1H01", "ITM", kSword);
    builder_.add_resource("SPWI101", "SPL", kSpell);
    builder_.write();
    mod("mod/files/MYITEM.ITM", kModItem);
    mod("mod/files/new.d", "BEGIN ~NEWDLG~ IF ~~ THEN BEGIN s0 SAY ~Hi~ IF ~~ THEN EXIT END\n");
  }

  // The mod's TP2 file with one component of `body`; in the newer
  // language, a variable set first makes the file one of it.
  void write_mod(const std::string& body) {
    mod("mod/mod.tp2", std::string("BACKUP ~mod/backup~\nAUTHOR ~a~\nBEGIN ~Copies~\n") +
                           (GetParam() ? "OUTER_SET newer = 1\n" : "") + body);
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> override_files() const {
    std::vector<std::pair<std::string, std::optional<std::string>>> files;
    for (const std::string& name : e2e::list_dir(dir_.file("override"))) {
      files.emplace_back(name, read_file(dir_.file("override/" + name)));
    }
    std::sort(files.begin(), files.end());
    return files;
  }
};

TEST_P(OverrideFolderTest, CopiesGoIntoTheFolderTheComponentMakes) {
  std::vector<OverrideCase> cases = {
      {"COPY_EXISTING", "COPY_EXISTING ~sw1h01.itm~ ~override~\n", {{"sw1h01.itm", kSword}}},
      {"two copies, the folder in capitals and with a separator",
       "COPY_EXISTING ~SW1H01.ITM~ ~OVERRIDE/~\nCOPY_EXISTING ~spwi101.spl~ ~override\\~\n",
       {{"SW1H01.ITM", kSword}, {"spwi101.spl", kSpell}}},
      {"COPY of a mod's file and a patched copy",
       "COPY ~mod/files/MYITEM.ITM~ ~./override~\n"
       "COPY_EXISTING ~sw1h01.itm~ ~Override~ WRITE_ASCII 8 ~patched~\n",
       {{"MYITEM.ITM", kModItem}, {"sw1h01.itm", "ITM V1  patched" + kSword.substr(15)}}},
      {"COPY_EXISTING_REGEXP", "COPY_EXISTING_REGEXP ~SW1H0[1-3]\\.ITM~ ~override~\n",
       {{"SW1H01.ITM", kSword}}},
      {"COMPILE writes its dialogue there",
       "COMPILE ~mod/files/new.d~\n", {{"NEWDLG.DLG", std::nullopt}}},
      {"a destination that is not a folder stays a file name",
       "COPY_EXISTING ~sw1h01.itm~ ~overridden~\nCOPY_EXISTING ~spwi101.spl~ ~override~\n",
       {{"spwi101.spl", kSpell}},
       {{"overridden", kSword}}},
  };
  if (GetParam()) {
    cases.push_back({"COPY_LARGE", "COPY_LARGE ~mod/files/MYITEM.ITM~ ~override~\n",
                     {{"MYITEM.ITM", kModItem}}});
    cases.push_back({"MOVE", "MOVE ~mod/files/MYITEM.ITM~ ~override~\n",
                     {{"MYITEM.ITM", kModItem}}});
    cases.push_back({"CREATE", "CREATE ITM ~newitem~\n", {{"newitem.ITM", std::nullopt}}});
  }
  const e2e::Snapshot pristine = game_files(dir_.path());
  ASSERT_FALSE(fs::exists(dir_.file("override")));
  for (const OverrideCase& c : cases) {
    SCOPED_TRACE(c.what);
    write_mod(c.body);
    RunResult r = run({"--yes", "mod/mod.tp2"});
    EXPECT_NE(r.out.find("SUCCESSFULLY INSTALLED [Copies]"), std::string::npos) << r.out;
    ASSERT_TRUE(fs::is_directory(dir_.file("override")));
    auto files = override_files();
    for (size_t i = 0; i < std::min(files.size(), c.in_override.size()); ++i) {
      if (!c.in_override[i].second) files[i].second.reset();
    }
    EXPECT_EQ(files, c.in_override);
    for (const auto& [path, contents] : c.elsewhere) {
      EXPECT_EQ(read_file(dir_.file(path)), contents) << path;
    }

    r = run({"--uninstall", "mod/mod.tp2"});
    EXPECT_FALSE(fs::exists(dir_.file("override")));
    e2e::Snapshot after = game_files(dir_.path());
    after.erase("mod/mod.tp2");
    EXPECT_EQ(e2e::differences(pristine, after), "");
    EXPECT_EQ(log_entries(), "");
  }
}

// A component that fails after its first copy is rolled back, and the
// folder it made goes with it.
TEST_P(OverrideFolderTest, TheRollbackTakesTheFolderAwayAgain) {
  const e2e::Snapshot pristine = game_files(dir_.path());
  write_mod(
      "COPY_EXISTING ~sw1h01.itm~ ~override~\n"
      "COPY_EXISTING ~spwi101.spl~ ~override~ WRITE_LONG 0x1000 1\n");
  RunResult r = run({"--yes", "mod/mod.tp2"}, "", 4);
  EXPECT_NE(r.out.find("ERROR Installing [Copies], rolling back"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir_.file("override")));
  e2e::Snapshot after = game_files(dir_.path());
  after.erase("mod/mod.tp2");
  EXPECT_EQ(e2e::differences(pristine, after), "");
}

#ifndef _WIN32
// Killed, or out of disk space, at points spread over an installation that
// makes the folder, the next run (the removal) leads back to the game
// without it.
TEST_P(OverrideFolderTest, AnInterruptedInstallLeadsBackWithoutTheFolder) {
  write_mod(
      "COPY_EXISTING ~sw1h01.itm~ ~override~ ~spwi101.spl~ ~override~\n"
      "COPY ~mod/files/MYITEM.ITM~ ~override~\n");
  const e2e::Snapshot pristine = game_files(dir_.path());
  auto install = [&](const std::string& variable, const std::string& value) {
    return run_with_fault({"--yes", "mod/mod.tp2"}, variable, value);
  };
  auto remove = [&] { run({"--uninstall", "mod/mod.tp2"}); };
  install("", "");
  ASSERT_TRUE(fs::is_directory(dir_.file("override")));
  remove();
  e2e::interrupt_installation_at_spread_points(6, install, remove, [&] {
    EXPECT_FALSE(fs::exists(dir_.file("override")));
    EXPECT_EQ(e2e::differences(pristine, game_files(dir_.path())), "");
    EXPECT_EQ(log_entries(), "");
  });
}
#endif

INSTANTIATE_TEST_SUITE_P(BothLanguages, OverrideFolderTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Newer" : "Older");
                         });

}  // namespace
}  // namespace ulvas
