// A Disk held in memory, for tests that cut a run short at any of its
// changes: a tree of directories and files with the file semantics of the
// real disk (names found case-insensitively, one name per letter-case
// folding, as on Windows), which keeps besides the current state the
// durable one: each file's bytes as of its last sync, each directory's
// entries as of its last sync. From change N on it can
//   - fail each change that needs space, as a full disk does ("No space
//     left on device");
//   - refuse every change, as a stopped (killed) process makes none: what
//     the code then tries to clean up changes nothing, and bytes it had not
//     yet flushed are lost;
//   - do the same, and then, once the test restarts it, keep only what was
//     durable, as a machine that lost its power: file data not synced since
//     it was written, and entries made, renamed or removed in a directory
//     not synced since, are lost.
// Changes are counted as the platform layer counts them (an open for
// writing, each write, flush and close with bytes, each rename, removal,
// new directory or link, mode change and sync), so a test can aim at each.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/disk.h"

namespace ulvas::testing {

class MemoryDisk final : public Disk {
 public:
  enum class Fault { kNone, kFull, kStop, kPowerCut };

  // An empty disk; `root` is the absolute path that "." stands for (the
  // current directory of the code under test), so that absolute paths below
  // it are found too and resolved_path answers below it.
  explicit MemoryDisk(std::string root);
  // A copy of the whole disk, current and durable state alike (names of one
  // file stay one file), with no fault planned.
  MemoryDisk(const MemoryDisk& other);
  MemoryDisk& operator=(const MemoryDisk&) = delete;
  ~MemoryDisk() override = default;

  // ---- Seeding and looking (neither counts nor fails) ----

  // Copies the tree of the real directory `dir` in (files, directories,
  // links, modes), all of it durable.
  void seed_from_directory(const std::string& dir);
  // A file with `bytes`, made durable with every directory above it (made
  // as needed).
  void put_durable_file(std::string_view path, std::string_view bytes);
  // Everything is written out, as the system does some time after a run:
  // the current state becomes the durable one.
  void settle();
  // The current bytes of the file at `path` (nullopt: no such file).
  std::optional<std::string> contents(std::string_view path) const;
  // Every file below the directory `path` by its path relative to it ("/"
  // between components, names as stored), with its current bytes.
  std::map<std::string, std::string> files_below(std::string_view path) const;

  // ---- Faults ----

  // From the `at`th change counted from now (1: the next one) on, `fault`.
  void plan(Fault fault, int64_t at);
  // The changes counted since the last plan, and whether the fault struck
  // (for a full disk: some change was refused).
  int64_t changes() const { return changes_; }
  bool struck() const { return struck_; }
  // The next run begins: the plan ends, and after a power cut that struck
  // only the durable state is left. Every File of the disk is closed by
  // then.
  void restart();

  // ---- Disk ----

  bool file_info(std::string_view path, FileInfo* info) override;
  bool entry_exists(std::string_view path) override;
  bool listed_absent(std::string_view path) override;
  std::vector<std::string> list_directory(std::string_view path) override;
  bool file_mode(std::string_view path, unsigned* mode) override;
  int64_t link_count(std::string_view path) override;
  bool file_may_be_written(std::string_view path) override;
  bool file_may_be_read(std::string_view path) override;
  bool symbolic_link_target(std::string_view path, std::string* target) override;
  std::string resolved_path(std::string_view path) override;
  std::string native_path(std::string_view path) override;
  bool spelled_ambiguously(std::string_view path) override;
  std::string same_file_key(std::string_view path) override;
  std::string spelling_on_disk(std::string_view path) override;
  void forget_listings() override;

  std::string read_file(std::string_view path, int64_t size) override;
  FileImage read_image(std::string_view path, int64_t size) override;
  std::string read_text(std::string_view path) override;

  File open_file(std::string_view path, const char* mode) override;
  File open_replacing_file(std::string_view path, const char* mode) override;
  void make_directory(std::string_view path, unsigned mode) override;
  void remove_file(std::string_view path) override;
  std::vector<std::string> remove_files(const std::vector<std::string>& paths) override;
  void remove_directory(std::string_view path) override;
  void change_mode(std::string_view path, unsigned mode) override;
  void rename_over(std::string_view from, std::string_view to) override;
  bool replace_with_link(std::string_view from, std::string_view to) override;
  void make_symbolic_link(std::string_view target, std::string_view path) override;

  void sync_directory(std::string_view path) override;
  void sync_files(const std::vector<std::string>& paths) override;
  void sync_written(const std::vector<std::string>& paths) override;

  struct Node;
  using NodePtr = std::shared_ptr<Node>;
  // A name in a directory: as spelled when it was made, and what it names.
  struct Entry {
    std::string name;
    NodePtr node;
  };
  // A directory's entries by their names' Latin-1 upper case.
  using Entries = std::map<std::string, Entry>;
  struct Node {
    enum class Kind { kFile, kDirectory, kLink } kind = Kind::kFile;
    std::string bytes;  // a file's data, a link's target
    std::string durable_bytes;
    Entries entries;
    Entries durable_entries;
    unsigned mode = 0644;
    int64_t links = 0;  // current entries that name it
  };

 private:
  class Writer;
  // Where a path leads: the directory that holds its last name, that
  // name's key and spelling, and its entry when there is one. `dir` is
  // null when a directory on the way is missing.
  struct Place {
    NodePtr dir;
    std::string key;
    std::string name;
    Entry* entry = nullptr;
  };

  // Whether a path (with "/" between components) is absolute, and whether
  // it is the root or below it.
  static bool is_absolute(std::string_view slashed_path);
  bool below_root(std::string_view slashed_path) const;
  // The components of `path` below the root (nullopt: outside it).
  std::optional<std::vector<std::string>> components(std::string_view path) const;
  Place place(std::string_view path) const;
  // The node at `path`, a link followed when `follow` (null: none).
  NodePtr find(std::string_view path, bool follow = true) const;
  // Counts a change of `path`: 0 when it may go on, otherwise the errno the
  // fault gives it.
  int allow(std::string_view path, bool needs_space);
  // allow, failing with Sys_error.
  void change(std::string_view path, bool needs_space);
  // Whether every change is refused (a stop or a power cut struck).
  bool refusing() const { return struck_ && fault_ != Fault::kFull && fault_ != Fault::kNone; }
  void add_entry(Node& dir, const std::string& key, std::string name, NodePtr node);
  void drop_entry(Node& dir, const std::string& key);
  // Notes `file` written, given a name in `dir` when not null.
  void note_written(const NodePtr& file, const NodePtr& dir);
  // A File that writes the file at `where` (made when missing) in place.
  File open_in_place(std::string_view path, const char* mode, const Place& where);

  std::string root_;
  Entry root_entry_;
  Fault fault_ = Fault::kNone;
  int64_t at_ = 0;
  int64_t changes_ = 0;
  bool struck_ = false;
  int64_t next_temporary_ = 0;
  // Files written (opened for writing, or renamed or linked into place)
  // since the last sync_written, and the directories they were made or
  // renamed in.
  std::set<NodePtr> written_;
  std::set<NodePtr> written_directories_;
};

}  // namespace ulvas::testing
