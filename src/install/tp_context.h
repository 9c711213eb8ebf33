// The context every installation action runs in: the game, the TP2 file
// being run and the component being installed, the chosen language, and the
// operations of the front end that the installer calls back.
#pragma once

#include <functional>
#include <string>
#include <utility>

namespace ulvas {

struct DCompiler;
struct GameContext;
struct Tp2File;
class Translations;
struct Tp2Language;

// The operations of the front end that the installer uses.
struct TpCallbacks {
  // Parses a TP2 file (for removals and re-installations of other files).
  std::function<Tp2File(const std::string& path)> parse_tp2_file;
  // Adds a TRA file's strings to the current translation table.
  std::function<void(const std::string& path)> load_tra_file;
  // Parses a D file and queues its actions for the D compiler.
  std::function<void(const std::string& path)> load_d_file;
  // Runs the queued D actions and saves every processed dialogue into `dir`.
  std::function<void(GameContext& game, const std::string& dir)> process_d_files;
  // The run's D compiler and translation tables, the ones the operations
  // above use: the installer resolves its texts against them and resets the
  // compiler around each component.
  DCompiler* compiler = nullptr;
};

// The automatic answers of the command line (--yes, --uninstall).
struct InstallFlags {
  bool yes = false;
  bool uninstall = false;
};

// One run of a TP2 file. The driver owns it; actions read it and may change
// only the game (through the game context) and the files they write.
struct TpContext {
  GameContext& game;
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

  TpContext(GameContext& game_context, TpCallbacks operations)
      : game(game_context), callbacks(std::move(operations)) {}

  // The backup root of the current script (its BACKUP text).
  const std::string& backup_root() const;

  // The run's D compiler (callbacks.compiler) and its translation tables.
  DCompiler& compiler() const;
  Translations& translations() const;
};

}  // namespace ulvas
