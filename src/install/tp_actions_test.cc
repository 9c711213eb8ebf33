/*
 * Runs short TP2 scripts against a small game built on disk and compares the failure text, the
 * output, the log and the game's string tables with what is expected. A test first fills builder_
 * with strings and files, then calls load_game, and only after that runs actions; translations go
 * into compiler_ before the run that needs them. Strings are numbered from 0 in the order they are
 * added. The game, the context and the translations last for the whole test, so a later run sees
 * what an earlier one changed.
 */
#include "install/tp_actions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "base/disk_real.h"
#include "base/var.h"
#include "dialogue/dlg.h"
#include "install/action_test_support.h"

namespace ulvas {
namespace {

// The disk the calls of these tests go through.
RealDisk real_disk;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::CapturedRun;

// The text goes into the first and the third field, so both forms of the string read the same.
LocalString literal(std::string text) { return LocalString{text, "", text, ""}; }

class ActionsTest : public testing::ActionTest {};

// ---- STRING_SET -----------------------------------------------------------

TEST_F(ActionsTest, StringSetTargetsANumberOrEveryEqualText) {
  builder_.add_string("zero");
  builder_.add_string("Old");      // 1
  builder_.add_string("other");    // 2
  builder_.add_string("Old");      // 3
  builder_.add_string("old");      // 4: another text (case matters)
  // Entry 7 holds the text "12" while entry 12 exists as well, so the target "12" could mean
  // either one. The number has to win.
  for (int i = 5; i <= 12; ++i) builder_.add_string(i == 7 ? "12" : "filler");
  load_game();
  EXPECT_THAT(string_set_targets(game_, "Old"), ElementsAre(3, 1));
  EXPECT_THAT(string_set_targets(game_, "12"), ElementsAre(12));
  // Hexadecimal digits count as integer text too: "0x2" is entry 2, not a search for that text.
  EXPECT_THAT(string_set_targets(game_, "0x2"), ElementsAre(2));
  EXPECT_TRUE(string_set_targets(game_, "Missing").empty());

  // The first action has a text with a sound and a separate female text; the second has one text
  // only and targets a number.
  CapturedRun r = run("STRING_SET ~Old~ ~New~ [SND] ~Neu~ STRING_SET ~12~ ~Twelve~");
  ASSERT_EQ(r.failure, "") << r.output;
  // The entries change in the order string_set_targets returns them, so 3 comes before 1.
  EXPECT_THAT(r.output, HasSubstr("Changing string #3\nChanging string #1\n"));
  EXPECT_THAT(r.output, HasSubstr("Changing string #12\n"));
  for (int ref : {1, 3}) {
    // The sound SND belongs to the male text and must not reach the female entry.
    EXPECT_EQ(game_.male_table[ref], (StringEntry{7, "SND", 0, 0, "New"}));
    EXPECT_EQ((*game_.female_table)[ref], (StringEntry{7, "", 0, 0, "Neu"}));
  }
  EXPECT_EQ(game_.male_table[12].text, "Twelve");
  // Had "12" been looked up as text, this entry would now read "Twelve".
  EXPECT_EQ(game_.male_table[7].text, "12");
  EXPECT_EQ(game_.male_table[4].text, "old");
  EXPECT_TRUE(game_.male_modified);
}

TEST_F(ActionsTest, StringSetFollowsTranslationsAndRefusesStringNumbers) {
  builder_.add_string("zero");
  builder_.add_string("one");
  load_game();
  // @1 leads to @2 and from there to a text, while @3 leads to a string number, which STRING_SET
  // refuses.
  compiler_.translations.add({{1, TransRef{2}}, {2, literal("Translated")}, {3, StringRef{0}}});
  CapturedRun r = run("STRING_SET ~1~ @1");
  ASSERT_EQ(r.failure, "") << r.output;
  EXPECT_EQ(game_.male_table[1].text, "Translated");

  // The third case shows that the refusal is decided after the translation is followed: @3 ends at
  // string 0 and fails just as #0 does. In the last case the table has two entries, so 0 and 1 are
  // valid; the upper bound in the message is the count, and 2 itself is out of range.
  struct Case {
    std::string action;
    std::string failure;
    std::string message;
  } cases[] = {
      {"STRING_SET ~Nothing~ ~x~", "Failure(\"ERROR: STRING_SET\")",
       "ERROR: Cannot find string [Nothing]\n"},
      {"STRING_SET ~1~ #0", "Failure(\"SET_STRING does not allow #strrefs\")", ""},
      {"STRING_SET ~1~ @3", "Failure(\"SET_STRING does not allow #strrefs\")", ""},
      {"STRING_SET ~1~ @9", "Not_found", "ERROR: No translation provided for @9\n"},
      {"STRING_SET ~2~ ~x~", "Failure(\"SET_STRING out of range\")",
       "SET_STRING 2 out of range 0 -- 2\n"},
  };
  for (const Case& c : cases) {
    r = run(c.action);
    EXPECT_EQ(r.failure, c.failure) << c.action;
    EXPECT_THAT(r.output, HasSubstr(c.message)) << c.action;
  }
  // Still the text of the first run, so no failing case wrote to the entry before it gave up.
  EXPECT_EQ(game_.male_table[1].text, "Translated");
}

TEST_F(ActionsTest, StringSetStopsAtACircularTranslation) {
  builder_.add_string("zero");
  load_game();
  // The two translations name each other. Following them has to end in a failure instead of
  // running forever, and before entry 0 is written.
  compiler_.translations.add({{1, TransRef{2}}, {2, TransRef{1}}});
  CapturedRun r = run("STRING_SET ~0~ @1");
  EXPECT_THAT(r.failure, HasSubstr("circular"));
  EXPECT_EQ(game_.male_table[0].text, "zero");
}

TEST_F(ActionsTest, StringChangesOfAComponentAreRecordedToBePutBack) {
  builder_.add_string("zero", "SND0", "zero f");
  builder_.add_string("one");
  load_game();
  run("STRING_SET ~0~ ~first~");  // outside a component: nothing recorded
  // These copies hold the state at the start of the component, so the replay below must bring back
  // "first" and not the "zero" the game was loaded with.
  StringTable after_first = game_.male_table;
  StringTable female_after_first = *game_.female_table;
  ComponentTransaction transaction(real_disk, "backup/0", 0, {});
  context_->transaction = &transaction;
  // Entry 0 is changed twice and entry 1 once between, which makes the order of the replay matter.
  // FAIL only ends the run: the entries keep their new texts until the record is replayed.
  CapturedRun r = run("STRING_SET ~0~ ~second~ STRING_SET ~1~ ~x~ STRING_SET ~0~ ~third~ FAIL ~no~");
  // The context outlives the local transaction, so it must not keep the pointer.
  context_->transaction = nullptr;
  EXPECT_EQ(r.failure, "Failure(\"no\")");
  EXPECT_EQ(game_.male_table[0].text, "third");
  // Each change has its own record of the text just before it: "first" for entry 0, "one" for
  // entry 1, then "second" for entry 0.
  ASSERT_EQ(transaction.replaced_strings().size(), 3u);
  EXPECT_EQ(transaction.replaced_strings()[0].male.text, "first");
  EXPECT_EQ(transaction.replaced_strings()[2].male.text, "second");
  transaction.close();
  // Replayed newest first, the entries from before the component come back.
  StringRestorer restorer;
  // Both tables are written back; a record without a female entry puts back a blank one. Newest
  // first, entry 0 goes from "third" to "second" and then to "first"; oldest first would leave it
  // at "second".
  restorer.put_back = [this](const ReplacedString& old) {
    set_string_entry(game_, old.reference, old.male, old.female.value_or(StringEntry{}));
  };
  EXPECT_EQ(replay_record(real_disk, "backup/0", 0, restorer), ReplayResult::kDone);
  EXPECT_EQ(game_.male_table, after_first);
  EXPECT_EQ(*game_.female_table, female_after_first);
  EXPECT_FALSE(directory_exists("backup/0/UNINSTALL.0.STRINGS"));
}

// ---- Files and directories ------------------------------------------------

TEST_F(ActionsTest, MkdirCreatesDirectoriesAndIgnoresExistingOnes) {
  // Adding this file also makes the directory "there" exist before MKDIR runs.
  builder_.add_file("there/x", "x");
  load_game();
  // The 4 in the output counts the names given, not the directories made. "new" has to stand
  // before "new/inner", because missing parents are not created: "absent/parent/child" is passed
  // over without a failure.
  CapturedRun r = run("MKDIR ~there~ ~new~ ~new/inner~ ~absent/parent/child~");
  EXPECT_EQ(r.failure, "") << r.output;
  EXPECT_THAT(r.output, HasSubstr("Creating 4 directories\n"));
  EXPECT_TRUE(directory_exists(dir_.file("new/inner")));
  EXPECT_FALSE(directory_exists(dir_.file("absent")));
}

TEST_F(ActionsTest, RequireAndForbidFileLookAtTheFileSize) {
  builder_.add_file("present.txt", "12345");
  builder_.add_file("empty.txt", "");
  load_game();
  open_log();
  // An empty file counts as a missing one in both checks: REQUIRE_FILE fails on it and FORBID_FILE
  // accepts it.
  struct Case {
    std::string action;
    std::string failure;
    std::string output;
  } cases[] = {
      {"REQUIRE_FILE ~present.txt~ ~Need it~", "", "Checking for required files ...\n"},
      {"REQUIRE_FILE ~empty.txt~ ~Need it~", "Failure(\"empty.txt\")",
       "Checking for required files ...\n[empty.txt] not found\n\nNeed it\n"},
      {"REQUIRE_FILE ~absent.txt~ @5", "Failure(\"absent.txt\")",
       "[absent.txt] not found\n\nTranslated need\n"},
      {"FORBID_FILE ~present.txt~ ~Remove it~", "Failure(\"present.txt\")",
       "Checking for forbidden files ...\n[present.txt] found: 5 bytes\n\nRemove it\n"},
      {"FORBID_FILE ~empty.txt~ ~Remove it~", "", "Checking for forbidden files ...\n"},
  };
  compiler_.translations.add({{5, literal("Translated need")}});
  for (const Case& c : cases) {
    CapturedRun r = run(c.action);
    EXPECT_EQ(r.failure, c.failure) << c.action;
    EXPECT_THAT(r.output, HasSubstr(c.output)) << c.action;
  }
  std::string log = log_text();
  // This line comes from the REQUIRE_FILE that passed; the failing FORBID_FILE words it
  // differently, as "found: 5 bytes".
  EXPECT_THAT(log, HasSubstr("[present.txt] 5 bytes"));
  EXPECT_THAT(log, HasSubstr("[empty.txt] not found (as desired)\n"));
}

// ---- Commands at exit -----------------------------------------------------

TEST_F(ActionsTest, ExitCommandsAreQueuedOnceNewestFirst) {
  load_game();
  // The path of the test's directory makes the commands unlike those of other tests, and only the
  // front of the list is compared, so commands queued elsewhere do no harm.
  std::string a = "cmd-a-" + dir_.path();
  std::string b = "cmd-b-" + dir_.path();
  // The list grows as a, then b a. The second a neither adds an entry nor moves the old one, and
  // "view" turns b into a different command, "notepad" with b, which goes to the front. The two
  // uninstall actions queue nothing during an installation.
  CapturedRun r = run("AT_EXIT ~" + a + "~ AT_EXIT ~" + b + "~ AT_EXIT ~" + a +
                      "~ AT_EXIT ~view " + b + "~ AT_UNINSTALL ~never-" + a +
                      "~ AT_INTERACTIVE_UNINSTALL ~never-" + b + "~");
  ASSERT_EQ(r.failure, "") << r.output;
  const std::vector<std::string>& list = installer_.exit_commands.newest_first();
  ASSERT_GE(list.size(), 3u);
  EXPECT_THAT(std::vector<std::string>(list.begin(), list.begin() + 3),
              ElementsAre("notepad " + b, b, a));
  EXPECT_EQ(std::count(list.begin(), list.end(), "never-" + a), 0);

  std::string interactive = "interactive-" + dir_.path();
  std::string quiet = "quiet-" + dir_.path();
  // The word VIEW is recognised in upper case as well.
  run("AT_INTERACTIVE_EXIT ~VIEW " + interactive + "~");
  context_->interactive = false;
  // The run is no longer interactive, so this command is dropped and the earlier one stays at the
  // front.
  run("AT_INTERACTIVE_EXIT ~" + quiet + "~");
  EXPECT_EQ(list.front(), "notepad " + interactive);
  EXPECT_EQ(std::count(list.begin(), list.end(), quiet), 0);
}

// ---- FAIL and PRINT -------------------------------------------------------

TEST_F(ActionsTest, FailAndPrintShowTheMessageText) {
  builder_.add_string("Stored text", "SND");
  load_game();
  compiler_.translations.add({{1, literal("From TRA")}});
  // A string number is shown between tildes with its sound, while a literal and a translation are
  // shown as bare text. FAIL shows its message and also carries it in the failure, and the PRINT
  // after it is not reached.
  CapturedRun r = run("PRINT ~Hello~ PRINT #0 PRINT @1 FAIL @1 PRINT ~never~");
  EXPECT_EQ(r.failure, "Failure(\"From TRA\")");
  EXPECT_THAT(r.output,
              HasSubstr("\nHello\n\n~Stored text~ [SND]\n\nFrom TRA\nFAILURE:\nFrom TRA\n"));
  EXPECT_THAT(r.output, Not(HasSubstr("never")));
}

// ---- ACTION_IF ------------------------------------------------------------

TEST_F(ActionsTest, ActionIfTakesTheBranchOfItsCondition) {
  builder_.add_file("full.txt", "Some CONTENT here");
  builder_.add_file("empty.txt", "");
  builder_.add_resource("INGAME", "ITM", "item");
  load_game();
  // A missing file has size 0, so FILE_SIZE with 0 holds for it. "Some CONTENT here" is 4 + 1 + 7
  // + 1 + 4 = 17 bytes. The pattern cont[e]nt matches CONTENT because case is ignored, and ^here
  // fails because the text does not start with it.
  struct Case {
    std::string condition;
    bool value;
  } cases[] = {
      {"FILE_EXISTS ~full.txt~", true},
      {"FILE_EXISTS ~empty.txt~", false},
      {"FILE_EXISTS ~absent.txt~", false},
      {"FILE_SIZE ~full.txt~ ~17~", true},
      {"FILE_SIZE ~absent.txt~ ~0~", true},
      {"FILE_SIZE ~full.txt~ ~16~", false},
      {"FILE_CONTAINS ~full.txt~ ~cont[e]nt~", true},
      {"FILE_CONTAINS ~full.txt~ ~^here~", false},
      {"FILE_EXISTS_IN_GAME ~INGAME.ITM~", true},
      {"FILE_EXISTS_IN_GAME ~ingame.itm~", true},
      {"FILE_EXISTS_IN_GAME ~ABSENT.ITM~", false},
      {"FILE_EXISTS_IN_GAME ~MAYBE.ITM~", true},
      {"NOT FILE_EXISTS ~full.txt~", false},
      {"FILE_EXISTS ~full.txt~ AND FILE_EXISTS ~empty.txt~", false},
      {"FILE_EXISTS ~full.txt~ OR FILE_EXISTS ~empty.txt~", true},
      // OR binds tighter than AND: a AND (b OR c).
      {"FILE_EXISTS ~empty.txt~ AND FILE_EXISTS ~empty.txt~ OR FILE_EXISTS ~full.txt~", false},
      {"NOT FILE_EXISTS ~empty.txt~ AND FILE_EXISTS ~full.txt~", true},
      {"(FILE_EXISTS ~empty.txt~ AND FILE_EXISTS ~empty.txt~) OR FILE_EXISTS ~full.txt~", true},
      // The right side is not evaluated when the left decides: reading the
      // absent file would fail.
      {"FILE_EXISTS ~empty.txt~ AND FILE_CONTAINS ~absent.txt~ ~x~", false},
      {"FILE_EXISTS ~full.txt~ OR FILE_CONTAINS ~absent.txt~ ~x~", true},
  };
  open_log();
  for (const Case& c : cases) {
    // The log keeps growing over the cases, so only the part added by this run is searched;
    // otherwise an earlier case could supply the expected line.
    size_t before = log_text().size();
    // ALLOW_MISSING is what makes MAYBE.ITM count as present, although no such resource was added
    // to the game.
    CapturedRun r = run("ACTION_IF " + c.condition +
                            " THEN BEGIN PRINT ~then-branch~ END ELSE BEGIN PRINT ~else-branch~ END",
                        "ALLOW_MISSING ~MAYBE.ITM~");
    EXPECT_EQ(r.failure, "") << c.condition;
    EXPECT_THAT(r.output, HasSubstr(c.value ? "then-branch" : "else-branch")) << c.condition;
    EXPECT_THAT(r.output, Not(HasSubstr(c.value ? "else-branch" : "then-branch"))) << c.condition;
    EXPECT_THAT(log_text().substr(before),
                HasSubstr(c.value ? "IF evaluates to true\n" : "IF evaluates to false\n"))
        << c.condition;
  }
}

TEST_F(ActionsTest, ActionIfFailuresFailTheAction) {
  builder_.add_file("full.txt", "text");
  load_game();
  // The left side is true, so the right side must be evaluated and its read fails. The branch is
  // empty, which leaves the condition as the only source of the failure.
  CapturedRun r = run(
      "ACTION_IF FILE_EXISTS ~full.txt~ AND FILE_CONTAINS ~absent.txt~ ~x~ THEN BEGIN END");
  EXPECT_NE(r.failure, "");
  EXPECT_THAT(r.output, HasSubstr("ERROR: error loading [absent.txt]\n"));

  // Without ELSE nothing happens when the condition is false; a failing
  // action inside a branch fails the whole action.
  r = run("ACTION_IF FILE_EXISTS ~absent.txt~ THEN BEGIN FAIL ~no~ END "
          "ACTION_IF FILE_EXISTS ~full.txt~ THEN BEGIN "
          "ACTION_IF NOT FILE_EXISTS ~absent.txt~ THEN BEGIN FAIL ~nested~ END END");
  // The text "nested" shows that the first ACTION_IF skipped its FAIL, and that a failure passes
  // out through two levels of ACTION_IF.
  EXPECT_EQ(r.failure, "Failure(\"nested\")");
}

// ---- COMPILE --------------------------------------------------------------

class CompileTest : public testing::ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    // The game's only string takes number 0, so the first strings COMPILE adds become 1 and 2.
    builder_.add_string("zero");
    builder_.add_file("mod/english/using.tra", "@1 = ~Hello~\n");
    builder_.add_file("mod/english/greet.tra", "@2 = ~Bye~\n");
    builder_.add_file("mod/greet.d",
                      "BEGIN ~greet~\n"
                      "IF ~~ THEN BEGIN start SAY @1\n"
                      "  IF ~~ THEN REPLY @2 EXIT\n"
                      "END\n");
    builder_.add_file("mod/outer.d", "BEGIN ~outer~ IF ~~ THEN BEGIN s SAY @7 IF ~~ EXIT END\n");
    load_game();
    // With the language directory "english", AUTO_TRA looks in mod/english for a TRA file named
    // after the D file: greet.d gets greet.tra, while outer.d has none.
    header_ = "AUTO_TRA ~mod/%s~ MENU_STYLE ~0~ LANGUAGE ~English~ ~english~ ~mod/english/setup.tra~";
    set_script("", header_);
    // The language lives inside tp2_, so a test that calls set_script again sets this pointer
    // again as well.
    context_->language = &tp2_->languages[0];
    // The language's own strings, visible outside COMPILE only.
    compiler_.translations.add({{1, literal("Outer")}, {7, literal("Seven")}});
  }

  std::string header_;
};

TEST_F(CompileTest, CompilesWithItsOwnTranslationsIntoTheOverride) {
  size_t depth = compiler_.translations.depth();
  // @1 comes from the USING file and @2 from the AUTO_TRA file, so the dialogue compiles only when
  // both are loaded.
  set_script("COMPILE ~mod/greet.d~ USING ~mod/%s/using.tra~", header_);
  context_->language = &tp2_->languages[0];
  CapturedRun r = run();
  ASSERT_EQ(r.failure, "") << r.output;
  EXPECT_THAT(r.output, HasSubstr("Compiling 1 dialogue(s) ...\n"));
  EXPECT_THAT(r.output, HasSubstr("Processing 1 dialogue(s) ... (please be patient)\n"));

  Dialogue greet = load_dialogue("GREET", file("override/GREET.DLG"));
  ASSERT_EQ(greet.states.size(), 1u);
  EXPECT_EQ(greet.states[0].say, Lse(StringRef{1}));
  EXPECT_EQ(greet.states[0].transitions.at(0).reply, std::optional<Lse>(StringRef{2}));
  // The compiler's new strings are counted apart from the game's: entry 0 here is string 1 of the
  // game.
  ASSERT_EQ(compiler_.translations.strings().size(), 2u);
  EXPECT_EQ(compiler_.translations.strings().entries()[0].first.text, "Hello");
  EXPECT_EQ(compiler_.translations.strings().entries()[1].first.text, "Bye");

  // The table of COMPILE is gone again, and so is immediate translation.
  EXPECT_EQ(compiler_.translations.depth(), depth);
  EXPECT_EQ(display_text(compiler_.translations, game_, TransRef{1}), "Outer");
  EXPECT_EQ(compiler_.immediate, nullptr);
}

TEST_F(CompileTest, EarlierTranslationsAreHiddenAndFailuresRestoreTheStack) {
  size_t depth = compiler_.translations.depth();
  // @7 exists only among the language's own strings, which COMPILE hides, so the compilation has
  // to fail.
  set_script("COMPILE ~mod/outer.d~", header_);
  context_->language = &tp2_->languages[0];
  CapturedRun r = run();
  EXPECT_NE(r.failure, "");
  EXPECT_THAT(r.output, HasSubstr("ERROR: No translation provided for @7\n"));
  EXPECT_EQ(file("override/OUTER.DLG"), "(missing)");
  // The table COMPILE pushed must go on the failing path too, or later actions would find its
  // translations in place of the language's.
  EXPECT_EQ(compiler_.translations.depth(), depth);
  EXPECT_EQ(display_text(compiler_.translations, game_, TransRef{7}), "Seven");
  EXPECT_EQ(compiler_.immediate, nullptr);

  // A missing USING file is skipped like any missing TRA file; a missing D
  // file fails.
  set_script("COMPILE ~mod/absent.d~ USING ~mod/%s/absent.tra~", header_);
  context_->language = &tp2_->languages[0];
  r = run();
  EXPECT_THAT(r.output, HasSubstr("ERROR: problem loading D file [mod/absent.d]"));
  EXPECT_NE(r.failure, "");
  EXPECT_EQ(compiler_.translations.depth(), depth);
}

TEST(LanguageDirectory, ReplacesEveryPercentS) {
  GameContext game;
  Variables variables;
  ExitCommands exit_commands;
  Installer installer(real_disk, variables, exit_commands);
  TpContext context(game, installer, TpCallbacks{});
  EXPECT_EQ(with_language_directory(context, "a/%s/%s.tra"), "a/%s/%s.tra");
  // The directory itself contains "%s". The inserted text must not be scanned again, or the
  // replacement would never end.
  Tp2Language language{"English", "en%s", {}};
  context.language = &language;
  EXPECT_EQ(with_language_directory(context, "a/%s/%s.tra"), "a/en%s/en%s.tra");
  EXPECT_EQ(with_language_directory(context, "plain"), "plain");
}

}  // namespace
}  // namespace ulvas
