#include "base/util.h"

#include <cerrno>
#include <unordered_map>
#include <unordered_set>

#include "base/case.h"
#include "base/disk_real.h"
#include "base/failure.h"
#include "base/fields.h"
#include "base/output.h"
#include "base/stats.h"

namespace ulvas {

namespace {

// The size of a file about to be read whole, after the checks and
// messages every whole-file read gives: a missing file fails as its open
// would, a 0-byte file is a warning, a file above `limit` is refused.
int64_t checked_size_for_reading(Disk& disk, std::string_view path, int64_t limit) {
  const std::string name(path);
  FileInfo info;
  if (!disk.file_info(path, &info)) {
    // The metadata cannot be read: the read below reports why.
    disk.read_file(path, 0);
    fail_sys(path, ENOENT);
  }
  const int64_t size = info.size;
  if (size == 0) {
    to_console_and_log("WARNING: [%s] is a 0 byte file\n", name);
  } else if (size < 0) {
    to_console_and_log("ERROR: [%s] has reported size %d\n", name, size);
    fail("error loading " + name);
  } else if (size > limit) {
    to_console_and_log("ERROR: [%s] has size %d: TOO BIG FOR ULVAS (max %d)\n", name, size,
                       limit);
    fail("error loading " + name);
  }
  return size;
}

// Runs `read` (given the checked size) under the messages of a whole-file
// read: "[path] loaded" after it, "ERROR: error loading [path]" when any
// part fails.
template <typename Read>
auto read_whole(Disk& disk, std::string_view path, int64_t limit, Read&& read) {
  try {
    const int64_t size = checked_size_for_reading(disk, path, limit);
    auto result = read(size);
    to_log_or_console("[%s] loaded, %d bytes\n", path, size);
    return result;
  } catch (...) {
    to_console_and_log("ERROR: error loading [%s]\n", path);
    throw;
  }
}

}  // namespace

void fail_field_out_of_bounds(std::string_view, int64_t, int64_t) {
  throw Failure::invalid_argument("index out of bounds");
}

std::string read_whole_file(Disk& disk, std::string_view path, int64_t limit) {
  return time_step("loading files", [&] {
    return read_whole(disk, path, limit, [&](int64_t size) { return disk.read_file(path, size); });
  });
}

std::string read_whole_file(std::string_view path, int64_t limit) {
  RealDisk disk;
  return read_whole_file(disk, path, limit);
}

FileImage read_file_image(Disk& disk, std::string_view path, int64_t limit) {
  return time_step("loading files", [&] {
    return read_whole(disk, path, limit, [&](int64_t size) { return disk.read_image(path, size); });
  });
}

FileImage read_file_image(std::string_view path, int64_t limit) {
  RealDisk disk;
  return read_file_image(disk, path, limit);
}

int64_t size_of_file(Disk& disk, std::string_view path) {
  FileInfo info;
  if (!disk.file_info(path, &info)) return 0;
  return info.size;
}

int64_t size_of_file(std::string_view path) {
  FileInfo info;
  if (!file_info(path, &info)) return 0;
  return info.size;
}

bool directory_exists(Disk& disk, std::string_view path) {
  FileInfo info;
  return disk.file_info(path, &info) && info.is_directory;
}

bool directory_exists(std::string_view path) {
  FileInfo info;
  return file_info(path, &info) && info.is_directory;
}

std::pair<std::string, std::string> split_extension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {std::string(name), std::string()};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

std::string base_name_of(std::string_view path) {
  size_t cut = path.find_last_of("/\\:");
  if (cut == std::string_view::npos) return std::string(path);
  return std::string(path.substr(cut + 1));
}

std::string to_backslash_path(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

std::string expand_view_command(std::string_view command) {
  if (command.size() >= 4 && latin1_upper(command.substr(0, 4)) == "VIEW") {
    return std::string(viewer_program) + std::string(command.substr(4));
  }
  return std::string(command);
}

bool is_explicit_path(std::string_view name) {
  if (name.empty()) return false;
  if (name[0] == '/' || name[0] == '\\') return true;
  if (name.size() >= 2 && name[1] == ':') return true;
  for (std::string_view prefix : {"./", ".\\", "../", "..\\"}) {
    if (name.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

std::string normalised_path(std::string_view path) {
  // One spelling per file: "./override//X.ITM" and "override\\x.itm" are the
  // same file, so empty and "." components are dropped.
  std::string out;
  out.reserve(path.size());
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) out += '\\';
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view component = path.substr(start, end - start);
    if (!component.empty() && component != ".") {
      if (!out.empty() && out.back() != '\\') out += '\\';
      out += component;
    }
    start = end + 1;
  }
  return latin1_upper(out);
}

std::string parent_directory_of(std::string_view path) {
  size_t cut = path.find_last_of("/\\");
  if (cut == std::string_view::npos) return ".";
  if (cut == 0) return std::string(path.substr(0, 1));
  return std::string(path.substr(0, cut));
}

bool is_below(std::string_view path, std::string_view dir) {
  if (path == dir) return true;
  if (dir == "/") return !path.empty() && path[0] == '/';
  return path.size() > dir.size() && path.substr(0, dir.size()) == dir && path[dir.size()] == '/';
}

bool links_out_of_game(Disk& disk, std::string_view path) {
  std::string target;
  if (!disk.symbolic_link_target(path, &target)) return false;
  std::string game = disk.resolved_path(".");
  std::string place = disk.resolved_path(parent_directory_of(path));
  // A link that is not itself inside the game is left to whoever made it.
  if (game.empty() || place.empty() || !is_below(place, game)) return false;
  std::string resolved = disk.resolved_path(path);
  return resolved.empty() || !is_below(resolved, game);
}

File open_for_writing(Disk& disk, std::string_view path, bool binary, WriteRecorder* recorder,
                      bool trust_listings) {
  if (recorder) recorder->before_write(path);
  // Nothing there (the usual case for outputs): no link to give way, no
  // mode to restore, no old contents to keep; one check instead of three.
  if ((trust_listings && disk.listed_absent(path)) || !disk.entry_exists(path)) {
    return disk.open_file(path, binary ? "wb" : "w");
  }
  // Writing through a link that leads out of the game would change a file
  // nobody installed into the game: the link gives way to a file of its own
  // (the recorder has kept the link, so that removal puts it back).
  if (links_out_of_game(disk, path)) disk.remove_file(path);
  // A file that may not be written is made writable for its owner only for
  // this write, and gets its own mode back when it is closed. A file with a
  // second name is not: its mode is the other name's too, and it is written
  // as a new file that takes its place (with its mode).
  std::optional<unsigned> old_mode;
  unsigned mode = 0;
  if (size_of_file(disk, path) > 0 && disk.file_mode(path, &mode) && (mode & 0200) == 0 &&
      disk.link_count(path) <= 1) {
    try {
      disk.change_mode(path, mode | 0200);
      old_mode = mode;
    } catch (const Failure& failure) {
      to_log_or_console("WARNING: chmod %s : %s\n", std::string(path), failure.text());
    }
  }
  File file;
  try {
    file = disk.open_replacing_file(path, binary ? "wb" : "w");
  } catch (...) {
    if (old_mode) {
      try {
        disk.change_mode(path, *old_mode);
      } catch (const Failure&) {
      }
    }
    throw;
  }
  if (old_mode) file.set_mode_after_close(*old_mode);
  return file;
}

void write_file_durably(Disk& disk, std::string_view path, std::string_view bytes, bool binary) {
  write_file_durably(disk, path, binary, [bytes](File& out) { out.write(bytes); });
}

void write_file_durably(Disk& disk, std::string_view path, bool binary,
                        const std::function<void(File& out)>& write) {
  std::string target(path);
  std::string dir = parent_directory_of(target);
  std::string temporary = (dir == "." ? std::string() : dir + "/") + unfinished_file_prefix +
                          base_name_of(target) + ".new";
  try {
    File out = disk.open_file(temporary, binary ? "wb" : "w");
    write(out);
    out.sync();
    out.close();
    disk.rename_over(temporary, target);
  } catch (...) {
    try {
      FileInfo info;
      if (disk.file_info(temporary, &info)) disk.remove_file(temporary);
    } catch (const Failure&) {
    }
    throw;
  }
  disk.sync_directory(parent_directory_of(target));
}

void remove_unfinished_files(Disk& disk, std::string_view dir) {
  if (!directory_exists(disk, dir)) return;
  std::vector<std::string> names;
  try {
    names = disk.list_directory(dir);
  } catch (const Failure&) {
    return;
  }
  const std::string_view prefix = unfinished_file_prefix;
  for (const std::string& name : names) {
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    std::string path = dir == "." ? name : std::string(dir) + "/" + name;
    FileInfo info;
    if (disk.file_info(path, &info) && info.is_regular) disk.remove_file(path);
  }
}

void write_whole_file(Disk& disk, std::string_view path, std::string_view bytes, bool binary,
                      WriteRecorder* recorder) {
  File file = open_for_writing(disk, path, binary, recorder);
  file.write(bytes);
  file.close();
}

void write_output_files(Disk& disk, const std::vector<OutputFile>& files, bool binary,
                        WriteRecorder* recorder, bool trust_listings) {
  struct Pending {
    File file;
    std::string unfinished;  // the name a new file is written under
    bool placed = false;     // a new file that has its name already
  };
  // A failure drops every file written here: run while the failure passes,
  // the Files' destructors drop what they hold rather than keep it, and new
  // files that already took their names give them up.
  struct DropUnfinished {
    Disk& disk;
    std::vector<Pending> pending;
    const std::vector<OutputFile>& files;
    bool done = false;
    ~DropUnfinished() {
      if (done) return;
      for (size_t i = 0; i < pending.size(); ++i) {
        Pending& p = pending[i];
        { File dropped = std::move(p.file); }
        const std::string* left = p.placed ? &files[i].path
                                           : (p.unfinished.empty() ? nullptr : &p.unfinished);
        if (!left) continue;
        try {
          FileInfo info;
          if (disk.file_info(*left, &info)) disk.remove_file(*left);
        } catch (const Failure&) {
        }
      }
    }
  } guard{disk, {}, files};
  guard.pending.reserve(files.size());
  for (const OutputFile& output : files) {
    Pending& p = guard.pending.emplace_back();
    if ((trust_listings && disk.listed_absent(output.path)) || !disk.entry_exists(output.path)) {
      if (recorder) recorder->before_write(output.path);
      const std::string dir = parent_directory_of(output.path);
      p.unfinished = (dir == "." ? std::string() : dir + "/") + unfinished_file_prefix +
                     base_name_of(output.path) + ".new";
      p.file = disk.open_file(p.unfinished, binary ? "wb" : "w");
    } else {
      p.file = open_for_writing(disk, output.path, binary, recorder);
    }
    p.file.write_through(output.bytes);
  }
  // The new files first: complete on the disk before any file takes its
  // name, and a replaced one (which takes its name as it closes) last.
  for (Pending& p : guard.pending) {
    if (!p.unfinished.empty()) p.file.close();
  }
  for (size_t i = 0; i < files.size(); ++i) {
    Pending& p = guard.pending[i];
    if (p.unfinished.empty()) continue;
    disk.rename_over(p.unfinished, files[i].path);
    p.unfinished.clear();
    p.placed = true;
  }
  for (Pending& p : guard.pending) p.file.close();
  guard.done = true;
}

// The same over the real disk, for writes outside the installer.

bool links_out_of_game(std::string_view path) {
  RealDisk disk;
  return links_out_of_game(disk, path);
}

File open_for_writing(std::string_view path, bool binary, WriteRecorder* recorder,
                      bool trust_listings) {
  RealDisk disk;
  return open_for_writing(disk, path, binary, recorder, trust_listings);
}

void write_file_durably(std::string_view path, std::string_view bytes, bool binary) {
  RealDisk disk;
  write_file_durably(disk, path, bytes, binary);
}

void write_file_durably(std::string_view path, bool binary,
                        const std::function<void(File& out)>& write) {
  RealDisk disk;
  write_file_durably(disk, path, binary, write);
}

void remove_unfinished_files(std::string_view dir) {
  RealDisk disk;
  remove_unfinished_files(disk, dir);
}

void write_whole_file(std::string_view path, std::string_view bytes, bool binary,
                      WriteRecorder* recorder) {
  RealDisk disk;
  write_whole_file(disk, path, bytes, binary, recorder);
}

void write_output_files(const std::vector<OutputFile>& files, bool binary, WriteRecorder* recorder,
                        bool trust_listings) {
  RealDisk disk;
  write_output_files(disk, files, binary, recorder, trust_listings);
}

}  // namespace ulvas
