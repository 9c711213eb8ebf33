#include "install/component_record.h"

#include "base/case.h"
#include "base/failure.h"
#include "base/output.h"
#include "install/record_names.h"

namespace ulvas {

namespace {

// Makes a directory and any missing parents; failures are ignored (an
// existing directory is the usual case, and later writes report the rest).
void make_directories(Disk& disk, const std::string& dir) {
  if (dir.empty() || directory_exists(disk, dir)) return;
  size_t slash = dir.find_last_of("/\\");
  if (slash != std::string::npos && slash > 0) make_directories(disk, dir.substr(0, slash));
  try {
    disk.make_directory(dir, 0777);
  } catch (const Failure&) {
  }
}

}  // namespace

void ComponentRecord::start(std::string_view backup_root, int number) {
  std::string dir = std::string(backup_root) + "/" + std::to_string(number);
  // A missing backup root is made too: without the record, the files the
  // component writes could not be put back if it fails.
  make_directories(disk_, dir);
  backup_dir_ = dir;
  if (record_.is_open()) {
    try {
      record_.close();
    } catch (const Failure&) {
    }
  }
  preserved_.clear();
  taken_backup_names_.clear();
  component_ = number;
  std::string record_path = dir + "/" + record_file_names(number)[0];
  for (const std::string& name : record_file_names(number)) {
    taken_backup_names_.insert(latin1_upper(name));
  }
  try {
    record_ = disk_.open_file(record_path, "wb");
  } catch (const Failure& failure) {
    to_console_and_log("WARNING: unable to open [%s]: %s\nWill be unable to UNINSTALL later.\n",
                       record_path, failure.text());
  }
}

void ComponentRecord::set_backup_directory(std::string_view dir) {
  backup_dir_ = std::string(dir);
  component_ = -1;
}

void ComponentRecord::close() {
  if (record_.is_open()) {
    try {
      record_.close();
    } catch (const Failure&) {
    }
  }
  backup_dir_.reset();
  component_ = -1;
}

void ComponentRecord::before_write(std::string_view path) {
  std::string key = normalised_path(path);
  if (!preserved_.insert(key).second) return;
  // Inside a component every recorded file claims its backup name, whether
  // or not it has a copy, so that restoring finds the same names again.
  std::string backup_name = base_name_of(path);
  bool claimed = component_ >= 0;
  if (claimed) backup_name = claim_backup_name(backup_name, taken_backup_names_);
  // The old contents are copied before the path is recorded: a recorded
  // file without a copy counts as made by the component, so undoing the
  // component would delete a file whose copy had failed. A failed copy
  // leaves nothing behind, and the write that asked for it does not happen.
  if (backup_dir_ && size_of_file(disk_, path) > 0) {
    std::string backup_path = *backup_dir_ + "/" + backup_name;
    bool copy_started = false;
    try {
      std::string contents = read_whole_file(disk_, path);
      File copy = disk_.open_file(backup_path, "wb");
      copy_started = true;
      copy.write(contents);
      copy.close();
    } catch (...) {
      preserved_.erase(key);
      if (claimed) taken_backup_names_.erase(latin1_upper(backup_name));
      if (copy_started) {
        try {
          disk_.remove_file(backup_path);
        } catch (const Failure&) {
          // A partial copy that cannot be removed is left; the record does
          // not name it.
        }
      }
      throw;
    }
    to_log_or_console("[%s] backed up to [%s]\n", std::string(path), backup_path);
  }
  if (record_.is_open()) {
    record_.write(path);
    record_.write("\n");
    record_.flush();
  }
}

}  // namespace ulvas
