// The registry reads that locate installed games. This platform has no
// registry, so every read yields "." (the preset value of the read buffer
// that a failed query leaves unchanged).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ulvas {

// The App Paths keys of the four game executables, in lookup order.
const std::vector<std::string>& game_registry_keys();

// The default value of a key under HKEY_LOCAL_MACHINE; "." when it cannot
// be read.
std::string read_registry_value(std::string_view key);

}  // namespace ulvas
