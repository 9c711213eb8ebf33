/*
 * Compiles short D sources through the shared fixture and inspects the resulting dialogues, so the
 * passes are tested together with the compiler that calls them. The game dialogue G starts with a
 * single state holding one transition; states added by the sources therefore number from 1, in the
 * order they were appended. The last test calls dialogue_exists directly on the table that a
 * compile left behind.
 */
#include "dcompile/action_passes.h"

#include <gtest/gtest.h>

#include <string>

#include "dcompile/decompile_fixture.h"

namespace ulvas {
namespace {

using ActionPassesTest = DecompileTest;

TEST_F(ActionPassesTest, AppendEarlyStatesComeBeforeEveryOtherAction) {
  add_game_dialogue(game_dialogue("G", {1}));
  // The chain names a label that only APPEND_EARLY provides, and a
  // COPY_TRANS copies from it before any action runs; the APPEND_EARLY
  // state comes first although it is written last.
  compile(
      "APPEND g IF ~~ THEN late SAY #2 COPY_TRANS g early END END\n"
      "CHAIN g chained #3 END g early\n"
      "APPEND_EARLY g IF ~~ THEN early SAY #1 IF ~~ THEN EXIT END END");
  const Dialogue& g = processed("G");
  // State 0 is the game's own; early, late and the chain's state follow as 1, 2 and 3.
  ASSERT_EQ(g.states.size(), 4u);
  EXPECT_EQ(g.states[1].label, "early");
  EXPECT_EQ(g.states[2].label, "late");
  EXPECT_EQ(g.states[2].transitions, g.states[1].transitions);
  // The chain's exit "g early" has been resolved from a label to the state's number, 1.
  EXPECT_EQ(g.states[3].transitions[0].target, TransitionTarget(Absolute{"G", 1}));
}

TEST_F(ActionPassesTest, CopyTransLateCopiesWhatTheOtherActionsLeft) {
  add_game_dialogue(game_dialogue("G", {1}));
  compile(
      "APPEND g IF ~~ THEN now SAY #1 COPY_TRANS g 0 END\n"
      "IF ~~ THEN later SAY #2 COPY_TRANS_LATE g 0 END END\n"
      "EXTEND_BOTTOM g 0 IF ~~ THEN REPLY #4 EXIT END");
  // The plain copy was taken before EXTEND_BOTTOM added reply 4, the late one after it, though
  // both are written above that action.
  EXPECT_EQ(replies(processed("G").states[1]), (std::vector<int32_t>{0}));
  EXPECT_EQ(replies(processed("G").states[2]), (std::vector<int32_t>{0, 4}));
}

TEST_F(ActionPassesTest, IfFileExistsSkipsActionsOnMissingDialoguesQuietly) {
  add_game_dialogue(game_dialogue("G", {1}));
  // "new" exists only through the BEGIN in this same source, so the APPEND to it survives only if
  // the begun dialogues are registered before the pass runs.
  std::string out = compile(
      "BEGIN new\n"
      "APPEND IF_FILE_EXISTS g IF ~~ THEN a SAY #1 IF ~~ THEN EXIT END END\n"
      "APPEND IF_FILE_EXISTS new IF ~~ THEN b SAY #2 IF ~~ THEN EXIT END END\n"
      "APPEND IF_FILE_EXISTS absent IF ~~ THEN c SAY #3 IF ~~ THEN EXIT END END\n"
      "APPEND_EARLY IF_FILE_EXISTS absent IF ~~ THEN c SAY #3 IF ~~ THEN EXIT END END\n"
      "EXTEND_TOP IF_FILE_EXISTS absent 0 IF ~~ THEN EXIT END\n"
      "EXTEND_BOTTOM IF_FILE_EXISTS g 0 IF ~~ THEN REPLY #5 EXIT END\n"
      "CHAIN IF_FILE_EXISTS absent x #1 END g 0\n"
      "INTERJECT IF_FILE_EXISTS absent 0 v == g #1 END g 0\n"
      "I_C_T3 IF_FILE_EXISTS absent 0 v == g #1 END\n"
      // A missing speaker's group is left out; the others stay.
      "CHAIN g ch #6 == IF_FILE_EXISTS absent #7 == IF_FILE_EXISTS new #8 END g 0\n"
      // An interjection whose every speaker is missing goes.
      "INTERJECT g 0 w == IF_FILE_EXISTS absent #9 END g 0\n");
  EXPECT_FALSE(compiler_.processed.contains("ABSENT"));
  // The skipped chain and interjections have texts or exits that name g, which does exist; had the
  // INTERJECT or I_C_T3 on absent survived, its text would have added a state here.
  EXPECT_EQ(processed("G").states.size(), 3u);  // 0, a, ch
  EXPECT_EQ(processed("NEW").states.size(), 2u);  // b, the chain's #8
  EXPECT_EQ(replies(processed("G").states[0]), (std::vector<int32_t>{0, 5}));
  // With the group of #7 gone, #6 leads straight to #8, which is state 1 of NEW because b took 0.
  EXPECT_EQ(processed("G").states[2].transitions[0].target,
            TransitionTarget(Absolute{"NEW", 1}));
  EXPECT_FALSE(contains(out, "ERROR")) << out;
  EXPECT_FALSE(contains(out, "ABSENT")) << out;
}

TEST_F(ActionPassesTest, DialogueExistsLooksEverywhereAndPrintsNothing) {
  add_game_dialogue(game_dialogue("LOOSE", {1}));
  // Compiled before the capture starts, so that its own output is not counted against
  // dialogue_exists.
  compile("BEGIN begun");
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(dialogue_exists(context_, compiler_.processed, "BEGUN"));
  EXPECT_TRUE(dialogue_exists(context_, compiler_.processed, "LOOSE"));
  // This name fails in the table, the search directories and the index in turn, so the silence
  // checked below covers the caught Failure as well.
  EXPECT_FALSE(dialogue_exists(context_, compiler_.processed, "ABSENT"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace ulvas
