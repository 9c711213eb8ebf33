/*
 * Checks PatchBuffer through its public methods: byte order and sign extension, padded and cut
 * texts, growing and shrinking, and the failure messages. In the first two tests later calls work
 * on the bytes earlier ones left, so their order matters. The last test runs a table of
 * out-of-range calls on one buffer of four bytes and then compares its contents.
 */
#include "tp2/patch_buffer.h"

#include <gtest/gtest.h>

#include "base/failure.h"

namespace ulvas::tp2 {
namespace {

TEST(Tp2PatchBuffer, ReadsAndWritesLittleEndianValues) {
  // The length is given because the data holds NUL bytes; without it the string would end after
  // four.
  PatchBuffer buffer(std::string("\xff\xfe\x01\x80\x00\x00", 6));
  EXPECT_EQ(buffer.read("READ_BYTE", 0, Width::kByte, false), 255);
  EXPECT_EQ(buffer.read("READ_SBYTE", 0, Width::kByte, true), -1);
  EXPECT_EQ(buffer.read("READ_SHORT", 0, Width::kShort, false), 0xfeff);
  EXPECT_EQ(buffer.read("READ_SSHORT", 0, Width::kShort, true), -257);
  EXPECT_EQ(buffer.read("READ_LONG", 0, Width::kLong, false), static_cast<int32_t>(0x8001feffu));
  buffer.write("WRITE_LONG", 2, Width::kLong, 0x12345678);
  EXPECT_EQ(buffer.bytes(), std::string("\xff\xfe\x78\x56\x34\x12", 6));
  // 65537 is 0x10001, and a short keeps its low 16 bits: 01 00.
  buffer.write("WRITE_SHORT", 0, Width::kShort, 65537);
  EXPECT_EQ(buffer.bytes().substr(0, 2), std::string("\x01\x00", 2));
  // A short at 5 would need bytes 5 and 6, one past the end.
  EXPECT_EQ(buffer.try_read(5, Width::kShort, false), std::nullopt);
}

TEST(Tp2PatchBuffer, TextsInsertAndDelete) {
  PatchBuffer buffer(std::string(8, 'x'));
  buffer.write_ascii("WRITE_ASCII", 0, "ab", 4);
  EXPECT_EQ(buffer.bytes(), std::string("ab\0\0xxxx", 8));
  EXPECT_EQ(buffer.read_ascii("READ_ASCII", 0, 8), "ab");
  buffer.write_ascii("WRITE_ASCII", 6, "cd", std::nullopt);
  EXPECT_EQ(buffer.read_ascii("READ_ASCII", 4, 4), "xxcd");
  buffer.insert("INSERT_BYTES", 8, 2);
  EXPECT_EQ(buffer.size(), 10);
  buffer.remove("DELETE_BYTES", 0, 4);
  EXPECT_EQ(buffer.bytes(), std::string("xxcd\0\0", 6));
}

TEST(Tp2PatchBuffer, AccessOutsideFailsNamingTheOffset) {
  PatchBuffer buffer(std::string(4, '\0'));
  struct Case {
    std::function<void()> patch;
    const char* message;
  } cases[] = {
      {[&] { buffer.read("READ_LONG", 1, Width::kLong, false); },
       "READ_LONG: offset 0x1 (1) + 4 is outside the buffer of 4 bytes"},
      {[&] { buffer.write("WRITE_BYTE", -1, Width::kByte, 0); },
       "WRITE_BYTE: offset 0xffffffff (-1) + 1 is outside the buffer of 4 bytes"},
      {[&] { buffer.remove("DELETE_BYTES", 2, 3); },
       "DELETE_BYTES: offset 0x2 (2) + 3 is outside the buffer of 4 bytes"},
      {[&] { buffer.insert("INSERT_BYTES", 5, 1); },
       "INSERT_BYTES: offset 0x5 (5) + 1 is outside the buffer of 4 bytes"},
      {[&] { buffer.write_ascii("WRITE_ASCII", 0, "abc", 8); },
       "WRITE_ASCII: offset 0x0 (0) + 8 is outside the buffer of 4 bytes"},
  };
  for (const Case& c : cases) {
    try {
      c.patch();
      // Reached when the patch did not throw; the loop still goes on to the next case.
      ADD_FAILURE() << c.message;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.message(), c.message);
    }
  }
  EXPECT_EQ(buffer.bytes(), std::string(4, '\0'));
}

}  // namespace
}  // namespace ulvas::tp2
