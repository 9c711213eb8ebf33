/*
 * Checks the resource index against KEY images built in memory: the tests lay out a small image
 * with key_image, sometimes damage or rearrange its bytes, parse it with the console output
 * captured, and compare the tables, lookups or failures that come out. Edits by
 * key_without_resources and changed_key are judged by parsing their result again. Offsets patched
 * into images rely on one layout: a 24-byte header with the counts at 8 and 12 and the table
 * offsets at 16 and 20, then 12-byte archive entries and 14-byte resource entries. No state passes
 * between tests.
 */
#include "game/key.h"

#include <gtest/gtest.h>

#include <random>

#include "base/failure.h"
#include "base/fields.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

using ulvas::testing::capture_run;
using ulvas::testing::capture_stdout;
using ulvas::testing::CapturedRun;
using ulvas::testing::key_image;
using ulvas::testing::KeyImageBiff;
using ulvas::testing::KeyImageResource;
using ulvas::testing::make_locator;

// Parses quietly (the parse reports a line on the console).
KeyIndex parse_quietly(const std::string& image) {
  // capture_stdout hands back the printed text, so the index has to leave the lambda by assignment
  // to a variable outside it. The text itself is dropped.
  KeyIndex index;
  capture_stdout([&] { index = parse_key_index("k", image); });
  return index;
}

// Positions 0 and 4 hold the same name and type with different places, which the first-entry-wins
// test relies on. AR0602 also occurs under a second type, TILES carries a tileset number, "lower"
// is stored in lower case, and the second archive's name contains a colon.
KeyIndex sample_index() {
  std::string image = key_image(
      {{"data\\AREA000A.bif", 4000, 1}, {"CD2:\\data\\x.bif", 77, 4}},
      {{"AR0602", 1010, make_locator(0, 5)},
       {"AR0602", 1001, make_locator(0, 6)},
       {"TILES", 1003, make_locator(1, 0, 3)},
       {"lower", 1011, make_locator(1, 1)},
       {"AR0602", 1010, make_locator(1, 9)}});
  return parse_quietly(image);
}

TEST(KeyIndex, ParsesTablesAndSplitsLocators) {
  // The locator is spelled out as a sum rather than built by make_locator, so the split is checked
  // against plain arithmetic: 12 * 2^20 + 1 * 2^14 + 5 must come apart into archive 12, tileset 1
  // and file 5. Archive 12 lies beyond the one-entry table, which the parse accepts.
  std::string image = key_image({{"data\\AREA000A.bif", 4000, 1}},
                                {{"ABCDEFGH", 1005, 12u * (1u << 20) + 1u * (1u << 14) + 5u}});
  KeyIndex index;
  EXPECT_EQ(capture_stdout([&] { index = parse_key_index("x/CHITIN.KEY", image); }),
            "[x/CHITIN.KEY] 1 BIFFs, 1 resources\n");
  ASSERT_EQ(index.biffs().size(), 1u);
  EXPECT_EQ(index.biffs()[0].name, "data\\AREA000A.bif");
  EXPECT_EQ(index.biffs()[0].length, 4000);
  EXPECT_EQ(index.biffs()[0].location_flags, 1);
  ASSERT_EQ(index.resources().size(), 1u);
  const KeyResourceEntry& entry = index.resources()[0];
  // Eight characters fill the whole name field, so no NUL ends the name and the reader has to stop
  // at the field's width.
  EXPECT_EQ(entry.name, "ABCDEFGH");
  EXPECT_EQ(entry.type_code, 1005);
  EXPECT_EQ(entry.biff_index, 12u);
  EXPECT_EQ(entry.tileset_index, 1u);
  EXPECT_EQ(entry.file_index, 5u);
}

TEST(KeyIndex, NameFieldsStopAtTheirFirstNul) {
  // The explicit lengths 10 and 5 keep the NUL and the bytes after it in the strings; built from
  // the bare literals, they would end at the NUL and the test would prove nothing.
  std::string image = key_image({{std::string("short\0junk", 10), 1, 1}},
                                {{std::string("AB\0CD", 5), 1011, 0}});
  KeyIndex index = parse_quietly(image);
  EXPECT_EQ(index.biffs()[0].name, "short");
  EXPECT_EQ(index.resources()[0].name, "AB");
}

TEST(KeyIndex, WrongSignatureFails) {
  // An empty file, a signature one byte short, and an image of full header length (8 + 16 bytes)
  // whose version differs.
  for (std::string bytes : {std::string(), std::string("KEY V1 "), std::string("KEY V2  ") +
                                                                       std::string(16, '\0')}) {
    CapturedRun run = capture_run([&] { parse_key_index("k", bytes); });
    EXPECT_EQ(run.failure, "Failure(\"not a valid KEY file (wrong sig)\")") << bytes.size();
    // The summary line with the counts must not appear when the signature is refused.
    EXPECT_EQ(run.output, "");
  }
}

// Overwrites the four bytes at `at` of a copy of `image`.
std::string patched(std::string image, size_t at, int32_t value) {
  // Little-endian, lowest byte first. A negative value works too: -14 is stored as F2 FF FF FF.
  for (int i = 0; i < 4; ++i) image[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
  return image;
}

TEST(KeyIndex, DamagedImagesFailWithoutReadingOutside) {
  const std::string good =
      key_image({{"data\\a.bif", 10, 1}, {"data\\b.bif", 10, 1}},
                {{"ONE", 1011, 0}, {"TWO", 1011, 1}, {"THREE", 1011, 2}});
  const int32_t biff_table = 24;
  // key_image puts the resource table last, so it starts three 14-byte entries before the end of
  // the image.
  const int32_t resource_table = static_cast<int32_t>(good.size()) - 3 * 14;
  // Every case keeps the 8-byte signature, so the failure has to come from a later bounds check.
  // Some miss by a single entry: the BIFF table at size - 12 has room for the first of its two
  // entries only, and the resource table moved on by 14 bytes pushes just its third entry outside.
  // The huge counts make count times entry size exceed 32 bits.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"header cut after the signature", good.substr(0, 12)},
      {"header cut inside the offsets", good.substr(0, 22)},
      {"negative BIFF count", patched(good, 8, -1)},
      {"negative resource count", patched(good, 12, -5)},
      {"huge resource count", patched(good, 12, 0x7fffffff)},
      {"huge BIFF count", patched(good, 8, 0x7fffffff)},
      {"resource table past the end", patched(good, 20, static_cast<int32_t>(good.size()))},
      {"negative resource table offset", patched(good, 20, -14)},
      {"BIFF table past the end", patched(good, 16, static_cast<int32_t>(good.size()) - 12)},
      {"archive name offset past the end", patched(good, biff_table + 4, 1 << 30)},
      {"negative archive name offset", patched(good, biff_table + 4, -3)},
      {"last resource entry cut", good.substr(0, good.size() - 1)},
      {"resource table at the end", patched(good, 20, resource_table + 14)},
  };
  for (const Case& c : cases) {
    CapturedRun run = capture_run([&] { parse_key_index("k", c.bytes); });
    EXPECT_NE(run.failure, "") << c.what;
    // Another message than the signature's shows that the parse got past the signature and failed
    // on the damage itself.
    EXPECT_EQ(run.failure.find("wrong sig"), std::string::npos) << c.what;
    // The caller reports it; the parse prints nothing of its own.
    EXPECT_EQ(run.output, "") << c.what;
  }
}

TEST(KeyIndex, EmptyTablesMayPointAnywhere) {
  std::string image = key_image({}, {});
  // With both counts 0 no entry is ever read, so offsets of 9999 and -1 must not be held against
  // the file.
  image = patched(patched(image, 16, 9999), 20, -1);
  KeyIndex index;
  EXPECT_EQ(capture_stdout([&] { index = parse_key_index("k", image); }),
            "[k] 0 BIFFs, 0 resources\n");
  EXPECT_TRUE(index.resources().empty());
}

TEST(ResourceTypes, EveryTypeMapsBothWays) {
  const std::pair<const char*, uint16_t> table[] = {
      {"2DA", 1012}, {"ARE", 1010}, {"BAH", 1100}, {"BAM", 1000}, {"BCS", 1007}, {"BIO", 1022},
      {"BMP", 1},    {"BS", 1017},  {"CHR", 1018}, {"CHU", 1002}, {"CRE", 1009}, {"DLG", 1011},
      {"EFF", 1016}, {"GAM", 1013}, {"IDS", 1008}, {"INI", 2050}, {"ITM", 1005}, {"MOS", 1004},
      {"MVE", 2},    {"PLT", 6},    {"PRO", 1021}, {"SPL", 1006}, {"SRC", 2051}, {"STO", 1014},
      {"TIS", 1003}, {"VEF", 1020}, {"VVC", 1019}, {"WAV", 4},    {"WED", 1001}, {"WFX", 5},
      {"WMP", 1015},
  };
  for (const auto& [extension, code] : table) {
    // The loop runs both directions from one table, so a code that maps to an extension but not
    // back is caught as well.
    EXPECT_EQ(type_code_of_extension(extension), code) << extension;
    EXPECT_EQ(extension_of_type_code(code), extension) << code;
    EXPECT_TRUE(is_resource_extension(extension));
  }
  EXPECT_EQ(type_code_of_extension("are"), 1010);
  EXPECT_EQ(type_code_of_extension("Tis"), 1003);
}

TEST(ResourceTypes, UnknownCodesAndExtensions) {
  // 1023 is 3 * 256 + 15 * 16 + 15, printed as upper-case hex without leading zeros; 0 still gives
  // one digit.
  EXPECT_EQ(extension_of_type_code(1023), "0x3FF");
  EXPECT_EQ(extension_of_type_code(0), "0x0");
  EXPECT_EQ(extension_of_type_code(0xABCD), "0xABCD");
  EXPECT_FALSE(is_resource_extension("xyz"));
  // The extension goes in as "xyz" and the message shows it upper-cased.
  CapturedRun run = capture_run([] { type_code_of_extension("xyz"); });
  EXPECT_EQ(run.failure, "Not_found");
  EXPECT_EQ(run.output, "ERROR: unknown resource extension [XYZ]\n");
}

TEST(KeyLookup, FindsUpperCasedNamesFirstEntryWins) {
  // Kept in a variable because find_resource_entry returns a reference to an entry; with a
  // temporary index that entry would be gone by the next line.
  KeyIndex index = sample_index();
  const KeyResourceEntry& entry = find_resource_entry(index, "ar0602", "are");
  EXPECT_EQ(entry.type_code, 1010);
  EXPECT_EQ(entry.file_index, 5u);  // the first of the two AR0602.ARE entries
  EXPECT_EQ(entry.biff_index, 0u);
  EXPECT_EQ(find_resource_entry(index, "AR0602", "WED").file_index, 6u);
  // find returns a table position, not a file index: the answer is 0, not 4, where the second
  // AR0602 of that type stands. Below, the same name under a type it lacks gives -1.
  EXPECT_EQ(index.find("AR0602", 1010), 0);
  EXPECT_EQ(index.find("AR0602", 1011), -1);
}

TEST(KeyLookup, MissingEntriesAreNotFound) {
  KeyIndex index = sample_index();
  // An entry stored in lower case is never found: the wanted name is
  // upper-cased, the stored one is not.
  for (const char* name : {"lower", "LOWER", "AR060", "AR06021"}) {
    // Written as try and catch because the kind matters, not only that something is thrown:
    // fetch_resource treats kNotFound as a missing resource and passes other kinds on.
    try {
      find_resource_entry(index, name, "DLG");
      ADD_FAILURE() << name;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::kNotFound) << name;
    }
  }
  // AR0602 itself is in the index, so the extension alone causes this failure, and its message
  // comes out before the exception.
  CapturedRun run = capture_run([&] { locate_resource(index, "AR0602", "xyz"); });
  EXPECT_EQ(run.failure, "Not_found");
  EXPECT_EQ(run.output, "ERROR: unknown resource extension [XYZ]\n");
}

TEST(KeyLookup, LocationsUseTheArchiveNameWithColonsAsSlashes) {
  KeyIndex index = sample_index();
  ResourceLocation tiles = locate_resource(index, "tiles", "TIS");
  // Only the colon changes: "CD2:\data\x.bif" becomes "CD2/\data\x.bif", with the backslashes left
  // alone.
  EXPECT_EQ(tiles.archive_path, "CD2/\\data\\x.bif");
  EXPECT_EQ(tiles.tileset_index, 3u);
  ResourceLocation area = locate_resource(index, "AR0602", "ARE");
  EXPECT_EQ(area.archive_path, "data\\AREA000A.bif");
  EXPECT_EQ(area.file_index, 5u);
}

TEST(KeyLookup, ArchiveIndexBeyondTheTableFails) {
  // Archive 7 in a table of one. The parse lets it through and the failure comes when the resource
  // is located.
  std::string image = key_image({{"a.bif", 1, 1}}, {{"FAR", 1011, make_locator(7, 0)}});
  KeyIndex index = parse_quietly(image);
  try {
    locate_resource(index, "FAR", "DLG");
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    // A damaged index must not look like an absent resource, or fetch_resource would apply its
    // may-be-missing names to it.
    EXPECT_NE(failure.kind(), FailureKind::kNotFound);
  }
}

TEST(KeyIndex, ResourceNameListInTableOrder) {
  // Both AR0602.ARE entries are listed and "lower" keeps its stored case: the list follows the
  // table, without the lookup's first-entry rule or upper-casing.
  EXPECT_EQ(resource_name_list(sample_index()),
            (std::vector<std::string>{"AR0602.ARE", "AR0602.WED", "TILES.TIS", "lower.DLG",
                                      "AR0602.ARE"}));
}

}  // namespace
}  // namespace ulvas

namespace ulvas {
namespace {

// Damage at random places either parses or fails with a Failure; nothing
// else escapes and nothing is read outside the image (checked under the
// sanitizer build).
TEST(KeyIndex, RandomDamageOnlyFails) {
  const std::string good = key_image(
      {{"data\\a.bif", 10, 1}, {"data\\b.bif", 10, 1}},
      {{"ONE", 1011, 0}, {"TWO", 1011, 1}, {"THREE", 1003, make_locator(1, 0, 2)}});
  // The fixed seed gives the same 3000 rounds on every run, so a round number in a failure message
  // can be reproduced.
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = good;
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int f = 0; f < flips; ++f) {
      // Damage starts at byte 8, past the signature; otherwise many rounds would end at the
      // signature check and never reach the counts, offsets and tables.
      bytes[8 + random() % (bytes.size() - 8)] = static_cast<char>(random());
    }
    // About one round in four is also cut to a random shorter length, which may be 0.
    if (random() % 4 == 0) bytes.resize(random() % bytes.size());
    try {
      KeyIndex index = parse_quietly(bytes);
      for (const KeyResourceEntry& entry : index.resources()) {
        // Caught inside the loop so that one entry with an archive index beyond the table does not
        // keep the remaining entries from being tried.
        try {
          capture_stdout([&] { location_of_entry(index, entry); });
        } catch (const Failure&) {
        }
      }
    } catch (const Failure&) {
    } catch (...) {
      // Reached by anything other than a Failure, such as an allocation error from a damaged count
      // taken at face value.
      ADD_FAILURE() << "round " << round;
    }
  }
}

// The same index with its resource table first, before the archives'
// table and names, which then move when entries go.
std::string resources_first(const std::string& image) {
  // Expects the layout of key_image: the archive table directly after the 24-byte header, then the
  // archive names, and the resource table last.
  const int32_t n_biffs = read_i32_at(image, 8);
  const int32_t n_resources = read_i32_at(image, 12);
  const int32_t resource_at = read_i32_at(image, 20);
  const int32_t shift = 14 * n_resources;
  std::string rest = image.substr(24, static_cast<size_t>(resource_at - 24));
  // The name offset is the second field of a 12-byte archive entry, and it counts from the start
  // of the file. The names move back by the length of the resource table, so each offset grows by
  // that much: three resources add 42.
  for (int32_t i = 0; i < n_biffs; ++i) {
    size_t at = static_cast<size_t>(12 * i + 4);
    rest.replace(at, 4, encode_i32(read_i32_at(rest, static_cast<int64_t>(at)) + shift));
  }
  // The first 16 bytes, signature and counts, stay. The archive table's new offset is 24 + shift
  // and the resource table's is 24, in the order the header holds them.
  return image.substr(0, 16) + encode_i32(24 + shift) + encode_i32(24) +
         image.substr(static_cast<size_t>(resource_at), static_cast<size_t>(shift)) + rest;
}

// Entries taken out of the index: the rest reads as before, the archive
// names too, wherever the tables lie.
TEST(KeyIndex, ResourcesTakenOutOfTheIndex) {
  // SWORD and sword differ in type, so removing ("sword", 1005) must take the first although its
  // case differs, and leave the second although its name matches exactly.
  std::string last = key_image({{"data\\one.bif", 10, 1}, {"data\\two.bif", 20, 1}},
                               {{"SWORD", 1005, make_locator(0, 1)},
                                {"sword", 1006, make_locator(0, 2)},
                                {"SHIELD", 1005, make_locator(1, 3)}});
  for (const std::string& image : {last, resources_first(last)}) {
    int removed = 0;
    // NONE names no entry and is passed over without a failure; it does not count as removed.
    std::string smaller = key_without_resources(image, {{"sword", 1005}, {"NONE", 1005}}, &removed);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(smaller.size(), image.size() - 14);
    KeyIndex index = parse_quietly(smaller);
    ASSERT_EQ(index.biffs().size(), 2u);
    // With the resource table first, the archive table and names move 14 bytes towards the start,
    // so these names read correctly only if the header's offset and the name offsets moved too.
    EXPECT_EQ(index.biffs()[0].name, "data\\one.bif");
    EXPECT_EQ(index.biffs()[1].name, "data\\two.bif");
    ASSERT_EQ(index.resources().size(), 2u);
    EXPECT_EQ(index.resources()[0].name, "sword");
    EXPECT_EQ(index.resources()[0].type_code, 1006);
    EXPECT_EQ(index.resources()[1].name, "SHIELD");
    EXPECT_EQ(index.resources()[1].file_index, 3u);
    // Nothing named: the same bytes.
    EXPECT_EQ(key_without_resources(image, {}, &removed), image);
    // The call above left 1 here, so 0 shows that the count is set anew by each call and not added
    // to.
    EXPECT_EQ(removed, 0);
  }
}

// An archive and resources put into the index: resources already listed
// (any letter case) point into the new archive, the others are added, and
// the rest reads as before, wherever the tables lie, in an index with no
// archives or resources too.
TEST(KeyIndex, ArchivesAndResourcesPutIntoTheIndex) {
  std::string last = key_image({{"data\\one.bif", 10, 1}, {"data\\two.bif", 20, 1}},
                               {{"SWORD", 1005, make_locator(0, 1)},
                                {"sword", 1006, make_locator(0, 2)},
                                {"SHIELD", 1005, make_locator(1, 3)}});
  KeyChanges changes;
  changes.removed = {{"shield", 1005}};
  changes.added_archives = {{777, "data\\new.bif", 1}};
  // The fields after the type are file, tileset and archive index. Archive 2 is the one being
  // added, after the existing 0 and 1. SWORD matches the stored "sword" of type 1006, while
  // NEWITEM and TILES have no entry yet; the second NEWITEM, with file 9, must be ignored.
  changes.placed = {{"SWORD", 1006, 4, 0, 2}, {"NEWITEM", 1005, 5, 0, 2},
                    {"TILES", 1003, 0, 1, 2}, {"NEWITEM", 1005, 9, 0, 2}};
  for (const std::string& image : {last, resources_first(last)}) {
    KeyChangeCounts counts;
    KeyIndex index = parse_quietly(changed_key(image, changes, &counts));
    EXPECT_EQ(counts.removed, 1);
    EXPECT_EQ(counts.relocated, 1);
    EXPECT_EQ(counts.added, 2);
    ASSERT_EQ(index.biffs().size(), 3u);
    EXPECT_EQ(index.biffs()[0].name, "data\\one.bif");
    EXPECT_EQ(index.biffs()[1].name, "data\\two.bif");
    EXPECT_EQ(index.biffs()[1].length, 20);
    EXPECT_EQ(index.biffs()[2].name, "data\\new.bif");
    EXPECT_EQ(index.biffs()[2].length, 777);
    EXPECT_EQ(index.biffs()[2].location_flags, 1);
    // Three entries, less SHIELD, plus NEWITEM and TILES.
    ASSERT_EQ(index.resources().size(), 4u);
    EXPECT_EQ(index.resources()[0].name, "SWORD");
    // SWORD of type 1005 keeps its old archive, since the placed SWORD has type 1006.
    EXPECT_EQ(index.resources()[0].biff_index, 0u);
    EXPECT_EQ(index.resources()[1].name, "sword");
    // Only the locator is replaced; the entry keeps its position and its stored spelling "sword".
    EXPECT_EQ(index.resources()[1].biff_index, 2u);
    EXPECT_EQ(index.resources()[1].file_index, 4u);
    EXPECT_EQ(index.resources()[2].name, "NEWITEM");
    EXPECT_EQ(index.resources()[2].file_index, 5u);
    EXPECT_EQ(index.resources()[3].name, "TILES");
    EXPECT_EQ(index.resources()[3].tileset_index, 1u);
    EXPECT_EQ(index.resources()[3].biff_index, 2u);
  }
  KeyChanges only_added = changes;
  only_added.removed.clear();
  // Without any entry to match, SWORD is added rather than relocated, so all three placed names
  // appear in the order given.
  KeyIndex from_nothing = parse_quietly(changed_key(key_image({}, {}), only_added));
  ASSERT_EQ(from_nothing.biffs().size(), 1u);
  EXPECT_EQ(from_nothing.biffs()[0].name, "data\\new.bif");
  ASSERT_EQ(from_nothing.resources().size(), 3u);
  EXPECT_EQ(from_nothing.resources()[0].name, "SWORD");
  EXPECT_EQ(from_nothing.resources()[2].name, "TILES");
  // No change: the same bytes.
  EXPECT_EQ(changed_key(last, {}), last);
  KeyChanges too_long;
  // Nine letters, one more than the name field holds; the name is refused, not cut short.
  too_long.placed = {{"NINELETTR", 1005, 0, 0, 0}};
  EXPECT_THROW(changed_key(last, too_long), Failure);
  // A place a locator cannot hold (the 4097th archive, say) is refused
  // rather than wrapped round to another archive's resource.
  for (const KeyResourceEntry& beyond :
       {KeyResourceEntry{"NEW", 1005, 0, 0, 4096}, KeyResourceEntry{"NEW", 1003, 0, 64, 2},
        KeyResourceEntry{"NEW", 1005, 16384, 0, 2}}) {
    // Each case is one past a field's largest value: 4095 for the 12-bit archive index, 63 for the
    // 6-bit tileset index and 16383 for the 14-bit file index. Cut to 12 bits, archive 4096 would
    // become archive 0.
    KeyChanges too_far;
    too_far.placed = {beyond};
    EXPECT_THROW(changed_key(last, too_far), Failure) << beyond.biff_index;
  }
}

}  // namespace
}  // namespace ulvas
