// The maps of a run (--dot): for each dialogue that a run writes as D or
// DLG, the DOT file NAME.dot beside it, and with --dot svg the SVG picture
// rendered from it by Graphviz's dot program when that is installed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/util.h"
#include "dialogue/dlg.h"
#include "dialogue/dot.h"

namespace ulvas {

struct MapOptions {
  bool svg = false;  // also render NAME.svg with Graphviz's dot
};

// The path of a map beside an output: the output's extension (from the last
// dot of its file name) replaced by `extension`, or `extension` appended.
std::string map_path_beside(std::string_view output_path, std::string_view extension);

// Writes the maps of one phase's dialogues. Every dialogue of the phase is
// made known first, so that each map shows the links into it from the
// others; then each is written once its output is.
class DialogueMaps {
 public:
  // `recorder` (when not null) is told before each map and picture is
  // written, as for the run's other outputs.
  DialogueMaps(MapOptions options, MapTexts texts, WriteRecorder* recorder = nullptr)
      : options_(options), texts_(std::move(texts)), recorder_(recorder) {}

  // Records the links of `dialogue` into the other dialogues.
  void know(const Dialogue& dialogue) { links_.add(dialogue); }

  // Writes the map of `dialogue` beside `output_path` (through
  // open_for_writing, reported "[PATH] created as dialogue map"), and with
  // svg renders it: "dot -Tsvg -o NAME.svg NAME.dot", run without a shell.
  // A failure to write the map is reported ("ERROR: problem creating
  // [PATH]: ...") and passed on. When dot is not on PATH, one note per
  // phase says how to render the map; a failed rendering is a warning and
  // the run goes on.
  void write(const Dialogue& dialogue, std::string_view output_path);

 private:
  void render(const std::string& dot_path);

  MapOptions options_;
  MapTexts texts_;
  DialogueLinks links_;
  WriteRecorder* recorder_;
  // Graphviz's dot, looked up on the first rendering; empty: not installed.
  std::optional<std::string> dot_program_;
};

}  // namespace ulvas
