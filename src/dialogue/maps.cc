/*
 * Writes a dialogue's DOT text beside its output and, when SVG is wanted, hands that file to
 * Graphviz's dot as a child process. The links shown are those gathered by know() before write()
 * runs, so a phase registers its dialogues first. A failed map throws, while a failed picture only
 * warns.
 */
#include "dialogue/maps.h"

#include <exception>
#include <vector>

#include "base/arch.h"
#include "base/failure.h"
#include "base/output.h"
#include "base/util.h"

namespace ulvas {

namespace {

// A path as an argument of another program: the platform's own form, and
// never one that the program could take for an option.
std::string program_argument(std::string_view path) {
  std::string native = native_path(path);
  if (native.empty()) native = std::string(path);
  if (!native.empty() && native[0] == '-') native = "./" + native;
  return native;
}

}  // namespace

std::string map_path_beside(std::string_view output_path, std::string_view extension) {
  size_t separator = output_path.find_last_of("/\\:");
  size_t dot = output_path.rfind('.');
  // A dot before the last separator belongs to a directory: in "my.maps/NAME" the dot is at 2 and
  // the separator at 7, so the extension is appended.
  if (dot == std::string_view::npos ||
      (separator != std::string_view::npos && dot < separator)) {
    return std::string(output_path) + std::string(extension);
  }
  return std::string(output_path.substr(0, dot)) + std::string(extension);
}

void DialogueMaps::write(const Dialogue& dialogue, std::string_view output_path) {
  const std::string dot_path = map_path_beside(output_path, ".dot");
  try {
    File file = open_for_writing(dot_path, false, recorder_);
    file.write(dialogue_dot(dialogue, texts_, links_.into(dialogue.name)));
    file.close();
  } catch (const std::exception& error) {
    to_console_and_log("ERROR: problem creating [%s]: %s\n", dot_path, failure_text_of(error));
    throw;
  }
  to_log_or_console("[%s] created as dialogue map\n", dot_path);
  if (options_.svg) render(dot_path);
}

void DialogueMaps::render(const std::string& dot_path) {
  const std::string svg_path = map_path_beside(dot_path, ".svg");
  // Unset means not looked up yet; empty means the lookup found nothing, so later maps neither
  // search nor warn again.
  const bool first = !dot_program_;
  if (first) dot_program_ = find_program_on_path("dot");
  if (dot_program_->empty()) {
    if (first) {
      to_console_and_log(
          "WARNING: Graphviz's dot program is not on PATH; render a map with: dot -Tsvg -o %s %s\n",
          svg_path, dot_path);
    }
    return;
  }
  // The child process writes the picture without open_for_writing, so the recorder is told here.
  if (recorder_ != nullptr) recorder_->before_write(svg_path);
  // Buffered messages go out first, ahead of whatever dot prints itself.
  flush_all_output();
  const int status = run_program_and_wait(
      *dot_program_,
      {"dot", "-Tsvg", "-o", program_argument(svg_path), program_argument(dot_path)});
  if (status != 0) {
    to_console_and_log("WARNING: dot could not render [%s] (exit status %d)\n", dot_path, status);
    return;
  }
  to_log_or_console("[%s] rendered from [%s]\n", svg_path, dot_path);
}

}  // namespace ulvas
