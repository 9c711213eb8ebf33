// A call of one of the functions this system provides: the arguments it
// was given, by name, and what it returns.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>

#include "base/case.h"
#include "base/format.h"
#include "base/output.h"
#include "game/file_types.h"
#include "tp2/environment.h"
#include "tp2/game_data.h"
#include "tp2/host.h"
#include "tp2/interpreter.h"

namespace ulvas::tp2::ir {

constexpr int32_t kKeep = -1;

inline bool keeps(std::string_view text) { return text.empty() || latin1_upper(text) == "SAME"; }

inline bool same_resource(std::string_view a, std::string_view b) {
  return latin1_upper(a) == latin1_upper(b);
}

// One call of a provided function: its arguments and what it returns.
struct BuiltInCall {
  const Statement& s;
  std::string name;
  PatchBuffer* buffer;  // null in actions
  bool& warned;  // the interpreter's: the component succeeds with warnings
  std::unordered_map<std::string, Variable> given;
  std::unordered_map<std::string, std::string> returned;
  InstallHost& host;
  Environment& env;
  const std::vector<std::string>& game;  // the names GAME_IS answers to
  // IDS_OF_SYMBOL: the number of a symbol in the game's IDS file, -1 when absent.
  std::function<int32_t(const std::string& file, const std::string& symbol)> ids_of_symbol;

  bool has(std::string_view n) const { return given.count(std::string(n)) > 0; }

  int32_t number(std::string_view n, int32_t fallback = kKeep) const {
    auto it = given.find(std::string(n));
    if (it == given.end()) return fallback;
    std::optional<int32_t> v = it->second.integer();
    if (!v) fail_at(s.place, format("%s: %s is not a number: %s", name, n, it->second.text()));
    return *v;
  }

  std::string text(std::string_view n, std::string fallback = "") const {
    auto it = given.find(std::string(n));
    return it == given.end() ? fallback : it->second.text();
  }

  std::string& bytes() {
    if (!buffer) error("a patch function called among actions");
    return buffer->mutable_bytes();
  }

  // The table of the file being patched, of any version of the families.
  const FileType& type(std::initializer_list<std::string_view> families) {
    return patched_type(s, name, bytes(), families);
  }
  // The list of that name, or an error naming the file and its version.
  int list(const FileType& t, std::string_view list_name) { return needed_list(s, name, env, t, list_name); }
  [[noreturn]] void lacks(const FileType& t, std::string_view lack) { layout_lacks(s, name, env, t, lack); }

  void warn(const std::string& message) {
    to_console_and_log("WARNING: %s: %s\n", name, message);
    warned = true;
  }

  [[noreturn]] void error(const std::string& message) {
    fail_at(s.place, format("%s: %s", name, message));
  }
};

void fj_are_structure(BuiltInCall& c);
// The texture pages' functions (builtins_textures.cc).
void find_free_pvrz_index(BuiltInCall& c);
void update_pvrz_indices(BuiltInCall& c);
void install_pvrz(BuiltInCall& c);

// A provided function that works on names, the disk or the game rather
// than on the buffer (builtins_files.cc): where it may be called from.
struct FileFunction {
  void (*run)(BuiltInCall&);
  bool in_actions;
  bool in_patches;
};
// The file function of that name; null when there is none.
const FileFunction* file_function(std::string_view name);

}  // namespace ulvas::tp2::ir
