#include "cli/run.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

#include "base/arch.h"
#include "base/case.h"
#include "base/failure.h"
#include "base/output.h"
#include "base/stats.h"
#include "base/util.h"
#include "base/var.h"
#include "baf/script_files.h"
#include "cli/inputs.h"
#include "dcompile/d_files.h"
#include "dcompile/dc.h"
#include "dcompile/translation.h"
#include "dialogue/dlg.h"
#include "dialogue/dlg_to_d.h"
#include "dialogue/maps.h"
#include "game/load.h"
#include "install/tp.h"
#include "install/tp_journal.h"
#include "install/tp_log.h"
#include "install/tp_string_changes.h"
#include "script/dparser.h"
#include "script/tp2_parser.h"
#include "tools/compare.h"
#include "tools/effect_list.h"
#include "tools/listing.h"
#include "tools/strings.h"
#include "tools/traify.h"
#include "tp2/check.h"
#include "tp2/components.h"
#include "tp2/lower.h"
#include "tp2/older_tp2.h"

namespace ulvas {

std::string program_base_name(std::string_view program_path) {
  return split_extension(latin1_upper(base_name_of(program_path))).first;
}

std::vector<std::string> dash_pieces(std::string_view name) {
  if (!name.empty() && name.front() == '-') name.remove_prefix(1);
  if (!name.empty() && name.back() == '-') name.remove_suffix(1);
  std::vector<std::string> pieces;
  if (name.empty()) return pieces;
  size_t start = 0;
  for (;;) {
    size_t dash = name.find('-', start);
    if (dash == std::string_view::npos) {
      pieces.emplace_back(name.substr(start));
      return pieces;
    }
    pieces.emplace_back(name.substr(start, dash - start));
    start = dash + 1;
  }
}

void choose_setup_tp2(const std::string& base_name, std::deque<std::string>& tp2_inputs) {
  std::string own = base_name + ".TP2";
  if (size_of_file(own) > 0) {
    tp2_inputs.push_front(own);
    return;
  }
  std::vector<std::string> pieces = dash_pieces(base_name);
  if (pieces.size() >= 2) {
    std::string second = pieces[1] + ".TP2";
    if (size_of_file(second) > 0) {
      tp2_inputs.push_front(second);
      return;
    }
  }
  std::vector<std::string> entries;
  try {
    entries = list_directory(".");
  } catch (const Failure&) {
    // An unreadable directory ends the listing quietly.
  }
  for (const std::string& entry : entries) {
    if (latin1_upper(split_extension(entry).second) == "TP2") tp2_inputs.push_front(entry);
  }
}

void auto_setup(RunState& state) {
  state.pause_at_exit = true;
  state.settings.tlk_out = "dialog.tlk";
  state.settings.ftlk_out = "dialogf.tlk";
  state.settings.game.male_table_input = "dialog.tlk";
  state.settings.game.female_table_input = "dialogf.tlk";
  request_run_log(state.base_name + ".DEBUG");
  choose_setup_tp2(state.base_name, state.settings.tp2_inputs);
}

bool dispatch_argument(RunSettings& settings, const std::string& arg) {
  std::string upper = latin1_upper(arg);
  auto [name, ext] = split_extension(upper);
  if (ext == "D") {
    settings.d_inputs.push_front(arg);
  } else if (ext == "DLG") {
    settings.dlg_inputs.push_front(DlgInput{name, ext});
  } else if (ext == "BAF") {
    settings.baf_inputs.push_front(arg);
  } else if (ext == "BCS") {
    settings.bcs_inputs.push_front(DlgInput{name, ext});
  } else if (ext == "EFF" || ext == "ITM" || ext == "SPL") {
    settings.effect_inputs.push_back(arg);
  } else if (ext == "TLK") {
    settings.game.male_table_input = arg;
  } else if (ext == "TP" || ext == "TP2") {
    settings.tp2_inputs.push_back(arg);
  } else if (ext == "TRA") {
    settings.tra_inputs.push_back(arg);
  } else {
    return false;
  }
  return true;
}

void check_tlk_out_writable(RunState& state) {
  try {
    check_string_table_output(state.settings.tlk_out);
  } catch (const std::exception&) {
    state.pause_at_exit = true;
    throw;
  }
}

Tp2File parse_tp2_file(const std::string& path) {
  File file = File::open(path, "r");
  Tp2File tree = time_step("parsing .TP files", [&] {
    std::string text = file.read_rest(true);
    // A file of the older grammar keeps that reading and today's installer;
    // any other is read in the newer language and run by its interpreter.
    if (tp2::reads_as_older_tp2(path, text)) return parse_tp2_text(path, std::move(text));
    tp2::Diagnostics diagnostics(true);
    std::optional<Tp2File> newer = tp2::load_newer_tp2(path, text, diagnostics);
    if (!newer) throw ParseError();
    return std::move(*newer);
  });
  to_log_or_console("[%s] parsed (for uninstall)\n", path);
  file.close();
  return tree;
}

TpCallbacks front_end_callbacks(DCompiler& compiler) {
  return compiler_callbacks(compiler, parse_tp2_file);
}

bool decompiles_all_scripts(const RunSettings& settings) {
  if (!settings.biff_strings.empty()) return false;
  for (const std::string& type : settings.biff_types) {
    if (latin1_upper(type) == "BCS") return true;
  }
  return false;
}

namespace {

// ---- Start-up --------------------------------------------------------------

// A TP2 run changes the game's string tables (new strings, STRING_SET) and
// its files refer to them: with no --tlkout or --ftlkout the tables go back
// to the files they were read from, as the automatic set-up does, rather
// than being lost at the end of the run.
void default_string_table_outputs(RunState& state) {
  RunSettings& s = state.settings;
  if (s.tp2_inputs.empty() || s.tlk_out || s.ftlk_out) return;
  const GameContext& game = *state.game;
  // The empty context of --nogame names placeholders, not files.
  if (size_of_file(game.male_table_path) > 0) s.tlk_out = game.male_table_path;
  if (game.female_table) s.ftlk_out = game.female_table_path;
}

// --out names a folder that the run's files go into: one that does not
// exist yet is made, with its parents.
void make_output_directory(const std::string& dir) {
  if (directory_exists(dir)) return;
  for (size_t at = 0; at != std::string::npos;) {
    at = dir.find_first_of("/\\", at + 1);
    std::string part = dir.substr(0, at);
    // A drive ("C:") is no folder to make.
    if (part.back() != ':' && !directory_exists(part)) make_directory(part, 0777);
  }
}

// Whether the run may write the game: install or remove mods, compile D
// or BAF files, or save string tables.
bool run_writes_game(const RunSettings& s) {
  return !s.tp2_inputs.empty() || !s.d_inputs.empty() || !s.baf_inputs.empty() || s.tlk_out ||
         s.ftlk_out || s.set_aside_journal;
}

// Where the run's game is (the current directory without a game), and
// whether the run is made in it.
struct RunPlace {
  std::string game_dir = ".";
  std::string real_game_dir;  // empty when it cannot be resolved
  bool in_game = true;
};

RunPlace place_of_run(const RunSettings& s) {
  RunPlace place;
  // None found: loading the game reports it.
  std::optional<std::string> found = s.no_game ? std::nullopt : find_game_directory(s.game);
  if (found) place.game_dir = *found;
  place.real_game_dir = resolved_path(place.game_dir);
  place.in_game =
      !found || (!place.real_game_dir.empty() && place.real_game_dir == resolved_path("."));
  return place;
}

std::string in_game_dir(const RunPlace& place, const char* name) {
  return place.game_dir == "." ? std::string(name) : place.game_dir + "/" + name;
}

// Whether a table output is one of the game's string tables.
bool is_game_table(const std::optional<std::string>& out, const RunPlace& place) {
  if (!out) return false;
  const std::string name = latin1_upper(base_name_of(*out));
  if (name != "DIALOG.TLK" && name != "DIALOGF.TLK") return false;
  const std::string dir = resolved_path(parent_directory_of(*out));
  return !dir.empty() && dir == place.real_game_dir;
}

// An interrupted run's journal or record of string changes in the game.
bool has_unfinished_work(const RunPlace& place) {
  FileInfo info;
  return file_info(in_game_dir(place, journal_name), &info) ||
         file_info(in_game_dir(place, string_changes_name), &info);
}

[[noreturn]] void refuse_run(const std::string& message) {
  to_console_and_log("%s", message);
  flush_all_output();
  throw ProgramExit{kExitRunError};
}

// Finishes or undoes the work of a run that was interrupted. When that
// cannot be done (the journal stays), a run that writes the game stops
// before it changes anything; one that only reads it goes on with a
// warning, since the game it reads is what the interrupted run left.
void recover_or_warn(Disk& disk, bool writes) {
  try {
    recover_interrupted_work(disk);
  } catch (const UnrecoverableWork& unrecoverable) {
    if (writes) refuse_run("ERROR: " + unrecoverable.message() + "\n");
    to_console_and_log("WARNING: %s\n", unrecoverable.message());
  } catch (const UnfinishedWork& unfinished) {
    if (writes) throw;
    to_console_and_log("WARNING: %s\n", unfinished.message());
  }
}

// A TP2 run on a log that cannot be read would take every logged component
// for uninstalled: it stops before anything is written.
void read_install_log_for_tp2_run(RunState& state) {
  if (state.settings.tp2_inputs.empty()) return;
  read_install_log(state.disk, state.installer.log);
  if (!state.installer.log.damaged_reason) return;
  refuse_run(format(
      "ERROR: [%s] cannot be read (%s): nothing was changed. Restore it, or move it away to "
      "start a new log\n",
      install_log_name, *state.installer.log.damaged_reason));
}

// One installer at a time per game: a run that writes the game holds the
// lock on the game directory for its whole length, wherever it was started.
// The installer's log, journal and record of string changes are files of
// the game directory named relative to the current one, so a run that
// installs mods or writes the game's tables is made in the game directory.
// Only then are the run's log and text outputs opened: a refused run
// truncates none of the running one's files.
void lock_game(RunState& state, const RunPlace& place) {
  RunSettings& s = state.settings;
  const bool installs_or_saves_tables =
      !s.tp2_inputs.empty() || is_game_table(s.tlk_out, place) || is_game_table(s.ftlk_out, place);
  if (!place.in_game && installs_or_saves_tables) {
    refuse_run(format(
        "ERROR: the game directory [%s] is not the current directory: run Ulvas in the game "
        "directory to install mods or to write the game's string tables; nothing was changed.\n",
        place.game_dir));
  }
  const bool writes = run_writes_game(s);
  // A run that only reads takes the lock to recover interrupted work.
  if (writes || (place.in_game && has_unfinished_work(place))) {
    bool cannot_lock = false;
    try {
      state.game_lock = DirectoryLock::try_lock(place.game_dir);
    } catch (const Failure& failure) {
      // A game folder the user may not add files to (Windows asks for that
      // right to lock it): a run made elsewhere, which writes nothing
      // there itself, goes on as it did before it locked the game.
      if (place.in_game) throw;
      to_console_and_log("WARNING: cannot lock the game directory [%s]: %s\n", place.game_dir,
                         failure.text());
      cannot_lock = true;
    }
    if (!state.game_lock.held() && writes && !cannot_lock) {
      refuse_run(
          "ERROR: another installation is running on this game; nothing was changed. Try again "
          "when it has finished.\n");
    }
  }
  open_requested_run_log();
  open_text_outputs(s);
}

// A run that holds the game first finishes or undoes the work of a run that
// was interrupted. A run that only reads the game recovers nothing while
// another run holds the lock (the journal is that run's). Recovery works
// with the game's paths as the interrupted run wrote them, so only in the
// game directory; a run made elsewhere that would write is refused until
// the work is done.
void recover_game(RunState& state, const RunPlace& place) {
  if (place.in_game) {
    try {
      if (state.game_lock.held()) {
        if (state.settings.set_aside_journal) set_journal_aside(state.disk);
        recover_or_warn(state.disk, run_writes_game(state.settings));
      }
      read_install_log_for_tp2_run(state);
    } catch (...) {
      // Stopped before anything was written: a TP2 run still pauses, so
      // that a user who started it from a file manager can read why.
      if (!state.settings.tp2_inputs.empty()) state.pause_at_exit = true;
      throw;
    }
    return;
  }
  if (!has_unfinished_work(place)) return;
  if (!state.game_lock.held()) {
    to_console_and_log(
        "WARNING: an interrupted run left unfinished work in the game directory [%s]: run Ulvas "
        "there to complete it\n",
        place.game_dir);
    return;
  }
  refuse_run(format(
      "ERROR: an interrupted run left unfinished work in the game directory [%s]: run Ulvas "
      "there to complete it; nothing was changed.\n",
      place.game_dir));
}

// The inputs named on the command line are checked before anything
// happens. A run given TP2 files pauses at its end (the TP2 phase switches
// the pause on) also when it stops here: a user who started it from a file
// manager must be able to read why.
template <typename Check>
void check_named_inputs(RunState& state, Check&& check) {
  try {
    check();
  } catch (const std::exception&) {
    if (!state.settings.tp2_inputs.empty()) state.pause_at_exit = true;
    throw;
  }
}

// --check and --list-components read files and end the run: no game, no
// other phase, no lock (they write nothing of the game's), so their run
// log and text outputs are opened at once.
void run_front_end_only(RunSettings& s) {
  if (s.check_inputs.empty() && !s.list_components) return;
  open_requested_run_log();
  open_text_outputs(s);
  if (!s.check_inputs.empty()) {
    // With --game, the game's IDS tables check the names in scripts too.
    std::optional<GameContext> game;
    std::optional<ScriptTables> scripts;
    if (s.game_named && !s.no_game) {
      game = load_game_context(s.game);
      scripts.emplace(ScriptTables::of_game(*game));
    }
    throw ProgramExit{tp2::check_files(s.check_inputs, scripts ? &*scripts : nullptr)};
  }
  if (!s.list_components) return;
  std::vector<tp2::ListedComponent> components =
      tp2::list_components(*s.list_components, s.install_flags.language);
  std::string text = s.list_components_json ? tp2::components_json(components)
                                            : tp2::components_text(components);
  flush_all_output();
  std::fwrite(text.data(), 1, text.size(), s.text_output);
  std::fflush(s.text_output);
  throw ProgramExit{kExitSuccess};
}

void start_up(RunState& state) {
  const std::string program = state.args.empty() ? std::string() : state.args[0];
  state.base_name = program_base_name(program);
  state.usage = usage_message();
  state.options = make_option_table(state.settings, [&state] { auto_setup(state); });
  to_console_and_log("[%s] Ulvas version %s\n", program, version_number);
  if (state.base_name.find("SETUP") != std::string::npos) {
    auto_setup(state);
  } else if (state.args.size() <= 1) {
    show_usage(state.options, state.usage, state.console);
    throw ProgramExit{1};
  }
  parse_command_line(
      state.args, state.options,
      [&state](const std::string& arg) {
        if (dispatch_argument(state.settings, arg)) return;
        to_console_and_log("Unknown argument: [%s]\n\n", arg);
        show_usage(state.options, state.usage, state.console);
        throw ProgramExit{1};
      },
      state.usage, state.console);
  run_front_end_only(state.settings);
  if (state.settings.backup_dir) {
    state.installer.record.set_backup_directory(*state.settings.backup_dir);
  }
  state.decompile.settings = state.settings.emit;
  const RunPlace place = place_of_run(state.settings);
  lock_game(state, place);
  check_named_inputs(state, [&] { report_missing_inputs(missing_input_files(state.settings)); });
  recover_game(state, place);
  state.game = state.settings.no_game ? make_empty_game_context(state.settings.game, &state.disk)
                                      : load_game_context(state.settings.game, &state.disk);
  state.game->recorder = &state.installer.record;
  state.scripts.emplace(ScriptTables::of_game(*state.game));
  check_named_inputs(state, [&] {
    report_missing_resources(*state.game, missing_input_resources(state.settings, *state.game));
  });
  state.compiler.translations.strings().set_next_number(
      static_cast<int32_t>(state.game->male_table.size()));
  default_string_table_outputs(state);
  check_string_tables_can_be_saved(*state.game, state.settings.tlk_out, state.settings.ftlk_out);
  state.installer.table_outputs = {state.settings.tlk_out, state.settings.ftlk_out};
  make_output_directory(state.settings.out_dir);
}

// ---- The phases, in their fixed order --------------------------------------

// 1. Tra-ify: only with exactly one --dout name.
void phase_traify(RunState& state) {
  RunSettings& s = state.settings;
  if (!s.traify_source || s.d_out_names.size() != 1) return;
  traify(*s.traify_source, s.d_out_names[0], s.traify_first, &state.installer.record);
}

// 2.-5. Comparisons of files, dialogues, string tables and translations.
void phase_comparisons(RunState& state) {
  const RunSettings& s = state.settings;
  ComparisonInputs inputs{s.cmp_from,    s.cmp_to,    s.dcmp_from, s.dcmp_to,
                          s.tlkcmp_from, s.tlkcmp_to, s.tcmp_from, s.tcmp_to};
  state.tool_failures += run_comparisons(*state.game, state.decompile, inputs, s.text_output);
}

// 6. String display, then the string search.
void phase_string_display(RunState& state) {
  const RunSettings& s = state.settings;
  if (!s.string_refs.empty()) {
    show_strings(*state.game, std::vector<int64_t>(s.string_refs.begin(), s.string_refs.end()));
  }
  if (!s.string_patterns.empty()) {
    find_strings(*state.game,
                 std::vector<std::string>(s.string_patterns.begin(), s.string_patterns.end()));
  }
}

// 7. Archive listings and extraction.
void phase_archive_listings(RunState& state) {
  const RunSettings& s = state.settings;
  ListingSettings listing;
  listing.list_biffs = s.list_biffs;
  listing.list_files = s.list_files;
  listing.biff_names.assign(s.biff_names.begin(), s.biff_names.end());
  // --biff-type BCS without a text to search for decompiles the scripts
  // (phase_scripts) rather than asking for one.
  const bool scripts_apart = decompiles_all_scripts(s);
  for (const std::string& type : s.biff_types) {
    if (!scripts_apart || latin1_upper(type) != "BCS") listing.biff_types.push_back(type);
  }
  listing.biff_strings.assign(s.biff_strings.begin(), s.biff_strings.end());
  listing.biff_get_patterns.assign(s.biff_get_patterns.begin(), s.biff_get_patterns.end());
  // With --dot, every dialogue the search lists gets a map in out_dir.
  std::vector<Dialogue> found;
  if (s.maps) {
    listing.on_search_match = [&found](std::string_view name, std::string_view extension,
                                       std::string_view bytes) {
      if (latin1_upper(extension) == "DLG") {
        found.push_back(load_dialogue(name, bytes, nullptr, DamagedStates::kFail));
      }
    };
  }
  state.tool_failures += run_listing_phase(*state.game, listing, s.text_output, s.out_dir);
  if (found.empty()) return;
  DialogueMaps maps(*s.maps, MapTexts(state.game->male_table), state.game->recorder);
  for (const Dialogue& dialogue : found) maps.know(dialogue);
  for (const Dialogue& dialogue : found) maps.write(dialogue, s.out_dir + "/" + dialogue.name + ".DLG");
}

// 8. String append.
void phase_string_append(RunState& state) {
  const RunSettings& s = state.settings;
  if (s.string_appends.empty()) return;
  append_new_strings(state.compiler.translations, *state.game,
                     std::vector<std::string>(s.string_appends.begin(), s.string_appends.end()));
}

// 9. Dialogues to D: every DLG input loaded, then every D file written.
void phase_dialogues_to_d(RunState& state) {
  RunSettings& s = state.settings;
  if (s.dlg_inputs.empty()) return;
  std::vector<std::pair<std::string, std::string>> inputs;
  inputs.reserve(s.dlg_inputs.size());
  for (const DlgInput& input : s.dlg_inputs) inputs.emplace_back(input.name, input.ext);
  DlgToDOptions options;
  options.header_comments = s.header_comments;
  options.coupled_tra = s.coupled_tra;
  const std::string program = state.args.empty() ? std::string() : state.args[0];
  dialogues_to_d(*state.game, state.decompile, inputs, s.out_dir, s.d_out_names, options, program,
                 s.maps);
}

// 9a. Game scripts: BCS arguments and, with --biff-type BCS alone, every
// script of the game decompiled into out_dir; then BAF arguments compiled
// into it.
void phase_scripts(RunState& state) {
  RunSettings& s = state.settings;
  bool all = decompiles_all_scripts(s);
  if (s.baf_inputs.empty() && s.bcs_inputs.empty() && !all) return;
  GameContext& game = *state.game;
  for (const DlgInput& input : s.bcs_inputs) {
    decompile_script_resource(game, *state.scripts, input.name, input.ext, s.out_dir,
                              game.recorder);
  }
  if (all) decompile_all_scripts(game, *state.scripts, s.out_dir, game.recorder);
  for (const std::string& path : s.baf_inputs) {
    compile_baf_file(*state.scripts, path, s.out_dir, state.disk, game.recorder);
  }
}

// 10. TRA inputs, in command-line order.
void phase_tra_inputs(RunState& state) {
  for (const std::string& path : state.settings.tra_inputs) {
    load_tra_file(state.compiler.translations, path);
  }
}

// 11. Translation test.
void phase_translation_test(RunState& state) {
  if (!state.settings.test_translations) return;
  test_translations(state.settings.text_output, state.compiler.translations, *state.game);
}

// 12. D inputs, newest first.
void phase_d_inputs(RunState& state) {
  for (const std::string& path : state.settings.d_inputs) load_d_file(state.compiler, path);
}

// 13. The queued D actions applied and every touched dialogue saved.
void phase_process_d(RunState& state) {
  process_d_files(state.compiler, *state.game, state.settings.out_dir, state.disk,
                  state.game->recorder, state.settings.maps);
}

// 15. TP2 inputs.
void phase_tp2_inputs(RunState& state) {
  if (state.settings.tp2_inputs.empty()) return;
  state.pause_at_exit = true;
  TpCallbacks callbacks = front_end_callbacks(state.compiler);
  callbacks.scripts = &*state.scripts;
  for (const std::string& path : state.settings.tp2_inputs) {
    InstallOutcome outcome = run_tp2_input(*state.game, state.installer, callbacks,
                                           state.settings.install_flags, path);
    state.failed_components += outcome.failed_components;
  }
}

// 16. Effect listing.
void phase_effect_listing(RunState& state) {
  for (const std::string& entry : state.settings.effect_inputs) {
    list_effects(*state.game, state.settings.text_output, entry);
  }
}

// 17. New strings appended to the string tables, oldest first.
void phase_commit_strings(RunState& state) {
  commit_new_strings(state.compiler.translations.strings(), *state.game);
}

// 18. The uninstall record closed and the backup directory cleared.
void phase_close_record(RunState& state) { state.installer.record.close(); }

// 19. String tables merged into DIALOG.TLK.
void phase_merge(RunState& state) {
  if (state.settings.tlk_merge.empty()) return;
  merge_string_tables(*state.game, state.settings.tlk_merge);
}

// 20. The modified string tables saved to their outputs.
void phase_save_tables(RunState& state) {
  save_modified_string_tables(state.disk, *state.game, state.settings.tlk_out,
                              state.settings.ftlk_out);
  // The tables now hold every change the installer's record holds.
  state.installer.string_changes.finish(state.installer.table_outputs);
}

// A run that ends on a failure before its tables are saved leaves them as
// its record of string changes says (the components the log lists with
// their strings), as the next run would; should that fail too, the next
// run does it.
void settle_string_changes(RunState& state) {
  if (!state.installer.string_changes.pending()) return;
  try {
    apply_string_changes(state.disk, string_changes_name, false);
  } catch (const std::exception&) {
  }
}

// 21. The installer's success messages.
void phase_install_summary(RunState& state) {
  for (const std::string& message : state.installer.summary) to_console_and_log("%s", message);
}

void run_phases(RunState& state) {
  phase_traify(state);
  phase_comparisons(state);
  phase_string_display(state);
  phase_archive_listings(state);
  phase_string_append(state);
  phase_dialogues_to_d(state);
  phase_scripts(state);
  phase_tra_inputs(state);
  phase_translation_test(state);
  phase_d_inputs(state);
  phase_process_d(state);
  check_tlk_out_writable(state);
  phase_tp2_inputs(state);
  phase_effect_listing(state);
  phase_commit_strings(state);
  phase_close_record(state);
  phase_merge(state);
  phase_save_tables(state);
  phase_install_summary(state);
}

}  // namespace

// ---- End sequence -----------------------------------------------------------

int end_sequence(RunState& state, const std::optional<std::string>& error) {
  if (error) to_console_and_log("\nERROR: %s\n", *error);
  if (run_log_is_open()) write_log_only(stats_report("\n\t\tUlvas Timings\n"));
  flush_all_output();
  if (state.pause_at_exit) {
    // The prompt goes to the console only.
    std::fputs("\nPress ENTER to exit.\n", stdout);
    std::fflush(stdout);
    try {
      read_console_line();
    } catch (const Failure&) {
      // The end of the input ends the wait as well.
    }
  }
  const std::vector<std::string>& commands = state.exit_commands.newest_first();
  for (size_t i = 0; i < commands.size(); ++i) {
    const std::string& command = commands[i];
    to_log_or_console("Executing: [%s]\n", command);
    flush_all_output();
    // The command is handed over in the original platform's form, every
    // "/" as a backslash; run_command turns the separators back into the
    // POSIX shell's "/". An EXACT one goes to the shell as written.
    if (state.exit_commands.exact(i)) {
      run_command_as_written(command);
    } else {
      run_command(to_backslash_path(command));
    }
  }
  close_run_log();
  if (error || state.tool_failures > 0) return kExitRunError;
  return state.failed_components > 0 ? kExitComponentFailed : kExitSuccess;
}

namespace {

#ifndef _WIN32
void ignore_signal(int) {}
#endif

// A console nobody reads any more (`ulvas ... | head -1`) must not end the
// run half way through an installation: its writes then fail quietly and the
// run goes on. A handler rather than SIG_IGN, so that commands the run starts
// get the default behaviour back. Windows has no such signal: there a write
// to a closed pipe just fails.
void survive_closed_console() {
#ifndef _WIN32
  struct sigaction action = {};
  action.sa_handler = ignore_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGPIPE, &action, nullptr);
#endif
}

}  // namespace

int run_program(int argc, char** argv) {
  survive_closed_console();
  terminal_type();  // TERM as at the program's start, for the pager
  RunState state;
  state.args.assign(argv, argv + argc);
  state.console = HelpConsole::standard();
  set_command_line_words(state.args);
  std::optional<std::string> error;
  try {
    start_up(state);
    run_phases(state);
  } catch (const ProgramExit& exit) {
    flush_all_output();
    return exit.code;
  } catch (const std::exception& failure) {
    error = failure_text_of(failure);
    settle_string_changes(state);
  }
  return end_sequence(state, error);
}

}  // namespace ulvas
