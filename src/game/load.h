// The game context of a run: the settings that locate the game and its
// tables, the game directory, CHITIN.KEY, the open archives and the string
// tables with their text index; fetching any resource by name (loose files
// of the search directories first, then the archives); and new and replaced
// string-table entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/disk_real.h"
#include "base/util.h"
#include "game/biff.h"
#include "game/key.h"
#include "game/tlk.h"

namespace ulvas {

// The settings of the game layer: the command line fills them in the run's
// settings, the context made from them keeps its own copy, and the installer
// changes the context's may-be-missing names around the actions that need
// them.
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

  // Puts a directory in front of the candidates (--game).
  void add_game_dir_candidate(std::string_view dir);
  // Appends a directory to the search directories (--search).
  void add_search_dir(std::string_view dir);
};

struct GameContext {
  // What the context was made with; loading a game appends its override
  // directory to the search directories.
  GameSettings settings;
  // Where CHITIN.KEY was found; " -- NO GAME -- " in the empty context.
  std::string game_dir;
  KeyIndex key_index;
  // Every archive opened so far, keyed by its archive path as located.
  std::unordered_map<std::string, OpenArchive> open_archives;
  // DIALOG.TLK; its text index (male_table.text_index()) is the one the
  // searches for an existing entry use.
  StringTable male_table;
  std::optional<StringTable> female_table;  // DIALOGF.TLK when there is one
  // The files the tables were read from, or the placeholder texts
  // " -- NO DIALOG.TLK -- ", "(none)", " -- NO DIALOGF.TLK -- ".
  std::string male_table_path;
  std::string female_table_path;
  bool male_modified = false;
  bool female_modified = false;
  // Counts every change of the tables (appended strings, set entries,
  // merges), so that a writer can tell whether they changed since it last
  // saved them.
  uint64_t string_changes = 0;
  // Told before every write into the game (the run's component record), so
  // that installed files can be put back; null: nothing is recorded.
  WriteRecorder* recorder = nullptr;
  // The disk the context reads the game's files from (the index, the string
  // tables, the loose files of the search directories): the run's, given
  // to load_game_context; null: the context's own real disk. The archives
  // are read from the real file system whatever it is.
  Disk* disk = nullptr;
  mutable RealDisk own_disk;
  Disk& file_system() const { return disk ? *disk : own_disk; }
};

// The bytes of a fetched resource and where they came from: a file path, an
// archive (game directory + "/" + archive path), or "(resource not found)".
struct FetchedResource {
  std::string bytes;
  std::string origin;
};

inline constexpr const char* default_game_dir = "C:\\Program Files\\Black Isle\\BGII - SoA\\";

// ".", then the directories of the four registered game executables, then
// the default game directory, each reduced to its directory part.
std::vector<std::string> default_game_dir_candidates();
// The directory part used for a candidate: "." stays; otherwise the text
// before the last "/", backslash or ":" (keeping a drive colon).
std::string candidate_directory_of(std::string_view path);
// Replaces the context's may-be-missing names for as long as it lives (the
// installer's allowances around the actions that need them).
class ScopedMayBeMissingNames {
 public:
  ScopedMayBeMissingNames(GameContext& context, std::vector<std::string> names)
      : names_(context.settings.may_be_missing_names),
        previous_(std::exchange(names_, std::move(names))) {}
  ~ScopedMayBeMissingNames() { names_ = std::move(previous_); }
  ScopedMayBeMissingNames(const ScopedMayBeMissingNames&) = delete;
  ScopedMayBeMissingNames& operator=(const ScopedMayBeMissingNames&) = delete;

 private:
  std::vector<std::string>& names_;
  std::vector<std::string> previous_;
};

// The first candidate of `settings` that holds a chitin.key (the game
// directory load_game_context takes); nullopt when none does.
std::optional<std::string> find_game_directory(const GameSettings& settings);
std::optional<std::string> find_game_directory(const GameSettings& settings, Disk& disk);
// Finds chitin.key among the candidates of `settings` and loads the index and
// the tables; the context keeps the settings, with the game's override
// directory appended to the search directories. With `disk` the context
// reads through it (GameContext::disk).
GameContext load_game_context(GameSettings settings, Disk* disk = nullptr);
// The context of a run without a game (--nogame): only a --tlkin table; the
// settings are kept as they are.
GameContext make_empty_game_context(GameSettings settings, Disk* disk = nullptr);

// A resource by name and extension: a direct path is read as it is;
// otherwise the search directories of the context's settings (when
// `use_search_dirs`), then the index and its archives (opened once and kept
// in the context). Loose files above `file_limit` bytes are refused
// (read_whole_file). With `trust_listings`, a name missing from a search
// directory's kept listing is taken as missing without asking the file
// system (listed_absent): for runs in which no other program adds files.
FetchedResource fetch_resource(GameContext& context, bool use_search_dirs, std::string_view name,
                               std::string_view extension, int64_t file_limit = kMaxFileSize,
                               bool trust_listings = false);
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
// Makes the text index cover every male entry, in ascending order (it is
// built when a text is first looked up).
void rebuild_text_index(GameContext& context);

// Fails, before anything is written, when a table that has an output path
// cannot be written back as it was read (some of its texts lie outside its
// file): writing it would empty those entries.
void check_string_tables_can_be_saved(const GameContext& context,
                                      const std::optional<std::string>& male_out,
                                      const std::optional<std::string>& female_out);

// Saves each modified table that has an output path: the male table to
// `male_out`, the female table (when there is one) to `female_out`, each
// opened with open_for_writing through `disk` in binary mode.
void save_modified_string_tables(Disk& disk, const GameContext& context,
                                 const std::optional<std::string>& male_out,
                                 const std::optional<std::string>& female_out);

}  // namespace ulvas
