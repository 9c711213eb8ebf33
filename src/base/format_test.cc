/*
 * Checks format() end to end: conversions with flags, width and precision, embedded NUL bytes, and
 * the Failure thrown for missing or mistyped arguments.
 */
#include "base/format.h"

#include <gtest/gtest.h>

#include "base/failure.h"

namespace ulvas {
namespace {

TEST(FormatTest, Conversions) {
  EXPECT_EQ(format("[%s] loaded, %d bytes\n", "a.dlg", 12), "[a.dlg] loaded, 12 bytes\n");
  EXPECT_EQ(format("%x %X %c %b %b", 255, 255, 'q', true, false), "ff FF q true false");
  EXPECT_EQ(format("%2d|%-4d|%04d|%.10s|%-6s|", 5, 7, 42, "abcdefghijklmn", "ab"),
            " 5|7   |0042|abcdefghij|ab    |");
  EXPECT_EQ(format("%-30s          %6.3f s\n", "TOTAL", 1.25),
            "TOTAL                                    1.250 s\n");
  EXPECT_EQ(format("100%% %d", -3), "100% -3");
  // FormatArg widens -1 to int64_t; eight digits instead of sixteen show that only the low 32 bits
  // are printed.
  EXPECT_EQ(format("%x", -1), "ffffffff");
}

TEST(FormatTest, TextWithNulBytesIsKept) {
  // The explicit length keeps the bytes after the NUL.
  std::string text("a\0b", 3);
  EXPECT_EQ(format("<%s>", text), std::string("<a\0b>", 5));
}

TEST(FormatTest, MissingOrWrongArgumentsFail) {
  EXPECT_THROW(format("%d"), Failure);
  EXPECT_THROW(format("%d", "text"), Failure);
  EXPECT_THROW(format("%b", 1), Failure);
}

}  // namespace
}  // namespace ulvas
