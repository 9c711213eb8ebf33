/*
 * Compiles small D sources through the fixture and compares the states and transitions that come
 * out, for the four multi-speaker actions. Parsing draws generated labels from the compiler's
 * counter, so the label checks read that counter before compiling and expect numbers relative to
 * it. Processing then appends the states and turns labels into state numbers. Expected targets are
 * therefore absolute pairs of upper-case dialogue name and state index.
 */
#include "dcompile/chain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dcompile/compile_fixture.h"
#include "script/dparser.h"

namespace ulvas {
namespace {

using ChainTest = CompileTest;

// Spells a generated label as the parser does. With a base of 0, the second number drawn gives
// "!chain_2".
std::string chain_label(int n) { return "!chain_" + std::to_string(n); }

// Builds a transition without reply or action. Leaving the trigger out means no trigger at all,
// which compares unequal to an empty trigger string.
Transition to(std::string dialogue, int32_t state, std::optional<std::string> trigger = {}) {
  Transition t;
  t.trigger = std::move(trigger);
  t.target = Absolute{std::move(dialogue), state};
  return t;
}

// The state's say number, label and transitions.
void expect_state(const DialogueState& s, int32_t say, const std::string& label,
                  const std::vector<Transition>& transitions) {
  // Chain states carry no trigger or weight of their own; a text's condition sits on the
  // transition that leads to its state.
  EXPECT_EQ(s.say, Lse(StringRef{say}));
  EXPECT_EQ(s.label, label);
  EXPECT_EQ(s.transitions, transitions);
  EXPECT_EQ(s.trigger, "");
  EXPECT_EQ(s.weight, std::nullopt);
}

// The exit state takes index 0 of X, so the chain states appended after it start at index 1.
constexpr const char* kExitState = "BEGIN x IF ~~ THEN exitst SAY #1 IF ~~ THEN EXIT END\n";

// A lone text takes the label written in the source, so the counter must not move.
TEST_F(ChainTest, Chain2WithOneText) {
  int base = compiler_.chain_labels.count();
  compile(std::string("BEGIN x IF ~~ THEN exitst SAY #1 IF ~~ THEN EXIT END\n") +
          "CHAIN2 x entry #5 END x exitst");
  EXPECT_EQ(compiler_.chain_labels.count(), base);
  const Dialogue& x = processed("X");
  ASSERT_EQ(x.states.size(), 2u);
  expect_state(x.states[1], 5, "entry", {to("X", 0)});
}

// B is empty before the chain, so its entry becomes state 0. A already holds target at 0, so #6
// and #7 become states 1 and 2. A single = keeps the speaker A.
TEST_F(ChainTest, Chain2AlternatesSpeakersWithConsecutiveLabels) {
  int base = compiler_.chain_labels.count();
  compile(
      "BEGIN b\n"
      "BEGIN a IF ~~ THEN target SAY #1 IF ~~ THEN EXIT END\n"
      "CHAIN2 b entry #5 == #6 = #7 END a target");
  const Dialogue& a = processed("A");
  const Dialogue& b = processed("B");
  ASSERT_EQ(b.states.size(), 1u);
  ASSERT_EQ(a.states.size(), 3u);
  expect_state(b.states[0], 5, "entry", {to("A", 1)});
  expect_state(a.states[1], 6, chain_label(base + 1), {to("A", 2)});
  expect_state(a.states[2], 7, chain_label(base + 2), {to("A", 0)});
}

// #11 is conditional, so #10 needs a way past it: first the plain transition to #12 (state 3),
// then the one guarded by c to #11 (state 2). The vectors are compared in order, so swapping the
// two would fail.
TEST_F(ChainTest, Chain3LinksEachTextToItsSuccessorsLastFirst) {
  int base = compiler_.chain_labels.count();
  compile(std::string(kExitState) + "CHAIN3 x start #10 = IF ~c~ THEN #11 = #12 END x exitst");
  const Dialogue& x = processed("X");
  ASSERT_EQ(x.states.size(), 4u);
  // The first text's generated label is used up.
  EXPECT_EQ(compiler_.chain_labels.count(), base + 3);
  expect_state(x.states[1], 10, "start", {to("X", 3), to("X", 2, "c")});
  expect_state(x.states[2], 11, chain_label(base + 2), {to("X", 3)});
  expect_state(x.states[3], 12, chain_label(base + 3), {to("X", 0)});
}

// When the last text is conditional, the way past it is the chain's exit. #11 therefore leads to
// state 0 without a trigger and to state 3 under d.
TEST_F(ChainTest, Chain3WhoseLastTextHasACondition) {
  compile(std::string(kExitState) + "CHAIN3 x start #10 = #11 = IF ~d~ THEN #12 END x exitst");
  const Dialogue& x = processed("X");
  ASSERT_EQ(x.states.size(), 4u);
  EXPECT_EQ(x.states[1].transitions, (std::vector<Transition>{to("X", 2)}));
  EXPECT_EQ(x.states[2].transitions, (std::vector<Transition>{to("X", 0), to("X", 3, "d")}));
  EXPECT_EQ(x.states[3].transitions, (std::vector<Transition>{to("X", 0)}));
}

// State 0 of X has one transition, so the entry lands at index 1. Its trigger requires the
// variable to be 0 and its action sets it to 1, which closes the entry after one pass. The trigger
// ends in a space because the first text has no condition to follow the guard.
TEST_F(ChainTest, InterjectAddsAGuardedEntryAfterTheExistingTransitions) {
  add_game_dialogue(game_dialogue("X", {1}));
  int base = compiler_.chain_labels.count();
  compile(
      "BEGIN y\n"
      "INTERJECT x 0 Var == y #20 == x IF ~c2~ THEN #21 END x 0");
  const Dialogue& x = processed("X");
  const Dialogue& y = processed("Y");
  ASSERT_EQ(y.states.size(), 1u);
  ASSERT_EQ(x.states.size(), 2u);
  expect_state(y.states[0], 20, chain_label(base + 1), {to("X", 0), to("X", 1, "c2")});
  expect_state(x.states[1], 21, chain_label(base + 2), {to("X", 0)});
  const auto& entry_state = x.states[0].transitions;
  ASSERT_EQ(entry_state.size(), 2u);
  Transition entry = to("Y", 0, "Global(\"Var\",\"GLOBAL\",0) ");
  entry.action = "SetGlobal(\"Var\",\"GLOBAL\",1)";
  EXPECT_EQ(entry_state[1], entry);
}

// State 0 starts without transitions, so the entry is the single one. The first text's condition
// is joined to the guard, since no chain state comes before it to hold the condition.
TEST_F(ChainTest, InterjectEntryCarriesTheFirstCondition) {
  add_game_dialogue(game_dialogue("X", {0}));
  compile("INTERJECT x 0 V == x IF ~InParty(\"y\")~ THEN #20 END x 0");
  const auto& transitions = processed("X").states[0].transitions;
  ASSERT_EQ(transitions.size(), 1u);
  EXPECT_EQ(transitions[0].trigger,
            std::optional<std::string>("Global(\"V\",\"GLOBAL\",0) InParty(\"y\")"));
}

// The fixture's compile rethrows failures, so reaching the check also shows that a bad state
// number is skipped with a warning and does not stop the run.
TEST_F(ChainTest, InterjectOutOfRangeWarnsAsExtendBottom) {
  add_game_dialogue(game_dialogue("X", {1}));
  std::string out = compile("INTERJECT x 4 V == x #20 END x 0");
  EXPECT_TRUE(contains(out, "WARNING: EXTEND_BOTTOM state #4 out of range 0-2, SKIPPED\n")) << out;
}

// State 0 of X has replies 0 and 1, and both chain states receive copies of them. The first chain
// state also gets a link to the next one, after the copies; it has no reply, which the helper
// shows as -1.
TEST_F(ChainTest, InterjectCopyTransGivesEveryStateTheCopiedTransitions) {
  add_game_dialogue(game_dialogue("X", {2}));
  int base = compiler_.chain_labels.count();
  compile(
      "BEGIN y\n"
      "INTERJECT_COPY_TRANS x 0 V == y #20 == x #21 END");
  const Dialogue& x = processed("X");
  const Dialogue& y = processed("Y");
  ASSERT_EQ(y.states.size(), 1u);
  ASSERT_EQ(x.states.size(), 2u);
  EXPECT_EQ(replies(y.states[0]), (std::vector<int32_t>{0, 1, -1}));
  EXPECT_EQ(y.states[0].transitions[2].target, TransitionTarget(Absolute{"X", 1}));
  EXPECT_EQ(y.states[0].label, chain_label(base + 1));
  EXPECT_EQ(replies(x.states[1]), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(x.states[1].label, chain_label(base + 2));
  // The entry follows the two original transitions of state 0.
  ASSERT_EQ(x.states[0].transitions.size(), 3u);
  EXPECT_EQ(x.states[0].transitions[2].target, TransitionTarget(Absolute{"Y", 0}));
  EXPECT_EQ(x.states[0].transitions[2].action,
            std::optional<std::string>("SetGlobal(\"V\",\"GLOBAL\",1)"));
}

// Both texts are #20, so a label derived from the text would clash. With separate labels the first
// state leads to the second and the second to the exit.
TEST_F(ChainTest, EqualTextsGetTheirOwnLabels) {
  add_game_dialogue(game_dialogue("X", {0}));
  compile("BEGIN y\nINTERJECT x 0 V == y #20 = #20 END x 0");
  const Dialogue& y = processed("Y");
  ASSERT_EQ(y.states.size(), 2u);
  EXPECT_NE(y.states[0].label, y.states[1].label);
  EXPECT_EQ(y.states[0].transitions, (std::vector<Transition>{to("Y", 1)}));
  EXPECT_EQ(y.states[1].transitions, (std::vector<Transition>{to("X", 0)}));
}

TEST_F(ChainTest, InterjectionWithoutTextsFails) {
  add_game_dialogue(game_dialogue("X", {1}));
  compile_failing("INTERJECT x 0 V END x 0", "INTERJECT X 0 has no chain texts");
}

// The source parses, and the failure comes when labels are resolved. The printed list already
// contains start, so the chain was added to X before resolution.
TEST_F(ChainTest, ChainToAnExitLabelThatDoesNotExistFailsAtResolution) {
  std::string out =
      compile_failing(std::string(kExitState) + "CHAIN3 x start #10 END x nowhere",
                      "cannot resolve label");
  EXPECT_TRUE(contains(out, "Known labels: exitst start\n")) << out;
}

}  // namespace
}  // namespace ulvas
