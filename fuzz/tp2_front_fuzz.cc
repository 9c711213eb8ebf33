// The front end of the newer TP2 language on any text: the choice between
// the two grammars, the parse of each kind of file (with and without a
// tree, which must agree), the lowering of what parses, and --check on the
// text as a file of each kind.
#include <cstdlib>

#include "base/arch.h"
#include "fuzz_common.h"
#include "tp2/check.h"
#include "tp2/lower.h"
#include "tp2/older_tp2.h"
#include "tp2/parser.h"

namespace {

void parse_and_lower(std::string_view text, ulvas::tp2::ScriptKind kind, const char* name) {
  using namespace ulvas::tp2;
  Diagnostics diagnostics(false);
  std::optional<Script> tree = parse_script(name, text, kind, diagnostics);
  Diagnostics again(false);
  // --check's parse keeps no tree; it must take what the full parse takes.
  if (parses_as_script(name, text, kind, again) != tree.has_value()) std::abort();
  if (!tree) return;
  if (kind == ScriptKind::kTp2) {
    std::shared_ptr<ir::Script> program = lower_script(*tree);
    (void)tp2_file_of(*tree, program);
  } else {
    ir::InlineFiles inline_files;
    (void)lower_block(tree->header, kind == ScriptKind::kTpp, inline_files);
  }
}

// The files --check reads: a TP2 and a TPA file beside a temporary file,
// taken away with it at the end.
const std::vector<std::string>& check_paths() {
  static const std::vector<std::string>* paths = [] {
    std::string base = ulvas::make_temporary_file();
    auto* made = new std::vector<std::string>{base + ".tp2", base + ".tpa"};
    // Made before the handler is registered, so that what the platform
    // layer keeps of them outlives it.
    for (const std::string& path : *made) ulvas::File::open(path, "wb").close();
    std::atexit([] { (void)ulvas::remove_files(check_paths()); });
    return made;
  }();
  return *paths;
}

}  // namespace

ULVAS_FUZZ_TARGET({
  using namespace ulvas::tp2;
  (void)reads_as_older_tp2("fuzz.tp2", std::string(input));
  struct Kind {
    ScriptKind kind;
    const char* name;
  };
  for (Kind k : {Kind{ScriptKind::kTp2, "fuzz.tp2"}, Kind{ScriptKind::kTpa, "fuzz.tpa"},
                 Kind{ScriptKind::kTpp, "fuzz.tpp"}}) {
    try {
      parse_and_lower(input, k.kind, k.name);
    } catch (const ulvas::Failure&) {
    }
  }
  // --check reads files: the text as a TP2 and as a TPA file.
  for (const std::string& path : check_paths()) {
    {
      ulvas::File file = ulvas::File::open(path, "wb");
      file.write(input);
      file.close();
    }
    (void)check_files({path});
  }
})
