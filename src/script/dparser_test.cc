/*
 * Runs the D-file and TRA-file parsers on short source texts and compares the trees, or the
 * printed error reports, with hand-built expectations. Small builders near the top make the
 * expected texts, transitions and states, and the comparisons go through the tree types' own
 * equality, so a field left at its default is checked as well. Later parts cover the hooks a
 * caller can pass in and what remains after a parse that throws. The last large group takes words
 * that newer D forms use as keywords and shows when they still read as plain names, using a
 * pattern table run under two kinds of file.
 */
#include "script/dparser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/format.h"
#include "script/script_test_support.h"

namespace ulvas {
namespace {

// Parses under the fixed name "t.d" and returns the tree. The hooks are taken by value, but the
// collector and the label counter in them are pointers, so what a parse does to those is visible
// to the calling test.
std::vector<DAction> parse_d(std::string text, ParseHooks hooks = {}) {
  return parse_d_text("t.d", std::move(text), std::move(hooks));
}

// Fills both halves of a LocalString with the same text and sound, because a source text without a
// female version is stored twice: ~Bye~ becomes {"Bye", "", "Bye", ""}. Where the halves differ,
// the tests spell out the LocalString instead.
LocalString text(std::string t, std::string sound = "") { return LocalString{t, sound, t, sound}; }

// Sets the target alone, so trigger, reply, action, journal and flags stay at their defaults. The
// dialogue must be given in upper case and the label exactly as in the source, since that is how
// the parser stores them: "BEGIN foo" with "GOTO s2" gives FOO and s2.
Transition goto_transition(std::string dialogue, std::string label) {
  Transition t;
  t.target = Symbolic{std::move(dialogue), std::move(label)};
  return t;
}

// A state written with ~~ has an empty trigger string, which is the default here. A missing WEIGHT
// is nullopt and thus differs from a weight of 0.
DialogueState make_state(Lse say, std::string label, std::vector<Transition> transitions,
                         std::string trigger = "", std::optional<int32_t> weight = std::nullopt) {
  DialogueState s;
  s.say = std::move(say);
  s.label = std::move(label);
  s.transitions = std::move(transitions);
  s.trigger = std::move(trigger);
  s.weight = weight;
  return s;
}

// Spells the label the parser generates for the n-th extra say text, so n = 2 gives "!chain_2".
std::string chain_label(int n) { return format("!chain_%d", n); }

// Covers both ways to open a state, "THEN BEGIN s1" and the bare label s2, and lets each
// transition carry a different set of features. THEN is optional in front of a transition's
// features too.
TEST(DParserTest, BeginWithStatesAndTransitions) {
  std::vector<DAction> actions = parse_d(R"(
    BEGIN foo
    IF ~True()~ THEN BEGIN s1 SAY ~Hello~ [HI]
      IF ~~ THEN REPLY ~Bye~ GOTO s2
      IF ~Cond()~ REPLY #5 DO ~Act()~ JOURNAL @3 FLAGS 0x100 EXTERN bar 7
    END
    IF WEIGHT #2 ~~ s2 SAY #10
      COPY_TRANS baz 3
      IF ~~ THEN DO ~~ EXIT
    END
  )");
  ASSERT_EQ(actions.size(), 1u);
  // GOTO names no dialogue in the source; the parser fills in the one being defined, already in
  // upper case. The trigger ~~ of this transition leaves its trigger field unset, while the
  // state's own ~~ is stored as an empty string.
  Transition reply_goto = goto_transition("FOO", "s2");
  reply_goto.reply = text("Bye");
  Transition full;
  full.trigger = "Cond()";
  full.reply = StringRef{5};
  full.action = "Act()";
  full.journal = TransRef{3};
  // The source writes 0x100, which is 1 * 16 * 16 = 256.
  full.flags = 256;
  full.target = Symbolic{"BAR", "7"};
  // COPY_TRANS has no IF of its own, yet it takes its place in the state's transition list in
  // source order, here ahead of the EXIT one.
  Transition copy;
  copy.target = CopyTrans{"BAZ", "3"};
  Transition exit;
  exit.action = "";  // an empty DO still counts
  exit.target = Exit{};
  Dialogue expected;
  expected.name = "FOO";
  expected.flags = 0;
  expected.states = {
      make_state(text("Hello", "HI"), "s1", {reply_goto, full}, "True()"),
      make_state(StringRef{10}, "s2", {copy, exit}, "", 2),
  };
  EXPECT_EQ(actions[0], DAction(DAction::Begin{expected}));
}

// The number after the dialogue name is its flags, and binary notation is accepted: 0b11 is 2 + 1
// = 3. A state label made of digits stays a string, so 3 becomes "3".
TEST(DParserTest, BeginFlagsAndMinimalState) {
  std::vector<DAction> actions = parse_d("BEGIN x 0b11 IF ~~ 3 SAY #1 IF ~~ EXIT END");
  ASSERT_EQ(actions.size(), 1u);
  const Dialogue& d = actions[0].as<DAction::Begin>().dialogue;
  EXPECT_EQ(d.flags, 3);
  ASSERT_EQ(d.states.size(), 1u);
  Transition exit;
  exit.target = Exit{};
  EXPECT_EQ(d.states[0], make_state(StringRef{1}, "3", {exit}));
}

// Goes through the ways to write a text: local text with optional sound and female version, string
// number, and translation reference. Every line uses the same action, so only the text differs
// from one to the next.
TEST(DParserTest, LseForms) {
  std::vector<DAction> actions = parse_d(
      "REPLACE_SAY a 1 ~m~\n"
      "REPLACE_SAY a 2 ~m~ [ms]\n"
      "REPLACE_SAY a 3 ~m~ ~f~\n"
      "REPLACE_SAY a 4 ~m~ [ms] ~f~ [fs]\n"
      "REPLACE_SAY a 5 ~m~ \"f\" [fs]\n"
      "REPLACE_SAY a 6 #-1\n"
      "REPLACE_SAY a 7 @9\n");
  // The parts are text, sound, female text, female sound. Without a female text both text and
  // sound are copied over, as in the second row. Once a female text is given nothing is copied: in
  // the third row its sound stays empty, and in the fifth [fs] belongs to the female half alone.
  std::vector<Lse> expected = {
      LocalString{"m", "", "m", ""},
      LocalString{"m", "ms", "m", "ms"},
      LocalString{"m", "", "f", ""},
      LocalString{"m", "ms", "f", "fs"},
      LocalString{"m", "", "f", "fs"},
      StringRef{-1},
      TransRef{9},
  };
  ASSERT_EQ(actions.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto& say = actions[i].as<DAction::ReplaceSay>();
    EXPECT_EQ(say.name, "A");
    // The source labels run from 1 to 7 while i starts at 0, so the entry at i = 0 must carry
    // label "1". This also proves that the actions come back in file order.
    EXPECT_EQ(say.label, std::to_string(i + 1));
    EXPECT_EQ(say.text, expected[i]) << i;
  }
}

// A state with n texts joined by "=" becomes n states, each leading to the next by a generated
// label. The trigger, the weight and the written label go to the first state, and the written
// transitions go to the last.
TEST(DParserTest, SeveralSayTextsMakeAChainOfStates) {
  ChainLabels labels;
  // Uses up one label first, so that the parse has to continue a counter already in use. With 1
  // taken, the two extra texts get !chain_2 and !chain_3, and the count ends at 3.
  labels.next();
  int before = labels.count();
  ParseHooks hooks;
  hooks.chain_labels = &labels;
  std::vector<DAction> actions =
      parse_d("BEGIN d IF WEIGHT #4 ~t~ lab SAY ~a~ = ~b~ = ~c~ IF ~~ EXIT END", hooks);
  const std::vector<DialogueState>& states = actions[0].as<DAction::Begin>().dialogue.states;
  std::string l1 = chain_label(before + 1), l2 = chain_label(before + 2);
  Transition exit;
  exit.target = Exit{};
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(states[0], make_state(text("a"), "lab", {goto_transition("D", l1)}, "t", 4));
  // The middle state has an empty trigger and no weight: "t" and 4 are not repeated along the
  // chain.
  EXPECT_EQ(states[1], make_state(text("b"), l1, {goto_transition("D", l2)}));
  EXPECT_EQ(states[2], make_state(text("c"), l2, {exit}));
  EXPECT_EQ(labels.count(), before + 2);
}

TEST(DParserTest, ChainLabelsCountUpOverTheRun) {
  ChainLabels labels;
  EXPECT_EQ(labels.next(), chain_label(1));
  EXPECT_EQ(labels.next(), chain_label(2));
  // A parse given the run's labels goes on from them; one without numbers
  // its own from 1, and neither affects the other.
  const char* source = "BEGIN d IF ~~ s SAY ~a~ = ~b~ IF ~~ EXIT END";
  // The source has two say texts, so one parse uses exactly one generated label, that of the
  // second state. at(1) throws if the parser did not split the state, where plain indexing would
  // be undefined.
  const auto second_label = [](const std::vector<DAction>& actions) {
    return actions[0].as<DAction::Begin>().dialogue.states.at(1).label;
  };
  ParseHooks hooks;
  hooks.chain_labels = &labels;
  EXPECT_EQ(second_label(parse_d(source, hooks)), chain_label(3));
  EXPECT_EQ(second_label(parse_d(source)), chain_label(1));
  EXPECT_EQ(second_label(parse_d(source, hooks)), chain_label(4));
}

// GOTO inside APPEND resolves to the appended dialogue, so b becomes the pair Z and b. In the
// REPLACE part the first END closes a state with no transitions at all, which is accepted, and the
// second END closes the action.
TEST(DParserTest, AppendReplaceAndCurrentDialogue) {
  std::vector<DAction> actions = parse_d(
      "APPEND z IF ~~ a SAY ~x~ IF ~~ GOTO b END END\n"
      "REPLACE y IF ~~ 3 SAY ~r~ END END");
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0], DAction(DAction::Append{
                            "Z", {make_state(text("x"), "a", {goto_transition("Z", "b")})}}));
  EXPECT_EQ(actions[1], DAction(DAction::Replace{"Y", {make_state(text("r"), "3", {})}}));
}

// Plain EXTEND gives the same tree type as EXTEND_BOTTOM. The labels may be followed by a #
// number, which is 0 when left out, and both the label list and the transition list may be empty.
TEST(DParserTest, ExtendActions) {
  std::vector<DAction> actions = parse_d(
      "EXTEND_BOTTOM d 3 4 #2 IF ~~ GOTO x END\n"
      "EXTEND d 5 IF ~~ EXIT END\n"
      "EXTEND_TOP e END");
  ASSERT_EQ(actions.size(), 3u);
  Transition exit;
  exit.target = Exit{};
  EXPECT_EQ(actions[0],
            DAction(DAction::ExtendBottom{"D", {"3", "4"}, 2, {goto_transition("D", "x")}}));
  EXPECT_EQ(actions[1], DAction(DAction::ExtendBottom{"D", {"5"}, 0, {exit}}));
  EXPECT_EQ(actions[2], DAction(DAction::ExtendTop{"E", {}, 0, {}}));
}

// Each long action name is followed by its abbreviation and must give the same type of action.
// Labels may stand on both sides of a trigger text and end up in one list, so "5 ~Trig()~ 6 7"
// gives 5, 6, 7. The list ends where the next action's keyword begins. Bare words such as x and y
// serve as texts just like quoted ones.
TEST(DParserTest, TriggerWeightAndTextActions) {
  std::vector<DAction> actions = parse_d(
      "ADD_STATE_TRIGGER dlg 5 ~Trig()~ 6 7\n"
      "A_S_T dlg 1 ~T~\n"
      "ADD_TRANS_TRIGGER dlg 2 ~U~ 3\n"
      "A_T_T dlg 2 ~U~\n"
      "REPLACE_STATE_TRIGGER dlg 8 ~V~\n"
      "R_S_T dlg 8 ~V~\n"
      "SET_WEIGHT dlg 4 #-3\n"
      "REPLACE_ACTION_TEXT dlg ~a.*~ ~b~\n"
      "R_A_T dlg x y\n"
      "REPLACE_TRIGGER_TEXT dlg ~c~ ~d~\n"
      "R_T_T dlg x y\n");
  std::vector<DAction> expected = {
      DAction::AddStateTrigger{"DLG", {"5", "6", "7"}, "Trig()"},
      DAction::AddStateTrigger{"DLG", {"1"}, "T"},
      DAction::AddTransTrigger{"DLG", {"2", "3"}, "U"},
      DAction::AddTransTrigger{"DLG", {"2"}, "U"},
      DAction::ReplaceStateTrigger{"DLG", {"8"}, "V"},
      DAction::ReplaceStateTrigger{"DLG", {"8"}, "V"},
      DAction::SetWeight{"DLG", "4", -3},
      DAction::ReplaceActionText{"DLG", "a.*", "b"},
      DAction::ReplaceActionText{"DLG", "x", "y"},
      DAction::ReplaceTriggerText{"DLG", "c", "d"},
      DAction::ReplaceTriggerText{"DLG", "x", "y"},
  };
  EXPECT_EQ(actions, expected);
}

// A single "=" adds a text for the same speaker and "==" names a new one. CHAIN builds the same
// tree as CHAIN3. Speakers and exit dialogues are put in upper case, whereas labels and the
// INTERJECT variable keep their spelling.
TEST(DParserTest, Chain3InterjectAndInterjectCopyTrans) {
  std::vector<DAction> actions = parse_d(
      "CHAIN3 a lab ~one~ = IF ~c()~ THEN ~two~ == b ~three~ = ~four~ END exitd exitl\n"
      "CHAIN a l2 #1 END e f\n"
      "INTERJECT d st var == x IF ~k~ THEN ~i1~ == y ~i2~ END ed el\n"
      "INTERJECT_COPY_TRANS d2 st2 var2 == x ~j~ END\n"
      "I_C_T d3 st3 v3 END\n");
  ASSERT_EQ(actions.size(), 5u);
  // An IF condition belongs to one text only: "c()" stays with "two", and "three" and "four" have
  // nullopt, which is not the same as an empty condition.
  DAction::Chain3 chain{
      "A",
      "lab",
      {ChainText{"A", std::nullopt, text("one")}, ChainText{"A", "c()", text("two")},
       ChainText{"B", std::nullopt, text("three")}, ChainText{"B", std::nullopt, text("four")}},
      "EXITD",
      "exitl"};
  EXPECT_EQ(actions[0], DAction(chain));
  EXPECT_EQ(actions[1], DAction(DAction::Chain3{
                            "A", "l2", {ChainText{"A", std::nullopt, StringRef{1}}}, "E", "f"}));
  EXPECT_EQ(actions[2], DAction(DAction::Interject{"D",
                                                   "st",
                                                   "var",
                                                   {ChainText{"X", "k", text("i1")},
                                                    ChainText{"Y", std::nullopt, text("i2")}},
                                                   "ED",
                                                   "el"}));
  // The source of INTERJECT_COPY_TRANS has no transition. The parser adds one that copies from the
  // very dialogue and label being interjected into, here D2 and st2.
  Transition copy;
  copy.target = CopyTrans{"D2", "st2"};
  EXPECT_EQ(actions[3],
            DAction(DAction::InterjectCopyTrans{
                "D2", "st2", "var2", {ChainText{"X", std::nullopt, text("j")}}, {copy}}));
  // Reuses the transition for the short form, which also shows that the list of texts may be
  // empty.
  copy.target = CopyTrans{"D3", "st3"};
  EXPECT_EQ(actions[4], DAction(DAction::InterjectCopyTrans{"D3", "st3", "v3", {}, {copy}}));
}

// CHAIN2 writes no speaker after "==": the speech switches between its own dialogue and the
// enclosing one. Text 1 starts with X, "=" keeps X for 2, "==" gives 3 to Z, and the next "=="
// gives 4 back to X. The enclosing APPEND remains, with no states, and comes before the chain in
// the result.
TEST(DParserTest, Chain2SpeakersAlternateAtDoubleEquals) {
  std::vector<DAction> actions =
      parse_d("APPEND z CHAIN2 x entry ~1~ = ~2~ == ~3~ == ~4~ END exitd 9 END");
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0], DAction(DAction::Append{"Z", {}}));
  EXPECT_EQ(actions[1],
            DAction(DAction::Chain2{"X",
                                    "entry",
                                    {Chain2Text{"X", text("1")}, Chain2Text{"X", text("2")},
                                     Chain2Text{"Z", text("3")}, Chain2Text{"X", text("4")}},
                                    "EXITD",
                                    "9"}));
}

// While the inner APPENDI is read, GOTO resolves to W; after its END the dialogue must be Z again,
// or the state b would lead to the wrong dialogue. The inner action is moved behind all top-level
// ones, so it comes even after the later BEGIN q.
TEST(DParserTest, AppendiRestoresTheCurrentDialogue) {
  std::vector<DAction> actions = parse_d(
      "APPEND z\n"
      "  APPENDI w IF ~~ a SAY ~in w~ IF ~~ GOTO a END END\n"
      "  IF ~~ b SAY ~in z~ IF ~~ GOTO b END\n"
      "END\n"
      "BEGIN q\n");
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(actions[0], DAction(DAction::Append{
                            "Z", {make_state(text("in z"), "b", {goto_transition("Z", "b")})}}));
  EXPECT_TRUE(actions[1].is<DAction::Begin>());
  EXPECT_EQ(actions[2], DAction(DAction::Append{
                            "W", {make_state(text("in w"), "a", {goto_transition("W", "a")})}}));
}

// An APPENDI is collected when it ends, so the nested inner one is stored before outer. Reversing
// the collected list gives chain, outer, inner, behind the two top-level actions.
TEST(DParserTest, CollectedActionsComeLastInReverseOrder) {
  std::vector<DAction> actions = parse_d(
      "BEGIN b\n"
      "  APPENDI outer APPENDI inner END END\n"
      "  CHAIN2 c l ~t~ END e x\n"
      "APPEND a END\n");
  ASSERT_EQ(actions.size(), 5u);
  EXPECT_TRUE(actions[0].is<DAction::Begin>());
  EXPECT_EQ(actions[1], DAction(DAction::Append{"A", {}}));
  // Found in the order inner, outer, chain.
  EXPECT_EQ(actions[2].as<DAction::Chain2>().dialogue, "C");
  EXPECT_EQ(actions[3], DAction(DAction::Append{"OUTER", {}}));
  EXPECT_EQ(actions[4], DAction(DAction::Append{"INNER", {}}));
}

// A later feature overwrites an earlier one of the same kind. FLAGS 1 followed by FLAGS 2 gives 2,
// not the combined 3.
TEST(DParserTest, RepeatedFeaturesKeepTheLast) {
  std::vector<DAction> actions =
      parse_d("EXTEND_TOP d 1 IF ~~ REPLY ~a~ REPLY ~b~ FLAGS 1 FLAGS 2 DO ~x~ DO ~y~ EXIT END");
  const Transition& t = actions[0].as<DAction::ExtendTop>().transitions.at(0);
  EXPECT_EQ(t.reply, Lse(text("b")));
  EXPECT_EQ(t.flags, 2);
  EXPECT_EQ(t.action, "y");
  EXPECT_FALSE(t.trigger.has_value());
}

// Dialogues of the first game converted to the second one's engine are
// named with a leading "_"; an editor on Windows may start the file with a
// byte-order mark.
TEST(DParserTest, UnderscoreNamesAndByteOrderMark) {
  // The byte-order mark is a string literal of its own because a hex escape takes in every hex
  // digit that follows: joined to BEGIN, the last escape would swallow the B and the E as well.
  std::vector<DAction> actions = parse_d(
      "\xEF\xBB\xBF" "BEGIN _jaheip\nIF ~~ THEN BEGIN _a SAY ~Hi~\n"
      "  IF ~~ THEN EXTERN _KELDORJ _b\n  IF ~~ THEN GOTO _a\nEND\n");
  ASSERT_EQ(actions.size(), 1u);
  Dialogue expected;
  expected.name = "_JAHEIP";
  expected.flags = 0;
  expected.states = {make_state(
      text("Hi"), "_a", {goto_transition("_KELDORJ", "_b"), goto_transition("_JAHEIP", "_a")})};
  EXPECT_EQ(actions[0], DAction(DAction::Begin{expected}));
}

// An input without any action is a valid file with an empty result. A line comment may also end at
// the end of the input, without a newline.
TEST(DParserTest, EmptyAndCommentOnlyFiles) {
  EXPECT_TRUE(parse_d("").empty());
  EXPECT_TRUE(parse_d("// only a comment").empty());
  EXPECT_TRUE(parse_d("/* block */\n// line\n").empty());
  EXPECT_EQ(parse_d("APPEND a END // last line without newline").size(), 1u);
}

// The parser does not merge entries: both @3 lines stay, and which one counts is left to the
// caller. Without a translation hook, a reference such as @1 on the right-hand side is kept as a
// reference.
TEST(TraParserTest, PairsInFileOrderWithRepeatedNumbers) {
  std::vector<TraEntry> entries = parse_tra_text("t.tra",
                                                 "// header\n"
                                                 "@1 = ~one~\n"
                                                 "@3 = ~three~ [SND]\n"
                                                 "@3 = ~again~ ~female~\n"
                                                 "@4 = #7\n"
                                                 "@5 = @1\n");
  std::vector<TraEntry> expected = {
      {1, text("one")},  {3, text("three", "SND")}, {3, LocalString{"again", "", "female", ""}},
      {4, StringRef{7}}, {5, TransRef{1}},
  };
  EXPECT_EQ(entries, expected);
  EXPECT_TRUE(parse_tra_text("e.tra", "").empty());
}

// A parse that must fail; returns the printed report.
std::string d_error(std::string text) {
  // The name "e.d" has to match the one in the expected reports. The lambda moves the text out, so
  // it can run only once.
  return error_report([&] { parse_d_text("e.d", std::move(text)); });
}

// Each input holds one error, and the whole report must match: file, line, first and last column,
// offending token and message.
TEST(DParserTest, ErrorReports) {
  // In parse_report the columns are inclusive. They count from 0 on the first line and from 1 on
  // later lines: "12abc" after "BEGIN foo " is 10 to 14, while EXIT, with 18 characters before it
  // on the second line, is 19 to 22. At the end of input the token is empty and the last column is
  // one below the first. The columns of lexer_report are one lower than the 0-based position: the
  // open ~ after 16 characters is given as 15.
  struct Case {
    const char* name;
    std::string input;
    std::string report;
  } cases[] = {
      {"flags not an integer", "BEGIN foo 12abc IF",
       parse_report("e.d", 1, 10, 14, "12abc", "Not An Integer")},
      {"FLAGS not an integer", "BEGIN foo\nIF ~~ s SAY ~x~\n  IF ~~ FLAGS ~ten~ EXIT END",
       parse_report("e.d", 3, 15, 19, "~ten~", "Not An Integer")},
      {"transition that is not one", "BEGIN foo\n  IF ~~ s SAY ~x~ EXIT END\n",
       parse_report("e.d", 2, 19, 22, "EXIT", "syntax error")},
      {"word at top level", "  hello", parse_report("e.d", 1, 2, 6, "hello", "syntax error")},
      {"missing END at end of input", "APPEND a IF ~~ s SAY ~x~\n",
       parse_report("e.d", 2, 1, 0, "", "syntax error")},
      {"text over lines then error", "REPLACE_SAY a b ~x\ny~ ~z~ ~w~",
       parse_report("e.d", 2, 8, 10, "~w~", "syntax error")},
      {"TP2 keyword in a D file", "BEGIN a COPY",
       parse_report("e.d", 1, 8, 11, "COPY", "syntax error")},
      {"unterminated text", "REPLACE_SAY a b ~never closed",
       lexer_report("e.d", 1, 15, 15, "~", "invalid character [~]")},
      {"high byte", "BEGIN \xe9t\xe9",
       lexer_report("e.d", 1, 5, 5, "\xe9", "invalid character [\xe9]")},
      {"unterminated comment", "BEGIN a /* x",
       lexer_report("e.d", 1, 11, 11, "", "unterminated comment")},
  };
  // The case name is printed on a mismatch, since the loop would otherwise not show which input
  // failed.
  for (const Case& c : cases) EXPECT_EQ(d_error(c.input), c.report) << c.name;
}

// An entry needs "=" between its key and its text, and the key must be an @ reference; a # string
// number in its place is a syntax error at that token.
TEST(TraParserTest, ErrorReports) {
  EXPECT_EQ(error_report([] { parse_tra_text("e.tra", "@1 = ~a~\n@2 ~b~"); }),
            parse_report("e.tra", 2, 4, 6, "~b~", "syntax error"));
  EXPECT_EQ(error_report([] { parse_tra_text("e.tra", "@1 = ~a~\n#1 = ~b~"); }),
            parse_report("e.tra", 2, 1, 2, "#1", "syntax error"));
}

// The failing input has a complete CHAIN2, already collected when BOGUS stops the parse. If that
// list outlived the throw, the next parse would return two actions instead of one.
TEST(DParserTest, AFailedParseLeavesNothingForTheNext) {
  d_error("APPEND a CHAIN2 b c ~x~ END d e END BOGUS");
  std::vector<DAction> actions = parse_d("APPEND a END");
  EXPECT_EQ(actions.size(), 1u);
}

// The collector sees only local texts, so #4 adds nothing. Two texts are the same only if all four
// parts agree: the second ~Hello~ [HI] is dropped, but ~Hello~ without a sound is a new entry.
// Five local texts therefore leave four values, in the order of their first use.
TEST(DParserTest, LiteralCollectorKeepsFirstOccurrences) {
  LiteralCollector collector;
  ParseHooks hooks;
  hooks.literals = &collector;
  // The tree is not needed here; the collector is filled while parsing.
  parse_d(
      "BEGIN d IF ~~ s SAY ~Hello~ [HI] IF ~~ REPLY ~Bye~ EXIT END\n"
      "REPLACE_SAY d 1 ~Hello~ [HI]\n"
      "REPLACE_SAY d 2 ~Hello~\n"
      "REPLACE_SAY d 3 #4\n"
      "REPLACE_SAY d 4 ~m~ ~f~\n",
      hooks);
  std::vector<LocalString> expected = {text("Hello", "HI"), text("Bye"), text("Hello"),
                                       LocalString{"m", "", "f", ""}};
  EXPECT_EQ(collector.values(), expected);
  // A parse without the collector leaves it alone.
  parse_d("REPLACE_SAY d 1 ~not collected~");
  EXPECT_EQ(collector.values(), expected);
}

TEST(DParserTest, ImmediateTranslationResolvesTransRefs) {
  ParseHooks hooks;
  hooks.immediate = [](const Lse& e) -> Lse {
    return StringRef{std::get<TransRef>(e).number() + 100};
  };
  std::vector<DAction> actions = parse_d("REPLACE_SAY d 1 @5", hooks);
  EXPECT_EQ(actions[0].as<DAction::ReplaceSay>().text, Lse(StringRef{105}));

  // A failure of the translation ends the parse with that failure.
  hooks.immediate = [](const Lse&) -> Lse { throw Failure::not_found(); };
  // The failure must come out with its own kind and not be turned into a syntax error. ParseError
  // is caught first, so that the two outcomes are told apart.
  try {
    parse_d("REPLACE_SAY d 1 @5", hooks);
    FAIL() << "no failure";
  } catch (const ParseError&) {
    FAIL() << "reported as a parse error";
  } catch (const Failure& f) {
    EXPECT_EQ(f.kind(), FailureKind::kNotFound);
  }
  // The hooks belong to a single parse: without them the same source keeps its reference.
  EXPECT_EQ(parse_d("REPLACE_SAY d 1 @5")[0].as<DAction::ReplaceSay>().text, Lse(TransRef{5}));
}

// The texts of ALTER_TRANS that name a translation are resolved like any
// other reference; a literal or string number is left alone.
TEST(DParserTest, ImmediateTranslationResolvesAlterTransTexts) {
  // ALTER_TRANS writes its references inside quoted texts, as ~@5~ or ~#6~, so they have to be
  // recognised there before the hook can be applied.
  ParseHooks hooks;
  hooks.immediate = [](const Lse& e) -> Lse {
    return StringRef{std::get<TransRef>(e).number() + 100};
  };
  std::vector<DAction> actions = parse_d(
      "ALTER_TRANS d BEGIN 0 END BEGIN END BEGIN REPLY ~@5~ JOURNAL ~#6~ SOLVED_JOURNAL ~@x~ END",
      hooks);
  const auto& changes = actions[0].as<DAction::AlterTrans>().changes;
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].lse, Lse(StringRef{105}));
  // The string number 6 comes through unchanged. Had it been passed to the hook, std::get would
  // have thrown.
  EXPECT_EQ(changes[1].lse, Lse(StringRef{6}));
  // A reference by name carries the number 0, so the hook returns 0 + 100 = 100.
  EXPECT_EQ(changes[2].lse, Lse(StringRef{100}));
  // Without the hook the reference stays, by number or by name.
  std::vector<DAction> unresolved =
      parse_d("ALTER_TRANS d BEGIN 0 END BEGIN END BEGIN REPLY ~@5~ JOURNAL ~@x~ END");
  const auto& plain = unresolved[0].as<DAction::AlterTrans>().changes;
  EXPECT_EQ(plain[0].lse, Lse(TransRef{5}));
  EXPECT_EQ(plain[1].lse, Lse(TransRef{0, "x"}));
}

// The constructs of today's mods that are not built yet are named in the
// report, with the file and the line.
TEST(DParserTest, UnsupportedConstructsAreNamed) {
  struct Case {
    const char* construct;
    std::string input;
    int line;
  };
  const Case cases[] = {
      {"INTERJECT_COPY_TRANS2", "APPEND a END\nINTERJECT_COPY_TRANS2 a 0 v == b ~x~ END", 2},
      {"I_C_T2", "I_C_T2 a 0 v == b ~x~ END", 1},
      {"INTERJECT_COPY_TRANS4", "\n\nINTERJECT_COPY_TRANS4 a 0 v == b ~x~ END", 3},
      {"I_C_T4", "I_C_T4 a 0 v == b ~x~ END", 1},
      {"REPLACE_ACTION_TEXT_PROCESS", "REPLACE_ACTION_TEXT_PROCESS a ~x~ ~y~", 1},
      {"BRANCH", "CHAIN a b ~x~\n== BRANCH ~True()~ BEGIN == c ~y~ END\nEND a 0", 2},
  };
  for (const Case& c : cases) {
    std::string report = error_report([&] { parse_d_text("mod.d", c.input); });
    std::string message =
        format("\t%s is not supported yet (mod.d, line %d)\n", c.construct, c.line);
    // Only the fixed part of the heading and the message line are looked for, so the rest of the
    // report may change without breaking this.
    EXPECT_NE(report.find("] PARSE ERROR at line "), std::string::npos) << report;
    EXPECT_NE(report.find(message), std::string::npos) << c.construct << ": " << report;
  }
  // A dialogue named BRANCH stays a dialogue.
  EXPECT_EQ(parse_d("CHAIN a b ~x~ == BRANCH ~y~ END a 0")[0].as<DAction::Chain3>().texts[1].speaker,
            "BRANCH");
}

// One source combines several newer forms, so each action must also end properly for the next one
// to be read.
TEST(DParserTest, NewerFormsBuildTheirTrees) {
  std::vector<DAction> actions = parse_d(
      "CHAIN IF WEIGHT #2 ~T()~ THEN IF_FILE_EXISTS a l ~x~ DO ~A()~ "
      "== IF_FILE_EXISTS b IF ~C()~ ~y~ EXIT\n"
      "ADD_TRANS_TRIGGER a 3 ~W()~ 4 DO 0 2 UNLESS ~W~\n"
      "I_C_T3 SAFE a 0 v == b ~p~ = ~q~ == c ~r~ END\n"
      "APPEND_EARLY a END");
  ASSERT_EQ(actions.size(), 4u);
  const auto& chain = actions[0].as<DAction::Chain3>();
  EXPECT_EQ(chain.entry_trigger, "T()");
  EXPECT_EQ(chain.entry_weight, 2);
  // There are two separate marks: IF_FILE_EXISTS before the entry dialogue sets the one on the
  // whole chain, and after "==" it sets the one on that speaker's text. That is why the first text
  // stays unmarked.
  EXPECT_TRUE(chain.if_file_exists);
  ASSERT_EQ(chain.texts.size(), 2u);
  EXPECT_EQ(chain.texts[0].action, "A()");
  EXPECT_FALSE(chain.texts[0].speaker_may_be_missing);
  EXPECT_EQ(chain.texts[1].condition, "C()");
  EXPECT_TRUE(chain.texts[1].speaker_may_be_missing);
  Transition exit;
  exit.target = Exit{};
  // A chain that ends in EXIT stores an ordinary transition list as its epilogue and leaves the
  // exit dialogue empty, unlike one that ends in END with a dialogue and label.
  EXPECT_EQ(chain.epilogue, std::vector<Transition>{exit});
  EXPECT_EQ(chain.exit_dialogue, "");
  const auto& att = actions[1].as<DAction::AddTransTrigger>();
  // Labels from both sides of the trigger are joined as strings, while the list after DO holds
  // transition numbers.
  EXPECT_EQ(att.labels, (std::vector<std::string>{"3", "4"}));
  EXPECT_EQ(att.transitions, (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(att.unless, "W");
  const auto& ict3 = actions[2].as<DAction::InterjectCopyTrans3>();
  EXPECT_TRUE(ict3.safe);
  // The blocks are indexes into the list of texts at which a "==" starts. The texts are p, q and r
  // at 0, 1 and 2; q follows a single "=", so the blocks start at 0 and 2.
  EXPECT_EQ(ict3.blocks, (std::vector<size_t>{0, 2}));
  EXPECT_TRUE(actions[3].is<DAction::AppendEarly>());
}

// Each `$` of `pattern` replaced by `word`.
std::string with_word(std::string_view pattern, std::string_view word) {
  // Copies the pattern character by character, so "BEGIN $ IF" with SAFE gives "BEGIN SAFE IF".
  // There is no escape for a literal `$`, and a pattern must not need one.
  std::string out;
  for (char c : pattern) {
    if (c == '$') {
      out += word;
    } else {
      out += c;
    }
  }
  return out;
}

// The words that only D input takes as keywords; in the older D language
// they are plain words.
constexpr std::string_view kDOnlyWords[] = {
    "SOLVED_JOURNAL",  "UNSOLVED_JOURNAL",           "ADD_TRANS_ACTION",
    "ALTER_TRANS",     "REPLACE_TRANS_ACTION",       "REPLACE_TRANS_TRIGGER",
    "I_C_T3",          "REPLACE_ACTION_TEXT_REGEXP", "REPLACE_TRIGGER_TEXT_REGEXP",
    "APPEND_EARLY",    "INTERJECT_COPY_TRANS3",      "COPY_TRANS_LATE",
    "IF_FILE_EXISTS",  "SAFE",
};

// Files of the older D language with a D-only word in each kind of name
// position (`$`). Each must parse as it does with the word quoted, which is
// a plain text in any D file.
struct NamePositionCase {
  // Used only in the trace message that identifies a failing combination.
  const char* position;
  // Every `$` gets the same word, so a row with several of them checks those positions together.
  const char* pattern;
  // The words that a file using a newer form reads as their keyword here.
  std::vector<std::string_view> newer_reading = {};
};

// A new row must be valid D once the word is quoted, because both spellings are parsed. Only the
// row for EXTEND with labels lists an exception: there the first IF_FILE_EXISTS has names after it
// and reads as the keyword in a file with newer forms.
const NamePositionCase kNamePositions[] = {
    {"BEGIN dialogue", "BEGIN $ IF ~~ THEN BEGIN s SAY ~x~ IF ~~ THEN GOTO s END"},
    {"state label and GOTO", "BEGIN d IF ~~ THEN BEGIN $ SAY ~x~ IF ~~ THEN GOTO $ END"},
    {"state label after the trigger", "BEGIN d IF ~~ $ SAY ~x~ IF ~~ EXIT END"},
    {"state and transition triggers", "BEGIN d IF WEIGHT #1 $ THEN s SAY ~x~ IF $ THEN EXIT END"},
    {"texts, action and journal",
     "BEGIN d IF ~~ s SAY $ IF ~~ REPLY $ DO $ JOURNAL $ FLAGS 1 EXIT END"},
    {"female texts",
     "BEGIN d IF ~~ s SAY ~m~ $ IF ~~ REPLY ~m~ $ JOURNAL ~m~ $ GOTO s END"},
    {"several say texts", "BEGIN d IF ~~ s SAY ~x~ = $ = ~y~ [S] IF ~~ EXIT END"},
    {"EXTERN and COPY_TRANS",
     "BEGIN d IF ~~ s SAY ~x~ IF ~~ EXTERN $ $ COPY_TRANS $ $ COPY_TRANS $ s END"},
    {"APPEND dialogue", "APPEND $ IF ~~ s SAY ~x~ IF ~~ EXIT END END"},
    {"REPLACE dialogue", "REPLACE $ IF ~~ s SAY ~x~ IF ~~ EXIT END END"},
    {"EXTEND dialogue and labels", "EXTEND_TOP $ $ $ #2 IF ~~ EXIT END", {"IF_FILE_EXISTS"}},
    {"EXTEND label", "EXTEND_BOTTOM d 3 $ IF ~~ EXIT END"},
    {"REPLACE_SAY", "REPLACE_SAY $ $ $"},
    {"REPLACE_SAY female text", "REPLACE_SAY d s ~m~ $ SET_WEIGHT d s #1"},
    {"trigger actions", "ADD_TRANS_TRIGGER $ $ $ x $ REPLACE_STATE_TRIGGER $ $ $ $"},
    {"label list before an action", "ADD_STATE_TRIGGER d 1 ~t~ $ BEGIN x"},
    {"SET_WEIGHT", "SET_WEIGHT $ $ #3"},
    {"CHAIN dialogue", "CHAIN $ l ~x~ END d l"},
    {"CHAIN label and text", "CHAIN d $ $ END d l"},
    {"CHAIN condition and female text", "CHAIN d l IF $ THEN ~x~ $ = ~y~ END d l"},
    {"CHAIN speaker", "CHAIN d l ~x~ == $ ~y~ = IF ~c~ THEN $ END d l"},
    {"CHAIN exit", "CHAIN d l ~x~ END $ $"},
    {"INTERJECT", "INTERJECT $ $ $ == $ $ END $ x"},
    {"INTERJECT_COPY_TRANS", "INTERJECT_COPY_TRANS $ $ $ == d ~x~ END"},
    {"I_C_T with two names after", "I_C_T $ 0 v == d ~x~ END"},
    {"I_C_T label and variable", "I_C_T d $ $ == d ~x~ END"},
    {"text replacements", "R_T_T $ $ $ R_A_T $ $ $"},
    {"CHAIN2", "APPEND d CHAIN2 $ $ ~x~ == $ END $ $ END"},
    {"APPENDI", "APPEND d APPENDI $ IF ~~ $ SAY ~x~ IF ~~ EXIT END END END"},
};

// Every pattern is combined with every word. The patterns themselves use no newer form, so the
// file counts as one of the older language.
TEST(DParserTest, DOnlyWordsAreNamesInFilesOfTheOlderLanguage) {
  for (const NamePositionCase& c : kNamePositions) {
    for (std::string_view word : kDOnlyWords) {
      std::string quoted = "~" + std::string(word) + "~";
      SCOPED_TRACE(std::string(c.position) + " / " + std::string(word));
      // Both parses run without a label counter, so each numbers its generated labels from 1. With
      // a shared counter, the row with several say texts would differ by its labels alone.
      EXPECT_EQ(parse_d(with_word(c.pattern, word)), parse_d(with_word(c.pattern, quoted)));
    }
  }
}

// In a file that also uses a newer form (here a short transition), the
// D-only words are keywords, but still names wherever no keyword fits.
TEST(DParserTest, DOnlyWordsAreNamesWhereNoKeywordFits) {
  // The newer form is placed after the pattern and still affects it: how the words are read
  // depends on the whole file, not just on what was read before them.
  const std::string newer = "\nAPPEND zz IF ~~ s SAY ~x~ ++ ~r~ EXIT END END\n";
  for (const NamePositionCase& c : kNamePositions) {
    for (std::string_view word : kDOnlyWords) {
      // Skips the pairs where the bare word is meant to be a keyword, since the quoted spelling
      // remains a name and the two trees would differ.
      if (std::find(c.newer_reading.begin(), c.newer_reading.end(), word) !=
          c.newer_reading.end()) {
        continue;
      }
      std::string quoted = "~" + std::string(word) + "~";
      SCOPED_TRACE(std::string(c.position) + " / " + std::string(word));
      // The extra APPEND is added to both sides, so it adds the same action to each result and
      // cannot cause a difference.
      EXPECT_EQ(parse_d(with_word(c.pattern, word) + newer),
                parse_d(with_word(c.pattern, quoted) + newer));
    }
  }
}

// A keyword the newer forms put before names against the same word as a
// name: the file of the older language keeps the name; a file using newer
// forms takes the keyword where enough names follow.
TEST(DParserTest, OptionalKeywordsBeforeNames) {
  const std::string newer = "\nAPPEND zz IF ~~ s SAY ~x~ * EXIT END END\n";
  {
    // Three names after SAFE: the keyword; two: the dialogue SAFE.
    auto ict = [&](const std::string& text) {
      return parse_d(text)[0].as<DAction::InterjectCopyTrans>();
    };
    // These two inputs must read alike with and without a newer form in the file, since the number
    // of names already settles them.
    for (const std::string& tail : {std::string(), newer}) {
      auto as_name = ict("I_C_T SAFE 0 v == b ~x~ END" + tail);
      EXPECT_EQ(as_name.dialogue, "SAFE");
      EXPECT_EQ(as_name.label, "0");
      EXPECT_EQ(as_name.variable, "v");
      EXPECT_FALSE(as_name.safe);
      // SAFE has three names after it and is the keyword. IF_FILE_EXISTS then has only 0 and v
      // left, too few for a dialogue, label and variable, so it is the dialogue itself.
      auto both = ict("I_C_T SAFE IF_FILE_EXISTS 0 v == b ~x~ END" + tail);
      EXPECT_EQ(both.dialogue, "IF_FILE_EXISTS");
      EXPECT_TRUE(both.safe);
      EXPECT_FALSE(both.if_file_exists);
    }
    // No newer form is added here: the older reading takes exactly three names before "==", so
    // with four of them SAFE can only be the keyword.
    auto keyword = ict("I_C_T SAFE a 0 v == b ~x~ END");
    EXPECT_EQ(keyword.dialogue, "A");
    EXPECT_TRUE(keyword.safe);
  }
  {
    // EXTEND_BOTTOM IF_FILE_EXISTS foo 5: the older language reads the
    // dialogue IF_FILE_EXISTS with the labels foo and 5.
    const std::string extend = "EXTEND_BOTTOM IF_FILE_EXISTS foo 5 IF ~~ THEN EXIT END";
    auto older = parse_d(extend)[0].as<DAction::ExtendBottom>();
    EXPECT_EQ(older.name, "IF_FILE_EXISTS");
    EXPECT_EQ(older.labels, (std::vector<std::string>{"foo", "5"}));
    EXPECT_FALSE(older.if_file_exists);
    // The same words now shift by one place: foo moves from the labels to the dialogue, hence the
    // upper case, and 5 is the only label left.
    auto newer_file = parse_d(extend + newer)[0].as<DAction::ExtendBottom>();
    EXPECT_EQ(newer_file.name, "FOO");
    EXPECT_EQ(newer_file.labels, std::vector<std::string>{"5"});
    EXPECT_TRUE(newer_file.if_file_exists);
  }
  {
    // CHAIN IF_FILE_EXISTS a l ~x~: dialogue, label, text and female text
    // in the older language.
    const std::string chain = "CHAIN IF_FILE_EXISTS a l ~x~ END b 0";
    auto older = parse_d(chain)[0].as<DAction::Chain3>();
    EXPECT_EQ(older.dialogue, "IF_FILE_EXISTS");
    EXPECT_EQ(older.entry_label, "a");
    ASSERT_EQ(older.texts.size(), 1u);
    // The bare word l is taken as the text and ~x~ as its female version, which is why the two
    // halves differ.
    EXPECT_EQ(older.texts[0].text, Lse(LocalString{"l", "", "x", ""}));
    auto newer_file = parse_d(chain + newer)[0].as<DAction::Chain3>();
    EXPECT_TRUE(newer_file.if_file_exists);
    EXPECT_EQ(newer_file.dialogue, "A");
    EXPECT_EQ(newer_file.entry_label, "l");
    ASSERT_EQ(newer_file.texts.size(), 1u);
    EXPECT_EQ(newer_file.texts[0].text, Lse(text("x")));
  }
  {
    // "== IF_FILE_EXISTS b ~y~": the speaker IF_FILE_EXISTS saying b and y
    // in the older language.
    const std::string chain = "CHAIN a l ~x~ == IF_FILE_EXISTS b ~y~ END a 0";
    auto older = parse_d(chain)[0].as<DAction::Chain3>();
    ASSERT_EQ(older.texts.size(), 2u);
    EXPECT_EQ(older.texts[1].speaker, "IF_FILE_EXISTS");
    EXPECT_EQ(older.texts[1].text, Lse(LocalString{"b", "", "y", ""}));
    auto newer_file = parse_d(chain + newer)[0].as<DAction::Chain3>();
    ASSERT_EQ(newer_file.texts.size(), 2u);
    EXPECT_EQ(newer_file.texts[1].speaker, "B");
    EXPECT_TRUE(newer_file.texts[1].speaker_may_be_missing);
    // With only the text after it, the speaker keeps the name.
    auto named = parse_d("CHAIN a l ~x~ == IF_FILE_EXISTS ~y~ EXIT")[0].as<DAction::Chain3>();
    EXPECT_EQ(named.texts[1].speaker, "IF_FILE_EXISTS");
    EXPECT_FALSE(named.texts[1].speaker_may_be_missing);
  }
  {
    // APPEND IF_FILE_EXISTS before a state is the dialogue; before a name,
    // the keyword.
    auto named = parse_d("APPEND IF_FILE_EXISTS IF ~~ s SAY ~x~ + ~~ + ~r~ EXIT END END");
    EXPECT_EQ(named[0].as<DAction::Append>().name, "IF_FILE_EXISTS");
    EXPECT_FALSE(named[0].as<DAction::Append>().if_file_exists);
    auto keyword = parse_d("APPEND IF_FILE_EXISTS d IF ~~ s SAY ~x~ + ~~ + ~r~ EXIT END END");
    EXPECT_EQ(keyword[0].as<DAction::Append>().name, "D");
    EXPECT_TRUE(keyword[0].as<DAction::Append>().if_file_exists);
  }
  {
    // COPY_TRANS SAFE before its dialogue and label, or as the dialogue.
    auto copy_target = [&](const std::string& text) {
      // Returns a copy of the boxed target, because the parsed tree is a temporary that is gone
      // once the statement ends. std::get throws if the first transition is not a COPY_TRANS.
      return *std::get<Box<CopyTrans>>(
          parse_d(text)[0].as<DAction::Begin>().dialogue.states[0].transitions[0].target);
    };
    // One name after SAFE is only enough for the label, so SAFE is the dialogue, in either kind of
    // file. With two names, e and s, it is the keyword and the dialogue is E, even without a newer
    // form elsewhere.
    EXPECT_EQ(copy_target("BEGIN d IF ~~ s SAY ~x~ COPY_TRANS SAFE s END").dialogue, "SAFE");
    EXPECT_EQ(copy_target("BEGIN d IF ~~ s SAY ~x~ COPY_TRANS SAFE s END" + newer).dialogue,
              "SAFE");
    EXPECT_EQ(copy_target("BEGIN d IF ~~ s SAY ~x~ COPY_TRANS SAFE e s END").dialogue, "E");
  }
  {
    // A label list that reads on into what looks like a newer action: in
    // the older language those are labels and the BEGIN a new dialogue.
    auto actions = parse_d(
        "ADD_TRANS_TRIGGER d 5 ~t~ ALTER_TRANS x BEGIN y IF ~~ THEN s SAY ~z~ END");
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].as<DAction::AddTransTrigger>().labels,
              (std::vector<std::string>{"5", "ALTER_TRANS", "x"}));
    EXPECT_EQ(actions[1].as<DAction::Begin>().dialogue.name, "Y");
    // The newer action after a label list, in a file of the newer forms.
    auto newer_actions =
        parse_d("ADD_TRANS_TRIGGER d 5 ~t~ 6 ALTER_TRANS d BEGIN 5 END BEGIN END BEGIN "
                "REPLY ~r~ END");
    // ALTER_TRANS with its own BEGIN ... END blocks does not fit the older reading, so the label
    // list stops in front of it and holds only 5 and 6.
    ASSERT_EQ(newer_actions.size(), 2u);
    EXPECT_EQ(newer_actions[0].as<DAction::AddTransTrigger>().labels,
              (std::vector<std::string>{"5", "6"}));
    EXPECT_TRUE(newer_actions[1].is<DAction::AlterTrans>());
  }
}

// A key may be negative or a name. A reference to a name has the number 0 and keeps the name
// beside it, and it is not replaced by the text of the entry it points to.
TEST(TraParserTest, NamedAndNegativeEntries) {
  std::vector<TraEntry> entries =
      parse_tra_text("t.tra", "@-1000 = ~prompt~\n@ARBGX2 = ~Water Gardens~\n@3 = @ARBGX2\n");
  std::vector<TraEntry> expected = {
      {-1000, text("prompt")},
      TraEntry::named("ARBGX2", text("Water Gardens")),
      {3, TransRef{0, "ARBGX2"}},
  };
  EXPECT_EQ(entries, expected);
  // Names start with a letter.
  EXPECT_EQ(error_report([] { parse_tra_text("e.tra", "@1 = ~a~ @_x = ~b~"); }),
            lexer_report("e.tra", 1, 8, 8, "@", "invalid character [@]"));
}

// Text between percent signs may contain ~ as an ordinary character, so "~1~" stays part of the
// recipe title. The two kinds of quotes can be mixed within one entry, each half with its own
// sound.
TEST(TraParserTest, PercentTextsAndByteOrderMark) {
  std::vector<TraEntry> entries = parse_tra_text(
      "t.tra",
      "\xEF\xBB\xBF@12 = %Dradeel's Recipe: ~1~%\n@13 = %male% [M] ~female~ [F]\n@14 = %%\n");
  // The last entry, %%, is an empty text and not a missing one, so the entry is kept.
  std::vector<TraEntry> expected = {
      {12, text("Dradeel's Recipe: ~1~")},
      {13, LocalString{"male", "M", "female", "F"}},
      {14, text("")},
  };
  EXPECT_EQ(entries, expected);
}

}  // namespace
}  // namespace ulvas
