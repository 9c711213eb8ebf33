#include "tools/listing.h"

#include "base/case.h"
#include "base/failure.h"
#include "base/format.h"
#include "base/output.h"
#include "base/pattern.h"
#include "base/stats.h"
#include "base/util.h"

namespace ulvas {
namespace {

// Console only: neither the log nor the text output.
void to_console(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Whether a name read from the index stays inside the output directory: a
// crafted CHITIN.KEY could otherwise name "..\\..\\x" or "/x" and have the
// extraction write anywhere.
bool is_plain_file_name(std::string_view name) {
  if (name.find_first_of("/\\:") != std::string_view::npos) return false;
  return name.substr(0, 2) != "..";
}

void extract_one(GameContext& context, const std::string& name, std::string_view out_dir,
                 bool from_index) {
  try {
    if (from_index && !is_plain_file_name(name)) {
      fail("the index names no plain file name: not extracted");
    }
    auto [base, extension] = split_extension(latin1_upper(name));
    FetchedResource fetched = fetch_resource(context, false, base, extension);
    const std::string path = std::string(out_dir) + "/" + name;
    time_step("saving files", [&] {
      File file = open_for_writing(path, true);
      file.write(fetched.bytes);
      file.close();
    });
    to_console_and_log("[%s] %d bytes, created from [%s]\n", path, fetched.bytes.size(),
                       fetched.origin);
  } catch (const std::exception& error) {
    to_console(format("[%s] %s\n", name, failure_text_of(error)));
  }
}

}  // namespace

void run_resource_listings(GameContext& context, const ListingSettings& settings,
                           std::FILE* text_output) {
  if (settings.list_biffs) print_biff_table(context.key_index, text_output);
  if (settings.list_files) print_resource_names(context.key_index, text_output);
  if (!settings.biff_names.empty()) {
    std::vector<std::string> names;
    names.reserve(settings.biff_names.size());
    for (const std::string& name : settings.biff_names) names.push_back(latin1_upper(name));
    print_biff_contents(context.key_index, text_output, names);
  }
  if (!settings.biff_types.empty() && !settings.biff_strings.empty()) {
    search_resources(context, text_output, settings.biff_types, settings.biff_strings,
                     settings.on_search_match);
  } else if (!settings.biff_types.empty() || !settings.biff_strings.empty()) {
    to_console_and_log("WARNING: Please specify both --biff-type EXT and --biff-str STRING\n");
  }
}

void extract_resources(GameContext& context, const std::vector<std::string>& patterns,
                       std::string_view out_dir) {
  if (patterns.empty()) return;
  const std::vector<std::string> names = resource_name_list(context.key_index);
  for (const std::string& pattern : patterns) {
    const Pattern expression(pattern, PatternMode::kCaseInsensitive);
    bool any = false;
    for (const std::string& name : names) {
      if (expression.match_at_start(name)) {
        any = true;
        extract_one(context, name, out_dir, true);
      }
    }
    if (!any) extract_one(context, pattern, out_dir, false);
  }
}

void run_listing_phase(GameContext& context, const ListingSettings& settings,
                       std::FILE* text_output, std::string_view out_dir) {
  run_resource_listings(context, settings, text_output);
  extract_resources(context, settings.biff_get_patterns, out_dir);
}

}  // namespace ulvas
