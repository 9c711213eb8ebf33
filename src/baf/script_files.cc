#include "baf/script_files.h"

#include <unordered_set>

#include "baf/baf_compile.h"
#include "baf/baf_decompile.h"
#include "base/case.h"
#include "base/failure.h"
#include "base/file_image.h"
#include "base/format.h"
#include "base/output.h"
#include "base/stats.h"
#include "base/util.h"
#include "game/load.h"

namespace ulvas {

// Drops the folder and extension of the source and upper-cases the rest; the new extension is used
// as given. "scripts/foo.baf" with folder "override" and "BCS" gives "override/FOO.BCS".
std::string script_output_path(std::string_view out_dir, std::string_view source,
                               std::string_view extension) {
  std::string name = split_extension(latin1_upper(base_name_of(source))).first;
  return format("%s/%s.%s", out_dir, name, extension);
}

std::string compile_baf_file(ScriptTables& tables, const std::string& baf_path,
                             std::string_view out_dir, Disk& disk, WriteRecorder* recorder,
                             ScriptTranslations* translations) {
  // Mapped, not copied: the compiler reads the text once, front to back.
  FileImage source = read_file_image(baf_path);
  // The result is complete in memory before the output is opened, so an exception from the
  // compiler leaves the target file untouched.
  std::string compiled = time_step("compiling .BAF files", [&] {
    return baf_to_bcs(baf_path, source.bytes(), tables, translations);
  });
  std::string path = script_output_path(out_dir, baf_path, "BCS");
  time_step("saving files", [&] { write_whole_file(disk, path, compiled, true, recorder); });
  to_log_or_console("[%s] compiled from [%s]\n", path, baf_path);
  return path;
}

std::string decompile_script_resource(GameContext& game, ScriptTables& tables,
                                      std::string_view name, std::string_view extension,
                                      std::string_view out_dir, WriteRecorder* recorder) {
  FetchedResource fetched = fetch_resource(game, true, name, extension);
  std::string file = format("%s.%s", name, extension);
  std::string text = time_step("decompiling .BCS files",
                               [&] { return bcs_to_baf(file, fetched.bytes, tables); });
  std::string path = script_output_path(out_dir, name, "BAF");
  time_step("saving files", [&] { write_whole_file(path, text, false, recorder); });
  // The origin tells where the resource was fetched from, which the name alone does not show.
  to_log_or_console("[%s] created from [%s]\n", path, fetched.origin);
  return path;
}

void decompile_all_scripts(GameContext& game, ScriptTables& tables, std::string_view out_dir,
                           WriteRecorder* recorder) {
  constexpr uint16_t kBcsType = 0x3EF;
  std::unordered_set<std::string> done;
  int failed = 0;
  for (const KeyResourceEntry& entry : game.key_index.resources()) {
    if (entry.type_code != kBcsType) continue;
    std::string name = latin1_upper(entry.name);
    // A crafted index could name "..\x": such a name is no file of the folder.
    if (name.empty() || name.find_first_of("/\\:") != std::string::npos ||
        name.substr(0, 2) == "..") {
      continue;
    }
    if (!done.insert(name).second) continue;
    try {
      decompile_script_resource(game, tables, name, "BCS", out_dir, recorder);
    } catch (const std::exception& error) {
      to_console_and_log("ERROR: [%s.BCS] %s\n", name, failure_text_of(error));
      ++failed;
    }
  }
  // Raised only after the whole index has been gone through, so that the count covers every failed
  // script.
  if (failed > 0) fail(format("%d script(s) could not be decompiled", failed));
}

}  // namespace ulvas
