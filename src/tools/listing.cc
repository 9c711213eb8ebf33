/*
 * Lists the resources of a game index and copies chosen ones into files. run_listing_phase runs
 * the listings first and the extraction second, and adds up the resources that either could not
 * handle. Listings that only walk the index collect their lines in a ListingWriter, while the
 * search writes each line at once because a callback may follow it. A resource that cannot be read
 * is skipped and counted, but a refused write of a listing line ends the work with a failure.
 */
#include "tools/listing.h"

#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "base/case.h"
#include "base/failure.h"
#include "base/fields.h"
#include "base/format.h"
#include "base/output.h"
#include "base/pattern.h"
#include "base/stats.h"
#include "base/util.h"

namespace ulvas {
namespace {

// Writes text to a stream; a refused write fails with Sys_error.
void write_to_stream(std::FILE* out, std::string_view text) {
  if (text.empty()) return;
  // A short count means that the write was refused; errno is read at once, before another call can
  // change it.
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) {
    throw Failure::sys_error(std::strerror(errno));
  }
}

// Collects listing lines and writes them in large pieces.
class ListingWriter {
 public:
  // The stream is borrowed: the writer never closes it.
  explicit ListingWriter(std::FILE* out) : out_(out) {}
  // Writes what is left when an exception skips finish(). Errors are swallowed, because an
  // exception leaving a destructor would end the program.
  ~ListingWriter() {
    try {
      flush();
    } catch (...) {
    }
  }
  void add(std::string_view text) {
    buffer_ += text;
    // The limit is 65536 bytes. It is tested after the text is added, so the buffer can exceed it
    // by part of one addition and lines are not split between writes.
    if (buffer_.size() >= 1 << 16) flush();
  }
  void flush() {
    // The buffer is emptied after the write even when it fails (nothing is
    // written twice), and keeps its capacity for the next lines.
    struct Empty {
      std::string& buffer;
      ~Empty() { buffer.clear(); }
    } empty{buffer_};
    write_to_stream(out_, buffer_);
  }
  // The end of a listing: everything reaches the stream's file.
  void finish() {
    // Two buffers have to be emptied, this one and then the stream's own. Without the second step,
    // an error such as a full disk could show up only after the listing had been taken as
    // complete.
    flush();
    if (std::fflush(out_) != 0) throw Failure::sys_error(std::strerror(errno));
  }

 private:
  std::FILE* out_;
  std::string buffer_;
};

// Console only: neither the log nor the text output.
void to_console(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Whether a name read from the index stays inside the output directory: a
// crafted CHITIN.KEY could otherwise name "..\\..\\x" or "/x" and have the
// extraction write anywhere.
bool is_plain_file_name(std::string_view name) {
  // The colon is refused as well, for names like "C:X". The second test refuses whatever starts
  // with two dots, so "..A" fails along with "..".
  if (name.find_first_of("/\\:") != std::string_view::npos) return false;
  return name.substr(0, 2) != "..";
}

// Whether the resource was extracted.
bool extract_one(GameContext& context, const std::string& name, std::string_view out_dir,
                 bool from_index) {
  // The whole extraction is inside the try: a failure becomes one console line and a false result,
  // so the caller can go on with the next name.
  try {
    // Applies to names from the index only; a pattern used as a name comes from the caller and is
    // not tested.
    if (from_index && !is_plain_file_name(name)) {
      fail("the index names no plain file name: not extracted");
    }
    // The lookup uses the upper-cased name but the file keeps the name as given: sword.itm is
    // looked up as SWORD.ITM and saved as sword.itm.
    auto [base, extension] = split_extension(latin1_upper(name));
    FetchedResource fetched = fetch_resource(context, false, base, extension);
    const std::string path = std::string(out_dir) + "/" + name;
    time_step("saving files", [&] {
      write_output_files({{path, fetched.bytes}}, true, context.recorder);
    });
    // Printed only once the file has been written.
    to_console_and_log("[%s] %d bytes, created from [%s]\n", path, fetched.bytes.size(),
                       fetched.origin);
    return true;
  } catch (const std::exception& error) {
    to_console(format("[%s] %s\n", name, failure_text_of(error)));
    return false;
  }
}

}  // namespace

void print_biff_table(const KeyIndex& index, std::FILE* out) {
  ListingWriter writer(out);
  for (const KeyBiffEntry& biff : index.biffs()) {
    writer.add(format("[%s]\t%9d bytes, %3d locations\n", biff.name, biff.length,
                      biff.location_flags));
  }
  // Called here and not left to the destructor, which would hide a write error from the caller.
  writer.finish();
}

void print_biff_contents(const KeyIndex& index, std::FILE* out,
                         const std::vector<std::string>& upper_names) {
  // A name matches whatever separator it is written with, as paths do
  // everywhere else: data/Items.bif names the archive data\Items.bif.
  std::unordered_set<std::string> wanted;
  // Both sides of the comparison get backslashes, but only the archive names are upper-cased
  // below, so these must already be in upper case.
  for (const std::string& name : upper_names) wanted.insert(to_backslash_path(name));
  // Which archives were asked for, decided once per archive.
  std::vector<bool> chosen(index.biffs().size());
  for (size_t i = 0; i < index.biffs().size(); ++i) {
    chosen[i] = wanted.count(to_backslash_path(latin1_upper(index.biffs()[i].name))) != 0;
  }
  ListingWriter writer(out);
  for (const KeyResourceEntry& entry : index.resources()) {
    // The range test must come first, as it guards the subscript; an entry that points past the
    // archive table is skipped.
    if (entry.biff_index >= chosen.size() || !chosen[entry.biff_index]) continue;
    std::string extension = extension_of_type_code(entry.type_code);
    // Tilesets have an index of their own, separate from that of the other files.
    const uint32_t at = extension == "TIS" ? entry.tileset_index : entry.file_index;
    writer.add(format("[%s] contains %8s.%3s at index %d\n", index.biffs()[entry.biff_index].name,
                      entry.name, extension, at));
  }
  writer.finish();
}

void print_resource_names(const KeyIndex& index, std::FILE* out) {
  ListingWriter writer(out);
  // Resources of one type come in runs: the extension is looked up again
  // only when the type changes.
  uint32_t code = UINT32_MAX;
  std::string extension;
  std::string line;
  for (const KeyResourceEntry& entry : index.resources()) {
    // Also true for the first entry, since the start value lies above the 16 bits in which the
    // search keeps type codes. A sequence ITM, ITM, SPL, ITM takes three lookups.
    if (entry.type_code != code) {
      code = entry.type_code;
      extension = extension_of_type_code(entry.type_code);
    }
    // The string is reused, so its capacity serves the following lines too.
    line.assign(entry.name);
    line += '.';
    line += extension;
    line += '\n';
    writer.add(line);
  }
  writer.finish();
}

int search_resources(GameContext& context, std::FILE* out,
                     const std::vector<std::string>& extensions,
                     const std::vector<std::string>& patterns, const ResourceMatch& on_match) {
  std::unordered_set<uint16_t> codes;
  // Resolved before anything is written, so an unknown extension fails without a partial listing.
  for (const std::string& extension : extensions) codes.insert(type_code_of_extension(extension));
  std::vector<Pattern> expressions;
  // The patterns are compiled once here and then used on every resource.
  expressions.reserve(patterns.size());
  for (const std::string& pattern : patterns) {
    expressions.emplace_back(pattern, PatternMode::kCaseInsensitive);
  }
  const std::optional<int64_t> name_offset = context.settings.biff_name_offset;
  const KeyIndex& index = context.key_index;
  int unread = 0;
  for (const KeyResourceEntry& entry : index.resources()) {
    // Tested before the fetch, so resources of other types are never read.
    if (!codes.count(entry.type_code)) continue;
    std::string line;
    std::string extension;
    FetchedResource fetched;
    try {
      extension = extension_of_type_code(entry.type_code);
      // The inner try separates failed fetches, which are counted, from later failures, which
      // leave the resource out without counting it.
      try {
        fetched = fetch_resource(context, true, entry.name, extension);
      } catch (const std::exception&) {
        // Reported by the fetch; the listing misses what it might match.
        ++unread;
        throw;
      }
      bool matches = false;
      for (const Pattern& expression : expressions) {
        // One match is enough: a resource is listed once however many patterns fit, and with no
        // patterns nothing is listed.
        if (expression.search(fetched.bytes)) {
          matches = true;
          break;
        }
      }
      if (!matches) continue;
      if (entry.biff_index >= index.biffs().size()) {
        throw Failure::invalid_argument("index out of bounds");
      }
      const std::string& archive = index.biffs()[entry.biff_index].name;
      if (name_offset) {
        const int32_t ref = read_i32_at(fetched.bytes, *name_offset);
        // With a table of 100 entries, references 0 to 99 are valid; -1 or 100 leaves the resource
        // out of the listing, although it matched.
        if (ref < 0 || static_cast<size_t>(ref) >= context.male_table.size()) {
          throw Failure::invalid_argument("index out of bounds");
        }
        line = format("%8s.%3s in [%s] matches [%s]\n", entry.name, extension, archive,
                      context.male_table[static_cast<size_t>(ref)].text);
      } else {
        line = format("%8s.%3s in [%s] matches\n", entry.name, extension, archive);
      }
    } catch (const std::exception&) {
      // A resource that cannot be fetched or named is left out.
      continue;
    }
    // Kept outside the try, so that a failing stream or callback ends the search and is not
    // mistaken for an unreadable resource.
    write_to_stream(out, line);
    // The callback receives views into data that lasts only for this pass of the loop, so it must
    // copy what it wants to keep.
    if (on_match) on_match(entry.name, extension, fetched.bytes);
  }
  std::fflush(out);
  return unread;
}

int run_resource_listings(GameContext& context, const ListingSettings& settings,
                          std::FILE* text_output) {
  // Stays 0 unless the search runs; the other listings do not count failures.
  int unread = 0;
  if (settings.list_biffs) print_biff_table(context.key_index, text_output);
  if (settings.list_files) print_resource_names(context.key_index, text_output);
  if (!settings.biff_names.empty()) {
    std::vector<std::string> names;
    names.reserve(settings.biff_names.size());
    // print_biff_contents expects upper case.
    for (const std::string& name : settings.biff_names) names.push_back(latin1_upper(name));
    print_biff_contents(context.key_index, text_output, names);
  }
  if (!settings.biff_types.empty() && !settings.biff_strings.empty()) {
    unread = search_resources(context, text_output, settings.biff_types, settings.biff_strings,
                              settings.on_search_match);
  } else if (!settings.biff_types.empty() || !settings.biff_strings.empty()) {
    // With only one of the two options the search is left out, and the run goes on.
    to_console_and_log("WARNING: Please specify both --biff-type EXT and --biff-str STRING\n");
  }
  return unread;
}

int extract_resources(GameContext& context, const std::vector<std::string>& patterns,
                      std::string_view out_dir) {
  if (patterns.empty()) return 0;
  // Built once and shared by all the patterns.
  const std::vector<std::string> names = resource_name_list(context.key_index);
  int failed = 0;
  for (const std::string& pattern : patterns) {
    const Pattern expression(pattern, PatternMode::kCaseInsensitive);
    bool any = false;
    for (const std::string& name : names) {
      // Only the start has to match: SW takes SWORD.ITM but not AXSW.ITM. A resource that fits two
      // patterns is extracted for each of them.
      if (expression.match_at_start(name)) {
        // Set even if the extraction then fails, so a pattern that matched is not tried again as a
        // name.
        any = true;
        // The negated result adds 1 for a failure and 0 for a success.
        failed += !extract_one(context, name, out_dir, true);
      }
    }
    if (!any) failed += !extract_one(context, pattern, out_dir, false);
  }
  return failed;
}

int run_listing_phase(GameContext& context, const ListingSettings& settings,
                      std::FILE* text_output, std::string_view out_dir) {
  // A failure thrown by the listings leaves here, and then nothing is extracted.
  const int unread = run_resource_listings(context, settings, text_output);
  // Two resources not searched and one not extracted give 3.
  return unread + extract_resources(context, settings.biff_get_patterns, out_dir);
}

}  // namespace ulvas
