/*
 * Checks the listing tools on hand-made key indexes and on small games written to temporary
 * directories. The index tests compare whole listings, so column widths, order and letter case all
 * count. The ListingTest fixture holds two archives and an override copy that differs from its
 * archive's, which shows whether a tool read through the search directories or straight from the
 * archive. Extraction tests look at both the console reports and the files left in the output
 * directory. The last test covers index names that contain path separators.
 */
#include "tools/listing.h"

#include <gtest/gtest.h>

#include "base/failure.h"
#include "base/util.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

using ulvas::testing::ArchiveKind;
using ulvas::testing::capture_run;
using ulvas::testing::capture_stdout;
using ulvas::testing::CapturedRun;
using ulvas::testing::GameBuilder;
using ulvas::testing::make_locator;
using ulvas::testing::MemoryStream;
using ulvas::testing::read_file_or_empty;
using ulvas::testing::ScopedCurrentDirectory;
using ulvas::testing::TempDir;

// The lines of `text` that contain `part`.
std::string lines_with(const std::string& text, std::string_view part) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The end includes the newline, so start moves past it. npos is handled separately because
    // npos + 1 would wrap to 0 and the loop would start over.
    end = end == std::string::npos ? text.size() : end + 1;
    std::string_view line(text.data() + start, end - start);
    if (line.find(part) != std::string_view::npos) out += line;
    start = end;
  }
  return out;
}

// Two archives, one named with a CD prefix, and resources in both (a
// tileset, a name in lower case, a name repeated).
KeyIndex sample_index() {
  // In the resource rows the type code is followed by the file index, the tileset index and the
  // archive's position: TILES is tileset 3 in archive 1.
  return make_key_index({{4000, "data\\AREA000A.bif", 1}, {77, "CD2:\\data\\x.bif", 4}},
                        {{"AR0602", 1010, 5, 0, 0},
                         {"AR0602", 1001, 6, 0, 0},
                         {"TILES", 1003, 0, 3, 1},
                         {"lower", 1011, 1, 0, 1},
                         {"AR0602", 1010, 9, 0, 1}});
}

TEST(IndexListings, PrintTheTablesInOrder) {
  KeyIndex index = sample_index();
  MemoryStream biffs;
  print_biff_table(index, biffs.get());
  // Lengths are padded to 9 columns and location flags to 3, so 4000 is preceded by five spaces.
  EXPECT_EQ(biffs.text(),
            "[data\\AREA000A.bif]\t     4000 bytes,   1 locations\n"
            "[CD2:\\data\\x.bif]\t       77 bytes,   4 locations\n");

  MemoryStream names;
  print_resource_names(index, names.get());
  // Index order is kept, the repeated AR0602.ARE appears twice, and "lower" keeps its stored case.
  EXPECT_EQ(names.text(), "AR0602.ARE\nAR0602.WED\nTILES.TIS\nlower.DLG\nAR0602.ARE\n");
}

TEST(IndexListings, ContentsOfNamedArchivesMatchWholeNamesInAnyCase) {
  KeyIndex index = sample_index();
  MemoryStream out;
  // The whole stored name is needed, with its CD prefix and directory; only the letter case
  // differs.
  print_biff_contents(index, out.get(), {"CD2:\\DATA\\X.BIF"});
  EXPECT_EQ(out.text(),
            "[CD2:\\data\\x.bif] contains    TILES.TIS at index 3\n"
            "[CD2:\\data\\x.bif] contains    lower.DLG at index 1\n"
            "[CD2:\\data\\x.bif] contains   AR0602.ARE at index 9\n");
  MemoryStream none;
  // Both are just the last parts of stored names, so neither selects an archive.
  print_biff_contents(index, none.get(), {"X.BIF", "AREA000A.BIF"});
  EXPECT_EQ(none.text(), "");
}

TEST(IndexListings, UnknownTypeCodesAreListedInHex) {
  KeyIndex index = make_key_index({{1, "a.bif", 1}}, {{"ODD", 1023, 0, 0, 0}});
  MemoryStream out;
  print_biff_contents(index, out.get(), {"A.BIF"});
  // 1023 is 0x3FF. The width of 3 in the format is a minimum, so the longer hex text is not cut.
  EXPECT_EQ(out.text(), "[a.bif] contains      ODD.0x3FF at index 0\n");
}

TEST(ResourceSearch, ListsMatchesWithTheirNamesWhenAnOffsetIsSet) {
  TempDir dir;
  TempDir cwd_dir;
  ScopedCurrentDirectory cwd(cwd_dir.path());
  GameBuilder game(dir.path());
  std::string named(40, 'x');
  // The length 4 is given because a plain literal would end at its first zero byte. The
  // replacement covers bytes 8 to 11 and leaves the resource's size as it was.
  named.replace(8, 4, std::string("\x01\0\0\0", 4));  // string reference 1 at offset 8
  game.add_resource("SW1H01", "ITM", named + "Sword of Doom");
  game.add_resource("SW1H02", "ITM", std::string(40, 'y') + "shield");
  // Left out of the first search by its type, although its text matches.
  game.add_resource("SPWI101", "SPL", "a DOOM spell");
  // Four 0xff bytes read as -1, which the search rejects as a string reference.
  game.add_resource("ODDREF", "ITM", std::string(40, '\xff') + "doom too");
  // Points at archive number 5, which this game does not have; the search has to pass over it.
  game.add_index_entry("NOBIFF", 1005, make_locator(5, 0));
  game.add_string("zero");
  game.add_string("Item name");
  game.write();
  GameSettings settings;
  settings.game_dir_candidates = {dir.path()};
  GameContext context;
  capture_stdout([&] { context = load_game_context(settings); });
  MemoryStream out;
  // The extension is given in lower case and the second pattern matches nothing: one fitting
  // pattern is enough.
  capture_stdout([&] { search_resources(context, out.get(), {"itm"}, {"doom", "nothing"}); });
  EXPECT_EQ(out.text(),
            "  SW1H01.ITM in [data\\Plain.bif] matches\n"
            "  ODDREF.ITM in [data\\Plain.bif] matches\n");

  // Changing the loaded context is enough, since the search reads the offset from it on each call.
  context.settings.biff_name_offset = 8;
  MemoryStream named_out;
  capture_stdout([&] { search_resources(context, named_out.get(), {"ITM", "SPL"}, {"DOOM"}); });
  // ODDREF's reference lies outside the table; SPWI101 is too short for one.
  EXPECT_EQ(named_out.text(), "  SW1H01.ITM in [data\\Plain.bif] matches [Item name]\n");

  // An extension that is no resource type prints its message and then fails out of the search.
  CapturedRun run = capture_run([&] { search_resources(context, out.get(), {"XYZ"}, {"a"}); });
  EXPECT_EQ(run.failure, "Not_found");
  EXPECT_EQ(run.output, "ERROR: unknown resource extension [XYZ]\n");
}

// A small game: a plain archive with two items and a dialogue, a
// compressed one with a spell, and an override copy of one item.
class ListingTest : public ::testing::Test {
 protected:
  ListingTest() : game(dir.path()), cwd_(cwd_dir_.path()) {
    // The index name and the path on disk differ in case and separator, so loading and fetching
    // must bridge both.
    game.add_archive("data\\Items.bif", ArchiveKind::kPlain, "Data/ITEMS.BIF");
    game.add_archive("data\\Spells.bif", ArchiveKind::kCompressed);
    game.add_resource("SW1H01", "ITM", "sword: cuts", 0);
    game.add_resource("SW1H02", "ITM", "sword: sharper", 0);
    game.add_resource("DOOR", "DLG", "door talk", 0);
    game.add_resource("SW1H01", "SPL", "spell named like a sword", 1);
    // This text contains neither "cuts" nor "sharp", so results tell which copy of SW1H01.ITM was
    // read.
    game.add_override("SW1H01.ITM", "override sword");
    game.add_string("zero");
    game.write();
    GameSettings settings;
    settings.game_dir_candidates = {dir.path()};
    capture_stdout([&] { context = load_game_context(settings); });
    // Extraction does not create its output directory; a missing one makes the writes fail.
    make_directory(dir.file("out"), 0777);
  }

  std::string listing(const ListingSettings& settings) {
    MemoryStream out;
    // Listing text and console output are kept apart, so a test can show that a warning did not
    // land in the listing.
    console = capture_stdout([&] { run_resource_listings(context, settings, out.get()); });
    return out.text();
  }

  // game and context depend on this directory, so it is declared first and destroyed after them.
  TempDir dir;
  GameBuilder game;
  GameContext context;
  std::string console;

 private:
  TempDir cwd_dir_;
  ScopedCurrentDirectory cwd_;
};

TEST_F(ListingTest, ListsArchivesAndResources) {
  ListingSettings settings;
  settings.list_biffs = true;
  settings.list_files = true;
  const std::string text = listing(settings);
  // Archive sizes depend on how the builder writes them, so they are read from disk and padded to
  // 9 columns by hand below.
  const std::string items = std::to_string(size_of_file(dir.file("Data/ITEMS.BIF")));
  const std::string spells = std::to_string(size_of_file(dir.file("data/Spells.bif")));
  EXPECT_EQ(text, "[data\\Items.bif]\t" + std::string(9 - items.size(), ' ') + items +
                      " bytes,   1 locations\n[data\\Spells.bif]\t" +
                      std::string(9 - spells.size(), ' ') + spells +
                      " bytes,   1 locations\nSW1H01.ITM\nSW1H02.ITM\nDOOR.DLG\nSW1H01.SPL\n");
  EXPECT_EQ(console, "");
}

TEST_F(ListingTest, ListsChosenArchivesByWholeNameInAnyCase) {
  ListingSettings settings;
  // "items.bif" lacks the "data" directory of the stored name and selects nothing.
  settings.biff_names = {"Data\\spells.BIF", "items.bif"};
  EXPECT_EQ(listing(settings), "[data\\Spells.bif] contains   SW1H01.SPL at index 0\n");
}

TEST_F(ListingTest, SearchNeedsBothTypesAndStrings) {
  ListingSettings settings;
  settings.biff_types = {"ITM"};
  EXPECT_EQ(listing(settings), "");
  EXPECT_EQ(console, "WARNING: Please specify both --biff-type EXT and --biff-str STRING\n");
  settings.biff_types.clear();
  settings.biff_strings = {"x"};
  EXPECT_EQ(listing(settings), "");
  EXPECT_EQ(console, "WARNING: Please specify both --biff-type EXT and --biff-str STRING\n");

  // Results follow the index, not the order of types or strings: SW1H02.ITM matches SHARP and
  // comes before SW1H01.SPL, which matches "named".
  settings.biff_types = {"itm", "SPL"};
  settings.biff_strings = {"SHARP", "named"};
  // The search reads through the search directories: the override copy of
  // SW1H01.ITM does not match.
  EXPECT_EQ(listing(settings),
            "  SW1H02.ITM in [data\\Items.bif] matches\n"
            "  SW1H01.SPL in [data\\Spells.bif] matches\n");
}

TEST_F(ListingTest, UnknownSearchTypeFails) {
  ListingSettings settings;
  settings.biff_types = {"XYZ"};
  settings.biff_strings = {"a"};
  MemoryStream out;
  // The failure has to pass through run_resource_listings uncaught.
  CapturedRun run = capture_run([&] { run_resource_listings(context, settings, out.get()); });
  EXPECT_EQ(run.output, "ERROR: unknown resource extension [XYZ]\n");
  EXPECT_EQ(run.failure, "Not_found");
}

TEST_F(ListingTest, ExtractsEveryNameStartingWithThePattern) {
  const std::string out = dir.file("out");
  std::string console = capture_stdout([&] { extract_resources(context, {"sw1h01"}, out); });
  // The report names the archive as the index spells it, backslash included, although the file on
  // disk is Data/ITEMS.BIF.
  const std::string items = dir.path() + "/data\\Items.bif";
  const std::string spells = dir.path() + "/data\\Spells.bif";
  // Other console output is filtered out, so the report lines alone are compared, in index order.
  EXPECT_EQ(lines_with(console, "created from"), "[" + out + "/SW1H01.ITM] 11 bytes, created from [" + items + "]\n[" + out +
                         "/SW1H01.SPL] 24 bytes, created from [" + spells + "]\n");
  // The archive's copy, not the override's.
  EXPECT_EQ(read_file_or_empty(out + "/SW1H01.ITM"), "sword: cuts");
  EXPECT_EQ(read_file_or_empty(out + "/SW1H01.SPL"), "spell named like a sword");
  // The resource's content is not empty, so size 0 shows that it was not extracted.
  EXPECT_EQ(size_of_file(out + "/SW1H02.ITM"), 0);
}

TEST_F(ListingTest, PatternsAreRegularExpressionsAnchoredAtTheStart) {
  const std::string out = dir.file("out");
  // In this syntax \| separates alternatives. The range 2-9 leaves out SW1H01, and "do" takes
  // DOOR.DLG in any case.
  std::string console = capture_stdout([&] { extract_resources(context, {"sw1h0[2-9]\\|do"}, out); });
  EXPECT_EQ(read_file_or_empty(out + "/SW1H02.ITM"), "sword: sharper");
  EXPECT_EQ(read_file_or_empty(out + "/DOOR.DLG"), "door talk");
  EXPECT_EQ(size_of_file(out + "/SW1H01.ITM"), 0);
  // "OR" occurs inside DOOR.DLG but not at its start.
  CapturedRun run = capture_run([&] { extract_resources(context, {"OR"}, out); });
  // The 9 bytes come from the extraction above. The unmatched pattern is tried as a name instead,
  // hence the "[OR] " report.
  EXPECT_EQ(size_of_file(out + "/DOOR.DLG"), 9);
  EXPECT_NE(run.output.find("[OR] "), std::string::npos);
}

TEST_F(ListingTest, UnmatchedPatternIsTriedAsANameAndReported) {
  const std::string out = dir.file("out");
  // The first pattern matches no name, so it is looked up as one. The locating message shows it in
  // upper case, the final report as it was given.
  CapturedRun run = capture_run([&] { extract_resources(context, {"nothing.itm", "DOOR"}, out); });
  EXPECT_EQ(run.failure, "");
  EXPECT_NE(run.output.find("\nERROR locating resource:\nResource [NOTHING] [ITM] not found in KEY "
                            "file:\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("[nothing.itm] Failure(\"resource NOTHING.ITM not found\")\n"),
            std::string::npos);
  // The patterns after a failed one are still handled: DOOR matches DOOR.DLG.
  EXPECT_EQ(read_file_or_empty(out + "/DOOR.DLG"), "door talk");
}

TEST_F(ListingTest, PatternsRunInStoredOrderAndRewriteTheirFiles) {
  const std::string out = dir.file("out");
  // Stored newest first: "SW1H02" was given last on the command line.
  std::string console =
      capture_stdout([&] { extract_resources(context, {"SW1H02", "sw1h0"}, out); });
  const size_t first = console.find("/SW1H02.ITM]");
  const size_t second = console.find("/SW1H02.ITM]", first + 1);
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(console.find("/SW1H02.ITM]"), console.find("/SW1H01.ITM]"));
  EXPECT_EQ(read_file_or_empty(out + "/SW1H02.ITM"), "sword: sharper");
}

TEST_F(ListingTest, FailedWriteIsReportedAndTheToolGoesOn) {
  CapturedRun run =
      capture_run([&] { extract_resources(context, {"SW1H0"}, dir.file("no/such/dir")); });
  EXPECT_EQ(run.failure, "");
  EXPECT_NE(run.output.find("[SW1H01.ITM] Sys_error("), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("[SW1H02.ITM] Sys_error("), std::string::npos);
}

TEST_F(ListingTest, PhaseRunsListingsThenExtraction) {
  ListingSettings settings;
  settings.list_files = true;
  settings.biff_get_patterns = {"DOOR.DLG"};
  MemoryStream out;
  std::string console =
      capture_stdout([&] { run_listing_phase(context, settings, out.get(), dir.file("out")); });
  // The stream holds the listing alone; the extraction report is found on the console.
  EXPECT_EQ(out.text(), "SW1H01.ITM\nSW1H02.ITM\nDOOR.DLG\nSW1H01.SPL\n");
  EXPECT_NE(console.find("/DOOR.DLG] 9 bytes, created from ["), std::string::npos);
  EXPECT_EQ(read_file_or_empty(dir.file("out/DOOR.DLG")), "door talk");
}

}  // namespace
}  // namespace ulvas

namespace ulvas {
namespace {

// Names come from CHITIN.KEY, which may be crafted: one that would lead out
// of the output directory is reported and not written.
TEST(ListingExtractionSafety, IndexNamesThatLeaveTheOutputDirectoryAreRefused) {
  testing::TempDir dir;
  testing::GameBuilder game(dir.path());
  game.add_archive("data\\A.bif", testing::ArchiveKind::kPlain);
  // The builder stores these names as they are, so the separators reach the index.
  game.add_resource("..\\EVIL", "ITM", "outside", 0);
  game.add_resource("X/EVIL", "ITM", "nested", 0);
  game.add_resource("GOOD", "ITM", "inside", 0);
  game.add_string("zero");
  game.write();
  GameSettings settings;
  settings.game_dir_candidates = {dir.path()};
  GameContext context;
  testing::capture_stdout([&] { context = load_game_context(settings); });
  make_directory(dir.file("out"), 0777);
  // With this directory in place a write to X/EVIL.ITM could succeed, so its absence below shows
  // the refusal and not a missing directory.
  make_directory(dir.file("out/X"), 0777);
  std::string console = testing::capture_stdout(
      [&] { extract_resources(context, {"\\.\\.\\|X\\|GOOD"}, dir.file("out")); });
  EXPECT_EQ(testing::read_file_or_empty(dir.file("out/GOOD.ITM")), "inside");
  // This is where "..\EVIL.ITM" would lead from the output directory if the backslash counted as a
  // separator.
  EXPECT_EQ(size_of_file(dir.file("EVIL.ITM")), 0);
  EXPECT_EQ(size_of_file(dir.file("out/X/EVIL.ITM")), 0);
  EXPECT_NE(console.find("[..\\EVIL.ITM] Failure(\"the index names no plain file name: not extracted\")\n"),
            std::string::npos)
      << console;
}

}  // namespace
}  // namespace ulvas
