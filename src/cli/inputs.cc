#include "cli/inputs.h"

#include "base/arch.h"
#include "base/case.h"
#include "base/failure.h"
#include "base/format.h"
#include "base/output.h"
#include "base/util.h"
#include "game/key.h"
#include "game/load.h"

namespace ulvas {
namespace {

bool exists(const std::string& path) {
  FileInfo info;
  return file_info(path, &info);
}

void check_file(std::vector<MissingInput>& missing, const char* kind, const std::string& path) {
  if (!exists(path)) missing.push_back({kind, path});
}

// Whether fetch_resource would find something, without reading anything:
// an explicit path as written, else a non-empty file of a search directory
// or an entry of the index. Which of the two it would read does not matter
// here, so the index (no system call) is asked first.
bool resource_exists(const GameContext& game, const std::string& name,
                     const std::string& extension) {
  const std::string file = name + "." + extension;
  if (is_explicit_path(name)) return exists(file);
  if (is_resource_extension(extension)) {
    try {
      find_resource_entry(game.key_index, name, extension);
      return true;
    } catch (const Failure& failure) {
      if (failure.kind() != FailureKind::kNotFound) throw;
    }
  }
  for (const std::string& dir : game.settings.search_dirs) {
    if (size_of_file(dir + "/" + file) > 0) return true;
  }
  return false;
}

}  // namespace

std::vector<MissingInput> missing_input_files(const RunSettings& settings) {
  std::vector<MissingInput> missing;
  for (const std::string& path : settings.tp2_inputs) check_file(missing, "TP2 file", path);
  for (const std::string& path : settings.d_inputs) check_file(missing, "D file", path);
  for (const std::string& path : settings.baf_inputs) check_file(missing, "BAF file", path);
  for (const std::string& path : settings.tra_inputs) check_file(missing, "TRA file", path);
  for (const std::string& path : settings.tlk_merge) check_file(missing, "string table", path);
  if (settings.traify_source) check_file(missing, "--traify source", *settings.traify_source);
  return missing;
}

std::vector<MissingInput> missing_input_resources(const RunSettings& settings,
                                                  const GameContext& game) {
  std::vector<MissingInput> missing;
  for (const DlgInput& input : settings.dlg_inputs) {
    if (!resource_exists(game, input.name, input.ext)) {
      missing.push_back({"dialogue", input.name + "." + input.ext});
    }
  }
  for (const DlgInput& input : settings.bcs_inputs) {
    if (!resource_exists(game, input.name, input.ext)) {
      missing.push_back({"script", input.name + "." + input.ext});
    }
  }
  for (const std::string& entry : settings.effect_inputs) {
    auto [name, extension] = split_extension(latin1_upper(entry));
    if (!resource_exists(game, name, extension)) missing.push_back({"resource", entry});
  }
  return missing;
}

void report_missing_inputs(const std::vector<MissingInput>& missing) {
  if (missing.empty()) return;
  for (const MissingInput& input : missing) {
    to_console_and_log("ERROR: cannot find the %s [%s]\n", input.kind, input.name);
  }
  if (missing.size() == 1) fail("cannot find " + missing[0].name);
  fail(format("cannot find %d of the inputs named on the command line",
              static_cast<int64_t>(missing.size())));
}

}  // namespace ulvas
