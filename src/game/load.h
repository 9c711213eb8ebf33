// The game context of a run: the game directory, CHITIN.KEY, the open
// archives and the string tables with their text index; fetching any
// resource by name (loose files of the search directories first, then the
// archives); new and replaced string-table entries; the resource search; and
// the run-wide settings that locate the game and its tables.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/util.h"
#include "game/biff.h"
#include "game/key.h"
#include "game/tlk.h"

namespace ulvas {

struct GameContext {
  // Where CHITIN.KEY was found; " -- NO GAME -- " in the empty context.
  std::string game_dir;
  KeyIndex key_index;
  // Every archive opened so far, keyed by its archive path as located.
  std::unordered_map<std::string, OpenArchive> open_archives;
  StringTable male_table;  // DIALOG.TLK
  std::optional<StringTable> female_table;  // DIALOGF.TLK when there is one
  // The files the tables were read from, or the placeholder texts
  // " -- NO DIALOG.TLK -- ", "(none)", " -- NO DIALOGF.TLK -- ".
  std::string male_table_path;
  std::string female_table_path;
  bool male_modified = false;
  bool female_modified = false;
  TextIndex text_index;  // over male_table
};

// The bytes of a fetched resource and where they came from: a file path, an
// archive (game directory + "/" + archive path), or "(resource not found)".
struct FetchedResource {
  std::string bytes;
  std::string origin;
};

// The run-wide settings of the game layer. The command line and the
// installer fill them before or while the context is used.
struct GameSettings {
  // Tried in order for chitin.key; starts as default_game_dir_candidates().
  std::vector<std::string> game_dir_candidates;
  // Searched in order for loose files; starts as {"."}.
  std::vector<std::string> search_dirs{"."};
  std::optional<std::string> male_table_input;    // --tlkin
  std::optional<std::string> female_table_input;  // --ftlkin
  // NAME.EXT texts that fetch_resource returns as empty when missing.
  std::vector<std::string> may_be_missing_names;
  // --biff-name: the offset of a string reference in searched resources.
  std::optional<int64_t> biff_name_offset;

  GameSettings();
};

// The process-wide settings. Tests may reset them with
// `game_settings() = GameSettings();`.
GameSettings& game_settings();

inline constexpr const char* default_game_dir = "C:\\Program Files\\Black Isle\\BGII - SoA\\";

// ".", then the directories of the four registered game executables, then
// the default game directory, each reduced to its directory part.
std::vector<std::string> default_game_dir_candidates();
// The directory part used for a candidate: "." stays; otherwise the text
// before the last "/", backslash or ":" (keeping a drive colon).
std::string candidate_directory_of(std::string_view path);
// Puts a directory in front of the candidates (--game).
void add_game_dir_candidate(std::string_view dir);
// Appends a directory to the search directories (--search).
void add_search_dir(std::string_view dir);
void set_male_table_input_path(std::string_view path);
void set_female_table_input_path(std::string_view path);
void set_may_be_missing_names(std::vector<std::string> names);
void set_biff_name_offset(int64_t offset);

// Finds chitin.key among the candidates and loads the index and the tables;
// appends the game's override directory to the search directories.
GameContext load_game_context();
// The context of a run without a game (--nogame): only a --tlkin table.
GameContext make_empty_game_context();

// A resource by name and extension: a direct path is read as it is;
// otherwise the search directories (when `use_search_dirs`), then the
// index and its archives (opened once and kept in the context). Loose
// files above `file_limit` bytes are refused (read_whole_file).
FetchedResource fetch_resource(GameContext& context, bool use_search_dirs, std::string_view name,
                               std::string_view extension, int64_t file_limit = kMaxFileSize);
// The archive file for an archive path: the first of the CD1..CD6 copies
// that exists, otherwise the copy in the game directory (untested).
std::string find_archive_file(std::string_view game_dir, std::string_view archive_path);

// Appends the new strings (oldest first; the references are not consulted)
// to the tables and rebuilds the text index. Timed under "add strings to
// TLK".
void append_strings(GameContext& context,
                    const std::vector<std::pair<LocalString, int32_t>>& pending);
// SET_STRING: replaces entry n of the male table (and of the female table,
// when there is one). Fails with "SET_STRING out of range" outside the
// male table. The text index is not updated.
void set_string_entry(GameContext& context, int64_t n, const StringEntry& male,
                      const StringEntry& female);
// Inserts every male entry into the text index, in ascending order.
void rebuild_text_index(GameContext& context);

// The resource search (--biff-type with --biff-str): every resource of the
// given types whose bytes match one of the patterns (case-insensitive) is
// listed on `out`. A resource that cannot be fetched is skipped. When
// given, `on_match` receives each listed resource (name, extension, bytes)
// after its line.
using ResourceMatch =
    std::function<void(std::string_view name, std::string_view extension, std::string_view bytes)>;
void search_resources(GameContext& context, std::FILE* out,
                      const std::vector<std::string>& extensions,
                      const std::vector<std::string>& patterns, const ResourceMatch& on_match = {});

// Saves each modified table that has an output path: the male table to
// `male_out`, the female table (when there is one) to `female_out`, each
// opened with open_for_writing in binary mode.
void save_modified_string_tables(const GameContext& context,
                                 const std::optional<std::string>& male_out,
                                 const std::optional<std::string>& female_out);

}  // namespace ulvas
