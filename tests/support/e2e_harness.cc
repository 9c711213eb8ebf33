/*
 * Runs a child program with its three standard streams on pipes and collects what it prints and
 * how it ended, beside helpers that build, read and compare directory trees. On POSIX a run goes
 * from preparing the argument and environment arrays, through fork and exec, to one poll loop that
 * feeds input and drains output until both output pipes end or the deadline passes, and last to
 * waitpid. The functions outside the _WIN32 guards serve both platforms and rest on the
 * platform-specific ones. System call failures in the parent mostly surface as std::runtime_error,
 * while the child can report only through its exit code.
 */
#include "support/e2e_harness.h"

// Starting a program and the directory helpers differ by platform: the
// Windows forms are in e2e_harness_win.cc.
#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/case.h"
#include "support/platform.h"

#ifndef _WIN32
// POSIX leaves it to the program to declare this variable.
extern char** environ;
#endif

namespace ulvas::e2e {
#ifndef _WIN32
namespace {

// Reads errno, so call it directly after the failing call, before anything else can overwrite it.
[[noreturn]] void fail_errno(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// realpath needs an existing path, resolves a relative one against the harness's current directory
// and follows symbolic links.
std::string absolute(const std::string& path) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) == nullptr) fail_errno("cannot resolve " + path);
  return buffer;
}

// The inherited environment with the requested changes applied.
std::vector<std::string> child_environment(const RunOptions& options) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (const auto& [name, value] : options.env) {
    // The "=" keeps a change to TERM from also removing TERMINFO. Old entries go before the new
    // one is added, so when a name is listed twice the later change wins.
    std::string prefix = name + "=";
    env.erase(std::remove_if(env.begin(), env.end(),
                             [&](const std::string& entry) {
                               return entry.compare(0, prefix.size(), prefix) == 0;
                             }),
              env.end());
    if (value) env.push_back(prefix + *value);
  }
  return env;
}

// The result borrows the strings' buffers: `texts` must outlive it and stay unmodified. The
// closing null is how execve finds the end of the array.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

void remove_tree(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a link to a directory is itself unlinked and the directory it
  // points to keeps its contents.
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") remove_tree(path + "/" + name);
      }
      closedir(d);
    }
    // rmdir takes only empty directories, hence the entries are removed first.
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

}  // namespace

void make_parents(const std::string& path) {
  // Starting at 1 skips the root slash. "/a/b/c.txt" makes "/a" and then "/a/b"; the part after
  // the last slash is never made. The result of mkdir is ignored because existing directories are
  // expected.
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0777);
  }
}

std::string ulvas_binary() {
  const char* binary = std::getenv("ULVAS_BINARY");
  if (binary == nullptr || *binary == 0) {
    throw std::runtime_error("ULVAS_BINARY is not set (the path of the built ulvas)");
  }
  return absolute(binary);
}

RunResult run_ulvas(const RunOptions& options) {
  // Resolved before the fork, so a relative executable is relative to the harness's directory and
  // not to working_dir.
  std::string executable = options.executable.empty() ? ulvas_binary() : absolute(options.executable);
  std::vector<std::string> argv_texts;
  argv_texts.push_back(options.program_name.empty() ? executable : options.program_name);
  argv_texts.insert(argv_texts.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env_texts = child_environment(options);
  std::vector<char*> argv = pointers(argv_texts);
  std::vector<char*> envp = pointers(env_texts);

  // A program that exits without reading all its input must not kill us.
  signal(SIGPIPE, SIG_IGN);

  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) fail_errno("pipe");
  pid_t pid = fork();
  if (pid < 0) fail_errno("fork");
  if (pid == 0) {
    // The child keeps only descriptors 0 to 2. If its copy of in_pipe[1] stayed open, it would
    // never see the end of its own input.
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
      close(fd);
    }
    // _exit leaves without running the exit handlers or flushing the stdio buffers copied from the
    // parent. A failed chdir shows up as exit code 126, a failed execve as 127.
    if (!options.working_dir.empty() && chdir(options.working_dir.c_str()) != 0) _exit(126);
    execve(executable.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // The parent must drop its copies of the child's ends, or reading the outputs would never reach
  // their end.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // A blocking write of a large input could stall while the child itself waits for its full output
  // pipe to be drained.
  for (int fd : {in_pipe[1], out_pipe[0], err_pipe[0]}) fcntl(fd, F_SETFL, O_NONBLOCK);

  RunResult result;
  size_t written = 0;
  int in_fd = in_pipe[1];
  // With nothing to send, closing at once gives the child its end of input; -1 keeps the
  // descriptor out of the poll set.
  if (options.input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  int out_fd = out_pipe[0];
  int err_fd = err_pipe[0];
  // One deadline covers the whole run, however often poll returns.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  while (out_fd >= 0 || err_fd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      kill(pid, SIGKILL);
      result.timed_out = true;
      break;
    }
    pollfd fds[3];
    int n = 0;
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    // poll takes an int of milliseconds: a timeout of 3000000 seconds would be 3000000000, above
    // INT_MAX, and is waited for in pieces. A return of 0 just leads back to the deadline check.
    int ready = poll(fds, n, static_cast<int>(std::min<long long>(left, INT_MAX)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      fail_errno("poll");
    }
    for (int i = 0; i < n; ++i) {
      // revents can also report a hang-up or error that was not asked for; the read or write below
      // then finds out which.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = write(in_fd, options.input.data() + written, options.input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // Writes may be partial: if 60 of 100 bytes are taken, the next round continues at offset
        // 60. Closing after the last byte signals the end of input; an error other than EAGAIN,
        // such as EPIPE, gives up on the rest.
        if ((w < 0 && errno != EAGAIN) || written == options.input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buffer[65536];
      ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
      std::string& sink = fds[i].fd == out_fd ? result.out : result.err;
      if (r > 0) {
        sink.append(buffer, static_cast<size_t>(r));
      } else if (r == 0 || errno != EAGAIN) {
        // A read of 0 means that all write ends are closed. Setting the variable to -1 retires
        // this stream, and the loop ends once both are retired.
        close(fds[i].fd);
        (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
      }
    }
  }
  // Descriptors are still open here after a timeout, or when the outputs ended before all input
  // was taken.
  for (int fd : {in_fd, out_fd, err_fd}) {
    if (fd >= 0) close(fd);
  }
  int status = 0;
  // Also reaps a child killed at the deadline, which would otherwise remain a zombie.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) fail_errno("waitpid");
  }
  if (!result.timed_out && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

TempDir::TempDir(std::string_view prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + std::string(prefix) +
                        "-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  if (mkdtemp(buffer.data()) == nullptr) fail_errno("mkdtemp " + pattern);
  path_ = absolute(buffer.data());
}

TempDir::~TempDir() { remove_tree(path_); }
#endif

std::string built_program(std::string_view name) {
  std::string file(name);
#ifdef _WIN32
  file += ".exe";
#endif
  // Only the directory of ULVAS_BINARY counts: with "/b/ulvas", the name "tool" gives "/b/tool" on
  // POSIX. The result is not checked for existence.
  return (std::filesystem::path(ulvas_binary()).parent_path() / file).string();
}

bool was_killed(const RunResult& result) {
#ifdef _WIN32
  return !result.timed_out && result.exit_code == 9;
#else
  // WEXITSTATUS yields 0 to 255, so -1 cannot come from a normal exit.
  return !result.timed_out && result.exit_code == -1;
#endif
}

std::string TempDir::file(std::string_view name) const { return path_ + "/" + std::string(name); }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // Contents pass through as_compared, so snapshots hold that form too.
  return test_platform::as_compared(path, bytes.str());
}

void write_file(const std::string& path, std::string_view bytes) {
  make_parents(path);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

#ifndef _WIN32
bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> list_dir(const std::string& path) {
  DIR* d = opendir(path.c_str());
  if (d == nullptr) fail_errno("cannot list " + path);
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  // readdir promises no order; sorting makes results comparable.
  std::sort(names.begin(), names.end());
  return names;
}

std::string make_symlink(const std::string& target, const std::string& dir,
                         std::string_view name) {
  std::string link = dir + "/" + std::string(name);
  if (symlink(target.c_str(), link.c_str()) != 0) fail_errno("symlink " + link);
  return link;
}
#endif

bool is_restorable_game_file(const std::string& relative) {
  std::string upper = latin1_upper(relative);
  // A prefix match, so "ulvas.log.1" is left out as well.
  if (upper.rfind("ULVAS.LOG", 0) == 0) return false;
  // The game's id, made with its first installation and kept for good.
  if (upper == "ULVAS.ID") return false;
  if (upper == "DIALOG.TLK" || upper == "DIALOGF.TLK") return false;
  // Matches at any depth: "mod/backup/0/a.itm" is left out.
  return upper.find("BACKUP/") == std::string::npos;
}

Snapshot snapshot(const std::string& dir, const std::function<bool(const std::string&)>& keep) {
  Snapshot files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    // Forward slashes on every platform, which the "BACKUP/" test relies on.
    std::string relative = std::filesystem::relative(entry.path(), dir).generic_string();
    if (!keep || keep(relative)) files[relative] = read_file(entry.path().string());
  }
  return files;
}

// Returns an empty string for equal snapshots. Missing and changed files come first in path order,
// then the added ones.
std::string differences(const Snapshot& before, const Snapshot& after) {
  std::string out;
  for (const auto& [path, bytes] : before) {
    auto it = after.find(path);
    if (it == after.end()) {
      out += "missing: " + path + "\n";
    } else if (it->second != bytes) {
      out += "changed: " + path + "\n";
    }
  }
  for (const auto& [path, bytes] : after) {
    if (!before.count(path)) out += "added: " + path + "\n";
  }
  return out;
}

}  // namespace ulvas::e2e
