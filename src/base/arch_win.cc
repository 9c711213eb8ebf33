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
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <random>
#include <unordered_map>
#include <vector>

#include "base/arch_fault.h"
#include "base/failure.h"
#include "base/util.h"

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

// The exit code of a process the fault injection ends: Windows has no
// signals, and 9 is the number of the POSIX signal that stands for it.
constexpr UINT kFaultKillExitCode = 9;

// Sets or clears the read-only attribute, the one permission Windows keeps
// for a file; the Windows error code, or 0.
DWORD set_writable(const std::string& real, bool writable) {
  DWORD attributes = GetFileAttributesA(real.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError();
  if (writable) {
    attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  } else {
    attributes |= FILE_ATTRIBUTE_READONLY;
  }
  // A file with no other attribute left must say so.
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  return SetFileAttributesA(real.c_str(), attributes) ? 0 : GetLastError();
}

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
  if (keep && error == 0 && !fault_allows(true, replacement.target)) error = errno_of(ERROR_DISK_FULL);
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

std::string same_file_key(std::string_view path) { return normalised_path(path); }

std::string spelling_on_disk(std::string_view path) {
  std::string slashed = native_path(path);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(slashed.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return slashed;
  FindClose(search);
  const size_t slash = slashed.find_last_of('/');
  return (slash == std::string::npos ? std::string() : slashed.substr(0, slash + 1)) +
         found.cFileName;
}

// The file systems ignore case: no two names differ only in it.
bool spelled_ambiguously(std::string_view) { return false; }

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

bool listed_absent(std::string_view) {
  // No listings are kept here: the file system is always asked.
  return false;
}

int64_t read_at(std::FILE* file, int64_t offset, char* out, size_t size) {
  // Through the stream, which is put back where it was.
  const int64_t at = _ftelli64(file);
  if (at < 0 || _fseeki64(file, offset, SEEK_SET) != 0) return -1;
  size_t done = 0;
  while (done < size) {
    const size_t n = std::fread(out + done, 1, size - done, file);
    if (n == 0) break;
    done += n;
  }
  const bool failed = done < size && std::ferror(file);
  if (_fseeki64(file, at, SEEK_SET) != 0 || failed) return -1;
  return static_cast<int64_t>(done);
}

bool entry_exists(std::string_view path) {
  // The attributes of a link are its own: a link that leads nowhere exists.
  return GetFileAttributesA(native_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool file_may_be_written(std::string_view path) {
  return _access(native_path(path).c_str(), 2) == 0;
}

bool file_may_be_read(std::string_view path) {
  // The C library's access() says only whether the file exists here: an
  // open for reading asks the system itself.
  HANDLE handle = CreateFileA(native_path(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

std::FILE* open_file(std::string_view path, const char* mode) {
  std::string real = native_path(path);
  bool creates = mode[0] == 'w' || mode[0] == 'a';
  if (creates) before_file_system_change(path, true);
  int error = 0;
  std::FILE* file = open_stream(real, mode, &error);
  if (!file) fail_sys(path, error);
  // Outputs are written in many small pieces (a D file state by state).
  if (creates) std::setvbuf(file, nullptr, _IOFBF, kWriteBufferSize);
  return file;
}

void make_directory(std::string_view path, unsigned) {
  before_file_system_change(path, true);
  std::string real = native_path(path);
  while (real.size() > 1 && real.back() == '/' && !(real.size() == 3 && real[1] == ':'))
    real.pop_back();
  if (!CreateDirectoryA(real.c_str(), nullptr)) fail_sys(path, errno_of(GetLastError()));
}

void remove_file(std::string_view path) {
  before_file_system_change(path, false);
  if (!DeleteFileA(native_path(path).c_str())) fail_sys(path, errno_of(GetLastError()));
}

void remove_directory(std::string_view path) {
  before_file_system_change(path, false);
  if (!RemoveDirectoryA(native_path(path).c_str())) fail_sys(path, errno_of(GetLastError()));
}

void change_mode(std::string_view path, unsigned mode) {
  before_file_system_change(path, false);
  // Windows keeps one permission: whether the file may be written.
  if (DWORD error = set_writable(native_path(path), (mode & 0200) != 0))
    fail_sys(path, errno_of(error));
}

int64_t link_count(std::string_view path) {
  HANDLE handle = CreateFileA(native_path(path).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(handle, &info);
  CloseHandle(handle);
  return known ? static_cast<int64_t>(info.nNumberOfLinks) : 1;
}

bool file_mode(std::string_view path, unsigned* mode) {
  DWORD attributes = GetFileAttributesA(native_path(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // The read-only attribute is the file's one permission; the other bits
  // are those a file made under the usual POSIX umask has, so that records
  // of modes read alike on both systems.
  const bool read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    *mode = read_only ? 0555 : 0755;
  } else {
    *mode = read_only ? 0444 : 0644;
  }
  return true;
}

void rename_over(std::string_view from, std::string_view to) {
  before_file_system_change(to, true);
  // Write-through: the rename is on the disk when the call returns.
  if (!MoveFileExA(native_path(from).c_str(), native_path(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    fail_sys(to, errno_of(GetLastError()));
}

// One after the other, in order.
std::vector<std::string> remove_files(const std::vector<std::string>& paths) {
  std::vector<std::string> failures(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    try {
      remove_file(paths[i]);
    } catch (const Failure& failure) {
      failures[i] = failure.text();
    }
  }
  return failures;
}

// Links would need the owners and the same-file test done through handles;
// the restore copies instead, as it does on file systems without links.
bool replace_with_link(std::string_view, std::string_view) { return false; }

void sync_files(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  before_file_system_change(paths.front(), false);
  // FlushFileBuffers of a whole volume needs an administrator: each file is
  // flushed, through a handle open for writing as the call requires.
  for (const std::string& path : paths) {
    const std::string real = native_path(path);
    auto open = [&real] {
      return CreateFileA(real.c_str(), GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE handle = open();
    DWORD error = handle == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    // A read-only file (a restored one, one a component wrote and gave its
    // mode back) cannot be opened for writing: it is made writable for the
    // flush and read-only again after it.
    bool made_writable = false;
    if (error == ERROR_ACCESS_DENIED) {
      const DWORD attributes = GetFileAttributesA(real.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
          set_writable(real, true) == 0) {
        made_writable = true;
        handle = open();
        error = handle == INVALID_HANDLE_VALUE ? GetLastError() : 0;
      }
    }
    if (handle != INVALID_HANDLE_VALUE) {
      error = FlushFileBuffers(handle) ? 0 : GetLastError();
      CloseHandle(handle);
    }
    if (made_writable) {
      const DWORD restored = set_writable(real, false);
      if (error == 0) error = restored;
    }
    if (error != 0) fail_sys(path, errno_of(error));
    if (DiskWatch* watch = disk_watch()) watch->synced_file(path);
  }
}

void sync_directory(std::string_view path) {
  // Counted like the POSIX form, so that a fault plan meets the same
  // operations. Windows has no call that makes a directory's entries
  // durable on their own (FlushFileBuffers is for files and volumes); the
  // renames that must be durable are made write-through (rename_over and
  // the replacement of a file), and the file system journals its directory
  // changes itself.
  before_file_system_change(path, false);
  if (DiskWatch* watch = disk_watch()) watch->synced_directory(path);
}

namespace {

// The part of a reparse point's data that a symbolic link has (the
// REPARSE_DATA_BUFFER of the driver kit, which the ordinary headers lack).
struct SymbolicLinkReparseData {
  DWORD tag;
  WORD data_length;
  WORD reserved;
  WORD substitute_name_offset;
  WORD substitute_name_length;
  WORD print_name_offset;
  WORD print_name_length;
  ULONG flags;
  WCHAR path_buffer[1];
};

std::string narrow(const WCHAR* text, size_t length) {
  if (length == 0) return std::string();
  int n = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0, nullptr,
                              nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

bool symbolic_link_target(std::string_view path, std::string* target) {
  std::string real = native_path(path);
  DWORD attributes = GetFileAttributesA(real.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return false;
  HANDLE handle = CreateFileA(real.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  std::vector<char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD size = 0;
  BOOL read = DeviceIoControl(handle, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                              static_cast<DWORD>(buffer.size()), &size, nullptr);
  CloseHandle(handle);
  if (!read || size < offsetof(SymbolicLinkReparseData, path_buffer)) return false;
  const auto* data = reinterpret_cast<const SymbolicLinkReparseData*>(buffer.data());
  // Other reparse points (junctions, files kept in the cloud) are not links
  // to a file.
  if (data->tag != IO_REPARSE_TAG_SYMLINK) return false;
  const WCHAR* names = data->path_buffer;
  // The name as it was given is the print name; the substitute name is the
  // system's form of it ("\??\C:\...").
  std::string name = narrow(names + data->print_name_offset / sizeof(WCHAR),
                            data->print_name_length / sizeof(WCHAR));
  if (name.empty()) {
    name = narrow(names + data->substitute_name_offset / sizeof(WCHAR),
                  data->substitute_name_length / sizeof(WCHAR));
    if (name.rfind("\\??\\", 0) == 0) name.erase(0, 4);
  }
  *target = name;
  return true;
}

void make_symbolic_link(std::string_view target, std::string_view path) {
  before_file_system_change(path, true);
  std::string real = native_path(path);
  std::string to(target);
  // A link to a directory says so; a relative target is read from the
  // link's own directory.
  std::string seen_from = to;
  const bool absolute =
      (to.size() >= 2 && to[1] == ':') || (!to.empty() && (to[0] == '/' || to[0] == '\\'));
  if (!absolute) {
    std::string dir, name;
    split_last(real, &dir, &name);
    seen_from = dir + "/" + to;
  }
  DWORD target_attributes = GetFileAttributesA(seen_from.c_str());
  DWORD flags = target_attributes != INVALID_FILE_ATTRIBUTES &&
                        (target_attributes & FILE_ATTRIBUTE_DIRECTORY)
                    ? SYMBOLIC_LINK_FLAG_DIRECTORY
                    : 0;
  // Without administrator rights links can be made only in developer mode,
  // and only with this flag, which older systems refuse as unknown.
  constexpr DWORD kAllowUnprivileged = 0x2;
  for (char& c : to) {
    if (c == '/') c = '\\';
  }
  if (!CreateSymbolicLinkA(real.c_str(), to.c_str(), flags | kAllowUnprivileged)) {
    DWORD error = GetLastError();
    if (error != ERROR_INVALID_PARAMETER || !CreateSymbolicLinkA(real.c_str(), to.c_str(), flags))
      fail_sys(path, errno_of(error == ERROR_INVALID_PARAMETER ? GetLastError() : error));
  }
  // Some systems (wine among them) report success without making a link.
  std::string made;
  if (!symbolic_link_target(path, &made)) fail_sys(path, ENOSYS);
}

std::string resolved_path(std::string_view path) {
  std::string real = native_path(path);
  if (real.empty()) real = ".";
  HANDLE handle =
      CreateFileA(real.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::string();
  std::vector<char> buffer(MAX_PATH + 1);
  DWORD n = GetFinalPathNameByHandleA(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n >= buffer.size()) {
    buffer.resize(n + 1);
    n = GetFinalPathNameByHandleA(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  CloseHandle(handle);
  if (n == 0 || n >= buffer.size()) return std::string();
  std::string out(buffer.data(), n);
  // "\\?\C:\..." for a drive, "\\?\UNC\server\share\..." for a network
  // share: the usual forms, with "/" between components.
  if (out.rfind("\\\\?\\UNC\\", 0) == 0) {
    out = "\\\\" + out.substr(8);
  } else if (out.rfind("\\\\?\\", 0) == 0) {
    out.erase(0, 4);
  }
  return native_path(out);
}

DirectoryLock& DirectoryLock::operator=(DirectoryLock&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

DirectoryLock::~DirectoryLock() {
  if (handle_ >= 0) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

DirectoryLock DirectoryLock::try_lock(std::string_view dir) {
  // The lock is a handle of the directory itself that asks to add files to
  // it (FILE_WRITE_DATA) and shares that right with nobody: a second such
  // open fails with a sharing violation while the first handle lives.
  // Byte-range locks (LockFileEx) would be the other way, but a directory
  // has no bytes to lock (the call refuses a directory handle), and a lock
  // file would leave a file in the game. Everything else still works: the
  // handle shares reading (listings, the current directory of programs that
  // run in the game) and deletion, and files inside are opened by their own
  // handles. The system closes every handle of a process that ends in any
  // way, so a killed run leaves no stale lock; the handle is not inherited
  // by the commands a run starts.
  std::string real = native_path(dir);
  if (real.empty()) real = ".";
  HANDLE handle = CreateFileA(real.c_str(), FILE_WRITE_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  DirectoryLock lock;
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) return lock;
    fail_sys(dir, errno_of(error));
  }
  lock.handle_ = reinterpret_cast<std::intptr_t>(handle);
  return lock;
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

// cmd.exe takes the command as it is in either form.
int run_command_as_written(const std::string& command) { return run_command(command); }

namespace {

// A command line that hands each argument to the program as it is, by the
// quoting rules the C runtime uses to split it again: an argument with a
// space, a tab or a quote (or an empty one) is quoted, a quote in it is
// escaped, and backslashes are doubled where a quote follows them.
std::string quoted_command_line(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& arg : argv) {
    if (!line.empty()) line += ' ';
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
      line += arg;
      continue;
    }
    line += '"';
    size_t backslashes = 0;
    for (char c : arg) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
      backslashes = 0;
      line += c;
    }
    line.append(2 * backslashes, '\\');
    line += '"';
  }
  return line;
}

bool is_regular_file(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

// A name without an extension is tried with each extension of PATHEXT, as
// the command interpreter does; the current directory is searched only when
// PATH names it.
std::string find_program_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr || name.empty() || name.find_first_of("/\\:") != std::string_view::npos) {
    return {};
  }
  // A name with an extension is looked for as it is; one without only with
  // the extensions of programs.
  std::vector<std::string> extensions;
  if (name.find('.') != std::string_view::npos) {
    extensions.emplace_back();
  } else {
    const char* pathext = std::getenv("PATHEXT");
    std::string_view list = pathext && *pathext ? pathext : ".COM;.EXE;.BAT;.CMD";
    for (;;) {
      size_t semicolon = list.find(';');
      if (semicolon != 0 && !list.empty()) extensions.emplace_back(list.substr(0, semicolon));
      if (semicolon == std::string_view::npos) break;
      list.remove_prefix(semicolon + 1);
    }
  }
  std::string_view dirs(path);
  for (;;) {
    size_t semicolon = dirs.find(';');
    std::string_view dir = dirs.substr(0, semicolon);
    if (!dir.empty()) {
      std::string base = std::string(dir);
      if (base.back() != '\\' && base.back() != '/') base += '\\';
      base += name;
      for (const std::string& extension : extensions) {
        if (is_regular_file(base + extension)) return base + extension;
      }
    }
    if (semicolon == std::string_view::npos) return {};
    dirs.remove_prefix(semicolon + 1);
  }
}

int run_program_and_wait(const std::string& path, const std::vector<std::string>& argv) {
  std::fflush(nullptr);
  std::string line = quoted_command_line(argv);
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return -1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  BOOL got = GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return got ? static_cast<int>(code) : -1;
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

void end_process_as_killed() {
  TerminateProcess(GetCurrentProcess(), kFaultKillExitCode);
  std::abort();  // TerminateProcess of the own process does not return
}

}  // namespace ulvas

namespace ulvas {

int File::finish(bool keep) {
  if (writer_) return finish_writer(keep);
  std::FILE* file = file_;
  file_ = nullptr;
  int error = finish_file(file, keep);
  if (mode_after_close_ >= 0) {
    // Also after a failed write: the file keeps the mode it had.
    set_writable(native_path(path_), (mode_after_close_ & 0200) != 0);
    mode_after_close_ = -1;
  }
  return error;
}

std::FILE* open_replacing_file(std::string_view path, const char* mode) {
  std::string real = native_path(path);
  // A file with a second name (a hard link) is never written in place: that
  // would change the other name's file too. New, empty, read-only or special
  // files are written in place.
  HANDLE handle =
      CreateFileA(real.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return open_file(path, mode);
  BY_HANDLE_FILE_INFORMATION old;
  const bool known = GetFileInformationByHandle(handle, &old);
  const bool linked = known && old.nNumberOfLinks > 1 &&
                      !(old.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY |
                                                FILE_ATTRIBUTE_REPARSE_POINT |
                                                FILE_ATTRIBUTE_DEVICE));
  bool in_place = !known ||
                  (old.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY |
                                           FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) ||
                  (old.nFileSizeHigh == 0 && old.nFileSizeLow == 0);
  CloseHandle(handle);
  if (in_place && !linked) return open_file(path, mode);
  before_file_system_change(path, true);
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
      // A directory that takes no new file: write the old file in place,
      // unless it has a second name.
      if (linked) fail_sys(path, error);
      break;
    }
    std::setvbuf(file, nullptr, _IOFBF, kWriteBufferSize);
    replacements()[file] = Replacement{temporary, real};
    return file;
  }
  if (linked) fail_sys(path, EEXIST);
  return open_file(path, mode);
}

void File::write_through(std::string_view bytes) {
  if (writer_) return writer_->write(bytes);
  // Through the stream: a text-mode stream turns line ends into CR LF.
  write(bytes);
}

void File::sync() {
  if (writer_) return writer_->sync();
  if (!file_) return;
  flush();
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_)));
  if (handle == INVALID_HANDLE_VALUE || !FlushFileBuffers(handle))
    fail_sys(path_, errno_of(GetLastError()));
  if (DiskWatch* watch = disk_watch()) watch->synced_file(path_);
}

char* allocate_large_block(size_t size) {
  // Large pages need a privilege users rarely have: ordinary committed
  // pages, zeroed by the system.
  void* data = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!data) throw std::bad_alloc();
  return static_cast<char*>(data);
}

void free_large_block(char* data, size_t) { VirtualFree(data, 0, MEM_RELEASE); }

std::string File::read_rest(bool text_mode) {
  if (writer_) throw Failure::sys_error(path_ + ": file is not open for reading");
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

std::optional<std::string> convert_code_page(std::string_view text, unsigned from, unsigned to) {
  if (text.empty()) return std::string();
  if (text.size() > INT_MAX / 4) return std::nullopt;
  const int in_size = static_cast<int>(text.size());
  int wide_size = MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, text.data(), in_size, nullptr, 0);
  if (wide_size <= 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(wide_size), L'\0');
  MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, text.data(), in_size, wide.data(), wide_size);
  // A character the target lacks fails rather than becoming a stand-in.
  BOOL defaulted = FALSE;
  const bool utf8 = to == kUtf8CodePage;
  DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  int out_size = WideCharToMultiByte(to, flags, wide.data(), wide_size, nullptr, 0, nullptr,
                                     utf8 ? nullptr : &defaulted);
  if (out_size <= 0 || defaulted) return std::nullopt;
  std::string out(static_cast<size_t>(out_size), '\0');
  WideCharToMultiByte(to, flags, wide.data(), wide_size, out.data(), out_size, nullptr, nullptr);
  return out;
}

}  // namespace ulvas
