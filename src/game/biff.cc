#include "game/biff.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "base/failure.h"
#include "base/fields.h"
#include "base/format.h"
#include "base/output.h"
#include "base/stats.h"
#include "base/util.h"
#include "game/bifc.h"

namespace ulvas {
namespace {

// BIFF V1 header: signature (8 bytes), the numbers of file and tileset
// entries, the offset of the file table (the tileset table follows it).
constexpr std::string_view kPlainSignature = "BIFFV1  ";
constexpr std::string_view kCompressedSignature = "BIFCV1.0";
constexpr int64_t kSignatureSize = 8;
constexpr int64_t kHeaderFileCount = 8;
constexpr int64_t kHeaderTilesetCount = 12;
constexpr int64_t kHeaderFileTable = 16;
constexpr int64_t kHeaderSize = 20;
// One file entry: locator, offset, size, type.
constexpr int64_t kFileOffset = 4;
constexpr int64_t kFileSize = 8;
constexpr int64_t kFileEntrySize = 16;
// One tileset entry: locator, offset, tile count, tile size, type.
constexpr int64_t kTilesetOffset = 4;
constexpr int64_t kTilesetTileCount = 8;
constexpr int64_t kTilesetTileSize = 12;
constexpr int64_t kTilesetEntrySize = 20;
constexpr int64_t kMaxArchiveSize = INT32_MAX;

[[noreturn]] void fail_short_read(int64_t done, int64_t wanted, std::string_view path) {
  fail(format("read %d of %d bytes from [%s]", done, wanted, path));
}

// Reads `size` bytes at `offset` of an open file whose size is `file_size`.
// A range beyond the end fails as the short read it would be, before
// anything is allocated for it.
std::string read_range(std::FILE* file, std::string_view path, int64_t file_size, int64_t offset,
                       int64_t size) {
  if (offset < 0 || size < 0) throw Failure::invalid_argument("index out of bounds");
  if (offset > file_size || file_size - offset < size) {
    fail_short_read(offset > file_size ? 0 : file_size - offset, size, path);
  }
  std::string bytes(static_cast<size_t>(size), '\0');
  // One positioned read straight into the result: through the stream, each
  // entry cost a seek, reads into the stream's buffer and a copy out of it.
  const int64_t done = read_at(file, offset, bytes.data(), bytes.size());
  if (done < 0) fail_sys(path, errno);
  if (done < size) fail_short_read(done, size, path);
  return bytes;
}

// Up to `wanted` bytes from the start of the file.
std::string read_header(std::FILE* file, std::string_view path, size_t wanted) {
  if (fseeko(file, 0, SEEK_SET) != 0) fail_sys(path, errno);
  std::string bytes(wanted, '\0');
  size_t done = 0;
  while (done < wanted) {
    size_t n = std::fread(bytes.data() + done, 1, wanted - done, file);
    if (n == 0) break;
    done += n;
  }
  bytes.resize(done);
  return bytes;
}

OpenArchive parse_archive(std::string_view path, int64_t size, std::shared_ptr<File> handle,
                          std::string_view header) {
  return time_step("unmarshal BIFF", [&] {
    // An archive shorter than its header has no complete counts.
    if (static_cast<int64_t>(header.size()) < kHeaderSize) {
      fail_short_read(static_cast<int64_t>(header.size()), kHeaderSize, path);
    }
    const int32_t n_files = read_i32_at(header, kHeaderFileCount);
    const int32_t n_tilesets = read_i32_at(header, kHeaderTilesetCount);
    const int32_t file_table = read_i32_at(header, kHeaderFileTable);
    if (n_files < 0 || n_tilesets < 0 || file_table < 0) {
      fail(format("BIFF [%s] has a negative count or offset (%d files, %d tilesets, table at %d)",
                  path, n_files, n_tilesets, file_table));
    }
    const int64_t tileset_table = file_table + kFileEntrySize * static_cast<int64_t>(n_files);
    const int64_t end = tileset_table + kTilesetEntrySize * static_cast<int64_t>(n_tilesets);
    const std::string tables = read_range(handle->get(), path, size, 0, end);

    OpenArchive archive;
    archive.tileset_entries.reserve(static_cast<size_t>(n_tilesets));
    for (int32_t i = 0; i < n_tilesets; ++i) {
      const int64_t at = tileset_table + kTilesetEntrySize * i;
      archive.tileset_entries.push_back(
          BiffTilesetEntry{read_i32_at(tables, at + kTilesetOffset),
                           read_i32_at(tables, at + kTilesetTileCount),
                           read_i32_at(tables, at + kTilesetTileSize)});
    }
    archive.file_entries.reserve(static_cast<size_t>(n_files));
    for (int32_t i = 0; i < n_files; ++i) {
      const int64_t at = file_table + kFileEntrySize * i;
      archive.file_entries.push_back(BiffFileEntry{read_i32_at(tables, at + kFileOffset),
                                                   read_i32_at(tables, at + kFileSize)});
    }
    to_log_or_console("[%s] %d bytes, %d file entries, %d tileset entries\n", path, size, n_files,
                      n_tilesets);
    archive.path = std::string(path);
    archive.size = size;
    archive.stream = std::move(handle);
    return archive;
  });
}

// An expanded archive to remove at program end, with its handle.
struct TemporaryArchive {
  std::string path;
  std::shared_ptr<File> stream;
};

struct TemporaryArchives {
  std::vector<TemporaryArchive> archives;
  bool exit_hook_registered = false;
  // Whether what killed runs left has been removed.
  bool abandoned_removed = false;
};

TemporaryArchives& temporary_archives() {
  // Process-level: what the end-of-program action (an exit hook) still has
  // to delete.
  static TemporaryArchives registry;
  return registry;
}

void remove_temporary_archives() {
  for (TemporaryArchive& archive : temporary_archives().archives) {
    // Each of the three steps runs even when an earlier one failed.
    try {
      to_log_or_console("[%s] removing temp file\n", archive.path);
    } catch (...) {
    }
    try {
      if (archive.stream) archive.stream->close();
    } catch (...) {
    }
    try {
      remove_file(archive.path);
    } catch (...) {
    }
  }
  temporary_archives().archives.clear();
}

void register_temporary_archive(std::string path, std::shared_ptr<File> stream) {
  TemporaryArchives& registry = temporary_archives();
  if (!registry.exit_hook_registered) {
    // The output and file layers the action uses are made before it is
    // registered, so that they are still alive when it runs at exit.
    run_log_is_open();
    native_path(".");
    std::atexit(remove_temporary_archives);
    registry.exit_hook_registered = true;
  }
  registry.archives.push_back(TemporaryArchive{std::move(path), std::move(stream)});
}

// The names of expanded archives: "Ulvas_" + six hexadecimal digits +
// ".BIFF".
constexpr std::string_view kTemporaryPrefix = "Ulvas_";
constexpr std::string_view kTemporarySuffix = ".BIFF";

bool is_temporary_archive_name(std::string_view name) {
  const size_t digits = 6;
  if (name.size() != kTemporaryPrefix.size() + digits + kTemporarySuffix.size() ||
      name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix ||
      name.substr(name.size() - kTemporarySuffix.size()) != kTemporarySuffix) {
    return false;
  }
  for (char c : name.substr(kTemporaryPrefix.size(), digits)) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// A new file named as above in the directory for temporary files, created
// exclusively so that no other file is reused.
File create_temporary_archive(std::string* name) {
  if (!temporary_archives().abandoned_removed) {
    temporary_archives().abandoned_removed = true;
    remove_abandoned_temporary_archives();
  }
  const std::string dir = temporary_directory();
  std::mt19937 random(std::random_device{}());
  for (int attempt = 0;; ++attempt) {
    std::string candidate =
        format("%s/%s%06x%s", dir, kTemporaryPrefix, random() & 0xffffff, kTemporarySuffix);
    try {
      File file = File::open(candidate, "w+bx");
      *name = candidate;
      return file;
    } catch (const Failure&) {
      // Only a name already in use is worth another try.
      FileInfo info;
      if (attempt >= 100 || !file_info(candidate, &info)) throw;
    }
  }
}

OpenArchive expand_compressed_archive(std::string_view path, int64_t size) {
  std::string temporary;
  auto handle = std::make_shared<File>(create_temporary_archive(&temporary));
  File& out = *handle;
  // The open file is all the run needs: without a name, it cannot outlive
  // the process however the process ends.
  try {
    remove_file(temporary);
  } catch (const Failure&) {
    // Deleted at the end of the run instead.
  }
  try {
    // Archive sizes are signed 32-bit values; the limit of ordinary files
    // would refuse the compressed area archives of a real game. Mapped:
    // the chunks are expanded straight from the file's pages.
    const FileImage image = read_file_image(path, kMaxArchiveSize);
    const std::string_view data = image.bytes();
    time_step("uncompress BIFC", [&] {
      to_log_or_console("[%s] creating temp file\n", temporary);
      to_log_only("[%s] Decompressing compressed BIFF\n", path);
      expand_chunks(path, data, size, out);
      to_log_only("[%s] Decompression BIFC complete\n", path);
      out.flush();
    });
  } catch (...) {
    // A part-way expansion is of no use to anyone: close it now.
    try {
      out = File();
      FileInfo info;
      if (file_info(temporary, &info)) remove_file(temporary);
    } catch (...) {
    }
    throw;
  }
  if (std::fseek(handle->get(), 0, SEEK_END) != 0) fail_sys(temporary, errno);
  const int64_t expanded_size = static_cast<int64_t>(std::ftell(handle->get()));
  const std::string header = read_header(handle->get(), temporary, kHeaderSize);
  register_temporary_archive(temporary, handle);
  return parse_archive(temporary, expanded_size, handle, header);
}

OpenArchive open_archive_unguarded(std::string_view path) {
  auto handle = std::make_shared<File>(File::open(path, "rb"));
  FileInfo info;
  if (!file_info(path, &info)) fail_sys(path, ENOENT);
  // A directory opens for reading here but not on the original platform;
  // reading it would report a bad signature instead of the real reason.
  if (info.is_directory) fail_sys(path, EISDIR);
  const std::string header = read_header(handle->get(), path, kHeaderSize);
  if (static_cast<int64_t>(header.size()) < kSignatureSize) {
    fail("not a valid BIFF file (wrong sig)");
  }
  const std::string_view signature = std::string_view(header).substr(0, kSignatureSize);
  if (signature == kCompressedSignature) {
    handle.reset();
    return expand_compressed_archive(path, info.size);
  }
  if (signature == kPlainSignature) return parse_archive(path, info.size, handle, header);
  fail("BIFF file signature unsupported: " + std::string(signature));
}

}  // namespace

OpenArchive open_archive(std::string_view path) {
  return reporting_failure([&] { return open_archive_unguarded(path); },
                           [&](const std::string& failure) {
                             to_console_and_log("ERROR: BIFF [%s] cannot be loaded: %s\n", path,
                                                failure);
                           });
}

void close_archive(OpenArchive& archive) {
  if (!archive.stream) return;
  auto& registry = temporary_archives().archives;
  for (auto it = registry.begin(); it != registry.end(); ++it) {
    if (it->stream == archive.stream) {
      try {
        archive.stream->close();
      } catch (...) {
      }
      try {
        remove_file(it->path);
      } catch (...) {
      }
      registry.erase(it);
      break;
    }
  }
  if (archive.stream->is_open()) archive.stream->close();
  archive.stream.reset();
}

void remove_abandoned_temporary_archives() {
  const std::string dir = temporary_directory();
  std::vector<std::string> names;
  try {
    names = list_directory(dir);
  } catch (const Failure&) {
    return;
  }
  for (const std::string& name : names) {
    if (!is_temporary_archive_name(name)) continue;
    const std::string path = dir + "/" + name;
    FileInfo info;
    try {
      // Another user's, in a shared folder, cannot be deleted.
      if (file_info(path, &info) && info.is_regular) remove_file(path);
    } catch (const Failure&) {
    }
  }
}

std::string extract_file_entry(const OpenArchive& archive, int64_t index) {
  return reporting_failure(
      [&] {
        if (index < 0 || index >= static_cast<int64_t>(archive.file_entries.size())) {
          throw Failure::invalid_argument("index out of bounds");
        }
        const BiffFileEntry& entry = archive.file_entries[static_cast<size_t>(index)];
        return read_range(archive.stream->get(), archive.path, archive.size, entry.offset,
                          entry.size);
      },
      [&](const std::string&) {
        to_console_and_log("ERROR: BIFF [%s]: unable to extract file %d\n", archive.path, index);
      });
}

std::string extract_tileset_entry(const OpenArchive& archive, int64_t index) {
  return reporting_failure(
      [&] {
        if (index < 0 || index >= static_cast<int64_t>(archive.tileset_entries.size())) {
          throw Failure::invalid_argument("index out of bounds");
        }
        const BiffTilesetEntry& entry = archive.tileset_entries[static_cast<size_t>(index)];
        if (entry.tile_count < 0 || entry.tile_size < 0) {
          throw Failure::invalid_argument("index out of bounds");
        }
        const int64_t size = static_cast<int64_t>(entry.tile_count) * entry.tile_size;
        return read_range(archive.stream->get(), archive.path, archive.size, entry.offset, size);
      },
      [&](const std::string&) {
        to_console_and_log("ERROR: BIFF [%s]: unable to extract tileset %d\n", archive.path,
                           index);
      });
}

}  // namespace ulvas
