// End-to-end tests of the resource listings and the extraction: the built
// program run on test games and on the sample game.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e_harness.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

using e2e::RunOptions;
using e2e::RunResult;
using testing::ArchiveKind;
using testing::GameBuilder;

// The listing, search and extraction options are run on a small game with one plain and one
// compressed archive, and then on a generated sample game. Each test starts the program through
// this helper, with the game as working directory, and checks its output, its exit status and the
// files it wrote. One resource name is used for an archived item, an archived spell and an
// override file, so a mix-up between types or sources shows in the results.
RunResult run_in(const std::string& dir, std::vector<std::string> args,
                 std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) {
  RunOptions options;
  options.working_dir = dir;
  options.args = std::move(args);
  options.env = std::move(env);
  return e2e::run_ulvas(options);
}

// A game laid out like a copy of a Windows install: mixed-case names, an
// index that names its archives with backslashes, a compressed archive and
// an override directory.
class ListingRun : public ::testing::Test {
 protected:
  // The last argument of add_resource and add_tileset picks the archive by the order of the
  // add_archive calls: 0 is Items.bif, 1 is Spells.bif.
  ListingRun() {
    GameBuilder game(dir.path());
    game.key_file_name = "chitin.key";
    game.override_dir_name = "Override";
    // The index name and the path on disk differ in case and in slashes, so the program has to
    // match one to the other to open the archive.
    game.add_archive("data\\Items.bif", ArchiveKind::kPlain, "Data/ITEMS.BIF");
    game.add_archive("data\\Spells.bif", ArchiveKind::kCompressed, "Data/Spells.bif");
    game.add_resource("SW1H01", "ITM", "sword one", 0);
    game.add_resource("SW1H02", "ITM", "sword two, sharp", 0);
    game.add_resource("SW1H01", "SPL", "a spell called like a sword", 1);
    // Two tiles of four bytes each account for the eight bytes of data.
    game.add_tileset("TILES", 2, 4, "abcdefgh", 1);
    game.add_override("SW1H01.ITM", "override sword");
    game.add_string("Hello");
    game.write();
  }

  testing::TempDir dir;
};

TEST_F(ListingRun, ListsArchivesAndResourcesOnStandardOutput) {
  RunResult r = run_in(dir.path(), {"--game", ".", "--list-biffs", "--list-files"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("[data\\Items.bif]\t"), std::string::npos) << r.out;
  // The match runs across a line break, so it also proves that Spells.bif is listed directly after
  // Items.bif.
  EXPECT_NE(r.out.find(" bytes,   1 locations\n[data\\Spells.bif]\t"), std::string::npos);
  // The names come in the order they were added, archive by archive, and the override file adds no
  // second SW1H01.ITM.
  EXPECT_NE(r.out.find("\nSW1H01.ITM\nSW1H02.ITM\nSW1H01.SPL\nTILES.TIS\n"), std::string::npos)
      << r.out;
}

TEST_F(ListingRun, TextoutTakesTheListings) {
  // Both --biff values mean the same archive, one with its folder and in another case, the other
  // by bare file name. Its contents are still expected only once.
  RunResult r = run_in(dir.path(), {"--game", ".", "--textout", "list.txt", "--list-files",
                                    "--biff", "DATA\\spells.BIF", "--biff", "spells.bif"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("SW1H02.ITM"), std::string::npos) << r.out;
  // Names are right-aligned, so the shorter TILES.TIS gets one more space. The index counts within
  // the archive: TILES.TIS is fourth in the game but has index 1 here.
  EXPECT_EQ(e2e::read_file(dir.file("list.txt")),
            "SW1H01.ITM\nSW1H02.ITM\nSW1H01.SPL\nTILES.TIS\n"
            "[data\\Spells.bif] contains   SW1H01.SPL at index 0\n"
            "[data\\Spells.bif] contains    TILES.TIS at index 1\n");
}

TEST_F(ListingRun, SearchNeedsBothOptions) {
  // With a type and no string there is nothing to search for; the run only warns, and the file
  // listing still happens.
  RunResult warned = run_in(dir.path(), {"--game", ".", "--biff-type", "ITM", "--list-files"});
  EXPECT_EQ(warned.exit_code, 0);
  EXPECT_NE(warned.out.find(
                "WARNING: Please specify both --biff-type EXT and --biff-str STRING\n"),
            std::string::npos)
      << warned.out;
  EXPECT_NE(warned.out.find("SW1H02.ITM\n"), std::string::npos);

  // A resource matches when it has any of the types and contains any of the strings, whatever the
  // case: "SHARP" finds "sword two, sharp" and "called" finds the spell.
  RunResult found = run_in(dir.path(), {"--game", ".", "--biff-type", "itm", "--biff-type", "SPL",
                                        "--biff-str", "SHARP", "--biff-str", "called"});
  EXPECT_EQ(found.exit_code, 0);
  EXPECT_NE(found.out.find("  SW1H02.ITM in [data\\Items.bif] matches\n"), std::string::npos)
      << found.out;
  EXPECT_NE(found.out.find("  SW1H01.SPL in [data\\Spells.bif] matches\n"), std::string::npos);
  // "sword one" has a requested type but neither string.
  EXPECT_EQ(found.out.find("SW1H01.ITM in"), std::string::npos);
}

TEST_F(ListingRun, ExtractsFromTheArchivesIntoTheOutputDirectory) {
  // Writing a placeholder file creates the output folder before the run.
  e2e::write_file(dir.file("out/.keep"), "");
  // A name without an extension takes every type, so "sw1h01" yields both the item and the spell.
  // TMPDIR points at the game folder so that a leftover expanded archive would be seen by the loop
  // below.
  RunResult r = run_in(dir.path(), {"--game", ".", "--out", "out", "--biff-get", "sw1h01",
                                    "--biff-get", "tiles.tis"},
                       {{"TMPDIR", dir.path()}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("[out/SW1H01.ITM] 9 bytes, created from [./data\\Items.bif]\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("[out/SW1H01.SPL] 27 bytes, created from [./data\\Spells.bif]\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("[out/TILES.TIS] 8 bytes, created from [./data\\Spells.bif]\n"),
            std::string::npos);
  // The newest pattern comes first.
  EXPECT_LT(r.out.find("[out/TILES.TIS]"), r.out.find("[out/SW1H01.ITM]"));
  // The archive's copy, not the override's.
  EXPECT_EQ(e2e::read_file(dir.file("out/SW1H01.ITM")), "sword one");
  EXPECT_EQ(e2e::read_file(dir.file("out/TILES.TIS")), "abcdefgh");
  // The expanded archive was removed at the end of the run.
  for (const std::string& name : e2e::list_dir(dir.path())) {
    EXPECT_NE(name.substr(0, 6), "Ulvas_") << name;
  }
  // This message shows that a temporary file was really made, so the loop above had something to
  // find.
  EXPECT_NE(r.out.find("BIFF] removing temp file\n"), std::string::npos);
}

TEST_F(ListingRun, UnknownNameIsReportedAndTheRunGoesOn) {
  RunResult r = run_in(dir.path(), {"--game", ".", "--biff-get", "nothing.itm", "--list-files"});
  // Nothing was extracted: the status says so.
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.out.find("\nERROR locating resource:\nResource [NOTHING] [ITM] not found in KEY "
                       "file:\n\t[./chitin.key]\n[nothing.itm] Failure(\"resource NOTHING.ITM not "
                       "found\")\n"),
            std::string::npos)
      << r.out;
  // With the colon this is a different message from "ERROR locating resource:" above, and it must
  // not appear.
  EXPECT_EQ(r.out.find("\nERROR: "), std::string::npos);
}

TEST(SampleGame, ListsAndExtractsEveryKindOfResource) {
  const std::string maker = e2e::built_program("make_sample_game");
  if (!e2e::file_exists(maker)) GTEST_SKIP() << "make_sample_game is not built: " << maker;
  testing::TempDir dir;
  RunOptions make;
  // The same harness call runs the generator once executable names it.
  make.executable = maker;
  make.args = {dir.file("game")};
  RunResult made = e2e::run_ulvas(make);
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  e2e::write_file(dir.file("game/out/.keep"), "");
  // No --game is given, so the working directory serves as the game. The patterns overlap on
  // ULVPRICE.2DA, while KITLIST.2DA is reached only through the first.
  RunResult r = run_in(dir.file("game"), {"--list-biffs", "--list-files", "--out", "out",
                                          "--biff-get", ".*\\.2DA", "--biff-get", "ULV"},
                       {{"TMPDIR", dir.path()}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  for (const char* name : {"ULVGUARD.DLG", "ULVGUARD.BCS", "ULVSWORD.ITM", "ULVBOLT.SPL",
                           "ULVTILE.TIS", "KITLIST.2DA", "ULVPRICE.2DA"}) {
    // The line breaks on both sides demand a whole line of the listing, so the name inside an
    // extraction message does not count.
    EXPECT_NE(r.out.find(std::string("\n") + name + "\n"), std::string::npos) << name;
    EXPECT_NE(r.out.find(std::string("[out/") + name + "] "), std::string::npos) << name;
  }
  // Extraction takes the archive's table, not the override's.
  EXPECT_NE(e2e::read_file(dir.file("game/out/ULVPRICE.2DA")).find("SWORD   100"),
            std::string::npos);
}

}  // namespace
}  // namespace ulvas
