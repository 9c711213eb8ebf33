/*
 * Checks the effect listing at two levels: effect_lines on records built by hand, and list_effects
 * on a small game in a temporary directory. The fixture builds, writes and loads that game for
 * each test. Its list() runs the tool and splits the result into returned text, console output and
 * failure text. Later tests put files into the override directory after loading, to shadow or
 * damage resources.
 */
#include "tools/effect_list.h"

#include <gtest/gtest.h>

#include "base/arch.h"
#include "base/failure.h"
#include "support/effect_fixtures.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

using testing::ArchiveKind;
using testing::capture_run;
using testing::capture_stdout;
using testing::CapturedRun;
using testing::effect_file_image;
using testing::EffectFixtures;
using testing::GameBuilder;
using testing::item_or_spell_image;
using testing::MemoryStream;
using testing::ScopedCurrentDirectory;
using testing::TempDir;

TEST(EffectLines, SpecialLinesForDisplayStringAndImmunity) {
  // Two entries make 0 and 1 valid references; the records below also ask for 2 and -1, just past
  // either end.
  const StringTable male{{0, "", 0, 0, "zero"}, {0, "SND1", 0, 0, "Hello there"}};
  // In {400, 0, 139, 101} the special opcodes stand in the parameters, so the line must stay
  // plain: the choice depends on the opcode alone. 400 is 190 in hex.
  const std::vector<EffectRecord> effects{
      {139, 1, 1, 0},    {139, 0, 0, 77},    {139, 0, 2, 0},  {139, 0, -1, 0},
      {101, 0, 99, 139}, {101, 0, 0, 320},   {101, 0, 0, -1}, {0, 0, 0, 0},
      {61, 0, 0, 0},     {400, 0, 139, 101}, {-1, 0, 0, 0},   {65535, 0, 0, 0},
  };
  EXPECT_EQ(effect_lines(effects, male),
            "\tDisplay string ~Hello there~ [SND1] #1\n"
            "\tDisplay string ~zero~ #0\n"
            "\tDisplay string <Invalid Strref 2> #2\n"
            "\tDisplay string <Invalid Strref -1> #-1\n"
            "\tImmunity to effect (Display string)\n"
            "\tImmunity to effect (Unknown (140))\n"
            "\tImmunity to effect (Unknown (ffffffff))\n"
            "\tBonus to AC\n"
            "\tUnknown (3D)\n"
            "\tUnknown (190)\n"
            "\tUnknown (ffffffff)\n"
            "\tUnknown (ffff)\n");
  EXPECT_EQ(effect_lines({}, male), "");
}

// The sample items, spells and effect files in a game's archives.
class EffectListTest : public ::testing::Test {
 protected:
  EffectListTest() : game(dir.path()), cwd_(cwd_dir_.path()) {
    game.add_string("zero");
    // The string count is taken before the fixture strings are added, and they are then appended
    // in order, so the references inside the sample resources agree with the final table.
    EffectFixtures fixtures = testing::sample_effect_resources(game.string_count());
    for (const StringEntry& entry : fixtures.strings) game.add_string_entry(entry);
    for (auto& resource : fixtures.resources) {
      game.add_resource(resource.name, resource.extension, resource.bytes,
                        game.compressed_archive());
    }
    // The files must be on disk before load_game_context reads the directory.
    game.write();
    GameSettings settings;
    settings.game_dir_candidates = {dir.path()};
    capture_stdout([&] { context = load_game_context(settings); });
  }

  // What list_effects wrote on its output; `console` gets standard output
  // and `failure` the failure text.
  std::string list(std::string_view entry) {
    MemoryStream out;
    // A failure is caught and kept as text, so what was written before it can still be compared.
    CapturedRun run = capture_run([&] { list_effects(context, out.get(), entry); });
    console = run.output;
    failure = run.failure;
    return out.text();
  }

  // Members are built in declaration order: game takes its path from dir, so dir has to come
  // first.
  TempDir dir;
  GameBuilder game;
  GameContext context;
  std::string console;
  std::string failure;

 private:
  // Declared before cwd_, which uses its path, and therefore destroyed after it.
  TempDir cwd_dir_;
  ScopedCurrentDirectory cwd_;
};

TEST_F(EffectListTest, ListsTheSampleResources) {
  const struct {
    const char* entry;
    const char* listing;
  } cases[] = {
      {"ULVRING.ITM",
       "[ULVRING.ITM] has effects:\n"
       "\tDisplay string ~The ring glows with a cold light.~ [ULVGLOW] #2\n"
       "\tImmunity to effect (Confusion)\n"
       "\tBonus to AC\n"},
      {"ulvcurse.spl",
       "[ulvcurse.spl] has effects:\n"
       "\tUnknown (190)\n"
       "\tUnknown (3D)\n"
       "\tImmunity to effect (Unknown (3e8))\n"},
      {"UlvWard.Eff",
       "[UlvWard.Eff] has effects:\n"
       "\tDisplay string <Invalid Strref 999999> #999999\n"},
      {"ULVSTONE.ITM", "[ULVSTONE.ITM] has effects:\n"},
  };
  for (const auto& c : cases) {
    // The heading repeats the argument as it was typed, while the lookup ignores letter case.
    // ULVSTONE.ITM has no effects and gives the heading alone.
    EXPECT_EQ(list(c.entry), c.listing) << c.entry;
    EXPECT_EQ(failure, "") << c.entry;
  }
}

TEST_F(EffectListTest, OverrideCopyWinsAndTheSignatureDecidesNotTheExtension) {
  // A spell image stored as an item in the override directory.
  ASSERT_NO_THROW(make_directory(dir.file("override"), 0777));
  // The file is written after the context was loaded and still has to win over the archive's
  // ULVRING.ITM.
  testing::write_file_in(dir.path(), "override/ULVRING.ITM",
                         item_or_spell_image("SPL V1  ", {{16, 0, 0}}));
  EXPECT_EQ(list("ULVRING.ITM"), "[ULVRING.ITM] has effects:\n\tHaste\n");
}

TEST_F(EffectListTest, DamagedResources) {
  testing::write_file_in(dir.path(), "override/BROKEN.ITM", "ITM V2  and then some bytes");
  // The signature is right, but the file ends straight after its 8 bytes.
  testing::write_file_in(dir.path(), "override/SHORT.SPL", "SPL V1  ");
  // The replacement signature is 8 characters long, so substr(8) keeps the rest of the image at
  // its usual offsets.
  testing::write_file_in(dir.path(), "override/WRONG.EFF",
                         "EFF V1.0" + effect_file_image({12, 0, 0}).substr(8));
  // The signature survives in the first 30 bytes, so the failure comes from reading past the end
  // instead.
  testing::write_file_in(dir.path(), "override/CUT.EFF",
                         effect_file_image({12, 0, 0}).substr(0, 30));

  // Unreadable items and spells: "oops" on the console, no effects.
  EXPECT_EQ(list("BROKEN.ITM"), "[BROKEN.ITM] has effects:\n");
  EXPECT_EQ(console, "[" + dir.file("override/BROKEN.ITM") + "] loaded, 27 bytes\noops\n");
  EXPECT_EQ(failure, "");
  EXPECT_EQ(list("SHORT.SPL"), "[SHORT.SPL] has effects:\n");
  // Compares the last 6 characters, which leaves out the load message with its path.
  EXPECT_EQ(console.substr(console.size() - 6), "\noops\n");
  EXPECT_EQ(failure, "");

  // Effect files fail after the heading.
  EXPECT_EQ(list("WRONG.EFF"), "[WRONG.EFF] has effects:\n");
  EXPECT_EQ(failure, "Failure(\"not a valid EFF v2.0 file (wrong sig)\")");
  EXPECT_EQ(list("CUT.EFF"), "[CUT.EFF] has effects:\n");
  EXPECT_EQ(failure, "Invalid_argument(\"index out of bounds\")");

  // A resource that cannot be fetched writes nothing.
  EXPECT_EQ(list("NOSUCH.ITM"), "");
  EXPECT_EQ(failure, "Failure(\"resource NOSUCH.ITM not found\")");
}

}  // namespace
}  // namespace ulvas
