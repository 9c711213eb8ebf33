// The parts of the platform layer that are the same on every system: the
// fault injection, the run's clock and the stream-level operations of File.
// The system calls live in arch.cc (POSIX) and arch_win.cc (Windows).
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>

#include "base/arch.h"
#include "base/arch_fault.h"
#include "base/failure.h"

namespace ulvas {
namespace {

const auto program_start = std::chrono::steady_clock::now();

// The operation count and the two thresholds, read from the environment on
// first use.
struct FaultPlan {
  bool read = false;
  int64_t count = 0;
  int64_t kill_at = 0;  // 0: never
  int64_t full_at = 0;  // 0: never
  std::FILE* trace = nullptr;
  // Every change of a path holding this text is refused (empty: none).
  std::string deny;
};

FaultPlan& fault_plan() {
  // Process-level: counts this process's own file-system operations.
  static FaultPlan plan;
  if (!plan.read) {
    plan.read = true;
    if (const char* kill = std::getenv("ULVAS_FAULT_KILL_AT")) plan.kill_at = std::atoll(kill);
    if (const char* full = std::getenv("ULVAS_FAULT_FULL_AT")) plan.full_at = std::atoll(full);
    if (const char* trace = std::getenv("ULVAS_FAULT_TRACE")) plan.trace = std::fopen(trace, "a");
    if (const char* deny = std::getenv("ULVAS_FAULT_DENY")) plan.deny = deny;
  }
  return plan;
}

DiskWatch* current_disk_watch = nullptr;

}  // namespace

DiskWatch* set_disk_watch(DiskWatch* watch) {
  DiskWatch* previous = current_disk_watch;
  current_disk_watch = watch;
  return previous;
}

DiskWatch* disk_watch() { return current_disk_watch; }

bool fault_allows(bool needs_space, std::string_view path) {
  if (current_disk_watch) return current_disk_watch->before_change(path, needs_space) == 0;
  FaultPlan& plan = fault_plan();
  if (plan.kill_at <= 0 && plan.full_at <= 0 && !plan.trace) return true;
  ++plan.count;
  if (plan.trace) {
    // Unbuffered in effect: the line is out before a kill can come.
    std::fprintf(plan.trace, "%lld %.*s\n", static_cast<long long>(plan.count),
                 static_cast<int>(path.size()), path.data());
    std::fflush(plan.trace);
  }
  if (plan.kill_at > 0 && plan.count >= plan.kill_at) end_process_as_killed();
  return !(needs_space && plan.full_at > 0 && plan.count >= plan.full_at);
}

bool fault_denies(std::string_view path) {
  const std::string& deny = fault_plan().deny;
  return !deny.empty() && path.find(deny) != std::string_view::npos;
}

void before_file_system_change(std::string_view path, bool needs_space) {
  if (current_disk_watch) {
    if (int error = current_disk_watch->before_change(path, needs_space)) fail_sys(path, error);
    return;
  }
  if (!fault_allows(needs_space, path)) fail_sys(path, ENOSPC);
  if (fault_denies(path)) fail_sys(path, EACCES);
}

int64_t elapsed_milliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               program_start)
      .count();
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (is_open()) finish(true);
    file_ = other.file_;
    writer_ = std::move(other.writer_);
    path_ = std::move(other.path_);
    mode_after_close_ = other.mode_after_close_;
    other.file_ = nullptr;
    other.mode_after_close_ = -1;
  }
  return *this;
}

File::~File() {
  // Left open while a failure passes: whatever was written is incomplete.
  if (is_open()) finish(std::uncaught_exceptions() == 0);
}

File::File(std::unique_ptr<FileWriter> writer, std::string path)
    : writer_(std::move(writer)), path_(std::move(path)) {}

File File::open(std::string_view path, const char* mode) {
  return File(open_file(path, mode), std::string(path));
}

void File::write(std::string_view bytes) {
  if (writer_) return writer_->write(bytes);
  if (!file_) throw Failure::sys_error(path_ + ": file is closed");
  if (bytes.empty()) return;
  before_file_system_change(path_, true);
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) fail_sys(path_, errno);
}

void File::flush() {
  if (writer_) return writer_->flush();
  if (!file_) return;
  before_file_system_change(path_, true);
  if (std::fflush(file_) != 0) fail_sys(path_, errno);
}

int File::finish_writer(bool keep) {
  std::unique_ptr<FileWriter> writer = std::move(writer_);
  const int mode = mode_after_close_;
  mode_after_close_ = -1;
  return writer->finish(keep, mode);
}

void File::close() {
  if (!is_open()) return;
  if (int error = finish(true)) fail_sys(path_, error);
}

std::string read_text_file(std::string_view path) {
  File file = File::open(path, "r");
  std::string text = file.read_rest(true);
  file.close();
  return text;
}

}  // namespace ulvas
