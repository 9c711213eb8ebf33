// A call of one of the functions this system provides: the arguments it
// was given, by name, and what it returns.
#pragma once

#include <string>
#include <unordered_map>

#include "base/case.h"
#include "base/format.h"
#include "base/output.h"
#include "game/file_types.h"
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
  PatchBuffer& buffer;
  bool& warned;  // the interpreter's: the component succeeds with warnings
  std::unordered_map<std::string, Variable> given;
  std::unordered_map<std::string, std::string> returned;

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

  std::string& bytes() { return buffer.mutable_bytes(); }

  const FileType& type(std::initializer_list<const FileType*> wanted) {
    const FileType* t = file_type_of(bytes());
    for (const FileType* w : wanted) {
      if (t == w) return *t;
    }
    std::string names;
    for (const FileType* w : wanted) names += (names.empty() ? "" : ", ") + std::string(w->name);
    fail_at(s.place, format("%s: the file being patched is not of type %s", name, names));
  }

  void warn(const std::string& message) {
    to_console_and_log("WARNING: %s: %s\n", name, message);
    warned = true;
  }

  [[noreturn]] void error(const std::string& message) {
    fail_at(s.place, format("%s: %s", name, message));
  }
};

void fj_are_structure(BuiltInCall& c);

}  // namespace ulvas::tp2::ir
