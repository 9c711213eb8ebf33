// The file system as the installer and the TP2 interpreter meet it. Every
// change they make to the game, and every read of a file they may change
// themselves (the log, the journal, the records and their copies, the string
// tables, Ulvas.strings, Ulvas.id, the override files), goes through a Disk
// handed to them, so that a test can give them a disk of its own (in memory,
// failing or losing power at a chosen change) in place of the real one.
//
// Paths are as the platform layer takes them: "/" or a backslash between
// components, a path that does not exist as written found case-insensitively
// component by component (Latin-1), names keeping the case given.
//
// Failures: a change that fails throws a Sys_error worded like the system's
// message ("path: No space left on device", see fail_sys); the questions
// (file_info, entry_exists ...) answer false or empty instead of failing.
//
// Durability, as on a real machine: a change survives the end of the process
// (a kill) as soon as the call returns, and a crash of the machine (a power
// cut) only once it was synced: a file's bytes by File::sync, sync_files or
// sync_written, a directory's entries (files made, renamed, removed in it)
// by sync_directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/arch.h"
#include "base/file_image.h"

namespace ulvas {

class Disk {
 public:
  virtual ~Disk() = default;

  // ---- Questions (nothing changes) ----

  // Metadata of the file or directory; false when it cannot be examined.
  virtual bool file_info(std::string_view path, FileInfo* info) = 0;
  // Whether anything is at `path`, a link (even one that leads nowhere)
  // counting as itself.
  virtual bool entry_exists(std::string_view path) = 0;
  // True when the directory of `path`, as already listed, certainly holds
  // nothing of the path's last name in any letter case; false whenever that
  // cannot be told without asking the file system (a disk that keeps no
  // listings may always answer false).
  virtual bool listed_absent(std::string_view path) = 0;
  // Entry names of a directory in listing order, without "." and "..";
  // fails with Sys_error when it cannot be listed.
  virtual std::vector<std::string> list_directory(std::string_view path) = 0;
  // The permission bits (07777; Windows: 0644, 0444 read-only, 0755 for a
  // directory); false when it cannot be examined.
  virtual bool file_mode(std::string_view path, unsigned* mode) = 0;
  // The number of names (hard links) of the file; 0 when it cannot be
  // examined.
  virtual int64_t link_count(std::string_view path) = 0;
  // Whether the system lets the file be written / read.
  virtual bool file_may_be_written(std::string_view path) = 0;
  virtual bool file_may_be_read(std::string_view path) = 0;
  // Whether `path` itself is a symbolic link, with its target as stored.
  virtual bool symbolic_link_target(std::string_view path, std::string* target) = 0;
  // The absolute path with every link resolved; empty when it cannot be.
  virtual std::string resolved_path(std::string_view path) = 0;

  // Finding names case-insensitively (see native_path and the others in
  // base/arch.h, which the real disk calls): the path that stands for
  // `path` with each component that exists under another case spelled as it
  // is stored; whether a component matched several such names; the key two
  // spellings of one file share; an existing file's path as it is stored.
  virtual std::string native_path(std::string_view path) = 0;
  virtual bool spelled_ambiguously(std::string_view path) = 0;
  virtual std::string same_file_key(std::string_view path) = 0;
  virtual std::string spelling_on_disk(std::string_view path) = 0;
  // Forgets what is kept of directory listings (after another program may
  // have changed the files).
  virtual void forget_listings() = 0;

  // ---- Reading ----

  // The first `size` bytes of a file (the size its metadata gave); fails
  // with Sys_error when it cannot be opened or read, and with
  // "read D of N bytes from [path]" when it has fewer. The checks, limits
  // and messages of a whole-file read are read_whole_file's (base/util.h).
  virtual std::string read_file(std::string_view path, int64_t size) = 0;
  // The same kept as an image (the real disk maps the file); an image of
  // bytes in memory (FileImage(std::string)) serves as well.
  virtual FileImage read_image(std::string_view path, int64_t size) = 0;
  // The whole file in text mode: a CR before a LF dropped (and whatever
  // else the system's text mode does); fails with Sys_error.
  virtual std::string read_text(std::string_view path) = 0;

  // ---- Changes (each fails with Sys_error) ----

  // Opens a file for writing with an fopen mode ("wb", "w": made or
  // emptied; "ab", "a": appended to). The File writes through
  // File::write / write_through / flush / sync / close: a disk of its own
  // makes one from a FileWriter (base/arch.h). Bytes written are the
  // process's until flushed; flushed or closed they survive a kill, synced
  // a power cut (the file's entry in its directory needs sync_directory
  // when the file is new).
  virtual File open_file(std::string_view path, const char* mode) = 0;
  // Opens like open_file, but an existing non-empty regular file is written
  // as a new file beside it that takes its place (one rename) only when the
  // File is closed after a complete write, and is dropped otherwise, the
  // old contents kept (see open_replacing_file in base/arch.h for the
  // files written in place). The rename is durable after sync_directory of
  // its directory, the new bytes after a sync of them.
  virtual File open_replacing_file(std::string_view path, const char* mode) = 0;
  virtual void make_directory(std::string_view path, unsigned mode) = 0;
  virtual void remove_file(std::string_view path) = 0;
  // Deletes each of `paths` as remove_file does, several at once where the
  // system allows; for each in order, an empty text or the text of the
  // Sys_error remove_file would have thrown.
  virtual std::vector<std::string> remove_files(const std::vector<std::string>& paths) = 0;
  // Removes an empty directory.
  virtual void remove_directory(std::string_view path) = 0;
  virtual void change_mode(std::string_view path, unsigned mode) = 0;
  // Renames `from` to `to`, replacing `to` in one step when it exists.
  virtual void rename_over(std::string_view from, std::string_view to) = 0;
  // Puts a second name of the regular file `from` in the place of `to` in
  // one step; false, nothing changed, when it cannot be done here (the
  // caller copies instead). A disk without links always answers false.
  virtual bool replace_with_link(std::string_view from, std::string_view to) = 0;
  virtual void make_symbolic_link(std::string_view target, std::string_view path) = 0;

  // ---- Durability (each fails with Sys_error) ----

  // Makes the entries of a directory durable.
  virtual void sync_directory(std::string_view path) = 0;
  // Makes the bytes of the (closed) files at `paths` durable.
  virtual void sync_files(const std::vector<std::string>& paths) = 0;
  // Makes the files at `paths` durable, and with them every file written
  // through this disk since the last sync_written, bytes and names (the
  // entries of the directories they were made or renamed in): what a
  // component wrote into the game becomes durable with its record. `paths`
  // name the file system where a system syncs whole file systems (Linux:
  // one syncfs each, which makes everything on it durable); a disk in
  // memory may simply make everything durable.
  virtual void sync_written(const std::vector<std::string>& paths) = 0;
};

}  // namespace ulvas
