// End-to-end tests of D compilation, translations and the string tools: the
// built program run on small generated games.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogue/dlg.h"
#include "game/tlk.h"
#include "support/e2e_harness.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

using e2e::RunOptions;
using e2e::RunResult;

// Exact, case-sensitive search. Passing several output lines as one part also checks that they
// follow one another with nothing between them.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Runs the program with dir as its working directory, so relative names in args, and output
// written without --out, refer to the test's own game.
RunResult run_in(const std::string& dir, std::vector<std::string> args) {
  RunOptions options;
  options.working_dir = dir;
  options.args = std::move(args);
  options.env = {{"TERM", "xterm"}};
  return e2e::run_ulvas(options);
}

// Trigger and action keep their defaults. The tests compare whole transitions, so an unexpected
// trigger or action in a compiled dialogue fails the comparison too.
Transition reply_to(int32_t reply, TransitionTarget target) {
  Transition t;
  t.reply = StringRef{reply};
  t.target = std::move(target);
  return t;
}

Transition to(std::string dialogue, int32_t state) {
  Transition t;
  t.target = Absolute{std::move(dialogue), state};
  return t;
}

// A game with seven strings and GAMEDLG: state 0 says #1 and has a reply #2
// with the action Old() that exits and a reply #3 to state 1; state 1 says
// #4 and has a reply #5 that exits.
class DCompileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::ulvas::testing::GameBuilder game(dir_.path());
    // The order fixes the string numbers that the tests use: Zero is #0 and Five is #5. Inserting
    // a text here would shift every expected reference below.
    for (const char* text : {"Zero", "Gamedlg zero", "Two", "Three", "Four", "Five"}) {
      game.add_string(text);
    }
    // This is #6, the last string of the game, so the first text a run adds becomes #7.
    game.add_string("Existing text");
    Dialogue d{"GAMEDLG", {}, 0};
    Transition old = reply_to(2, Exit{});
    old.action = "Old()";
    d.states.push_back(new_state(StringRef{1}, "0", {old, reply_to(3, Absolute{"GAMEDLG", 1})}));
    d.states.push_back(new_state(StringRef{4}, "1", {reply_to(5, Exit{})}));
    game.add_resource("GAMEDLG", "DLG", marshal_dialogue(d));
    game.write();
  }

  std::string path(const std::string& name) const { return dir_.path() + "/" + name; }
  void write(const std::string& name, const std::string& text) const {
    e2e::write_file(path(name), text);
  }
  // Reads from out/, so it suits only runs given --out out. Tests without that option load the DLG
  // from the game directory itself.
  Dialogue dialogue(const std::string& name) const {
    return load_dialogue(name, e2e::read_file(path("out/" + name + ".DLG")));
  }
  StringTable table(const std::string& name) const {
    return parse_string_table(name, e2e::read_file(path(name)));
  }

  e2e::TempDir dir_;
};

// One D file uses many actions at once, and the results are checked as string numbers and state
// indexes. The expected values depend on each other: another text in NEWDLG, for example, would
// move the numbers of all the new GAMEDLG strings.
TEST_F(DCompileTest, EveryActionCompilesIntoDialoguesAndNewStrings) {
  write("x.tra", "@1 = ~Reply from tra~\n@2 = ~Hello there~ [HELLO]\n");
  // Labels are used across actions and dialogues: second is named before it is defined, EXTEND_TOP
  // jumps to the state that APPEND adds, and CHAIN3 ends at start in the other dialogue.
  write("x.d",
        "BEGIN ~newdlg~\n"
        "IF ~True()~ THEN BEGIN start SAY ~Hello there~ [HELLO]\n"
        "  IF ~~ THEN REPLY @1 GOTO second\n"
        "  IF ~~ THEN REPLY #0 EXTERN gamedlg 1\n"
        "END\n"
        "IF ~~ THEN BEGIN second SAY ~Existing text~ = ~Second part~\n"
        "  COPY_TRANS gamedlg 0\n"
        "END\n"
        "APPEND gamedlg\n"
        "  IF ~~ THEN BEGIN added SAY @2 IF ~~ THEN EXIT END\n"
        "END\n"
        "EXTEND_TOP gamedlg 0 #1 IF ~~ THEN REPLY ~Top~ GOTO added END\n"
        "REPLACE_SAY gamedlg 1 ~Replaced~\n"
        "ADD_STATE_TRIGGER gamedlg 1 ~Global(\"x\",\"GLOBAL\",1)~\n"
        "SET_WEIGHT gamedlg 1 #3\n"
        "REPLACE_ACTION_TEXT gamedlg ~Old~ ~New~\n"
        "CHAIN3 newdlg chained ~Chain one~ == gamedlg ~Chain two~ END newdlg start\n"
        "INTERJECT_COPY_TRANS gamedlg 1 IctVar == newdlg ~Chain three~ END\n");
  // Writing a placeholder file makes the out directory exist before the run.
  e2e::write_file(path("out/.keep"), "");
  RunResult r = run_in(dir_.path(), {"--tlkout", "new.tlk", "x.tra", "x.d", "--out", "out"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(contains(r.out, "ERROR")) << r.out;
  EXPECT_TRUE(contains(r.out, "[x.tra] parsed (2 translation strings)\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "[x.d] parsed\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Adding NEWDLG to internal list of available DLGs\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "[new.tlk] created, 15 string entries\n")) << r.out;

  // New strings in order of reservation: NEWDLG (registered first), then
  // GAMEDLG, each in state order; equal texts share one entry.
  StringTable tlk = table("new.tlk");
  // The expected texts from #7 on. Existing text is absent because it is already #6, and Hello
  // there appears once although both the D file and @2 give it, with the same sound.
  const char* added[] = {"Hello there", "Reply from tra", "Second part", "Chain one",
                         "Chain three", "Top",            "Replaced",    "Chain two"};
  // The seven old strings plus the eight new ones. This has to be an ASSERT, since the loop below
  // reads up to entry 14.
  ASSERT_EQ(tlk.size(), 15u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(tlk[7 + i].text, added[i]) << i;
  EXPECT_EQ(tlk[7].sound, "HELLO");
  EXPECT_EQ(tlk[7].flags, 7);

  Dialogue nd = dialogue("NEWDLG");
  ASSERT_EQ(nd.states.size(), 5u);
  std::vector<int32_t> says;
  for (const DialogueState& s : nd.states) says.push_back(string_ref_of(s.say));
  // The two-part SAY of second takes two states, 1 and 2, with strings 6 and 9. The states of
  // Chain one (10) and Chain three (11) follow those written in the BEGIN body. String 8 is
  // missing here because it is a reply, not a SAY.
  EXPECT_EQ(says, (std::vector<int32_t>{7, 6, 9, 10, 11}));
  EXPECT_EQ(nd.states[0].trigger, "True()");
  EXPECT_EQ(nd.states[0].transitions,
            (std::vector<Transition>{reply_to(8, Absolute{"NEWDLG", 1}),
                                     reply_to(0, Absolute{"GAMEDLG", 1})}));
  // The first part of a multi-part SAY only leads on to the next part. The transitions written for
  // the state belong to its last part, here state 2.
  EXPECT_EQ(nd.states[1].transitions, (std::vector<Transition>{to("NEWDLG", 2)}));
  // COPY_TRANS copied GAMEDLG's state 0 as it was before the actions.
  Transition old = reply_to(2, Exit{});
  old.action = "Old()";
  EXPECT_EQ(nd.states[2].transitions,
            (std::vector<Transition>{old, reply_to(3, Absolute{"GAMEDLG", 1})}));
  // Chain one passes to Chain two, which was appended to GAMEDLG as state 3, after its two
  // original states and added.
  EXPECT_EQ(nd.states[3].transitions, (std::vector<Transition>{to("GAMEDLG", 3)}));
  // The interjected state ends with a copy of the transitions of GAMEDLG state 1, so the
  // conversation can go on as it would have without the interjection.
  EXPECT_EQ(nd.states[4].transitions, (std::vector<Transition>{reply_to(5, Exit{})}));

  Dialogue gd = dialogue("GAMEDLG");
  ASSERT_EQ(gd.states.size(), 4u);
  Transition renewed = old;
  renewed.action = "New()";
  // Position #1 puts the new reply after the first existing one, so Top stands between the renewed
  // transition and the reply #3. Its label added has become state 2.
  EXPECT_EQ(gd.states[0].transitions,
            (std::vector<Transition>{renewed, reply_to(12, Absolute{"GAMEDLG", 2}),
                                     reply_to(3, Absolute{"GAMEDLG", 1})}));
  EXPECT_EQ(string_ref_of(gd.states[1].say), 13);
  // Unlike True() above, the trigger put in by ADD_STATE_TRIGGER comes back with a line end.
  EXPECT_EQ(gd.states[1].trigger, "Global(\"x\",\"GLOBAL\",1)\r\n");
  Transition entry = to("NEWDLG", 4);
  // Saving stores ")" and the whitespace after it as ")" and CR LF.
  entry.trigger = "Global(\"IctVar\",\"GLOBAL\",0)\r\n";
  // The action sets the variable that the trigger requires to be 0, so the interjection is offered
  // only until it has been taken once.
  entry.action = "SetGlobal(\"IctVar\",\"GLOBAL\",1)";
  // The interjection is added after the original reply, which stays in place.
  EXPECT_EQ(gd.states[1].transitions, (std::vector<Transition>{reply_to(5, Exit{}), entry}));
  // The added state says @2, whose text and sound equal the first SAY of NEWDLG, so both use entry
  // 7.
  EXPECT_EQ(string_ref_of(gd.states[2].say), 7);
  EXPECT_EQ(gd.states[3].transitions, (std::vector<Transition>{to("NEWDLG", 0)}));
}

// Each definition in the TRA file is looked up by itself, in file order. @1 is defined twice and
// so is reported twice, first as #3 and then as #6, while @3 matches no string and gets no line.
TEST_F(DCompileTest, TestTranslationsReportsExistingStrings) {
  write("t.tra", "@1 = #3\n@2 = ~Zero~\n@3 = ~brand new~\n@1 = ~Existing text~\n");
  RunResult r = run_in(dir_.path(), {"--testtrans", "t.tra"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(contains(r.out, "@1 is #3\n@2 is #0\n@1 is #6\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "@3 is")) << r.out;
}

// The messages are matched as one text, which fixes their order from the missing entry up to the
// end of the run. Without --out the dialogue would have been saved as A.DLG in the game directory,
// so that is where its absence is checked.
TEST_F(DCompileTest, MissingTranslationEndsTheRun) {
  write("x.d", "BEGIN a IF ~~ THEN s SAY @9 IF ~~ THEN EXIT END\n");
  RunResult r = run_in(dir_.path(), {"x.d", "--tlkout", "new.tlk"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_TRUE(contains(r.out,
                       "ERROR: No translation provided for @9\n"
                       "ERROR: cannot resolve strings in A\n"
                       "ERROR: Cannot postprocess A\n"
                       "ERROR: problem processing D files: Not_found\n"
                       "\nERROR: Not_found\n"))
      << r.out;
  EXPECT_FALSE(e2e::file_exists(path("A.DLG")));
  EXPECT_FALSE(e2e::file_exists(path("new.tlk")));
}

// The first file lacks the END that closes its BEGIN. good.d is parsed successfully before it, yet
// B.DLG must not appear: a parse error in one file keeps the results of the others from being
// saved.
TEST_F(DCompileTest, SyntaxErrorEndsTheRunWithoutWritingAnything) {
  write("bad.d", "BEGIN a IF ~~ THEN s SAY ~new text~ IF ~~ THEN EXIT\n");
  write("good.d", "BEGIN b IF ~~ THEN s SAY ~other~ IF ~~ THEN EXIT END\n");
  RunResult r = run_in(dir_.path(), {"bad.d", "good.d", "--tlkout", "new.tlk"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_TRUE(contains(r.out, "[good.d] parsed\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "PARSE ERROR")) << r.out;
  EXPECT_TRUE(contains(r.out,
                       "ERROR: problem parsing D file [bad.d]: Parsing.Parse_error\n"
                       "\nERROR: Parsing.Parse_error\n"))
      << r.out;
  EXPECT_FALSE(e2e::file_exists(path("B.DLG")));
  EXPECT_FALSE(e2e::file_exists(path("new.tlk")));
}

TEST_F(DCompileTest, TwoFilesOfOneRunShareLabelsAndStrings) {
  // The APPEND comes first on the command line's processing order (newest
  // first), before the BEGIN it extends.
  write("a.d", "BEGIN a IF ~~ THEN first SAY ~Shared~ IF ~~ THEN GOTO second END\n");
  write("b.d", "APPEND a IF ~~ THEN second SAY ~Shared~ IF ~~ THEN EXIT END END\n");
  RunResult r = run_in(dir_.path(), {"a.d", "b.d", "--tlkout", "new.tlk"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  size_t b = r.out.find("[b.d] parsed");
  size_t a = r.out.find("[a.d] parsed");
  ASSERT_NE(a, std::string::npos) << r.out;
  // This also fails if the line for b.d is missing, because npos is not less than any position.
  EXPECT_LT(b, a);
  Dialogue d = load_dialogue("A", e2e::read_file(path("A.DLG")));
  ASSERT_EQ(d.states.size(), 2u);
  EXPECT_EQ(string_ref_of(d.states[0].say), 7);
  EXPECT_EQ(string_ref_of(d.states[1].say), 7);
  // The label second is defined in the other file and resolves to state 1: the appended state
  // comes after the state of BEGIN, although the APPEND was parsed first.
  EXPECT_EQ(d.states[0].transitions, (std::vector<Transition>{to("A", 1)}));
  // Both files say Shared, so the seven old strings grow by one entry only.
  EXPECT_EQ(table("new.tlk").size(), 8u);
}

// The --string requests are answered last first (99, 1, 3), and a number outside the table yields
// a marker instead of a failing run. The searches ignore letter case, so ^t finds Two and Three
// and EXIST finds Existing text. The anchor keeps #6 out of the first search, as its t is not at
// the start.
TEST_F(DCompileTest, StringDisplayAndSearch) {
  RunResult r = run_in(dir_.path(), {"--string", "3", "--string", "1", "--string", "99",
                                     "--strfind", "^t", "--strfind", "EXIST"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(contains(r.out,
                       "String #99 is <Invalid Strref 99>\n"
                       "String #1 is ~Gamedlg zero~\n"
                       "String #3 is ~Three~\n"
                       "String #2 is ~Two~\n"
                       "String #3 is ~Three~\n"
                       "String #6 is ~Existing text~\n"))
      << r.out;
}

TEST_F(DCompileTest, AppendedStringsReachAFileOnlyThroughTlkout) {
  std::vector<std::string> before = e2e::list_dir(dir_.path());
  RunResult without = run_in(dir_.path(), {"--strapp", "Appended"});
  EXPECT_EQ(without.exit_code, 0);
  EXPECT_EQ(e2e::list_dir(dir_.path()), before);

  // Handled from the end, Zero is found as #0, First becomes #7, Second becomes #8, and the other
  // First reuses #7. The count of 11 characters is 5 for First plus 6 for Second, so reused texts
  // add nothing to it.
  RunResult with = run_in(dir_.path(), {"--strapp", "First", "--strapp", "Second", "--strapp",
                                        "First", "--strapp", "Zero", "--tlkout", "new.tlk",
                                        "--ftlkout", "newf.tlk"});
  EXPECT_EQ(with.exit_code, 0) << with.out;
  EXPECT_TRUE(contains(with.out, "11 characters added to DIALOG.TLK\n")) << with.out;
  StringTable male = table("new.tlk");
  ASSERT_EQ(male.size(), 9u);
  // The last --strapp is handled first.
  EXPECT_EQ(male[7].text, "First");
  EXPECT_EQ(male[8].text, "Second");
  // The female table receives the same entries under the same numbers, so a reference is valid in
  // both tables.
  StringTable female = table("newf.tlk");
  ASSERT_EQ(female.size(), 9u);
  EXPECT_EQ(female[8].text, "Second");
}

// Displaying a string changes nothing, so --tlkout alone does not create the file.
TEST_F(DCompileTest, TlkoutWithoutChangesWritesNothing) {
  RunResult r = run_in(dir_.path(), {"--string", "0", "--tlkout", "new.tlk"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_FALSE(e2e::file_exists(path("new.tlk")));
}

// The merged table has ten entries and the game seven. Entries 0 to 6 are replaced, and 7 to 9 are
// dropped rather than appended.
TEST_F(DCompileTest, MergeReplacesCommonEntriesAndKeepsTheCount) {
  std::vector<StringEntry> merged;
  for (int i = 0; i < 10; ++i) {
    StringEntry e;
    e.text = "merged " + std::to_string(i);
    merged.push_back(e);
  }
  write("other.tlk", ::ulvas::testing::tlk_image(merged));
  RunResult r = run_in(dir_.path(), {"--tlkmerge", "other.tlk", "--tlkout", "new.tlk"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  StringTable tlk = table("new.tlk");
  ASSERT_EQ(tlk.size(), 7u);
  EXPECT_EQ(tlk[0].text, "merged 0");
  EXPECT_EQ(tlk[6].text, "merged 6");
}

TEST_F(DCompileTest, TlkoutThatCannotBeWrittenStopsBeforeWriting) {
  // Writing a file below dir.tlk makes that name a directory, so the output path exists but is not
  // a regular file.
  e2e::write_file(path("dir.tlk/inside"), "x");
  write("x.d", "BEGIN a IF ~~ THEN s SAY ~new~ IF ~~ THEN EXIT END\n");
  RunOptions options;
  options.working_dir = dir_.path();
  options.args = {"x.d", "--tlkout", "dir.tlk"};
  RunResult r = e2e::run_ulvas(options);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_TRUE(contains(r.out, "\nERROR: The file [dir.tlk] cannot be written to.\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "\nERROR: Failure(\"dir.tlk is a not a regular file\")\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "\nPress ENTER to exit.\n")) << r.out;
  // The dialogue was saved before the check; the table is not.
  EXPECT_TRUE(e2e::file_exists(path("A.DLG")));
}

}  // namespace
}  // namespace ulvas
