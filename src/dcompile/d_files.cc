/*
 * Carries D and TRA sources from disk to saved DLG files. Translations gather in one table and
 * parsed actions in the compiler's pending list, both growing file by file until the pending
 * actions are processed together. Processing turns them into dialogues whose strings and labels
 * are numbers, which are then saved, with maps if asked for. The compiler is reset afterwards, but
 * its translations are not, so the new strings can still be committed to the string table. Each
 * loading or processing step prints its own error and lets the failure go on to the caller.
 */
#include "dcompile/d_files.h"

#include "base/arch.h"
#include "base/disk_real.h"
#include "base/failure.h"
#include "base/output.h"
#include "base/stats.h"
#include "base/util.h"
#include "dcompile/dc.h"
#include "dcompile/translation.h"
#include "dialogue/maps.h"
#include "script/dparser.h"

namespace ulvas {

void load_tra_file(Translations& translations, std::string_view path) {
  if (size_of_file(path) <= 0) return;
  std::string text = reporting_failure([&] { return read_text_file(path); },
                                       [&](const std::string& failure) {
                                         to_console_and_log(
                                             "ERROR: problem loading TRA file [%s]: %s\n file",
                                             path, failure);
                                       });
  reporting_failure(
      [&] {
        std::vector<TraEntry> entries = time_step(
            "parsing .TRA files", [&] { return parse_tra_text(path, std::move(text)); });
        to_log_or_console("[%s] parsed (%d translation strings)\n", path, entries.size());
        translations.add(std::move(entries));
      },
      [&](const std::string& failure) {
        to_console_and_log("ERROR: problem parsing TRA file [%s]: %s\n", path, failure);
      });
}

void load_d_file(DCompiler& compiler, std::string_view path) {
  // A file that cannot be read leaves the compiler as it was; only a parse failure resets it.
  std::string text = reporting_failure([&] { return read_text_file(path); },
                                       [&](const std::string& failure) {
                                         to_console_and_log(
                                             "ERROR: problem loading D file [%s]: %s\n file",
                                             path, failure);
                                       });
  ParseHooks hooks;
  // All D files draw on the compiler's one label source, so the labels generated for chains keep
  // counting from file to file.
  hooks.chain_labels = &compiler.chain_labels;
  if (GameContext* game = compiler.immediate) {
    hooks.immediate = [&compiler, game](const Lse& text) -> Lse {
      return resolve_lse(compiler.translations, *game, text);
    };
  }
  std::vector<DAction> actions = reporting_failure(
      [&] {
        return time_step("parsing .D files",
                         [&] { return parse_d_text(path, std::move(text), std::move(hooks)); });
      },
      [&](const std::string& failure) {
        // This also discards the actions of D files parsed earlier, since they wait in the same
        // pending list.
        compiler.reset();
        to_console_and_log("ERROR: problem parsing D file [%s]: %s\n", path, failure);
      });
  to_log_or_console("[%s] parsed\n", path);
  compiler.add_pending(std::move(actions));
}

namespace {

// The texts of a compiled dialogue's map: DIALOG.TLK and the new strings
// not yet appended to it.
MapTexts new_string_texts(const DCompiler& compiler, const GameContext& context) {
  MapTexts texts(context.male_table);
  // Numbers below the table's size are already covered by it: with 10 strings (0-9), an entry
  // numbered 7 is skipped and one numbered 10 is added.
  for (const auto& [text, number] : compiler.translations.strings().entries()) {
    if (static_cast<size_t>(number) >= context.male_table.size()) texts.add(number, text.text);
  }
  return texts;
}

}  // namespace

void process_d_files(DCompiler& compiler, GameContext& context, std::string_view dir,
                     const std::optional<MapOptions>& map_options) {
  RealDisk disk;
  process_d_files(compiler, context, dir, disk, context.recorder, map_options);
}

void process_d_files(DCompiler& compiler, GameContext& context, std::string_view dir, Disk& disk,
                     WriteRecorder* recorder, const std::optional<MapOptions>& map_options) {
  // A reference, not a copy: process_actions empties the compiler's own list once the actions are
  // applied.
  std::vector<DAction>& pending = compiler.pending;
  if (pending.empty()) return;
  reporting_failure(
      [&] { time_step("process .D files", [&] { process_actions(compiler, context, pending); }); },
      [&](const std::string& failure) {
        // Actions may be half applied and partly moved from by now, so neither they nor the
        // dialogues can be used again.
        compiler.reset();
        to_console_and_log("ERROR: problem processing D files: %s\n", failure);
      });
  ProcessedDialogues& table = compiler.processed;
  std::optional<DialogueMaps> maps;
  std::vector<Dialogue> mapped;  // as compiled: saving replaces the labels by numbers
  if (map_options) {
    maps.emplace(*map_options, new_string_texts(compiler, context), recorder);
    // With the room reserved, the copies never move, so references passed to know() stay valid
    // while the rest are added.
    mapped.reserve(table.size());
    for (size_t i = 0; i < table.size(); ++i) {
      mapped.push_back(table.at(i));
      maps->know(mapped.back());
    }
  }
  for (size_t i = 0; i < table.size(); ++i) {
    Dialogue& dialogue = table.at(i);
    std::string path = std::string(dir) + "/" + dialogue.name + ".DLG";
    reporting_failure(
        [&] {
          File out = open_for_writing(disk, path, true, recorder);
          save_dialogue(dialogue, out);
        },
        [&](const std::string& failure) {
          compiler.reset();
          to_console_and_log("ERROR: problem saving [%s]: %s\n", path, failure);
        });
  }
  // Maps come after every DLG is saved, so a failed save leaves none written. They use the copies,
  // which still have their labels.
  if (maps) {
    try {
      for (const Dialogue& dialogue : mapped) {
        maps->write(dialogue, std::string(dir) + "/" + dialogue.name + ".DLG");
      }
    } catch (const std::exception&) {
      compiler.reset();
      throw;
    }
  }
  // Without this, a later batch would save these dialogues again, and a BEGIN of the same name
  // would fail as already loaded.
  compiler.reset();
}

void commit_new_strings(StringsToAdd& strings, GameContext& context) {
  const auto& entries = strings.entries();
  // Counts the leading entries already handed over: with 5 entries and 3 committed, only entries 3
  // and 4 are appended.
  size_t committed = strings.committed();
  if (committed >= entries.size()) return;
  if (committed == 0) {
    append_strings(context, entries);
  } else {
    append_strings(context, std::vector<StringsToAdd::Entry>(entries.begin() + committed,
                                                             entries.end()));
  }
  // Set only after the append succeeds, so that a failed append leaves the same strings to be
  // handed over next time.
  strings.set_committed(entries.size());
}

void check_string_table_output(const std::optional<std::string>& tlk_out) {
  if (!tlk_out || size_of_file(*tlk_out) <= 0) return;
  const std::string& path = *tlk_out;
  try {
    // Raised inside the try, so a read-only file and a path that is not a regular file both get
    // the long message below.
    if (!file_may_be_written(path)) fail_sys(path, EACCES);
    to_log_or_console("[%s] claims to be writeable.\n", path);
    FileInfo info;
    if (!file_info(path, &info) || !info.is_regular) fail(path + " is a not a regular file");
    to_log_or_console("[%s] claims to be a regular file.\n", path);
  } catch (...) {
    to_console_and_log(
        "\nERROR: The file [%s] cannot be written to.\n"
        "Perhaps it is in use by another process (close ShadowKeeper, all Infinity\n"
        "Engine games and editors, etc.). It may also be naturally read-only: use\n"
        "Windows Explorer and right-click on the file to pull up its properties.\n"
        "Make sure that the \"read-only\" box is NOT checked. Please fix this\n"
        "problem and try again.\n",
        path);
    throw;
  }
}

}  // namespace ulvas
