/*
 * Checks how missing command-line inputs are found and reported, against real files in a temporary
 * directory that is also the current one. Each lookup test fills a RunSettings by hand, without
 * the option parser, and compares the whole list of missing inputs, so order and spelling count
 * too. The report functions end by throwing, so they run inside capture_run, which yields the
 * printed output and the failure text, empty when nothing was thrown.
 */
#include "cli/inputs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/game_builder.h"

namespace ulvas {
namespace {

class MissingInputsTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  // Must stay declared after dir_: members are built in order, so the path exists here, and this
  // one is destroyed first.
  testing::ScopedCurrentDirectory in_dir_{dir_.path()};
};

TEST_F(MissingInputsTest, FilesAreLookedUpAsEveryPathIs) {
  testing::write_file_in(".", "mod/Setup.TP2", "BACKUP ~b~ AUTHOR ~a~\n");
  testing::write_file_in(".", "empty.tra", "");
  testing::write_file_in(".", "x.d", "BEGIN x\n");
  RunSettings settings;
  // Another letter case and the other separator find the file; an empty
  // file is there (and skipped later, as before).
  settings.tp2_inputs = {"MOD\\setup.tp2", "gone.tp2"};
  settings.d_inputs = {"x.d", "dir/y.d"};
  settings.tra_inputs = {"empty.tra", "no.tra"};
  settings.traify_source = "X.D";
  // Entries come grouped by kind in the order missing_input_files checks them. "X.D" matches x.d
  // despite its case, so the --traify source adds no entry.
  const std::vector<MissingInput> expected = {
      {"TP2 file", "gone.tp2"}, {"D file", "dir/y.d"}, {"TRA file", "no.tra"}};
  EXPECT_EQ(missing_input_files(settings), expected);
}

// Resources are found where fetch_resource finds them: the current
// directory and --search folders, the override folder, the index; a name
// with a leading "./" as the path it is.
TEST_F(MissingInputsTest, ResourcesAreLookedUpInTheSearchDirectoriesOverrideAndIndex) {
  testing::GameBuilder builder(".");
  builder.add_string("x");
  builder.add_resource("INKEY", "DLG", "dialogue");
  builder.add_override("OVR.DLG", "dialogue");
  builder.add_override("OVR.TLK", "table");
  builder.add_override("EMPTY.ITM", "");  // skipped as if absent
  builder.write();
  testing::write_file_in(".", "extra/MORE.TLK", "table");
  testing::write_file_in(".", "here.spl", "spell");
  RunSettings settings;
  settings.game.search_dirs = {".", "extra"};
  GameContext game = load_game_context(settings.game);
  settings.dlg_inputs = {{"OVR", "DLG"}, {"INKEY", "DLG"}, {"GONE", "DLG"}};
  // The whole argument is upper-cased before the split at its last dot, so "./gone.itm" is
  // reported as name "./GONE" and extension "ITM".
  settings.effect_inputs = {"here.spl", "empty.itm", "./here.spl", "./gone.itm"};
  settings.tlk_merge = {"ovr.tlk", "More.tlk", "gone.tlk"};
  // Dialogues come first, then effect inputs, then merged tables, each group in its own input
  // order.
  const std::vector<MissingResource> expected = {
      {"GONE", "DLG"}, {"EMPTY", "ITM"}, {"./GONE", "ITM"}, {"GONE", "TLK"}};
  const std::vector<MissingResource> missing = missing_input_resources(settings, game);
  EXPECT_EQ(missing, expected);

  // Each is looked up again, which says where it was looked for.
  testing::CapturedRun one =
      testing::capture_run([&] { report_missing_resources(game, {missing[0]}); });
  // With a single failed lookup its own exception is rethrown, hence the resource's name in the
  // failure rather than a count.
  EXPECT_EQ(one.output,
            "\nERROR locating resource:\nCannot read [./GONE.DLG]\nCannot read [extra/GONE.DLG]\n"
            "Cannot read [./override/GONE.DLG]\n"
            "Resource [GONE] [DLG] not found in KEY file:\n\t[./chitin.key]\n");
  EXPECT_EQ(one.failure, "Failure(\"resource GONE.DLG not found\")");
  testing::CapturedRun all = testing::capture_run([&] { report_missing_resources(game, missing); });
  // A failed lookup does not stop the loop: the table, last of the four, still prints its message.
  EXPECT_NE(all.output.find("ERROR: unknown resource extension [TLK]\n"), std::string::npos);
  EXPECT_EQ(all.failure, "Failure(\"cannot find 4 of the inputs named on the command line\")");
  EXPECT_EQ(testing::capture_run([&] { report_missing_resources(game, {}); }).failure, "");
}

TEST_F(MissingInputsTest, ReportNamesEachAndFails) {
  EXPECT_EQ(testing::capture_run([] { report_missing_inputs({}); }).failure, "");
  testing::CapturedRun one =
      testing::capture_run([] { report_missing_inputs({{"TRA file", "a.tra"}}); });
  EXPECT_EQ(one.output, "ERROR: cannot find the TRA file [a.tra]\n");
  EXPECT_EQ(one.failure, "Failure(\"cannot find a.tra\")");
  // The kind is free text copied into the message, so "dialogue" works although
  // missing_input_files never produces it.
  testing::CapturedRun two = testing::capture_run(
      [] { report_missing_inputs({{"D file", "a.d"}, {"dialogue", "B.DLG"}}); });
  EXPECT_EQ(two.output,
            "ERROR: cannot find the D file [a.d]\nERROR: cannot find the dialogue [B.DLG]\n");
  EXPECT_EQ(two.failure, "Failure(\"cannot find 2 of the inputs named on the command line\")");
}

}  // namespace
}  // namespace ulvas
