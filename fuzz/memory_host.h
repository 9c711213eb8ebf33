// The game the interpreter targets run against: no disk, one resource (the
// bytes a target gives), every write kept in memory, every question to the
// installer answered at once. Nothing here prints or touches a file.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "tp2/host.h"

namespace ulvas::fuzzing {

// Answers depend only on the arguments and the bytes given at construction, not on earlier calls:
// what a run stores in `written` is never read back through this class. Runs over the same input
// therefore get the same answers.
class MemoryHost final : public tp2::InstallHost {
 public:
  explicit MemoryHost(std::string resource) : resource_(std::move(resource)) {}

  // Fails for each path, even one just put in `written`; `fail` has to leave by not returning,
  // since there is no value to give back.
  std::string read_file(const std::string& path) override { fail("no file " + path); }
  int64_t file_size(const std::string&) override { return 0; }
  // Stays false after make_directory, which records nothing.
  bool directory_exists(const std::string&) override { return false; }
  std::vector<std::string> list_directory(const std::string&) override { return {}; }
  // Every name is the one resource.
  std::optional<std::string> fetch_resource(const std::string&) override { return resource_; }
  // Hands the pairs back in their order, with neither flag looked at and no pair dropped.
  std::vector<std::pair<std::string, std::string>> copy_pairs(
      bool, bool, const std::vector<std::pair<std::string, std::string>>& pairs) override {
    return pairs;
  }
  void write_file(const std::string& path, std::string_view bytes) override {
    // The view is copied into an owned string, so the entry stays valid once the caller's buffer
    // is gone; a second write to the same path replaces the first.
    written[path] = std::string(bytes);
  }
  void make_directory(const std::string&) override {}
  void delete_file(const std::string& path) override { written.erase(path); }
  void copy_file(const std::string&, const std::string& to) override { written[to] = resource_; }
  // Same effect as copy_file: the source name is ignored, so an entry in `written` under that name
  // stays and its bytes are not the ones stored.
  void move_file(const std::string&, const std::string& to) override { written[to] = resource_; }
  void compile_sources(const std::vector<std::pair<std::string, std::string>>&,
                       const std::vector<std::string>&) override {}
  void extend_script(const std::string&, const std::string&, const std::string&, bool) override {}
  void disable_from_key(const std::vector<std::string>&) override {}
  void run_now(const std::string&) override {}
  std::optional<int32_t> symbolic_location(const std::string& name) override {
    // One name resolves, so both the found and the not-found outcome can be reached.
    if (name == "NAME1") return 8;
    return std::nullopt;
  }
  int32_t resolve_string(const Lse&) override { return 7; }
  std::string display_text(const Lse&) override { return "text"; }
  std::string string_text(int32_t) override { return "text"; }
  std::string female_string_text(int32_t) override { return "her text"; }
  std::string string_sound(int32_t) override { return "SOUND"; }
  bool component_installed(const std::string&, int32_t) override { return false; }
  void run_older_action(const Tp2Action&) override {}
  void load_translations(const std::string&) override {}
  // The body runs exactly once, before the return, and a failure thrown in it passes through to
  // the caller.
  void with_translations(const std::vector<std::string>&, const std::function<void()>& body) override {
    body();
  }
  std::optional<std::string> read_line() override { return std::nullopt; }
  std::optional<int32_t> existing_string(const Lse&) override { return 7; }
  // Does not advance: repeated calls all give 9.
  int32_t next_string_reference() override { return 9; }
  bool translation_defined(int32_t number, const std::vector<std::string>&) override {
    // Number 1 is defined whatever list is passed; 0, 2 or a negative number is not.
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

  // Keyed by the path exactly as given, so two spellings of one path make two entries.
  std::map<std::string, std::string> written;

 private:
  std::string resource_;
};

}  // namespace ulvas::fuzzing
