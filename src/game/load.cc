/*
 * Builds the game context and serves resources and strings from it. Loading picks the first
 * candidate directory with a chitin.key, parses the index, reads the string tables and appends the
 * override directory to the search directories. fetch_resource then tries loose files before the
 * index and its archives, and keeps opened archives in the context for later calls. String changes
 * touch only the tables in memory and raise the modified flags, which save_modified_string_tables
 * consults; check_string_tables_can_be_saved belongs before that save, since it fails while
 * nothing is written yet.
 */
#include "game/load.h"

#include "base/case.h"
#include "base/failure.h"
#include "base/format.h"
#include "base/output.h"
#include "base/stats.h"
#include "base/util.h"
#include "game/registry.h"

namespace ulvas {
namespace {

// Uses the string tables' own size limit, unlike the index, which is read with the default one.
StringTable read_string_table(Disk& disk, const std::string& path) {
  return parse_string_table(path, read_file_image(disk, path, kMaxStringTableSize));
}

}  // namespace

// The defaults, registry values included, are read whenever settings are constructed; directories
// given later go in front of them.
GameSettings::GameSettings() : game_dir_candidates(default_game_dir_candidates()) {}

std::string candidate_directory_of(std::string_view path) {
  if (path == ".") return ".";
  size_t last = path.find_last_of("/\\:");
  // A bare file name stands for the current directory, and so does an empty path.
  if (last == std::string_view::npos) return ".";
  // A drive colon stays with the directory: C:x gives C:, C:\x gives C:\.
  if (path[last] == ':') return std::string(path.substr(0, last + 1));
  if (last > 0 && path[last - 1] == ':') return std::string(path.substr(0, last + 1));
  // The only separator is the first character, so cutting before it would leave an empty string;
  // the root is returned instead, as a backslash even for "/x".
  if (last == 0) return "\\";
  return std::string(path.substr(0, last));
}

std::vector<std::string> default_game_dir_candidates() {
  std::vector<std::string> raw{"."};
  for (const std::string& key : game_registry_keys()) raw.push_back(read_registry_value(key));
  raw.push_back(default_game_dir);
  std::vector<std::string> candidates;
  candidates.reserve(raw.size());
  for (const std::string& path : raw) candidates.push_back(candidate_directory_of(path));
  return candidates;
}

// Each call inserts at the very front, so the directory added last is tried first. The text is
// taken as given, without candidate_directory_of.
void GameSettings::add_game_dir_candidate(std::string_view dir) {
  game_dir_candidates.insert(game_dir_candidates.begin(), std::string(dir));
}

// Directories added before loading are searched ahead of the game's override directory, which
// load_game_context appends last.
void GameSettings::add_search_dir(std::string_view dir) { search_dirs.push_back(std::string(dir)); }

std::optional<std::string> find_game_directory(const GameSettings& settings, Disk& disk) {
  for (const std::string& dir : settings.game_dir_candidates) {
    // A chitin.key of zero bytes does not count, and the search goes on to the next candidate.
    if (size_of_file(disk, dir + "/chitin.key") > 0) return dir;
  }
  return std::nullopt;
}

std::optional<std::string> find_game_directory(const GameSettings& settings) {
  RealDisk disk;
  return find_game_directory(settings, disk);
}

GameContext load_game_context(GameSettings settings, Disk* disk) {
  GameContext context;
  // Set before the first file_system() call, which falls back to the context's own real disk while
  // this is null.
  context.disk = disk;
  Disk& files = context.file_system();
  std::optional<std::string> found = find_game_directory(settings, files);
  if (!found) {
    to_console_and_log("\nERROR: Unable to find CHITIN.KEY in:\n");
    for (const std::string& dir : settings.game_dir_candidates) to_console_and_log("\t%s\n", dir);
    fail("Unable to find CHITIN.KEY: run me in your main BGII directory");
  }
  // The image is a temporary that ends with the parse statement below; the index can outlive it
  // because its entries hold their names as strings of their own.
  const std::string key_path = *found + "/chitin.key";
  // Mapped, not copied: the parse reads every record once.
  context.key_index = parse_key_index(key_path, read_file_image(files, key_path).bytes());
  context.game_dir = *found;

  // An explicit input path replaces the game's dialog.tlk. This table is required: a missing or
  // empty file ends the load.
  context.male_table_path = settings.male_table_input.value_or(context.game_dir + "/dialog.tlk");
  if (size_of_file(files, context.male_table_path) > 0) {
    context.male_table = read_string_table(files, context.male_table_path);
  } else {
    to_console_and_log("\nERROR: Unable to find DIALOG.TLK in:\n\t%s\n", context.male_table_path);
    to_console_and_log("\nPlease run this program in your main BGII directory.\n");
    fail("Unable to find DIALOG.TLK");
  }

  // The female table is optional: when its file is missing or empty, female_table stays without a
  // value, and the functions below test for that before touching it.
  const std::string female_path =
      settings.female_table_input.value_or(context.game_dir + "/dialogf.tlk");
  if (size_of_file(files, female_path) > 0) {
    context.female_table = read_string_table(files, female_path);
    context.female_table_path = female_path;
  } else {
    context.female_table_path = "(none)";
  }

  // Possible only now that the game directory is known, and done before the settings are moved
  // into the context.
  settings.add_search_dir(context.game_dir + "/override");
  context.settings = std::move(settings);
  context.open_archives.reserve(5);
  rebuild_text_index(context);
  return context;
}

GameContext make_empty_game_context(GameSettings settings, Disk* disk) {
  GameContext context;
  context.disk = disk;
  if (settings.male_table_input) {
    context.male_table = read_string_table(context.file_system(), *settings.male_table_input);
    context.male_table_path = *settings.male_table_input;
  } else {
    context.male_table_path = " -- NO DIALOG.TLK -- ";
  }
  // With no entries every index lookup ends as not found, so fetch_resource can serve only
  // explicit paths and loose files.
  context.key_index = empty_key_index();
  context.game_dir = " -- NO GAME -- ";
  context.female_table_path = " -- NO DIALOGF.TLK -- ";
  context.settings = std::move(settings);
  context.open_archives.reserve(1);
  rebuild_text_index(context);
  return context;
}

// Looks on the real file system, not through the context's disk. For an archive path
// "CD2/\data\x.bif" the CD copies are tried as <game>/CD1/CD2/\data\x.bif and so on, and the last
// line gives <game>/CD2/\data\x.bif.
std::string find_archive_file(std::string_view game_dir, std::string_view archive_path) {
  for (const char* cd : {"/CD1", "/CD2", "/CD3", "/CD4", "/CD5", "/CD6"}) {
    std::string path = std::string(game_dir) + cd + "/" + std::string(archive_path);
    to_log_only("BIFF may be in hard-drive CD-path [%s]\n", path);
    if (size_of_file(path) > 0) return path;
  }
  return std::string(game_dir) + "/" + std::string(archive_path);
}

// The order of the steps is the order of precedence: an explicit path bypasses everything else,
// the first search directory with the file wins, and only then is the index asked. The file limit
// applies to loose files alone. Tileset numbers in locators count from 1 while the archive's table
// counts from 0, so number 3 takes tileset entry 2.
FetchedResource fetch_resource(GameContext& context, bool use_search_dirs, std::string_view name,
                               std::string_view extension, int64_t file_limit,
                               bool trust_listings) {
  const GameSettings& settings = context.settings;
  const std::string file = std::string(name) + "." + std::string(extension);
  Disk& files = context.file_system();
  if (is_explicit_path(name)) {
    return FetchedResource{read_whole_file(files, file, file_limit), file};
  }

  if (use_search_dirs) {
    for (const std::string& dir : settings.search_dirs) {
      std::string path = dir + "/" + file;
      // The listing can only rule a file out; one it does not rule out still goes through the size
      // test.
      if (trust_listings && files.listed_absent(path)) continue;
      // An empty loose file is passed over like a missing one, so it does not hide the archive's
      // copy.
      if (size_of_file(files, path) > 0) {
        std::string bytes = read_whole_file(files, path, file_limit);
        return FetchedResource{std::move(bytes), std::move(path)};
      }
    }
  }

  ResourceLocation location;
  try {
    location = locate_resource(context.key_index, name, extension);
  } catch (const Failure& failure) {
    // Only a missing entry is handled here. Other failures, such as an archive index beyond the
    // table, are passed on even for names that may be missing.
    if (failure.kind() != FailureKind::kNotFound) throw;
    // Compared byte for byte with NAME.EXT as the caller spelled it, so letter case matters. The
    // empty result is told apart from real content by its origin text.
    for (const std::string& missing : settings.may_be_missing_names) {
      if (missing == file) return FetchedResource{std::string(), "(resource not found)"};
    }
    to_console_and_log("\nERROR locating resource:\n");
    if (use_search_dirs) {
      for (const std::string& dir : settings.search_dirs) {
        to_console_and_log("Cannot read [%s]\n", dir + "/" + file);
      }
    }
    to_console_and_log("Resource [%s] [%s] not found in KEY file:\n\t[%s]\n", name, extension,
                       context.game_dir + "/chitin.key");
    fail("resource " + std::string(name) + "." + std::string(extension) + " not found");
  }

  // Keyed by the path from the index rather than the file found for it, so the search through the
  // CD directories runs only when an archive is first opened.
  auto it = context.open_archives.find(location.archive_path);
  if (it == context.open_archives.end()) {
    // Opened before it is entered in the map: if opening throws, no half-made entry stays behind.
    OpenArchive archive =
        open_archive(find_archive_file(context.game_dir, location.archive_path));
    it = context.open_archives.emplace(location.archive_path, std::move(archive)).first;
  }
  // The tileset table serves TIS resources whatever the letter case of the
  // extension: the lookup above is case-insensitive, so "tis" finds the
  // tileset's locator, and its file index would name an unrelated entry.
  std::string bytes =
      latin1_upper(extension) == "TIS"
          ? extract_tileset_entry(it->second, static_cast<int64_t>(location.tileset_index) - 1)
          : extract_file_entry(it->second, location.file_index);
  // The origin names the archive under the game directory even when a CD copy was the one opened.
  return FetchedResource{std::move(bytes), context.game_dir + "/" + location.archive_path};
}

void append_strings(GameContext& context,
                    const std::vector<std::pair<LocalString, int32_t>>& pending) {
  time_step("add strings to TLK", [&] {
    int64_t characters = 0;
    for (const auto& item : pending) characters += static_cast<int64_t>(item.first.text.size());
    to_log_or_console("%d characters added to DIALOG.TLK\n", characters);
    // A long list of new strings (a whole D compile's) is indexed by
    // building the index again when next needed; dropping it first lets the
    // new entries take its room.
    if (pending.size() * 8 >= context.male_table.size()) context.male_table.release_text_index();
    context.male_table.reserve(context.male_table.size() + pending.size());
    if (context.female_table) {
      context.female_table->reserve(context.female_table->size() + pending.size());
    }
    // Strings go in one after another and the number paired with each is ignored, so the first
    // lands at the old male table size. For the numbers to hold, the caller must pass the list in
    // that order without gaps.
    for (const auto& item : pending) {
      auto [male, female] = make_entry_pair(item.first);
      context.male_table.push_back(std::move(male));
      if (context.female_table) context.female_table->push_back(std::move(female));
    }
    // The index takes in the new entries.
    rebuild_text_index(context);
    if (context.female_table) context.female_modified = true;
    context.male_modified = true;
    // Goes up once per call, however many strings were added; it marks a change and does not count
    // strings.
    ++context.string_changes;
  });
}

void set_string_entry(GameContext& context, int64_t n, const StringEntry& male,
                      const StringEntry& female) {
  const int64_t count = static_cast<int64_t>(context.male_table.size());
  // n is signed so that a negative number is caught here, before the casts to size_t would turn it
  // into a huge index. With 100 entries, 0 to 99 pass.
  if (n < 0 || n >= count) {
    to_console_and_log("SET_STRING %d out of range 0 -- %d\n", n, count);
    fail("SET_STRING out of range");
  }
  context.male_table.set(static_cast<size_t>(n), male);
  context.male_modified = true;
  ++context.string_changes;
  if (context.female_table) {
    // A female table shorter than the male one grows to hold entry n
    // rather than being written out of bounds.
    StringTable& table = *context.female_table;
    // For n = 50 and a female table of 40 entries, the table grows to 51.
    if (static_cast<size_t>(n) >= table.size()) table.resize(static_cast<size_t>(n) + 1);
    table.set(static_cast<size_t>(n), female);
    context.female_modified = true;
  }
}

void rebuild_text_index(GameContext& context) { context.male_table.reindex(); }

namespace {

// Names the first unreadable entry and counts the others: with three of them the message speaks of
// "2 more entries".
void check_can_be_saved(const StringTable& table, const std::string& path,
                        const std::string& output) {
  const std::vector<size_t> unreadable = table.unreadable_entries();
  if (unreadable.empty()) return;
  const std::string more =
      unreadable.size() == 1 ? std::string()
                             : format(", as do those of %d more entries", unreadable.size() - 1);
  fail(format("the text of entry %d of [%s] lies outside the file%s: written to [%s], it would "
              "be lost, so nothing was written (restore the file from a copy)",
              unreadable.front(), path, more, output));
}

}  // namespace

// Both tables are examined before the caller writes either, so a bad female table cannot leave a
// newly written male one behind. The modified flags are not consulted.
void check_string_tables_can_be_saved(const GameContext& context,
                                      const std::optional<std::string>& male_out,
                                      const std::optional<std::string>& female_out) {
  if (male_out) check_can_be_saved(context.male_table, context.male_table_path, *male_out);
  if (female_out && context.female_table) {
    check_can_be_saved(*context.female_table, context.female_table_path, *female_out);
  }
}

// The context is const, so the modified flags stay set and a second call writes the tables again;
// string_changes lets a caller tell whether that is needed.
void save_modified_string_tables(Disk& disk, const GameContext& context,
                                 const std::optional<std::string>& male_out,
                                 const std::optional<std::string>& female_out) {
  if (male_out && context.male_modified) {
    File file = open_for_writing(disk, *male_out, true, context.recorder);
    write_string_table(*male_out, context.male_table, file);
  }
  if (female_out && context.female_table && context.female_modified) {
    File file = open_for_writing(disk, *female_out, true, context.recorder);
    write_string_table(*female_out, *context.female_table, file);
  }
}

}  // namespace ulvas
