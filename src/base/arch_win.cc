// The platform layer on Windows (built instead of arch.cc there). The file
// system already ignores case, so paths are used as given and no directory
// listings are kept; text mode is the C library's own (CR LF line ends on
// writing); commands run through cmd.exe.
#include "base/arch.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <random>
#include <unordered_map>
#include <vector>

#include "base/failure.h"

namespace ulvas {
namespace {

// The C library's error number for a Windows error code, so that failures
// read like those of the C library's own calls.
int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_DIRECTORY:
    case ERROR_INVALID_NAME:
      return EINVAL;
    default:
      return EIO;
  }
}

// Splits a path into its directory and last name.
void split_last(const std::string& path, std::string* dir, std::string* name) {
  size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) {
    size_t colon = path.size() >= 2 && path[1] == ':' ? 2 : 0;  // "C:name"
    *dir = path.substr(0, colon);
    if (dir->empty()) *dir = ".";
    *name = path.substr(colon);
  } else {
    *dir = path.substr(0, slash == 0 || (slash == 2 && path[1] == ':') ? slash + 1 : slash);
    *name = path.substr(slash + 1);
  }
}

std::vector<std::string>& temporary_files() {
  // Process-level: the files the exit hook deletes.
  static std::vector<std::string> files;
  return files;
}

const auto program_start = std::chrono::steady_clock::now();

constexpr size_t kWriteBufferSize = 64 * 1024;

// Files opened by open_replacing_file: the stream writes a new file beside
// the existing one, which it replaces only once everything is written.
struct Replacement {
  std::string temporary;
  std::string target;
};

std::unordered_map<std::FILE*, Replacement>& replacements() {
  // Process-level: keyed by the platform's open streams, which are the
  // process's own.
  static std::unordered_map<std::FILE*, Replacement> table;
  return table;
}

// Closes `file`; a replacement then takes its target's place when `keep`
// holds and the close succeeded, and is deleted otherwise (the target stays
// as it was). Returns 0 or the errno of the failure.
int finish_file(std::FILE* file, bool keep) {
  auto it = replacements().find(file);
  if (it == replacements().end()) return std::fclose(file) == 0 ? 0 : (errno ? errno : EIO);
  Replacement replacement = std::move(it->second);
  replacements().erase(it);
  int error = std::fclose(file) == 0 ? 0 : (errno ? errno : EIO);
  if (keep && error == 0 &&
      !MoveFileExA(replacement.temporary.c_str(), replacement.target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    error = errno_of(GetLastError());
  if (!keep || error != 0) DeleteFileA(replacement.temporary.c_str());
  return error;
}

// Opens a file with an fopen mode ("x" for a new file only: fails with
// EEXIST when it exists) as a stream in text or binary mode as the mode
// says. The file is opened sharing deletion and renaming with others, as
// files are on POSIX systems: a file that this program still holds open
// (the UNINSTALL record of the component installed last, say) can be
// deleted or replaced, and goes once its last handle is closed. Returns
// nullptr with the errno of the failure in `error`.
std::FILE* open_stream(const std::string& path, const char* mode, int* error) {
  std::string fopen_mode;
  for (const char* c = mode; *c; ++c) {
    if (*c != 'x') fopen_mode += *c;
  }
  const bool update = fopen_mode.find('+') != std::string::npos;
  const bool exclusive = std::strchr(mode, 'x') != nullptr;
  DWORD access = 0, disposition = 0;
  int flags = fopen_mode.find('b') != std::string::npos ? _O_BINARY : _O_TEXT;
  switch (mode[0]) {
    case 'r':
      access = GENERIC_READ | (update ? GENERIC_WRITE : 0);
      disposition = OPEN_EXISTING;
      flags |= update ? _O_RDWR : _O_RDONLY;
      break;
    case 'w':
      access = GENERIC_WRITE | (update ? GENERIC_READ : 0);
      disposition = exclusive ? CREATE_NEW : CREATE_ALWAYS;
      flags |= update ? _O_RDWR : _O_WRONLY;
      break;
    case 'a':
      access = GENERIC_WRITE | (update ? GENERIC_READ : 0);
      disposition = exclusive ? CREATE_NEW : OPEN_ALWAYS;
      flags |= (update ? _O_RDWR : _O_WRONLY) | _O_APPEND;
      break;
    default:
      *error = EINVAL;
      return nullptr;
  }
  HANDLE handle = CreateFileA(path.c_str(), access,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = errno_of(GetLastError());
    return nullptr;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) {
    *error = errno ? errno : EMFILE;
    CloseHandle(handle);
    if (exclusive) DeleteFileA(path.c_str());
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, fopen_mode.c_str());
  if (!file) {
    *error = errno ? errno : EMFILE;
    _close(fd);
    if (exclusive) DeleteFileA(path.c_str());
  }
  return file;
}

}  // namespace

std::string native_path(std::string_view path) {
  // Both separators serve; "/" is what the rest of the program splits on.
  std::string slashed(path);
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  return slashed;
}

bool file_info(std::string_view path, FileInfo* info) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(native_path(path).c_str(), GetFileExInfoStandard, &data)) return false;
  info->is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info->is_regular = !info->is_directory && (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
  // A directory has no size here. It is given one block's, as POSIX systems
  // do: callers take a size of 0 for a missing or empty file, and a
  // directory in place of a backup copy must not pass for one (the game's
  // file would be deleted rather than restored).
  info->size = info->is_directory
                   ? 4096
                   : static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) |
                                          data.nFileSizeLow);
  return true;
}

bool file_may_be_written(std::string_view path) {
  return _access(native_path(path).c_str(), 2) == 0;
}

std::FILE* open_file(std::string_view path, const char* mode) {
  std::string real = native_path(path);
  bool creates = mode[0] == 'w' || mode[0] == 'a';
  int error = 0;
  std::FILE* file = open_stream(real, mode, &error);
  if (!file) fail_sys(path, error);
  // Outputs are written in many small pieces (a D file state by state).
  if (creates) std::setvbuf(file, nullptr, _IOFBF, kWriteBufferSize);
  return file;
}

void make_directory(std::string_view path, unsigned) {
  std::string real = native_path(path);
  while (real.size() > 1 && real.back() == '/' && !(real.size() == 3 && real[1] == ':'))
    real.pop_back();
  if (!CreateDirectoryA(real.c_str(), nullptr)) fail_sys(path, errno_of(GetLastError()));
}

void remove_file(std::string_view path) {
  if (!DeleteFileA(native_path(path).c_str())) fail_sys(path, errno_of(GetLastError()));
}

void remove_directory(std::string_view path) {
  if (!RemoveDirectoryA(native_path(path).c_str())) fail_sys(path, errno_of(GetLastError()));
}

void change_mode(std::string_view path, unsigned mode) {
  // Windows keeps one permission: whether the file may be written.
  std::string real = native_path(path);
  DWORD attributes = GetFileAttributesA(real.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) fail_sys(path, errno_of(GetLastError()));
  if (mode & 0200) {
    attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  } else {
    attributes |= FILE_ATTRIBUTE_READONLY;
  }
  if (!SetFileAttributesA(real.c_str(), attributes)) fail_sys(path, errno_of(GetLastError()));
}

std::vector<std::string> list_directory(std::string_view path) {
  std::string real = native_path(path);
  if (real.empty()) real = ".";
  if (real.back() != '/' && real.back() != ':') real += '/';
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA((real + "*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) fail_sys(path, errno_of(GetLastError()));
  std::vector<std::string> names;
  do {
    std::string name = entry.cFileName;
    if (name != "." && name != "..") names.push_back(std::move(name));
  } while (FindNextFileA(find, &entry));
  DWORD error = GetLastError();
  FindClose(find);
  if (error != ERROR_NO_MORE_FILES) fail_sys(path, errno_of(error));
  return names;
}

void forget_directory_listings() {}

int run_command(const std::string& command) {
  std::fflush(nullptr);
  // std::system runs the command through the command interpreter, cmd.exe,
  // which reads the backslashes as path separators.
  int status = std::system(command.c_str());
  return status == -1 ? -1 : status;
}

std::string temporary_directory() {
  char buffer[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof buffer, buffer);
  if (n == 0 || n > MAX_PATH) return ".";
  std::string dir = native_path(std::string_view(buffer, n));
  while (dir.size() > 3 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string make_temporary_file() {
  std::string dir = temporary_directory();
  char buffer[MAX_PATH + 1];
  // Makes the file, under a name no other file has.
  if (GetTempFileNameA(dir.c_str(), "ulv", 0, buffer) == 0)
    fail_sys(dir + "/ulv", errno_of(GetLastError()));
  std::string path(buffer);
  if (temporary_files().empty()) std::atexit(delete_temporary_files);
  temporary_files().push_back(path);
  return path;
}

void delete_temporary_files() {
  for (const std::string& path : temporary_files()) DeleteFileA(path.c_str());
  temporary_files().clear();
}

std::string read_console_line() {
  std::string line;
  if (!std::getline(std::cin, line)) throw Failure::end_of_file();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

int64_t elapsed_milliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               program_start)
      .count();
}

}  // namespace ulvas

namespace ulvas {

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (file_) finish_file(file_, true);
    file_ = other.file_;
    path_ = std::move(other.path_);
    other.file_ = nullptr;
  }
  return *this;
}

File::~File() {
  // Left open while a failure passes: whatever was written is incomplete.
  if (file_) finish_file(file_, std::uncaught_exceptions() == 0);
}

std::FILE* open_replacing_file(std::string_view path, const char* mode) {
  std::string real = native_path(path);
  // New, empty, linked, read-only or special files are written in place.
  HANDLE handle =
      CreateFileA(real.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return open_file(path, mode);
  BY_HANDLE_FILE_INFORMATION old;
  bool in_place = !GetFileInformationByHandle(handle, &old) ||
                  (old.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY |
                                           FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) ||
                  (old.nFileSizeHigh == 0 && old.nFileSizeLow == 0) || old.nNumberOfLinks > 1;
  CloseHandle(handle);
  if (in_place) return open_file(path, mode);
  std::string dir, name;
  split_last(real, &dir, &name);
  std::string prefix = dir;
  if (!prefix.empty() && prefix.back() != '/' && prefix.back() != ':') prefix += '/';
  std::mt19937 random(std::random_device{}() ^ GetCurrentProcessId());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, "%06x", static_cast<unsigned>(random() & 0xffffff));
    std::string temporary = prefix + ".ulvas-" + name + "-" + suffix;
    std::string new_mode = std::string(mode) + "x";
    int error = 0;
    std::FILE* file = open_stream(temporary, new_mode.c_str(), &error);
    if (!file) {
      if (error == EEXIST) continue;
      break;  // a directory that takes no new file: write the old file in place
    }
    std::setvbuf(file, nullptr, _IOFBF, kWriteBufferSize);
    replacements()[file] = Replacement{temporary, real};
    return file;
  }
  return open_file(path, mode);
}

File File::open(std::string_view path, const char* mode) {
  return File(open_file(path, mode), std::string(path));
}

void File::write(std::string_view bytes) {
  if (!file_) throw Failure::sys_error(path_ + ": file is closed");
  if (bytes.empty()) return;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) fail_sys(path_, errno);
}

void File::flush() {
  if (file_ && std::fflush(file_) != 0) fail_sys(path_, errno);
}

void File::close() {
  if (!file_) return;
  std::FILE* file = file_;
  file_ = nullptr;
  if (int error = finish_file(file, true)) fail_sys(path_, error);
}

std::string File::read_rest(bool text_mode) {
  if (!file_) throw Failure::sys_error(path_ + ": file is closed");
  std::string text;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, n);
  if (std::ferror(file_)) fail_sys(path_, errno ? errno : EIO);
  // A stream opened in text mode has dropped the CR of each CR LF already;
  // one opened in binary mode and read as text drops it here.
  if (text_mode && text.find('\r') != std::string::npos) {
    size_t out = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      text[out++] = text[i];
    }
    text.resize(out);
  }
  return text;
}

std::string read_text_file(std::string_view path) {
  // Read as bytes: the C library's text mode would also end the text at the
  // first Ctrl-Z.
  File file = File::open(path, "rb");
  std::string text = file.read_rest(true);
  file.close();
  return text;
}

}  // namespace ulvas
