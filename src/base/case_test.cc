/*
 * Checks the Latin-1 case mapping byte by byte and on a whole string: chosen rows at the edges of
 * the letter ranges, a sweep over all 256 bytes, the way back to lower case, and text with an
 * embedded NUL.
 */
#include "base/case.h"

#include <gtest/gtest.h>

#include <string>

namespace ulvas {
namespace {

struct CaseRow {
  int byte;
  int upper;
};

TEST(Latin1Case, UpperMapsLettersAndKeepsEverythingElse) {
  const CaseRow rows[] = {
      {'a', 'A'}, {'m', 'M'}, {'z', 'Z'}, {'A', 'A'}, {'Z', 'Z'},
      {'`', '`'}, {'{', '{'}, {'@', '@'}, {'[', '['}, {'0', '0'},
      {0, 0},     {127, 127}, {128, 128}, {191, 191},
      {192, 192}, {222, 222},                // upper-case Latin-1 letters stay
      {224, 192}, {233, 201}, {246, 214},    // a-grave .. o-diaeresis
      {247, 247},                            // division sign
      {248, 216}, {254, 222},                // o-slash .. thorn
      {255, 255}, {223, 223}, {215, 215},    // y-diaeresis, sharp s, times
  };
  for (const CaseRow& row : rows) {
    // The result is widened as unsigned char, since a signed char above 127 would turn into a
    // negative int and not match row.upper.
    EXPECT_EQ(static_cast<unsigned char>(latin1_upper(static_cast<char>(row.byte))), row.upper)
        << "byte " << row.byte;
  }
}

TEST(Latin1Case, ExactlyTheFiftySixLowerCaseLettersChange) {
  int changed = 0;
  for (int b = 0; b < 256; ++b) {
    char c = static_cast<char>(b);
    char up = latin1_upper(c);
    if (up != c) {
      ++changed;
      EXPECT_EQ(static_cast<unsigned char>(c) - 32, static_cast<unsigned char>(up)) << b;
      EXPECT_EQ(latin1_lower(up), c) << b;
    }
  }
  // Letters a..z, then bytes 224..246 (23 of them) and 248..254 (7), which adds up to 56.
  EXPECT_EQ(changed, 26 + 23 + 7);
}

TEST(Latin1Case, LowerIsTheInverseOnLettersOnly) {
  EXPECT_EQ(latin1_lower('Q'), 'q');
  EXPECT_EQ(static_cast<unsigned char>(latin1_lower(static_cast<char>(192))), 224);
  EXPECT_EQ(static_cast<unsigned char>(latin1_lower(static_cast<char>(222))), 254);
  EXPECT_EQ(static_cast<unsigned char>(latin1_lower(static_cast<char>(215))), 215);
  EXPECT_EQ(static_cast<unsigned char>(latin1_lower(static_cast<char>(223))), 223);
  EXPECT_EQ(latin1_lower('q'), 'q');
}

TEST(Latin1Case, StringUpperKeepsLengthAndNulBytes) {
  // The explicit length keeps the bytes after the NUL; built from the pointer alone, the string
  // would end after four bytes.
  std::string text("sw1h\0\xe9t\xff.itm", 11);
  std::string expected("SW1H\0\xc9T\xff.ITM", 11);
  EXPECT_EQ(latin1_upper(text), expected);
  EXPECT_EQ(latin1_upper(""), "");
}

}  // namespace
}  // namespace ulvas
