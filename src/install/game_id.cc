/*
 * Keeps a game's id in a small checksummed text file; making an id first tries to read one, so a
 * readable id is never replaced.
 */
#include "install/game_id.h"

#include <random>

#include "base/util.h"
#include "install/record_check.h"

namespace ulvas {
namespace {

constexpr std::string_view kFormatLine = "ULVAS GAME 1";

}  // namespace

std::optional<std::string> read_game_id(Disk& disk, const std::string& path) {
  std::optional<std::string> text = read_quietly(disk, path);
  if (!text) return std::nullopt;
  const CheckedRecord checked = check_record(*text, kFormatLine);
  // The shortest body accepted is one character and its newline; a lone newline gives no id.
  if (checked.state != CheckedRecord::State::kComplete || checked.body.size() < 2 ||
      checked.body.back() != '\n') {
    return std::nullopt;
  }
  return std::string(checked.body.substr(0, checked.body.size() - 1));
}

std::string make_game_id(Disk& disk, const std::string& path) {
  if (std::optional<std::string> id = read_game_id(disk, path)) return *id;
  std::random_device random;
  std::string id;
  for (int i = 0; i < 4; ++i) id += crc_text(static_cast<uint32_t>(random()));
  std::string text = std::string(kFormatLine) + "\n" + id + "\n";
  // The checksum covers the format line and the id line, so it is taken before the end line is
  // added.
  text += record_end_line(record_crc(text));
  write_file_durably(disk, path, text, true);
  return id;
}

}  // namespace ulvas
