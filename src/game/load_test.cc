/*
 * Checks how a game is found and loaded, how resources are fetched from loose files and archives,
 * and how string tables are changed and saved. A typical test describes a small game to the
 * builder, calls write() to put it on disk, loads it into a GameContext and hands that context to
 * the calls under test. What the builder is told must come before write(). The context carries the
 * state later calls share: the tables, their modified flags and the open archives. Many messages
 * are compared literally, so rewording one breaks tests.
 */
#include "game/load.h"

#include <gtest/gtest.h>

#include "base/disk_real.h"
#include "base/failure.h"
#include "base/util.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

// The disk the calls of these tests go through.
RealDisk real_disk;

using ulvas::testing::ArchiveKind;
using ulvas::testing::capture_run;
using ulvas::testing::capture_stdout;
using ulvas::testing::CapturedRun;
using ulvas::testing::GameBuilder;
using ulvas::testing::make_locator;
using ulvas::testing::read_file_or_empty;
using ulvas::testing::ScopedCurrentDirectory;
using ulvas::testing::TempDir;
using ulvas::testing::tlk_image;
using ulvas::testing::write_file_in;

// Every test starts from fresh settings whose only game candidate is its own
// directory, and runs in an empty current directory.
class GameTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so dir must stay declared before game and
  // empty_cwd_ before cwd_: the second of each pair needs the path of the first. Destruction runs
  // in reverse, so cwd_ goes before the directory it was given.
  GameTest() : game(dir.path()), cwd_(empty_cwd_.path()) {
    // Replaces the default candidates, which include a fixed install path, so a real game on the
    // machine cannot be picked up.
    settings.game_dir_candidates = {dir.path()};
  }

  // The context is assigned inside the lambda because capture_stdout returns the printed text,
  // which is dropped here. Tests that check the load messages call load_game_context themselves.
  GameContext load() {
    GameContext context;
    capture_stdout([&] { context = load_game_context(settings); });
    return context;
  }

  // Takes search last, with a default, while fetch_resource takes it second. The output is
  // dropped, so tests of messages or failures call fetch_resource through capture_run instead.
  FetchedResource fetch(GameContext& context, std::string_view name, std::string_view ext,
                        bool search = true) {
    FetchedResource fetched;
    capture_stdout([&] { fetched = fetch_resource(context, search, name, ext); });
    return fetched;
  }

  TempDir dir;
  GameBuilder game;
  GameSettings settings;

 private:
  // The search directories start with ".", so a stray file in the current directory would be found
  // before the override directory and the archives.
  TempDir empty_cwd_;
  ScopedCurrentDirectory cwd_;
};

TEST(GameDirCandidates, DirectoryPartOfEachPath) {
  // Both slashes separate, and the last one decides: "a/b/c.exe" gives "a/b". A root keeps its
  // separator, so "C:\x" gives "C:\" and not "C:", and the root of "/top" is spelled with a
  // backslash. A path without a separator gives ".", or its drive if it has one. A trailing
  // backslash leaves the whole path before it.
  const std::pair<const char*, const char*> cases[] = {
      {".", "."},
      {"C:\\Games\\BG2\\BG2Main.Exe", "C:\\Games\\BG2"},
      {"C:\\x", "C:\\"},
      {"C:x", "C:"},
      {"\\top", "\\"},
      {"/top", "\\"},
      {"plain", "."},
      {"a/b/c.exe", "a/b"},
      {"C:\\Program Files\\Black Isle\\BGII - SoA\\", "C:\\Program Files\\Black Isle\\BGII - SoA"},
  };
  for (const auto& [path, dir] : cases) EXPECT_EQ(candidate_directory_of(path), dir) << path;
}

TEST(GameDirCandidates, DefaultsAndGameOptionsInFront) {
  const std::vector<std::string> defaults{".", ".", ".", ".", ".",
                                          "C:\\Program Files\\Black Isle\\BGII - SoA"};
  EXPECT_EQ(default_game_dir_candidates(), defaults);
  GameSettings settings;
  EXPECT_EQ(settings.game_dir_candidates, defaults);
  EXPECT_EQ(settings.search_dirs, std::vector<std::string>{"."});
  // Each new candidate goes to the very front, so the one added last is tried first: X and then Y
  // gives Y, X and then the defaults.
  settings.add_game_dir_candidate("X");
  settings.add_game_dir_candidate("Y");
  std::vector<std::string> expected{"Y", "X"};
  expected.insert(expected.end(), defaults.begin(), defaults.end());
  EXPECT_EQ(settings.game_dir_candidates, expected);
  // Search directories grow at the back instead, so "." keeps its precedence over added ones.
  settings.add_search_dir("mods");
  EXPECT_EQ(settings.search_dirs, (std::vector<std::string>{".", "mods"}));
}

TEST_F(GameTest, LoadsIndexTablesAndOverrideDirectory) {
  game.add_resource("ONE", "DLG", "dlg bytes");
  // add_string returns the position of the entry, used below to index the female table. The third
  // argument is the female text.
  const int32_t hello = game.add_string("Hello", "SND", "Hallo");
  // The same male text again, as entry 1, so that the text index has two candidates for it.
  game.add_string("Hello");
  game.write();
  GameContext context;
  std::string output = capture_stdout([&] { context = load_game_context(settings); });
  EXPECT_NE(output.find("[" + dir.path() + "/chitin.key] 1 BIFFs, 1 resources\n"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("[" + dir.path() + "/dialog.tlk] 2 string entries\n"), std::string::npos);
  EXPECT_EQ(context.game_dir, dir.path());
  EXPECT_EQ(context.male_table_path, dir.path() + "/dialog.tlk");
  EXPECT_EQ(context.female_table_path, dir.path() + "/dialogf.tlk");
  ASSERT_EQ(context.male_table.size(), 2u);
  ASSERT_TRUE(context.female_table.has_value());
  EXPECT_EQ((*context.female_table)[static_cast<size_t>(hello)].text, "Hallo");
  EXPECT_FALSE(context.male_modified);
  EXPECT_FALSE(context.female_modified);
  // Loading reads the index and the tables but opens no archive; that waits for the first fetch
  // that needs one.
  EXPECT_TRUE(context.open_archives.empty());
  // Entries with equal text are listed with the highest number first.
  EXPECT_EQ(context.male_table.text_index().candidates("Hello"), (std::vector<int32_t>{1, 0}));
  // The override directory is appended to the context's own settings, after ".", so a loose file
  // in the current directory wins over an override.
  EXPECT_EQ(context.settings.search_dirs,
            (std::vector<std::string>{".", dir.path() + "/override"}));
  // The settings handed in are the caller's copy: unchanged.
  EXPECT_EQ(settings.search_dirs, std::vector<std::string>{"."});
}

// A key file of 0 bytes counts as absent, so the search moves on to the next candidate.
TEST_F(GameTest, EmptyKeyIsSkippedForTheNextCandidate) {
  TempDir first;
  write_file_in(first.path(), "chitin.key", "");
  game.write();
  settings.game_dir_candidates = {first.path(), dir.path()};
  EXPECT_EQ(load().game_dir, dir.path());
}

// Only an absent or empty key is passed over. One with wrong contents stops the load, even though
// the second candidate holds a good game.
TEST_F(GameTest, BadKeyInAnEarlierCandidateEndsTheLoad) {
  TempDir first;
  write_file_in(first.path(), "CHITIN.KEY", "not a key at all");
  game.write();
  settings.game_dir_candidates = {first.path(), dir.path()};
  CapturedRun run = capture_run([&] { load_game_context(settings); });
  EXPECT_EQ(run.failure, "Failure(\"not a valid KEY file (wrong sig)\")");
}

TEST_F(GameTest, NoKeyAnywhereListsTheCandidates) {
  settings.game_dir_candidates = {dir.path(), "elsewhere"};
  CapturedRun run = capture_run([&] { load_game_context(settings); });
  // Each candidate gets its own tabbed line, in the order tried.
  EXPECT_EQ(run.output, "\nERROR: Unable to find CHITIN.KEY in:\n\t" + dir.path() +
                            "\n\telsewhere\n");
  EXPECT_EQ(run.failure,
            "Failure(\"Unable to find CHITIN.KEY: run me in your main BGII directory\")");
}

// The male table is required, whereas a game without the female one still loads.
TEST_F(GameTest, MissingDialogTlkFails) {
  game.write_male_tlk = false;
  game.write();
  CapturedRun run = capture_run([&] { load_game_context(settings); });
  EXPECT_NE(run.output.find("\nERROR: Unable to find DIALOG.TLK in:\n\t" + dir.path() +
                            "/dialog.tlk\n\nPlease run this program in your main BGII directory.\n"),
            std::string::npos);
  EXPECT_EQ(run.failure, "Failure(\"Unable to find DIALOG.TLK\")");
}

TEST_F(GameTest, MissingFemaleTableAndInputPaths) {
  game.write_female_tlk = false;
  game.add_string("game text");
  game.add_file("mine.tlk", tlk_image({StringEntry{1, "", 0, 0, "my text"}}));
  game.write();
  GameContext plain = load();
  EXPECT_FALSE(plain.female_table.has_value());
  // The path is a fixed text when there is no female table; has_value() is what tells whether one
  // is loaded.
  EXPECT_EQ(plain.female_table_path, "(none)");

  // Input paths take the place of the game's own tables. The female one works even here, where the
  // game has no female table at all.
  settings.male_table_input = dir.file("mine.tlk");
  settings.female_table_input = dir.file("mine.tlk");
  GameContext chosen = load();
  EXPECT_EQ(chosen.male_table_path, dir.file("mine.tlk"));
  EXPECT_EQ(chosen.male_table[0].text, "my text");
  EXPECT_EQ(chosen.female_table_path, dir.file("mine.tlk"));
  ASSERT_TRUE(chosen.female_table.has_value());
}

// An empty context needs no game on disk: nothing has been written by the builder here. Fixed
// texts stand in for the paths, and no override directory joins the search list.
TEST_F(GameTest, EmptyContext) {
  GameContext none = make_empty_game_context(settings);
  EXPECT_EQ(none.game_dir, " -- NO GAME -- ");
  EXPECT_EQ(none.male_table_path, " -- NO DIALOG.TLK -- ");
  EXPECT_EQ(none.female_table_path, " -- NO DIALOGF.TLK -- ");
  EXPECT_TRUE(none.male_table.empty());
  EXPECT_TRUE(none.key_index.resources().empty());
  EXPECT_EQ(none.settings.search_dirs, std::vector<std::string>{"."});

  write_file_in(dir.path(), "in.tlk", tlk_image({StringEntry{1, "", 0, 0, "t"}}));
  settings.male_table_input = dir.file("in.tlk");
  // Set on purpose although it has no effect: an empty context takes a male table from the
  // settings but no female one, as checked below.
  settings.female_table_input = dir.file("in.tlk");
  GameContext with_table;
  capture_stdout([&] { with_table = make_empty_game_context(settings); });
  EXPECT_EQ(with_table.male_table_path, dir.file("in.tlk"));
  EXPECT_EQ(with_table.male_table.size(), 1u);
  EXPECT_FALSE(with_table.female_table.has_value());
  EXPECT_EQ(with_table.male_table.text_index().candidates("t"), std::vector<int32_t>{0});

  // A male table that was asked for but cannot be read is a failure, not a return to the empty
  // table.
  settings.male_table_input = dir.file("missing.tlk");
  CapturedRun run = capture_run([&] { make_empty_game_context(settings); });
  EXPECT_NE(run.failure, "");
}

TEST_F(GameTest, FetchesFromPlainAndCompressedArchives) {
  game.add_resource("PLAIN1", "DLG", "plain dialogue");
  game.add_resource("PACKED", "ITM", std::string(20000, 'i'), game.compressed_archive());
  game.write();
  GameContext context = load();
  // The index stores PLAIN1 and DLG, so this lookup also shows that name and extension match in
  // any letter case.
  FetchedResource plain = fetch(context, "plain1", "dlg");
  EXPECT_EQ(plain.bytes, "plain dialogue");
  // The origin joins the game directory and the archive name as the index spells it, so a slash
  // and a backslash appear in one path.
  EXPECT_EQ(plain.origin, dir.path() + "/data\\Plain.bif");
  FetchedResource packed = fetch(context, "PACKED", "ITM");
  EXPECT_EQ(packed.bytes, std::string(20000, 'i'));
  EXPECT_EQ(packed.origin, dir.path() + "/data\\Compressed.bif");
  EXPECT_EQ(context.open_archives.size(), 2u);
}

TEST_F(GameTest, ArchivesAreOpenedOnceAndKept) {
  game.add_resource("A", "DLG", "a");
  game.add_resource("B", "DLG", "b");
  game.write();
  GameContext context = load();
  std::string output = capture_stdout([&] {
    for (int i = 0; i < 3; ++i) {
      fetch_resource(context, false, "A", "DLG");
      fetch_resource(context, false, "B", "DLG");
    }
  });
  // The text " file entries, " is printed when an archive is opened. Six fetches from one archive
  // must therefore show it once.
  size_t opened = 0;
  for (size_t at = output.find(" file entries, "); at != std::string::npos;
       at = output.find(" file entries, ", at + 1)) {
    ++opened;
  }
  EXPECT_EQ(opened, 1u) << output;
  // The cache key is the archive name from the index, backslash included, not the path on disk.
  ASSERT_EQ(context.open_archives.count("data\\Plain.bif"), 1u);
  EXPECT_TRUE(context.open_archives.at("data\\Plain.bif").stream->is_open());
}

TEST_F(GameTest, LooseFilesComeFirstInSearchOrder) {
  game.add_resource("SHARED", "ITM", "archive copy");
  game.add_resource("EMPTYOV", "ITM", "archive copy");
  game.add_override("SHARED.ITM", "override copy");
  game.add_override("EMPTYOV.ITM", "");
  game.write();
  GameContext context = load();
  FetchedResource over = fetch(context, "SHARED", "ITM");
  EXPECT_EQ(over.bytes, "override copy");
  EXPECT_EQ(over.origin, dir.path() + "/override/SHARED.ITM");
  // A 0-byte loose file does not hide the archive copy.
  EXPECT_EQ(fetch(context, "EMPTYOV", "ITM").bytes, "archive copy");
  // Without the search directories the archive copy is used.
  EXPECT_EQ(fetch(context, "SHARED", "ITM", false).bytes, "archive copy");
  // The current directory is the first search directory.
  write_file_in(".", "SHARED.ITM", "current directory copy");
  // This file was written after the load and is still found, so loose files are looked up at each
  // fetch and not listed once at load time.
  FetchedResource here = fetch(context, "SHARED", "ITM");
  EXPECT_EQ(here.bytes, "current directory copy");
  EXPECT_EQ(here.origin, "./SHARED.ITM");
}

// A name with a directory part is taken as a path. The extension is still appended, but neither
// the search directories nor the index are consulted.
TEST_F(GameTest, DirectPathsAreReadAsTheyAre) {
  game.add_resource("X", "DLG", "from archive");
  game.write();
  write_file_in(".", "sub/X.DLG", "direct");
  write_file_in(dir.path(), "abs.DLG", "absolute");
  GameContext context = load();
  FetchedResource direct = fetch(context, "./sub/X", "DLG");
  EXPECT_EQ(direct.bytes, "direct");
  EXPECT_EQ(direct.origin, "./sub/X.DLG");
  EXPECT_EQ(fetch(context, dir.file("abs"), "DLG").bytes, "absolute");
  // Never the index, even when the name is not there.
  CapturedRun run = capture_run([&] { fetch_resource(context, true, "./X", "DLG"); });
  EXPECT_NE(run.failure, "");
  // X.DLG exists in the index and in sub, but not directly in the current directory. The failure
  // comes without the usual report, since no search took place.
  EXPECT_EQ(run.output.find("ERROR locating resource"), std::string::npos);
}

TEST_F(GameTest, MissingResourcesAreReported) {
  game.write();
  GameContext context = load();
  const std::string key = dir.path() + "/chitin.key";
  CapturedRun searched = capture_run([&] { fetch_resource(context, true, "nope", "itm"); });
  // The report lists the loose paths in search order before the index. Names appear as the caller
  // wrote them, here in lower case.
  EXPECT_EQ(searched.output, "\nERROR locating resource:\nCannot read [./nope.itm]\nCannot read [" +
                                 dir.path() + "/override/nope.itm]\nResource [nope] [itm] not "
                                              "found in KEY file:\n\t[" +
                                 key + "]\n");
  EXPECT_EQ(searched.failure, "Failure(\"resource nope.itm not found\")");
  CapturedRun direct = capture_run([&] { fetch_resource(context, false, "NOPE", "ITM"); });
  // Without the search directories there are no "Cannot read" lines, only the index.
  EXPECT_EQ(direct.output, "\nERROR locating resource:\nResource [NOPE] [ITM] not found in KEY "
                           "file:\n\t[" +
                               key + "]\n");
  CapturedRun unknown = capture_run([&] { fetch_resource(context, false, "NOPE", "xyz"); });
  // The first 41 characters are this line with its two line ends. It shows the extension in upper
  // case, while the failure text below keeps the caller's spelling.
  EXPECT_EQ(unknown.output.substr(0, 41), "ERROR: unknown resource extension [XYZ]\n\n");
  EXPECT_EQ(unknown.failure, "Failure(\"resource NOPE.xyz not found\")");
}

TEST_F(GameTest, MayBeMissingNamesGiveEmptyBytes) {
  game.write();
  GameContext context = load();
  // Changed after the load and still effective, because the context's settings are read at fetch
  // time. Entries are compared with name, dot and extension joined: "OPTIONAL" and "2DA" make
  // "OPTIONAL.2DA".
  context.settings.may_be_missing_names = {"OPTIONAL.2DA"};
  CapturedRun run;
  FetchedResource fetched;
  run = capture_run([&] { fetched = fetch_resource(context, true, "OPTIONAL", "2DA"); });
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(fetched.bytes, "");
  // With the bytes empty and no failure raised, this origin is how a caller can tell a tolerated
  // absence.
  EXPECT_EQ(fetched.origin, "(resource not found)");
  // The name must match exactly as built.
  run = capture_run([&] { fetch_resource(context, true, "optional", "2DA"); });
  EXPECT_EQ(run.failure, "Failure(\"resource optional.2DA not found\")");
}

TEST_F(GameTest, TilesetsCountFromOne) {
  std::string tiles;
  // Each set is 4 tiles of 5120 bytes, 20480 in all, filled with one letter: T1 with a, T2 with b,
  // T3 with c. A lookup that is off by one returns the wrong letter.
  for (int t = 0; t < 3; ++t) tiles += std::string(5120 * 4, static_cast<char>('a' + t));
  game.add_tileset("T1", 4, 5120, tiles.substr(0, 20480));
  game.add_tileset("T2", 4, 5120, tiles.substr(20480, 20480));
  game.add_tileset("T3", 4, 5120, tiles.substr(40960, 20480));
  // Locators count tilesets from 1, so index 0 turns into -1 and must be refused before it is used
  // as a position; the message below shows that -1.
  game.add_index_entry("BROKEN", 1003, make_locator(0, 0, 0));  // tileset index 0
  game.write();
  GameContext context = load();
  FetchedResource third = fetch(context, "T3", "TIS");
  EXPECT_EQ(third.bytes, std::string(20480, 'c'));
  CapturedRun run = capture_run([&] { fetch_resource(context, false, "BROKEN", "TIS"); });
  EXPECT_EQ(run.output, "ERROR: BIFF [" + dir.path() + "/data\\Plain.bif]: unable to extract "
                                                       "tileset -1\n");
  EXPECT_NE(run.failure, "");
  // The extension selects the tileset table in any letter case (a mod's
  // COPY_EXISTING ~t3.tis~ must get the tiles, not file entry 0).
  for (const char* extension : {"tis", "Tis"}) {
    CapturedRun lower;
    FetchedResource fetched;
    lower = capture_run([&] { fetched = fetch_resource(context, false, "t3", extension); });
    EXPECT_EQ(lower.failure, "") << extension << ": " << lower.output;
    EXPECT_EQ(fetched.bytes, std::string(20480, 'c')) << extension;
  }
}

TEST_F(GameTest, CdDirectoriesArePreferred) {
  // The index says data\x.bif, while the file itself is put under CD2.
  game.add_archive("data\\x.bif", ArchiveKind::kPlain, "CD2/data/x.bif");
  game.add_resource("ONCD", "DLG", "cd copy", 0);
  game.write();
  // A decoy at the plain location. If it were preferred, the fetch would fail instead of returning
  // "cd copy".
  write_file_in(dir.path(), "data/x.bif", "not even an archive");
  GameContext context = load();
  FetchedResource fetched = fetch(context, "ONCD", "DLG");
  EXPECT_EQ(fetched.bytes, "cd copy");
  // The origin names the archive as the index gives it.
  EXPECT_EQ(fetched.origin, dir.path() + "/data\\x.bif");
  // The copy under CD2 is chosen because it exists. For y.bif, which is nowhere, the plain path
  // comes back without an error, and the failure is left to the opening.
  EXPECT_EQ(find_archive_file(dir.path(), "data\\x.bif"), dir.path() + "/CD2/data\\x.bif");
  EXPECT_EQ(find_archive_file(dir.path(), "data\\y.bif"), dir.path() + "/data\\y.bif");
}

// File and directory names on disk differ in letter case from those in the index or in the calls,
// and the index uses backslashes. Each lookup must bridge both on a file system that tells cases
// apart.
TEST_F(GameTest, WindowsInstallLayoutWithMixedCase) {
  game.key_file_name = "Chitin.Key";
  game.male_tlk_name = "Dialog.TLK";
  game.female_tlk_name = "DIALOGF.tlk";
  game.override_dir_name = "Override";
  game.add_archive("data\\AREA000A.bif", ArchiveKind::kPlain, "Data/area000a.BIF");
  game.add_archive("data\\Packed.bif", ArchiveKind::kCompressed, "DATA/PACKED.BIF");
  // The last argument picks the archive by the order of the add_archive calls, so 0 is the plain
  // one and 1 the compressed one.
  game.add_resource("AR0602", "ARE", "area", 0);
  game.add_resource("AR0603", "ARE", "packed area", 1);
  game.add_override("Sw1h01.itm", "loose item");
  game.add_string("text");
  game.write();
  GameContext context = load();
  EXPECT_EQ(context.male_table.size(), 1u);
  EXPECT_TRUE(context.female_table.has_value());
  EXPECT_EQ(fetch(context, "ar0602", "are").bytes, "area");
  EXPECT_EQ(fetch(context, "AR0603", "ARE").bytes, "packed area");
  EXPECT_EQ(fetch(context, "SW1H01", "ITM").bytes, "loose item");
}

TEST_F(GameTest, ArchiveThatCannotBeOpenedIsNotCached) {
  game.add_archive("data\\gone.bif");
  game.add_resource("LOST", "DLG", "x", 0);
  game.write();
  // Deleted after write(), so the index still names an archive that is gone.
  remove_file(dir.file("data/gone.bif"));
  GameContext context = load();
  // The second attempt must report the error again. A failed archive left in the cache would
  // change what it does.
  for (int attempt = 0; attempt < 2; ++attempt) {
    CapturedRun run = capture_run([&] { fetch_resource(context, false, "LOST", "DLG"); });
    EXPECT_NE(run.output.find("ERROR: BIFF [" + dir.path() + "/data\\gone.bif] cannot be loaded: "),
              std::string::npos)
        << attempt;
    EXPECT_TRUE(context.open_archives.empty());
  }
}

TEST_F(GameTest, AppendStringsToBothTables) {
  game.add_string("old");
  game.write();
  GameContext context = load();
  std::string output = capture_stdout([&] {
    // Each string comes with the number it is to have. The table holds only entry 0, so the new
    // ones must be 1 and 2, in that order.
    append_strings(context, {{LocalString{"new one", "S1", "neue", "F1"}, 1},
                             {LocalString{"old", "", "old", ""}, 2}});
  });
  // Only male text is counted: "new one" has 7 characters and "old" has 3.
  EXPECT_EQ(output, "10 characters added to DIALOG.TLK\n");
  ASSERT_EQ(context.male_table.size(), 3u);
  EXPECT_EQ(context.male_table[1], (StringEntry{7, "S1", 0, 0, "new one"}));
  EXPECT_EQ((*context.female_table)[1], (StringEntry{7, "F1", 0, 0, "neue"}));
  EXPECT_TRUE(context.male_modified);
  EXPECT_TRUE(context.female_modified);
  // Appending also updates the text index, so a new string can be matched at once. Both texts and
  // both sounds agree with entry 1.
  EXPECT_EQ(find_matching_entry(LocalString{"new one", "S1", "neue", "F1"}, context.male_table,
                                context.female_table, context.male_table.text_index()),
            1);
  EXPECT_EQ(context.male_table.text_index().candidates("old"), (std::vector<int32_t>{2, 0}));
}

TEST_F(GameTest, AppendWithoutFemaleTableDropsTheFemaleEntries) {
  game.write_female_tlk = false;
  game.write();
  GameContext context = load();
  // The game has no strings, so the first free number is 0. The female text "b" is dropped and its
  // modified flag stays false.
  capture_stdout([&] { append_strings(context, {{LocalString{"a", "", "b", ""}, 0}}); });
  EXPECT_EQ(context.male_table.size(), 1u);
  EXPECT_FALSE(context.female_table.has_value());
  EXPECT_TRUE(context.male_modified);
  EXPECT_FALSE(context.female_modified);
}

TEST_F(GameTest, SetStringReplacesEntriesButNotTheIndex) {
  game.add_string("zero");
  game.add_string("one");
  game.add_string("two");
  game.write();
  GameContext context = load();
  const StringEntry male{1, "M", 2, 3, "replaced"};
  const StringEntry female{1, "F", 2, 3, "ersetzt"};
  // Both tables change at the same position, which keeps one number valid for male and female
  // text.
  set_string_entry(context, 1, male, female);
  EXPECT_EQ(context.male_table[1], male);
  EXPECT_EQ((*context.female_table)[1], female);
  EXPECT_TRUE(context.male_modified && context.female_modified);
  // The index still lists entry 1 under "one"; neither text finds it.
  EXPECT_THROW(find_matching_entry(LocalString{"replaced", "M", "ersetzt", "F"},
                                   context.male_table, context.female_table, context.male_table.text_index()),
               Failure);
  EXPECT_THROW(find_matching_entry(LocalString{"one", "", "one", ""}, context.male_table,
                                   context.female_table, context.male_table.text_index()),
               Failure);
  // With 3 entries the valid numbers are 0 to 2, so these are the nearest values outside. The
  // second number in the message is the entry count.
  for (int64_t n : {int64_t{3}, int64_t{-1}}) {
    CapturedRun run = capture_run([&] { set_string_entry(context, n, male, female); });
    EXPECT_EQ(run.output, "SET_STRING " + std::to_string(n) + " out of range 0 -- 3\n");
    EXPECT_EQ(run.failure, "Failure(\"SET_STRING out of range\")");
  }
}

TEST_F(GameTest, SetStringGrowsAShorterFemaleTable) {
  game.add_string("zero");
  game.add_string("one");
  game.write();
  // Replaces the female table with one of a single entry, against two in the male table.
  write_file_in(dir.path(), "DIALOGF.TLK", tlk_image({StringEntry{7, "", 0, 0, "null"}}));
  GameContext context = load();
  // Entry 1 lies past the end of the female table, which has to grow to size 2 before the entry
  // can be stored.
  set_string_entry(context, 1, StringEntry{7, "", 0, 0, "m"}, StringEntry{7, "", 0, 0, "f"});
  ASSERT_EQ(context.female_table->size(), 2u);
  EXPECT_EQ((*context.female_table)[1].text, "f");
}

TEST_F(GameTest, SavesOnlyModifiedTablesThatHaveAnOutput) {
  game.add_string("a");
  game.write();
  GameContext context = load();
  const std::string male_out = dir.file("out.tlk"), female_out = dir.file("outf.tlk");
  capture_stdout([&] { save_modified_string_tables(real_disk, context, male_out, female_out); });
  // Nothing has been modified yet, so no output may appear; a missing file has size 0 here.
  EXPECT_EQ(size_of_file(male_out), 0);
  EXPECT_EQ(size_of_file(female_out), 0);

  set_string_entry(context, 0, StringEntry{7, "", 0, 0, "b"}, StringEntry{7, "", 0, 0, "c"});
  // Cleared by hand although the female text did change: the flag decides about saving, not the
  // contents.
  context.female_modified = false;
  std::string output = capture_stdout(
      [&] { save_modified_string_tables(real_disk, context, male_out, female_out); });
  EXPECT_EQ(output, "[" + male_out + "] created, 1 string entries\n");
  EXPECT_EQ(read_file_or_empty(male_out), tlk_image({StringEntry{7, "", 0, 0, "b"}}));
  EXPECT_EQ(size_of_file(female_out), 0);

  context.female_modified = true;
  // A table without an output path is skipped, so only the female one is written here.
  capture_stdout(
      [&] { save_modified_string_tables(real_disk, context, std::nullopt, female_out); });
  EXPECT_EQ(read_file_or_empty(female_out), tlk_image({StringEntry{7, "", 0, 0, "c"}}));
}

}  // namespace
}  // namespace ulvas
