// Shared by the installer's tests: a small game in a fresh current
// directory, the run log as a capture of every message, console input fed
// from a text, and the front-end operations the driver calls back.
#pragma once

#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "base/arch.h"
#include "base/disk_real.h"
#include "base/output.h"
#include "base/util.h"
#include "base/var.h"
#include "dcompile/d_files.h"
#include "dcompile/dc.h"
#include "dcompile/translation.h"
#include "game/load.h"
#include "install/tp.h"
#include "install/tp_context.h"
#include "install/tp_log.h"
#include "script/tp2_parser.h"
#include "support/game_builder.h"

namespace ulvas::testing {

// Whether a file or directory is at `path` (as the platform layer finds it).
inline bool exists(const std::string& path) {
  FileInfo info;
  return file_info(path, &info);
}

// Reads and parses a TP2 file as the front end does.
inline Tp2File parse_tp2_for_test(const std::string& path) {
  return parse_tp2_text(path, read_whole_file(path));
}

inline TpCallbacks test_callbacks(DCompiler& compiler) {
  return compiler_callbacks(compiler, parse_tp2_for_test);
}

// Standard input read from a text while the object lives.
class ScopedConsoleInput {
 public:
  explicit ScopedConsoleInput(std::string text) : input_(std::move(text)) {
    std::cin.clear();
    previous_ = std::cin.rdbuf(input_.rdbuf());
  }
  ~ScopedConsoleInput() {
    std::cin.rdbuf(previous_);
    std::cin.clear();
  }
  ScopedConsoleInput(const ScopedConsoleInput&) = delete;
  ScopedConsoleInput& operator=(const ScopedConsoleInput&) = delete;

 private:
  std::istringstream input_;
  std::streambuf* previous_ = nullptr;
};

// A game in a fresh directory that is the current directory while the
// object lives, with an installer of its own (its component record is the
// game's recorder) and a D compiler of its own. Every
// message goes into the run log "run.log", which log() reads. The
// installer and the game read and write through `disk` when one is given
// (it must outlive the fixture), else through the real disk.
class InstallFixture {
 public:
  explicit InstallFixture(Disk* disk = nullptr)
      : cwd_(dir_.path()),
        builder_("."),
        disk_(disk ? disk : &real_disk_),
        installer_{*disk_, variables_, exit_commands_} {
    open_run_log("run.log");
  }
  ~InstallFixture() {
    installer_.record.close();
    close_run_log();
  }
  InstallFixture(const InstallFixture&) = delete;
  InstallFixture& operator=(const InstallFixture&) = delete;

  GameBuilder& builder() { return builder_; }
  const TempDir& dir() const { return dir_; }

  // Writes the game and loads its context.
  GameContext& load() {
    builder_.write();
    forget_directory_listings();
    GameSettings settings;
    settings.game_dir_candidates = {"."};
    game_ = load_game_context(std::move(settings), disk_);
    game_->recorder = &installer_.record;
    compiler_.translations.strings().set_next_number(
        static_cast<int32_t>(game_->male_table.size()));
    return *game_;
  }
  GameContext& game() { return *game_; }
  // A driver context over the loaded game (an empty game when none is
  // loaded), with the fixture's compiler; it replaces the previous one.
  TpContext& context(TpCallbacks callbacks = {}) {
    if (!game_) game_ = make_empty_game_context(GameSettings{}, disk_);
    callbacks.compiler = &compiler_;
    context_.emplace(*game_, installer_, std::move(callbacks));
    return *context_;
  }
  DCompiler& compiler() { return compiler_; }
  Installer& installer() { return installer_; }
  InstallationList& installation_list() { return installer_.log.list; }

  // Every message since the fixture started (the run log's contents).
  std::string log() const {
    flush_all_output();  // messages are buffered until a boundary
    return read_file_or_empty("run.log");
  }
  // The messages written since the last call of new_log().
  std::string new_log() {
    std::string all = log();
    std::string fresh = all.substr(std::min(seen_, all.size()));
    seen_ = all.size();
    return fresh;
  }

 private:
  TempDir dir_;
  ScopedCurrentDirectory cwd_;
  DCompiler compiler_;
  GameBuilder builder_;
  std::optional<GameContext> game_;
  Variables variables_;
  ExitCommands exit_commands_;
  RealDisk real_disk_;
  Disk* disk_;
  Installer installer_;
  std::optional<TpContext> context_;
  size_t seen_ = 0;
};

}  // namespace ulvas::testing
