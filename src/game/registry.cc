#include "game/registry.h"

namespace ulvas {

const std::vector<std::string>& game_registry_keys() {
  static const std::vector<std::string> keys{
      "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\BG2Main.Exe",
      "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\BGMain.Exe",
      "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IDMain.Exe",
      "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Torment.Exe",
  };
  return keys;
}

std::string read_registry_value(std::string_view) {
  // No registry here: the query fails and leaves the buffer's preset ".".
  return ".";
}

}  // namespace ulvas
