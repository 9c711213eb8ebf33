/*
 * Checks the copy actions at three levels: the text helpers, single patches on contents held in
 * memory, and whole copy actions that write real files in the working directory. PatchTest builds
 * a game and a context, CopyTest adds an open backup record to that, and CopyExistingTest has a
 * separate set-up because its game needs resources of its own. Many tests call new_log once to
 * drop earlier output and again after the action to get what it printed. Set-up order matters:
 * strings and resources go into the builder before load, and the record is started before a copy
 * writes.
 */
#include "install/tp_copy.h"

#include <gtest/gtest.h>

#include <set>

#include "base/fields.h"
#include "base/var.h"
#include "install/tp_test_support.h"
#include "install/tp_uninstall.h"

namespace ulvas {
namespace {

using testing::InstallFixture;
using testing::read_file_or_empty;
using testing::write_file_in;

// The first and third fields get the same text and the other two stay empty, so both text fields
// agree.
LocalString literal(const std::string& text) { return LocalString{text, "", text, ""}; }

TEST(ScriptBody, CutsBetweenTheFirstLineAndTheLastSCLine) {
  struct Case {
    std::string text;
    std::optional<std::string> body;  // none: not a script
  };
  // The character before the final SC is cut off with it, so there must be one after the first
  // line. In "SC\nSC\n" the body would begin at offset 3 and end at offset 2, which makes it no
  // script, while the blank line in "SC\n\nSC\n" supplies that character and leaves an empty body.
  // The search for SC respects case, as the last row shows.
  const Case cases[] = {
      {"", std::string()},
      {"SC\nIF\nTrue()\nEND\nSC\n", std::string("IF\nTrue()\nEND")},
      {"SC\n\nSC\n", std::string()},
      // The body ends before the character preceding the last S.
      {"SC\r\nA\r\nSC\r\n", std::string("A\r")},
      {"SC\nSC\n", std::nullopt},
      {"no newline SC", std::nullopt},
      {"sc\nlower case only\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.body) {
      EXPECT_EQ(script_body(c.text), *c.body);
    } else {
      // Caught by hand because EXPECT_THROW would check only the type, and the text of the failure
      // matters here too. ADD_FAILURE covers the case where the call returns normally.
      try {
        script_body(c.text);
        ADD_FAILURE() << "expected a failure";
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.text(), "Failure(\"not a BCS script\")");
      }
    }
  }
}

TEST(SymbolicLocations, TableHasItsEntriesAndAliases) {
  const auto& table = symbolic_locations();
  EXPECT_EQ(table.size(), 82u);
  // A set folds repeated names together, so a set as large as the table proves that no name occurs
  // twice.
  std::set<std::string> names;
  for (const auto& entry : table) names.insert(entry.first);
  EXPECT_EQ(names.size(), 82u);
  // Each pair is two names for one offset. Comparing through resolve_location also proves that
  // both names are known, since an unknown one would throw.
  const std::pair<const char*, const char*> aliases[] = {{"BIO", "EXISTANCE5"},
                                                         {"HIDDEN_IN_SHADOWS", "EXISTANCE1"},
                                                         {"SPELL_DISRUPTED", "EXISTANCE2"},
                                                         {"SET_A_TRAP", "EXISTANCE3"},
                                                         {"STORE_NAME", "NAME2"}};
  for (const auto& [a, b] : aliases) EXPECT_EQ(resolve_location(a), resolve_location(b)) << a;
  // RESPONSE_TO_COMPLIMENT3 is known, but this neighbour must stay out of the table, so that using
  // it ends in the unknown-location failure.
  EXPECT_FALSE(names.count("RESPONSE_TO_COMPLIMENT1"));
}

TEST(SymbolicLocations, ResolvesNamesExactlyAndNumbers) {
  InstallFixture fixture;
  EXPECT_EQ(resolve_location("INITIAL_MEETING"), 0xa4);
  EXPECT_EQ(resolve_location("UNIDENTIFIED_DESC"), 0x50);
  EXPECT_EQ(resolve_location("RESPONSE_TO_COMPLIMENT3"), 0x188);
  EXPECT_EQ(resolve_location("0x10"), 16);
  EXPECT_EQ(resolve_location("12"), 12);
  // Drops earlier output, so that the report can be expected at the very start of the log.
  fixture.new_log();
  EXPECT_THROW(resolve_location("initial_meeting"), Failure);
  std::string log = fixture.new_log();
  // With position 0, rfind can match only at the start of the text, which makes this a "starts
  // with" check that does not search the whole log.
  EXPECT_EQ(log.rfind("ERROR: unknown symbolic patch location [initial_meeting]\n", 0), 0u);
  EXPECT_NE(log.find("\tKnown symbolic location [INITIAL_MEETING] means 0xa4\n"),
            std::string::npos);
  size_t lines = 0;
  // Counts the report lines. The ++at steps past the match just found; without it find would
  // return the same offset forever. The total has to equal the table size, one line for each
  // location.
  for (size_t at = 0; (at = log.find("\tKnown symbolic location [", at)) != std::string::npos;
       ++at) {
    ++lines;
  }
  EXPECT_EQ(lines, 82u);
}

// Gives the patch tests a loaded game and a context whose tp2 points at tp_. The context is
// declared after fixture_ and tp_, so it is destroyed before the objects it was built from.
class PatchTest : public ::testing::Test {
 protected:
  PatchTest() {
    // Added before load so that the game's string table already holds it. The number is kept to
    // check that a SAY of the same text uses the existing entry.
    existing_ = fixture_.builder().add_string("Existing text");
    fixture_.load();
    make_directory("override", 0777);
    tp_.backup = "backup";
    // The context needs a loaded game, and loading happens in this constructor's body, too late
    // for a member initialiser. That is why context_ is an optional filled here.
    context_.emplace(fixture_.game(), fixture_.installer(),
                     testing::test_callbacks(fixture_.compiler()));
    context_->tp2 = &tp_;
  }

  // Takes the contents by value, so a test can patch the same string several times and each patch
  // starts from the unchanged original.
  std::string patch(std::string contents, const Tp2Patch& p) {
    return apply_patch(*context_, std::move(contents), p);
  }

  InstallFixture fixture_;
  Tp2File tp_;
  std::optional<TpContext> context_;
  int32_t existing_ = 0;
};

// Runs each byte-level patch against contents of a few bytes, where the first offset that no
// longer fits is easy to see. A row without a result expects a Failure.
TEST_F(PatchTest, BytePatchesWriteAndCheckTheirRanges) {
  using P = Tp2Patch;
  struct Case {
    const char* name;
    std::string contents;
    Tp2Patch patch;
    std::optional<std::string> result;  // none: the patch fails
  };
  const std::string four(4, 'x');
  // A write must fit entirely: in four bytes a short fits at 2 (2 + 2 = 4) but not at 3. An insert
  // may also stand at the very end, where it appends. A byte takes 0 to 255 only, while a short
  // keeps the low 16 bits: 65537 is 0x10001, so 0x0001 is stored, low byte first, as 01 00.
  // Results that hold a zero byte are built with an explicit length, because a plain literal would
  // end at the first zero.
  const Case cases[] = {
      {"byte", four, P::WriteByte{"1", "0x41"}, std::string("xAxx")},
      {"byte 255", four, P::WriteByte{"0", "255"}, std::string("\xffxxx")},
      {"byte 256", four, P::WriteByte{"0", "256"}, std::nullopt},
      {"byte negative", four, P::WriteByte{"0", "-1"}, std::nullopt},
      {"byte past end", four, P::WriteByte{"4", "1"}, std::nullopt},
      {"byte negative offset", four, P::WriteByte{"-1", "1"}, std::nullopt},
      {"byte not a number", four, P::WriteByte{"0", "ten"}, std::nullopt},
      {"short low 16 bits", four, P::WriteShort{"0", "65537"}, std::string("\x01\x00xx", 4)},
      {"short at end", four, P::WriteShort{"2", "0x4142"}, std::string("xxBA")},
      {"short past end", four, P::WriteShort{"3", "1"}, std::nullopt},
      {"long all bits", four, P::WriteLong{"0", "4294967295"}, std::string("\xff\xff\xff\xff")},
      {"long negative", four, P::WriteLong{"0", "-2"}, std::string("\xfe\xff\xff\xff")},
      {"long past end", four, P::WriteLong{"1", "0"}, std::nullopt},
      {"long symbolic past end", four, P::WriteLong{"NAME1", "0"}, std::nullopt},
      {"ascii", four, P::WriteAscii{"1", "AB"}, std::string("xABx")},
      {"ascii no terminator", four, P::WriteAscii{"0", ""}, four},
      {"ascii past end", four, P::WriteAscii{"3", "AB"}, std::nullopt},
      {"insert at end", "ab", P::InsertBytes{2, 3}, std::string("ab\0\0\0", 5)},
      {"insert inside", "ab", P::InsertBytes{1, 1}, std::string("a\0b", 3)},
      {"insert past end", "ab", P::InsertBytes{3, 1}, std::nullopt},
      {"insert negative count", "ab", P::InsertBytes{0, -1}, std::nullopt},
      {"delete", "abcd", P::DeleteBytes{1, 2}, std::string("ad")},
      {"delete to end", "abcd", P::DeleteBytes{2, 2}, std::string("ab")},
      {"delete past end", "abcd", P::DeleteBytes{3, 2}, std::nullopt},
      {"delete negative count", "abcd", P::DeleteBytes{1, -1}, std::nullopt},
      {"textually", "a-b-a", P::ReplaceTextually{"a", "[\\0]"}, std::string("[a]-b-[a]")},
      {"textually literal search", "a.b", P::ReplaceTextually{".", "!"}, std::string("a!b")},
      {"textually double backslash", "x", P::ReplaceTextually{"x", "\\\\"}, std::string("\\")},
      {"textually empty search", "ab", P::ReplaceTextually{"", "!"}, std::string("ab")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.result) {
      EXPECT_EQ(patch(c.contents, c.patch), *c.result);
    } else {
      EXPECT_THROW(patch(c.contents, c.patch), Failure);
    }
  }
}

TEST_F(PatchTest, ValuesUseVariables) {
  fixture_.installer().variables.set("PATCH_TEST_KIT", "7");
  EXPECT_EQ(patch("xx", Tp2Patch::WriteByte{"1", "%PATCH_TEST_KIT%"}), std::string("x\x07"));
  // Only the upper-case ID is replaced, which shows that the search respects case. The variable is
  // expanded in the replacement text.
  EXPECT_EQ(patch("id=ID", Tp2Patch::ReplaceTextually{"ID", "%PATCH_TEST_KIT%"}), "id=7");
  // WRITE_ASCII writes its text as written.
  EXPECT_EQ(patch(std::string(16, '.'), Tp2Patch::WriteAscii{"0", "%PATCH_TEST_KIT%"}),
            "%PATCH_TEST_KIT%");
}

TEST_F(PatchTest, SayAndReplaceWriteStringReferences) {
  // Large enough for the four bytes at 0xa4, the offset of INITIAL_MEETING.
  std::string cre(0x200, '\0');
  std::string said = patch(cre, Tp2Patch::Say{"INITIAL_MEETING", literal("Existing text")});
  EXPECT_EQ(read_i32_at(said, 0xa4), existing_);
  EXPECT_EQ(said.substr(0, 0xa4), cre.substr(0, 0xa4));

  // Read before the patch, because resolving a new text takes this number and moves the counter
  // on.
  int32_t next = fixture_.compiler().translations.strings().next_number();
  std::string added = patch(cre, Tp2Patch::Say{"0x10", literal("A brand new text")});
  EXPECT_EQ(read_i32_at(added, 16), next);
  // One added string in total: the new text. The earlier SAY of "Existing text" must have found
  // the game's own entry, or the count would be 2.
  EXPECT_EQ(fixture_.compiler().translations.strings().size(), 1u);

  // REPLACE writes the reference as decimal digits at every match, so the contents may change
  // length, whereas SAY overwrites four bytes in place.
  EXPECT_EQ(patch("a NAME b NAME", Tp2Patch::Replace{"NAME", StringRef{42}}), "a 42 b 42");

  // A translation with no definition cannot be resolved.
  fixture_.new_log();
  try {
    patch(cre, Tp2Patch::Say{"0", TransRef{99}});
    ADD_FAILURE() << "expected a failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.text(), "Failure(\"resolve\")");
  }
  EXPECT_NE(fixture_.new_log().find("ERROR: cannot resolve SAY patch\n"), std::string::npos);
  EXPECT_THROW(patch(cre, Tp2Patch::Replace{"x", TransRef{99}}), Failure);
  EXPECT_NE(fixture_.new_log().find("ERROR: cannot resolve REPLACE patch\n"), std::string::npos);
  // SAY past the end of the file.
  EXPECT_THROW(patch("abc", Tp2Patch::Say{"0", StringRef{1}}), Failure);
}

TEST_F(PatchTest, ReplaceBcsBlock) {
  // The patch reads both blocks from files and compares only their bodies, without the SC lines.
  // The body of old.baf is "IF\n  A()\nEND", which can therefore match in the middle of a longer
  // script.
  write_file_in(".", "old.baf", "SC\nIF\n  A()\nEND\nSC\n");
  write_file_in(".", "new.baf", "SC\nIF\n  B()\nEND\nSC\n");
  write_file_in(".", "empty.baf", "SC\n\nSC\n");
  write_file_in(".", "bad.baf", "no script here");
  // The A() block stands on both sides of the C() block, so the first check proves that every
  // match is replaced and that the text between is kept.
  const std::string script = "SC\nIF\n  A()\nEND\nIF\n  C()\nEND\nIF\n  A()\nEND\nSC\n";
  EXPECT_EQ(patch(script, Tp2Patch::ReplaceBcsBlock{"old.baf", "new.baf"}),
            "SC\nIF\n  B()\nEND\nIF\n  C()\nEND\nIF\n  B()\nEND\nSC\n");

  fixture_.new_log();
  // A block that is not found is only a warning, and the contents come back unchanged.
  EXPECT_EQ(patch(script, Tp2Patch::ReplaceBcsBlock{"new.baf", "old.baf"}), script);
  EXPECT_NE(fixture_.new_log().find("WARNING: cannot find block matching [new.baf]\n"),
            std::string::npos);
  // An empty old block matches nowhere rather than everywhere.
  EXPECT_EQ(patch(script, Tp2Patch::ReplaceBcsBlock{"empty.baf", "new.baf"}), script);

  // Unlike a block without a match, a file that is not a script or that does not exist fails the
  // patch.
  EXPECT_THROW(patch(script, Tp2Patch::ReplaceBcsBlock{"bad.baf", "new.baf"}), Failure);
  EXPECT_NE(fixture_.new_log().find("ERROR: not a BCS script\n"), std::string::npos);
  EXPECT_THROW(patch(script, Tp2Patch::ReplaceBcsBlock{"missing.baf", "new.baf"}), Failure);
}

class CopyTest : public PatchTest {
 protected:
  CopyTest() {
    make_directory("backup", 0777);
    // Opens the record of component 0 in backup/0. It has to be open before the first copy, so
    // that the files written are recorded and old ones backed up.
    fixture_.installer().record.start("backup", 0);
  }
  // Closes the record while fixture_ still exists, since members of the base class are destroyed
  // after this body. One test has closed it by then, so close must accept a second call.
  ~CopyTest() override { fixture_.installer().record.close(); }

  void copy(Tp2Action::Copy action) { run_copy_action(*context_, action); }
  // Reads the file while the record is still open, so the checks rely on each path reaching the
  // disk as soon as it is recorded.
  std::string record() { return read_file_or_empty("backup/0/UNINSTALL.0"); }
};

TEST_F(CopyTest, CopiesFilesAndDirectoriesWithBackups) {
  write_file_in(".", "mod/a.itm", "AAAA");
  write_file_in(".", "mod/dir/one.itm", "1");
  write_file_in(".", "mod/dir/two.spl", "22");
  write_file_in(".", "mod/dir/sub/three.itm", "333");
  write_file_in(".", "override/a.itm", "old");
  // Drops remembered directory contents, so that the expansion of mod/dir sees the files just
  // created.
  forget_directory_listings();

  fixture_.new_log();
  Tp2Action::Copy action;
  action.pairs = {{"mod/a.itm", "override"}, {"mod/dir", "override"}};
  copy(action);
  std::string log = fixture_.new_log();
  // The count is of the pairs as written in the action, before directories are expanded: 2 here,
  // although three files get written.
  EXPECT_EQ(log.rfind("Copying 2 file(s) ...\n", 0), 0u);
  EXPECT_NE(log.find("Copied [mod/a.itm] to [override/a.itm]\n"), std::string::npos);
  EXPECT_NE(log.find("Copied [mod/dir/one.itm] to [override/one.itm]\n"), std::string::npos);
  EXPECT_EQ(read_file_or_empty("override/a.itm"), "AAAA");
  EXPECT_EQ(read_file_or_empty("override/one.itm"), "1");
  EXPECT_EQ(read_file_or_empty("override/two.spl"), "22");
  // A source directory gives only its direct files. What lies in sub is not copied, and no such
  // directory is made in the target.
  EXPECT_FALSE(size_of_file("override/three.itm") > 0);
  EXPECT_FALSE(directory_exists("override/sub"));

  // Every written file is recorded; the one that existed is backed up.
  std::string rec = record();
  EXPECT_NE(rec.find("override/a.itm\n"), std::string::npos);
  EXPECT_NE(rec.find("override/one.itm\n"), std::string::npos);
  EXPECT_NE(rec.find("override/two.spl\n"), std::string::npos);
  // The old contents are kept in the component's own backup folder under the plain file name.
  EXPECT_EQ(read_file_or_empty("backup/0/a.itm"), "old");
}

// A directory written with or without a final separator names the same
// files, so that a file is recorded once and its removal restores the game's
// own contents rather than the component's first write.
TEST_F(CopyTest, DirectoriesWithAFinalSeparatorNameTheSameFiles) {
  write_file_in(".", "mod/x1/aa.itm", "first");
  write_file_in(".", "mod/x2/aa.itm", "second");
  write_file_in(".", "mod/dir/one.itm", "1");
  write_file_in(".", "override/aa.itm", "orig");
  forget_directory_listings();

  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    Pairs pairs;
    Pairs expanded;
  };
  // The separator that was written is kept, not normalised: "mod/dir\\" with "override\\" gives
  // backslashes in both names. A slash is added only where none stood at the end.
  const Case cases[] = {
      {{{"mod/dir/", "override/"}}, {{"mod/dir/one.itm", "override/one.itm"}}},
      {{{"mod/dir\\", "override\\"}}, {{"mod/dir\\one.itm", "override\\one.itm"}}},
      {{{"mod/dir", "override"}}, {{"mod/dir/one.itm", "override/one.itm"}}},
  };
  for (const Case& c : cases) {
    Tp2Action::Copy action;
    action.pairs = c.pairs;
    EXPECT_EQ(expand_copy_pairs(*context_, action), c.expanded) << c.pairs[0].first;
  }

  fixture_.new_log();
  Tp2Action::Copy with_separator;
  with_separator.pairs = {{"mod/x1/aa.itm", "override/"}};
  copy(with_separator);
  Tp2Action::Copy without;
  without.pairs = {{"mod/x2/aa.itm", "override"}};
  copy(without);
  EXPECT_NE(fixture_.new_log().find("Copied [mod/x1/aa.itm] to [override/aa.itm]\n"),
            std::string::npos);
  EXPECT_EQ(read_file_or_empty("override/aa.itm"), "second");
  // Two copies wrote the same target, yet it is listed once. Exact equality matters here, as a
  // second line such as "override//aa.itm" would slip past a find.
  EXPECT_EQ(record(), "override/aa.itm\n");

  // The removal works from the record on disk, so the record is closed first. The component is
  // added because tp_ has had none so far and number 0 has to name one.
  fixture_.installer().record.close();
  Tp2Component part;
  part.name = literal("Part");
  tp_.components.push_back(std::move(part));
  remove_from_backup(tp_, "mod.tp2", 0, false);
  EXPECT_EQ(read_file_or_empty("override/aa.itm"), "orig");
}

TEST_F(CopyTest, DestinationThatIsNotADirectoryIsTheTarget) {
  write_file_in(".", "mod/a.itm", "AAAA");
  Tp2Action::Copy action;
  // The last part names no existing directory, so the text is taken as the full target path. The
  // source name a.itm plays no part in it.
  action.pairs = {{"mod/a.itm", "override/renamed.itm"}};
  action.patches = {Tp2Patch::WriteAscii{"0", "Z"}};
  copy(action);
  EXPECT_EQ(read_file_or_empty("override/renamed.itm"), "ZAAA");
}

TEST_F(CopyTest, FailingPatchWritesNothingAndIsReported) {
  write_file_in(".", "mod/a.itm", "AAAA");
  fixture_.new_log();
  Tp2Action::Copy action;
  action.pairs = {{"mod/a.itm", "override"}};
  // The first patch fits, but the second needs bytes 2 to 5 of a four-byte file. The target must
  // therefore not be written until the last patch has succeeded.
  action.patches = {Tp2Patch::WriteByte{"0", "1"}, Tp2Patch::WriteLong{"2", "1"}};
  EXPECT_THROW(copy(action), Failure);
  // The report names the destination as the action gives it, without the file name that a
  // successful copy shows.
  EXPECT_NE(fixture_.new_log().find("ERROR: [mod/a.itm] -> [override] Patching Failed (COPY) ("),
            std::string::npos);
  EXPECT_FALSE(size_of_file("override/a.itm") > 0);
}

TEST_F(CopyTest, UnreadableSourceAndUnwritableTargetFail) {
  Tp2Action::Copy missing;
  missing.pairs = {{"mod/none.itm", "override"}};
  EXPECT_THROW(copy(missing), Failure);

  write_file_in(".", "mod/a.itm", "AAAA");
  Tp2Action::Copy unwritable;
  unwritable.pairs = {{"mod/a.itm", "no-such-dir/a.itm"}};
  EXPECT_THROW(copy(unwritable), Failure);
}

// Sets up a game with resources of its own and an open record for component 0, so that copies can
// take their source from the game instead of a mod folder.
class CopyExistingTest : public ::testing::Test {
 protected:
  CopyExistingTest() {
    // Each entry serves a check: SW2H01 exists in the game and in the override directory with
    // different contents, XSW1H holds the pattern but does not begin with it, and SW1H01 exists
    // under two extensions.
    auto& b = fixture_.builder();
    b.add_resource("SW1H01", "ITM", "sword one");
    b.add_resource("SW1H20", "ITM", "sword twenty");
    b.add_resource("SW2H01", "ITM", "two-handed");
    b.add_resource("XSW1H", "ITM", "not a prefix match");
    b.add_resource("SW1H01", "SPL", "spell");
    b.add_override("SW2H01.ITM", "override copy");
    fixture_.load();
    tp_.backup = "backup";
    context_.emplace(fixture_.game(), fixture_.installer(),
                     testing::test_callbacks(fixture_.compiler()));
    context_->tp2 = &tp_;
    make_directory("backup", 0777);
    fixture_.installer().record.start("backup", 0);
  }
  ~CopyExistingTest() override { fixture_.installer().record.close(); }

  void copy(Tp2Action::Copy action) { run_copy_action(*context_, action); }

  InstallFixture fixture_;
  Tp2File tp_;
  std::optional<TpContext> context_;
};

TEST_F(CopyExistingTest, CopiesGameResourcesOverrideFirst) {
  Tp2Action::Copy action;
  action.existing = true;
  action.pairs = {{"SW1H01.ITM", "override"}, {"SW2H01.ITM", "override/copy.itm"}};
  copy(action);
  EXPECT_EQ(read_file_or_empty("override/SW1H01.ITM"), "sword one");
  EXPECT_EQ(read_file_or_empty("override/copy.itm"), "override copy");

  Tp2Action::Copy missing;
  missing.existing = true;
  missing.pairs = {{"NONE.ITM", "override"}};
  EXPECT_THROW(copy(missing), Failure);
}

TEST_F(CopyExistingTest, RegexpCopiesEveryResourceWhoseNameBeginsWithAMatch) {
  Tp2Action::Copy action;
  action.existing = true;
  action.regexp = true;
  // The pattern is in lower case and the resource names are in upper case, so the match must
  // ignore case.
  action.pairs = {{"sw1h", "override"}};
  fixture_.new_log();
  copy(action);
  EXPECT_EQ(read_file_or_empty("override/SW1H01.ITM"), "sword one");
  EXPECT_EQ(read_file_or_empty("override/SW1H20.ITM"), "sword twenty");
  EXPECT_EQ(read_file_or_empty("override/SW1H01.SPL"), "spell");
  EXPECT_FALSE(size_of_file("override/XSW1H.ITM") > 0);
  // The pairs of a pattern come in the reverse of the index order.
  std::string log = fixture_.new_log();
  size_t twenty = log.find("Copied [SW1H20.ITM]");
  size_t one = log.find("Copied [SW1H01.ITM]");
  // Both positions are checked first because npos is the largest size_t: a missing SW1H01 line
  // would otherwise still count as coming after SW1H20.
  ASSERT_NE(twenty, std::string::npos);
  ASSERT_NE(one, std::string::npos);
  EXPECT_LT(twenty, one);

  // A directory with a final separator gives the same targets; an empty one
  // is the current directory, never the root.
  using Target = std::pair<std::string, std::string>;
  for (const auto& [directory, target] :
       {Target{"override/", "override/SW1H01.SPL"}, Target{"", "SW1H01.SPL"}}) {
    Tp2Action::Copy expanded = action;
    expanded.pairs = {{"sw1h", directory}};
    auto pairs = expand_copy_pairs(*context_, expanded);
    ASSERT_FALSE(pairs.empty());
    // SW1H01.SPL was the last matching resource added to the builder, so in reversed order it
    // comes first.
    EXPECT_EQ(pairs.front(), std::make_pair(std::string("SW1H01.SPL"), target)) << directory;
  }

  // A pattern that matches nothing keeps its pair, which then fails.
  Tp2Action::Copy none;
  none.existing = true;
  none.regexp = true;
  none.pairs = {{"QQQ", "override"}};
  EXPECT_THROW(copy(none), Failure);
}

// A condition that does not hold is no failure: copy returns normally, nothing is written, and the
// reason goes to the log.
TEST_F(CopyExistingTest, ConditionsStopTheCopyQuietly) {
  struct Case {
    const char* name;
    CopyCondition condition;
    bool copied;
    const char* message;
  };
  // The source is "sword one", 9 bytes long. "one" is found and "ONE" is not, so the search
  // respects case.
  const Case cases[] = {
      {"if holds", CopyCondition::If{"one"}, true, ""},
      {"if fails", CopyCondition::If{"ONE"}, false,
       "Not copying [SW1H01.ITM] to [override] because it does NOT contain [ONE]\n"},
      {"unless holds", CopyCondition::Unless{"two"}, true, ""},
      {"unless fails", CopyCondition::Unless{"sword"}, false,
       "Not copying [SW1H01.ITM] to [override] because it DOES contain [sword]\n"},
      {"size holds", CopyCondition::IfSizeIs{9}, true, ""},
      {"size fails", CopyCondition::IfSizeIs{8}, false,
       "Not copying [SW1H01.ITM] to [override] because size is 9, NOT 8\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier case may have left its copy here. It would make a stopped copy look as if it had
    // been written.
    if (size_of_file("override/SW1H01.ITM") > 0) remove_file("override/SW1H01.ITM");
    Tp2Action::Copy action;
    action.existing = true;
    action.pairs = {{"SW1H01.ITM", "override"}};
    action.conditions = {c.condition};
    fixture_.new_log();
    copy(action);
    EXPECT_EQ(size_of_file("override/SW1H01.ITM") > 0, c.copied);
    if (!c.copied) {
      EXPECT_NE(fixture_.new_log().find(c.message), std::string::npos);
    }
  }
}

TEST_F(CopyExistingTest, AllowedMissingResourceReadsAsEmpty) {
  fixture_.game().settings.may_be_missing_names = {"GONE.ITM"};
  Tp2Action::Copy action;
  action.existing = true;
  action.pairs = {{"GONE.ITM", "override"}};
  // The size condition holds only if the missing resource was read as zero bytes, so it checks the
  // reading as well as the writing.
  action.conditions = {CopyCondition::IfSizeIs{0}};
  copy(action);
  FileInfo info;
  // The existence check is needed because the target is empty: the size test used elsewhere could
  // not tell it from a file that was never written.
  ASSERT_TRUE(file_info("override/GONE.ITM", &info));
  EXPECT_EQ(info.size, 0);
}

}  // namespace
}  // namespace ulvas
