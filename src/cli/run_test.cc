/*
 * Checks the start-up helpers that turn the program name and the arguments into inputs: base name,
 * dash pieces, dispatch by extension, the choice of the set-up TP2, and the check of the TLK
 * output. The name and dispatch tests work on plain values. The others create real files and pass
 * relative names, so their fixture first makes a fresh directory the current one. Expected lists
 * spell out order as well as content, because the run processes its inputs from the front.
 */
#include "cli/run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/arch.h"
#include "base/failure.h"
#include "game/load.h"
#include "support/game_builder.h"
#include "support/platform.h"

namespace ulvas {
namespace {

TEST(BaseName, DirectoryCaseAndExtension) {
  struct Row {
    const char* path;
    const char* base;
  };
  // Only the last extension goes ("a.b.c" gives "A.B"), and a dot in a directory part does not
  // count as one ("dir.x/prog"). A drive prefix without a slash is removed too, and byte E9
  // becoming C9 shows that upper-casing reaches beyond ASCII.
  const Row rows[] = {
      {"C:\\Games\\Setup-MyMod.exe", "SETUP-MYMOD"},
      {"/usr/bin/ulvas", "ULVAS"},
      {"./setup-foo", "SETUP-FOO"},
      {"D:setup.exe", "SETUP"},
      {"a.b.c", "A.B"},
      {"noext", "NOEXT"},
      {"dir.x/prog", "PROG"},
      {"caf\xe9.exe", "CAF\xc9"},
      {"", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(program_base_name(row.path), row.base) << row.path;
}

TEST(DashPieces, SplitRule) {
  using V = std::vector<std::string>;
  EXPECT_EQ(dash_pieces("SETUP-MYMOD"), (V{"SETUP", "MYMOD"}));
  EXPECT_EQ(dash_pieces("-SETUP-A"), (V{"SETUP", "A"}));
  EXPECT_EQ(dash_pieces("SETUP-"), (V{"SETUP"}));
  EXPECT_EQ(dash_pieces("SETUP--A"), (V{"SETUP", "", "A"}));
  EXPECT_EQ(dash_pieces("A-B-C"), (V{"A", "B", "C"}));
  EXPECT_EQ(dash_pieces("SETUP"), (V{"SETUP"}));
  // An empty name has no pieces at all, not one empty piece.
  EXPECT_EQ(dash_pieces(""), V{});
}

TEST(Dispatch, ByExtension) {
  RunSettings s;
  for (const char* arg : {"a.d", "dir/b.dlg", "c.itm", "d.SPL", "e.eff", "x.tp", "y.TP2", "a.b.tra",
                          "z.TRA", "game.tlk", "B.D", "c.DlG"}) {
    EXPECT_TRUE(dispatch_argument(s, arg)) << arg;
  }
  // D and DLG arguments go in at the front, so "B.D", given after "a.d", comes first. D names keep
  // their case, while DLG names are upper-cased and split from their extension.
  EXPECT_EQ(s.d_inputs, (std::deque<std::string>{"B.D", "a.d"}));
  EXPECT_EQ(s.dlg_inputs, (std::deque<DlgInput>{{"C", "DLG"}, {"DIR/B", "DLG"}}));
  // Effect, TP2 and TRA arguments are appended instead, and keep their spelling.
  EXPECT_EQ(s.effect_inputs, (std::deque<std::string>{"c.itm", "d.SPL", "e.eff"}));
  EXPECT_EQ(s.tp2_inputs, (std::deque<std::string>{"x.tp", "y.TP2"}));
  EXPECT_EQ(s.tra_inputs, (std::vector<std::string>{"a.b.tra", "z.TRA"}));
  EXPECT_EQ(s.game.male_table_input, "game.tlk");
  // Only what follows the last dot of the file name decides: "a.d.bak" is not a D file, the dot of
  // "dir.d/file" belongs to the directory, and "a." has an empty extension.
  for (const char* arg : {"README", "", "a.txt", "a.d.bak", "dir.d/file", "a."}) {
    EXPECT_FALSE(dispatch_argument(s, arg)) << arg;
  }
}

TEST(Dispatch, GameScriptsByExtension) {
  RunSettings s;
  for (const char* arg : {"a.baf", "dir/B.BAF", "x.bcs", "mod/y.BcS"}) {
    EXPECT_TRUE(dispatch_argument(s, arg)) << arg;
  }
  EXPECT_EQ(s.baf_inputs, (std::deque<std::string>{"dir/B.BAF", "a.baf"}));
  EXPECT_EQ(s.bcs_inputs, (std::deque<DlgInput>{{"MOD/Y", "BCS"}, {"X", "BCS"}}));
  EXPECT_FALSE(decompiles_all_scripts(s));
  // The type matches in lower case and need not be first in the list.
  s.biff_types = {"ITM", "bcs"};
  EXPECT_TRUE(decompiles_all_scripts(s));
  s.biff_strings = {"Text"};  // a search of the scripts instead
  EXPECT_FALSE(decompiles_all_scripts(s));
}

// Runs a test inside a fresh current directory.
class InTempDir : public ::testing::Test {
 protected:
  void write(const std::string& name, const std::string& bytes) {
    testing::write_file_in(dir_.path(), name, bytes);
  }

  // Must stay declared before in_dir_, which is initialized from its path; members are destroyed
  // in reverse order, so in_dir_ also ends while dir_ still exists.
  testing::TempDir dir_;
  testing::ScopedCurrentDirectory in_dir_{dir_.path()};
};

using SetupTp2 = InTempDir;

TEST_F(SetupTp2, OwnNameFirst) {
  write("SETUP-FOO.TP2", "x");
  write("FOO.TP2", "x");
  std::deque<std::string> inputs{"later.tp2"};
  // Both candidates hold data, so this shows that the full base name wins over its second piece,
  // and that the choice goes ahead of inputs already listed.
  choose_setup_tp2("SETUP-FOO", inputs);
  EXPECT_EQ(inputs, (std::deque<std::string>{"SETUP-FOO.TP2", "later.tp2"}));
}

TEST_F(SetupTp2, SecondPieceNextFoundWhateverItsCase) {
  write("SETUP-FOO.TP2", "");  // empty: does not count
  write("foo.tp2", "x");
  std::deque<std::string> inputs;
  choose_setup_tp2("SETUP-FOO", inputs);
  // The entry is the name built from the upper-cased piece, not the spelling on disk.
  EXPECT_EQ(inputs, (std::deque<std::string>{"FOO.TP2"}));
}

TEST_F(SetupTp2, OtherwiseEveryTp2OfTheDirectoryLastListedFirst) {
  write("a.tp2", "x");
  // Empty, yet expected in the result: the directory scan does not apply the size test used for
  // the two named candidates.
  write("B.Tp2", "");
  write("c.tp", "x");
  write("readme.txt", "x");
  std::deque<std::string> inputs{"old.tp2"};
  choose_setup_tp2("SETUP-BAR", inputs);
  std::vector<std::string> listed;
  // Listing order depends on the platform, so the expected order is read from the same listing
  // rather than fixed here.
  for (const std::string& name : list_directory(".")) {
    if (name == "a.tp2" || name == "B.Tp2") listed.push_back(name);
  }
  // Stops the test before listed[1] could be read out of range.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(inputs, (std::deque<std::string>{listed[1], listed[0], "old.tp2"}));
}

TEST_F(SetupTp2, NoDashNoTp2) {
  std::deque<std::string> inputs;
  choose_setup_tp2("SETUP", inputs);
  EXPECT_TRUE(inputs.empty());
}

using WritableCheck = InTempDir;

TEST_F(WritableCheck, MissingOrEmptyOutputIsNotChecked) {
  RunState state;
  state.settings.tlk_out = "absent.tlk";
  check_tlk_out_writable(state);
  write("empty.tlk", "");
  state.settings.tlk_out = "empty.tlk";
  check_tlk_out_writable(state);
  // With no output named at all, the check also returns quietly.
  state.settings.tlk_out.reset();
  check_tlk_out_writable(state);
  EXPECT_FALSE(state.pause_at_exit);
}

TEST_F(WritableCheck, RegularWritableFilePasses) {
  write("dialog.tlk", "TLK");
  RunState state;
  state.settings.tlk_out = "DIALOG.TLK";  // found whatever its case
  check_tlk_out_writable(state);
  EXPECT_FALSE(state.pause_at_exit);
}

TEST_F(WritableCheck, DirectoryFailsAndPauses) {
  // Makes "sub" a directory by placing a file in it.
  write("sub/x", "x");
  RunState state;
  state.settings.tlk_out = "sub";
  try {
    check_tlk_out_writable(state);
    FAIL() << "a directory is not a regular file";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.text(), "Failure(\"sub is a not a regular file\")");
  }
  // The flag has to be set before the failure leaves the check, since the end sequence reads it
  // afterwards.
  EXPECT_TRUE(state.pause_at_exit);
}

TEST_F(WritableCheck, ReadOnlyFileFailsAndPauses) {
  if (test_platform::is_superuser()) GTEST_SKIP() << "root may write any file";
  write("ro.tlk", "TLK");
  change_mode("ro.tlk", 0444);
  RunState state;
  state.settings.tlk_out = "ro.tlk";
  EXPECT_THROW(check_tlk_out_writable(state), Failure);
  EXPECT_TRUE(state.pause_at_exit);
}

}  // namespace
}  // namespace ulvas
