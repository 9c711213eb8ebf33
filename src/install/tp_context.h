// The context every installation action runs in: the game, the installer's
// state for the run, the TP2 file being run and the component being
// installed, the chosen language, and the operations of the front end that
// the installer calls back.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/disk.h"
#include "base/util.h"
#include "game/tlk.h"
#include "install/component_record.h"
#include "install/component_work.h"
#include "install/tp_log.h"
#include "install/tp_record.h"
#include "install/tp_string_changes.h"

namespace ulvas {

class ExitCommands;
class Variables;
struct NewerRun;
struct DCompiler;
class ScriptTables;
struct GameContext;
struct Tp2File;
class Translations;
struct Tp2Language;

// The installer's state for a whole run of TP2 files. The run owns it: the
// installation list and the success messages outlive one TP2 input, and the
// component record also serves the --backup option and stays open until
// the run closes it.
struct Installer {
  Installer(Disk& run_disk, Variables& text_variables, ExitCommands& commands)
      : disk(run_disk),
        record(run_disk),
        string_changes(run_disk),
        variables(text_variables),
        exit_commands(commands) {}
  Installer(const Installer&) = delete;
  Installer& operator=(const Installer&) = delete;

  // The disk every write of the run into the game goes through, and the
  // reads of the files the installer changes itself.
  Disk& disk;
  // The backup directory of the --backup option (no UNINSTALL record): the
  // game context's recorder for writes outside components.
  ComponentRecord record;
  // Where the string tables are saved (at the end of the run).
  StringTableOutputs table_outputs;
  // The durable record of the string changes since the tables were last
  // saved: a batch after each component, before the log lists it, so that
  // a logged component never refers to strings that are not on the disk.
  StringChangeLog string_changes;
  // The game's string_changes when the installer last wrote a batch: a
  // batch with nothing changed since is left out.
  std::optional<uint64_t> tables_saved_at;
  // The installation list and the damaged-log text.
  InstallLog log;
  // The success messages ("\nSUCCESSFULLY INSTALLED [name]\n"), most recent
  // first; the front end prints them at the end of the run.
  std::deque<std::string> summary;
  // The run's %name% variables (ADD_KIT and ADD_MUSIC define them, patches
  // read them) and its exit commands (AT_EXIT, AT_INTERACTIVE_EXIT).
  Variables& variables;
  ExitCommands& exit_commands;
};

// The operations of the front end that the installer uses.
struct TpCallbacks {
  // Parses a TP2 file (for removals and re-installations of other files).
  std::function<Tp2File(const std::string& path)> parse_tp2_file;
  // Adds a TRA file's strings to the current translation table.
  std::function<void(const std::string& path)> load_tra_file;
  // Parses a D file and queues its actions for the D compiler.
  std::function<void(const std::string& path)> load_d_file;
  // Runs the queued D actions and saves every processed dialogue into `dir`
  // through `disk`, each write told to `recorder`.
  std::function<void(GameContext& game, const std::string& dir, Disk& disk,
                     WriteRecorder* recorder)>
      process_d_files;
  // The run's D compiler and translation tables, the ones the operations
  // above use: the installer resolves its texts against them and resets the
  // compiler around each component.
  DCompiler* compiler = nullptr;
  // The run's IDS tables, for the BAF sources of COMPILE and EXTEND_TOP /
  // EXTEND_BOTTOM; without them the context reads the game's own when first
  // needed.
  ScriptTables* scripts = nullptr;
};

// The automatic answers of the command line (--yes, --uninstall,
// --language).
struct InstallFlags {
  bool yes = false;
  bool uninstall = false;
  // The answer to the language question of a file with several languages.
  std::optional<int32_t> language = std::nullopt;
  // --components: the components to install, by number; every other one is
  // answered No (an installed one is left as it is).
  std::optional<std::vector<int32_t>> components = std::nullopt;
  // --remove-components: the components to remove, by number.
  std::optional<std::vector<int32_t>> remove_components = std::nullopt;
  // --game-is: the game GAME_IS answers for.
  std::optional<std::string> game_is = std::nullopt;
};

// What a run of a TP2 file tells the run besides its messages: the
// components that ended in a failure (an installation rolled back, a removal
// that failed, a re-installation that failed). Every such path of the
// driver counts here, and the run's exit status reports it.
struct InstallOutcome {
  int failed_components = 0;

  void component_failed() { ++failed_components; }
};

// One run of a TP2 file. The driver owns it; actions read it and may change
// only the game (through the game context), the files they write, the
// installer's variables and exit commands, and the replaced strings.
struct TpContext {
  GameContext& game;
  Installer& installer;
  TpCallbacks callbacks;
  InstallFlags flags;

  // The name under which the file is recorded in the installation log.
  std::string tp2_name;
  // The script whose component is being installed or removed: the file run
  // by the driver, or another one during a removal or re-installation.
  const Tp2File* tp2 = nullptr;

  // The chosen language of `tp2` (none: null) and its zero-based index
  // (0 when there is none).
  const Tp2Language* language = nullptr;
  int language_index = 0;

  // The number of the component being installed (-1 outside a component).
  int component = -1;

  // True while components are offered to the user; false during the final
  // re-installation pass (AT_INTERACTIVE_EXIT is queued only while true).
  bool interactive = true;

  // The transaction of the component being installed (null outside one):
  // the recorder of every write of its actions.
  ComponentTransaction* transaction = nullptr;

  // The piece of work under way on the game in this context (installing or
  // removing one component): the owner of the journal.
  std::optional<ComponentWork> work;

  // The failures of this run of the file.
  InstallOutcome outcome;

  // The interpreter of a file of the newer language (made on first use).
  std::shared_ptr<NewerRun> newer;

  TpContext(GameContext& game_context, Installer& run_installer, TpCallbacks operations)
      : game(game_context), installer(run_installer), callbacks(std::move(operations)) {}

  // The backup root of the current script (its BACKUP text).
  const std::string& backup_root() const;

  // The disk of the run (the installer's).
  Disk& disk() const { return installer.disk; }

  // What a write of an action tells first: the component's transaction, or
  // outside a component the game's recorder (--backup).
  WriteRecorder* recorder() const;

  // The run's D compiler (callbacks.compiler) and its translation tables.
  DCompiler& compiler() const;
  Translations& translations() const;
  // callbacks.scripts, or tables of the context's own made on first use.
  ScriptTables& scripts();

 private:
  std::shared_ptr<ScriptTables> own_scripts_;
};

}  // namespace ulvas
