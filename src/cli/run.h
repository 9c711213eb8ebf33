// The program's entry and the spine of every run: start-up (own name,
// version line, automatic set-up, command line, game context), the phases in
// their fixed order, and the end sequence (error line, timing report, pause,
// exit commands).
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/disk_real.h"
#include "base/var.h"
#include "baf/ids.h"
#include "cli/arg.h"
#include "cli/settings.h"
#include "dcompile/dc.h"
#include "dialogue/d_emit.h"
#include "game/load.h"
#include "install/tp_context.h"
#include "script/tp2_tree.h"

namespace ulvas {

// The exit statuses of a run, for scripts and batch installers.
inline constexpr int kExitSuccess = 0;  // also a help request and --version
inline constexpr int kExitUsage = 1;    // the usage display
inline constexpr int kExitCommandLine = 2;  // a wrong command line
// The run ended with an error: the end sequence printed "ERROR: ...", or a
// tool reported that it could not do part of its work and went on.
inline constexpr int kExitRunError = 3;
// The run went to its end, but a component failed to install (it was rolled
// back) or to be removed.
inline constexpr int kExitComponentFailed = 4;

// The process exit code of a run (the statuses above).
int run_program(int argc, char** argv);

// The state of one run.
struct RunState {
  // The argument vector; element 0 is the program path as invoked.
  std::vector<std::string> args;
  // The program's own name: directory part removed, upper-cased, extension
  // removed (C:\Games\Setup-MyMod.exe gives SETUP-MYMOD).
  std::string base_name;
  // When on, the run ends by waiting for Enter.
  bool pause_at_exit = false;
  RunSettings settings;
  OptionTable options;
  std::string usage;
  HelpConsole console;
  // Made in the last step of start-up; its recorder is the installer's
  // component record.
  std::optional<GameContext> game;
  // The %name% variables of the installer, and the exit commands that the
  // end sequence runs.
  Variables variables;
  ExitCommands exit_commands;
  // The disk every write of the installer goes through.
  RealDisk disk;
  // The installer's component record, installation list and success
  // messages, for every TP2 input of the run.
  Installer installer{disk, variables, exit_commands};
  // Components of the TP2 inputs that ended in a failure.
  int failed_components = 0;
  // What the tools reported they could not do before going on: resources
  // not searched or extracted, a comparison of translation folders that
  // ended early.
  int tool_failures = 0;
  // The lock on the game (the current directory) of a run that writes it,
  // held until the run ends.
  DirectoryLock game_lock;
  // The D output of the run: its settings (from `settings.emit`), the
  // "// from:" index and the TRA numbering shared by all its dialogues.
  DecompileRun decompile;
  // The D compiler and translation tables of the D phases and the installer.
  DCompiler compiler;
  // The game's IDS tables, read as scripts first need them; made with the
  // game context.
  std::optional<ScriptTables> scripts;
};

// Whether --biff-type BCS is given without --biff-str: every script of the
// game is then decompiled into out_dir instead of searched.
bool decompiles_all_scripts(const RunSettings& settings);

// The base name of a program path.
std::string program_base_name(std::string_view program_path);

// A name split at every "-": a "-" at the very start is ignored, one at the
// very end yields no empty last piece, two adjacent ones an empty piece.
std::vector<std::string> dash_pieces(std::string_view name);

// The automatic set-up (a program name containing SETUP, or --autotp):
// pause at exit, the DIALOG.TLK / DIALOGF.TLK inputs and outputs, the run
// log BASE.DEBUG, and the TP2 file chosen by choose_setup_tp2.
void auto_setup(RunState& state);
// Puts the TP2 input of the automatic set-up at the front of the list:
// BASE.TP2 when it is not empty, else the second dash piece + ".TP2" when
// that is not empty, else every *.TP2 entry of the current directory in
// listing order (so the last listed ends up first).
void choose_setup_tp2(const std::string& base_name, std::deque<std::string>& tp2_inputs);

// Files an argument that is not an option into the settings by its
// extension; false for an extension the run does not know (or none).
bool dispatch_argument(RunSettings& settings, const std::string& arg);

// Phase 14: when tlk_out names a file of more than 0 bytes, checks that it
// may be written and is a regular file. A failure prints the long
// "cannot be written to" message, switches the pause on and passes on.
void check_tlk_out_writable(RunState& state);

// ---- The operations the installer calls back -------------------------------
// (loading TRA and D files and processing D actions are in dcompile/d_files.h)

// Parses a TP2 file; failures (the parser has reported a syntax error)
// pass on unchanged.
Tp2File parse_tp2_file(const std::string& path);
// The four operations for the installer, on the run's D compiler.
TpCallbacks front_end_callbacks(DCompiler& compiler);

// The end sequence; `error` is the failure text of a failure that escaped
// start-up or a phase. Returns the exit code: kExitRunError after an error
// or a tool failure, kExitComponentFailed when a component failed,
// otherwise kExitSuccess.
int end_sequence(RunState& state, const std::optional<std::string>& error);

}  // namespace ulvas
