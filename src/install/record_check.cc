/*
 * Grades text read back from disk before anything acts on it. record_end_line closes a record with
 * the checksum of the bytes before it, and check_record computes that checksum again over the same
 * bytes. inside_game judges a relative path by counting folder levels and an absolute one by
 * resolving its folder. A caller that finds a record or path unfit throws UntrustedRecord through
 * the two functions that fail.
 */
#include "install/record_check.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/arch.h"
#include "base/output.h"
#include "base/util.h"

namespace ulvas {

uint32_t record_crc(std::string_view bytes, uint32_t crc) {
  uLong value = crc;
  // zlib takes lengths in 32-bit units.
  while (!bytes.empty()) {
    // Chunks of at most 1 GiB fit zlib's length type; a 3 GiB text takes three rounds, each
    // continuing from the last value.
    const size_t n = std::min<size_t>(bytes.size(), 1u << 30);
    value = crc32(value, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n));
    bytes.remove_prefix(n);
  }
  return static_cast<uint32_t>(value);
}

std::string crc_text(uint32_t crc) {
  char digits[16];
  // The zero padding matters: check_record looks for the end line at a fixed distance from the
  // end, so 0xab must give "000000ab".
  std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(crc));
  return digits;
}

std::string record_end_line(uint32_t crc) { return "end\t" + crc_text(crc) + "\n"; }

std::optional<std::string> read_quietly(Disk& disk, const std::string& path) {
  FileInfo info;
  if (!disk.file_info(path, &info)) return std::nullopt;
  try {
    return disk.read_file(path, info.size);
  } catch (const Failure&) {
    return std::nullopt;
  }
}

// The body is a view into `text`, so the caller must keep that text alive while using it.
CheckedRecord check_record(std::string_view text, std::string_view format_line) {
  CheckedRecord out;
  const size_t head = format_line.size() + 1;
  if (text.size() < head || text.substr(0, format_line.size()) != format_line ||
      text[format_line.size()] != '\n') {
    out.body = text;
    return out;
  }
  // The end line: "end\t" and eight hexadecimal digits, the last line.
  constexpr size_t kEndSize = 13;
  // The length test keeps the end line from overlapping the format line. Its 13 bytes are "end", a
  // tab, eight digits and a line feed.
  if (text.size() >= head + kEndSize && text.back() == '\n' &&
      text.substr(text.size() - kEndSize, 4) == "end\t") {
    const std::string digits(text.substr(text.size() - 9, 8));
    char* stop = nullptr;
    const unsigned long stored = std::strtoul(digits.c_str(), &stop, 16);
    // strtoul alone would also accept leading spaces, a sign or capitals, which crc_text does not
    // write. A line refused here leaves the record open, not damaged.
    if (*stop == '\0' && digits.find_first_not_of("0123456789abcdef") == std::string::npos) {
      // The checksum covers the format line too, though the body leaves it out.
      const std::string_view before = text.substr(0, text.size() - kEndSize);
      out.body = before.substr(head);
      out.state = record_crc(before) == stored ? CheckedRecord::State::kComplete
                                               : CheckedRecord::State::kDamaged;
      return out;
    }
  }
  out.state = CheckedRecord::State::kOpen;
  out.body = text.substr(head);
  return out;
}

void fail_damaged_record(std::string_view file, std::string_view why) {
  throw UntrustedRecord(format("the record [%s] is damaged (%s)", std::string(file),
                               std::string(why)));
}

bool inside_game(std::string_view path) {
  if (path.empty()) return false;
  // A drive without a folder ("C:name") is relative to that drive's own
  // current folder, wherever that is.
  const bool drive = path.size() >= 2 && path[1] == ':';
  if (drive && (path.size() == 2 || (path[2] != '/' && path[2] != '\\'))) return false;
  if (path[0] == '/' || path[0] == '\\' || drive) {
    // An absolute path (the game given with --game): its folder, links
    // resolved, must be the game's or lie below it.
    // Resolved paths of Windows use backslashes.
    auto resolved = [](std::string_view name) {
      std::string real = resolved_path(name);
      std::replace(real.begin(), real.end(), '\\', '/');
      return real;
    };
    const std::string game = resolved(".");
    const std::string folder = resolved(parent_directory_of(path));
    // Only the folder was resolved, not the file's own name; an empty result for either folder
    // counts as outside.
    return !game.empty() && !folder.empty() && is_below(folder, game);
  }
  int depth = 0;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      // Refused at once, since a later folder could bring the count back up: "a/../../b" goes 1,
      // 0, -1 and would end at 0.
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return true;
}

void check_inside_game(std::string_view file, std::string_view path, std::string_view what) {
  if (inside_game(path)) return;
  throw UntrustedRecord(format("%s [%s] names [%s], which is not inside the game",
                               std::string(what), std::string(file), std::string(path)));
}

}  // namespace ulvas
