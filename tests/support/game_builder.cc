/*
 * Game content is gathered in memory and turned into bytes when it is asked for. The add methods
 * of GameBuilder append to lists of archives, index entries, strings and loose files, and tie an
 * index entry to its data through a packed locator built from list positions. write() then expands
 * the lists through the image functions, which append little-endian fields to strings and compute
 * offsets from table sizes, and stores the results with write_file_in(). Because positions serve
 * as references, the order of additions decides the archive numbers and string references. The
 * rest supports the tests themselves: temporary and current directories, captured output and tree
 * removal.
 */
#include "support/game_builder.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include "base/arch.h"
#include "base/failure.h"

namespace ulvas::testing {
namespace {

// Low byte first, whatever the byte order of the host: 1003 (0x03EB) becomes EB 03. Bits above the
// sixteenth are dropped.
void put_u16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}

void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// The wide parameter lets callers pass sizes as well as signed fields. The low 32 bits are kept,
// so -1 is written as FF FF FF FF.
void put_i32(std::string& out, int64_t v) { put_u32(out, static_cast<uint32_t>(v)); }

// Writes exactly `n` bytes, which keeps table entries at their fixed size. Longer text is cut and
// shorter text is padded with zeros; text of exactly `n` bytes gets no terminator.
void put_fixed(std::string& out, std::string_view text, size_t n) {
  std::string field(text.substr(0, n));
  field.resize(n, '\0');
  out += field;
}

struct TypeName {
  const char* extension;
  int code;
};

// Extensions must be in upper case here, because type_code_for() raises its argument to upper case
// before comparing.
constexpr TypeName kTypes[] = {
    {"2DA", 1012}, {"ARE", 1010}, {"BAH", 1100}, {"BAM", 1000}, {"BCS", 1007}, {"BIO", 1022},
    {"BMP", 1},    {"BS", 1017},  {"CHR", 1018}, {"CHU", 1002}, {"CRE", 1009}, {"DLG", 1011},
    {"EFF", 1016}, {"GAM", 1013}, {"IDS", 1008}, {"INI", 2050}, {"ITM", 1005}, {"MOS", 1004},
    {"MVE", 2},    {"PLT", 6},    {"PRO", 1021}, {"SPL", 1006}, {"SRC", 2051}, {"STO", 1014},
    {"TIS", 1003}, {"VEF", 1020}, {"VVC", 1019}, {"WAV", 4},    {"WED", 1001}, {"WFX", 5},
    {"WMP", 1015},
};

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

// Makes every missing directory of `relative` below `dir` (not the last
// component, which is a file).
void make_parents(const std::string& dir, std::string_view relative) {
  // Walks the separators from left to right, so a parent exists before its child is made:
  // "a/b/c.txt" gives "a", then "a/b", and the search ends at "c.txt". `dir` itself is not checked
  // or made here.
  std::string path = dir;
  size_t start = 0;
  for (;;) {
    size_t sep = relative.find_first_of("/\\", start);
    if (sep == std::string_view::npos) return;
    path += "/";
    path += relative.substr(start, sep - start);
    FileInfo info;
    if (!file_info(path, &info)) make_directory(path, 0777);
    start = sep + 1;
  }
}

}  // namespace

// ---- Directories ----------------------------------------------------------

TempDir::TempDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  std::random_device seed;
  std::mt19937 random(seed());
  // A failed creation, such as a name already in use, leads to another random name. Attempts count
  // from 0, so the 102nd failure is the one passed on to the caller.
  for (int attempt = 0;; ++attempt) {
    std::string candidate = base + "/ulvas-test-" + std::to_string(getpid()) + "-" +
                            std::to_string(random() % 1000000);
    try {
      // Made through the file layer so that its kept listing of the parent
      // knows the new directory.
      make_directory(candidate, 0777);
      path_ = candidate;
      return;
    } catch (const Failure&) {
      if (attempt > 100) throw;
    }
  }
}

TempDir::~TempDir() {
  // An exception that left a destructor would end the process, so a failed removal leaves the
  // directory behind and the test goes on.
  try {
    remove_tree(path_);
  } catch (...) {
  }
}

std::string TempDir::file(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

ScopedCurrentDirectory::ScopedCurrentDirectory(const std::string& dir) {
  char buffer[4096];
  // The old directory is recorded before the change. If either step fails the constructor throws
  // with the current directory unchanged, and the destructor does not run.
  if (!getcwd(buffer, sizeof buffer)) fail_sys(".", errno);
  previous_ = buffer;
  if (chdir(native_path(dir).c_str()) != 0) fail_sys(dir, errno);
  forget_directory_listings();
}

ScopedCurrentDirectory::~ScopedCurrentDirectory() {
  // Carrying on in the wrong directory would make later relative paths name other files, and a
  // destructor cannot report the failure by throwing, so the process stops.
  if (chdir(previous_.c_str()) != 0) std::abort();
  forget_directory_listings();
}

MemoryStream::MemoryStream() {
  // The stream keeps the addresses of `buffer_` and `size_` and updates both when it is flushed or
  // closed, so the object must stay where it is while the stream is open.
  file_ = open_memstream(&buffer_, &size_);
  if (!file_) throw std::runtime_error("open_memstream failed");
}

MemoryStream::~MemoryStream() {
  // Closing comes first because it may still write to the buffer. The buffer then belongs to this
  // object and has to be freed separately.
  std::fclose(file_);
  std::free(buffer_);
}

std::string MemoryStream::text() {
  // Without the flush, `buffer_` and `size_` could lag behind what has been written.
  std::fflush(file_);
  return std::string(buffer_, size_);
}

namespace {

// Standard output redirected into a temporary file until finish().
class StdoutRedirect {
 public:
  StdoutRedirect() {
    // Text already buffered belongs to the real standard output. Flushed after the switch, it
    // would land in the capture.
    std::fflush(stdout);
    file_ = std::tmpfile();
    if (!file_) throw std::runtime_error("tmpfile failed");
    saved_ = dup(1);
    dup2(fileno(file_), 1);
  }
  ~StdoutRedirect() { finish(); }
  std::string finish() {
    // `saved_` doubles as the mark of an active redirection. A second call, such as the
    // destructor's after an explicit finish(), returns an empty string and touches nothing.
    if (saved_ < 0) return std::string();
    // Pending output must reach the temporary file before descriptor 1 is pointed back.
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    saved_ = -1;
    std::string out;
    // The duplicated descriptor shares its file position with `file_`, so after the writes it
    // stands at the end of the captured text.
    std::rewind(file_);
    char buffer[65536];
    for (;;) {
      size_t n = std::fread(buffer, 1, sizeof buffer, file_);
      if (n == 0) break;
      out.append(buffer, n);
    }
    std::fclose(file_);
    return out;
  }

 private:
  std::FILE* file_ = nullptr;
  int saved_ = -1;
};

}  // namespace

// Exceptions derived from std::exception become failure text. Others pass through, and the
// destructor of `redirect` restores standard output on the way.
CapturedRun capture_run(const std::function<void()>& operation) {
  CapturedRun run;
  StdoutRedirect redirect;
  try {
    operation();
  } catch (const std::exception& error) {
    run.failure = failure_text_of(error);
    // Keeps an empty `failure` reserved for a normal return.
    if (run.failure.empty()) run.failure = "(empty failure text)";
  }
  run.output = redirect.finish();
  return run;
}

std::string capture_stdout(const std::function<void()>& operation) {
  StdoutRedirect redirect;
  operation();
  return redirect.finish();
}

// A missing path is accepted silently. Children go before their directory, since a directory has
// to be empty to be removed.
void remove_tree(const std::string& path) {
  FileInfo info;
  if (!file_info(path, &info)) return;
  if (!info.is_directory) {
    remove_file(path);
    return;
  }
  for (const std::string& name : list_directory(path)) remove_tree(path + "/" + name);
  remove_directory(path);
}

void write_file_in(const std::string& dir, std::string_view relative, std::string_view bytes) {
  make_parents(dir, relative);
  File file = File::open(dir + "/" + std::string(relative), "wb");
  file.write(bytes);
  file.close();
}

// A missing file and an empty one give the same result, so a test that must tell them apart needs
// a separate check.
std::string read_file_or_empty(const std::string& path) {
  try {
    File file = File::open(path, "rb");
    std::string out;
    char buffer[65536];
    for (;;) {
      size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
      if (n == 0) break;
      out.append(buffer, n);
    }
    return out;
  } catch (const Failure&) {
    return std::string();
  }
}

// ---- Images -------------------------------------------------------------

int type_code_for(std::string_view extension) {
  std::string upper = upper_ascii(extension);
  for (const TypeName& type : kTypes) {
    if (upper == type.extension) return type.code;
  }
  return -1;
}

// The file index takes bits 0 to 13, the tileset index bits 14 to 19 and the archive index the
// bits from 20. File 2 of archive 1 is 0x100002, and tileset 1 of archive 1 is 0x104000. File
// indexes from 16384 and tileset indexes from 64 wrap round.
uint32_t make_locator(uint32_t biff_index, uint32_t file_index, uint32_t tileset_index) {
  return (biff_index << 20) | ((tileset_index & 0x3f) << 14) | (file_index & 0x3fff);
}

std::string key_image(const std::vector<KeyImageBiff>& biffs,
                      const std::vector<KeyImageResource>& resources) {
  const uint32_t biff_table = 24;
  // The names follow the 24-byte header and the 12-byte archive entries. With two archives they
  // start at 48; if the first name is "data\Plain.bif", its stored length is 15 with the
  // terminator and the second name starts at 63.
  uint32_t names_at = biff_table + 12 * static_cast<uint32_t>(biffs.size());
  std::string names;
  std::string table;
  for (const KeyImageBiff& biff : biffs) {
    put_i32(table, biff.length);
    put_u32(table, names_at + static_cast<uint32_t>(names.size()));
    put_u16(table, static_cast<uint32_t>(biff.name.size() + 1));
    put_u16(table, biff.location_flags);
    names += biff.name;
    names += '\0';
  }
  const uint32_t resource_table = names_at + static_cast<uint32_t>(names.size());
  std::string out = "KEY V1  ";
  put_i32(out, static_cast<int64_t>(biffs.size()));
  put_i32(out, static_cast<int64_t>(resources.size()));
  put_u32(out, biff_table);
  put_u32(out, resource_table);
  out += table;
  out += names;
  for (const KeyImageResource& resource : resources) {
    put_fixed(out, resource.name, 8);
    put_u16(out, resource.type_code);
    put_u32(out, resource.locator);
  }
  return out;
}

std::string biff_image(const std::vector<BiffImageFile>& files,
                       const std::vector<BiffImageTileset>& tilesets) {
  const uint32_t file_table = 20;
  // Data starts after the 20-byte header, 16 bytes per file entry and 20 per tileset entry: one of
  // each puts it at 56. Both loops append to the same `data`, so its size before an append is the
  // offset of the new piece.
  uint32_t data_at = file_table + 16 * static_cast<uint32_t>(files.size()) +
                     20 * static_cast<uint32_t>(tilesets.size());
  std::string out = "BIFFV1  ";
  put_i32(out, static_cast<int64_t>(files.size()));
  put_i32(out, static_cast<int64_t>(tilesets.size()));
  put_u32(out, file_table);
  std::string data;
  for (size_t i = 0; i < files.size(); ++i) {
    put_u32(out, static_cast<uint32_t>(i));  // locator, not read back
    put_u32(out, data_at + static_cast<uint32_t>(data.size()));
    put_i32(out, static_cast<int64_t>(files[i].data.size()));
    put_u32(out, files[i].type_code);
    data += files[i].data;
  }
  for (size_t i = 0; i < tilesets.size(); ++i) {
    // Tilesets count from 1, matching the locators that add_tileset() records; the first one gets
    // 0x4000.
    put_u32(out, static_cast<uint32_t>((i + 1) << 14));
    put_u32(out, data_at + static_cast<uint32_t>(data.size()));
    put_i32(out, tilesets[i].tile_count);
    put_i32(out, tilesets[i].tile_size);
    put_u16(out, 1003);
    put_u16(out, 0);
    data += tilesets[i].data;
  }
  out += data;
  return out;
}

std::string zlib_compress(std::string_view bytes, int level) {
  // `size` goes in as the room available, set to zlib's upper bound, and comes back as the length
  // really used, to which the string is then cut.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  int status = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                         reinterpret_cast<const Bytef*>(bytes.data()),
                         static_cast<uLong>(bytes.size()), level);
  if (status != Z_OK) throw std::runtime_error("zlib compress failed");
  out.resize(size);
  return out;
}

std::string bifc_chunk(std::string_view expanded, int level) {
  std::string compressed = zlib_compress(expanded, level);
  std::string out;
  put_i32(out, static_cast<int64_t>(expanded.size()));
  put_i32(out, static_cast<int64_t>(compressed.size()));
  out += compressed;
  return out;
}

std::string bifc_image(std::string_view plain, size_t chunk_size, int level) {
  std::string out = "BIFCV1.0";
  put_i32(out, static_cast<int64_t>(plain.size()));
  // 20000 bytes at the default chunk size give chunks of 8192, 8192 and 3616 expanded bytes.
  // `chunk_size` must be above zero for the loop to advance; empty input gives the header alone.
  for (size_t at = 0; at < plain.size(); at += chunk_size) {
    out += bifc_chunk(plain.substr(at, chunk_size), level);
  }
  return out;
}

std::string tlk_image(const StringTable& entries) {
  std::string out = "TLK V1  ";
  put_u16(out, 0);
  put_i32(out, static_cast<int64_t>(entries.size()));
  // The texts start after the 18-byte header and the 26-byte entries, at 70 for two strings.
  // Offsets in the entries count from that point, so the first text has offset 0.
  put_i32(out, 18 + 26 * static_cast<int64_t>(entries.size()));
  std::string data;
  for (const StringEntryView entry : entries) {
    put_u16(out, entry.flags);
    put_fixed(out, entry.sound, 8);
    put_i32(out, entry.volume);
    put_i32(out, entry.pitch);
    put_i32(out, static_cast<int64_t>(data.size()));
    put_i32(out, static_cast<int64_t>(entry.text.size()));
    data += entry.text;
  }
  out += data;
  return out;
}

// ---- Whole games ----------------------------------------------------------

GameBuilder::GameBuilder(std::string dir) : dir_(std::move(dir)) {}

int GameBuilder::add_archive(std::string key_name, ArchiveKind kind,
                             std::optional<std::string> disk_path) {
  Archive archive;
  // The default has to be taken from `key_name` before the next statement moves it away.
  archive.disk_path = disk_path.value_or(key_name);
  archive.key_name = std::move(key_name);
  archive.kind = kind;
  archives_.push_back(std::move(archive));
  return static_cast<int>(archives_.size()) - 1;
}

int GameBuilder::default_archive(int* slot, const char* key_name, ArchiveKind kind) {
  // A slot stays at -1 until its first use, so a default archive takes its place in the index when
  // it is first needed and is absent from games that don't use it.
  if (*slot < 0) *slot = add_archive(key_name, kind);
  return *slot;
}

int GameBuilder::plain_archive() {
  return default_archive(&plain_, "data\\Plain.bif", ArchiveKind::kPlain);
}

int GameBuilder::compressed_archive() {
  return default_archive(&compressed_, "data\\Compressed.bif", ArchiveKind::kCompressed);
}

int GameBuilder::add_resource(std::string name, std::string_view extension, std::string bytes,
                              int archive) {
  if (archive < 0) archive = plain_archive();
  const int code = type_code_for(extension);
  if (code < 0) throw std::invalid_argument("unknown extension " + std::string(extension));
  // An unknown extension or archive number throws before the file and its index entry are added,
  // which keeps the two lists in step.
  Archive& target = archives_.at(static_cast<size_t>(archive));
  const int index = static_cast<int>(target.files.size());
  target.files.push_back(BiffImageFile{std::move(bytes), static_cast<uint16_t>(code)});
  resources_.push_back(KeyImageResource{std::move(name), static_cast<uint16_t>(code),
                                        make_locator(static_cast<uint32_t>(archive),
                                                     static_cast<uint32_t>(index))});
  return index;
}

int GameBuilder::add_tileset(std::string name, int32_t tile_count, int32_t tile_size,
                             std::string data, int archive) {
  if (archive < 0) archive = plain_archive();
  Archive& target = archives_.at(static_cast<size_t>(archive));
  const int index = static_cast<int>(target.tilesets.size());
  target.tilesets.push_back(BiffImageTileset{tile_count, tile_size, std::move(data)});
  resources_.push_back(KeyImageResource{
      std::move(name), 1003,
      make_locator(static_cast<uint32_t>(archive), 0, static_cast<uint32_t>(index + 1))});
  return index;
}

void GameBuilder::add_index_entry(std::string name, uint16_t type_code, uint32_t locator) {
  resources_.push_back(KeyImageResource{std::move(name), type_code, locator});
}

void GameBuilder::add_override(std::string file_name, std::string bytes) {
  loose_.push_back(Loose{std::move(file_name), std::move(bytes), true});
}

void GameBuilder::add_file(std::string relative, std::string bytes) {
  loose_.push_back(Loose{std::move(relative), std::move(bytes), false});
}

int32_t GameBuilder::add_string(std::string text, std::string sound,
                                std::optional<std::string> female_text, std::string female_sound) {
  StringEntry male{7, std::move(sound), 0, 0, std::move(text)};
  // Reads `male.text` while it is still intact; the next line moves it. An omitted female sound
  // stays empty and is not taken from the male entry.
  StringEntry female{7, std::move(female_sound), 0, 0, female_text.value_or(male.text)};
  return add_string_entry(std::move(male), std::move(female));
}

int32_t GameBuilder::add_string_entry(StringEntry male, std::optional<StringEntry> female) {
  // The fallback copies `male` before it is moved below. Both tables grow by one entry per call,
  // so a single reference is valid in both.
  female_strings_.push_back(female.value_or(male));
  male_strings_.push_back(std::move(male));
  return static_cast<int32_t>(male_strings_.size()) - 1;
}

std::string GameBuilder::archive_bytes(int archive) const {
  const Archive& source = archives_.at(static_cast<size_t>(archive));
  std::string plain = biff_image(source.files, source.tilesets);
  if (source.kind == ArchiveKind::kPlain) return plain;
  return bifc_image(plain, chunk_size_);
}

// The reference points into the archive list, so adding another archive may invalidate it.
const std::string& GameBuilder::archive_disk_path(int archive) const {
  return archives_.at(static_cast<size_t>(archive)).disk_path;
}

std::string GameBuilder::key_bytes() const {
  std::vector<KeyImageBiff> biffs;
  for (size_t i = 0; i < archives_.size(); ++i) {
    biffs.push_back(KeyImageBiff{archives_[i].key_name,
                                 static_cast<int32_t>(archive_bytes(static_cast<int>(i)).size()),
                                 1});
  }
  return key_image(biffs, resources_);
}

void GameBuilder::write() const {
  std::vector<KeyImageBiff> biffs;
  // Archives are written in list order, the numbering the locators use, and before the index,
  // which needs the length of their finished images.
  for (size_t i = 0; i < archives_.size(); ++i) {
    std::string image = archive_bytes(static_cast<int>(i));
    write_file_in(dir_, archives_[i].disk_path, image);
    biffs.push_back(KeyImageBiff{archives_[i].key_name, static_cast<int32_t>(image.size()), 1});
  }
  write_file_in(dir_, key_file_name, key_image(biffs, resources_));
  if (write_male_tlk) write_file_in(dir_, male_tlk_name, tlk_image(male_strings_));
  if (write_female_tlk) write_file_in(dir_, female_tlk_name, tlk_image(female_strings_));
  // Loose files come last, so one added under the path of a generated file, such as the index,
  // takes its place.
  for (const Loose& file : loose_) {
    // Override files go into the override directory named at write time.
    write_file_in(dir_, file.in_override ? override_dir_name + "/" + file.relative : file.relative,
                  file.bytes);
  }
}

}  // namespace ulvas::testing
