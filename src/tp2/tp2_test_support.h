// A game in memory for the interpreter's tests and fuzz targets: no disk,
// the resources it is given, every write kept, every question of the
// installer answered at once.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "tp2/host.h"

namespace ulvas::tp2::testing {

// Stands in for the installer's host with fixed answers, so a run depends only on the resources a
// test sets. Tests fill `resources` or `every_resource` first and look at `written` and
// `older_actions` afterwards.
class InMemoryHost : public InstallHost {
 public:
  // Fails for any path, even one just written: writes are kept for inspection and are not read
  // back.
  std::string read_file(const std::string& path) override { fail("no file " + path); }
  int64_t file_size(const std::string&) override { return 0; }
  bool directory_exists(const std::string&) override { return false; }
  std::vector<std::string> list_directory(const std::string&) override { return {}; }
  std::optional<std::string> fetch_resource(const std::string& name) override {
    // The name must match exactly, case included; `every_resource` is tried only after that.
    if (auto it = resources.find(name); it != resources.end()) return it->second;
    return every_resource;
  }
  std::vector<std::pair<std::string, std::string>> copy_pairs(
      bool, bool, const std::vector<std::pair<std::string, std::string>>& pairs) override {
    // The pairs come back unchanged, whatever the two switches say.
    return pairs;
  }
  void write_file(const std::string& path, std::string_view bytes) override {
    // A second write to the same path replaces the first, so only the last contents remain.
    written[path] = std::string(bytes);
  }
  void make_directory(const std::string&) override {}
  std::optional<int32_t> symbolic_location(const std::string& name) override {
    // One known name and a failure for the rest, so both outcomes can be tested.
    if (name == "NAME1") return 8;
    return std::nullopt;
  }
  // The same number as existing_string gives, and different from next_string_reference, so a test
  // can tell a found string from a new one.
  int32_t resolve_string(const Lse&) override { return 7; }
  std::string display_text(const Lse&) override { return "text"; }
  std::string string_text(int32_t) override { return "text"; }
  std::string female_string_text(int32_t) override { return "her text"; }
  std::string string_sound(int32_t) override { return "SOUND"; }
  bool component_installed(const std::string&, int32_t) override { return false; }
  // Only counted, not run.
  void run_older_action(const Tp2Action&) override { ++older_actions; }
  void load_translations(const std::string&) override {}
  void with_translations(const std::vector<std::string>&, const std::function<void()>& body) override {
    // Runs at once and exactly once, with no translations loaded.
    body();
  }
  // No input, as at the end of a stream, so a run never waits for a user.
  std::optional<std::string> read_line() override { return std::nullopt; }
  std::optional<int32_t> existing_string(const Lse&) override { return 7; }
  int32_t next_string_reference() override { return 9; }
  bool translation_defined(int32_t number, const std::vector<std::string>&) override {
    // Only translation 1 exists, which gives tests a defined and an undefined case.
    return number == 1;
  }
  bool valid_script_text(const std::string&, bool) override { return true; }
  std::optional<int32_t> label_number(const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::string decompile_script(const std::string&, std::string_view) override { fail("no scripts"); }
  std::string compile_script(const std::string&, std::string_view) override { fail("no scripts"); }
  std::string decompile_dialogue(const std::string&, std::string_view) override { fail("no dialogues"); }
  std::string compile_dialogue(const std::string&, std::string_view) override { fail("no dialogues"); }

  // The game's resources by the names mods give them; any other name is
  // `every_resource`, or none.
  std::map<std::string, std::string> resources;
  // Left unset, an unknown name is a missing resource; set, even to an empty string, every lookup
  // succeeds.
  std::optional<std::string> every_resource;
  std::map<std::string, std::string> written;
  int older_actions = 0;
};

}  // namespace ulvas::tp2::testing
