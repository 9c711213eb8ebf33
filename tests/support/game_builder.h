// Writes game directories for tests, benchmarks and the sample game: the
// binary images of CHITIN.KEY, BIFF V1, BIFC V1.0 and TLK V1 built here
// independently of the readers under test, and whole games made of them.
//
// Typical use:
//   TempDir dir;
//   GameBuilder game(dir.path());
//   game.add_resource("FOO", "DLG", dlg_bytes);                // plain archive
//   game.add_resource("BAR", "ITM", itm_bytes, game.compressed_archive());
//   game.add_override("BAZ.SPL", spl_bytes);                   // override/
//   int32_t hello = game.add_string("Hello", "SND", "Hallo");   // with female
//   game.write();
//
// Every file is written through the platform file layer, so that its kept
// directory listings stay in step with what the tests create.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/tlk.h"

namespace ulvas::testing {

// A fresh directory under the directory for temporary files, removed with
// everything in it when the object goes out of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative.
  std::string file(std::string_view relative) const;

 private:
  std::string path_;
};

// Changes the current directory for the lifetime of the object (and forgets
// the kept directory listings, whose relative names change meaning).
class ScopedCurrentDirectory {
 public:
  explicit ScopedCurrentDirectory(const std::string& dir);
  ~ScopedCurrentDirectory();
  ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
  ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

 private:
  std::string previous_;
};

// An in-memory output stream for code that writes to a FILE*.
class MemoryStream {
 public:
  MemoryStream();
  ~MemoryStream();
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  std::FILE* get() const { return file_; }
  // Everything written so far.
  std::string text();

 private:
  std::FILE* file_ = nullptr;
  char* buffer_ = nullptr;
  size_t size_ = 0;
};

// What a call printed on standard output, and the failure text of the
// exception it raised ("" when it returned normally).
struct CapturedRun {
  std::string output;
  std::string failure;
};
// Runs `operation` with standard output captured (file descriptor 1, so
// that output of any layer is caught).
CapturedRun capture_run(const std::function<void()>& operation);
// The same, for calls that must succeed: the output, the exception passed
// on after standard output is restored.
std::string capture_stdout(const std::function<void()>& operation);

// Removes a directory tree (through the platform file layer).
void remove_tree(const std::string& path);
// Writes a file, making its missing parent directories; `relative` may use
// "/" or backslashes.
void write_file_in(const std::string& dir, std::string_view relative, std::string_view bytes);
// The whole contents of a file (empty when it cannot be read).
std::string read_file_or_empty(const std::string& path);

// ---- Images -------------------------------------------------------------

// The type code of a resource extension (upper case), or -1 when unknown.
int type_code_for(std::string_view extension);

struct KeyImageBiff {
  std::string name;  // as stored, e.g. data\AREA000A.bif
  int32_t length = 0;
  uint16_t location_flags = 1;
};

struct KeyImageResource {
  std::string name;  // up to 8 bytes, written as given
  uint16_t type_code = 0;
  uint32_t locator = 0;
};

// The locator of file entry `file_index` (or, with a tileset index from 1,
// of that tileset entry) of archive `biff_index`.
uint32_t make_locator(uint32_t biff_index, uint32_t file_index, uint32_t tileset_index = 0);

// A KEY V1 image: header, BIFF table, archive names, resource table.
std::string key_image(const std::vector<KeyImageBiff>& biffs,
                      const std::vector<KeyImageResource>& resources);

struct BiffImageTileset {
  int32_t tile_count = 0;
  int32_t tile_size = 0;
  std::string data;  // tile_count x tile_size bytes
};

struct BiffImageFile {
  std::string data;
  uint16_t type_code = 0;  // stored in the entry; readers ignore it
};

// A BIFF V1 image: header, file entry table, tileset entry table, data.
std::string biff_image(const std::vector<BiffImageFile>& files,
                       const std::vector<BiffImageTileset>& tilesets = {});

// A BIFC V1.0 image of `plain`: chunks of at most `chunk_size` expanded
// bytes, each compressed with zlib's one-shot compress at `level`.
std::string bifc_image(std::string_view plain, size_t chunk_size = 8192, int level = 6);
// One chunk record (expanded length, compressed length, data) as it stands
// in a BIFC image, for building damaged archives.
std::string bifc_chunk(std::string_view expanded, int level = 6);
// zlib's one-shot compress of the bytes.
std::string zlib_compress(std::string_view bytes, int level = 6);

// A TLK V1 image (language 0, texts packed in reference order).
std::string tlk_image(const StringTable& entries);

// ---- Whole games ----------------------------------------------------------

enum class ArchiveKind { kPlain, kCompressed };

class GameBuilder {
 public:
  explicit GameBuilder(std::string dir);

  const std::string& dir() const { return dir_; }

  // A new archive; `key_name` is its name as stored in CHITIN.KEY (with
  // backslashes, e.g. "data\\Area.bif"); `disk_path` is where it is
  // written below the game directory (default: `key_name`), so that tests
  // can store "data\\x.bif" in the index and "Data/X.BIF" on disk, or put
  // the archive under CD2/. Returns its BIFF index.
  int add_archive(std::string key_name, ArchiveKind kind = ArchiveKind::kPlain,
                  std::optional<std::string> disk_path = std::nullopt);
  // The default archives, made on first use: "data\\Plain.bif" and
  // "data\\Compressed.bif".
  int plain_archive();
  int compressed_archive();
  // Expanded bytes per chunk of compressed archives (default 8192).
  void set_chunk_size(size_t bytes) { chunk_size_ = bytes; }

  // A resource with the given bytes in an archive (the plain default one
  // unless given). The name is stored as given. Returns its file index.
  int add_resource(std::string name, std::string_view extension, std::string bytes,
                   int archive = -1);
  // A TIS resource as tileset entry of an archive; the index records its
  // tileset index counting from 1. `data` must hold tile_count x tile_size
  // bytes. Returns its position in the tileset table (from 0).
  int add_tileset(std::string name, int32_t tile_count, int32_t tile_size, std::string data,
                  int archive = -1);
  // An index entry with an explicit locator and type code, pointing where
  // the test wants (for damaged or odd indexes).
  void add_index_entry(std::string name, uint16_t type_code, uint32_t locator);
  // A loose file in the override directory ("NAME.EXT").
  void add_override(std::string file_name, std::string bytes);
  // Any other file below the game directory.
  void add_file(std::string relative, std::string bytes);

  // Appends a string; the female table gets `female_text` (default: the
  // same text) and `female_sound`. Returns its reference.
  int32_t add_string(std::string text, std::string sound = "",
                     std::optional<std::string> female_text = std::nullopt,
                     std::string female_sound = "");
  int32_t add_string_entry(StringEntry male, std::optional<StringEntry> female = std::nullopt);
  int32_t string_count() const { return static_cast<int32_t>(male_strings_.size()); }

  // File names written below the game directory (change them to test
  // letter case: "chitin.key", "Dialog.tlk", "Override").
  std::string key_file_name = "CHITIN.KEY";
  std::string male_tlk_name = "DIALOG.TLK";
  std::string female_tlk_name = "DIALOGF.TLK";
  std::string override_dir_name = "override";
  // Whether DIALOG.TLK / DIALOGF.TLK are written at all.
  bool write_male_tlk = true;
  bool write_female_tlk = true;

  // Writes every file: the index, the archives, the tables, the loose
  // files. May be called again after more additions.
  void write() const;

  // The images as write() would write them.
  std::string key_bytes() const;
  std::string archive_bytes(int archive) const;
  const std::string& archive_disk_path(int archive) const;
  std::vector<StringEntry> male_strings() const { return male_strings_; }
  std::vector<StringEntry> female_strings() const { return female_strings_; }

 private:
  struct Archive {
    std::string key_name;
    std::string disk_path;
    ArchiveKind kind = ArchiveKind::kPlain;
    std::vector<BiffImageFile> files;
    std::vector<BiffImageTileset> tilesets;
  };
  struct Loose {
    std::string relative;
    std::string bytes;
    bool in_override = false;
  };

  int default_archive(int* slot, const char* key_name, ArchiveKind kind);

  std::string dir_;
  std::vector<Archive> archives_;
  std::vector<KeyImageResource> resources_;
  std::vector<Loose> loose_;
  std::vector<StringEntry> male_strings_;
  std::vector<StringEntry> female_strings_;
  int plain_ = -1;
  int compressed_ = -1;
  size_t chunk_size_ = 8192;
};

}  // namespace ulvas::testing
