/*
 * Checks that the writer and the reader of compiled scripts agree: one test writes a script with
 * extreme numbers and long strings, looks for exact pieces of the text and reads it back, the
 * other puts single numbers into a fixed text and looks at the value or the error.
 */
#include "baf/bcs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace ulvas {
namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Numbers of every length and sign, and a block whose text is far longer
// than most (long strings, many triggers), write and read back unchanged.
TEST(Bcs, NumbersOfEveryLengthAndLargeBlocksRoundTrip) {
  BcsScript script;
  BcsBlock& block = script.blocks.emplace_back();
  const int64_t values[] = {0, 7, 10, -1, -10, 123456789, kMax, kMin};
  for (int64_t v : values) {
    BcsTrigger& t = block.triggers.emplace_back();
    t.id = v;
    // Divided before the sign is turned, since -kMin does not fit in 64 bits; kMin gives
    // 3074457345618258602.
    t.int1 = -(v / 3);
    t.int3 = v;
    t.object.filter[6] = v;
    t.object.functions[4] = v / 7;
  }
  for (int i = 0; i < 40; ++i) {
    BcsTrigger& t = block.triggers.emplace_back();
    t.id = i;
    t.s1 = std::string(1000, static_cast<char>('a' + i % 26));
    t.object.name = "Name " + std::to_string(i);
  }
  BcsAction& a = block.responses.emplace_back().actions.emplace_back();
  a.id = kMin;
  a.x = -5;
  a.y = kMax;
  a.objects[2].filter[0] = 30;
  a.s2 = std::string(30000, 'z');
  block.responses.back().weight = 100;
  // An empty block fits the stack buffer of append_bcs_block, right after one that is too large
  // for it.
  script.blocks.push_back(BcsBlock());

  std::string text = write_bcs(script);
  EXPECT_NE(text.find("TR\n9223372036854775807 -3074457345618258602 0 0 9223372036854775807 "),
            std::string::npos);
  EXPECT_NE(text.find("AC\n-9223372036854775808OB\n"), std::string::npos);
  EXPECT_NE(text.find("OB\n30 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n0 -5 9223372036854775807 0 0\"\" \""),
            std::string::npos);
  EXPECT_EQ(read_bcs("t.bcs", text), script);
  EXPECT_EQ(write_bcs(read_bcs("t.bcs", text)), text);
}

TEST(Bcs, NumbersOutsideSixtyFourBitsAreErrors) {
  auto trigger_with = [](const char* number) {
    return std::string("SC\nCR\nCO\nTR\n") + number +
           " 0 0 0 0 \"\" \"\" OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nTR\nCO\nRS\nRS\nCR\nSC\n";
  };
  EXPECT_EQ(read_bcs("t.bcs", trigger_with("-9223372036854775808")).blocks.at(0).triggers.at(0).id,
            kMin);
  EXPECT_EQ(read_bcs("t.bcs", trigger_with("09")).blocks.at(0).triggers.at(0).id, 9);
  // 2^63 without a minus, one below the lowest value, too many digits, no digit, and a sign the
  // reader does not take.
  for (const char* bad : {"9223372036854775808", "-9223372036854775809",
                          "99999999999999999999", "-", "+1"}) {
    try {
      read_bcs("t.bcs", trigger_with(bad));
      ADD_FAILURE() << bad;
    } catch (const std::exception& failure) {
      EXPECT_NE(std::string(failure.what()).find("line 5: not a compiled script: a number expected"),
                std::string::npos)
          << bad << ": " << failure.what();
    }
  }
}

}  // namespace
}  // namespace ulvas
