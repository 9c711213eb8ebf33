// The disk of a real run: every call goes to the platform layer
// (base/arch.h), with its messages, its kept directory listings and its
// fault hooks for the tests of interrupted runs.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/disk.h"

namespace ulvas {

class RealDisk final : public Disk {
 public:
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
  // On Linux one syncfs per file system of `paths` and of the folders
  // written into makes everything on them durable. Elsewhere each file is
  // synced: those at `paths` and every file opened for writing (or renamed
  // into place) through this disk since the last call that is still there.
  void sync_written(const std::vector<std::string>& paths) override;

 private:
  // Notes a file written.
  void written(std::string_view path);

  // Linux: the folders written into since the last sync_written.
  std::unordered_set<std::string> written_folders_;

  // The files written since the last sync_written, each once (by
  // same_file_key); unused on Linux.
  std::vector<std::string> written_;
  std::unordered_set<std::string> written_keys_;
};

}  // namespace ulvas
