/*
 * Joins a mod's script blocks to one of the game's scripts and writes the result as an override
 * file. The game's text and the mod's text are read first, then the mod's is patched and, if it is
 * still BAF source, compiled. Both are cut down to their bodies and framed again as a single
 * script.
 */
#include "install/tp_script.h"

#include "baf/baf_compile.h"
#include "baf/bcs.h"
#include "base/case.h"
#include "base/failure.h"
#include "base/output.h"
#include "base/util.h"
#include "dcompile/script_translations.h"
#include "install/tp_copy.h"
#include "install/tp_files.h"

namespace ulvas {

// Only the last path component counts: "a.baf/b.bcs" gives "BCS", so it is not BAF.
bool is_baf_file(std::string_view path) {
  return latin1_upper(split_extension(base_name_of(path)).second) == "BAF";
}

std::string extended_script_text(std::string_view old_body, std::string_view new_body,
                                 bool at_top) {
  std::string out = "SC\n";
  // The 8 covers two "SC\n" markers and two line ends: bodies "A" and "B" give 1 + 1 + 8 = 10
  // bytes.
  out.reserve(old_body.size() + new_body.size() + 8);
  auto add_body = [&](std::string_view body) {
    out += body;
    out += '\n';
  };
  if (at_top) {
    add_body(new_body);
    if (!old_body.empty()) add_body(old_body);
  } else {
    if (!old_body.empty()) add_body(old_body);
    add_body(new_body);
  }
  out += "SC\n";
  return out;
}

void extend_script(TpContext& context, const std::string& script, const std::string& source,
                   const std::vector<Tp2Patch>& patches, bool at_top) {
  to_console_and_log("Extending game scripts ...\n");
  std::string old_text = fetch_game_file(context.game, script);
  std::string new_text = read_whole_file(source);
  new_text = reporting_failure(
      [&] { return apply_patches(context, std::move(new_text), patches); },
      [&](const std::string&) {
        to_console_and_log("ERROR: [%s] -> [%s] Patching Failed (EXTEND_TOP/BOTTOM)\n", source,
                           script);
      });
  // A BAF source is compiled (after its patches) with the game's IDS tables,
  // its @N resolved in the current translations (the language's TRA files);
  // one that holds compiled text already is joined as it is.
  if (is_baf_file(source) && !starts_as_compiled_script(new_text)) {
    TranslatedScriptTexts texts(context.translations(), context.game);
    new_text = baf_to_bcs(source, new_text, context.scripts(), &texts);
  }
  // Both bodies are taken before anything is written, so a text that is not a compiled script
  // fails here with the override file untouched.
  std::string old_body = script_body(old_text);
  std::string new_body = script_body(new_text);
  write_installed_file(context.disk(), context.recorder(), override_path(script),
                       extended_script_text(old_body, new_body, at_top));
  to_log_or_console("Extended script [%s] with [%s]\n", script, source);
}

}  // namespace ulvas
