// A test fixture for installation actions: a small game written into a
// temporary directory that is also the current directory (actions write
// into "override/" relative to it), its loaded context, and a way to run
// actions parsed from TP2 text with their output and failure captured.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/disk_real.h"
#include "base/output.h"
#include "base/util.h"
#include "base/var.h"
#include "dcompile/d_files.h"
#include "dcompile/translation.h"
#include "game/load.h"
#include "install/tp_actions.h"
#include "install/tp_context.h"
#include "script/tp2_parser.h"
#include "support/game_builder.h"

namespace ulvas::testing {

class ActionTest : public ::testing::Test {
 protected:
  ActionTest() : builder_(dir_.path()) {}

  void TearDown() override {
    installer_.record.close();
    close_run_log();
    context_.reset();
    cwd_.reset();
  }

  // Writes the game built so far, enters its directory and loads it.
  void load_game() {
    builder_.write();
    // Every game has an override directory, even when it is still empty.
    if (!directory_exists(dir_.file("override"))) make_directory(dir_.file("override"), 0777);
    cwd_.emplace(dir_.path());
    GameSettings settings;
    settings.game_dir_candidates = {"."};
    capture_stdout([&] { game_ = load_game_context(settings); });
    compiler_.translations.strings().set_next_number(
        static_cast<int32_t>(game_.male_table.size()));
    TpCallbacks callbacks;
    callbacks.load_tra_file = [this](const std::string& path) {
      load_tra_file(compiler_.translations, path);
    };
    callbacks.load_d_file = [this](const std::string& path) { load_d_file(compiler_, path); };
    callbacks.process_d_files = [this](GameContext& game, const std::string& dir, Disk& disk,
                                        WriteRecorder* recorder) {
      process_d_files(compiler_, game, dir, disk, recorder);
    };
    callbacks.compiler = &compiler_;
    game_.recorder = &installer_.record;
    context_.emplace(game_, installer_, std::move(callbacks));
  }

  // Parses a TP2 file whose one component holds `actions`; the parsed file
  // becomes the script of the context, without a chosen language.
  void set_script(const std::string& actions, const std::string& header = "") {
    tp2_ = parse_tp2_text("test.tp2", "BACKUP ~backup~ AUTHOR ~me~ " + header +
                                          " BEGIN ~component~ " + actions);
    context_->tp2 = &*tp2_;
    context_->component = 0;
    // A language of the previous script is gone with it.
    context_->language = nullptr;
    game_.settings.may_be_missing_names = tp2_->allow_missing;
  }

  // Runs the actions of the component (parsed with set_script, or given
  // here); the output is what reached standard output.
  CapturedRun run(const std::string& actions = "", const std::string& header = "") {
    if (!actions.empty()) set_script(actions, header);
    return capture_run(
        [&] { execute_actions(*context_, tp2_->components.at(0).actions); });
  }

  // Runs one action built in the test.
  CapturedRun run_action(const Tp2Action& action) {
    return capture_run([&] { execute_action(*context_, action); });
  }

  // The file below the game directory, or "(missing)".
  std::string file(const std::string& relative) const {
    FileInfo info;
    if (!file_info(dir_.file(relative), &info)) return "(missing)";
    return read_file_or_empty(dir_.file(relative));
  }

  // Opens a run log in the game directory; log_text() gives what has been
  // written to it since, without its header.
  void open_log() {
    capture_stdout([&] { open_run_log(dir_.file("run.log")); });
    flush_all_output();  // messages are buffered until a boundary
    log_start_ = read_file_or_empty(dir_.file("run.log")).size();
  }
  std::string log_text() {
    flush_all_output();
    flush_all_output();
    return read_file_or_empty(dir_.file("run.log")).substr(log_start_);
  }

  TempDir dir_;
  GameBuilder builder_;
  GameContext game_;
  Variables variables_;
  ExitCommands exit_commands_;
  RealDisk disk_;
  Installer installer_{disk_, variables_, exit_commands_};
  DCompiler compiler_;
  std::optional<TpContext> context_;
  std::optional<Tp2File> tp2_;

 private:
  std::optional<ScopedCurrentDirectory> cwd_;
  size_t log_start_ = 0;
};

// A 2DA table text with CR LF line ends from its lines.
inline std::string table(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

}  // namespace ulvas::testing
