#include "tp2/archive_actions.h"

#include <algorithm>
#include <typeinfo>
#include <unordered_set>

#include "base/case.h"
#include "base/failure.h"
#include "base/format.h"
#include "base/output.h"
#include "base/pattern.h"
#include "base/util.h"
#include "game/key.h"
#include "game/sav.h"
#include "tp2/host.h"
#include "tp2/interpreter.h"

namespace ulvas::tp2 {

// The host operations that only the installer's host offers.
void InstallHost::make_biff(const std::string& name, const std::vector<std::string>&) {
  fail("MAKE_BIFF [" + name + "]: not here");
}
void InstallHost::decompress_biff(const std::string& archive) {
  fail("DECOMPRESS_BIFF [" + archive + "]: not here");
}

namespace ir {
namespace {

// The resource names a KEY entry can hold.
constexpr size_t kMaxResourceName = 8;

std::string joined(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  const char last = directory.back();
  return last == '/' || last == '\\' ? directory + name : directory + "/" + name;
}

}  // namespace

// The run of one statement: its texts, values, patch buffer and host.
class ArchiveActions::Run {
 public:
  Run(Interpreter& in, const Statement& s) : in_(in), s_(s), host_(in.host_) {}

  void make_biff() {
    std::string name = text(0);
    // "mymod" and "mymod.bif" both name data/mymod.bif.
    if (latin1_upper(split_extension(name).second) == "BIF") name = split_extension(name).first;
    if (name.empty() || name.find_first_of("/\\:") != std::string::npos) {
      error(format("[%s] is not the name of an archive (data/NAME.bif)", text(0)));
    }
    if (s_.texts.size() % 2 == 0) {
      error(format("the directory [%s] has no regexp", text(s_.texts.size() - 1)));
    }
    std::vector<std::string> files;
    std::unordered_set<std::string> resources;
    for (size_t i = 1; i + 1 < s_.texts.size(); i += 2) {
      const std::string directory = text(i);
      const std::string regexp = text(i + 1);
      if (!host_.directory_exists(directory)) {
        error(format("there is no directory [%s]", directory));
      }
      std::optional<Pattern> pattern;
      try {
        pattern.emplace(regexp, PatternMode::kCaseInsensitive);
      } catch (const Failure& failure) {
        error(format("the regexp [%s] is malformed (%s)", regexp, failure.message()));
      }
      std::vector<std::string> names = host_.list_directory(directory);
      // In the order of their names (case ignored), so that every system
      // packs the same archive.
      std::sort(names.begin(), names.end(), [](const std::string& x, const std::string& y) {
        std::string a = latin1_upper(x), b = latin1_upper(y);
        return a != b ? a < b : x < y;
      });
      for (const std::string& file : names) {
        if (file == "." || file == ".." || !pattern->search(file)) continue;
        std::string path = joined(directory, file);
        if (host_.directory_exists(path)) continue;
        auto [resource, extension] = split_extension(file);
        if (resource.empty() || resource.size() > kMaxResourceName ||
            !is_resource_extension(extension)) {
          to_console_and_log(
              "MAKE_BIFF: [%s] is no resource the index can list: left where it is\n", path);
          continue;
        }
        if (!resources.insert(latin1_upper(file)).second) {
          to_console_and_log(
              "MAKE_BIFF: [%s] is packed already from another directory: left where it is\n",
              path);
          continue;
        }
        files.push_back(std::move(path));
      }
    }
    if (files.empty()) {
      to_console_and_log("MAKE_BIFF: no file to pack into [data/%s.bif]\n", name);
      return;
    }
    if (!in_.silent_) {
      to_console_and_log("Packing %d file(s) into [data/%s.bif] ...\n",
                         static_cast<int64_t>(files.size()), name);
    }
    as_error([&] { host_.make_biff(name, files); });
  }

  void decompress_biff() {
    for (size_t i = 0; i < s_.texts.size(); ++i) {
      std::string archive = text(i);
      if (!in_.silent_) to_console_and_log("Decompressing [%s] ...\n", archive);
      as_error([&] { host_.decompress_biff(archive); });
    }
  }

  // The patches run on each file of the saved game in the buffer, with
  // SAV_FILE (its name as stored), SAV_RES and SAV_EXT set; a file they
  // change is compressed again at the level given, the others keep their
  // bytes.
  void edit_sav_file() {
    const int32_t level = in_.evaluate(s_.exprs[0]);
    if (level < 0 || level > 9) error(format("the level %d is not from 0 to 9", level));
    PatchBuffer& outer = in_.buffer(s_.place);
    const std::string* source = in_.env_.text_of("SOURCE_FILE");
    const std::string what = source ? *source : "the buffer";
    std::vector<SavEntry> entries = as_error([&] { return parse_sav(what, outer.bytes()); });
    bool changed = false;
    for (SavEntry& entry : entries) {
      const std::string bytes = as_error([&] { return expand_sav_entry(what, entry); });
      auto [resource, extension] = split_extension(entry.name);
      in_.env_.set_text("SAV_FILE", entry.name);
      in_.env_.set_text("SAV_RES", resource);
      in_.env_.set_text("SAV_EXT", extension);
      PatchBuffer inner(bytes);
      in_.run_on(inner, s_.bodies[0]);
      if (inner.bytes() == bytes) continue;
      entry = as_error([&] { return compressed_sav_entry(entry.name, inner.bytes(), level); });
      changed = true;
    }
    if (changed) outer.mutable_bytes() = sav_image(entries);
  }

 private:
  std::string text(size_t i) { return in_.text(s_.texts[i]); }
  [[noreturn]] void error(const std::string& message) {
    fail_at(s_.place, s_.construct + ": " + message);
  }
  // The result of a step of the statement (the host's work, a reading of
  // the saved game's format): its failure is this statement's error, at
  // its place. Failures of other kinds (the system's errors, the work an
  // interrupted run left) pass as they are.
  template <typename Step>
  auto as_error(Step step) -> decltype(step()) {
    try {
      return step();
    } catch (const Failure& failure) {
      if (typeid(failure) != typeid(Failure) || failure.kind() != FailureKind::kFailure) throw;
      error(failure.message());
    }
  }

  Interpreter& in_;
  const Statement& s_;
  InstallHost& host_;
};

void ArchiveActions::run(Interpreter& in, const Statement& s) {
  Run run(in, s);
  using A = Statement::FileAction;
  switch (s.file_action) {
    case A::kMakeBiff: return run.make_biff();
    case A::kDecompressBiff: return run.decompress_biff();
    case A::kEditSavFile: return run.edit_sav_file();
    default: return;
  }
}

}  // namespace ir
}  // namespace ulvas::tp2
