/*
 * Checks BiffLayout against the archive reader and against its own limits. The first test builds
 * archives as a caller would, adding entries, taking the tables and appending the data in the same
 * order, then reads the file back and also looks at the raw table bytes. The second drives a
 * layout to its entry limits and its size limit and expects a Failure.
 */
#include "game/biff_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "base/fields.h"
#include "game/biff.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

using ulvas::testing::capture_stdout;
using ulvas::testing::TempDir;
using ulvas::testing::write_file_in;

// An archive written from a layout (tables, then each file's data, then
// each tileset's tiles) reads back through the archive reader, entry for
// entry, and the entries' locators are the ones the index gives them.
TEST(BiffWriter, WhatItWritesTheReaderReads) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint16_t, std::string>> files;
    std::vector<std::pair<int32_t, std::string>> tilesets;  // tile size, tiles
  } cases[] = {
      {"empty", {}, {}},
      {"files", {{1005, "an item"}, {1012, ""}, {4, std::string(70000, 'w')}}, {}},
      {"files and tilesets",
       {{1011, "a dialogue"}},
       {{5120, std::string(2 * 5120, 't')}, {12, std::string(36, 'p')}}},
  };
  for (const Case& c : cases) {
    BiffLayout layout;
    std::string image;
    for (size_t i = 0; i < c.files.size(); ++i) {
      EXPECT_EQ(layout.add_file(c.files[i].first, static_cast<int64_t>(c.files[i].second.size())), i);
    }
    for (size_t i = 0; i < c.tilesets.size(); ++i) {
      const auto& [tile_size, tiles] = c.tilesets[i];
      // The 2 * 5120 bytes make 2 tiles, and the 36 bytes make 3 tiles of 12.
      const int32_t count = static_cast<int32_t>(tiles.size()) / tile_size;
      EXPECT_EQ(layout.add_tileset(count, tile_size), i + 1);
    }
    image = layout.tables(5);
    for (const auto& file : c.files) image += file.second;
    for (const auto& tileset : c.tilesets) image += tileset.second;
    EXPECT_EQ(static_cast<int64_t>(image.size()), layout.archive_size()) << c.what;

    TempDir dir;
    write_file_in(dir.path(), "w.bif", image);
    OpenArchive archive;
    capture_stdout([&] { archive = open_archive(dir.file("w.bif")); });
    // These two stop the test when they do not hold, because the loops below fetch entries by
    // index.
    ASSERT_EQ(archive.file_entries.size(), c.files.size()) << c.what;
    ASSERT_EQ(archive.tileset_entries.size(), c.tilesets.size()) << c.what;
    for (size_t i = 0; i < c.files.size(); ++i) {
      EXPECT_EQ(extract_file_entry(archive, static_cast<int64_t>(i)), c.files[i].second) << c.what;
      const int64_t entry = 20 + 16 * static_cast<int64_t>(i);
      EXPECT_EQ(read_u32_at(image, entry), (5u << 20) | i) << c.what;
      EXPECT_EQ(read_u16_at(image, entry + 12), c.files[i].first) << c.what;
    }
    for (size_t i = 0; i < c.tilesets.size(); ++i) {
      EXPECT_EQ(extract_tileset_entry(archive, static_cast<int64_t>(i)), c.tilesets[i].second);
      // Tileset rows follow the file rows: with one file the first is at 20 + 16 = 36 and the
      // second at 56. Their type is at 16 rather than 12, as a tile count and a tile size stand
      // before it.
      const int64_t entry = 20 + 16 * static_cast<int64_t>(c.files.size()) + 20 * static_cast<int64_t>(i);
      EXPECT_EQ(read_u32_at(image, entry), (5u << 20) | ((i + 1) << 14)) << c.what;
      EXPECT_EQ(read_u16_at(image, entry + 16), 0x3EB) << c.what;
    }
    close_archive(archive);
  }
}

// An archive holds what an index can point to and its offsets can reach.
TEST(BiffWriter, RefusesWhatAnArchiveCannotHold) {
  // With one byte each, these files take 20 + 16384 * 17 = 278548 bytes, so it is the entry limit
  // that refuses the next one.
  BiffLayout files;
  for (uint32_t i = 0; i < kMaxBiffFiles; ++i) files.add_file(1005, 1);
  EXPECT_THROW(files.add_file(1005, 1), Failure);
  BiffLayout tilesets;
  for (uint32_t i = 0; i < kMaxBiffTilesets; ++i) tilesets.add_tileset(1, 12);
  EXPECT_THROW(tilesets.add_tileset(1, 12), Failure);
  BiffLayout big;
  // One entry of 2^30 bytes fits; the data of two alone would be 2^31, one more than INT32_MAX.
  big.add_file(4, int64_t{1} << 30);
  EXPECT_THROW(big.add_file(4, int64_t{1} << 30), Failure);
  // The product is 2^32, which would be 0 in 32 bits and slip past the size limit.
  EXPECT_THROW(big.add_tileset(0x10000, 0x10000), Failure);
  EXPECT_EQ(big.file_count(), 1u);
  EXPECT_EQ(big.tileset_count(), 0u);
}

}  // namespace
}  // namespace ulvas
