// Writing plain BIFF V1 archives. The header and both entry tables are laid
// out from the sizes of the entries alone, so that an archive of many large
// files is written as a stream: the tables first, then the data of each file
// entry, then the tile data of each tileset entry, in the order they were
// added.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ulvas {

// The most entries a BIFF V1 archive can have that an index can point to:
// file indexes take 14 bits of a locator, tileset indexes (from 1) 6 bits.
inline constexpr uint32_t kMaxBiffFiles = 0x4000;
inline constexpr uint32_t kMaxBiffTilesets = 0x3f;

class BiffLayout {
 public:
  // Adds a file entry of `size` bytes of type `type_code`; returns its file
  // index. Fails past kMaxBiffFiles or when the archive would pass the
  // 2 GiB its signed offsets can reach.
  uint32_t add_file(uint16_t type_code, int64_t size);
  // Adds a tileset entry of `tile_count` tiles of `tile_size` bytes; returns
  // its tileset index counting from 1, as the index's locators count them.
  // Fails as add_file does, past kMaxBiffTilesets.
  uint32_t add_tileset(int32_t tile_count, int32_t tile_size);

  size_t file_count() const { return files_.size(); }
  size_t tileset_count() const { return tilesets_.size(); }
  // The header and both tables. Each entry's locator is the one the index
  // gives it: `biff_index` and the entry's file or tileset index.
  std::string tables(uint32_t biff_index) const;
  // The size of the whole archive.
  int64_t archive_size() const;

 private:
  struct File {
    uint16_t type_code;
    int64_t size;
  };
  struct Tileset {
    int32_t tile_count;
    int32_t tile_size;
  };
  void grow(int64_t entry_size, int64_t data_size);
  std::vector<File> files_;
  std::vector<Tileset> tilesets_;
  int64_t size_ = 20;  // the header, before any entry
};

}  // namespace ulvas
