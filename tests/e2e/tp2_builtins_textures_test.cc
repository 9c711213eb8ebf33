// End-to-end tests of the provided functions of the enhanced editions'
// texture pages: the free MOS page numbers of a game whose pages are in
// override and in the index, the renumbering of MOS V2 images and PVRZ
// tilesets, the installing of a mod's page files under their new numbers,
// their errors, and that an uninstall gives back the game byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/fields.h"
#include "e2e/install_fixture.h"
#include "game/pvrz.h"
#include "support/e2e_harness.h"
#include "support/game_builder.h"
#include "support/texture_maker.h"

namespace ulvas {
namespace {

using e2e::marked_lines;
using e2e::read_file;
using e2e::RunResult;
using testing::make_mos_v2;
using testing::make_tis_v2;
using testing::page_at;

const std::string kHeader = "BACKUP ~mod/backup~\nAUTHOR ~me~\nBEGIN ~Test~\n";

// A PVRZ file: the size of the texture it holds, then the texture
// compressed with zlib.
std::string pvrz(const std::string& texture) {
  return encode_i32(static_cast<int64_t>(texture.size())) + testing::zlib_compress(texture);
}

std::vector<int32_t> pages_of(const std::string& file) {
  std::vector<int32_t> out;
  for (size_t i = 0; i < page_references(file).offsets.size(); ++i) {
    out.push_back(page_at(file, static_cast<int>(i)));
  }
  return out;
}

// MOS pages 0, 1, 3 and 5 in override and 2 in the index: 4 is the first
// free one, 6 the first of two in a row.
class Tp2TextureFunctionsTest : public InstallGameTest {
 protected:
  Tp2TextureFunctionsTest() {
    builder_.add_string("Existing text");
    builder_.add_resource("SWORD", "ITM", std::string("ITM V1  ") + std::string(0x72 - 8, '\0'));
    for (const char* page : {"MOS0000", "MOS0001", "MOS0003", "MOS0005"}) {
      builder_.add_override(std::string(page) + ".PVRZ", pvrz(std::string("game page ") + page));
    }
    builder_.add_index_entry("MOS0002", kPvrzTypeCode, 0);
    builder_.write();
    std::filesystem::create_directories(dir_.path() + "/mod/backup");
  }

  // Installs `body` as one component, runs `installed`, then uninstalls
  // it: the game and the mod's folder must be as before.
  RunResult install_and_remove(const std::string& body, const std::function<void()>& installed = {}) {
    mod("mod/mod.tp2", kHeader + body);
    e2e::Snapshot before = game_files(dir_.path());
    RunResult r = run({"--yes", "mod/mod.tp2"});
    EXPECT_NE(r.out.find("INSTALLED"), std::string::npos) << r.out;
    if (installed) installed();
    run({"--uninstall", "mod/mod.tp2"});
    EXPECT_EQ(e2e::differences(before, game_files(dir_.path())), "");
    return r;
  }

  std::string override_file(const std::string& name) { return read_file(dir_.file("override/" + name)); }
};

TEST_F(Tp2TextureFunctionsTest, FindFreePvrzIndex) {
  struct Case {
    const char* what;
    const char* parameters;
    const char* printed;
  } cases[] = {
      {"the first free page", "", "4"},
      {"two in a row", "INT_VAR num_indices = 2", "6"},
      {"from a start", "INT_VAR start_index = 5", "6"},
      {"a free start", "INT_VAR start_index = 4 num_indices = 1", "4"},
      {"the last page", "INT_VAR start_index = 9999", "9999"},
      {"no room left", "INT_VAR start_index = 9999 num_indices = 2", "-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string body = std::string("LAF FIND_FREE_PVRZ_INDEX ") + c.parameters + " RET free_index END\n" +
                       "PRINT ~=> %free_index%~\n";
    EXPECT_EQ(marked_lines(install_and_remove(body).out), std::string(c.printed) + "\n");
  }
  // Among patches too.
  RunResult r = install_and_remove(
      "COPY_EXISTING ~sword.itm~ ~override~\n"
      "  LPF FIND_FREE_PVRZ_INDEX INT_VAR num_indices = 3 RET index = free_index END\n"
      "  PATCH_PRINT ~=> %index%~\n");
  EXPECT_EQ(marked_lines(r.out), "6\n");
}

TEST_F(Tp2TextureFunctionsTest, UpdatePvrzIndices) {
  struct Case {
    const char* what;
    std::string file;  // mod/file.<ext>
    const char* ext;
    const char* parameters;
    std::vector<int32_t> after;
    const char* printed;  // the bases returned
  };
  const std::vector<Case> cases = {
      {"a MOS, both bases given", make_mos_v2({10, 11, 10}), "mos",
       "INT_VAR original_base_index = 10 new_base_index = 20", {20, 21, 20}, "10 20"},
      {"a MOS, down", make_mos_v2({1000, 1001}), "mos",
       "INT_VAR original_base_index = 990 new_base_index = 0", {10, 11}, "990 0"},
      // The lowest page is the original base, the first free run of three
      // pages the new one.
      {"a MOS, by default", make_mos_v2({10, 12, 10}), "mos", "", {6, 8, 6}, "10 6"},
      {"a MOS, only the original base", make_mos_v2({12, 13}), "mos", "INT_VAR original_base_index = 11",
       {7, 8}, "11 6"},
      {"a tileset", make_tis_v2({0, -1, 1, 0}), "tis",
       "INT_VAR original_base_index = 0 new_base_index = 5", {5, -1, 6, 5}, "0 5"},
      {"a tileset keeps its pages by default", make_tis_v2({3, -1, 4}), "tis", "", {3, -1, 4}, "3 3"},
      {"a MOS without pages", make_mos_v2({}), "mos", "", {}, "0 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = std::string("file.") + c.ext;
    mod("mod/" + file, c.file);
    std::string body = "COPY ~mod/" + file + "~ ~override~\n  LPF UPDATE_PVRZ_INDICES " + c.parameters +
                       " RET original_base_index new_base_index END\n"
                       "PRINT ~=> %original_base_index% %new_base_index%~\n";
    RunResult r = install_and_remove(body, [&] {
      std::string written = override_file(file);
      EXPECT_EQ(pages_of(written), c.after);
      // Nothing but the pages changes.
      std::string expected = c.file;
      std::vector<int32_t> after = c.after;
      for (size_t i = 0; i < after.size(); ++i) {
        expected.replace(static_cast<size_t>(page_references(c.file).offsets[i]), 4, encode_i32(after[i]));
      }
      EXPECT_EQ(written, expected);
    });
    EXPECT_EQ(marked_lines(r.out), std::string(c.printed) + "\n");
  }
}

TEST_F(Tp2TextureFunctionsTest, InstallPvrz) {
  mod("mod/pvrz/MOS0010.PVRZ", pvrz("page ten"));
  mod("mod/pvrz/MOS0011.PVRZ", pvrz("page eleven"));
  mod("mod/pvrz/other.mos", make_mos_v2({10, 11, 10}));
  mod("mod/pages/menu0010.pvrz", pvrz("menu ten"));
  mod("mod/pages/menu0011.pvrz", pvrz("menu eleven"));
  mod("mod/tis/XX9900.TIS", make_tis_v2({0, 1, -1, 1}));
  mod("mod/tis/X990000.PVRZ", pvrz("tile page 0"));
  mod("mod/tis/X990001.PVRZ", pvrz("tile page 1"));
  mod("mod/tis/X990002.PVRZ", pvrz("not referenced"));
  struct Case {
    const char* what;
    const char* copy;  // the COPY and the call's parameters
    const char* written;  // the file written into override
    std::vector<int32_t> after;
    // The pages installed: their names in override and their sources.
    std::vector<std::pair<std::string, std::string>> pages;
    size_t new_pages;  // of those, the ones the game did not have
    const char* printed;
  };
  const std::vector<Case> cases = {
      {"by default onto the first free pages, named by a page file",
       "COPY ~mod/pvrz/other.mos~ ~override/new.mos~\n"
       "  LPF INSTALL_PVRZ STR_VAR source_file = ~mod/pvrz/MOS0010.PVRZ~ RET new_base_index END\n",
       "new.mos", {6, 7, 6}, {{"MOS0006.PVRZ", "mod/pvrz/MOS0010.PVRZ"}, {"MOS0007.PVRZ", "mod/pvrz/MOS0011.PVRZ"}},
       2, "6 8\n"},
      {"given bases, the game's names beside the MOS",
       "COPY ~mod/pvrz/other.mos~ ~override~\n"
       "  LPF INSTALL_PVRZ INT_VAR original_base_index = 10 new_base_index = 100 "
       "STR_VAR source_file = ~mod/pvrz/other.mos~ RET new_base_index END\n",
       "other.mos", {100, 101, 100},
       {{"MOS0100.PVRZ", "mod/pvrz/MOS0010.PVRZ"}, {"MOS0101.PVRZ", "mod/pvrz/MOS0011.PVRZ"}}, 2, "100 6\n"},
      // Page 5 of the game is replaced, and put back by the removal.
      {"the names of the mod's own page files",
       "COPY ~mod/pvrz/other.mos~ ~override/menu.mos~\n"
       "  LPF INSTALL_PVRZ INT_VAR new_base_index = 4 STR_VAR source_file = ~mod/pages/menu0000.pvrz~ "
       "RET new_base_index END\n",
       "menu.mos", {4, 5, 4}, {{"MOS0004.PVRZ", "mod/pages/menu0010.pvrz"}, {"MOS0005.PVRZ", "mod/pages/menu0011.pvrz"}},
       1, "4 6\n"},
      {"a tileset's pages named after the tileset written",
       "COPY ~mod/tis/XX9900.TIS~ ~override/AR7700.TIS~\n"
       "  LPF INSTALL_PVRZ STR_VAR source_file = ~mod/tis/XX9900.TIS~ RET new_base_index END\n",
       "AR7700.TIS", {0, 1, -1, 1}, {{"A770000.PVRZ", "mod/tis/X990000.PVRZ"}, {"A770001.PVRZ", "mod/tis/X990001.PVRZ"}},
       2, "0 6\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The free MOS page after the installation shows that the run sees the
    // pages it installed.
    std::string body = std::string(c.copy) +
                       "LAF FIND_FREE_PVRZ_INDEX INT_VAR num_indices = 2 RET free_index END\n"
                       "PRINT ~=> %new_base_index% %free_index%~\n";
    RunResult r = install_and_remove(body, [&] {
      EXPECT_EQ(pages_of(override_file(c.written)), c.after);
      for (const auto& [name, source] : c.pages) EXPECT_EQ(override_file(name), read_file(dir_.file(source))) << name;
      size_t files = 0;
      for (const auto& entry : std::filesystem::directory_iterator(dir_.file("override"))) {
        files += entry.path().extension() == ".PVRZ" ? 1 : 0;
      }
      EXPECT_EQ(files, 4 + c.new_pages);
    });
    EXPECT_EQ(marked_lines(r.out), c.printed);
  }
}

TEST_F(Tp2TextureFunctionsTest, Errors) {
  mod("mod/a.mos", make_mos_v2({10, 12}));
  mod("mod/MOS0010.PVRZ", pvrz("page ten"));
  mod("mod/x.tis", make_tis_v2({0}));
  struct Case {
    const char* what;
    const char* body;
    const char* message;
  } cases[] = {
      {"another type of file",
       "COPY_EXISTING ~sword.itm~ ~override~\n  LPF UPDATE_PVRZ_INDICES INT_VAR new_base_index = 3 END\n",
       "line 5: UPDATE_PVRZ_INDICES: not a MOS V2 or TIS V2 file (it begins with \"ITM V1  \")\n"},
      {"past the last page",
       "COPY ~mod/a.mos~ ~override~\n  LPF UPDATE_PVRZ_INDICES INT_VAR original_base_index = 10 "
       "new_base_index = 9998 END\n",
       "line 5: UPDATE_PVRZ_INDICES: page 12 would become 10000, outside 0 to 9999\n"},
      {"bases far apart",
       "COPY ~mod/a.mos~ ~override~\n  LPF INSTALL_PVRZ INT_VAR original_base_index = 0 - 2147483647 "
       "new_base_index = 2147483647 STR_VAR source_file = ~mod/MOS0010.PVRZ~ END\n",
       "line 5: INSTALL_PVRZ: page 10 would become 4294967304, outside 0 to 9999\n"},
      {"a page file missing, nothing copied",
       "COPY ~mod/a.mos~ ~override~\n  LPF INSTALL_PVRZ STR_VAR source_file = ~mod/MOS0010.PVRZ~ END\n",
       "line 5: INSTALL_PVRZ: there is no file [mod/MOS0012.PVRZ]\n"},
      {"no source_file", "COPY ~mod/a.mos~ ~override~\n  LPF INSTALL_PVRZ END\n",
       "line 5: INSTALL_PVRZ: no source_file given\n"},
      {"a page name without room for the number",
       "COPY ~mod/a.mos~ ~override~\n  LPF INSTALL_PVRZ STR_VAR source_file = ~mod/p.pvrz~ END\n",
       "line 5: INSTALL_PVRZ: the page file mod/p.pvrz has no room for a page number\n"},
      {"a tileset name too long for its pages",
       "COPY ~mod/x.tis~ ~override/AR0100NX.tis~\n  LPF INSTALL_PVRZ STR_VAR source_file = ~mod/x.tis~ END\n",
       "line 5: INSTALL_PVRZ: the tileset AR0100NX has too long a name for its pages' names\n"},
      {"no count", "LAF FIND_FREE_PVRZ_INDEX INT_VAR num_indices = 0 RET free_index END\n",
       "line 4: FIND_FREE_PVRZ_INDEX: num_indices 0 is not a positive number\n"},
      {"a patch function among actions", "LAF UPDATE_PVRZ_INDICES RET new_base_index END\n",
       "line 4: LAUNCH_ACTION_FUNCTION: UPDATE_PVRZ_INDICES is a patch function\n"},
      {"the tilesets' conversion", "LAF HANDLE_TILESETS STR_VAR tisunpack_path = x END\n",
       "line 4: the built-in function HANDLE_TILESETS is not supported yet\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mod("mod/mod.tp2", kHeader + c.body);
    e2e::Snapshot before = game_files(dir_.path());
    RunResult r = run({"--yes", "mod/mod.tp2"}, "", 4);
    EXPECT_NE(r.out.find(std::string("ERROR: [mod/mod.tp2] ") + c.message), std::string::npos) << r.out;
    EXPECT_EQ(e2e::differences(before, game_files(dir_.path())), "");
    EXPECT_EQ(log_entries(), "");
  }
}

#ifndef _WIN32
// Killed, or out of disk space, at points spread over an installation that
// copies page files and renumbers a MOS, the next run (the removal) leads
// back to the game as it was.
TEST_F(Tp2TextureFunctionsTest, AnInterruptedInstallLeadsBack) {
  mod("mod/MOS0010.PVRZ", pvrz(std::string(5000, 'a')));
  mod("mod/MOS0011.PVRZ", pvrz(std::string(5000, 'b')));
  mod("mod/a.mos", make_mos_v2({10, 11}));
  mod("mod/mod.tp2", kHeader + "COPY ~mod/a.mos~ ~override~\n"
                               "  LPF INSTALL_PVRZ STR_VAR source_file = ~mod/MOS0010.PVRZ~ END\n");
  e2e::Snapshot before = game_files(dir_.path());
  auto install = [&](const std::string& variable, const std::string& value) {
    return run_with_fault({"--yes", "mod/mod.tp2"}, variable, value);
  };
  auto remove = [&] { run({"--uninstall", "mod/mod.tp2"}); };
  install("", "");
  EXPECT_EQ(pages_of(override_file("a.mos")), (std::vector<int32_t>{6, 7}));
  remove();
  e2e::interrupt_installation_at_spread_points(6, install, remove, [&] {
    EXPECT_EQ(e2e::differences(before, game_files(dir_.path())), "");
    EXPECT_EQ(log_entries(), "");
  });
}
#endif

}  // namespace
}  // namespace ulvas
