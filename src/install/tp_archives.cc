#include "install/tp_archives.h"

#include <algorithm>
#include <optional>

#include "base/arch.h"
#include "base/case.h"
#include "base/failure.h"
#include "base/fields.h"
#include "base/format.h"
#include "base/output.h"
#include "base/stats.h"
#include "game/bifc.h"
#include "game/biff_writer.h"
#include "game/key.h"
#include "game/load.h"
#include "install/tp_files.h"

namespace ulvas {
namespace {

// A TIS file: "TIS V1  ", the number of tiles, the size of one tile, the
// size of the header (the tiles follow it), the tiles' width in pixels.
constexpr std::string_view kTisSignature = "TIS V1  ";
constexpr int64_t kTisTileCount = 8;
constexpr int64_t kTisTileSize = 12;
constexpr int64_t kTisHeaderSize = 16;
constexpr int64_t kTisMinimumHeader = 24;
// A TIS file without a header holds tiles of a 256-colour palette and 64 x
// 64 pixels.
constexpr int32_t kPaletteTileSize = 5120;
// The location of an archive in the game directory, as the index records it.
constexpr uint16_t kInGameDirectory = 1;

// One file to pack: where its data starts in the file and how much of it
// goes into the archive.
struct Packed {
  std::string path;
  std::string resource;  // NAME in upper case
  uint16_t type_code = 0;
  int64_t skip = 0;
  int64_t size = 0;
  uint32_t file_index = 0;
  uint32_t tileset_index = 0;
};

// Lays out the entry of one file: a TIS file as a tileset (without its
// header), any other as a file entry.
Packed planned(Disk& disk, const std::string& path, BiffLayout& layout) {
  FileInfo info;
  if (!disk.file_info(path, &info) || !info.is_regular) {
    fail(format("there is no file [%s]", path));
  }
  auto [resource, extension] = split_extension(base_name_of(path));
  Packed p;
  p.path = path;
  p.resource = latin1_upper(resource);
  p.type_code = type_code_of_extension(extension);
  p.size = info.size;
  if (latin1_upper(extension) != "TIS") {
    p.file_index = layout.add_file(p.type_code, p.size);
    return p;
  }
  const std::string header = disk.read_file(path, std::min(info.size, kTisMinimumHeader));
  int64_t tile_count = 0;
  int64_t tile_size = kPaletteTileSize;
  const bool has_header =
      header.starts_with(kTisSignature) && static_cast<int64_t>(header.size()) == kTisMinimumHeader;
  if (has_header) {
    tile_count = read_i32_at(header, kTisTileCount);
    tile_size = read_i32_at(header, kTisTileSize);
    p.skip = read_i32_at(header, kTisHeaderSize);
  } else if (info.size % kPaletteTileSize == 0) {
    tile_count = info.size / kPaletteTileSize;
  }
  p.size -= p.skip;
  if (tile_count <= 0 || tile_size <= 0 || p.skip < 0 || tile_count * tile_size != p.size) {
    fail(format("[%s] is no TIS file of whole tiles", path));
  }
  p.tileset_index =
      layout.add_tileset(static_cast<int32_t>(tile_count), static_cast<int32_t>(tile_size));
  return p;
}

// Copies the packed part of a file to `out`; fails when the file no longer
// holds what was planned.
void copy_packed(Disk& disk, const Packed& p, File& out) {
  FileInfo info;
  if (!disk.file_info(p.path, &info) || info.size != p.skip + p.size) {
    fail(format("[%s] changed while it was packed", p.path));
  }
  const std::string bytes = disk.read_file(p.path, info.size);
  out.write(std::string_view(bytes).substr(static_cast<size_t>(p.skip)));
}

bool in_override(const TpContext& context, const std::string& path) {
  const std::string folder = normalised_path(parent_directory_of(path));
  return folder == normalised_path("override") ||
         folder == normalised_path(context.game.game_dir + "/override");
}

}  // namespace

std::vector<std::string> pack_into_new_archive(TpContext& context, const std::string& name,
                                               const std::vector<std::string>& files) {
  GameContext& game = context.game;
  Disk& disk = context.disk();
  const std::string key_name = "data\\" + name + ".bif";
  // The index as the disk holds it: the new archive takes the position
  // after its last.
  const std::string key_path = game.game_dir + "/chitin.key";
  const std::string key_bytes = read_whole_file(disk, key_path);
  const KeyIndex on_disk = parse_key_index(key_path, key_bytes);
  for (const KeyBiffEntry& biff : on_disk.biffs()) {
    if (normalised_path(biff.name) == normalised_path(key_name)) {
      fail(format("the index lists an archive [%s] already", biff.name));
    }
  }
  BiffLayout layout;
  std::vector<Packed> packed;
  packed.reserve(files.size());
  for (const std::string& file : files) packed.push_back(planned(disk, file, layout));
  // The tilesets' data follow the files' in the archive.
  std::stable_partition(packed.begin(), packed.end(),
                        [](const Packed& p) { return p.tileset_index == 0; });

  const uint32_t biff_index = static_cast<uint32_t>(on_disk.biffs().size());
  const std::string archive_path = game.game_dir + "/data/" + name + ".bif";
  time_step("saving files", [&] {
    File out = open_for_writing(disk, archive_path, true, context.recorder());
    out.write(layout.tables(biff_index));
    for (const Packed& p : packed) copy_packed(disk, p, out);
    out.close();
  });

  KeyChanges changes;
  changes.added_archives.push_back(
      KeyBiffEntry{static_cast<int32_t>(layout.archive_size()), key_name, kInGameDirectory});
  for (const Packed& p : packed) {
    changes.placed.push_back(
        KeyResourceEntry{p.resource, p.type_code, p.file_index, p.tileset_index, biff_index});
  }
  KeyChangeCounts counts;
  const std::string key = changed_key(key_bytes, changes, &counts);
  write_installed_file(disk, context.recorder(), key_path, key);
  // The rest of the run finds the resources where the game will.
  game.key_index = parse_key_index(key_path, key);
  to_log_only("Packed %d file(s) into [%s]: %d resource(s) new in the index, %d moved into it\n",
              static_cast<int64_t>(packed.size()), archive_path, counts.added, counts.relocated);

  std::vector<std::string> from_override;
  for (const Packed& p : packed) {
    if (in_override(context, p.path)) from_override.push_back(p.path);
  }
  return from_override;
}

std::string archive_file_of(const TpContext& context, const std::string& archive) {
  FileInfo info;
  if (context.disk().file_info(archive, &info) && info.is_regular) return archive;
  const GameContext& game = context.game;
  for (const KeyBiffEntry& biff : game.key_index.biffs()) {
    if (normalised_path(biff.name) == normalised_path(archive) ||
        latin1_upper(base_name_of(biff.name)) == latin1_upper(base_name_of(archive))) {
      std::string located = biff.name;
      for (char& c : located) {
        if (c == ':') c = '/';
      }
      return find_archive_file(game.game_dir, located);
    }
  }
  fail(format("there is no archive [%s]", archive));
}

ArchivesFollowingReplay::ArchivesFollowingReplay(TpContext& context,
                                                 const std::vector<std::string>& paths)
    : game_(context.game), disk_(context.disk()) {
  const GameContext& game = game_;
  const std::string key = normalised_path(game.game_dir + "/chitin.key");
  bool archives = false;
  for (const std::string& path : paths) {
    const std::string form = normalised_path(path);
    index_ = index_ || form == key;
    archives = archives || latin1_upper(split_extension(path).second) == "BIF";
  }
  if (!index_ && !archives) return;
  for (auto& [name, archive] : game_.open_archives) close_archive(archive);
  game_.open_archives.clear();
}

ArchivesFollowingReplay::~ArchivesFollowingReplay() {
  if (!index_) return;
  const std::string key_path = game_.game_dir + "/chitin.key";
  try {
    game_.key_index = parse_key_index(key_path, read_file_image(disk_, key_path).bytes());
  } catch (...) {
    // The index stays as the run knew it; the next run reads the disk's.
  }
}

bool make_archive_plain(TpContext& context, const std::string& path) {
  // The image is mapped, and released before the new file takes its name.
  std::optional<FileImage> image;
  image.emplace(read_file_image(context.disk(), path, INT32_MAX));
  const std::string_view data = image->bytes();
  if (data.starts_with("BIFFV1  ")) {
    to_log_only("[%s] is a plain archive already\n", path);
    return false;
  }
  if (!is_compressed_archive(data)) fail(format("[%s] is no BIFF archive", path));
  time_step("saving files", [&] {
    File out = open_for_writing(context.disk(), path, true, context.recorder());
    expand_archive_image(path, data, out);
    image.reset();
    out.close();
  });
  to_log_only("Decompressed [%s]\n", path);
  return true;
}

}  // namespace ulvas
