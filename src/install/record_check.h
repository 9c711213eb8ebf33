// What makes the installer's record files trustworthy when they are read
// back: each starts with a format line, and once complete ends with a line
// holding the crc32 of every byte before it, so that a file cut short,
// garbled or emptied is told from one that is whole; and every path read
// from a record must lie inside the game. Files of the earlier format (no
// format line, no checksum) are still read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/disk.h"
#include "base/failure.h"

namespace ulvas {

// zlib's crc32 of `bytes`, continued from `crc`.
uint32_t record_crc(std::string_view bytes, uint32_t crc = 0);
// `crc` in eight hexadecimal digits.
std::string crc_text(uint32_t crc);
// The last line of a complete record file: "end", a tab and the crc32 of
// every byte before the line, in eight hexadecimal digits.
std::string record_end_line(uint32_t crc);

// The bytes of one of the installer's own files, read without the progress
// message of other reads (nullopt: missing or unreadable).
std::optional<std::string> read_quietly(Disk& disk, const std::string& path);

// A record file's text read against its format line.
struct CheckedRecord {
  enum class State {
    kEarlierFormat,  // no format line: read as the earlier format
    kOpen,           // a format line, no end line yet (being written, or cut short)
    kComplete,       // a format line, and an end line whose checksum matches
    kDamaged,        // an end line whose checksum does not match
  };
  State state = State::kEarlierFormat;
  // Between the format line and the end line (to the end of the text when
  // there is no end line).
  std::string_view body;
};
CheckedRecord check_record(std::string_view text, std::string_view format_line);

// A record that the installer must not act on: damaged, missing, of another
// game, or naming a path outside the game. The failure's message says which
// file and why; whoever would have acted on it changes nothing.
class UntrustedRecord : public Failure {
 public:
  explicit UntrustedRecord(const std::string& problem) : Failure(Failure::failure(problem)) {}
};
// Fails with "the record [file] is damaged (why)".
[[noreturn]] void fail_damaged_record(std::string_view file, std::string_view why);
// Fails with "the record [file] names [path], which is not inside the game"
// unless `path` lies inside the game directory (the current directory): a
// relative path with no ".." that leads above the game, or an absolute one
// whose folder resolves to the game's or one below it.
void check_inside_game(std::string_view file, std::string_view path,
                       std::string_view what = "the record");
bool inside_game(std::string_view path);

}  // namespace ulvas
