/*
 * Gives the tests one interface to process, environment and file system features that differ
 * between Windows and POSIX systems. Each function chooses its branch when compiled.
 * kill_this_process() and was_killed() belong together: the status one produces is the status the
 * other looks for.
 */
#include "support/platform.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace ulvas::test_platform {

void set_environment(const std::string& name, const char* value) {
#ifdef _WIN32
  // An empty value removes the variable.
  _putenv_s(name.c_str(), value ? value : "");
#else
  if (value) {
    // The 1 lets the new value replace an existing one. An empty value sets an empty variable
    // here, while on Windows it removes it.
    setenv(name.c_str(), value, 1);
  } else {
    unsetenv(name.c_str());
  }
#endif
}

const char* temporary_directory_variable() {
#ifdef _WIN32
  return "TMP";
#else
  return "TMPDIR";
#endif
}

std::string make_temporary_directory(std::string_view prefix) {
  std::filesystem::path base = std::filesystem::temp_directory_path();
  std::mt19937 random(std::random_device{}());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate =
        base / (std::string(prefix) + "-" + std::to_string(random() % 1000000000));
    std::error_code error;
    // create_directory() returns false for a name that exists, so only a directory made by this
    // call is returned. Other errors also lead to a new attempt, and the exception comes after 100
    // of them.
    if (std::filesystem::create_directory(candidate, error)) return candidate.generic_string();
  }
  throw std::runtime_error("cannot make a directory in " + base.string());
}

std::FILE* open_temporary_stream() {
#ifdef _WIN32
  char dir[MAX_PATH + 1];
  char name[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof dir, dir);
  // GetTempFileNameA with 0 creates the file to reserve its name. A path length above MAX_PATH
  // means that the buffer was too small.
  if (n == 0 || n > MAX_PATH || GetTempFileNameA(dir, "ult", 0, name) == 0) return nullptr;
  HANDLE handle =
      CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // Delete-on-close never took effect, so the reserved file must be removed by hand.
    DeleteFileA(name);
    return nullptr;
  }
  // On success the descriptor owns the handle. Hence a failure here closes the handle, and a later
  // one closes only the descriptor.
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "w+b");
  if (!file) _close(fd);
  return file;
#else
  return std::tmpfile();
#endif
}

bool is_superuser() {
#ifdef _WIN32
  return false;  // read-only files stay read-only for administrators too
#else
  return geteuid() == 0;
#endif
}

void kill_this_process() {
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), 9);
#else
  std::raise(SIGKILL);
#endif
  // Keeps the [[noreturn]] promise should the call above ever return.
  std::abort();  // not reached
}

bool was_killed(int exit_status) {
#ifdef _WIN32
  return exit_status == 9;
#else
  // The signal number has a meaning only when a signal ended the process, so that is tested first.
  return WIFSIGNALED(exit_status) && WTERMSIG(exit_status) == SIGKILL;
#endif
}

bool make_symbolic_link(const std::string& target, const std::string& path) {
#ifdef _WIN32
  std::string windows_target = target;
  for (char& c : windows_target) {
    if (c == '/') c = '\\';
  }
  constexpr DWORD kAllowUnprivileged = 0x2;
  // Windows versions that do not know the flag reject it, so a second try goes without it.
  if (!CreateSymbolicLinkA(path.c_str(), windows_target.c_str(), kAllowUnprivileged) &&
      !CreateSymbolicLinkA(path.c_str(), windows_target.c_str(), 0))
    return false;
  // Success is checked on the disk, since the call can report a link that was not made.
  return is_symbolic_link(path);
#else
  return symlink(target.c_str(), path.c_str()) == 0;
#endif
}

bool is_symbolic_link(const std::string& path) {
#ifdef _WIN32
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
  struct stat info;
  // lstat looks at the link itself, so a link whose target is missing counts too.
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
#endif
}

std::string text_line_ends(std::string text) {
#ifdef _WIN32
  size_t out = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Drops a CR only when an LF follows, compacting in place: "a\r\nb" becomes "a\nb" and shrinks
    // from 4 to 3. A lone CR stays.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    text[out++] = text[i];
  }
  text.resize(out);
#endif
  return text;
}

std::string as_compared(const std::string& path, std::string bytes) {
#ifdef _WIN32
  // Stopping at separators too keeps a dot in a directory name from counting: "x.d/file" has no
  // extension.
  size_t dot = path.find_last_of("./\\");
  if (dot == std::string::npos || path[dot] != '.') return bytes;
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == "d" || extension == "tra" || extension == "log" || extension == "txt" ||
      extension == "debug" || extension == "baf")
    return text_line_ends(std::move(bytes));
#else
  (void)path;
#endif
  return bytes;
}

}  // namespace ulvas::test_platform
