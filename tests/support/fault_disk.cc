/*
 * Models which parts of a directory tree would survive a power cut, and makes changes fail from a
 * chosen one on. The constructor records the whole tree as durable and installs the object as disk
 * watch; before_change then decides the fate of each change, while the synced calls update the
 * durable record. After a power cut that struck, finish empties the tree and rebuilds it from that
 * record. Nodes are keyed by inode, so a file keeps its durable bytes across a rename.
 */
#include "support/fault_disk.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "base/arch.h"

namespace ulvas::test_platform {
namespace {

#ifndef _WIN32
// The inode of `path` (0: none); `directory` set from its kind. The inode
// is held open in `held` while the disk is watched, so that the system
// cannot give its number to another file.
uint64_t inode_of(const std::string& path, std::map<uint64_t, int>& held,
                  bool* directory = nullptr) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return 0;
  if (directory) *directory = S_ISDIR(st.st_mode);
  const uint64_t inode = static_cast<uint64_t>(st.st_ino);
  // Opened once per inode. A failed open is stored as -1, which release skips.
  if (!held.count(inode)) held[inode] = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return inode;
}
void release(std::map<uint64_t, int>& held) {
  for (const auto& [inode, fd] : held) {
    if (fd >= 0) ::close(fd);
  }
  held.clear();
}
#else
// Inode 0 means none, so snapshot and the synced calls return without recording anything here.
uint64_t inode_of(const std::string&, std::map<uint64_t, int>&, bool* = nullptr) { return 0; }
void release(std::map<uint64_t, int>&) {}
#endif

std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

FaultDisk::FaultDisk(std::string root, Fault fault, int64_t at)
    : root_(std::move(root)), fault_(fault), at_(at) {
  root_inode_ = inode_of(root_, held_);
  snapshot(root_, root_inode_);
  // Installed only after the snapshot, so the starting state is complete before the first change
  // is counted.
  previous_ = set_disk_watch(this);
}

FaultDisk::~FaultDisk() {
  if (!finished_) set_disk_watch(previous_);
  release(held_);
}

void FaultDisk::finish() {
  if (finished_) return;
  finished_ = true;
  set_disk_watch(previous_);
  forget_directory_listings();
  if (fault_ != Fault::kPowerCut || !struck_) return;
  // The root itself stays, since it is the current directory of the run; only its entries go.
  for (const auto& entry : std::filesystem::directory_iterator(root_)) {
    std::filesystem::remove_all(entry.path());
  }
  rebuild(root_, root_inode_);
  release(held_);
  // The rebuild went through std::filesystem, behind the platform layer, so listings kept by that
  // layer could be out of date.
  forget_directory_listings();
}

int FaultDisk::before_change(std::string_view, bool needs_space) {
  ++changes_;
  // With `at_` 3, changes 1 and 2 go through and the fault holds from the third on. The result is
  // an errno value, 0 letting the change proceed.
  if (fault_ == Fault::kNone || changes_ < at_) return 0;
  struck_ = true;
  if (fault_ == Fault::kFull) return needs_space ? ENOSPC : 0;
  return EIO;
}

void FaultDisk::synced_file(std::string_view path) {
  const std::string real = native_path(path);
  bool directory = false;
  const uint64_t inode = inode_of(real, held_, &directory);
  if (inode == 0 || directory) return;
  // Only the bytes become durable. A new file whose directory is never synced has a node but no
  // name leading to it, so rebuild does not bring it back.
  Node& node = durable_[inode];
  node.directory = false;
  node.bytes = bytes_of(real);
}

void FaultDisk::synced_directory(std::string_view path) {
  std::string real = native_path(path);
  if (real.empty()) real = ".";
  bool directory = false;
  const uint64_t inode = inode_of(real, held_, &directory);
  if (inode == 0 || !directory) return;
  Node& node = durable_[inode];
  node.directory = true;
  // Starting afresh drops names removed or renamed away since the last sync.
  node.names.clear();
  for (const auto& entry : std::filesystem::directory_iterator(real)) {
    const std::string child = entry.path().string();
    bool child_directory = false;
    const uint64_t child_inode = inode_of(child, held_, &child_directory);
    if (child_inode == 0) continue;
    node.names[entry.path().filename().string()] = child_inode;
    // A file or directory first reached here holds nothing durable of its
    // own yet: its data, or its entries, were never synced.
    if (!durable_.count(child_inode)) durable_[child_inode].directory = child_directory;
  }
}

void FaultDisk::synced_everything() { snapshot(root_, root_inode_); }

void FaultDisk::snapshot(const std::string& path, uint64_t inode) {
  bool directory = false;
  if (inode_of(path, held_, &directory) == 0) return;
  // The reference stays valid while the recursion adds nodes, because inserting into a std::map
  // moves no element; rebuild relies on this too.
  Node& node = durable_[inode];
  node.directory = directory;
  if (!directory) {
    node.bytes = bytes_of(path);
    return;
  }
  node.names.clear();
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    const std::string child = entry.path().string();
    const uint64_t child_inode = inode_of(child, held_);
    if (child_inode == 0) continue;
    node.names[entry.path().filename().string()] = child_inode;
    snapshot(child, child_inode);
  }
}

void FaultDisk::rebuild(const std::string& path, uint64_t inode) {
  const Node& node = durable_[inode];
  for (const auto& [name, child] : node.names) {
    const std::string child_path = path + "/" + name;
    const Node& child_node = durable_[child];
    if (child_node.directory) {
      std::filesystem::create_directory(child_path);
      rebuild(child_path, child);
    } else {
      // A file whose name was synced but whose data never was comes back empty.
      std::ofstream(child_path, std::ios::binary) << child_node.bytes;
    }
  }
}

}  // namespace ulvas::test_platform
