#include "base/arch.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/arch_fault.h"
#include "base/case.h"
#include "base/failure.h"
#include "base/util.h"

namespace ulvas {
namespace {

// The names of a listing that share one upper-cased form: the first in
// listing order, which lookups resolve to, and how many there are.
struct CaseForm {
  std::string name;
  int count = 0;
};

// One kept directory listing: the real names, and for each upper-cased name
// the first real name with that form.
struct Listing {
  bool readable = false;
  std::unordered_map<std::string, std::string> exact;  // name -> name
  std::unordered_map<std::string, CaseForm> by_upper;  // NAME -> first name
};

class ListingCache {
 public:
  Listing& get(const std::string& dir) {
    auto it = listings_.find(dir);
    if (it != listings_.end()) return it->second;
    Listing& listing = listings_[dir];
    if (DIR* d = opendir(dir.c_str())) {
      listing.readable = true;
      while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        add(listing, name);
      }
      closedir(d);
    }
    return listing;
  }

  void added(const std::string& dir, const std::string& name) {
    auto it = listings_.find(dir);
    if (it != listings_.end() && it->second.readable) add(it->second, name);
  }

  // The name leaves the kept listing in place: rereading the directory on
  // every removal would make removing n files of one directory cost n
  // listings of it.
  void removed(const std::string& dir, const std::string& name) {
    listings_.erase(join(dir, name));  // a removed directory's own listing
    auto it = listings_.find(dir);
    if (it == listings_.end()) return;
    Listing& listing = it->second;
    if (!listing.exact.erase(name)) return;
    auto form = listing.by_upper.find(latin1_upper(name));
    if (form == listing.by_upper.end()) return;
    if (--form->second.count == 0) {
      listing.by_upper.erase(form);
    } else if (form->second.name == name) {
      // Another name of the same case form now comes first; which one is
      // the directory's order, so read it again (rare: names that differ
      // only in case).
      listings_.erase(it);
    }
  }

  void clear() { listings_.clear(); }

  static std::string join(const std::string& dir, const std::string& name) {
    if (dir == ".") return name;
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
  }

 private:
  static void add(Listing& listing, const std::string& name) {
    // A file written again over itself is no new name.
    if (!listing.exact.emplace(name, name).second) return;
    auto form = listing.by_upper.try_emplace(latin1_upper(name), CaseForm{name, 0}).first;
    ++form->second.count;
  }

  std::unordered_map<std::string, Listing> listings_;
};

ListingCache& cache() {
  // Process-level: the platform's view of the file system, shared by every
  // path lookup of the process.
  static ListingCache instance;
  return instance;
}

// Splits a resolved path into its directory and last name.
void split_last(const std::string& path, std::string* dir, std::string* name) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    *dir = ".";
    *name = path;
  } else if (slash == 0) {
    *dir = "/";
    *name = path.substr(1);
  } else {
    *dir = path.substr(0, slash);
    *name = path.substr(slash + 1);
  }
}

std::vector<std::string>& temporary_files() {
  // Process-level: the files the exit hook deletes.
  static std::vector<std::string> files;
  return files;
}

constexpr size_t kWriteBufferSize = 64 * 1024;

// The write buffers of streams this layer opened for writing. The C library
// of Linux takes the size given to setvbuf only together with a buffer (with
// none it keeps its own, of one disk block), so each stream gets one here,
// freed when the stream is closed.
std::unordered_map<std::FILE*, std::unique_ptr<char[]>>& write_buffers() {
  // Process-level: keyed by the platform's open streams, which are the
  // process's own.
  static std::unordered_map<std::FILE*, std::unique_ptr<char[]>> buffers;
  return buffers;
}

// Outputs are written in many small pieces (a D file state by state, an
// expanded archive a block at a time): the default buffer of one disk block
// costs a system call every few of them.
void give_write_buffer(std::FILE* file) {
  // Not zeroed: the stream writes it before it reads it.
  auto buffer = std::make_unique_for_overwrite<char[]>(kWriteBufferSize);
  if (std::setvbuf(file, buffer.get(), _IOFBF, kWriteBufferSize) == 0) {
    write_buffers()[file] = std::move(buffer);
  }
}

// fclose, then the stream's buffer goes.
int close_stream(std::FILE* file) {
  int result = std::fclose(file);
  write_buffers().erase(file);
  return result;
}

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
  if (it == replacements().end()) return close_stream(file) == 0 ? 0 : (errno ? errno : EIO);
  Replacement replacement = std::move(it->second);
  replacements().erase(it);
  int error = close_stream(file) == 0 ? 0 : (errno ? errno : EIO);
  if (keep && error == 0 && !fault_allows(true, replacement.target)) error = ENOSPC;
  if (keep && error == 0 && std::rename(replacement.temporary.c_str(), replacement.target.c_str()) != 0)
    error = errno;
  if (!keep || error != 0) unlink(replacement.temporary.c_str());
  return error;
}

}  // namespace

namespace {

// native_path, telling in `ambiguous` (when given) whether a component that
// does not exist as written matched several names that differ only in case.
std::string resolve_path(std::string_view path, bool* ambiguous) {
  std::string slashed(path);
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  if (slashed.empty()) return slashed;
  std::string resolved;
  std::string dir;
  size_t pos = 0;
  if (slashed[0] == '/') {
    resolved = "/";
    dir = "/";
    pos = 1;
  } else {
    dir = ".";
  }
  bool resolving = true;
  while (pos <= slashed.size()) {
    size_t end = slashed.find('/', pos);
    if (end == std::string::npos) end = slashed.size();
    std::string component = slashed.substr(pos, end - pos);
    bool last = end == slashed.size();
    if (component == "." && !(last && resolved.empty())) {
      // "./x" is "x": one spelling per directory keeps the listings in step.
    } else if (!component.empty()) {
      std::string real = component;
      if (resolving && component != "." && component != "..") {
        Listing& listing = cache().get(dir);
        if (!listing.readable) {
          resolving = false;
        } else if (!listing.exact.count(component)) {
          auto it = listing.by_upper.find(latin1_upper(component));
          if (it != listing.by_upper.end()) {
            real = it->second.name;
            if (ambiguous && it->second.count > 1) *ambiguous = true;
          } else {
            resolving = false;
          }
        }
      }
      if (!resolved.empty() && resolved.back() != '/') resolved += '/';
      resolved += real;
      dir = resolved;
    } else if (last && !resolved.empty() && resolved.back() != '/') {
      resolved += '/';  // keep a trailing separator
    }
    pos = end + 1;
  }
  if (resolved.empty()) resolved = slashed;
  return resolved;
}

}  // namespace

std::string native_path(std::string_view path) { return resolve_path(path, nullptr); }

bool spelled_ambiguously(std::string_view path) {
  bool ambiguous = false;
  resolve_path(path, &ambiguous);
  return ambiguous;
}

std::string same_file_key(std::string_view path) { return native_path(path); }

std::string spelling_on_disk(std::string_view path) { return native_path(path); }

bool file_info(std::string_view path, FileInfo* info) {
  struct stat st;
  if (stat(native_path(path).c_str(), &st) != 0) return false;
  info->is_directory = S_ISDIR(st.st_mode);
  info->is_regular = S_ISREG(st.st_mode);
  info->size = static_cast<int64_t>(st.st_size);
  return true;
}

bool entry_exists(std::string_view path) {
  struct stat st;
  return lstat(native_path(path).c_str(), &st) == 0;
}

bool listed_absent(std::string_view path) {
  const std::string real = native_path(path);
  std::string dir, name;
  split_last(real, &dir, &name);
  if (name.empty() || name == "." || name == "..") return false;
  const Listing& listing = cache().get(dir);
  return listing.readable && !listing.exact.count(name) &&
         !listing.by_upper.count(latin1_upper(name));
}

int64_t read_at(std::FILE* file, int64_t offset, char* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fileno(file), out + done, size - done, static_cast<off_t>(offset) +
                                                                       static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

bool file_may_be_written(std::string_view path) {
  return access(native_path(path).c_str(), W_OK) == 0;
}

bool file_may_be_read(std::string_view path) {
  return access(native_path(path).c_str(), R_OK) == 0;
}

std::FILE* open_file(std::string_view path, const char* mode) {
  std::string real = native_path(path);
  bool creates = mode[0] == 'w' || mode[0] == 'a';
  if (creates) before_file_system_change(path, true);
  std::FILE* file = std::fopen(real.c_str(), mode);
  if (!file) fail_sys(path, errno);
  if (creates) {
    give_write_buffer(file);
    std::string dir, name;
    split_last(real, &dir, &name);
    cache().added(dir, name);
  }
  return file;
}

void make_directory(std::string_view path, unsigned mode) {
  before_file_system_change(path, true);
  std::string real = native_path(path);
  while (real.size() > 1 && real.back() == '/') real.pop_back();
  if (mkdir(real.c_str(), static_cast<mode_t>(mode)) != 0) fail_sys(path, errno);
  std::string dir, name;
  split_last(real, &dir, &name);
  cache().added(dir, name);
}

void remove_file(std::string_view path) {
  before_file_system_change(path, false);
  std::string real = native_path(path);
  if (unlink(real.c_str()) != 0) fail_sys(path, errno);
  std::string dir, name;
  split_last(real, &dir, &name);
  cache().removed(dir, name);
}

std::vector<std::string> remove_files(const std::vector<std::string>& paths) {
  std::vector<std::string> failures(paths.size());
  std::vector<std::string> real(paths.size());
  std::vector<int> errors(paths.size(), 0);
  // The fault hooks and the name resolution run here, in order; only the
  // unlinks run at once.
  // A file named twice is gone when its second name comes, as it is when
  // the names are deleted one after the other.
  std::vector<size_t> todo;
  std::unordered_set<std::string> named;
  for (size_t i = 0; i < paths.size(); ++i) {
    try {
      before_file_system_change(paths[i], false);
      real[i] = native_path(paths[i]);
      if (!named.insert(real[i]).second) {
        failures[i] =
            Failure::sys_error(std::string(paths[i]) + ": " + std::strerror(ENOENT)).text();
        continue;
      }
      todo.push_back(i);
    } catch (const Failure& failure) {
      failures[i] = failure.text();
    }
  }
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t k; (k = next.fetch_add(1)) < todo.size();) {
      size_t i = todo[k];
      if (unlink(real[i].c_str()) != 0) errors[i] = errno;
    }
  };
  // Fewer files are not worth a thread.
  constexpr size_t kFilesPerThread = 32;
  constexpr size_t kMostThreads = 8;
  size_t threads = std::min(kMostThreads, todo.size() / kFilesPerThread);
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads: the others share the work
    }
  }
  work();
  for (std::thread& thread : pool) thread.join();
  for (size_t i : todo) {
    if (errors[i] != 0) {
      try {
        fail_sys(paths[i], errors[i]);
      } catch (const Failure& failure) {
        failures[i] = failure.text();
      }
      continue;
    }
    std::string dir, name;
    split_last(real[i], &dir, &name);
    cache().removed(dir, name);
  }
  return failures;
}

void remove_directory(std::string_view path) {
  before_file_system_change(path, false);
  std::string real = native_path(path);
  while (real.size() > 1 && real.back() == '/') real.pop_back();
  if (rmdir(real.c_str()) != 0) fail_sys(path, errno);
  std::string dir, name;
  split_last(real, &dir, &name);
  cache().removed(dir, name);
}

void change_mode(std::string_view path, unsigned mode) {
  before_file_system_change(path, false);
  if (chmod(native_path(path).c_str(), static_cast<mode_t>(mode)) != 0) fail_sys(path, errno);
}

int64_t link_count(std::string_view path) {
  struct stat st;
  if (lstat(native_path(path).c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_nlink);
}

bool file_mode(std::string_view path, unsigned* mode) {
  struct stat st;
  if (stat(native_path(path).c_str(), &st) != 0) return false;
  *mode = static_cast<unsigned>(st.st_mode & 07777);
  return true;
}

void rename_over(std::string_view from, std::string_view to) {
  before_file_system_change(to, true);
  std::string real_from = native_path(from);
  std::string real_to = native_path(to);
  if (std::rename(real_from.c_str(), real_to.c_str()) != 0) fail_sys(to, errno);
  std::string dir, name;
  split_last(real_from, &dir, &name);
  cache().removed(dir, name);
  split_last(real_to, &dir, &name);
  cache().added(dir, name);
}

bool replace_with_link(std::string_view from, std::string_view to) {
  std::string real_from = native_path(from);
  std::string real_to = native_path(to);
  struct stat source, old;
  if (lstat(real_from.c_str(), &source) != 0 || !S_ISREG(source.st_mode)) return false;
  if (lstat(real_to.c_str(), &old) == 0) {
    if (old.st_dev == source.st_dev && old.st_ino == source.st_ino) return true;
    if (!S_ISREG(old.st_mode) || old.st_uid != source.st_uid || old.st_gid != source.st_gid)
      return false;
  }
  std::string dir, name;
  split_last(real_to, &dir, &name);
  // The prefix of unfinished files: a run killed between the link and the
  // rename leaves a name that recovery removes (the file keeps its other).
  std::string temporary =
      (dir.empty() ? std::string(".") : dir) + "/" + unfinished_file_prefix + name + ".link";
  before_file_system_change(to, true);
  unlink(temporary.c_str());
  if (link(real_from.c_str(), temporary.c_str()) != 0) {
    int error = errno;
    if (error == EXDEV || error == EPERM || error == EMLINK || error == ENOTSUP ||
        error == EOPNOTSUPP || error == ENOSYS || error == EACCES)
      return false;
    fail_sys(to, error);
  }
  if (std::rename(temporary.c_str(), real_to.c_str()) != 0) {
    int error = errno;
    unlink(temporary.c_str());
    fail_sys(to, error);
  }
  cache().added(dir, name);
  return true;
}

void sync_files(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  before_file_system_change(paths.front(), false);
  // A watched disk keeps what is durable itself: no disk wait.
  if (DiskWatch* watch = disk_watch()) {
#ifdef __linux__
    watch->synced_everything();
#else
    for (const std::string& path : paths) watch->synced_file(path);
#endif
    return;
  }
  std::vector<dev_t> synced;
  for (const std::string& path : paths) {
    int fd = ::open(native_path(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail_sys(path, errno);
    struct stat st;
    int error = fstat(fd, &st) == 0 ? 0 : errno;
    bool done = error == 0 && std::find(synced.begin(), synced.end(), st.st_dev) != synced.end();
    if (error == 0 && !done) {
#ifdef __linux__
      error = syncfs(fd) == 0 ? 0 : errno;
      if (error == 0) synced.push_back(st.st_dev);
#else
      error = fsync(fd) == 0 ? 0 : errno;
#endif
    }
    ::close(fd);
    if (error != 0 && error != EINVAL && error != EROFS) fail_sys(path, error);
  }
}

void sync_directory(std::string_view path) {
  before_file_system_change(path, false);
  if (DiskWatch* watch = disk_watch()) return watch->synced_directory(path);
  std::string real = native_path(path);
  if (real.empty()) real = ".";
  int fd = ::open(real.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) fail_sys(path, errno);
  int error = fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // Some file systems cannot sync a directory; the rename is then as
  // durable as they make it.
  if (error != 0 && error != EINVAL && error != EROFS) fail_sys(path, error);
}

bool symbolic_link_target(std::string_view path, std::string* target) {
  std::string real = native_path(path);
  struct stat st;
  if (lstat(real.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  std::vector<char> buffer(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
  ssize_t n = readlink(real.c_str(), buffer.data(), buffer.size());
  if (n < 0) return false;
  target->assign(buffer.data(), static_cast<size_t>(n));
  return true;
}

void make_symbolic_link(std::string_view target, std::string_view path) {
  before_file_system_change(path, true);
  std::string real = native_path(path);
  if (symlink(std::string(target).c_str(), real.c_str()) != 0) fail_sys(path, errno);
  std::string dir, name;
  split_last(real, &dir, &name);
  cache().added(dir, name);
}

std::string resolved_path(std::string_view path) {
  char* resolved = realpath(native_path(path).c_str(), nullptr);
  if (!resolved) return std::string();
  std::string out(resolved);
  std::free(resolved);
  return out;
}

DirectoryLock& DirectoryLock::operator=(DirectoryLock&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

DirectoryLock::~DirectoryLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

DirectoryLock DirectoryLock::try_lock(std::string_view dir) {
  std::string real = native_path(dir);
  if (real.empty()) real = ".";
  int fd = ::open(real.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail_sys(dir, errno);
  DirectoryLock lock;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return lock;
    fail_sys(dir, error);
  }
  lock.handle_ = fd;
  return lock;
}

std::vector<std::string> list_directory(std::string_view path) {
  std::string real = native_path(path);
  if (real.empty()) real = ".";
  DIR* d = opendir(real.c_str());
  if (!d) fail_sys(path, errno);
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  closedir(d);
  return names;
}

void forget_directory_listings() { cache().clear(); }

int run_command_as_written(const std::string& command) {
  std::fflush(nullptr);
  int status = std::system(command.c_str());
  // The command may have changed any directory.
  forget_directory_listings();
  if (status == -1) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run_command(const std::string& command) {
  // Commands arrive in the original platform's form, with a backslash
  // between path components; the POSIX shell wants "/" there.
  std::string posix_command = command;
  for (char& c : posix_command) {
    if (c == '\\') c = '/';
  }
  return run_command_as_written(posix_command);
}

std::string find_program_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr || name.empty() || name.find('/') != std::string_view::npos) return {};
  std::string_view dirs(path);
  for (;;) {
    size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" +
                            std::string(name);
    struct stat info;
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) return {};
    dirs.remove_prefix(colon + 1);
  }
}

int run_program_and_wait(const std::string& path, const std::vector<std::string>& argv) {
  std::fflush(nullptr);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawn(&child, path.c_str(), nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // The program may have written files into directories whose listings are kept.
  forget_directory_listings();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string temporary_directory() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

std::string make_temporary_file() {
  std::string pattern = temporary_directory() + "/ulvas-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  int fd = mkstemp(buffer.data());
  if (fd < 0) fail_sys(pattern, errno);
  close(fd);
  std::string path(buffer.data());
  if (temporary_files().empty()) std::atexit(delete_temporary_files);
  temporary_files().push_back(path);
  return path;
}

void delete_temporary_files() {
  for (const std::string& path : temporary_files()) unlink(path.c_str());
  temporary_files().clear();
}

std::string read_console_line() {
  std::string line;
  if (!std::getline(std::cin, line)) throw Failure::end_of_file();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void end_process_as_killed() {
  std::raise(SIGKILL);
  std::abort();  // SIGKILL is not caught; the compiler cannot know that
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
    chmod(native_path(path_).c_str(), static_cast<mode_t>(mode_after_close_));
    mode_after_close_ = -1;
  }
  return error;
}

std::FILE* open_replacing_file(std::string_view path, const char* mode) {
  std::string real = native_path(path);
  struct stat old;
  // A file with a second name (a hard link, say from a clean copy of the
  // game) is never written in place: that would change the other name's
  // file too (and a mapped image of it). New, empty or special files, and
  // files this user may not write (replacing them would get round their
  // protection), are written in place.
  const bool exists = lstat(real.c_str(), &old) == 0;
  const bool linked = exists && S_ISREG(old.st_mode) && old.st_nlink > 1;
  if (!linked && (!exists || !S_ISREG(old.st_mode) || old.st_size == 0 ||
                  access(real.c_str(), W_OK) != 0))
    return open_file(path, mode);
  std::string dir, name;
  split_last(real, &dir, &name);
  before_file_system_change(path, true);
  std::string pattern = (dir.empty() ? std::string(".") : dir) + "/.ulvas-" + name + "-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  int fd = mkstemp(buffer.data());
  // A directory that takes no new file: write the old file in place, unless
  // it has a second name.
  if (fd < 0) {
    if (linked) fail_sys(path, errno);
    return open_file(path, mode);
  }
  fchmod(fd, old.st_mode & 07777);
  if (fchown(fd, old.st_uid, old.st_gid) != 0) {
    // Only the owner or root may keep another owner; the mode is kept.
  }
  std::FILE* file = fdopen(fd, mode);
  if (!file) {
    int error = errno;
    close(fd);
    unlink(buffer.data());
    fail_sys(path, error);
  }
  give_write_buffer(file);
  replacements()[file] = Replacement{buffer.data(), real};
  return file;
}

void File::write_through(std::string_view bytes) {
  if (writer_) return writer_->write(bytes);
  if (!file_) throw Failure::sys_error(path_ + ": file is closed");
  if (bytes.empty()) return;
  before_file_system_change(path_, true);
  if (std::fflush(file_) != 0) fail_sys(path_, errno);
  const int fd = fileno(file_);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_sys(path_, errno);
    }
    done += static_cast<size_t>(n);
  }
}

void File::sync() {
  if (writer_) return writer_->sync();
  if (!file_) return;
  flush();
  if (DiskWatch* watch = disk_watch()) return watch->synced_file(path_);
  if (fsync(fileno(file_)) != 0 && errno != EINVAL && errno != EROFS) fail_sys(path_, errno);
}

char* allocate_large_block(size_t size) {
  // Mapped with room to start on a 2 MB boundary, the rest given back, so
  // that the block can be made of large pages.
  constexpr size_t kLargePage = size_t{2} << 20;
  void* mapping = mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  char* start = static_cast<char*>(mapping);
  char* aligned = reinterpret_cast<char*>(
      (reinterpret_cast<uintptr_t>(start) + kLargePage - 1) & ~(kLargePage - 1));
  if (aligned > start) munmap(start, static_cast<size_t>(aligned - start));
  size_t after = static_cast<size_t>(start + size + kLargePage - (aligned + size));
  if (after > 0) munmap(aligned + size, after);
#ifdef MADV_HUGEPAGE
  madvise(aligned, size, MADV_HUGEPAGE);  // a hint: without large pages the block still works
#endif
  return aligned;
}

void free_large_block(char* data, size_t size) { munmap(data, size); }

std::string File::read_rest(bool text_mode) {
  if (writer_) throw Failure::sys_error(path_ + ": file is not open for reading");
  if (!file_) throw Failure::sys_error(path_ + ": file is closed");
  std::string text;
  // A regular file is read with one read of the size it has left; a pipe
  // or a file that grows meanwhile goes on in pieces.
  struct stat st;
  const off_t at = ftello(file_);
  if (fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode) && at >= 0 && st.st_size > at) {
    text.resize(static_cast<size_t>(st.st_size - at));
    text.resize(std::fread(text.data(), 1, text.size(), file_));
  }
  char buffer[65536];
  size_t n;
  while (!std::ferror(file_) && (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) {
    text.append(buffer, n);
  }
  if (std::ferror(file_)) fail_sys(path_, errno ? errno : EIO);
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
  auto name = [](unsigned page) {
    return page == kUtf8CodePage ? std::string("UTF-8") : "CP" + std::to_string(page);
  };
  iconv_t cd = iconv_open(name(to).c_str(), name(from).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* at = out.data();
  size_t out_left = out.size();
  size_t done = iconv(cd, &in, &in_left, &at, &out_left);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1) || in_left != 0) return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace ulvas
