// The three output routes that mirror console messages into the run log,
// and the run log itself. Messages are buffered; the program flushes them
// (flush_all_output) where someone may be waiting for them or where a stop
// should find them written: at the end of each component and each removal,
// before every question to the user, before running another program, on
// the way out of the run (its failures included). A process that is killed
// loses at most the messages since the last of these.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"

namespace ulvas {

inline constexpr const char* version_number = "79";
inline constexpr const char* version_nickname = "bifc-2";

// Writes text unformatted.
void write_console_and_log(std::string_view text);
void write_log_or_console(std::string_view text);
void write_log_only(std::string_view text);

template <typename... Args>
void to_console_and_log(std::string_view fmt, const Args&... args) {
  write_console_and_log(format(fmt, args...));
}
template <typename... Args>
void to_log_or_console(std::string_view fmt, const Args&... args) {
  write_log_or_console(format(fmt, args...));
}
template <typename... Args>
void to_log_only(std::string_view fmt, const Args&... args) {
  write_log_only(format(fmt, args...));
}

// The words of the command line, the program's own name first; the run
// log's header shows them.
void set_command_line_words(std::vector<std::string> words);

// Opens (creates or truncates) the run log and writes its header; a failure
// only warns on standard output.
void open_run_log(const std::string& path);
// Asks for the run log at `path` without touching the file yet, so that a
// run refused at its start (another run holds the game) opens or truncates
// nothing: what the log receives until open_requested_run_log is kept in
// memory. Each request stands for one open_run_log, in order.
void request_run_log(const std::string& path);
// Opens the requested logs as open_run_log does, each followed by what it
// received while it was waiting.
void open_requested_run_log();
bool run_log_is_open();
// The name the run log was opened with (empty until then).
const std::string& run_log_name();
void close_run_log();
// Flushes the console and the log.
void flush_all_output();

}  // namespace ulvas
