/*
 * Keeps a whole file tree in memory as shared nodes, with a current and a durable copy of the
 * bytes and entries in each node. Paths are cut into components below the root and then resolved
 * in one of two ways: place gives the directory and entry of the last name without following a
 * link there, while find gives the node itself. The operations of the code under test that alter
 * the tree first pass through allow or change, which counts them and applies the planned fault, so
 * a refused one leaves the tree as it was. Written bytes wait in a Writer until handed to their
 * node, and reach the durable copy only by a sync or settle. After a power cut that struck,
 * restart puts the durable copy back.
 */
#include "support/memory_disk.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <unordered_map>
#include <utility>

#include "base/case.h"
#include "base/failure.h"
#include "base/format.h"
#include "support/game_builder.h"

namespace ulvas::testing {
namespace {

using Node = MemoryDisk::Node;
using NodePtr = MemoryDisk::NodePtr;
using Kind = MemoryDisk::Node::Kind;

std::string slashed(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// Empty components vanish, so "a//b/" gives "a" and "b", and "" or "/" gives none. "." and ".."
// are kept for the callers to handle.
std::vector<std::string> split(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Copies the graph rather than a tree: `seen` maps each old node to its one copy, so two names of
// a file, or a current and a durable entry for it, still share a node afterwards.
NodePtr clone(const NodePtr& node, std::unordered_map<const Node*, NodePtr>& seen) {
  if (!node) return nullptr;
  if (auto it = seen.find(node.get()); it != seen.end()) return it->second;
  auto copy = std::make_shared<Node>();
  // Entered before the children are copied, because current and durable entries together can form
  // a loop: when b was moved out of a and a then into b, a's unsynced durable entries still hold
  // b.
  seen[node.get()] = copy;
  copy->kind = node->kind;
  copy->bytes = node->bytes;
  copy->durable_bytes = node->durable_bytes;
  copy->mode = node->mode;
  copy->links = node->links;
  for (const auto& [key, entry] : node->entries) {
    copy->entries[key] = MemoryDisk::Entry{entry.name, clone(entry.node, seen)};
  }
  for (const auto& [key, entry] : node->durable_entries) {
    copy->durable_entries[key] = MemoryDisk::Entry{entry.name, clone(entry.node, seen)};
  }
  return copy;
}

// Puts back what `node` and everything its durable entries reach held when
// last synced.
void restore_durable(Node* node, std::set<Node*>& seen) {
  // A directory can be reached twice through durable entries, even from below itself when moves
  // were synced only in part. The set ends that recursion, and it also hands restart the list of
  // nodes that survive.
  if (!seen.insert(node).second) return;
  node->bytes = node->durable_bytes;
  node->entries = node->durable_entries;
  for (auto& [key, entry] : node->entries) restore_durable(entry.node.get(), seen);
}

// The reverse of restore_durable: it follows the current entries, so nodes that only a durable
// entry still held are let go.
void make_durable(Node* node, std::set<Node*>& seen) {
  if (!seen.insert(node).second) return;
  node->durable_bytes = node->bytes;
  node->durable_entries = node->entries;
  for (auto& [key, entry] : node->entries) make_durable(entry.node.get(), seen);
}

}  // namespace

// The bytes of one File of the disk: kept by the process until flushed,
// as a stream's buffer is; a replacing file is written under a name of its
// own beside its target, which it takes the place of when kept.
class MemoryDisk::Writer final : public FileWriter {
 public:
  // Holds keys rather than Entry pointers, since entries may be erased or replaced while the file
  // is open. finish looks them up afresh.
  struct Replacement {
    NodePtr dir;
    std::string temporary_key;
    std::string target_key;
    std::string target_name;
    std::string target_path;
  };

  // The disk is held by reference and must outlive the Writer. The node is shared, so it stays
  // valid for writing even if its name is removed meanwhile.
  Writer(MemoryDisk& disk, NodePtr node, std::string path, std::optional<Replacement> replacement)
      : disk_(disk), node_(std::move(node)), path_(std::move(path)),
        replacement_(std::move(replacement)) {}

  // Counts one change for each non-empty write, though the bytes only reach the buffer. When the
  // change is refused, change throws and these bytes are not buffered.
  void write(std::string_view bytes) override {
    if (bytes.empty()) return;
    disk_.change(path_, true);
    buffer_ += bytes;
  }
  // Counts a change even when the buffer is empty, unlike finish.
  void flush() override {
    disk_.change(path_, true);
    hand_over();
  }
  // Costs one change, that of the flush. It makes the bytes durable but not the file's name, which
  // needs its directory synced.
  void sync() override {
    flush();
    node_->durable_bytes = node_->bytes;
  }
  // Returns an errno instead of throwing. Keeping a replacing file can count two changes: one for
  // bytes still buffered, and one for taking the target's place.
  int finish(bool keep, int mode) override {
    int error = 0;
    if (!buffer_.empty()) {
      error = disk_.allow(path_, true);
      if (error == 0) hand_over();
      // Bytes that were refused are dropped here, as those of a killed process are.
      buffer_.clear();
    }
    if (replacement_) {
      Node& dir = *replacement_->dir;
      auto temporary = dir.entries.find(replacement_->temporary_key);
      // The node is compared as well as the key, because another file may have been given the
      // temporary name since.
      const bool there = temporary != dir.entries.end() && temporary->second.node == node_;
      if (keep && error == 0) error = disk_.allow(replacement_->target_path, true);
      // Its name was taken away meanwhile: nothing can take the target's place.
      if (keep && error == 0 && !there) error = ENOENT;
      // The old target node loses this name but lives on under its others. The new node's count
      // goes from 1 to 0 and back to 1, and node_ keeps it alive in between.
      if (keep && error == 0) {
        disk_.drop_entry(dir, replacement_->temporary_key);
        disk_.drop_entry(dir, replacement_->target_key);
        disk_.add_entry(dir, replacement_->target_key, replacement_->target_name, node_);
      } else if (there && !disk_.refusing()) {
        disk_.drop_entry(dir, replacement_->temporary_key);
      }
    }
    if (mode >= 0 && !disk_.refusing()) node_->mode = static_cast<unsigned>(mode) & 07777;
    return error;
  }

 private:
  // Appends in every mode: open_in_place has already emptied the node for "w" and left it alone
  // for "a".
  void hand_over() {
    node_->bytes += buffer_;
    buffer_.clear();
    // Noted again although the open did so, because a sync_written in between has emptied the set.
    disk_.note_written(node_, nullptr);
  }

  MemoryDisk& disk_;
  NodePtr node_;
  std::string path_;
  std::optional<Replacement> replacement_;
  std::string buffer_;
};

// Trailing slashes go, so "/work/" becomes "/work", but "/" and "C:/" keep theirs because they
// would no longer name a root without it.
MemoryDisk::MemoryDisk(std::string root) : root_(slashed(root)) {
  while (root_.size() > 1 && root_.back() == '/' && root_[root_.size() - 2] != ':') {
    root_.pop_back();
  }
  root_entry_ = Entry{".", std::make_shared<Node>()};
  root_entry_.node->kind = Kind::kDirectory;
  root_entry_.node->mode = 0755;
  // No directory entry names the root, so its count is set by hand. restart does the same.
  root_entry_.node->links = 1;
}

// Counters and the fault start at their defaults, while the temporary number carries on, so new
// temporary names do not collide with ones copied along.
MemoryDisk::MemoryDisk(const MemoryDisk& other) : root_(other.root_) {
  std::unordered_map<const Node*, NodePtr> seen;
  root_entry_ = Entry{".", clone(other.root_entry_.node, seen)};
  next_temporary_ = other.next_temporary_;
  for (const NodePtr& node : other.written_) {
    // A written node that clone did not reach, such as a removed file no entry holds, has no copy
    // and is left out.
    if (auto it = seen.find(node.get()); it != seen.end()) written_.insert(it->second);
  }
  for (const NodePtr& node : other.written_directories_) {
    if (auto it = seen.find(node.get()); it != seen.end()) written_directories_.insert(it->second);
  }
}

// ---- Paths ----

std::optional<std::vector<std::string>> MemoryDisk::components(std::string_view path) const {
  std::string text = slashed(path);
  std::string_view rest = text;
  if (is_absolute(rest)) {
    if (!below_root(rest)) return std::nullopt;
    rest.remove_prefix(root_.size());
  }
  return split(rest);
}

bool MemoryDisk::is_absolute(std::string_view slashed_path) {
  // "/..." on POSIX, "C:/..." on Windows.
  return (!slashed_path.empty() && slashed_path[0] == '/') ||
         (slashed_path.size() > 2 && slashed_path[1] == ':' && slashed_path[2] == '/');
}

// The character after the prefix decides: with root "/work", "/work/a" is below it but "/workshop"
// is not. A root that ends in "/" has already supplied that boundary. Letter case counts here,
// unlike in names below the root.
bool MemoryDisk::below_root(std::string_view slashed_path) const {
  return slashed_path.substr(0, root_.size()) == root_ &&
         (slashed_path.size() == root_.size() || slashed_path[root_.size()] == '/' ||
          root_.back() == '/');
}

namespace {

// Follows `parts` from `root`: links are followed on the way, and at the
// end when `follow_last`. Fills `spelled` (when given) with the names as
// stored; null when something on the way is missing or not a directory, or
// a link leads out of the disk.
NodePtr walk(const NodePtr& root, const std::string& root_path, std::vector<std::string> parts,
             bool follow_last, std::vector<std::string>* spelled) {
  // A queue, so that the components of a link's target can be put in front of what is left of the
  // path.
  std::deque<std::string> todo(parts.begin(), parts.end());
  // The nodes passed so far, root first, with `names` one shorter. Popping both handles "..", and
  // a ".." at the root fails rather than leaving the disk.
  std::vector<NodePtr> stack{root};
  std::vector<std::string> names;
  int hops = 0;
  while (!todo.empty()) {
    std::string part = std::move(todo.front());
    todo.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (stack.size() == 1) return nullptr;
      stack.pop_back();
      names.pop_back();
      continue;
    }
    const Node& dir = *stack.back();
    if (dir.kind != Kind::kDirectory) return nullptr;
    auto it = dir.entries.find(latin1_upper(part));
    if (it == dir.entries.end()) return nullptr;
    const NodePtr& node = it->second.node;
    if (node->kind == Kind::kLink && (follow_last || !todo.empty())) {
      // Ends loops of links: the 17th link followed on one path gives null.
      if (++hops > 16) return nullptr;
      std::string target = slashed(node->bytes);
      if (!target.empty() && target[0] == '/') {
        if (target.substr(0, root_path.size()) != root_path) return nullptr;
        target.erase(0, root_path.size());
        // An absolute target starts over at the root. A relative one goes on from the directory
        // holding the link, because the link itself was never pushed on the stack.
        stack.resize(1);
        names.clear();
      }
      std::vector<std::string> more = split(target);
      todo.insert(todo.begin(), more.begin(), more.end());
      continue;
    }
    stack.push_back(node);
    names.push_back(it->second.name);
  }
  if (spelled) *spelled = std::move(names);
  return stack.back();
}

}  // namespace

// Three outcomes matter to callers: `entry` without `dir` is the root, `dir` without `entry` is a
// free name in an existing directory, and neither means the path cannot be placed.
MemoryDisk::Place MemoryDisk::place(std::string_view path) const {
  Place out;
  std::optional<std::vector<std::string>> parts = components(path);
  if (!parts) return out;
  while (!parts->empty() && (parts->back() == "." || parts->back().empty())) parts->pop_back();
  if (parts->empty()) {
    out.entry = const_cast<Entry*>(&root_entry_);
    out.name = ".";
    return out;
  }
  std::string last = std::move(parts->back());
  parts->pop_back();
  // A final ".." names no entry that could be made or removed, so the place stays empty.
  if (last == "..") return out;
  NodePtr dir = walk(root_entry_.node, root_, std::move(*parts), true, nullptr);
  if (!dir || dir->kind != Kind::kDirectory) return out;
  out.dir = dir;
  out.key = latin1_upper(last);
  auto it = dir->entries.find(out.key);
  if (it != dir->entries.end()) {
    // Points into the directory's map: it survives insertions of other names but dangles once
    // drop_entry erases this one.
    out.entry = &it->second;
    // An existing entry keeps its stored spelling, and the caller's spelling serves only for a new
    // name.
    out.name = it->second.name;
  } else {
    out.name = std::move(last);
  }
  return out;
}

MemoryDisk::NodePtr MemoryDisk::find(std::string_view path, bool follow) const {
  std::optional<std::vector<std::string>> parts = components(path);
  if (!parts) return nullptr;
  return walk(root_entry_.node, root_, std::move(*parts), follow, nullptr);
}

// ---- Faults ----

void MemoryDisk::plan(Fault fault, int64_t at) {
  // changes_ runs even with Fault::kNone, so a test can count the changes of a clean run and then
  // plan a fault at each of them.
  fault_ = fault;
  at_ = at;
  changes_ = 0;
  struck_ = false;
}

// struck_ and changes_ are left alone, so a test can still ask about the run that ended. After a
// plain stop the current state stays as it is.
void MemoryDisk::restart() {
  if (fault_ == Fault::kPowerCut && struck_) {
    std::set<Node*> seen;
    restore_durable(root_entry_.node.get(), seen);
    // The counts described the entries before the cut, so they are rebuilt from the restored ones:
    // a file with two durable names ends at 2.
    for (Node* node : seen) node->links = 0;
    root_entry_.node->links = 1;
    for (Node* node : seen) {
      for (auto& [key, entry] : node->entries) ++entry.node->links;
    }
    written_.clear();
    written_directories_.clear();
  }
  fault_ = Fault::kNone;
  at_ = 0;
}

// With at_ 3, changes 1 and 2 pass and the third and later ones are refused. Refused changes are
// counted too.
int MemoryDisk::allow(std::string_view, bool needs_space) {
  ++changes_;
  if (fault_ == Fault::kNone || changes_ < at_) return 0;
  if (fault_ == Fault::kFull) {
    // Removals, mode changes and syncs go through on a full disk and do not mark the fault as
    // struck.
    if (!needs_space) return 0;
    struck_ = true;
    return ENOSPC;
  }
  struck_ = true;
  return EIO;
}

void MemoryDisk::change(std::string_view path, bool needs_space) {
  if (int error = allow(path, needs_space)) fail_sys(path, error);
}

// Overwrites an entry under the same key without lowering the old node's count, so callers drop
// that entry first or know the key is free.
void MemoryDisk::add_entry(Node& dir, const std::string& key, std::string name, NodePtr node) {
  ++node->links;
  dir.entries[key] = Entry{std::move(name), std::move(node)};
}

void MemoryDisk::note_written(const NodePtr& file, const NodePtr& dir) {
  written_.insert(file);
  if (dir) written_directories_.insert(dir);
}

// Does nothing for a missing key. Erasing may free the node, so a caller that still needs it must
// hold its own NodePtr.
void MemoryDisk::drop_entry(Node& dir, const std::string& key) {
  auto it = dir.entries.find(key);
  if (it == dir.entries.end()) return;
  --it->second.node->links;
  dir.entries.erase(it);
}

// ---- Seeding and looking ----

void MemoryDisk::seed_from_directory(const std::string& dir) {
  namespace fs = std::filesystem;
  // Takes itself as a parameter so that it can recurse. Each item gets its own node, so hard links
  // in the real directory become separate files here.
  auto copy_in = [this](auto&& self, const fs::path& from, Node& into) -> void {
    for (const fs::directory_entry& item : fs::directory_iterator(from)) {
      auto node = std::make_shared<Node>();
      const fs::file_status status = item.symlink_status();
      node->mode = static_cast<unsigned>(status.permissions()) & 07777;
      if (fs::is_symlink(status)) {
        node->kind = Kind::kLink;
        node->bytes = fs::read_symlink(item.path()).string();
      } else if (fs::is_directory(status)) {
        node->kind = Kind::kDirectory;
        self(self, item.path(), *node);
      } else {
        node->bytes = read_file_or_empty(item.path().string());
      }
      const std::string name = item.path().filename().string();
      const std::string key = latin1_upper(name);
      // Real names that differ only in letter case share a key; the last one listed wins, and
      // dropping the earlier one keeps its count right.
      drop_entry(into, key);
      add_entry(into, key, name, std::move(node));
    }
  };
  copy_in(copy_in, fs::path(dir), *root_entry_.node);
  // Settles the whole disk, including unsynced changes made before the seeding.
  settle();
}

// The path must lie below the root, or value() throws, and must name something other than the
// root.
void MemoryDisk::put_durable_file(std::string_view path, std::string_view bytes) {
  std::vector<std::string> parts = components(path).value();
  Node* dir = root_entry_.node.get();
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string key = latin1_upper(parts[i]);
    auto it = dir->entries.find(key);
    if (it == dir->entries.end()) {
      auto node = std::make_shared<Node>();
      node->kind = Kind::kDirectory;
      node->mode = 0755;
      add_entry(*dir, key, parts[i], node);
      dir->durable_entries[key] = dir->entries[key];
      it = dir->entries.find(key);
    }
    dir = it->second.node.get();
  }
  const std::string key = latin1_upper(parts.back());
  // The file gets a new node, so other names of the old one keep their old bytes.
  drop_entry(*dir, key);
  auto node = std::make_shared<Node>();
  node->bytes = node->durable_bytes = std::string(bytes);
  add_entry(*dir, key, parts.back(), node);
  // Copies just this entry: other unsynced changes in the directory stay unsynced.
  dir->durable_entries[key] = dir->entries[key];
}

void MemoryDisk::settle() {
  std::set<Node*> seen;
  make_durable(root_entry_.node.get(), seen);
  written_.clear();
  written_directories_.clear();
}

std::optional<std::string> MemoryDisk::contents(std::string_view path) const {
  NodePtr node = find(path);
  if (!node || node->kind != Kind::kFile) return std::nullopt;
  return node->bytes;
}

// Links below `path` are left out, neither followed nor listed, though `path` itself may be a
// link. A missing directory gives an empty map.
std::map<std::string, std::string> MemoryDisk::files_below(std::string_view path) const {
  std::map<std::string, std::string> out;
  auto collect = [&out](auto&& self, const Node& dir, const std::string& prefix) -> void {
    for (const auto& [key, entry] : dir.entries) {
      const std::string name = prefix + entry.name;
      if (entry.node->kind == Kind::kDirectory) self(self, *entry.node, name + "/");
      else if (entry.node->kind == Kind::kFile) out[name] = entry.node->bytes;
    }
  };
  NodePtr dir = find(path);
  if (dir && dir->kind == Kind::kDirectory) collect(collect, *dir, "");
  return out;
}

// ---- Questions ----

bool MemoryDisk::file_info(std::string_view path, FileInfo* info) {
  NodePtr node = find(path);
  if (!node) return false;
  info->is_directory = node->kind == Kind::kDirectory;
  info->is_regular = node->kind == Kind::kFile;
  info->size = info->is_regular ? static_cast<int64_t>(node->bytes.size()) : 0;
  return true;
}

// A link counts even when its target is missing, where file_info answers false.
bool MemoryDisk::entry_exists(std::string_view path) { return place(path).entry != nullptr; }

// Not the opposite of entry_exists: when the parent directory is missing too, both answer false.
bool MemoryDisk::listed_absent(std::string_view path) {
  Place where = place(path);
  return where.dir && !where.entry;
}

std::vector<std::string> MemoryDisk::list_directory(std::string_view path) {
  NodePtr node = find(path);
  if (!node) fail_sys(path, ENOENT);
  if (node->kind != Kind::kDirectory) fail_sys(path, ENOTDIR);
  std::vector<std::string> names;
  names.reserve(node->entries.size());
  // The names come in the order of their upper-case keys.
  for (const auto& [key, entry] : node->entries) names.push_back(entry.name);
  return names;
}

bool MemoryDisk::file_mode(std::string_view path, unsigned* mode) {
  NodePtr node = find(path);
  if (!node) return false;
  *mode = node->mode;
  return true;
}

int64_t MemoryDisk::link_count(std::string_view path) {
  Place where = place(path);
  if (!where.entry) return 0;
  return where.entry->node->kind == Kind::kLink ? 1 : where.entry->node->links;
}

bool MemoryDisk::file_may_be_written(std::string_view path) {
  NodePtr node = find(path);
  return node && (node->mode & 0200);
}

bool MemoryDisk::file_may_be_read(std::string_view path) {
  NodePtr node = find(path);
  return node && (node->mode & 0400);
}

bool MemoryDisk::symbolic_link_target(std::string_view path, std::string* target) {
  Place where = place(path);
  if (!where.entry || where.entry->node->kind != Kind::kLink) return false;
  *target = where.entry->node->bytes;
  return true;
}

std::string MemoryDisk::resolved_path(std::string_view path) {
  std::optional<std::vector<std::string>> parts = components(path);
  if (!parts) return {};
  std::vector<std::string> names;
  if (!walk(root_entry_.node, root_, std::move(*parts), true, &names)) return {};
  std::string out = root_;
  // With root "/work" and a stored "Sub/A.txt", "sub/a.TXT" gives "/work/Sub/A.txt". The check for
  // a final "/" avoids a double one when the root is "/".
  for (const std::string& name : names) {
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
  }
  return out;
}

// Corrects only the spelling and keeps the path's form: relative stays relative, and links and
// ".." are not resolved. From the first name not found, or after a link or "..", the rest is
// copied as given.
std::string MemoryDisk::native_path(std::string_view path) {
  const std::string text = slashed(path);
  if (text.empty()) return text;
  std::string_view rest = text;
  std::string out;
  if (is_absolute(rest)) {
    if (!below_root(rest)) return text;
    out = root_;
    rest.remove_prefix(root_.size());
  }
  const Node* dir = root_entry_.node.get();
  bool resolving = true;
  std::vector<std::string> parts = split(rest);
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    const bool last = i + 1 == parts.size();
    // "./a" becomes "a" and "a/." becomes "a", but a lone "." stays, so the result is not empty.
    if (part == "." && !(last && out.empty())) continue;
    std::string real = part;
    if (resolving && part != "." && part != ".." && dir && dir->kind == Kind::kDirectory) {
      auto it = dir->entries.find(latin1_upper(part));
      if (it != dir->entries.end()) {
        real = it->second.name;
        dir = it->second.node.get();
      } else {
        resolving = false;
      }
    } else {
      resolving = false;
    }
    if (!out.empty() && out.back() != '/') out += '/';
    out += real;
  }
  if (text.back() == '/' && !out.empty() && out.back() != '/') out += '/';
  if (out.empty()) out = text;
  return out;
}

bool MemoryDisk::spelled_ambiguously(std::string_view) {
  // One name per letter-case folding in a directory, as on Windows.
  return false;
}

// Spellings that differ in letter case share a key. Two hard links, or a link and its target, do
// not, since native_path follows neither.
std::string MemoryDisk::same_file_key(std::string_view path) {
  return latin1_upper(native_path(path));
}

std::string MemoryDisk::spelling_on_disk(std::string_view path) { return native_path(path); }

void MemoryDisk::forget_listings() {
  // Nothing is kept apart from the tree itself.
}

// ---- Reading ----

std::string MemoryDisk::read_file(std::string_view path, int64_t size) {
  NodePtr node = find(path);
  if (!node) fail_sys(path, ENOENT);
  if (node->kind == Kind::kDirectory) fail_sys(path, EISDIR);
  if (!(node->mode & 0400)) fail_sys(path, EACCES);
  // A longer file is cut to `size` bytes without complaint, but a shorter one fails. Reads are not
  // changes, so a planned fault leaves them alone.
  if (static_cast<int64_t>(node->bytes.size()) < size) {
    fail(format("read %d of %d bytes from [%s]", node->bytes.size(), size, path));
  }
  return node->bytes.substr(0, static_cast<size_t>(size));
}

FileImage MemoryDisk::read_image(std::string_view path, int64_t size) {
  return FileImage(read_file(path, size));
}

std::string MemoryDisk::read_text(std::string_view path) {
  NodePtr node = find(path);
  if (!node) fail_sys(path, ENOENT);
  if (node->kind == Kind::kDirectory) fail_sys(path, EISDIR);
  if (!(node->mode & 0400)) fail_sys(path, EACCES);
  std::string text;
  text.reserve(node->bytes.size());
  const std::string& bytes = node->bytes;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Drops a "\r" just before "\n" and keeps any other: "a\r\nb\rc" reads as "a\nb\rc".
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += bytes[i];
  }
  return text;
}

// ---- Changes ----

File MemoryDisk::open_file(std::string_view path, const char* mode) {
  // Checked before the change, so a wrong mode is not counted.
  if (mode[0] != 'w' && mode[0] != 'a') fail_sys(path, EINVAL);
  change(path, true);
  return open_in_place(path, mode, place(path));
}

File MemoryDisk::open_in_place(std::string_view path, const char* mode, const Place& where) {
  const bool append = mode[0] == 'a';
  const bool exclusive = std::strchr(mode, 'x') != nullptr;
  // An entry without a directory is the root.
  if (!where.dir) fail_sys(path, where.entry ? EISDIR : ENOENT);
  NodePtr node;
  if (where.entry) {
    // Tested on the entry before any link is followed, so even a dangling link makes an exclusive
    // open fail.
    if (exclusive) fail_sys(path, EEXIST);
    node = find(path);
    if (!node) fail_sys(path, ENOENT);
    if (node->kind == Kind::kDirectory) fail_sys(path, EISDIR);
    if (!(node->mode & 0200)) fail_sys(path, EACCES);
    // Only the current bytes go. Until the next sync, a power cut brings the old contents back.
    if (!append) node->bytes.clear();
    note_written(node, nullptr);
    return File(std::make_unique<Writer>(*this, node, std::string(path), std::nullopt),
                std::string(path));
  }
  node = std::make_shared<Node>();
  add_entry(*where.dir, where.key, where.name, node);
  // The directory is noted with a new file, so that sync_written makes its name durable as well as
  // its bytes.
  note_written(node, where.dir);
  return File(std::make_unique<Writer>(*this, node, std::string(path), std::nullopt),
              std::string(path));
}

File MemoryDisk::open_replacing_file(std::string_view path, const char* mode) {
  Place where = place(path);
  const Node* old = where.entry ? where.entry->node.get() : nullptr;
  const bool regular = old && old->kind == Kind::kFile;
  const bool linked = regular && old->links > 1;
  // New, empty, special and read-only files are written in place; a file
  // with a second name never is.
  if (!linked && (!regular || old->bytes.empty() || !(old->mode & 0200))) {
    return open_file(path, mode);
  }
  change(path, true);
  auto node = std::make_shared<Node>();
  // The new node starts empty with the old file's mode. The target keeps its old bytes until
  // finish puts this node in its place.
  node->mode = old->mode;
  const std::string temporary = ".ulvas-" + where.name + "-" + std::to_string(++next_temporary_);
  const std::string temporary_key = latin1_upper(temporary);
  add_entry(*where.dir, temporary_key, temporary, node);
  note_written(node, where.dir);
  Writer::Replacement replacement{where.dir, temporary_key, where.key, where.name,
                                  std::string(path)};
  return File(std::make_unique<Writer>(*this, node, std::string(path), std::move(replacement)),
              std::string(path));
}

void MemoryDisk::make_directory(std::string_view path, unsigned mode) {
  change(path, true);
  Place where = place(path);
  if (where.entry) fail_sys(path, EEXIST);
  if (!where.dir) fail_sys(path, ENOENT);
  auto node = std::make_shared<Node>();
  node->kind = Kind::kDirectory;
  // Takes away write permission for group and others: 0777 becomes 0755.
  node->mode = mode & 07755;
  add_entry(*where.dir, where.key, where.name, std::move(node));
}

void MemoryDisk::remove_file(std::string_view path) {
  change(path, false);
  Place where = place(path);
  if (!where.entry) fail_sys(path, ENOENT);
  if (!where.dir || where.entry->node->kind == Kind::kDirectory) fail_sys(path, EISDIR);
  // The durable entry stays until the directory is synced, so a power cut before that brings the
  // file back.
  drop_entry(*where.dir, where.key);
}

// The result matches `paths` by index, with an empty string for each success. One failure does not
// stop the rest, and each removal counts as its own change.
std::vector<std::string> MemoryDisk::remove_files(const std::vector<std::string>& paths) {
  std::vector<std::string> failures;
  failures.reserve(paths.size());
  for (const std::string& path : paths) {
    try {
      remove_file(path);
      failures.emplace_back();
    } catch (const Failure& failure) {
      failures.push_back(failure.message());
    }
  }
  return failures;
}

void MemoryDisk::remove_directory(std::string_view path) {
  change(path, false);
  Place where = place(path);
  if (!where.entry) fail_sys(path, ENOENT);
  // Only the root has an entry but no directory.
  if (!where.dir) fail_sys(path, EBUSY);
  const Node& node = *where.entry->node;
  if (node.kind != Kind::kDirectory) fail_sys(path, ENOTDIR);
  if (!node.entries.empty()) fail_sys(path, ENOTEMPTY);
  drop_entry(*where.dir, where.key);
}

void MemoryDisk::change_mode(std::string_view path, unsigned mode) {
  change(path, false);
  NodePtr node = find(path);
  if (!node) fail_sys(path, ENOENT);
  // Modes have no durable copy, so a new one outlasts a power cut at once.
  node->mode = mode & 07777;
}

void MemoryDisk::rename_over(std::string_view from, std::string_view to) {
  change(to, true);
  Place source = place(from);
  Place target = place(to);
  if (!source.entry || !source.dir) fail_sys(to, ENOENT);
  if (!target.dir) fail_sys(to, target.entry ? EBUSY : ENOENT);
  // A NodePtr of its own, because dropping the source entry below erases what source.entry points
  // to and could free the node.
  const NodePtr moving = source.entry->node;
  if (target.entry) {
    const Node& replaced = *target.entry->node;
    // Two names of one file: nothing happens (as rename does).
    if (target.entry->node == moving) return;
    if (replaced.kind == Kind::kDirectory) {
      if (moving->kind != Kind::kDirectory) fail_sys(to, EISDIR);
      if (!replaced.entries.empty()) fail_sys(to, ENOTEMPTY);
    } else if (moving->kind == Kind::kDirectory) {
      fail_sys(to, ENOTDIR);
    }
  }
  drop_entry(*source.dir, source.key);
  drop_entry(*target.dir, target.key);
  add_entry(*target.dir, target.key, target.name, moving);
  // Only the target's directory is noted. After a move between directories, sync_written alone may
  // leave the old name durable too, unless the source directory was noted or synced.
  if (moving->kind == Kind::kFile) note_written(moving, target.dir);
}

// The checks come before the change, so an answer of false, or of true for names that already
// share a node, counts nothing.
bool MemoryDisk::replace_with_link(std::string_view from, std::string_view to) {
  Place source = place(from);
  if (!source.entry || source.entry->node->kind != Kind::kFile) return false;
  Place target = place(to);
  if (!target.dir) return false;
  const NodePtr file = source.entry->node;
  if (target.entry) {
    if (target.entry->node == file) return true;
    if (target.entry->node->kind != Kind::kFile) return false;
  }
  change(to, true);
  drop_entry(*target.dir, target.key);
  add_entry(*target.dir, target.key, target.name, file);
  note_written(file, target.dir);
  return true;
}

// The target is not looked up, so a link may dangle.
void MemoryDisk::make_symbolic_link(std::string_view target, std::string_view path) {
  change(path, true);
  Place where = place(path);
  if (where.entry) fail_sys(path, EEXIST);
  if (!where.dir) fail_sys(path, ENOENT);
  auto node = std::make_shared<Node>();
  node->kind = Kind::kLink;
  // The target is stored with the link in one step: the link is durable as
  // soon as its entry is.
  node->bytes = node->durable_bytes = std::string(target);
  node->mode = 0777;
  add_entry(*where.dir, where.key, where.name, std::move(node));
}

// ---- Durability ----

void MemoryDisk::sync_directory(std::string_view path) {
  change(path, false);
  NodePtr node = find(path);
  if (!node) fail_sys(path, ENOENT);
  // Covers this directory's own entries, not the files' bytes: a new file never synced itself
  // comes back empty after a power cut.
  if (node->kind == Kind::kDirectory) node->durable_entries = node->entries;
  else node->durable_bytes = node->bytes;
}

void MemoryDisk::sync_files(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  // One change for the whole list. It makes the bytes durable, not the names.
  change(paths.front(), false);
  for (const std::string& path : paths) {
    NodePtr node = find(path);
    if (!node) fail_sys(path, ENOENT);
    node->durable_bytes = node->bytes;
  }
}

void MemoryDisk::sync_written(const std::vector<std::string>& paths) {
  // With nothing to sync, no change is counted.
  if (paths.empty() && written_.empty() && written_directories_.empty()) return;
  change(paths.empty() ? std::string_view(".") : std::string_view(paths.front()), false);
  for (const std::string& path : paths) {
    NodePtr node = find(path);
    if (!node) fail_sys(path, ENOENT);
    node->durable_bytes = node->bytes;
  }
  for (const NodePtr& node : written_) node->durable_bytes = node->bytes;
  for (const NodePtr& dir : written_directories_) dir->durable_entries = dir->entries;
  // Reached only when every path was found, so after a failure the noted files are still there for
  // the next call.
  written_.clear();
  written_directories_.clear();
}

}  // namespace ulvas::testing
