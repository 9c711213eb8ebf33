/*
 * Plans a BIFF archive from the sizes of its entries and writes out everything that comes before
 * the data. Each add call checks the limits, adds the entry and its data to a running total and
 * returns the entry's index. Once all entries are added, tables lays them out, and a caller then
 * writes the data, files first and tilesets after, each in the order added.
 */
#include "game/biff_writer.h"

#include <climits>

#include "base/failure.h"
#include "base/fields.h"
#include "base/format.h"

namespace ulvas {
namespace {

// BIFF V1: a 20-byte header (signature, the numbers of file and tileset
// entries, the offset of the file table), the file table, the tileset table
// right after it, then the data.
constexpr std::string_view kSignature = "BIFFV1  ";
constexpr int64_t kHeaderSize = 20;
constexpr int64_t kFileEntrySize = 16;
constexpr int64_t kTilesetEntrySize = 20;
constexpr uint16_t kTilesetType = 0x3EB;  // TIS
constexpr int kTilesetShift = 14;
constexpr int kBiffShift = 20;

}  // namespace

// Runs before the entry is stored, so an add that fails here leaves both the entry lists and the
// size as they were. Table row and data are counted together, because each new row also pushes the
// data further back.
void BiffLayout::grow(int64_t entry_size, int64_t data_size) {
  if (data_size < 0 || size_ + entry_size + data_size > INT32_MAX) {
    fail(format("a BIFF archive cannot hold more than %d bytes", static_cast<int64_t>(INT32_MAX)));
  }
  size_ += entry_size + data_size;
}

uint32_t BiffLayout::add_file(uint16_t type_code, int64_t size) {
  if (files_.size() >= kMaxBiffFiles) {
    fail(format("a BIFF archive cannot hold more than %d files",
                static_cast<int64_t>(kMaxBiffFiles)));
  }
  grow(kFileEntrySize, size);
  files_.push_back(File{type_code, size});
  return static_cast<uint32_t>(files_.size() - 1);
}

uint32_t BiffLayout::add_tileset(int32_t tile_count, int32_t tile_size) {
  if (tilesets_.size() >= kMaxBiffTilesets) {
    fail(format("a BIFF archive cannot hold more than %d tilesets",
                static_cast<int64_t>(kMaxBiffTilesets)));
  }
  if (tile_count < 0 || tile_size < 0) fail("a tileset of a negative size");
  // The product is taken in 64 bits: 0x10000 tiles of 0x10000 bytes are 2^32 bytes, which 32 bits
  // could not hold.
  grow(kTilesetEntrySize, static_cast<int64_t>(tile_count) * tile_size);
  tilesets_.push_back(Tileset{tile_count, tile_size});
  return static_cast<uint32_t>(tilesets_.size());
}

std::string BiffLayout::tables(uint32_t biff_index) const {
  std::string out;
  const int64_t tables_end = kHeaderSize + kFileEntrySize * static_cast<int64_t>(files_.size()) +
                             kTilesetEntrySize * static_cast<int64_t>(tilesets_.size());
  out.reserve(static_cast<size_t>(tables_end));
  out += kSignature;
  append_i32(out, static_cast<int64_t>(files_.size()));
  append_i32(out, static_cast<int64_t>(tilesets_.size()));
  append_i32(out, kHeaderSize);
  const uint32_t archive_bits = biff_index << kBiffShift;
  // Runs through both loops without a reset, so the first tileset's data starts where the last
  // file's ends.
  int64_t data = tables_end;
  for (size_t i = 0; i < files_.size(); ++i) {
    append_i32(out, archive_bits | static_cast<uint32_t>(i));
    append_i32(out, data);
    append_i32(out, files_[i].size);
    append_u16(out, files_[i].type_code);
    append_u16(out, 0);
    data += files_[i].size;
  }
  for (size_t i = 0; i < tilesets_.size(); ++i) {
    // The shift binds tighter than the bitwise or. For archive 5 the first tileset gets 0x500000 |
    // 0x4000 = 0x504000.
    append_i32(out, archive_bits | static_cast<uint32_t>(i + 1) << kTilesetShift);
    append_i32(out, data);
    append_i32(out, tilesets_[i].tile_count);
    append_i32(out, tilesets_[i].tile_size);
    append_u16(out, kTilesetType);
    append_u16(out, 0);
    data += static_cast<int64_t>(tilesets_[i].tile_count) * tilesets_[i].tile_size;
  }
  return out;
}

int64_t BiffLayout::archive_size() const { return size_; }

}  // namespace ulvas
