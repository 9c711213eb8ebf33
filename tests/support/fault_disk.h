// A disk that in-process tests can fail: it counts the platform layer's
// file-system changes under a directory tree and, from change N on, makes
// each fail as on a full disk, or refuses every change as a process that
// was stopped there could make none (whatever cleanup the code then tries
// changes nothing), or does the same and then puts back only what had been
// made durable before the cut, as a machine that loses its power may:
// file data not synced since it was written, and directory entries (made,
// renamed, removed) not synced since, are lost.
//
// The durable state is kept as the file system's own identities: each
// directory's entries (name to inode) as last synced, and each file's bytes
// as last synced. POSIX only (inodes); the tests skip elsewhere.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/arch_fault.h"

namespace ulvas::test_platform {

class FaultDisk final : public DiskWatch {
 public:
  enum class Fault { kNone, kFull, kStop, kPowerCut };

  // Watches the tree at `root` (an absolute path, the current directory of
  // the run), all of it durable now, with `fault` from change `at` on.
  FaultDisk(std::string root, Fault fault, int64_t at);
  ~FaultDisk() override;
  FaultDisk(const FaultDisk&) = delete;
  FaultDisk& operator=(const FaultDisk&) = delete;

  // The changes counted so far, and whether the fault has come.
  int64_t changes() const { return changes_; }
  bool struck() const { return struck_; }

  // Ends the watch; after a power cut the tree is then put back to its
  // durable state.
  void finish();

  int before_change(std::string_view path, bool needs_space) override;
  void synced_file(std::string_view path) override;
  void synced_directory(std::string_view path) override;
  void synced_everything() override;

 private:
  struct Node {
    bool directory = false;
    std::string bytes;                      // a file's durable bytes
    std::map<std::string, uint64_t> names;  // a directory's durable entries
  };
  void snapshot(const std::string& path, uint64_t inode);
  void rebuild(const std::string& path, uint64_t inode);

  std::string root_;
  Fault fault_;
  int64_t at_;
  int64_t changes_ = 0;
  bool struck_ = false;
  bool finished_ = false;
  uint64_t root_inode_ = 0;
  std::map<uint64_t, Node> durable_;
  // Every inode seen, held open by its descriptor.
  std::map<uint64_t, int> held_;
  DiskWatch* previous_ = nullptr;
};

}  // namespace ulvas::test_platform
