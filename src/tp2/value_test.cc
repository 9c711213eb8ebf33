/*
 * Checks which texts count as integers and how the arithmetic behaves at the edges of the 32-bit
 * range, where a plain signed operation would overflow.
 */
#include "tp2/value.h"

#include <gtest/gtest.h>

#include <climits>

namespace ulvas::tp2 {
namespace {

TEST(Tp2Value, IntegerForms) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {
      {"0", 0},          {"42", 42},          {"-7", -7},           {"0x1F", 31},
      {"0o17", 15},      {"0b101", 5},        {"-0x10", -16},       {" 12 ", 12},
      {"1_000", 1000},   {"4294967295", -1},  {"2147483648", INT32_MIN},
      {"12abc", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt}, {"abc", std::nullopt},
      {"+5", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(integer_of_text(c.text), c.value) << c.text;
}

TEST(Tp2Value, DecimalTextRoundTrips) {
  // The last two values have more than nine characters, so they read back through the general
  // rule, the others through the short decimal path.
  for (int32_t v : {0, 1, -1, 123456789, INT32_MAX, INT32_MIN}) {
    EXPECT_EQ(integer_of_text(text_of_integer(v)), v);
  }
  EXPECT_EQ(text_of_integer(-42), "-42");
}

TEST(Tp2Value, ArithmeticWraps) {
  EXPECT_EQ(wrapping_add(INT32_MAX, 1), INT32_MIN);
  EXPECT_EQ(wrapping_sub(INT32_MIN, 1), INT32_MAX);
  EXPECT_EQ(wrapping_mul(65536, 65536), 0);
  EXPECT_EQ(wrapping_neg(INT32_MIN), INT32_MIN);
  EXPECT_EQ(wrapping_div(INT32_MIN, -1), INT32_MIN);
  // Division cuts toward zero (-3.5 gives -3), and the remainder keeps the sign of the dividend.
  EXPECT_EQ(wrapping_div(7, -2), -3);
  EXPECT_EQ(wrapping_rem(-7, 2), -1);
  EXPECT_EQ(wrapping_div(1, 0), std::nullopt);
  EXPECT_EQ(wrapping_rem(1, 0), std::nullopt);
  EXPECT_EQ(wrapping_pow(2, 10), 1024);
  // 2^32 has no bit left in the low 32.
  EXPECT_EQ(wrapping_pow(2, 32), 0);
  EXPECT_EQ(wrapping_pow(5, -1), 0);
  // The count 33 becomes 33 & 31 = 1.
  EXPECT_EQ(shift_left(1, 33), 2);
  EXPECT_EQ(shift_right_logical(-1, 28), 15);
  EXPECT_EQ(shift_right_arithmetic(-16, 2), -4);
}

}  // namespace
}  // namespace ulvas::tp2
