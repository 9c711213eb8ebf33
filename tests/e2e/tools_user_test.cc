// End-to-end tests of the inspection tools on game layouts as users have
// them: games copied from Windows, archives in CD directories, compressed
// archives of real sizes, the program run from outside the game.
#include <gtest/gtest.h>

#include <cstdint>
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

RunResult run_in(const std::string& dir, std::vector<std::string> args) {
  RunOptions options;
  options.working_dir = dir;
  options.args = std::move(args);
  options.env = {{"TERM", "xterm"}};
  options.program_name = "ulvas";
  return e2e::run_ulvas(options);
}

// Bytes that zlib cannot shrink, the same for every run.
std::string incompressible(size_t size) {
  std::string bytes(size, '\0');
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (char& c : bytes) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    c = static_cast<char>(state >> 56);
  }
  return bytes;
}

// A compressed archive is held whole in memory while it is expanded, but it
// is a game archive, not a script or table: one above the 16 MB limit of
// ordinary files (area archives of the games are larger) is read like a
// plain archive of that size.
TEST(CompressedArchives, LargerThanTheFileLimitAreRead) {
  e2e::TempDir dir;
  const std::string game_dir = dir.file("game");
  e2e::write_file(game_dir + "/readme.txt", "");
  GameBuilder game(game_dir);
  game.add_string("zero");
  const int packed = game.add_archive("data\\Areas.bif", ArchiveKind::kCompressed,
                                      std::string("Data/AREAS.BIF"));
  game.add_resource("AR0001", "BAM", incompressible(17 * 1024 * 1024), packed);
  game.add_resource("SMALL", "2DA", "2DA V1.0\r\n0\r\n", packed);
  game.write();
  ASSERT_GT(e2e::read_file(game_dir + "/Data/AREAS.BIF").size(), 16777211u);

  e2e::write_file(dir.file("work/.keep"), "");
  RunResult r = run_in(dir.file("work"), {"--game", "../game", "--biff-get", "small.2da"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
  EXPECT_EQ(e2e::read_file(dir.file("work/SMALL.2DA")), "2DA V1.0\r\n0\r\n");
}

// A string table the tool accepts as DIALOG.TLK (and writes with --tlkout)
// can also be merged: big translated tables of modded games pass 16 MB.
TEST(StringTableMerge, TableLargerThanTheFileLimitIsMerged) {
  e2e::TempDir dir;
  const std::string game_dir = dir.file("game");
  e2e::write_file(game_dir + "/readme.txt", "");
  GameBuilder game(game_dir);
  game.add_string("zero");
  game.add_string("one");
  game.add_resource("SMALL", "2DA", "2DA V1.0\r\n0\r\n");
  game.write();
  const std::string long_text(9 * 1024 * 1024, 'x');
  e2e::write_file(dir.file("work/Big.tlk"),
                  testing::tlk_image({StringEntry{1, "", 0, 0, long_text},
                                      StringEntry{1, "SND", 0, 0, long_text + "y"},
                                      StringEntry{1, "", 0, 0, "dropped"}}));

  RunResult r = run_in(dir.file("work"), {"--game", "../game", "--tlkmerge", "big.tlk", "--tlkout",
                                          "merged.tlk"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
  EXPECT_EQ(e2e::read_file(dir.file("work/merged.tlk")),
            testing::tlk_image({StringEntry{1, "", 0, 0, long_text},
                                StringEntry{1, "SND", 0, 0, long_text + "y"}}));
}

}  // namespace
}  // namespace ulvas
