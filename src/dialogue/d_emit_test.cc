#include "dialogue/d_emit.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/format.h"
#include "base/var.h"

namespace ulvas {
namespace {

StringEntry entry(std::string text, std::string sound = "") {
  StringEntry e;
  e.text = std::move(text);
  e.sound = std::move(sound);
  return e;
}

// 0 and 3 have the same display form; 2 has a different female text.
StringTable male_table() {
  // The position in this list is the string reference, so 0 to 4 are valid here and anything above
  // shows the invalid form until a test appends entries.
  return {entry("Hello", "HELLO1"), entry("Bye"), entry("Go"), entry("Hello", "HELLO1"),
          entry("New")};
}
// Starts as a copy of the male table and changes entry 2 alone, so #2 is the one reference for
// which the emitter writes two forms side by side.
StringTable female_table() {
  StringTable t = male_table();
  t[2] = entry("Go, lady");
  return t;
}

// Whether this target is written as GOTO or EXTERN depends on the dialogue being emitted: the
// emitter compares the name given here with that dialogue's own name.
Transition goto_t(std::string dialogue, int32_t state) {
  Transition t;
  t.target = Absolute{std::move(dialogue), state};
  return t;
}

DialogueState state(Lse say, std::string trigger, std::optional<int32_t> weight,
                    std::vector<Transition> transitions) {
  // The "l" does not show in the D text, because the emitter names states by their index.
  DialogueState s = new_state(std::move(say), "l", std::move(transitions));
  s.trigger = std::move(trigger);
  s.weight = weight;
  return s;
}

// Two states that show every part of the output.
Dialogue sample() {
  Transition first = goto_t("EMT", 1);
  first.reply = StringRef{1};
  // The blanks after the parentheses exercise the normalisation: each run becomes one newline,
  // also at the end, so this is written as "A()\nB()\n".
  first.trigger = "A()  B() ";
  first.action = "X() ";
  first.journal = StringRef{2};
  // Written in decimal, so the expected texts show FLAGS 256.
  first.flags = 0x100;
  Transition second = goto_t("OTHER", 4);
  second.reply = StringRef{3};
  Dialogue d{"EMT", {}, 0};
  // A default Transition has no trigger and leaves the dialogue; it is written as "IF ~~ THEN
  // EXIT".
  d.states.push_back(state(StringRef{0}, "", std::nullopt, {first, Transition{}}));
  // Weight 0 is not below the running maximum, which starts at 0, so the weights count as trivial
  // and no WEIGHT is written for this state.
  d.states.push_back(state(StringRef{2}, "See(Player1) ", 0, {second}));
  return d;
}

// Holds the run and both string tables. A test that calls emit() twice sees the numbering and from
// entries left by the first call, which the coupled TRA test relies on.
class DEmitTest : public ::testing::Test {
 protected:
  // Emits and returns the D text; `tra` receives the TRA text when given.
  std::string emit(const Dialogue& d, std::string* tra = nullptr,
                   std::optional<int32_t> state_number = std::nullopt,
                   std::string* console = nullptr, bool with_female = true) {
    StringSink d_out, tra_out;
    ::testing::internal::CaptureStdout();
    // The emitter keeps a reference to the female table; the temporary made here lives until the
    // emit_d call returns, which is long enough.
    emit_d(run_, d, "out/EMT.D", male_, with_female ? female_ : std::optional<StringTable>(),
           d_out, tra ? &tra_out : nullptr, state_number);
    std::string printed = ::testing::internal::GetCapturedStdout();
    if (console) *console = printed;
    if (tra) {
      *tra = tra_out.text();
      // The TRA sink is closed for a whole dialogue and for a single state alike.
      EXPECT_TRUE(tra_out.closed());
    }
    // The D sink is closed after a whole dialogue but left open after a single state, so that a
    // caller can go on writing to it.
    EXPECT_EQ(d_out.closed(), !state_number);
    return d_out.text();
  }

  DecompileRun run_;
  StringTable male_ = male_table();
  std::optional<StringTable> female_ = female_table();
};

TEST_F(DEmitTest, WholeDialogueWithDefaultSettings) {
  run_.sources.add("EMT", 1, {"EMT", 0, 0});
  // Added second but expected first in the output: the from list runs from the most recent entry
  // back. The entry of the dialogue itself is written without its name, as "0.0", the other as
  // "OTHER:2.1".
  run_.sources.add("EMT", 1, {"OTHER", 2, 1});
  std::string console;
  EXPECT_EQ(emit(sample(), nullptr, std::nullopt, &console),
            "BEGIN ~EMT~\n"
            "\nIF ~~ THEN BEGIN 0 // from:\n"
            "  SAY #0 /* ~Hello~ [HELLO1] */\n"
            "  IF ~A()\nB()\n~ THEN REPLY #1 /* ~Bye~ */ DO ~X()\n~ JOURNAL #2 /* ~Go~ ~Go, lady~ */"
            " FLAGS 256 GOTO 1\n"
            "  IF ~~ THEN EXIT\n"
            "END\n"
            "\nIF ~See(Player1)\n~ THEN BEGIN 1 // from: OTHER:2.1 0.0\n"
            "  SAY #2 /* ~Go~ ~Go, lady~ */\n"
            "  IF ~~ THEN REPLY #3 /* ~Hello~ [HELLO1] */ EXTERN ~OTHER~ 4\n"
            "END\n");
  EXPECT_EQ(console, "[out/EMT.D] created from [EMT.DLG]\n");
}

// Runs the same sample under different switches. The from list needs both comments and
// from_comments, and no case sets both, so the entry added in the loop must not show up in any
// expected text.
TEST_F(DEmitTest, SettingsChangeTextsAndComments) {
  struct Case {
    const char* what;
    EmitSettings settings;
    bool with_female;
    std::string expected;
  };
  // The start of state 0's first transition, up to the reply text, is the same under all these
  // settings.
  const std::string first_line = "  IF ~A()\nB()\n~ THEN REPLY ";
  // The first three switches are comments, from_comments and text_instead_of_numbers. The fourth,
  // numbers_in_tra, has no effect here because no TRA output is asked for.
  std::vector<Case> cases = {
      {"comments off", {false, true, false, false}, true,
       "BEGIN ~EMT~\n\nIF ~~ THEN BEGIN 0\n  SAY #0\n" + first_line +
           "#1 DO ~X()\n~ JOURNAL #2 FLAGS 256 GOTO 1\n  IF ~~ THEN EXIT\nEND\n"
           "\nIF ~See(Player1)\n~ THEN BEGIN 1\n  SAY #2\n"
           "  IF ~~ THEN REPLY #3 EXTERN ~OTHER~ 4\nEND\n"},
      {"from comments off", {true, false, false, false}, true,
       "BEGIN ~EMT~\n\nIF ~~ THEN BEGIN 0\n  SAY #0 /* ~Hello~ [HELLO1] */\n" + first_line +
           "#1 /* ~Bye~ */ DO ~X()\n~ JOURNAL #2 /* ~Go~ ~Go, lady~ */ FLAGS 256 GOTO 1\n"
           "  IF ~~ THEN EXIT\nEND\n"
           "\nIF ~See(Player1)\n~ THEN BEGIN 1\n  SAY #2 /* ~Go~ ~Go, lady~ */\n"
           "  IF ~~ THEN REPLY #3 /* ~Hello~ [HELLO1] */ EXTERN ~OTHER~ 4\nEND\n"},
      {"text with comments", {true, false, true, false}, true,
       "BEGIN ~EMT~\n\nIF ~~ THEN BEGIN 0\n  SAY ~Hello~ [HELLO1] /* #0 */\n" + first_line +
           "~Bye~ /* #1 */ DO ~X()\n~ JOURNAL ~Go~ ~Go, lady~ /* #2 */ FLAGS 256 GOTO 1\n"
           "  IF ~~ THEN EXIT\nEND\n"
           "\nIF ~See(Player1)\n~ THEN BEGIN 1\n  SAY ~Go~ ~Go, lady~ /* #2 */\n"
           "  IF ~~ THEN REPLY ~Hello~ [HELLO1] /* #3 */ EXTERN ~OTHER~ 4\nEND\n"},
      {"text without comments", {false, true, true, false}, true,
       "BEGIN ~EMT~\n\nIF ~~ THEN BEGIN 0\n  SAY ~Hello~ [HELLO1]\n" + first_line +
           "~Bye~ DO ~X()\n~ JOURNAL ~Go~ ~Go, lady~ FLAGS 256 GOTO 1\n"
           "  IF ~~ THEN EXIT\nEND\n"
           "\nIF ~See(Player1)\n~ THEN BEGIN 1\n  SAY ~Go~ ~Go, lady~\n"
           "  IF ~~ THEN REPLY ~Hello~ [HELLO1] EXTERN ~OTHER~ 4\nEND\n"},
      {"no female table", {false, true, true, false}, false,
       "BEGIN ~EMT~\n\nIF ~~ THEN BEGIN 0\n  SAY ~Hello~ [HELLO1]\n" + first_line +
           "~Bye~ DO ~X()\n~ JOURNAL ~Go~ FLAGS 256 GOTO 1\n"
           "  IF ~~ THEN EXIT\nEND\n"
           "\nIF ~See(Player1)\n~ THEN BEGIN 1\n  SAY ~Go~\n"
           "  IF ~~ THEN REPLY ~Hello~ [HELLO1] EXTERN ~OTHER~ 4\nEND\n"},
  };
  for (const Case& c : cases) {
    run_.sources.add("EMT", 1, {"EMT", 0, 0});
    run_.settings = c.settings;
    EXPECT_EQ(emit(sample(), nullptr, std::nullopt, nullptr, c.with_female), c.expected) << c.what;
  }
}

// The dialogues have no states, so the BEGIN line is the whole output. Zero flags are left out
// even with comments on; non-zero flags stay with comments off, since they are data, and just the
// explanation goes.
TEST_F(DEmitTest, BeginLineShowsNonZeroFlags) {
  struct Case {
    int32_t flags;
    bool comments;
    std::string line;
  };
  for (const Case& c : {Case{0, true, "BEGIN ~F~\n"},
                        Case{1, true, "BEGIN ~F~ 1 // non-zero flags may indicate non-pausing dialogue\n"},
                        Case{1, false, "BEGIN ~F~ 1\n"},
                        Case{-2, false, "BEGIN ~F~ -2\n"}}) {
    run_.settings.comments = c.comments;
    EXPECT_EQ(emit(Dialogue{"F", {}, c.flags}), c.line);
  }
}

// Numbers follow first use: #0 gets @1, #1 gets @2 and #2 gets @3. The lookup key is the male
// form, so the D comment for #2 shows ~Go~ alone while the TRA line carries both forms.
TEST_F(DEmitTest, CoupledTranslationFileNumbersTextsForTheWholeRun) {
  std::string tra;
  std::string d = emit(sample(), &tra);
  EXPECT_EQ(tra,
            "// EMT translation file\n"
            "@1   = ~Hello~ [HELLO1]\n"
            "@2   = ~Bye~\n"
            "@3   = ~Go~ ~Go, lady~\n");
  // Reference #3 has the display form of #0 and shares its number.
  EXPECT_EQ(d,
            "BEGIN ~EMT~\n"
            "\nIF ~~ THEN BEGIN 0 // from:\n"
            "  SAY @1 /* ~Hello~ [HELLO1] #0 */\n"
            "  IF ~A()\nB()\n~ THEN REPLY @2 /* ~Bye~ #1 */ DO ~X()\n~ JOURNAL @3 /* ~Go~ #2 */"
            " FLAGS 256 GOTO 1\n"
            "  IF ~~ THEN EXIT\n"
            "END\n"
            "\nIF ~See(Player1)\n~ THEN BEGIN 1 // from:\n"
            "  SAY @3 /* ~Go~ #2 */\n"
            "  IF ~~ THEN REPLY @1 /* ~Hello~ [HELLO1] #3 */ EXTERN ~OTHER~ 4\n"
            "END\n");

  // A second dialogue of the run goes on from the numbers given so far.
  run_.settings.comments = false;
  run_.settings.numbers_in_tra = true;
  // Reference 4 is new to the run and gets @4; reference 1 was numbered @2 by the first dialogue,
  // so it adds no TRA line. The TRA heading is missing because comments are now off.
  Dialogue other{"SECOND", {state(StringRef{4}, "", std::nullopt, {}),
                            state(StringRef{1}, "", std::nullopt, {})}, 0};
  d = emit(other, &tra);
  EXPECT_EQ(tra, "@4   = #4 /* ~New~ */\n");
  EXPECT_EQ(d,
            "BEGIN ~SECOND~\n"
            "\nIF ~~ THEN BEGIN 0\n  SAY @4\nEND\n"
            "\nIF ~~ THEN BEGIN 1\n  SAY @2\nEND\n");
}

TEST_F(DEmitTest, TranslationLinesWithStringNumbers) {
  run_.settings.numbers_in_tra = true;
  std::string tra;
  // Reference 99 lies outside both tables. Two invalid references count as the same form, so the
  // text appears once and not as a male and female pair.
  Dialogue d{"T", {state(StringRef{2}, "", std::nullopt, {}),
                   state(StringRef{99}, "", std::nullopt, {})}, 0};
  // Uses up numbers 1 to 9 so that the next text gets @10. The keys are bare digits, which match
  // no display form of the texts below.
  for (int i = 0; i < 9; ++i) run_.numbering.numbers[std::to_string(i)] = ++run_.numbering.counter;
  emit(d, &tra);
  // Numbers of three digits or more fill the field.
  EXPECT_EQ(tra,
            "// T translation file\n"
            "@10  = #2 /* ~Go~ ~Go, lady~ */\n"
            "@11  = #99 /* <Invalid Strref 99> */\n");
}

TEST_F(DEmitTest, NonTrivialWeightsAreWrittenWithWarningAndNotes) {
  // As loaded from a state-trigger table that lists state 3 before state 1.
  Dialogue d{"W", {}, 0};
  // The running maximum reaches 1 at state 1 and state 3 then has 0, which makes the weights
  // non-trivial. States 0 and 2 have no weight and are passed over by the check.
  d.states.push_back(state(StringRef{1}, "", std::nullopt, {}));
  d.states.push_back(state(StringRef{1}, "One()", 1, {}));
  d.states.push_back(state(StringRef{1}, "", std::nullopt, {}));
  d.states.push_back(state(StringRef{1}, "Three()", 0, {}));
  run_.settings.from_comments = false;
  EXPECT_EQ(emit(d),
            "BEGIN ~W~\n"
            "//////////////////////////////////////////////////\n"
            "// WARNING: this file contains non-trivial WEIGHTs\n"
            "//////////////////////////////////////////////////\n"
            "\nIF ~~ THEN BEGIN 0\n  SAY #1 /* ~Bye~ */\nEND\n"
            "\nIF WEIGHT #1 /* Triggers after states #: 3 even though they appear after this state */\n"
            "~One()~ THEN BEGIN 1\n  SAY #1 /* ~Bye~ */\nEND\n"
            "\nIF ~~ THEN BEGIN 2\n  SAY #1 /* ~Bye~ */\nEND\n"
            "\nIF WEIGHT #0 ~Three()~ THEN BEGIN 3\n  SAY #1 /* ~Bye~ */\nEND\n");

  // The warning and the note are comments and disappear, but the WEIGHT values must stay because
  // they carry the order of the triggers.
  run_.settings.comments = false;
  EXPECT_EQ(emit(d),
            "BEGIN ~W~\n"
            "\nIF ~~ THEN BEGIN 0\n  SAY #1\nEND\n"
            "\nIF WEIGHT #1 ~One()~ THEN BEGIN 1\n  SAY #1\nEND\n"
            "\nIF ~~ THEN BEGIN 2\n  SAY #1\nEND\n"
            "\nIF WEIGHT #0 ~Three()~ THEN BEGIN 3\n  SAY #1\nEND\n");
}

TEST_F(DEmitTest, WeightsInStateOrderAreTrivial) {
  run_.settings.comments = false;
  // The equal weights of the last two states are in order as well: the check looks for a weight
  // strictly below the running maximum.
  Dialogue d{"W", {state(StringRef{1}, "A()", 0, {}), state(StringRef{1}, "B()", 1, {}),
                   state(StringRef{1}, "C()", 1, {})}, 0};
  EXPECT_EQ(emit(d),
            "BEGIN ~W~\n"
            "\nIF ~A()~ THEN BEGIN 0\n  SAY #1\nEND\n"
            "\nIF ~B()~ THEN BEGIN 1\n  SAY #1\nEND\n"
            "\nIF ~C()~ THEN BEGIN 2\n  SAY #1\nEND\n");
  // A weight on a state without trigger still counts in the check but is
  // not written.
  d.states.insert(d.states.begin(), state(StringRef{1}, "", 9, {}));
  std::string text = emit(d);
  EXPECT_NE(text.find("\nIF ~~ THEN BEGIN 0\n"), std::string::npos);
  EXPECT_NE(text.find("\nIF WEIGHT #0 ~A()~ THEN BEGIN 1\n"), std::string::npos);
}

// Compares the emitter's tree search with a plain scan of all later states. With 400 states and
// just 50 possible weights, equal weights are frequent, which tests that equality is not reported
// as smaller.
TEST_F(DEmitTest, WeightNotesMatchAStraightforwardScan) {
  // The fixed seed gives the same dialogue on each run, so a mismatch can be reproduced.
  std::mt19937 random(7);
  Dialogue d{"R", {}, 0};
  for (int i = 0; i < 400; ++i) {
    bool triggered = random() % 4 != 0;
    std::optional<int32_t> weight;
    if (random() % 5 != 0) weight = static_cast<int32_t>(random() % 50);
    d.states.push_back(state(StringRef{1}, triggered ? "T()" : "", weight, {}));
  }
  // States 0 and 1 are set by hand because the expected text below starts with the warning
  // unconditionally: 30 followed by 2 guarantees it, whatever the generator drew.
  d.states[0].weight = 30;
  d.states[0].trigger = "T()";
  d.states[1].weight = 2;  // makes the weights non-trivial
  d.states[1].trigger = "T()";
  run_.settings.from_comments = false;
  std::string expected = "BEGIN ~R~\n"
                         "//////////////////////////////////////////////////\n"
                         "// WARNING: this file contains non-trivial WEIGHTs\n"
                         "//////////////////////////////////////////////////\n";
  for (size_t i = 0; i < d.states.size(); ++i) {
    const DialogueState& s = d.states[i];
    expected += "\nIF ";
    // Same condition as in the emitter: a state lacking a trigger or a weight gets no WEIGHT and,
    // in the inner loop, is not listed by earlier states either.
    if (!s.trigger.empty() && s.weight) {
      expected += format("WEIGHT #%d ", *s.weight);
      std::string later;
      for (size_t j = i + 1; j < d.states.size(); ++j) {
        const DialogueState& t = d.states[j];
        if (!t.trigger.empty() && t.weight && *t.weight < *s.weight) later += format(" %d", j);
      }
      if (!later.empty()) {
        expected += "/* Triggers after states #:" + later +
                    " even though they appear after this state */\n";
      }
    }
    expected += format("~%s~ THEN BEGIN %d\n  SAY #1 /* ~Bye~ */\nEND\n", s.trigger, i);
  }
  EXPECT_EQ(emit(d), expected);
}

TEST_F(DEmitTest, OneStateOnly) {
  std::string tra, console;
  EXPECT_EQ(emit(sample(), &tra, 1, &console),
            "\nIF ~See(Player1)\n~ THEN BEGIN 1 // from:\n"
            "  SAY @1 /* ~Go~ #2 */\n"
            "  IF ~~ THEN REPLY @2 /* ~Hello~ [HELLO1] #3 */ EXTERN ~OTHER~ 4\n"
            "END\n");
  // The TRA heading is written for a single state too. Numbering starts with the texts of that
  // state, so #2 gets @1 here although it gets @3 when the whole dialogue is emitted.
  EXPECT_EQ(tra, "// EMT translation file\n@1   = ~Go~ ~Go, lady~\n@2   = ~Hello~ [HELLO1]\n");
  // The "created from" message belongs to whole dialogues.
  EXPECT_EQ(console, "");
}

TEST_F(DEmitTest, TextsAreNormalisedAfterVariableSubstitution) {
  Variables variables;
  variables.set("ULVASEMITTESTVAR", "17");
  run_.settings.comments = false;
  // The settings hold a pointer, so the variables must outlive the emit call below.
  run_.settings.variables = &variables;
  Transition t = goto_t("N", 0);
  // The whole run of line ends, tabs and blanks after a parenthesis shrinks to one newline. The
  // action below ends directly in ")" and therefore gets no newline before its closing tilde.
  t.trigger = "Global(\"K%ULVASEMITTESTVAR%\",\"GLOBAL\",1)\r\n\t Other() \r\n";
  t.action = "SetGlobal(\"K%ULVASEMITTESTVAR%\",\"GLOBAL\",2)";
  Dialogue d{"N", {state(StringRef{1}, "A() \r\nB()\t", std::nullopt, {t})}, 0};
  EXPECT_EQ(emit(d),
            "BEGIN ~N~\n"
            "\nIF ~A()\nB()\n~ THEN BEGIN 0\n  SAY #1\n"
            "  IF ~Global(\"K17\",\"GLOBAL\",1)\nOther()\n~ THEN DO "
            "~SetGlobal(\"K17\",\"GLOBAL\",2)~ GOTO 0\n"
            "END\n");
}

TEST_F(DEmitTest, FailuresAreReportedAndLeaveThePartialOutput) {
  struct Case {
    const char* what;
    Dialogue dialogue;
    std::string console;
  };
  Transition symbolic;
  symbolic.target = Symbolic{"X", "a"};
  Transition copy;
  copy.target = CopyTrans{"X", "a"};
  Transition trans_reply;
  // The target stays at its default, so the failure comes from the reply text, before the target
  // is looked at.
  trans_reply.reply = TransRef{4};
  Transition local_journal;
  local_journal.journal = LocalString{"j", "", "j", ""};
  // State 0 is valid and the faulty parts go into state 1, which leaves a complete state in the
  // output to check after the failure.
  auto one = [](Lse say, std::vector<Transition> ts) {
    return Dialogue{"E", {state(StringRef{1}, "", std::nullopt, {}),
                          state(std::move(say), "", std::nullopt, std::move(ts))}, 0};
  };
  // A failing SAY is reported once, for the state. A failing transition is reported twice: first
  // with its own index, then, as the exception passes on, for the state. The symbolic target comes
  // second in its list, hence "trans 1".
  std::vector<Case> cases = {
      {"literal say", one(LocalString{"x", "", "x", ""}, {}),
       "ERROR: problem emitting state 1: Failure(\"emit_d:ts: lse\")\n"},
      {"translation say", one(TransRef{3}, {}),
       "ERROR: problem emitting state 1: Failure(\"emit_d:ts: ts\")\n"},
      {"symbolic target", one(StringRef{1}, {Transition{}, symbolic}),
       "ERROR: problem emitting trans 1: Failure(\"emit_d : symbolic next\")\n"
       "ERROR: problem emitting state 1: Failure(\"emit_d : symbolic next\")\n"},
      {"copy target", one(StringRef{1}, {copy}),
       "ERROR: problem emitting trans 0: Failure(\"emit_d : unresolved COPY_TRANS\")\n"
       "ERROR: problem emitting state 1: Failure(\"emit_d : unresolved COPY_TRANS\")\n"},
      {"translation reply", one(StringRef{1}, {trans_reply}),
       "ERROR: problem emitting trans 0: Failure(\"emit_d:ts: ts\")\n"
       "ERROR: problem emitting state 1: Failure(\"emit_d:ts: ts\")\n"},
      {"literal journal", one(StringRef{1}, {local_journal}),
       "ERROR: problem emitting trans 0: Failure(\"emit_d:ts: lse\")\n"
       "ERROR: problem emitting state 1: Failure(\"emit_d:ts: lse\")\n"},
  };
  run_.settings.comments = false;
  for (const Case& c : cases) {
    StringSink out;
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(emit_d(run_, c.dialogue, "E.D", male_, female_, out, nullptr), Failure) << c.what;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.console) << c.what;
    // The exception leaves emit_d before it reaches the close call.
    EXPECT_FALSE(out.closed()) << c.what;
    // Everything before the failing part stays written.
    EXPECT_EQ(out.text().substr(0, 43), "BEGIN ~E~\n\nIF ~~ THEN BEGIN 0\n  SAY #1\nEND\n") << c.what;
  }
}

TEST_F(DEmitTest, ChangedStates) {
  Dialogue old_d = sample();
  Dialogue new_d = sample();
  StringSink same;
  emit_changed_states(run_, same, old_d, new_d, male_, female_);
  // With no differing state the frame is still written; the blank lines are those after the
  // REPLACE line and before END.
  EXPECT_EQ(same.text(), "REPLACE ~EMT~\n\n\nEND\n");

  // The REPLACE line keeps the old name. State 0 is not written although the dialogue was renamed,
  // because the comparison looks at the states and not at the name.
  new_d.name = "NEW";  // GOTO and EXTERN follow the new dialogue's name
  new_d.states[1].transitions[0].target = Absolute{"NEW", 0};
  run_.settings.comments = false;
  StringSink changed;
  ::testing::internal::CaptureStdout();
  emit_changed_states(run_, changed, old_d, new_d, male_, female_);
  // The "created from" message comes from emit_d alone and is not printed for a REPLACE block.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(changed.text(),
            "REPLACE ~EMT~\n\n"
            "\nIF ~See(Player1)\n~ THEN BEGIN 1\n  SAY #2\n"
            "  IF ~~ THEN REPLY #3 GOTO 0\nEND\n"
            "\nEND\n");

  new_d.states.pop_back();
  StringSink unused;
  // Caught by hand rather than with EXPECT_THROW, so that the message can be compared too.
  try {
    emit_changed_states(run_, unused, old_d, new_d, male_, female_);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.message(), "different number of states");
  }
  // The numbers of states are compared before the first write, so a mismatch leaves the sink
  // empty.
  EXPECT_EQ(unused.text(), "");
}

TEST_F(DEmitTest, TextsContainingTildesAreWrittenUnchanged) {
  // Appended to five entries, the text gets reference 5. It is the same in both tables, so a
  // single form is written.
  male_.push_back(entry("a~b"));
  female_->push_back(entry("a~b"));
  run_.settings.comments = false;
  run_.settings.text_instead_of_numbers = true;
  EXPECT_EQ(emit(Dialogue{"T", {state(StringRef{5}, "", std::nullopt, {})}, 0}),
            "BEGIN ~T~\n\nIF ~~ THEN BEGIN 0\n  SAY ~a~b~\nEND\n");
}

}  // namespace
}  // namespace ulvas
