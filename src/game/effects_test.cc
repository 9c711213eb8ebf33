/*
 * Checks both effect parsers on images built in memory, first with exact field values and then
 * with cut, altered and random bytes. The two parsers report trouble differently, so the tests
 * watch different channels: EFF failures are caught and compared as text, while item and spell
 * images run under an output capture that must show no failure and, for unreadable images, the
 * printed line. The image builders take opcode, both parameters and then the target, whereas a
 * record holds the target second, so expected values appear in another order than the inputs.
 */
#include "game/effects.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/fields.h"
#include "support/effect_fixtures.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

using testing::capture_run;
using testing::CapturedRun;
using testing::effect_file_image;
using testing::EffectSpec;
using testing::item_or_spell_image;

// Gives the text of whatever standard exception the operation throws. An empty result means that
// nothing was thrown, so a case that unexpectedly parses shows up as a mismatch with its expected
// text.
std::string failure_of(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const std::exception& error) {
    return failure_text_of(error);
  }
  return "";
}

TEST(EffectFile, ReadsTheFourSignedFields) {
  const std::vector<EffectRecord> records =
      parse_effect_file(effect_file_image({-2, -300000, 70000, 5}));
  EXPECT_EQ(records, (std::vector<EffectRecord>{{-2, 5, -300000, 70000}}));
  // The fields are read at 16, 20, 28 and 32: the bytes between are not.
  std::string image = effect_file_image({139, 7, 8, 2});
  image.replace(24, 4, encode_i32(99));
  // 36 bytes is the shortest image that parses, since the last field starts at 32 and takes four
  // bytes.
  image.resize(36);
  EXPECT_EQ(parse_effect_file(image), (std::vector<EffectRecord>{{139, 2, 7, 8}}));
}

TEST(EffectFile, DamagedImagesFail) {
  const std::string good = effect_file_image({12, 1, 2, 1});
  const struct {
    std::string bytes;
    const char* failure;
  } cases[] = {
      {"EFF V1.0" + good.substr(8), "Failure(\"not a valid EFF v2.0 file (wrong sig)\")"},
      {"ITM V1  " + good.substr(8), "Failure(\"not a valid EFF v2.0 file (wrong sig)\")"},
      {"EFF V2", "Invalid_argument(\"index out of bounds\")"},
      {"", "Invalid_argument(\"index out of bounds\")"},
      {good.substr(0, 35), "Invalid_argument(\"index out of bounds\")"},
      {good.substr(0, 16), "Invalid_argument(\"index out of bounds\")"},
  };
  // The six-byte and empty images report an index error, not a wrong signature, because the parser
  // checks that eight bytes exist before it compares them. The 35-byte image gets as far as the
  // last field and lacks one byte of it.
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of([&] { parse_effect_file(c.bytes); }), c.failure) << c.bytes.size();
  }
}

TEST(ItemOrSpellEffects, ReadsEveryBlockFromTheTableToTheEnd) {
  const std::string item = item_or_spell_image(
      "ITM V1  ", {{0xFFFF, -1, INT32_MIN, 0xFF}, {139, 5, 0, 0}, {101, 0, 12, 2}});
  CapturedRun run;
  std::vector<EffectRecord> records;
  run = capture_run([&] { records = parse_item_or_spell_effects(item); });
  EXPECT_EQ(run.output, "");
  // Opcode and target are unsigned; the parameters signed.
  EXPECT_EQ(records, (std::vector<EffectRecord>{
                         {65535, 255, -1, INT32_MIN}, {139, 0, 5, 0}, {101, 2, 0, 12}}));
}

// Each case: the image, the number of effects, whether "oops" is printed.
TEST(ItemOrSpellEffects, BlockCountAndUnreadableImages) {
  // The image is taken by value, so the shared base images stay unchanged from case to case.
  auto with_table_at = [](std::string image, int32_t offset) {
    image.replace(106, 4, encode_i32(offset));
    return image;
  };
  const std::string empty_item = item_or_spell_image("ITM V1  ", {});
  const std::string two = item_or_spell_image("SPL V1  ", {{1, 0, 0}, {2, 0, 0}});
  std::string header_says_none = two;
  header_says_none.replace(0x70, 2, encode_u16(0));
  // The count is (size - table) / 48, truncated toward zero. With 114 bytes, a table at 161 gives
  // -47 / 48 = 0 and is accepted, while 162 gives -1 and is refused. The 210-byte image with its
  // table at 18 gives 192 / 48 = 4.
  const struct {
    const char* label;
    std::string bytes;
    size_t count;
    bool oops;
  } cases[] = {
      {"114 bytes, table at 114", empty_item, 0, false},
      {"two blocks after the table", two, 2, false},
      {"header count not consulted", header_says_none, 2, false},
      {"trailing bytes ignored", two + std::string(47, 'x'), 2, false},
      {"one more whole block", two + std::string(48, '\0'), 3, false},
      {"table 10 beyond the end", with_table_at(empty_item, 124), 0, false},
      {"table 47 beyond the end", with_table_at(empty_item, 161), 0, false},
      {"table 48 beyond the end", with_table_at(empty_item, 162), 0, true},
      {"table far beyond the end", with_table_at(empty_item, INT32_MAX), 0, true},
      {"table inside the header", with_table_at(two, 18), 4, false},
      {"negative table offset", with_table_at(two, -48), 0, true},
      {"most negative table offset", with_table_at(two, INT32_MIN), 0, true},
      {"ITM signature on a spell", "ITM V1  " + two.substr(8), 2, false},
      {"wrong signature", "ITM V2  " + two.substr(8), 0, true},
      {"EFF signature", "EFF V2.0" + two.substr(8), 0, true},
      {"lower-case signature", "itm v1  " + two.substr(8), 0, true},
      {"no table offset", two.substr(0, 109), 0, true},
      {"only the signature", two.substr(0, 8), 0, true},
      {"shorter than the signature", "ITM V1", 0, true},
      {"empty", "", 0, true},
  };
  for (const auto& c : cases) {
    // Starts with one record because no case expects a count of one: a result that was never
    // assigned cannot pass for an empty one.
    std::vector<EffectRecord> records{{1, 1, 1, 1}};
    CapturedRun run = capture_run([&] { records = parse_item_or_spell_effects(c.bytes); });
    EXPECT_EQ(run.failure, "") << c.label;
    EXPECT_EQ(records.size(), c.count) << c.label;
    EXPECT_EQ(run.output, c.oops ? "oops\n" : "") << c.label;
  }
}

TEST(ItemOrSpellEffects, TableInsideTheHeaderReadsTheHeaderBytesAsBlocks) {
  std::string image = item_or_spell_image("ITM V1  ", {{7, 0, 0}});
  // The table now starts at 66 in a 162-byte image, which makes two blocks. The first covers the
  // stored offset at 106 as well, but its fields end at 78, so the patches below do not disturb
  // that offset.
  image.replace(106, 4, encode_i32(114 - 48));
  image.replace(66, 2, encode_u16(42));
  image[68] = 9;
  image.replace(70, 4, encode_i32(-7));
  std::vector<EffectRecord> records;
  capture_run([&] { records = parse_item_or_spell_effects(image); });
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].opcode, 42);
  EXPECT_EQ(records[0].target, 9);
  EXPECT_EQ(records[0].parameter1, -7);
  EXPECT_EQ(records[1].opcode, 7);
}

// Damaged images of every kind: item and spell images never fail, effect
// files fail only with a Failure, and no read leaves the image.
TEST(EffectImages, RandomDamageNeverCrashes) {
  // The fixed seed makes each run draw the same damage, so a failing round can be repeated.
  std::mt19937 random(7);
  const std::string item = item_or_spell_image("ITM V1  ", {{1, 2, 3}, {139, 4, 5}, {101, 6, 7}});
  const std::string effect = effect_file_image({12, 1, 2, 1});
  for (int round = 0; round < 2000; ++round) {
    std::string damaged_item = item.substr(0, random() % (item.size() + 1));
    std::string damaged_effect = effect.substr(0, random() % (effect.size() + 1));
    for (std::string* image : {&damaged_item, &damaged_effect}) {
      for (int flips = random() % 4; flips > 0 && !image->empty(); --flips) {
        (*image)[random() % image->size()] = static_cast<char>(random());
      }
    }
    // Bytes 106 to 109 must exist before they are overwritten. Purely random flips would seldom
    // hit the offset, so about half of the long enough images get a random one.
    if (damaged_item.size() >= 110 && random() % 2) {
      damaged_item.replace(106, 4, encode_i32(static_cast<int32_t>(random())));
    }
    CapturedRun run = capture_run([&] {
      std::vector<EffectRecord> records = parse_item_or_spell_effects(damaged_item);
      // A table offset is never negative once accepted, so the blocks cannot outnumber those that
      // fit in the whole image.
      ASSERT_LE(records.size(), damaged_item.size() / 48);
    });
    ASSERT_EQ(run.failure, "");
    try {
      ASSERT_EQ(parse_effect_file(damaged_effect).size(), 1u);
    } catch (const Failure&) {
    }
  }
}

}  // namespace
}  // namespace ulvas
