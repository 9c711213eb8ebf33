#include "tools/compare.h"

#include <algorithm>
#include <cerrno>
#include <unordered_set>
#include <vector>

#include "base/arch.h"
#include "base/failure.h"
#include "base/format.h"
#include "base/output.h"
#include "base/stats.h"
#include "base/util.h"
#include "dialogue/d_emit.h"
#include "dialogue/dlg.h"
#include "game/tlk.h"
#include "script/dparser.h"

namespace ulvas {
namespace {

// Collects output and hands it to the stream in large pieces, so that a
// comparison of big inputs neither writes line by line nor holds its whole
// output in memory.
class BufferedOutput {
 public:
  // The stream is borrowed: it is flushed here but never closed.
  explicit BufferedOutput(std::FILE* out) : out_(out) {}
  ~BufferedOutput() { flush(); }
  // A copy would hold the same pending text and write it a second time from its own destructor.
  BufferedOutput(const BufferedOutput&) = delete;
  BufferedOutput& operator=(const BufferedOutput&) = delete;

  void add(std::string_view text) {
    buffer_ += text;
    // Tested after appending, so a piece is never split: 65530 pending bytes plus 10 more go out
    // as one write of 65540.
    if (buffer_.size() >= kChunk) flush();
  }
  void flush() {
    if (!buffer_.empty()) std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
    buffer_.clear();
    std::fflush(out_);
  }

 private:
  static constexpr size_t kChunk = 1 << 16;
  std::FILE* out_;
  std::string buffer_;
};

Dialogue fetch_dialogue(GameContext& context, DecompileRun& run, std::string_view path) {
  const auto [name, extension] = split_extension(path);
  FetchedResource resource = fetch_resource(context, true, name, extension);
  // The commands would turn a damaged dialogue's missing states into others.
  return load_dialogue(base_name_of(name), resource.bytes, run.sources_to_record(),
                       DamagedStates::kFail);
}

std::vector<TraEntry> load_translation_entries(std::string_view path) {
  std::string text = read_text_file(path);
  std::vector<TraEntry> entries =
      time_step("parsing .TRA files", [&] { return parse_tra_text(path, std::move(text)); });
  to_log_or_console("[%s] parsed (%d translation strings)\n", path, entries.size());
  return entries;
}

void compare_translation_files(std::string_view from, std::string_view to, std::FILE* out) {
  const std::vector<TraEntry> first = load_translation_entries(from);
  const std::vector<TraEntry> second = load_translation_entries(to);
  std::unordered_set<int32_t> present;
  std::unordered_set<std::string> present_names;
  present.reserve(second.size());
  for (const TraEntry& entry : second) {
    if (entry.name.empty()) {
      present.insert(entry.first);
    } else {
      present_names.insert(entry.name);
    }
  }
  std::vector<int32_t> missing;
  // Named entries follow the numbers, in the order of the first file.
  std::vector<std::string> missing_names;
  for (const TraEntry& entry : first) {
    if (!entry.name.empty()) {
      if (!present_names.count(entry.name)) missing_names.push_back(entry.name);
    } else if (!present.count(entry.first)) {
      missing.push_back(entry.first);
    }
  }
  std::stable_sort(missing.begin(), missing.end());
  BufferedOutput text(out);
  if (missing.empty() && missing_names.empty()) {
    text.add(format("\nAll Strings in [%s] are also in [%s]\n", from, to));
    return;
  }
  text.add(format("\nStrings in [%s] that are not in [%s]:\n", from, to));
  for (int32_t number : missing) text.add(format(" %7d", number));
  for (const std::string& name : missing_names) text.add(format(" %7s", name));
  text.add("\n\n");
}

bool is_regular_file(const std::string& path) {
  FileInfo info;
  return file_info(path, &info) && info.is_regular;
}

void warn_no_counterpart(const std::string& path, const std::string& counterpart) {
  to_console_and_log("WARNING: [%s] has no counterpart [%s]\n", path, counterpart);
}

// Every regular file of `from` with the file of the same name in `to`, in
// listing order; then the files of `to` that `from` lacks. A file without
// its counterpart is a warning; a pair that cannot be compared (its syntax
// error reported by the parser first) is an error naming the pair. The walk
// goes on either way; the result tells whether every pair was compared.
bool compare_translation_directories(std::string_view from, std::string_view to,
                                     std::FILE* out) {
  const std::string from_dir(from);
  const std::string to_dir(to);
  // Both listed first: a second directory that cannot be listed fails the
  // comparison before anything is compared.
  const std::vector<std::string> first_names = list_directory(from_dir);
  const std::vector<std::string> second_names = list_directory(to_dir);
  bool all_compared = true;
  for (const std::string& name : first_names) {
    const std::string first = from_dir + "/" + name;
    if (!is_regular_file(first)) continue;
    const std::string second = to_dir + "/" + name;
    if (!is_regular_file(second)) {
      warn_no_counterpart(first, second);
      continue;
    }
    try {
      compare_translation_files(first, second, out);
    } catch (const std::exception& failure) {
      std::fflush(out);
      to_console_and_log("ERROR: problem comparing [%s] with [%s]: %s\n", first, second,
                         failure_text_of(failure));
      all_compared = false;
    }
  }
  for (const std::string& name : second_names) {
    const std::string second = to_dir + "/" + name;
    const std::string first = from_dir + "/" + name;
    if (is_regular_file(second) && !is_regular_file(first)) warn_no_counterpart(second, first);
  }
  return all_compared;
}

}  // namespace

void compare_files(std::string_view from, std::string_view to, std::FILE* out) {
  const std::string first = read_whole_file(from);
  const std::string second = read_whole_file(to);
  if (first.size() != second.size()) {
    to_console_and_log("[%s] is %d bytes while [%s] is %d bytes\n", from, first.size(), to,
                       second.size());
    // Equal sizes are what allow the loop below to index both strings with one counter.
    return;
  }
  BufferedOutput text(out);
  text.add(format("\t// patches to turn [%s] into [%s]\n", from, to));
  for (size_t i = 0; i < first.size(); ++i) {
    if (first[i] == second[i]) continue;
    // Where char is signed, 0xff would widen to a huge unsigned number; the cast keeps it 255.
    const unsigned value = static_cast<unsigned char>(second[i]);
    // The byte itself stands between the quotes, whatever it is.
    text.add(format("\tWRITE_BYTE %d %d // 0x%x == '", i, value, value));
    // A view of length one carries a NUL byte through as well.
    text.add(std::string_view(&second[i], 1));
    text.add("'\n");
  }
}

void compare_dialogues(GameContext& context, DecompileRun& run, std::string_view from,
                       std::string_view to, std::FILE* out) {
  const Dialogue first = fetch_dialogue(context, run, from);
  const Dialogue second = fetch_dialogue(context, run, to);
  StdioSink sink(out);
  emit_changed_states(run, sink, first, second, context.male_table, context.female_table);
  std::fflush(out);
}

void compare_string_tables(std::string_view from, std::string_view to, std::FILE* out) {
  const std::string first_bytes = read_whole_file(from, kMaxStringTableSize);
  const std::string second_bytes = read_whole_file(to, kMaxStringTableSize);
  const StringTable first = parse_string_table(from, first_bytes);
  const StringTable second = parse_string_table(to, second_bytes);
  if (first.size() != second.size()) {
    const std::string warning = format("WARNING: %s has %d entries, %s has %d entries\n", from,
                                       first.size(), to, second.size());
    // Goes to stdout, not to `out`, so the generated text stays free of it.
    std::fwrite(warning.data(), 1, warning.size(), stdout);
    std::fflush(stdout);
  }
  // Only the entries both tables have are compared: an entry missing from a
  // shorter second table is not a text to set (setting it from nothing would
  // blank a string of the game).
  const size_t common = std::min(first.size(), second.size());
  // The indexes are collected first because both sections below walk them; both must add the same
  // 1000000, so that entry 3 is @1000003 in its action and in its TRA line.
  std::vector<size_t> changed;
  for (size_t i = 0; i < common; ++i) {
    if (first[i].text != second[i].text) changed.push_back(i);
  }
  BufferedOutput text(out);
  text.add("// TP2 File\n");
  for (size_t i : changed) text.add(format("\tSTRING_SET %d @%d\n", i, i + 1000000));
  text.add("\n// TRA File\n");
  for (size_t i : changed) {
    text.add(format("@%d = ~%s~ [%s]\n", i + 1000000, second[i].text, second[i].sound));
  }
}

bool compare_translations(std::string_view from, std::string_view to, std::FILE* out) {
  FileInfo info;
  if (!file_info(from, &info)) fail_sys(from, ENOENT);
  if (info.is_regular) {
    compare_translation_files(from, to, out);
    return true;
  }
  return compare_translation_directories(from, to, out);
}

int run_comparisons(GameContext& context, DecompileRun& run, const ComparisonInputs& inputs,
                    std::FILE* out) {
  if (inputs.cmp_from && inputs.cmp_to) compare_files(*inputs.cmp_from, *inputs.cmp_to, out);
  if (inputs.dcmp_from && inputs.dcmp_to) {
    compare_dialogues(context, run, *inputs.dcmp_from, *inputs.dcmp_to, out);
  }
  if (inputs.tlkcmp_from && inputs.tlkcmp_to) {
    compare_string_tables(*inputs.tlkcmp_from, *inputs.tlkcmp_to, out);
  }
  if (inputs.tcmp_from && inputs.tcmp_to) {
    if (!compare_translations(*inputs.tcmp_from, *inputs.tcmp_to, out)) return 1;
  }
  return 0;
}

}  // namespace ulvas
