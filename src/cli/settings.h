// The settings of one run: what the command line asked for. The option table
// and the argument dispatch fill them while the command line is parsed; the
// phases of the run read them. The game layer's settings are filled here and
// handed to the game context when it is made. Settings that other subsystems
// hold (the backup directory, the run log) are set there directly.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "base/arch.h"
#include "game/load.h"
#include "dialogue/emit_settings.h"
#include "dialogue/maps.h"
#include "install/tp_context.h"

namespace ulvas {

// A DLG input: the argument upper-cased without its extension (a directory
// part stays), and the upper-cased extension.
struct DlgInput {
  std::string name;
  std::string ext;

  bool operator==(const DlgInput&) const = default;
};

// Lists marked "newest first" hold the most recently given item at the front
// and are processed from the front, so their items are handled in the
// reverse of command-line order; the others keep command-line order.
struct RunSettings {
  // --game, --search, --tlkin, --ftlkin, --biff-name and TLK arguments.
  GameSettings game;
  // Whether --game named the game (--check then checks names with it).
  bool game_named = false;
  bool no_game = false;
  std::string out_dir = ".";
  // --backup: the component record's backup directory from start-up on.
  std::optional<std::string> backup_dir;
  // Where the tools write their text: standard output, or the file of the
  // last --textout / --textapp.
  std::FILE* text_output = stdout;
  // Every file opened by --textout and --textapp: a later one replaces the
  // output without closing the earlier one, so all stay open for the run.
  std::vector<File> text_output_files;
  // The files of --textout ("w") and --textapp ("a") in command-line order,
  // opened once the run may change files (open_text_outputs): a run that
  // is refused at its start truncates none of them.
  struct TextOutputRequest {
    std::string path;
    const char* mode;
    unsigned new_mode;  // of a file the open creates
  };
  std::vector<TextOutputRequest> text_output_requests;
  bool header_comments = true;
  EmitSettings emit;  // --nofrom, --nocom, --text, --transref
  bool coupled_tra = false;
  bool test_translations = false;
  std::optional<std::string> tlk_out;
  std::optional<std::string> ftlk_out;

  std::deque<DlgInput> dlg_inputs;          // newest first
  std::deque<std::string> d_inputs;         // newest first
  // BAF arguments, compiled into out_dir; BCS arguments (as DLG inputs),
  // decompiled into out_dir.
  std::deque<std::string> baf_inputs;       // newest first
  std::deque<DlgInput> bcs_inputs;          // newest first
  std::vector<std::string> tra_inputs;      // command-line order
  std::deque<std::string> tp2_inputs;       // appended; the automatic set-up prepends
  std::deque<std::string> effect_inputs;    // --list-eff prepends; arguments append
  std::vector<std::string> d_out_names;     // command-line order; phase 9 takes from the front

  std::optional<std::string> traify_source;
  int32_t traify_first = 0;
  std::vector<std::string> tlk_merge;       // command-line order

  std::deque<int32_t> string_refs;          // newest first
  std::deque<std::string> string_patterns;  // newest first
  std::deque<std::string> string_appends;   // newest first

  bool list_biffs = false;
  bool list_files = false;
  std::deque<std::string> biff_names;         // upper-cased, newest first
  std::deque<std::string> biff_types;         // newest first
  std::deque<std::string> biff_strings;       // newest first
  std::deque<std::string> biff_get_patterns;  // newest first

  std::optional<std::string> cmp_from, cmp_to;
  std::optional<std::string> dcmp_from, dcmp_to;
  std::optional<std::string> tcmp_from, tcmp_to;
  std::optional<std::string> tlkcmp_from, tlkcmp_to;

  // The installer's automatic answers (--yes, --uninstall).
  InstallFlags install_flags;

  // --dot [svg]: a map beside each D or DLG output of phases 7, 9 and 13.
  std::optional<MapOptions> maps;

  // --check: files only parsed, in command-line order; the run then does
  // nothing else.
  std::vector<std::string> check_inputs;
  // --list-components(-json): the TP2 file whose components are listed;
  // the run then does nothing else.
  std::optional<std::string> list_components;
  bool list_components_json = false;
};

}  // namespace ulvas
