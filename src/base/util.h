// File helpers shared by every part of the system: whole-file reading with
// its size limit, metadata, names and paths, and writing that tells a
// recorder first (the installer's records live in the installer).
#pragma once

#include <cstdint>
#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/arch.h"
#include "base/disk.h"
#include "base/file_image.h"

namespace ulvas {

inline constexpr int64_t kMaxFileSize = 16777211;  // 2^24 - 5

// The whole contents of a file, timed under "loading files"; a file above
// `limit` bytes is refused with the TOO BIG message.
std::string read_whole_file(std::string_view path, int64_t limit = kMaxFileSize);
// The same read through `disk` (the installer's reads of files it changes).
std::string read_whole_file(Disk& disk, std::string_view path, int64_t limit = kMaxFileSize);
// The same checks, messages and timing, for the big inputs that are kept
// as they are (string tables, compressed archives): the file is mapped
// rather than copied (see FileImage).
FileImage read_file_image(std::string_view path, int64_t limit = kMaxFileSize);
FileImage read_file_image(Disk& disk, std::string_view path, int64_t limit = kMaxFileSize);
// The limit for string tables: the tool writes them itself and must be able
// to read back what it wrote, however many strings mods have added.
inline constexpr int64_t kMaxStringTableSize = INT32_MAX;
// Size from the file's metadata; 0 when it cannot be examined.
int64_t size_of_file(std::string_view path);
bool directory_exists(std::string_view path);
int64_t size_of_file(Disk& disk, std::string_view path);
bool directory_exists(Disk& disk, std::string_view path);

// (text before the last ".", text after it); (name, "") without a dot.
std::pair<std::string, std::string> split_extension(std::string_view name);
// The part after the last "/", backslash or ":".
std::string base_name_of(std::string_view path);
// Every "/" replaced by a backslash.
std::string to_backslash_path(std::string_view path);
// A leading "VIEW" (any case) replaced by the viewer program.
std::string expand_view_command(std::string_view command);
inline constexpr const char* viewer_program = "notepad";

// Whether a name stands for a path of its own rather than a name under
// some directory: it begins with "/" or a backslash, has ":" second, or
// begins with "./", ".\\", "../" or "..\\".
bool is_explicit_path(std::string_view name);

// The normalised form of a path: "/" as backslash, empty and "." components
// dropped, Latin-1 upper case.
std::string normalised_path(std::string_view path);

// What a write into the game tells before it changes a file, so that the
// file can be put back later. open_for_writing calls it once per write.
class WriteRecorder {
 public:
  virtual ~WriteRecorder() = default;
  // Called before `path` is opened for writing; a failure here (a backup
  // copy that could not be made) stops the write.
  virtual void before_write(std::string_view path) = 0;
};

// Each of the following works through a Disk; the forms without one use the
// real disk (RealDisk), for the writes of the tools outside the installer.
//
// Opens a file for writing, text mode unless `binary`; `recorder` (when not
// null) is told first. A symbolic link inside the game directory (the
// current directory) that leads out of it is replaced by a file of its own
// rather than written through; a file without write permission for its
// owner gets it for this write only and has its mode back once closed.
// With `trust_listings`, a path missing from its directory's kept listing is
// taken as missing without asking the file system (listed_absent): for runs
// in which no other program adds files.
File open_for_writing(Disk& disk, std::string_view path, bool binary,
                      WriteRecorder* recorder = nullptr, bool trust_listings = false);
File open_for_writing(std::string_view path, bool binary, WriteRecorder* recorder = nullptr,
                      bool trust_listings = false);
// Whether `path` is a symbolic link inside the game directory (the current
// directory) that leads out of it (or nowhere).
bool links_out_of_game(Disk& disk, std::string_view path);
bool links_out_of_game(std::string_view path);
// Writes a whole file so that a crash at any moment leaves either the old
// file or the complete new one: written beside it as an unfinished file
// (".ulvas-" + name + ".new"), made durable, renamed over it, and the
// directory made durable.
void write_file_durably(Disk& disk, std::string_view path, std::string_view bytes, bool binary);
void write_file_durably(std::string_view path, std::string_view bytes, bool binary);
// The same with the contents written to the unfinished file by `write`, so
// that a big file can be streamed rather than built in memory first.
void write_file_durably(Disk& disk, std::string_view path, bool binary,
                        const std::function<void(File& out)>& write);
void write_file_durably(std::string_view path, bool binary,
                        const std::function<void(File& out)>& write);
// The names of files being written that take the place of others once
// complete (this and open_replacing_file); a run that was killed may leave
// them behind.
inline constexpr const char* unfinished_file_prefix = ".ulvas-";
// Deletes the unfinished files that a killed run left in `dir`.
void remove_unfinished_files(Disk& disk, std::string_view dir);
void remove_unfinished_files(std::string_view dir);
// The directory part of a path ("." when it has none).
std::string parent_directory_of(std::string_view path);
// Whether the absolute path `path` is `dir` or lies below it.
bool is_below(std::string_view path, std::string_view dir);
// Writes a whole file through open_for_writing.
void write_whole_file(Disk& disk, std::string_view path, std::string_view bytes, bool binary,
                      WriteRecorder* recorder = nullptr);
void write_whole_file(std::string_view path, std::string_view bytes, bool binary,
                      WriteRecorder* recorder = nullptr);

// One file of the output of a tool: its path and its whole contents.
struct OutputFile {
  std::string path;
  std::string_view bytes;
};
// Writes output files so that a failure at any point (a full disk, say)
// leaves no part of them: each new file is written under an unfinished name
// beside it (".ulvas-" + name + ".new") and an existing one through
// open_for_writing, which replaces it only once complete; the files take
// their names only when every one of them is complete, and a failure after
// some did takes the new ones away again. `recorder` and `trust_listings`
// as for open_for_writing.
void write_output_files(Disk& disk, const std::vector<OutputFile>& files, bool binary,
                        WriteRecorder* recorder = nullptr, bool trust_listings = false);
void write_output_files(const std::vector<OutputFile>& files, bool binary,
                        WriteRecorder* recorder = nullptr, bool trust_listings = false);

}  // namespace ulvas
