/*
 * Reads game files as resources and writes changed ones back with their old contents recorded. The
 * lookup uses the name in upper case, while override_path keeps the given spelling, so the two can
 * differ in case.
 */
#include "install/tp_files.h"

#include "base/case.h"
#include "base/stats.h"
#include "base/util.h"
#include "game/load.h"

namespace ulvas {

std::string fetch_game_file(GameContext& game, std::string_view file) {
  auto [name, extension] = split_extension(latin1_upper(file));
  return fetch_resource(game, true, name, extension).bytes;
}

void write_installed_file(Disk& disk, WriteRecorder* recorder, const std::string& path,
                          std::string_view bytes) {
  time_step("saving files", [&] { write_whole_file(disk, path, bytes, true, recorder); });
}

std::string override_path(std::string_view file) {
  std::string path = "override/";
  path += file;
  return path;
}

}  // namespace ulvas
