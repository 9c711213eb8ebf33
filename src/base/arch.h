// The platform layer: the original platform's file semantics on POSIX, the
// command interpreter, and the console.
//
// Paths use either "/" or a backslash between components. A path that does
// not exist as written is resolved case-insensitively (Latin-1 mapping),
// component by component; a new file goes into an existing directory whose
// name differs only in case; names keep the case given. Directory listings
// are read once and kept in step with what this program creates and
// deletes, so looking up many absent names never rescans a directory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulvas {

struct FileInfo {
  bool is_directory = false;
  bool is_regular = false;
  int64_t size = 0;
};

// The POSIX path that stands for `path`: backslashes become "/", and every
// component that exists under another case is replaced by its real name.
std::string native_path(std::string_view path);

// Whether `path` names, in some part that does not exist as written, one
// of several names that differ only in letter case (which one native_path
// takes is then the directory's order).
bool spelled_ambiguously(std::string_view path);
// What two spellings of one file have in common, and two files do not: on
// POSIX the path as native_path resolves it (so names that differ only in
// letter case stay apart where both exist), on Windows, whose file systems
// ignore case, the normalised path.
std::string same_file_key(std::string_view path);

// The path of an existing file with its name spelled as its directory
// holds it (native_path on POSIX; on Windows, whose file systems ignore
// case, the last component's real spelling): the name to record for a file
// that is deleted and made again later, so that it comes back as it was.
std::string spelling_on_disk(std::string_view path);

// Metadata of the file; false when it cannot be examined.
bool file_info(std::string_view path, FileInfo* info);
// Whether anything is at `path`, a link (even one that leads nowhere)
// counting as itself; false when nothing is there or it cannot be examined.
bool entry_exists(std::string_view path);
// Whether the directory of `path`, as this process listed it (kept up to
// date with the process's own changes), holds nothing of the path's last
// name in any letter case. Answered from the kept listing without asking the
// file system, so only for files no other program makes during the run;
// false whenever that listing cannot tell.
bool listed_absent(std::string_view path);
// Reads up to `size` bytes at `offset` of an open stream (whose buffer holds
// no unwritten bytes) into `out`, leaving the stream where it was; the
// number of bytes read, or -1 with errno set.
int64_t read_at(std::FILE* file, int64_t offset, char* out, size_t size);
// Whether the operating system lets the file be written (read); false
// otherwise.
bool file_may_be_written(std::string_view path);
bool file_may_be_read(std::string_view path);

// Opens a file with an fopen mode ("rb", "wb", "w", "a", "ab"); fails with
// Sys_error worded like the system's message.
std::FILE* open_file(std::string_view path, const char* mode);

// Opens a file for writing like open_file, but an existing regular file is
// written as a new file beside it that takes its place only when the File
// holding the stream is closed (or destroyed) after a complete write; a
// write that fails part way (a full disk, say) leaves the old contents. New,
// empty, linked and non-writable files are written in place.
std::FILE* open_replacing_file(std::string_view path, const char* mode);

// Directory operations; each fails with Sys_error on error.
void make_directory(std::string_view path, unsigned mode);
void remove_file(std::string_view path);
// Deletes the files at `paths` as remove_file does each, several at once
// where the system allows: a deletion that frees blocks can wait for the
// device (a file system that discards freed blocks waits at each), and the
// waits then overlap. Returns, for each path in order, an empty text or
// that of the failure remove_file would have thrown.
std::vector<std::string> remove_files(const std::vector<std::string>& paths);
void remove_directory(std::string_view path);
void change_mode(std::string_view path, unsigned mode);
// The permission bits of a file (07777 on POSIX, following links; on Windows
// 0644, or 0444 for a read-only file, 0755 for a directory); false when it
// cannot be examined.
bool file_mode(std::string_view path, unsigned* mode);
// The number of names of the file at `path` (hard links; the path itself
// when it is a symbolic link); 0 when it cannot be examined.
int64_t link_count(std::string_view path);
// Renames `from` to `to`, replacing `to` in one step when it exists; fails
// with Sys_error.
void rename_over(std::string_view from, std::string_view to);
// Puts a second name of the regular file `from` in the place of `to`, in
// one step (a name made beside `to` is renamed over it), so that `to` gets
// the contents and mode of `from` without a copy and deleting `from` later
// frees nothing. True when `to` is that file now (also when it already
// was); false, with nothing changed, when the system cannot do it here
// (another file system, no links, a `to` with another owner or that is not
// a regular file, or a system that makes no links): the caller copies
// instead. Fails with Sys_error on other errors.
bool replace_with_link(std::string_view from, std::string_view to);
// Makes the contents of a written file, or the entries of a directory,
// durable: they survive a crash of the machine once this returns. Fails with
// Sys_error.
void sync_directory(std::string_view path);
// Makes the contents of the files at `paths` (already closed) durable in one
// step where the system allows: on Linux one syncfs for each file system
// they are on, which costs about what one fsync does however many files
// there are; elsewhere each file is synced. Fails with Sys_error.
void sync_files(const std::vector<std::string>& paths);

// Symbolic links. symbolic_link_target is true when the path itself (not
// what it points to) is a link, with its target as stored.
bool symbolic_link_target(std::string_view path, std::string* target);
void make_symbolic_link(std::string_view target, std::string_view path);
// The absolute path with every link resolved; empty when it cannot be
// resolved (a missing file or a dangling link).
std::string resolved_path(std::string_view path);

// An exclusive lock on a directory, held until the object is destroyed. The
// operating system releases it when the process ends in any way, so a run
// that is killed leaves no stale lock behind.
class DirectoryLock {
 public:
  DirectoryLock() = default;
  DirectoryLock(DirectoryLock&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
  DirectoryLock& operator=(DirectoryLock&& other) noexcept;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock();

  bool held() const { return handle_ >= 0; }

  // Takes the lock without waiting; the result is not held() when another
  // process holds it. Fails with Sys_error when the directory cannot be
  // opened.
  static DirectoryLock try_lock(std::string_view dir);

 private:
  // A descriptor on POSIX, a HANDLE on Windows; -1: none.
  std::intptr_t handle_ = -1;
};
// Entry names of a directory in listing order, without "." and "..".
std::vector<std::string> list_directory(std::string_view path);

// Forgets every kept directory listing (after something outside this
// program may have changed the file system).
void forget_directory_listings();

// Runs a command through the system shell and waits; returns its status.
// Every backslash of the command is read as the original platform's path
// separator and handed to the shell as "/".
int run_command(const std::string& command);
// Runs a command through the system shell exactly as written (no separator
// converted) and waits; returns its status.
int run_command_as_written(const std::string& command);

// The path of an executable regular file `name` in one of the directories of
// PATH (an empty entry is the current directory), in PATH order; empty when
// there is none.
std::string find_program_on_path(std::string_view name);
// Runs the program at `path` directly, without a shell (argv[0] first), and
// waits for it. Returns its exit status, or -1 when it could not be started
// or ended by a signal.
int run_program_and_wait(const std::string& path, const std::vector<std::string>& argv);

// The directory for temporary files: TMPDIR or /tmp; on Windows the
// system's (GetTempPath).
std::string temporary_directory();
// A new, uniquely named temporary file in it, deleted when the program ends.
std::string make_temporary_file();
// Deletes every temporary file made so far (also done at program exit).
void delete_temporary_files();

// Reads one line of standard input (without its line end); fails with
// End_of_file when the input has ended.
std::string read_console_line();

// Elapsed milliseconds since the program started.
int64_t elapsed_milliseconds();

// A block of `size` zeroed bytes of memory for a large arena, in the
// system's large pages where it offers them (a large syntax tree then takes
// a page fault per 2 MB instead of one per 4 KB); freed with
// free_large_block and the same size. Throws std::bad_alloc when the system
// has no memory for it.
char* allocate_large_block(size_t size);
void free_large_block(char* data, size_t size);

// Fault injection for the tests of interrupted runs. Every operation of this
// layer that changes the file system (creating or opening a file for writing,
// a write, a flush or sync, a rename, a removal, a new directory or link, a
// mode change) is counted. With ULVAS_FAULT_KILL_AT=N in the environment the
// process kills itself with SIGKILL just before the Nth such operation (on
// Windows it terminates itself with exit code 9); with ULVAS_FAULT_FULL_AT=N
// that operation and every later one that needs space fails as on a full
// disk ("No space left on device"); with ULVAS_FAULT_DENY=TEXT every change
// of a path that holds TEXT fails as the system refuses a file that may not
// be changed ("Permission denied"). Without them nothing happens.
void before_file_system_change(std::string_view path, bool needs_space);

}  // namespace ulvas

namespace ulvas {

// Where the bytes of a File that is not a stream of the system go: a disk
// of its own (see base/disk.h) writes its files through one.
class FileWriter {
 public:
  virtual ~FileWriter() = default;
  // Takes `bytes` (they may stay in the writer's buffer); fails with
  // Sys_error.
  virtual void write(std::string_view bytes) = 0;
  // Hands what the writer buffers to the file (it survives a kill now).
  virtual void flush() = 0;
  // Flushes and makes the written bytes durable (they survive a power cut).
  virtual void sync() = 0;
  // Closes: with `keep` the file holds what was written (a replacing file
  // takes its target's place), otherwise a replacing file is dropped; a
  // `mode` of 0 or more is then the file's permission bits (also when the
  // write failed). Returns 0 or the errno of the failure.
  virtual int finish(bool keep, int mode) = 0;
};

// An open file that is closed when it goes out of scope. Writes that the
// system refuses (a full disk, say) fail with Sys_error rather than losing
// data silently.
class File {
 public:
  File() = default;
  File(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}
  // A file written through `writer` (write-only: read_rest fails, get() is
  // null).
  File(std::unique_ptr<FileWriter> writer, std::string path);
  File(File&& other) noexcept
      : file_(other.file_),
        writer_(std::move(other.writer_)),
        path_(std::move(other.path_)),
        mode_after_close_(other.mode_after_close_) {
    other.file_ = nullptr;
    other.mode_after_close_ = -1;
  }
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Opens with open_file().
  static File open(std::string_view path, const char* mode);

  bool is_open() const { return file_ != nullptr || writer_ != nullptr; }
  const std::string& path() const { return path_; }
  std::FILE* get() const { return file_; }
  void write(std::string_view bytes);
  // Writes like write, but straight from `bytes` with the system's write
  // (what the stream holds goes first) rather than copied through the
  // stream's buffer: for a file written whole at once.
  void write_through(std::string_view bytes);
  // The rest of the file. In text mode a CR before a LF is dropped, as the
  // original platform's text mode does, so files written there read alike.
  std::string read_rest(bool text_mode);
  void flush();
  // Flushes and makes the written bytes durable (they survive a crash of the
  // machine); fails with Sys_error.
  void sync();
  // Closes and reports a failed final write.
  void close();
  // The permission bits the file gets once it is closed (a file made
  // writable only to be written gets its own mode back).
  void set_mode_after_close(unsigned mode) { mode_after_close_ = static_cast<int>(mode); }

 private:
  // Closes the stream and applies mode_after_close_; 0 or an errno.
  int finish(bool keep);
  // finish for a File written through a writer.
  int finish_writer(bool keep);

  std::FILE* file_ = nullptr;
  std::unique_ptr<FileWriter> writer_;
  std::string path_;
  int mode_after_close_ = -1;
};

// The whole of a text file, read in text mode; failures are Sys_error.
std::string read_text_file(std::string_view path);

// Text converted between Windows code pages (1252, 1251, 932 ..., and
// kUtf8CodePage for UTF-8); none when a character has no form in the target
// or the text is not valid in the source.
inline constexpr unsigned kUtf8CodePage = 65001;
std::optional<std::string> convert_code_page(std::string_view text, unsigned from, unsigned to);

}  // namespace ulvas
