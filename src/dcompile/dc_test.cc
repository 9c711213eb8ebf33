/*
 * Runs short D texts through the passes of process_actions and checks the dialogues left in the
 * table, the string numbers given out and the messages printed. A test may first put dialogues
 * into the game or translations into the compiler, then compiles, then reads the result through
 * the table. The compiler stays alive across compiles inside one test, so a test that compiles the
 * same names again calls reset() in between. Dialogues built by game_dialogue make changes easy to
 * trace: state i says string i, and its replies are numbered from 100 * i.
 */
#include "dcompile/dc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/stats.h"
#include "dcompile/compile_fixture.h"
#include "dcompile/translation.h"
#include "script/dparser.h"

namespace ulvas {
namespace {

using DcTest = CompileTest;

// The APPEND stands first in the run, yet it finds X: the first pass registers BEGIN dialogues
// before the second pass loads the names that are still absent. Otherwise X would be looked for in
// the game.
TEST_F(DcTest, BeginIsRegisteredBeforeAppendOfAnEarlierFile) {
  std::string out = compile(std::vector<std::string>{"APPEND x IF ~~ THEN two SAY ~second~ IF ~~ THEN GOTO one END END",
                             "BEGIN x IF ~True()~ THEN BEGIN one SAY ~first~ IF ~~ THEN EXIT END"});
  const Dialogue& x = processed("X");
  ASSERT_EQ(x.states.size(), 2u);
  EXPECT_EQ(x.states[0].trigger, "True()");
  EXPECT_EQ(x.states[0].label, "one");
  EXPECT_EQ(x.states[1].label, "two");
  // Labels become numbers only after all actions are applied, when the state named one is number 0
  // of X.
  EXPECT_EQ(x.states[1].transitions[0].target, TransitionTarget(Absolute{"X", 0}));
  // Both texts are new: reserved in the table's order of states.
  EXPECT_EQ(x.states[0].say, Lse(StringRef{10}));
  // New numbers start at 10 here and follow the states, not the files: ~second~ is read first but
  // stands in state 1, so it gets 11.
  EXPECT_EQ(x.states[1].say, Lse(StringRef{11}));
  EXPECT_TRUE(contains(out, "Adding X to internal list of available DLGs\n"));
}

// The two names differ only in case and meet under one upper-case key, so the second BEGIN stops
// the first pass before any action is applied.
TEST_F(DcTest, TwoBeginsOfOneNameFail) {
  std::string out = compile_failing(
      "BEGIN x IF ~~ THEN a SAY #1 IF ~~ THEN EXIT END\n"
      "BEGIN X IF ~~ THEN b SAY #2 IF ~~ THEN EXIT END",
      "invalid D file");
  EXPECT_TRUE(contains(out,
                       "BEGIN X when X is already loaded/created\n"
                       "(you should say BEGIN X exactly once and before APPEND X, etc.)\n"));
}

// The two loaded states are 0 and 1, so the appended one becomes 2. The EXTEND_BOTTOM can name it
// by label because actions are applied in order and append_state keeps the label index in step.
TEST_F(DcTest, GameDialogueIsLoadedOnceAndLaterActionsSeeAppendedStates) {
  add_game_dialogue(game_dialogue("GAMEDLG", {1, 1}));
  std::string out = compile(std::vector<std::string>{"APPEND gamedlg IF ~~ THEN new SAY #5 IF ~~ THEN EXIT END END",
                             "EXTEND_BOTTOM gamedlg new IF ~~ THEN REPLY #7 GOTO 0 END"});
  const Dialogue& d = processed("GAMEDLG");
  ASSERT_EQ(d.states.size(), 3u);
  // A transition without a reply shows as -1.
  EXPECT_EQ(replies(d.states[2]), (std::vector<int32_t>{-1, 7}));
  EXPECT_EQ(d.states[2].transitions[1].target, TransitionTarget(Absolute{"GAMEDLG", 0}));
  size_t first = out.find("[GAMEDLG.DLG] loaded");
  ASSERT_NE(first, std::string::npos) << out;
  // The search resumes just past the first hit, so finding nothing means that the second action
  // reused the dialogue in the table.
  EXPECT_EQ(out.find("[GAMEDLG.DLG] loaded", first + 1), std::string::npos) << out;
}

TEST_F(DcTest, MissingDialogueFailsThePreprocessing) {
  // compile throws here before it can return its text, so the messages are read from output_
  // instead.
  EXPECT_THROW(compile("APPEND nosuch IF ~~ THEN a SAY #1 IF ~~ THEN EXIT END END"), Failure);
  EXPECT_TRUE(contains(output_, "Resource [NOSUCH] [DLG] not found")) << output_;
}

// One row of the position table, applied to a state whose replies are 0, 1 and 2. A null warning
// means that no warning may be printed.
struct ExtendCase {
  const char* keyword;
  int position;
  std::vector<int32_t> expected;  // replies; 9 is the new transition
  const char* warning;
};

// A position counts transitions from the top for EXTEND_TOP and from the end for EXTEND_BOTTOM:
// with three transitions, 1 leaves one before the new transition or 3 - 1 = 2 before it. Zero
// means the very start or the very end. Position 5 is cut to 3 - 1 = 2, which leaves two before it
// for the top and one for the bottom.
TEST_F(DcTest, ExtendPositions) {
  const ExtendCase cases[] = {
      {"EXTEND_TOP", 0, {9, 0, 1, 2}, nullptr},
      {"EXTEND_BOTTOM", 0, {0, 1, 2, 9}, nullptr},
      {"EXTEND_TOP", 1, {0, 9, 1, 2}, nullptr},
      {"EXTEND_BOTTOM", 1, {0, 1, 9, 2}, nullptr},
      {"EXTEND_TOP", 2, {0, 1, 9, 2}, nullptr},
      {"EXTEND_BOTTOM", 2, {0, 9, 1, 2}, nullptr},
      {"EXTEND_TOP", 5, {0, 1, 9, 2}, "WARNING: EXTEND_TOP #position 5 out of range 0-3\n"},
      {"EXTEND_BOTTOM", 5, {0, 9, 1, 2}, "WARNING: EXTEND_BOTTOM #position 5 out of range 0-3\n"},
  };
  for (const ExtendCase& c : cases) {
    SCOPED_TRACE(std::string(c.keyword) + " " + std::to_string(c.position));
    // Without this, EXT would still be in the table with the transition of the row before, and
    // would not be loaded again.
    compiler_.reset();
    add_game_dialogue(game_dialogue("EXT", {3}));
    std::string out = compile(std::string(c.keyword) + " ext 0 #" + std::to_string(c.position) +
                              " IF ~~ THEN REPLY #9 EXIT END");
    EXPECT_EQ(replies(processed("EXT").states[0]), c.expected);
    EXPECT_EQ(contains(out, "WARNING"), c.warning != nullptr) << out;
    if (c.warning) {
      EXPECT_TRUE(contains(out, c.warning)) << out;
    }
  }
}

// The ten states are numbered 0 to 9. Label 10 names none of them, so it is read as a number with
// one warning and then skipped with another, and the loop still reaches state 4.
TEST_F(DcTest, ExtendEveryListedStateAndSkipStatesOutOfRange) {
  add_game_dialogue(game_dialogue("EXT", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
  std::string out = compile("EXTEND_BOTTOM ext 2 10 4 IF ~~ THEN REPLY #9 EXIT END");
  const Dialogue& d = processed("EXT");
  EXPECT_EQ(replies(d.states[2]), (std::vector<int32_t>{200, 9}));
  EXPECT_EQ(replies(d.states[4]), (std::vector<int32_t>{400, 9}));
  EXPECT_EQ(replies(d.states[3]), (std::vector<int32_t>{300}));
  EXPECT_TRUE(contains(out,
                       "WARNING: internal label [10] not found in processed DLG [EXT]\n"
                       "WARNING: EXTEND_BOTTOM state #10 out of range 0-10, SKIPPED\n"))
      << out;
}

// Cutting the position to the last transition would give -1 on an empty list, so it becomes 0 and
// the insertion point stays valid.
TEST_F(DcTest, ExtendWithAPositionOnAStateWithoutTransitions) {
  add_game_dialogue(game_dialogue("EXT", {0}));
  std::string out = compile("EXTEND_TOP ext 0 #2 IF ~~ THEN REPLY #9 EXIT END");
  EXPECT_EQ(replies(processed("EXT").states[0]), (std::vector<int32_t>{9}));
  EXPECT_TRUE(contains(out, "WARNING: EXTEND_TOP #position 2 out of range 0-0\n")) << out;
}

// The position is examined only once a label has passed the range check, so the text needs a state
// that exists, here s, to reach this failure.
TEST_F(DcTest, ExtendWithANegativePositionFails) {
  compile_failing("BEGIN a IF ~~ THEN s SAY #1 IF ~~ THEN EXIT END\n"
                  "EXTEND_BOTTOM a s #-1 IF ~~ THEN EXIT END",
                  "EXTEND_BOTTOM #position must be non-negative");
}

// A replacement finds its target by its own label. One out of range is dropped with a warning
// rather than appended, so the dialogue keeps its ten states, while the other replacement in the
// same action still takes effect.
TEST_F(DcTest, ReplaceByNumberAndOutOfRange) {
  add_game_dialogue(game_dialogue("REP", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
  std::string out = compile(
      "REPLACE rep IF ~New()~ THEN BEGIN 3 SAY #77 IF ~~ THEN EXIT END\n"
      "IF ~~ THEN BEGIN 12 SAY #78 IF ~~ THEN EXIT END END");
  const Dialogue& d = processed("REP");
  ASSERT_EQ(d.states.size(), 10u);
  EXPECT_EQ(d.states[3].say, Lse(StringRef{77}));
  EXPECT_EQ(d.states[3].trigger, "New()");
  // Loaded states carry their number as label, so 3 is found in the index. The numeric fallback
  // would have printed this warning.
  EXPECT_FALSE(contains(out, "[3] not found")) << out;
  EXPECT_TRUE(contains(out,
                       "WARNING: internal label [12] not found in processed DLG [REP]\n"
                       "WARNING: REPLACE 12 out of range 0-10\n"))
      << out;
  // The other states still say their own number, which shows that nothing was moved or
  // overwritten.
  for (size_t i = 0; i < d.states.size(); ++i) {
    if (i != 3) {
      EXPECT_EQ(d.states[i].say, Lse(StringRef{static_cast<int32_t>(i)}));
    }
  }
}

// No state is labelled renamed, so the original GOTO could not be resolved. It does no harm
// because REPLACE discards it before labels are resolved. The replacement is labelled first too,
// so the EXTEND_BOTTOM after it still finds state 0.
TEST_F(DcTest, ReplacedStateKeepsItsOwnLabelForLaterResolution) {
  compile(
      "BEGIN a IF ~~ THEN first SAY #1 IF ~~ THEN GOTO renamed END\n"
      "IF ~~ THEN second SAY #2 IF ~~ THEN EXIT END\n"
      "REPLACE a IF ~~ THEN first SAY #3 IF ~~ THEN EXIT END END\n"
      "EXTEND_BOTTOM a first IF ~~ THEN GOTO second END");
  const Dialogue& d = processed("A");
  EXPECT_EQ(d.states[0].say, Lse(StringRef{3}));
  ASSERT_EQ(d.states[0].transitions.size(), 2u);
  EXPECT_EQ(d.states[0].transitions[1].target, TransitionTarget(Absolute{"A", 1}));
}

// Added triggers go in front of the old text, joined by a line break. An absent transition trigger
// simply becomes the added text, while a state trigger gets the line break even when it was empty,
// as state 2 shows.
TEST_F(DcTest, TriggerActions) {
  Dialogue g = game_dialogue("TRG", {2, 0, 0});
  g.states[0].transitions[0].trigger = "Old()";
  g.states[1].trigger = "Was()";
  add_game_dialogue(g);
  compile(
      "ADD_TRANS_TRIGGER trg 0 ~Added()~\n"
      "ADD_STATE_TRIGGER trg 1 ~First()~ 2\n"
      "REPLACE_STATE_TRIGGER trg 0 ~Only()~\n"
      "SET_WEIGHT trg 2 #4\n"
      "REPLACE_SAY trg 1 #42\n");
  const Dialogue& d = processed("TRG");
  EXPECT_EQ(d.states[0].transitions[0].trigger, std::optional<std::string>("Added()\r\nOld()"));
  EXPECT_EQ(d.states[0].transitions[1].trigger, std::optional<std::string>("Added()"));
  EXPECT_EQ(d.states[0].trigger, "Only()");
  EXPECT_EQ(d.states[1].trigger, "First()\r\nWas()");
  EXPECT_EQ(d.states[2].trigger, "First()\r\n");
  EXPECT_EQ(d.states[2].weight, std::optional<int32_t>(4));
  EXPECT_EQ(d.states[1].say, Lse(StringRef{42}));
}

// These actions fail on a state out of range, where EXTEND and REPLACE warn and go on. In the last
// row state 0 is accepted first; then ~-1~ is read as a number and stopped by the lower bound.
TEST_F(DcTest, SingleStateActionsOutsideTheStatesFail) {
  const std::pair<const char*, const char*> cases[] = {
      {"REPLACE_SAY a 7 #1", "REPLACE_SAY state 7 of A out of range 0-1"},
      {"SET_WEIGHT a 7 #1", "SET_WEIGHT state 7 of A out of range 0-1"},
      {"ADD_STATE_TRIGGER a 7 ~X()~", "ADD_STATE_TRIGGER state 7 of A out of range 0-1"},
      {"ADD_TRANS_TRIGGER a 0 ~X()~ ~-1~", "ADD_TRANS_TRIGGER state -1 of A out of range 0-1"},
  };
  for (const auto& [action, message] : cases) {
    SCOPED_TRACE(action);
    // A failed run is not rolled back, so A would still be in the table and the next BEGIN would
    // be refused.
    compiler_.reset();
    compile_failing(std::string("BEGIN a IF ~~ THEN s SAY #1 IF ~~ THEN EXIT END\n") + action,
                    message);
  }
}

// Both kinds of text contain \"a\", so the results show that each action stays on its side:
// actions end with \"b\" and triggers with \"c\". The group carries GLOBAL over into the replaced
// action.
TEST_F(DcTest, ReplaceActionAndTriggerText) {
  Dialogue g = game_dialogue("TXT", {2});
  g.states[0].trigger = "Global(\"a\",\"LOCALS\",1)";
  g.states[0].transitions[0].trigger = "Global(\"a\",\"GLOBAL\",1)";
  g.states[0].transitions[0].action = "SetGlobal(\"a\",\"GLOBAL\",2)";
  // This action is present but empty, which must stay distinct from an absent one.
  g.states[0].transitions[1].action = "";
  add_game_dialogue(g);
  compile(
      "REPLACE_ACTION_TEXT txt ~\"a\",\"\\([A-Z]+\\)\"~ ~\"b\",\"\\1\"~\n"
      "REPLACE_TRIGGER_TEXT txt ~\"a\"~ ~\"c\"~\n");
  const DialogueState& s = processed("TXT").states[0];
  EXPECT_EQ(s.transitions[0].action, std::optional<std::string>("SetGlobal(\"b\",\"GLOBAL\",2)"));
  EXPECT_EQ(s.transitions[1].action, std::optional<std::string>(""));
  EXPECT_EQ(s.transitions[0].trigger, std::optional<std::string>("Global(\"c\",\"GLOBAL\",1)"));
  EXPECT_EQ(s.transitions[1].trigger, std::nullopt);
  EXPECT_EQ(s.trigger, "Global(\"c\",\"LOCALS\",1)");
}

// State triggers go through the pattern even when empty, so ~^$~ can fill them in; Old() does not
// match and stays.
TEST_F(DcTest, ReplaceTriggerTextAlsoReachesEmptyStateTriggers) {
  Dialogue g = game_dialogue("TXT", {1, 1});
  g.states[1].trigger = "Old()";
  add_game_dialogue(g);
  compile("REPLACE_TRIGGER_TEXT txt ~^$~ ~True()~\n");
  const Dialogue& d = processed("TXT");
  EXPECT_EQ(d.states[0].trigger, "True()");
  EXPECT_EQ(d.states[1].trigger, "Old()");
  // Absent transition triggers stay absent.
  EXPECT_EQ(d.states[0].transitions[0].trigger, std::nullopt);
}

// resolve_label counts the matches when a label is asked for, so here it is the GOTO that brings
// out the duplicate, during the resolution of A.
TEST_F(DcTest, DuplicateLabelFailsTheWholeProcessing) {
  std::string out = compile_failing(
      "BEGIN a IF ~~ THEN twice SAY #1 IF ~~ THEN GOTO twice END\n"
      "IF ~~ THEN twice SAY #2 IF ~~ THEN EXIT END",
      "cannot resolve label");
  EXPECT_TRUE(contains(out,
                       "ERROR: internal label [twice] appears 2 times in processed DLG [A]\n"
                       "ERROR: Cannot postprocess A\n"))
      << out;
}

// The known labels are listed in the order of the states.
TEST_F(DcTest, UnknownInternalLabelListsTheKnownOnes) {
  std::string out = compile_failing(
      "BEGIN a IF ~~ THEN one SAY #1 IF ~~ THEN GOTO nowhere END\n"
      "IF ~~ THEN two SAY #2 IF ~~ THEN EXIT END",
      "cannot resolve label");
  EXPECT_TRUE(contains(out,
                       "ERROR: Cannot resolve internal symbolic label [nowhere] for DLG [A]\n"
                       "Known labels: one two\n"))
      << out;
}

// Only the names that actions carry are loaded, not the targets of transitions, so OTHER stays out
// of the table. Its labels are then unknown and only a number can be used: 0x1F gives 31, without
// the warning a processed dialogue would cause.
TEST_F(DcTest, ExternToAnUnprocessedDialogue) {
  std::string out = compile("BEGIN a IF ~~ THEN s SAY #1 IF ~~ THEN EXTERN other 0x1F END");
  EXPECT_EQ(processed("A").states[0].transitions[0].target, TransitionTarget(Absolute{"OTHER", 31}));
  EXPECT_FALSE(contains(out, "WARNING")) << out;
  EXPECT_FALSE(compiler_.processed.contains("OTHER"));

  compiler_.reset();
  out = compile_failing("BEGIN a IF ~~ THEN s SAY #1 IF ~~ THEN EXTERN other symbolic END",
                        "cannot resolve label");
  EXPECT_TRUE(contains(out, "ERROR: Cannot resolve external symbolic label [symbolic] for DLG "
                            "[OTHER]\n"))
      << out;
}

// Copies are taken in a pass before the actions are applied. Although the EXTEND_BOTTOM comes
// first in the text, A receives replies 0 and 1 but not the added 9.
TEST_F(DcTest, CopyTransCopiesTransitionsAsTheyWereBeforeAnyAction) {
  add_game_dialogue(game_dialogue("SRC", {2}));
  compile(
      "EXTEND_BOTTOM src 0 IF ~~ THEN REPLY #9 EXIT END\n"
      "BEGIN a IF ~~ THEN s SAY #1 COPY_TRANS src 0 IF ~~ THEN REPLY #8 EXIT END");
  EXPECT_EQ(replies(processed("SRC").states[0]), (std::vector<int32_t>{0, 1, 9}));
  EXPECT_EQ(replies(processed("A").states[0]), (std::vector<int32_t>{0, 1, 8}));
}

// States are expanded in order inside the table's own dialogue, so second copies what first has
// already become: 7, then 100 and 101 from SRC.
TEST_F(DcTest, CopyTransFromAnUnnamedGameDialogueAndFromExpandedBeginStates) {
  add_game_dialogue(game_dialogue("SRC", {0, 2}));
  compile(
      "BEGIN a IF ~~ THEN first SAY #1 IF ~~ THEN REPLY #7 EXIT COPY_TRANS src 1 END\n"
      "IF ~~ THEN second SAY #2 COPY_TRANS a first END");
  const Dialogue& a = processed("A");
  EXPECT_EQ(replies(a.states[0]), (std::vector<int32_t>{7, 100, 101}));
  EXPECT_EQ(replies(a.states[1]), (std::vector<int32_t>{7, 100, 101}));
  // A dialogue named only by COPY_TRANS is loaded for the copy and never joins the table.
  EXPECT_FALSE(compiler_.processed.contains("SRC"));
}

TEST_F(DcTest, CopyTransOfTheStateItStandsInCopiesItsTransitionsIntact) {
  // The copies are taken from the state before its placeholder is replaced:
  // the transition before the placeholder is copied whole, and the copied
  // placeholder stays (and makes saving fail later).
  compile("BEGIN a IF ~~ THEN s SAY #1 IF ~Go()~ THEN REPLY ~Onward~ DO ~Act()~ EXIT "
          "COPY_TRANS a s END");
  const DialogueState& s = processed("A").states[0];
  // The original transition is followed by the two copies that replaced the placeholder: one of
  // that transition and one of the placeholder itself.
  ASSERT_EQ(s.transitions.size(), 3u);
  EXPECT_EQ(s.transitions[0], s.transitions[1]);
  EXPECT_EQ(s.transitions[1].trigger, std::optional<std::string>("Go()"));
  EXPECT_EQ(s.transitions[1].action, std::optional<std::string>("Act()"));
  EXPECT_EQ(s.transitions[2].target, TransitionTarget(CopyTrans{"A", "s"}));
  // The reply now stands in two transitions, but equal new texts share one string.
  EXPECT_EQ(compiler_.translations.strings().size(), 1u);
}

// SRC is not in the table, so 4 is taken as a number without a warning and fails only against the
// one state of the loaded dialogue.
TEST_F(DcTest, CopyTransOfAMissingStateReportsAndFails) {
  add_game_dialogue(game_dialogue("SRC", {1}));
  std::string out = compile_failing(
      "BEGIN a IF ~~ THEN s SAY #1 COPY_TRANS src 4 END", "COPY_TRANS state 4 of SRC out of range 0-1");
  EXPECT_TRUE(contains(out, "ERROR: Cannot process COPY_TRANS\n")) << out;
}

// Each level adds its message and rethrows the same failure, so the messages run from the text
// outwards to the dialogue and the kind is still kNotFound at the end.
TEST_F(DcTest, UnresolvableTextReportsTheDialogue) {
  std::string out;
  try {
    compile("BEGIN a IF ~~ THEN s SAY @5 IF ~~ THEN EXIT END");
    ADD_FAILURE();
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::kNotFound);
  }
  EXPECT_TRUE(contains(output_,
                       "ERROR: No translation provided for @5\n"
                       "ERROR: cannot resolve strings in A\n"
                       "ERROR: Cannot postprocess A\n"))
      << output_;
}

// Texts are resolved state by state, the say first, then reply and journal of each transition. A
// text the game already has keeps its number, also when it comes from a translation, as @4 does.
// The new ones get 10 for @3 and 11 for ~new~, which the second reply reuses.
TEST_F(DcTest, TextsResolveToExistingNewAndTranslatedStrings) {
  compiler_.translations.add({{3, LocalString{"translated", "", "translated", ""}},
                    {4, LocalString{"existing 2", "", "existing 2", ""}}});
  compile(
      "BEGIN a IF ~~ THEN s SAY ~existing 5~ IF ~~ THEN REPLY @3 JOURNAL ~new~ EXIT\n"
      "IF ~~ THEN REPLY ~new~ DO ~X()~ EXIT END\n"
      "IF ~~ THEN t SAY @4 IF ~~ THEN REPLY #3 EXIT END");
  const Dialogue& a = processed("A");
  EXPECT_EQ(a.states[0].say, Lse(StringRef{5}));
  EXPECT_EQ(a.states[0].transitions[0].reply, std::optional<Lse>(StringRef{10}));
  EXPECT_EQ(a.states[0].transitions[0].journal, std::optional<Lse>(StringRef{11}));
  EXPECT_EQ(a.states[0].transitions[1].reply, std::optional<Lse>(StringRef{11}));
  EXPECT_EQ(a.states[1].say, Lse(StringRef{2}));
  EXPECT_EQ(compiler_.translations.strings().size(), 2u);
}

TEST_F(DcTest, EveryPassRunsUnderItsTimingLabel) {
  // Labels recorded by earlier tests in the same process would otherwise satisfy the checks below.
  reset_stats();
  // The two resolve steps run once per dialogue in the table, so at least one dialogue is needed
  // for their labels to appear.
  compile("BEGIN a IF ~~ THEN s SAY ~text~ IF ~~ THEN GOTO s END");
  std::vector<std::string> labels;
  for (const auto& child : stats_root().children) labels.push_back(child->name);
  for (const char* label : {"preprocess", "process copy_trans", "process actions",
                            "resolve strings", "resolve labels"}) {
    EXPECT_NE(std::find(labels.begin(), labels.end(), label), labels.end()) << label;
  }
  reset_stats();
}

// The second add_pending joins its action to the first, so the APPEND finds the dialogue of the
// BEGIN within one run.
TEST_F(DcTest, ResetEmptiesPendingActionsAndTable) {
  compiler_.add_pending(parse_d_text("a.d", "BEGIN a IF ~~ THEN s SAY #1 IF ~~ THEN EXIT END"));
  compiler_.add_pending(parse_d_text("b.d", "APPEND a IF ~~ THEN t SAY #2 IF ~~ THEN EXIT END END"));
  ASSERT_EQ(compiler_.pending.size(), 2u);
  ::testing::internal::CaptureStdout();
  // The queue itself is handed over and is emptied before resolution starts. The processed
  // dialogues remain until reset() clears them.
  process_actions(compiler_, context_, compiler_.pending);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(processed("A").states.size(), 2u);
  compiler_.reset();
  EXPECT_TRUE(compiler_.pending.empty());
  EXPECT_TRUE(compiler_.processed.empty());
}

}  // namespace
}  // namespace ulvas
