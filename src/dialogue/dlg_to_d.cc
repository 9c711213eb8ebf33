#include "dialogue/dlg_to_d.h"

#include <exception>
#include <optional>

#include "base/failure.h"
#include "base/output.h"
#include "base/util.h"
#include "dialogue/d_emit.h"
#include "dialogue/dlg.h"

namespace ulvas {

namespace {

// One input between its loading and its writing. Neither the dialogue nor
// its bytes are kept: 500 dialogues make a model of 25 MB, and their bytes
// 6.6 MB, that would have left the caches long before they are written (and
// cost a page fault every 4 KB as they grow). Each dialogue is fetched and
// read again just before it is written, into the storage of the one before.
struct Conversion {
  std::string name;        // NAME as given
  std::string short_name;  // its base name, the dialogue's name
  std::string extension;   // EXT
  std::string source;      // where the bytes came from
  std::string d_path;
  std::string tra_path;
};

// Nothing else adds files while dialogues are decompiled: a search
// directory's listing tells which hold the dialogue (most hold none).
FetchedResource fetch_dialogue(GameContext& context, const std::string& name,
                               const std::string& extension) {
  return fetch_resource(context, true, name, extension, kMaxFileSize, true);
}

// Loads an input (its messages, its sources for the from comments, its
// links for the maps).
Conversion load_conversion(GameContext& context, DecompileRun& run, const std::string& name,
                           const std::string& extension, std::string_view out_dir,
                           std::vector<std::string>& d_out_names, size_t& next_out_name,
                           std::optional<DialogueMaps>& maps) {
  Conversion conversion;
  conversion.name = name;
  conversion.extension = extension;
  FetchedResource resource = fetch_dialogue(context, name, extension);
  conversion.source = std::move(resource.origin);
  const std::string& bytes = resource.bytes;
  conversion.short_name = base_name_of(name);
  reporting_failure(
      [&] {
        // The maps need the dialogue's links now; the D text needs nothing
        // kept but the sources. A state that cannot be read fails the input:
        // a D file without it would pass for the whole dialogue.
        if (maps) {
          maps->know(load_dialogue(conversion.short_name, bytes, run.sources_to_record(),
                                   DamagedStates::kFail));
        } else {
          scan_dialogue(conversion.short_name, bytes, run.sources_to_record(),
                        DamagedStates::kFail);
        }
      },
      [&](const std::string& failure) {
        to_console_and_log("ERROR: problem loading [%s]: %s\n", name, failure);
      });
  const std::string& short_name = conversion.short_name;
  if (next_out_name < d_out_names.size()) {
    const std::string& out_name = d_out_names[next_out_name++];
    conversion.d_path = is_explicit_path(out_name) ? out_name
                                                   : std::string(out_dir) + "/" + out_name;
  } else {
    conversion.d_path = std::string(out_dir) + "/" + short_name + ".D";
  }
  conversion.tra_path = tra_path_for(conversion.d_path);
  return conversion;
}

// Collects text into a string the caller keeps, so that one buffer (and
// its pages) serves every file of the run.
class BufferSink final : public TextSink {
 public:
  explicit BufferSink(std::string& text) : text_(text) { text_.clear(); }
  void write(std::string_view text) override { text_ += text; }
  void close() override {}
  std::string* collected() override { return &text_; }

 private:
  std::string& text_;
};

// The buffers the D and TRA texts are built in.
struct TextBuffers {
  std::string d;
  std::string tra;
};

void write_conversion(GameContext& context, DecompileRun& run, const Conversion& c,
                      const Dialogue& dialogue, const DlgToDOptions& options,
                      std::string_view program_path, TextBuffers& buffers) {
  if (options.coupled_tra) {
    to_console_and_log("[%s] created as translation file\n", c.tra_path);
  }
  // The texts are built in memory and each file written whole once they are
  // complete: a failure leaves no part of either file.
  BufferSink d_out(buffers.d);
  BufferSink tra_out(buffers.tra);
  if (options.header_comments && run.settings.comments) {
    std::string header;
    header += format("// creator  : %s (version %s)\n", program_path, version_number);
    header += format("// argument : %s.%s\n", c.name, c.extension);
    header += format("// game     : %s\n", context.game_dir);
    header += format("// source   : %s\n", c.source);
    header += format("// dialog   : %s\n", context.male_table_path);
    header += format("// dialogF  : %s\n\n", context.female_table_path);
    d_out.write(header);
  }
  emit_d(run, dialogue, c.d_path, context.male_table, context.female_table, d_out,
         options.coupled_tra ? &tra_out : nullptr);
  std::vector<OutputFile> files = {{c.d_path, buffers.d}};
  if (options.coupled_tra) files.push_back({c.tra_path, buffers.tra});
  // As for the inputs, the output directory's listing tells whether a file
  // is there already.
  write_output_files(files, false, context.recorder, true);
}

}  // namespace

std::string tra_path_for(std::string_view d_path) {
  // Only a dot inside the file name starts an extension: "../out/x" has
  // none, and its TRA file is "../out/x.TRA".
  size_t separator = d_path.find_last_of("/\\:");
  size_t dot = d_path.rfind('.');
  if (dot == std::string_view::npos || (separator != std::string_view::npos && dot < separator)) {
    return std::string(d_path) + ".TRA";
  }
  return std::string(d_path.substr(0, dot)) + ".TRA";
}

void dialogues_to_d(GameContext& context, DecompileRun& run,
                    const std::vector<std::pair<std::string, std::string>>& dlg_inputs,
                    std::string_view out_dir, std::vector<std::string>& d_out_names,
                    const DlgToDOptions& options, std::string_view program_path,
                    const std::optional<MapOptions>& map_options) {
  std::vector<Conversion> conversions;
  conversions.reserve(dlg_inputs.size());
  size_t next_out_name = 0;
  // The names used are removed from the list even when a later input fails.
  struct DropUsedNames {
    std::vector<std::string>& names;
    size_t& used;
    ~DropUsedNames() { names.erase(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(used)); }
  } drop{d_out_names, next_out_name};
  std::optional<DialogueMaps> maps;
  if (map_options) maps.emplace(*map_options, MapTexts(context.male_table), context.recorder);
  for (const auto& input : dlg_inputs) {
    const std::string& name = input.first;
    const std::string& extension = input.second;
    conversions.push_back(reporting_failure(
        [&] {
          return load_conversion(context, run, name, extension, out_dir, d_out_names,
                                 next_out_name, maps);
        },
        [&](const std::string& failure) {
          to_console_and_log("ERROR: problem handling [%s]: %s\n", name, failure);
        }));
  }
  TextBuffers buffers;
  Dialogue dialogue;
  for (Conversion& conversion : conversions) {
    reload_dialogue(conversion.short_name,
                    fetch_dialogue(context, conversion.name, conversion.extension).bytes,
                    dialogue);
    reporting_failure([&] {
                        write_conversion(context, run, conversion, dialogue, options,
                                         program_path, buffers);
                      },
                      [&](const std::string& failure) {
                        to_console_and_log("ERROR: problem creating [%s] from [%s]: %s\n",
                                           conversion.d_path, conversion.name, failure);
                      });
    if (maps) maps->write(dialogue, conversion.d_path);
  }
}

}  // namespace ulvas
