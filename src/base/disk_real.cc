/*
 * Hands the disk operations to the platform functions and adds two things of its own: a read loop
 * that insists on the full size, and a record of what was written. Opening a file for writing or
 * renaming one into place notes the path through written, and sync_written later adds the noted
 * places to the paths its caller names and empties the record. Linux notes folders, since one sync
 * there covers a whole file system; other systems note single files. The record is plain member
 * state without a lock.
 */
#include "base/disk_real.h"

#include <cstring>

#include "base/failure.h"
#include "base/format.h"

namespace ulvas {

bool RealDisk::file_info(std::string_view path, FileInfo* info) {
  // The ulvas:: qualifier is needed here and in the other forwarders: inside the class the bare
  // name finds the member itself, not the platform function.
  return ulvas::file_info(path, info);
}
bool RealDisk::entry_exists(std::string_view path) { return ulvas::entry_exists(path); }
bool RealDisk::listed_absent(std::string_view path) { return ulvas::listed_absent(path); }
std::vector<std::string> RealDisk::list_directory(std::string_view path) {
  return ulvas::list_directory(path);
}
bool RealDisk::file_mode(std::string_view path, unsigned* mode) {
  return ulvas::file_mode(path, mode);
}
int64_t RealDisk::link_count(std::string_view path) { return ulvas::link_count(path); }
bool RealDisk::file_may_be_written(std::string_view path) {
  return ulvas::file_may_be_written(path);
}
bool RealDisk::file_may_be_read(std::string_view path) { return ulvas::file_may_be_read(path); }
bool RealDisk::symbolic_link_target(std::string_view path, std::string* target) {
  return ulvas::symbolic_link_target(path, target);
}
std::string RealDisk::resolved_path(std::string_view path) { return ulvas::resolved_path(path); }
std::string RealDisk::native_path(std::string_view path) { return ulvas::native_path(path); }
bool RealDisk::spelled_ambiguously(std::string_view path) {
  return ulvas::spelled_ambiguously(path);
}
std::string RealDisk::same_file_key(std::string_view path) { return ulvas::same_file_key(path); }
std::string RealDisk::spelling_on_disk(std::string_view path) {
  return ulvas::spelling_on_disk(path);
}
void RealDisk::forget_listings() { forget_directory_listings(); }

std::string RealDisk::read_file(std::string_view path, int64_t size) {
  File file = File::open(path, "rb");
  std::string bytes(static_cast<size_t>(size), '\0');
  size_t done = 0;
  // fread may deliver less than asked, so the loop goes on from `done` until the buffer is full.
  // With size 10 and a file of 6 bytes, the first call gives 6, the next 0, and the failure says 6
  // of 10. A longer file is cut at `size`; size 0 opens the file but reads nothing.
  while (done < bytes.size()) {
    size_t n = std::fread(bytes.data() + done, 1, bytes.size() - done, file.get());
    if (n == 0) fail(format("read %d of %d bytes from [%s]", done, size, path));
    done += n;
  }
  file.close();
  return bytes;
}

FileImage RealDisk::read_image(std::string_view path, int64_t size) {
  return FileImage::of_file(path, size);
}

std::string RealDisk::read_text(std::string_view path) { return read_text_file(path); }

File RealDisk::open_file(std::string_view path, const char* mode) {
  File file(ulvas::open_file(path, mode), std::string(path));
  // Any mode containing 'r' goes unnoted. Noting comes after the open, so an open that throws
  // leaves no trace in the record.
  if (std::strchr(mode, 'r') == nullptr) written(path);
  return file;
}

File RealDisk::open_replacing_file(std::string_view path, const char* mode) {
  File file(ulvas::open_replacing_file(path, mode), std::string(path));
  // Notes the final name, although the new contents take that name only when the File is closed;
  // sync_written looks the path up at its own time.
  written(path);
  return file;
}

void RealDisk::make_directory(std::string_view path, unsigned mode) {
  ulvas::make_directory(path, mode);
}
void RealDisk::remove_file(std::string_view path) { ulvas::remove_file(path); }
std::vector<std::string> RealDisk::remove_files(const std::vector<std::string>& paths) {
  return ulvas::remove_files(paths);
}
void RealDisk::remove_directory(std::string_view path) { ulvas::remove_directory(path); }
void RealDisk::change_mode(std::string_view path, unsigned mode) { ulvas::change_mode(path, mode); }
void RealDisk::rename_over(std::string_view from, std::string_view to) {
  ulvas::rename_over(from, to);
  // Only the new name is noted. An older note of `from` may remain, and sync_written passes over
  // it when nothing is there any more.
  written(to);
}
bool RealDisk::replace_with_link(std::string_view from, std::string_view to) {
  return ulvas::replace_with_link(from, to);
}
void RealDisk::make_symbolic_link(std::string_view target, std::string_view path) {
  ulvas::make_symbolic_link(target, path);
}

void RealDisk::sync_directory(std::string_view path) { ulvas::sync_directory(path); }
void RealDisk::sync_files(const std::vector<std::string>& paths) { ulvas::sync_files(paths); }

#ifdef __linux__

void RealDisk::written(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  // A bare name such as "a.txt" belongs to the current folder ".". For "/a.txt" the slash is at 0
  // and one character is kept, giving "/" rather than an empty path; "x/a.txt" gives "x".
  if (slash == std::string_view::npos) written_folders_.emplace(".");
  else written_folders_.emplace(path.substr(0, slash == 0 ? 1 : slash));
}

void RealDisk::sync_written(const std::vector<std::string>& paths) {
  // sync_files makes one syncfs per file system: the folders written into
  // add theirs, for a game whose backup folder is on another one.
  std::vector<std::string> all = paths;
  for (const std::string& folder : written_folders_) {
    // A folder may have been removed since it was noted.
    if (ulvas::entry_exists(folder)) all.push_back(folder);
  }
  written_folders_.clear();
  ulvas::sync_files(all);
}

#else

void RealDisk::written(std::string_view path) {
  // The insert succeeds only for a key not seen yet, so a file written repeatedly, or under
  // several spellings, is listed once, as first spelled.
  if (written_keys_.insert(ulvas::same_file_key(path)).second) written_.emplace_back(path);
}

void RealDisk::sync_written(const std::vector<std::string>& paths) {
  // One call, so that a fault plan counts one change as on Linux; a file
  // written and then removed or renamed away has nothing left to sync.
  std::vector<std::string> all = paths;
  std::unordered_set<std::string> keys;
  // Seeding the keys with the caller's paths keeps a file that is both named and noted from being
  // synced twice.
  for (const std::string& path : paths) keys.insert(ulvas::same_file_key(path));
  for (const std::string& path : written_) {
    FileInfo info;
    if (keys.insert(ulvas::same_file_key(path)).second && ulvas::file_info(path, &info) &&
        info.is_regular)
      all.push_back(path);
  }
  ulvas::sync_files(all);
  // The record is emptied only after the sync, so a sync that throws keeps the notes for the next
  // call.
  written_.clear();
  written_keys_.clear();
}

#endif

}  // namespace ulvas
