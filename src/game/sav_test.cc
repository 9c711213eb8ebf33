/*
 * Tests reading, writing and changing saved games on images that sav_of assembles itself, so that
 * a mistake shared by parse_sav and sav_image would not cancel out. One test follows entries
 * through a full round trip; the other damages a good image in one place at a time and checks
 * which step fails and with what message.
 */
#include "game/sav.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "base/fields.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

using ulvas::testing::zlib_compress;

// A SAV V1.0 image built here byte by byte.
std::string sav_of(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string out = "SAV V1.0";
  for (const auto& [name, bytes] : files) {
    const std::string packed = zlib_compress(bytes);
    // The length counts the NUL written after the name.
    out += encode_i32(static_cast<int64_t>(name.size()) + 1) + name + '\0';
    out += encode_i32(static_cast<int64_t>(bytes.size())) +
           encode_i32(static_cast<int64_t>(packed.size())) + packed;
  }
  return out;
}

// What is read is written back byte for byte; a changed entry, compressed
// at any level, reads back as its new bytes.
TEST(SavFile, ReadsEntriesAndWritesThemBack) {
  // A long repetitive file, an empty one and a short one, so that packed sizes fall both below and
  // above the expanded ones.
  const std::string area(5000, 'a');
  const std::string image = sav_of({{"AR0602.ARE", area}, {"BALDUR.TOH", ""}, {"X.STO", "store"}});
  std::vector<SavEntry> entries = parse_sav("s.sav", image);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "AR0602.ARE");
  EXPECT_EQ(entries[1].name, "BALDUR.TOH");
  EXPECT_EQ(expand_sav_entry("s.sav", entries[0]), area);
  EXPECT_EQ(expand_sav_entry("s.sav", entries[1]), "");
  EXPECT_EQ(expand_sav_entry("s.sav", entries[2]), "store");
  // Compared through EXPECT_TRUE so that a mismatch does not print the binary images.
  EXPECT_TRUE(sav_image(entries) == image);
  for (int level : {0, 1, 9}) {
    entries[2] = compressed_sav_entry("X.STO", "another store", level);
    std::vector<SavEntry> again = parse_sav("s.sav", sav_image(entries));
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[2].name, "X.STO");
    EXPECT_EQ(expand_sav_entry("s.sav", again[2]), "another store") << level;
    // Replacing the third entry must leave the first readable after the image is written again.
    EXPECT_EQ(expand_sav_entry("s.sav", again[0]), area);
  }
  EXPECT_THROW(compressed_sav_entry("X.STO", "x", 10), Failure);
  EXPECT_THROW(compressed_sav_entry("X.STO", "x", -1), Failure);
  // A signature with nothing after it is a valid image of no entries.
  EXPECT_TRUE(parse_sav("empty.sav", "SAV V1.0").empty());
}

TEST(SavFile, DamagedImagesFailNamingTheEntry) {
  const std::string good = sav_of({{"AR0602.ARE", std::string(300, 'a')}});
  std::string wrong_size = good;
  // Skips the signature (8), the name length (4) and AR0602.ARE with its NUL (11), landing on the
  // first byte of the expanded size.
  wrong_size[8 + 4 + 11] = 'X';  // the expanded size
  std::string damaged = good;
  // A zlib stream ends in a 4-byte checksum, so the sixth byte from the end lies in the packed
  // data before it.
  damaged[damaged.size() - 6] ^= 0x55;
  struct Case {
    const char* what;
    std::string image;
    // Tells the layout errors, which parse_sav must catch, from those found only on expanding.
    bool when_expanded;  // the entries read; the stream fails
    const char* message;
  } cases[] = {
      {"signature", "SAV V2.0" + good.substr(8), false, "[s.sav] is not a SAV V1.0 file"},
      {"name cut", good.substr(0, 16), false, "[s.sav]: the entry 0 at offset 8 is cut short"},
      {"stream cut", good.substr(0, good.size() - 1), false,
       "[s.sav]: the entry 0 at offset 8 ([AR0602.ARE]) is cut short"},
      {"a bit more", good + "xy", false, "[s.sav]: the entry 1 at offset"},
      {"expanded size", wrong_size, true, "[s.sav]: [AR0602.ARE] expands to 300 bytes, not"},
      {"damaged stream", damaged, true, "[s.sav]: the stream of [AR0602.ARE] is damaged"},
  };
  for (const Case& c : cases) {
    std::string failure;
    try {
      std::vector<SavEntry> entries = parse_sav("s.sav", c.image);
      // Reached only when parse_sav accepts the image, so a layout error that slips through fails
      // here.
      EXPECT_TRUE(c.when_expanded) << c.what;
      for (const SavEntry& entry : entries) expand_sav_entry("s.sav", entry);
    } catch (const Failure& f) {
      failure = f.message();
    }
    // rfind from position 0 tests for a prefix. The messages are cut where the rest depends on the
    // packed length or on zlib, such as the offset of entry 1.
    EXPECT_EQ(failure.rfind(c.message, 0), 0u) << c.what << ": " << failure;
  }
}

}  // namespace
}  // namespace ulvas
