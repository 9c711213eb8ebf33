// The few differences of the platforms that the tests meet: environment
// variables, the superuser, and text-mode line ends.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

namespace ulvas::test_platform {

// Sets an environment variable of this process, or removes it (nullptr).
void set_environment(const std::string& name, const char* value);

// Sets an environment variable for the lifetime of the object; then it is
// as it was before (removed when it was not set).
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::string& value) : name_(std::move(name)) {
    const char* old = std::getenv(name_.c_str());
    had_ = old != nullptr;
    if (had_) previous_ = old;
    set_environment(name_, value.c_str());
  }
  ~ScopedEnvironment() { set_environment(name_, had_ ? previous_.c_str() : nullptr); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::string previous_;
  bool had_ = false;
};

// The variable the system takes the temporary directory from: TMPDIR, or
// TMP on Windows.
const char* temporary_directory_variable();

// A new directory in the system's temporary directory (TMPDIR or /tmp;
// GetTempPath on Windows), named after `prefix`; the caller removes it.
std::string make_temporary_directory(std::string_view prefix);

// A new temporary file open for reading and writing in binary mode, deleted
// when it is closed: tmpfile(), or on Windows a file in the system's
// temporary directory (the C library's tmpfile() there makes its files in
// the root of the drive, where programs running at once take the same
// names). Returns nullptr when none can be made.
std::FILE* open_temporary_stream();

// Whether this process may write any file whatever its permissions.
bool is_superuser();

// Ends this process at once, as a kill from outside does: SIGKILL, or on
// Windows TerminateProcess with exit code 9 (which the program's fault
// injection also uses there).
[[noreturn]] void kill_this_process();
// Whether the exit status of a death test's child is that of a process
// ended by kill_this_process().
bool was_killed(int exit_status);

// Makes a symbolic link at `path` to `target`; false when this system makes
// none (Windows makes them only for an administrator or in developer mode,
// and wine reports them made without making them).
bool make_symbolic_link(const std::string& target, const std::string& path);
// Whether `path` itself is a symbolic link.
bool is_symbolic_link(const std::string& path);
// Why symbolic links cannot be made here, for a skipped test.
inline constexpr const char* kNoSymbolicLinks =
    "this system makes no symbolic links (Windows needs an administrator or developer mode; "
    "wine reports them made without making them)";

// Text as a program writes it in text mode, with single line feeds: on
// Windows each CR LF becomes LF; elsewhere the text is unchanged.
std::string text_line_ends(std::string text);

// The bytes of the file at `path` as the tests compare them: files of the
// kinds this program writes in text mode (D, TRA, BAF, logs, text outputs:
// by the extension .d, .tra, .baf, .log, .debug or .txt) with single line feeds on
// Windows;
// every other file, and every file elsewhere, byte-exact.
std::string as_compared(const std::string& path, std::string bytes);

}  // namespace ulvas::test_platform
