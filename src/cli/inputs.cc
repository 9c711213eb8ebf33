#include "cli/inputs.h"

#include <exception>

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
  // Other extensions skip the index and can only be found as loose files.
  if (is_resource_extension(extension)) {
    try {
      find_resource_entry(game.key_index, name, extension);
      return true;
    } catch (const Failure& failure) {
      // Only "not found" moves on to the search directories; any other failure reaches the caller.
      if (failure.kind() != FailureKind::kNotFound) throw;
    }
  }
  for (const std::string& dir : game.settings.search_dirs) {
    // An empty loose file counts as missing here, whereas an explicit path needs only to exist.
    if (size_of_file(dir + "/" + file) > 0) return true;
  }
  return false;
}

void check_resource(std::vector<MissingResource>& missing, const GameContext& game,
                    std::string name, std::string extension) {
  if (!resource_exists(game, name, extension)) {
    missing.push_back({std::move(name), std::move(extension)});
  }
}

// Several missing inputs are each named first; the failure counts them.
[[noreturn]] void fail_for_inputs(size_t count) {
  fail(format("cannot find %d of the inputs named on the command line",
              static_cast<int64_t>(count)));
}

}  // namespace

std::vector<MissingInput> missing_input_files(const RunSettings& settings) {
  std::vector<MissingInput> missing;
  for (const std::string& path : settings.tp2_inputs) check_file(missing, "TP2 file", path);
  for (const std::string& path : settings.d_inputs) check_file(missing, "D file", path);
  for (const std::string& path : settings.baf_inputs) check_file(missing, "BAF file", path);
  for (const std::string& path : settings.tra_inputs) check_file(missing, "TRA file", path);
  if (settings.traify_source) check_file(missing, "--traify source", *settings.traify_source);
  return missing;
}

void report_missing_inputs(const std::vector<MissingInput>& missing) {
  if (missing.empty()) return;
  for (const MissingInput& input : missing) {
    to_console_and_log("ERROR: cannot find the %s [%s]\n", input.kind, input.name);
  }
  if (missing.size() == 1) fail("cannot find " + missing[0].name);
  fail_for_inputs(missing.size());
}

std::vector<MissingResource> missing_input_resources(const RunSettings& settings,
                                                     const GameContext& game) {
  std::vector<MissingResource> missing;
  for (const DlgInput& input : settings.dlg_inputs) {
    check_resource(missing, game, input.name, input.ext);
  }
  for (const DlgInput& input : settings.bcs_inputs) {
    check_resource(missing, game, input.name, input.ext);
  }
  // Effect inputs and merged tables are named as written and looked up
  // upper-cased, as their phases fetch them.
  for (const std::string& entry : settings.effect_inputs) {
    auto [name, extension] = split_extension(latin1_upper(entry));
    check_resource(missing, game, std::move(name), std::move(extension));
  }
  for (const std::string& table : settings.tlk_merge) {
    auto [name, extension] = split_extension(latin1_upper(table));
    check_resource(missing, game, std::move(name), std::move(extension));
  }
  return missing;
}

void report_missing_resources(GameContext& game, const std::vector<MissingResource>& missing) {
  std::exception_ptr first;
  size_t failed = 0;
  for (const MissingResource& resource : missing) {
    try {
      fetch_resource(game, true, resource.name, resource.extension);
    } catch (const std::exception&) {
      if (!first) first = std::current_exception();
      ++failed;
    }
  }
  if (failed == 1) std::rethrow_exception(first);
  if (failed > 1) fail_for_inputs(failed);
}

}  // namespace ulvas
