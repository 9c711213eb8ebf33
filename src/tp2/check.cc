#include "tp2/check.h"

#include <string_view>

#include "baf/diagnostic.h"
#include "baf/script_check.h"
#include "base/arch.h"
#include "base/case.h"
#include "base/failure.h"
#include "base/output.h"
#include "script/dparser.h"
#include "script/tp2_parser.h"
#include "tp2/parser.h"
#include "tp2/older_tp2.h"

namespace ulvas::tp2 {
namespace {

std::string extension_of(std::string_view path) {
  size_t dot = path.rfind('.');
  size_t slash = path.find_last_of("/\\");
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return latin1_upper(path.substr(dot + 1));
}

// What a check may use besides the file: the game's IDS tables, when a
// game is named.
struct CheckContext {
  ScriptTables* scripts = nullptr;
};

void check_script(const std::string& path, const std::string& text) {
  Diagnostics diagnostics(true);
  if (!parses_as_script(path, text, script_kind_of(path), diagnostics)) throw ParseError();
}

// A TP2 file: the older grammar's parser when the file is one of that
// grammar, else the parser of today's language.
void check_tp2(const std::string& path, std::string text, const CheckContext&) {
  if (reads_as_older_tp2(path, text)) {
    parse_tp2_text(path, std::move(text));
    return;
  }
  check_script(path, text);
}

// A D file; with a game, the triggers and actions in its texts are checked
// against the game's tables, an unknown name being a warning.
void check_d(const std::string& path, std::string text, const CheckContext& context) {
  std::vector<DAction> actions = parse_d_text(path, context.scripts ? text : std::move(text));
  if (!context.scripts) return;
  for (const ulvas::Diagnostic& d : check_d_scripts(path, text, actions, *context.scripts)) {
    to_console_and_log("%s", diagnostic_line(d));
  }
}
void check_tra(const std::string& path, std::string text, const CheckContext&) {
  parse_tra_text(path, std::move(text));
}
// A BAF file: its syntax, and with a game its names; every problem printed,
// the first error failing the file.
void check_baf_file(const std::string& path, std::string text, const CheckContext& context) {
  report_diagnostics(check_baf(path, text, context.scripts));
}

struct Checker {
  std::string_view extension;
  std::string_view kind;  // as the error message names the file
  void (*check)(const std::string& path, std::string text, const CheckContext& context);
};

void check_tpx(const std::string& path, std::string text, const CheckContext&) {
  check_script(path, text);
}

// The parsers --check knows, by extension.
constexpr Checker kCheckers[] = {
    {"TP2", "TP", check_tp2},   {"TP", "TP", check_tp2},    {"TPA", "TPA", check_tpx},
    {"TPH", "TPH", check_tpx},  {"TPP", "TPP", check_tpx},  {"D", "D", check_d},
    {"TRA", "TRA", check_tra},  {"BAF", "BAF", check_baf_file},
};

// Whether the file parses; what went wrong is printed.
bool check_file(const std::string& path, const CheckContext& context) {
  std::string extension = extension_of(path);
  const Checker* checker = nullptr;
  for (const Checker& c : kCheckers) {
    if (c.extension == extension) checker = &c;
  }
  if (!checker) {
    to_console_and_log(
        "ERROR: [%s] is not a file --check reads (TP2, TPA, TPH, TPP, D, TRA, BAF)\n", path);
    return false;
  }
  std::string text;
  try {
    text = read_text_file(path);
  } catch (const std::exception& failure) {
    to_console_and_log("ERROR: problem loading %s file [%s]: %s\n", checker->kind, path,
                       failure_text_of(failure));
    return false;
  }
  try {
    checker->check(path, std::move(text), context);
  } catch (const std::exception& failure) {
    to_console_and_log("ERROR: problem parsing %s file [%s]: %s\n", checker->kind, path,
                       failure_text_of(failure));
    return false;
  }
  to_log_or_console("[%s] parsed\n", path);
  return true;
}

}  // namespace

int check_files(const std::vector<std::string>& paths, ScriptTables* scripts) {
  const CheckContext context{scripts};
  bool all = true;
  for (const std::string& path : paths) all = check_file(path, context) && all;
  flush_all_output();
  return all ? kCheckPassed : kCheckFailed;
}

}  // namespace ulvas::tp2
