/*
 * Checks the file round and the report in a temporary current directory, where the relative paths
 * of the settings resolve. The first test compares the complete list, and the second captures the
 * printed lines and the failure text for zero, one and two missing inputs. Neither needs a loaded
 * game.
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
  // Must stay declared after dir_: it is built from that path, and is destroyed before it.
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
  settings.tlk_merge = {"m.tlk"};
  // Matches x.d despite the case, so no "--traify source" entry is expected.
  settings.traify_source = "X.D";
  const std::vector<MissingInput> expected = {{"TP2 file", "gone.tp2"},
                                              {"D file", "dir/y.d"},
                                              {"TRA file", "no.tra"},
                                              {"string table", "m.tlk"}};
  // Vector equality also fixes the order of the entries.
  EXPECT_EQ(missing_input_files(settings), expected);
}

TEST_F(MissingInputsTest, ReportNamesEachAndFails) {
  // An empty list returns without failing, hence the empty failure text.
  EXPECT_EQ(testing::capture_run([] { report_missing_inputs({}); }).failure, "");
  testing::CapturedRun one =
      testing::capture_run([] { report_missing_inputs({{"TRA file", "a.tra"}}); });
  EXPECT_EQ(one.output, "ERROR: cannot find the TRA file [a.tra]\n");
  EXPECT_EQ(one.failure, "Failure(\"cannot find a.tra\")");
  testing::CapturedRun two = testing::capture_run(
      [] { report_missing_inputs({{"D file", "a.d"}, {"dialogue", "B.DLG"}}); });
  EXPECT_EQ(two.output,
            "ERROR: cannot find the D file [a.d]\nERROR: cannot find the dialogue [B.DLG]\n");
  EXPECT_EQ(two.failure, "Failure(\"cannot find 2 of the inputs named on the command line\")");
}

}  // namespace
}  // namespace ulvas
