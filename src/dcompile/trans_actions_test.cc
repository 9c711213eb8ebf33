#include "dcompile/trans_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dcompile/decompile_fixture.h"
#include "script/dlexer.h"

namespace ulvas {
namespace {

// G in the game: state 0 has a reply #1 doing Old() that exits, a reply #2
// under T() to state 1 and a reply #3 that exits; state 1 a reply #4
// setting "done" that exits.
class TransActionsTest : public DecompileTest {
 protected:
  void SetUp() override {
    DecompileTest::SetUp();
    Dialogue g{"G", {}, 0};
    Transition old = reply_transition(1);
    old.action = "Old()";
    Transition guarded = reply_transition(2, "T()");
    guarded.target = Absolute{"G", 1};
    g.states.push_back(new_state(StringRef{0}, "0", {old, guarded, reply_transition(3)}));
    Transition done = reply_transition(4);
    done.action = "SetGlobal(\"done\",\"GLOBAL\",1)";
    g.states.push_back(new_state(StringRef{5}, "1", {done}));
    add_game_dialogue(g);
  }
};

constexpr const char* kState0 =
    "\nIF ~~ THEN BEGIN 0\n  SAY ~existing 0~\n";
constexpr const char* kState1 = "\nIF ~~ THEN BEGIN 1\n  SAY ~existing 5~\n";

struct Case {
  const char* name;
  std::string source;
  std::string expected;  // the D of G
};

// An empty transition list, BEGIN END, stands for every transition of the listed states. UNLESS
// spares a transition whose present text matches, whatever the case of the letters:
// ~setglobal("done"~ spares state 1, whose action already holds SetGlobal("done".
TEST_F(TransActionsTest, ActionsOnExistingTransitions) {
  const std::string untouched1 = std::string(kState1) +
                                 "  IF ~~ THEN REPLY ~existing 4~ DO ~SetGlobal(\"done\",\"GLOBAL\",1)~ EXIT\nEND\n";
  // ALTER_TRANS sets just the fields it names: an empty ACTION or REPLY removes the old one,
  // ~0x200~ comes out as FLAGS 512, and a solved or unsolved journal gives 256 or 64. With
  // ADD_TRANS_TRIGGER, DO 1 2 picks two transitions and UNLESS ~T()~ spares #1, so only #2 gets
  // W(). In the last case S() goes to states 0 and 1 first, and their UNLESS then holds back both
  // later actions.
  const Case cases[] = {
      {"ADD_TRANS_ACTION on listed transitions, placed before the old action",
       "ADD_TRANS_ACTION g BEGIN 0 END BEGIN 0 2 END ~New()~",
       std::string(kState0) + "  IF ~~ THEN REPLY ~existing 1~ DO ~New()\nOld()~ EXIT\n"
                              "  IF ~T()~ THEN REPLY ~existing 2~ GOTO 1\n"
                              "  IF ~~ THEN REPLY ~existing 3~ DO ~New()~ EXIT\nEND\n" +
           untouched1},
      {"ADD_TRANS_ACTION on every transition, UNLESS leaves matching ones alone",
       "ADD_TRANS_ACTION g BEGIN 1 0 END BEGIN END ~SetGlobal(\"done\",\"GLOBAL\",1)~ "
       "UNLESS ~setglobal(\"done\"~",
       std::string(kState0) +
           "  IF ~~ THEN REPLY ~existing 1~ DO ~SetGlobal(\"done\",\"GLOBAL\",1)\nOld()~ EXIT\n"
           "  IF ~T()~ THEN REPLY ~existing 2~ DO ~SetGlobal(\"done\",\"GLOBAL\",1)~ GOTO 1\n"
           "  IF ~~ THEN REPLY ~existing 3~ DO ~SetGlobal(\"done\",\"GLOBAL\",1)~ EXIT\nEND\n" +
           untouched1},
      {"ALTER_TRANS changes each field",
       "ALTER_TRANS g BEGIN 0 END BEGIN 1 END BEGIN TRIGGER ~U()~ \"ACTION\" ~A()~ REPLY ~#7~ "
       "SOLVED_JOURNAL ~Done~ EPILOGUE ~EXTERN other 3~ END\n"
       "ALTER_TRANS g BEGIN 0 END BEGIN 0 END BEGIN ~trigger~ ~V()~ ACTION ~~ REPLY ~Said~ "
       "FLAGS ~0x200~ EPILOGUE ~GOTO 1~ END\n"
       "ALTER_TRANS g BEGIN 0 END BEGIN 2 END BEGIN REPLY ~~ UNSOLVED_JOURNAL ~Open~ "
       "EPILOGUE ~EXIT~ END",
       std::string(kState0) +
           "  IF ~V()~ THEN REPLY ~Said~ FLAGS 512 GOTO 1\n"
           "  IF ~U()~ THEN REPLY ~existing 7~ DO ~A()~ JOURNAL ~Done~ FLAGS 256 EXTERN ~OTHER~ 3\n"
           "  IF ~~ THEN JOURNAL ~Open~ FLAGS 64 EXIT\nEND\n" +
           untouched1},
      {"REPLACE_TRANS_ACTION and REPLACE_TRANS_TRIGGER on listed transitions",
       "REPLACE_TRANS_ACTION g BEGIN 0 1 END BEGIN END ~\"done\"~ ~\"finished\"~\n"
       "REPLACE_TRANS_ACTION g BEGIN 0 END BEGIN 0 END ~Old~ ~New~ UNLESS ~Old()~\n"
       "REPLACE_TRANS_TRIGGER g BEGIN 0 END BEGIN 1 END ~T()~ ~~",
       std::string(kState0) + "  IF ~~ THEN REPLY ~existing 1~ DO ~Old()~ EXIT\n"
                              "  IF ~~ THEN REPLY ~existing 2~ GOTO 1\n"
                              "  IF ~~ THEN REPLY ~existing 3~ EXIT\nEND\n" +
           kState1 +
           "  IF ~~ THEN REPLY ~existing 4~ DO ~SetGlobal(\"finished\",\"GLOBAL\",1)~ EXIT\nEND\n"},
      {"ADD_TRANS_TRIGGER limited by DO and UNLESS",
       "ADD_TRANS_TRIGGER g 0 ~W()~ DO 1 2 UNLESS ~T()~",
       std::string(kState0) + "  IF ~~ THEN REPLY ~existing 1~ DO ~Old()~ EXIT\n"
                              "  IF ~T()~ THEN REPLY ~existing 2~ GOTO 1\n"
                              "  IF ~W()~ THEN REPLY ~existing 3~ EXIT\nEND\n" +
           untouched1},
      {"state triggers with UNLESS",
       "ADD_STATE_TRIGGER g 0 ~S()~ 1\nREPLACE_STATE_TRIGGER g 0 ~R()~ UNLESS ~S()~\n"
       "ADD_STATE_TRIGGER g 1 ~X()~ UNLESS ~s()~",
       "\nIF ~S()\n~ THEN BEGIN 0\n  SAY ~existing 0~\n"
       "  IF ~~ THEN REPLY ~existing 1~ DO ~Old()~ EXIT\n"
       "  IF ~T()~ THEN REPLY ~existing 2~ GOTO 1\n"
       "  IF ~~ THEN REPLY ~existing 3~ EXIT\nEND\n"
       "\nIF ~S()\n~ THEN BEGIN 1\n  SAY ~existing 5~\n"
       "  IF ~~ THEN REPLY ~existing 4~ DO ~SetGlobal(\"done\",\"GLOBAL\",1)~ EXIT\nEND\n"},
  };
  for (const Case& c : cases) {
    // Each expectation starts from the G of SetUp, so the edits of one case must not carry over
    // into the next.
    start_again();
    EXPECT_EQ(compiled(c.source, "G"), c.expected) << c.name;
  }
}

TEST_F(TransActionsTest, OutOfRangeTransitionNumbersAreSkippedWithAWarning) {
  // State 1 has a single transition, so #5 is skipped while the rest of the list is still worked
  // through; the repeated 0 must not put N() in front twice.
  std::string out = compile("ADD_TRANS_ACTION g BEGIN 1 END BEGIN 5 0 0 END ~N()~");
  EXPECT_TRUE(contains(out, "WARNING: ADD_TRANS_ACTION transition #5 of state [1] out of range "
                            "0-1, SKIPPED\n"))
      << out;
  // Listed twice, done once.
  EXPECT_EQ(processed("G").states[1].transitions[0].action,
            "N()\nSetGlobal(\"done\",\"GLOBAL\",1)");
}

TEST_F(TransActionsTest, AlterTransRefusesUnknownChangesAndEpilogues) {
  struct ErrorCase {
    std::string source;
    std::string message;
  };
  const ErrorCase cases[] = {
      {"ALTER_TRANS g BEGIN 0 END BEGIN 0 END BEGIN SPEAKER ~x~ END",
       "unknown ALTER_TRANS change [SPEAKER]"},
      {"ALTER_TRANS g BEGIN 0 END BEGIN 0 END BEGIN EPILOGUE ~GOTO~ END",
       "bad ALTER_TRANS EPILOGUE [GOTO]"},
      {"ALTER_TRANS g BEGIN 0 END BEGIN 0 END BEGIN FLAGS ~x~ END", "Not An Integer"},
  };
  for (const ErrorCase& c : cases) {
    ::testing::internal::CaptureStdout();
    // Parsing alone must reject these, so a bad change name, epilogue or number is caught before a
    // dialogue is edited.
    EXPECT_THROW(parse_d_text("a.d", c.source), ParseError) << c.source;
    // The capture has to be ended in each round, since GoogleTest allows one stdout capture at a
    // time.
    std::string report = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(report.find("\t" + c.message + "\n"), std::string::npos) << report;
  }
}

// REPLY and the journals of ALTER_TRANS resolve a translation reference
// written in their text, by number or by name, against the run's tables.
TEST_F(TransActionsTest, AlterTransTextsNameTranslations) {
  // One numbered and one named definition, so that the references below go through both kinds of
  // lookup.
  compiler_.translations.add(parse_tra_text("g.tra", "@3 = ~Translated~\n@quest = ~Quest~\n"));
  compile("ALTER_TRANS g BEGIN 1 END BEGIN 0 END BEGIN REPLY ~@3~ UNSOLVED_JOURNAL ~@quest~ END");
  // The action is kept because the change list does not mention it, and UNSOLVED_JOURNAL brings in
  // FLAGS 64.
  EXPECT_EQ(decompiled("G", 1),
            std::string(kState1) +
                "  IF ~~ THEN REPLY ~Translated~ DO ~SetGlobal(\"done\",\"GLOBAL\",1)~"
                " JOURNAL ~Quest~ FLAGS 64 EXIT\nEND\n");
}

TEST_F(TransActionsTest, RegexpFormsChangeEveryMatchingGameDialogue) {
  Dialogue g2{"G2", {}, 0};
  Transition t = reply_transition(1, "T()");
  t.action = "Old()";
  g2.states.push_back(new_state(StringRef{0}, "0", {t}));
  add_game_dialogue(g2);
  Dialogue h{"H", {}, 0};
  h.states.push_back(new_state(StringRef{0}, "0", {t}));
  add_game_dialogue(h);
  // ~g.*~ matches G and G2 regardless of case, ~G2~ only G2. The parentheses in ~T()~ match
  // literally: as an empty group they would leave the old pair behind and give U()() instead of
  // U().
  compile("REPLACE_ACTION_TEXT_REGEXP ~g.*~ ~Old~ ~New~\n"
          "REPLACE_TRIGGER_TEXT_REGEXP ~G2~ ~T()~ ~U()~");
  EXPECT_EQ(processed("G").states[0].transitions[0].action, "New()");
  EXPECT_EQ(processed("G2").states[0].transitions[0].action, "New()");
  EXPECT_EQ(processed("G2").states[0].transitions[0].trigger, "U()");
  EXPECT_EQ(processed("G").states[0].transitions[1].trigger, "T()");
  // H does not match and is not even loaded.
  EXPECT_FALSE(compiler_.processed.contains("H"));
}

}  // namespace
}  // namespace ulvas
