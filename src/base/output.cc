#include "base/output.h"

#include <cstdio>
#include <utility>

#include "base/arch.h"
#include "base/failure.h"

namespace ulvas {
namespace {

struct RunLog {
  File file;
  std::string name;
  std::vector<std::string> words;
  // Requested logs not opened yet, each with the text it has received.
  std::vector<std::pair<std::string, std::string>> requested;
};

RunLog& run_log() {
  // Process-level: the console and log routes every layer writes through;
  // one process makes one run.
  static RunLog log;
  return log;
}

// Messages stay in the C library's buffers until flush_all_output (or a
// full buffer) hands them over: one write per message cost the installer a
// system call for each of its thousands of lines.
void write_stdout(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void write_log(std::string_view text) {
  RunLog& log = run_log();
  if (!log.requested.empty()) {
    log.requested.back().second += text;
    return;
  }
  if (!log.file.is_open()) return;
  // A log that cannot be written must not end the run.
  std::fwrite(text.data(), 1, text.size(), log.file.get());
}


}  // namespace

void write_console_and_log(std::string_view text) {
  write_stdout(text);
  write_log(text);
}

void write_log_or_console(std::string_view text) {
  if (run_log().file.is_open() || !run_log().requested.empty()) {
    write_log(text);
  } else {
    write_stdout(text);
  }
}

void write_log_only(std::string_view text) { write_log(text); }

void set_command_line_words(std::vector<std::string> words) { run_log().words = std::move(words); }

void open_run_log(const std::string& path) {
  File file;
  try {
    file = File::open(path, "w");
  } catch (const Failure& failure) {
    write_stdout(format("WARNING: unable to open log file [%s]: %s", path, failure.text()));
    return;
  }
  RunLog& log = run_log();
  log.file = std::move(file);
  log.name = path;
  to_log_only("Ulvas v %s Log\n\n", version_number);
  for (const std::string& word : log.words) to_log_only(" %s", word);
  to_log_only("\n");
}

void request_run_log(const std::string& path) { run_log().requested.emplace_back(path, ""); }

void open_requested_run_log() {
  std::vector<std::pair<std::string, std::string>> requested;
  requested.swap(run_log().requested);
  for (const auto& [path, text] : requested) {
    open_run_log(path);
    write_log(text);
  }
}

bool run_log_is_open() { return run_log().file.is_open(); }

const std::string& run_log_name() { return run_log().name; }

void close_run_log() {
  RunLog& log = run_log();
  if (!log.file.is_open()) return;
  try {
    log.file.close();
  } catch (const Failure&) {
    // Nothing is left to report to once the log is gone.
  }
}

void flush_all_output() {
  std::fflush(stdout);
  std::fflush(stderr);
  if (run_log().file.is_open()) std::fflush(run_log().file.get());
}

}  // namespace ulvas
