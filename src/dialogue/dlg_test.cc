/*
 * Checks that dialogues survive the trip to DLG bytes and back. The tests build dialogues in
 * memory and compare the marshalled bytes with hand-computed layouts, or feed the loader images
 * assembled field by field, cut short or randomly damaged. Loading, scanning and reloading the
 * same bytes are held against each other, including what each prints and which transition sources
 * it records. Messages go to standard output, so tests that check them, or that would flood the
 * log, capture the stream around the call. The last test compares the source index with a plain
 * map over random keys.
 */
#include "dialogue/dlg.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/arch.h"
#include "base/failure.h"
#include "base/fields.h"
#include "base/util.h"
#include "dialogue/d_emit.h"
#include "support/dialogue_fixtures.h"

namespace ulvas {
namespace {

// Each value takes four bytes, so a list of four makes one 16-byte state entry: le({12, 2, 1, -1})
// is text 12, first transition 2, one transition, no trigger.
std::string le(std::initializer_list<int64_t> values) {
  std::string out;
  for (int64_t v : values) append_i32(out, v);
  return out;
}

// A default-constructed target is Exit because Exit is the first alternative of the variant.
Transition exit_t() { return Transition{}; }

Transition goto_t(std::string dialogue, int32_t state) {
  Transition t;
  t.target = Absolute{std::move(dialogue), state};
  return t;
}

// The label given here is "x", which is not a number, so a later check for "0" or "1" can only
// pass if marshalling has rewritten it.
DialogueState state_with(Lse say, std::string trigger, std::optional<int32_t> weight,
                         std::vector<Transition> transitions) {
  DialogueState s = new_state(std::move(say), "x", std::move(transitions));
  s.trigger = std::move(trigger);
  s.weight = weight;
  return s;
}

// A DLG image assembled field by field, for layouts that the writer never
// produces and for damaged files.
class Image {
 public:
  // The image is zero-filled, so a header field that a test does not set reads as count 0, offset
  // 0 or flags 0.
  explicit Image(size_t size) : bytes_(size, '\0') { put_text(0, "DLG V1.0"); }
  // Returns the image so that fields can be chained. The value is written as a 32-bit field of
  // four bytes.
  Image& put(size_t offset, int64_t value) {
    put_text(offset, encode_i32(value));
    return *this;
  }
  // Writing past the end first grows the image with zero bytes up to the end of the text. The
  // replace then covers exactly as many bytes as it inserts, so bytes already placed never shift
  // and absolute offsets stay valid in whatever order the fields are put.
  Image& put_text(size_t offset, std::string_view text) {
    if (bytes_.size() < offset + text.size()) bytes_.resize(offset + text.size(), '\0');
    bytes_.replace(offset, text.size(), text);
    return *this;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// The fixture keeps no state between tests; it only lends them the capturing loader. A capture
// must be ended by fetching it before another begins, so load_capturing must not be called while a
// test holds a capture of its own.
class DlgTest : public ::testing::Test {
 protected:
  // Loads while capturing what reaches standard output.
  Dialogue load_capturing(std::string_view name, std::string_view bytes, std::string* out) {
    ::testing::internal::CaptureStdout();
    Dialogue d = load_dialogue(name, bytes);
    *out = ::testing::internal::GetCapturedStdout();
    return d;
  }
};

// Pins the order of the sections: header, states, transitions, state triggers, transition
// triggers, actions, then the texts. A change in any record size or in the section order shows up
// here first.
TEST_F(DlgTest, SaveWritesTheExactLayout) {
  Dialogue d{"TEST", {}, 2};
  Transition t0 = goto_t("OTHER", 3);
  t0.reply = StringRef{11};
  t0.trigger = "C()";
  t0.action = "D() ";
  d.states.push_back(state_with(StringRef{10}, "A() B()", std::nullopt, {t0, exit_t()}));
  Transition t2 = goto_t("TEST", 0);
  t2.journal = StringRef{13};
  t2.action = "E()";
  d.states.push_back(state_with(StringRef{12}, "", std::nullopt, {t2}));

  DlgCounts counts;
  std::string bytes = marshal_dialogue(d, &counts);

  // The header is the 8-byte signature and eleven fields, 52 bytes. Two states of 16 bytes end at
  // 84, three transitions of 32 at 180, one state trigger of 8 at 188, one transition trigger at
  // 196 and two actions at 212, where the texts start. The final 2 is the dialogue's flag word.
  std::string expected = "DLG V1.0" + le({2, 52, 3, 84, 180, 1, 188, 1, 196, 2, 2});
  // The fields are text, first transition, transition count and state trigger index. State 1
  // starts at transition 2 because state 0 owns the first two, and its -1 stands for the missing
  // trigger.
  expected += le({10, 0, 2, 0}) + le({12, 2, 1, -1});
  // The first word is 7: reply 1, trigger 2 and action 4. The next fields are the reply, the
  // journal, the trigger index and the action index, followed by the eight-byte target name and
  // the target state.
  expected += le({7, 11, 0, 0, 0}) + std::string("OTHER\0\0\0", 8) + le({3});
  expected += le({8, 0, 0, 0, 0}) + std::string(12, '\0');
  // The word 20 is action 4 plus journal 16. The action index is 1 because the first transition's
  // action already took place 0 in the action table.
  expected += le({20, 0, 13, 0, 1}) + std::string("TEST\0\0\0\0", 8) + le({0});
  // Offset and length pairs for the texts. "A()\r\nB()" is 8 bytes from 212, "C()" 3 from 220,
  // "D()\r\n" 5 from 223 and "E()" 3 from 228. The lengths are those after normalising: "D() " had
  // four characters and is stored as five.
  expected += le({212, 8}) + le({220, 3}) + le({223, 5, 228, 3});
  expected += "A()\r\nB()C()D()\r\nE()";
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(counts.states, 2);
  EXPECT_EQ(counts.transitions, 3);
  EXPECT_EQ(counts.state_triggers, 1);
  EXPECT_EQ(counts.transition_triggers, 1);
  EXPECT_EQ(counts.actions, 2);
  // Saving renumbers the labels.
  EXPECT_EQ(d.states[0].label, "0");
  EXPECT_EQ(d.states[1].label, "1");
}

// Weights 2 and 5 put state 1 before state 0. State 3 has a trigger but no weight and follows the
// weighted ones. State 2 has a weight but no trigger, so it takes no place in the table and gets
// index -1.
TEST_F(DlgTest, StateTriggerOrderFollowsWeightsThenStateNumbers) {
  Dialogue d{"ORDER", {}, 0};
  d.states.push_back(state_with(StringRef{0}, "Zero()", 5, {}));
  d.states.push_back(state_with(StringRef{1}, "One()", 2, {}));
  d.states.push_back(state_with(StringRef{2}, "", 7, {}));  // weight without trigger
  d.states.push_back(state_with(StringRef{3}, "Three()", std::nullopt, {}));
  std::string bytes = marshal_dialogue(d);
  const int32_t expected_index[] = {1, 0, -1, 2};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(read_i32_at(bytes, 52 + 16 * i + 12), expected_index[i]) << "state " << i;
  }
  // Offset 28 holds the number of state triggers, which is 3 since the state with an empty trigger
  // is not counted.
  EXPECT_EQ(read_i32_at(bytes, 28), 3);
  // Texts follow the table order: One, Zero, Three.
  EXPECT_EQ(bytes.substr(bytes.size() - 18), "One()Zero()Three()");
}

// The written word is the transition's own flags ORed with the bits its shape gives. For the full
// case that is 0x100 | 31 = 0x11F. A missing reply is stored as 0, so only bit 0 tells it apart
// from text 0.
TEST_F(DlgTest, FlagWordCombinesFlagsWithDerivedBits) {
  struct Case {
    const char* what;
    Transition transition;
    int32_t word;
    int32_t reply;
  };
  Transition flagged_without_reply = goto_t("X", 1);
  flagged_without_reply.flags = 1 | 0x200;  // bit 0 from D, but no reply
  Transition everything = exit_t();
  everything.flags = 0x100;
  everything.reply = StringRef{4};
  everything.journal = StringRef{5};
  everything.trigger = "T()";
  everything.action = "A()";
  // Assigning an empty text makes the action present but empty, which differs from leaving it
  // unset: the action bit 4 is still set.
  Transition empty_action = goto_t("X", 0);
  empty_action.action = "";
  std::vector<Case> cases = {
      {"flags keep a derived bit written in D", flagged_without_reply, 0x201, 0},
      {"every derived bit", everything, 0x11F, 4},
      {"an empty action still counts", empty_action, 4, 0},
      {"plain exit", exit_t(), 8, 0},
  };
  for (const Case& c : cases) {
    Dialogue d{"F", {new_state(StringRef{0}, "0", {c.transition})}, 0};
    std::string bytes = marshal_dialogue(d);
    // With a single state the transition table begins right after its 16-byte entry, at 68. The
    // flag word is the first field and the reply the second.
    const int64_t t = 52 + 16;
    EXPECT_EQ(read_i32_at(bytes, t), c.word) << c.what;
    EXPECT_EQ(read_i32_at(bytes, t + 4), c.reply) << c.what;
    // Checks the public helper against the bytes, so that derived_flag_bits and the writer cannot
    // drift apart.
    EXPECT_EQ(derived_flag_bits(c.transition) | c.transition.flags, c.word) << c.what;
  }
}

// The name sits 20 bytes into a transition, after five 32-bit fields, and the target state follows
// it at 28. A name of eight or more characters therefore has no terminating zero, and the second
// record starts 32 bytes after the first.
TEST_F(DlgTest, TargetNamesAreCutOrPaddedToEightBytes) {
  Dialogue d{"N", {new_state(StringRef{0}, "0", {goto_t("VERYLONGNAME", 7), goto_t("AB", 2)})}, 0};
  std::string bytes = marshal_dialogue(d);
  EXPECT_EQ(bytes.substr(52 + 16 + 20, 12), "VERYLONG" + le({7}));
  EXPECT_EQ(bytes.substr(52 + 16 + 32 + 20, 12), std::string("AB\0\0\0\0\0\0", 8) + le({2}));
}

// Only whitespace directly after a closing parenthesis is rewritten, and a whole run becomes one
// CR LF. In "A())  B" the first parenthesis is followed by another, so nothing is inserted between
// them, and in "A ( ) B" the spaces before the last parenthesis stay.
TEST_F(DlgTest, TriggerAndActionTextsAreNormalisedAfterParentheses) {
  struct Case {
    std::string raw, stored;
  };
  std::vector<Case> cases = {
      {"A()  B()", "A()\r\nB()"},
      {"A()\r\n\t \nB()", "A()\r\nB()"},
      {"A() ", "A()\r\n"},
      {"A ( ) B", "A ( )\r\nB"},
      {"NoParen  X", "NoParen  X"},
      {"A())  B", "A())\r\nB"},
      {"", ""},
  };
  for (const Case& c : cases) {
    Transition t = exit_t();
    t.action = c.raw;
    Dialogue d{"N", {new_state(StringRef{0}, "0", {t})}, 0};
    std::string bytes = marshal_dialogue(d);
    // Offset 40 of the header gives the action table, whose entry is a text offset and a length.
    // The action is the dialogue's only text, so it must end exactly at the end of the file, even
    // when its length is 0.
    int64_t action_table = read_i32_at(bytes, 40);
    int64_t offset = read_i32_at(bytes, action_table);
    int64_t length = read_i32_at(bytes, action_table + 4);
    EXPECT_EQ(bytes.substr(offset, length), c.stored) << c.raw;
    EXPECT_EQ(offset + length, static_cast<int64_t>(bytes.size())) << c.raw;
  }
}

TEST_F(DlgTest, SaveFailsBeforeWritingAnything) {
  struct Case {
    const char* message;
    Dialogue dialogue;
  };
  Transition local_reply = exit_t();
  local_reply.reply = LocalString{"hi", "", "hi", ""};
  Transition trans_journal = exit_t();
  trans_journal.journal = TransRef{3};
  Transition symbolic;
  symbolic.target = Symbolic{"X", "label"};
  Transition copy;
  copy.target = CopyTrans{"X", "label"};
  std::vector<Case> cases = {
      {"tlk_ify: ls", {"A", {new_state(LocalString{"x", "", "x", ""}, "0", {})}, 0}},
      {"tlk_ify: ts", {"A", {new_state(TransRef{1}, "0", {})}, 0}},
      {"tlk_ify: ls", {"A", {new_state(StringRef{1}, "0", {local_reply})}, 0}},
      {"tlk_ify: ts", {"A", {new_state(StringRef{1}, "0", {trans_journal})}, 0}},
      {"emit_dlg symbolic transition", {"A", {new_state(StringRef{1}, "0", {symbolic})}, 0}},
      {"unresolved COPY_TRANS", {"A", {new_state(StringRef{1}, "0", {copy})}, 0}},
  };
  // The cases are not const because save_dialogue takes a dialogue it may modify: marshalling
  // rewrites the state labels.
  for (Case& c : cases) {
    std::string path = make_temporary_file();
    File out = File::open(path, "wb");
    try {
      save_dialogue(c.dialogue, out);
      ADD_FAILURE() << "no failure for " << c.message;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::kFailure);
      EXPECT_EQ(failure.message(), c.message);
    }
    // The failure left the closing to the test. Closing comes before measuring so that output
    // still held in a buffer would count as written.
    out.close();
    EXPECT_EQ(size_of_file(path), 0) << c.message;
  }
}

TEST_F(DlgTest, SaveWritesTheFileAndReportsTheCounts) {
  testing::DialogueFixtures fixtures = testing::sample_dialogues(100);
  Dialogue d = fixtures.dialogues[0].dialogue;
  std::string path = make_temporary_file();
  File out = File::open(path, "wb");
  ::testing::internal::CaptureStdout();
  save_dialogue(d, out);
  std::string message = ::testing::internal::GetCapturedStdout();
  // save_dialogue closes the file itself on success, so the read below sees the complete contents
  // and the test has no close of its own.
  EXPECT_FALSE(out.is_open());
  EXPECT_EQ(message, "[ULVGUARD.DLG] saved\t4 states, 6 trans, 2 strig, 2 ttrig, 1 actions\n");
  EXPECT_EQ(read_whole_file(path), fixtures.dialogues[0].bytes);
}

// The name goes in in lower case: the message repeats it as given while the dialogue stores it in
// upper case.
TEST_F(DlgTest, LoadReadsEveryField) {
  testing::DialogueFixtures fixtures = testing::sample_dialogues(100);
  std::string out;
  Dialogue d = load_capturing("ulvguard", fixtures.dialogues[0].bytes, &out);
  EXPECT_EQ(out, "[ulvguard.DLG] loaded\n");
  EXPECT_EQ(d.name, "ULVGUARD");
  EXPECT_EQ(d.flags, 0);
  // An ASSERT rather than an EXPECT, because the lines below index the states and would read out
  // of range if the count were wrong.
  ASSERT_EQ(d.states.size(), 4u);
  const DialogueState& s0 = d.states[0];
  EXPECT_EQ(s0.say, Lse(StringRef{100}));
  EXPECT_EQ(s0.label, "0");
  EXPECT_EQ(s0.trigger, "");
  EXPECT_EQ(s0.weight, std::nullopt);
  ASSERT_EQ(s0.transitions.size(), 2u);
  const Transition& t0 = s0.transitions[0];
  // The loader removes the derived bits from the flags. This transition has a reply, an action and
  // a journal entry, and saving it would OR those bits back in: 0x100 | 1 | 4 | 16 = 0x115.
  EXPECT_EQ(t0.flags, 0x100);
  EXPECT_EQ(t0.reply, std::optional<Lse>(StringRef{101}));
  EXPECT_EQ(t0.journal, std::optional<Lse>(StringRef{105}));
  EXPECT_EQ(t0.trigger, std::nullopt);
  EXPECT_EQ(t0.action,
            std::optional<std::string>(
                "SetGlobal(\"UlvMetGuard\",\"GLOBAL\",1)\r\nActionOverride(Player1,Wait(1))\r\n"));
  EXPECT_EQ(t0.target, TransitionTarget(Absolute{"ULVMERCH", 0}));
  EXPECT_EQ(s0.transitions[1].target, TransitionTarget(Exit{}));
  EXPECT_EQ(s0.transitions[1].trigger,
            std::optional<std::string>(
                "!Global(\"UlvMetGuard\",\"GLOBAL\",1)\r\nCheckStatGT(LastTalkedToBy,10,CHR)\r\n"));
  // The state-trigger table lists state 3 before state 1.
  EXPECT_EQ(d.states[1].weight, std::optional<int32_t>(1));
  EXPECT_EQ(d.states[3].weight, std::optional<int32_t>(0));
  EXPECT_EQ(d.states[3].trigger, "TimeOfDay(NIGHT)\r\n");
  EXPECT_EQ(d.states[3].label, "3");

  Dialogue merchant = load_dialogue("ULVMERCH", fixtures.dialogues[1].bytes);
  EXPECT_EQ(merchant.flags, 1);
}

// Byte equality is expected because the samples are already in the writer's layout. A file with
// its tables in another order would load as well, but would be saved rearranged.
TEST_F(DlgTest, LoadedWriterLayoutSavesToTheSameBytes) {
  testing::DialogueFixtures fixtures = testing::sample_dialogues(7);
  for (const testing::DialogueFixture& fixture : fixtures.dialogues) {
    Dialogue d = load_dialogue(fixture.dialogue.name, fixture.bytes);
    EXPECT_EQ(marshal_dialogue(d), fixture.bytes) << fixture.dialogue.name;
  }
}

TEST_F(DlgTest, LoadAcceptsAnyLayoutTheHeaderGives) {
  // Tables in reverse order, texts before them, a lower-case target name,
  // trigger and action indices that must be ignored because their bits are
  // clear, and a state trigger index that points at an empty text.
  Image image(52);
  // Only the state count, the state trigger count and the table offsets are filled in. The counts
  // at 16, 36 and 44 stay 0, and the transitions, triggers and actions must still be found through
  // the offsets and indices.
  image.put(8, 2).put(48, 0x7);
  image.put_text(52, "Trig()Act()");           // texts at 52 and 58
  image.put(12, 200);                          // state table
  image.put(20, 104);                          // transition table
  image.put(24, 70).put(28, 2);                // state triggers
  image.put(32, 86);                           // transition triggers
  image.put(40, 94);                           // actions
  image.put(70, 52).put(74, 6);                // strig 0: "Trig()"
  image.put(78, 52).put(82, 0);                // strig 1: empty
  image.put(86, 52).put(90, 6);                // ttrig 0
  image.put(94, 58).put(98, 5);                // action 0
  // The table offsets are absolute and entries follow each other at 16 bytes, so state 1 is at
  // 216. The states take their transitions in crossed order: state 0 uses transition 1 at 104 + 32
  // = 136, and state 1 uses transition 0 at 104.
  image.put(200, 30).put(204, 1).put(208, 1).put(212, 0);  // state 0: transition 1
  image.put(216, 31).put(220, 0).put(224, 1).put(228, 1);  // state 1: transition 0, empty trigger
  // transition 0: exit with garbage indices and bits clear
  image.put(104, 8 | 0x40).put(108, 55).put(112, 66).put(116, 999).put(120, 999);
  // transition 1: trigger and action, target "other" state 4
  image.put(136, 2 | 4 | 16).put(140, 0).put(144, 9).put(148, 0).put(152, 0);
  image.put_text(156, std::string("other\0\0\0", 8)).put(164, 4);

  Dialogue d = load_dialogue("layout", image.bytes());
  EXPECT_EQ(d.flags, 7);
  ASSERT_EQ(d.states.size(), 2u);
  EXPECT_EQ(d.states[0].trigger, "Trig()");
  EXPECT_EQ(d.states[0].weight, std::optional<int32_t>(0));
  ASSERT_EQ(d.states[0].transitions.size(), 1u);
  const Transition& t1 = d.states[0].transitions[0];
  EXPECT_EQ(t1.trigger, std::optional<std::string>("Trig()"));
  EXPECT_EQ(t1.action, std::optional<std::string>("Act()"));
  EXPECT_EQ(t1.journal, std::optional<Lse>(StringRef{9}));
  EXPECT_EQ(t1.reply, std::nullopt);
  EXPECT_EQ(t1.target, TransitionTarget(Absolute{"OTHER", 4}));
  EXPECT_EQ(d.states[1].trigger, "");
  // A table entry whose text is empty counts as no trigger, so the state gets no weight either,
  // although its index was 1.
  EXPECT_EQ(d.states[1].weight, std::nullopt);
  const Transition& t0 = d.states[1].transitions[0];
  // The word was 0x48. The exit bit 8 is derived and is dropped from the flags, leaving 0x40, and
  // the exit shows in the target instead.
  EXPECT_EQ(t0.flags, 0x40);
  EXPECT_EQ(t0.reply, std::nullopt);
  EXPECT_EQ(t0.trigger, std::nullopt);
  EXPECT_EQ(t0.action, std::nullopt);
  EXPECT_EQ(t0.target, TransitionTarget(Exit{}));
}

TEST_F(DlgTest, DamagedImagesLoadAsTheEmptyDialogue) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string output;
  };
  // The image is exactly 52 bytes, so a state table at 52 starts at the end of the file until a
  // case puts more fields behind it.
  auto header = [](int64_t states, int64_t state_table) {
    Image image(52);
    image.put(8, states).put(12, state_table);
    return image;
  };
  // Position 3 is the space inside "DLG V1.0". A signature that does not match gives no warning,
  // unlike a file that has the signature but is too short for the header.
  std::string wrong_signature = header(1, 52).bytes();
  wrong_signature[3] = 'X';
  // The expected text depends on where reading stops. With fields up to offset 64 the image is 68
  // bytes, so state 0 at 52 can be read and state 1 at 68 cannot, which is reported as state 1. In
  // the trigger text case the image has 76 bytes, and a text of 5000 from offset 60 runs past
  // them.
  std::vector<Case> cases = {
      {"empty", "", "[Bad.DLG] loaded\n"},
      {"shorter than the signature", "DLG V", "[Bad.DLG] loaded\n"},
      {"too small", std::string("DLG V1.0") + std::string(12, '\0'),
       "WARNING: BAD is not a valid DLG file (too small)[Bad.DLG] loaded\n"},
      {"wrong signature", wrong_signature, "[Bad.DLG] loaded\n"},
      {"state table past the end", header(1, 52).bytes(),
       "ERROR: problem loading state 0: Invalid_argument(\"index out of bounds\")\n"
       "[Bad.DLG] loaded\n"},
      {"negative state table offset", header(1, -16).bytes(),
       "ERROR: problem loading state 0: Invalid_argument(\"index out of bounds\")\n"
       "[Bad.DLG] loaded\n"},
      {"second state past the end",
       header(2, 52).put(52, 0).put(60, 0).put(64, -1).bytes(),
       "ERROR: problem loading state 1: Invalid_argument(\"index out of bounds\")\n"
       "[Bad.DLG] loaded\n"},
      {"transition past the end",
       header(1, 52).put(20, 1000).put(56, 0).put(60, 1).put(64, -1).bytes(),
       "ERROR: problem loading state 0: Invalid_argument(\"index out of bounds\")\n"
       "[Bad.DLG] loaded\n"},
      {"state trigger text past the end",
       header(1, 52).put(24, 68).put(64, 0).put(68, 60).put(72, 5000).bytes(),
       "ERROR: problem loading state 0: Invalid_argument(\"index out of bounds\")\n"
       "[Bad.DLG] loaded\n"},
      {"negative text length",
       header(1, 52).put(24, 68).put(64, 0).put(68, 60).put(72, -2).bytes(),
       "ERROR: problem loading state 0: Invalid_argument(\"index out of bounds\")\n"
       "[Bad.DLG] loaded\n"},
      {"transition count beyond the file",
       header(1, 52).put(20, 52).put(56, 0).put(60, 0x7fffffff).put(64, -1).bytes(),
       "ERROR: problem loading state 0: Invalid_argument(\"index out of bounds\")\n"
       "[Bad.DLG] loaded\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    Dialogue d = load_capturing("Bad", c.bytes, &out);
    // The comparison is with the whole empty dialogue: states read before the failing one are
    // dropped, not kept as a partial result.
    EXPECT_EQ(d, empty_dialogue("Bad")) << c.what;
    EXPECT_EQ(d.name, "BAD") << c.what;
    EXPECT_EQ(out, c.output) << c.what;
  }
}

TEST_F(DlgTest, EntriesSharingBytesCannotExpandWithoutBound) {
  // 200,000 states that all use the same 400 kB trigger text would describe
  // 80 GB of text; the load gives up instead of exhausting memory.
  const int64_t text_size = 400000;
  const int64_t states = 200000;
  // The trigger's table entry is at 68 and its text starts at 76, so the image ends exactly where
  // the state table begins. That is what lets the state entries simply be appended to the bytes
  // below.
  const int64_t state_table = 76 + text_size;
  Image image(52);
  image.put(8, states).put(12, state_table).put(24, 68);
  image.put(68, 76).put(72, text_size);  // state trigger 0
  image.put_text(76, std::string(static_cast<size_t>(text_size), 'x'));
  std::string bytes = image.bytes();
  for (int64_t i = 0; i < states; ++i) bytes += le({0, 0, 0, 0});  // trigger index 0
  std::string out;
  Dialogue d = load_capturing("BOMB", bytes, &out);
  EXPECT_TRUE(d.states.empty());
  // The state number is left out of the check, since the point at which the loader gives up is not
  // fixed here; only the message and its reason are.
  EXPECT_EQ(out.find("ERROR: problem loading state "), 0u);
  EXPECT_NE(out.find("more data than the file can hold"), std::string::npos);
}

TEST_F(DlgTest, RandomlyDamagedImagesNeverCrash) {
  testing::DialogueFixtures fixtures = testing::sample_dialogues(0);
  // A fixed seed makes the damage the same on each run, so a failure can be reproduced.
  std::mt19937 random(2024);
  ::testing::internal::CaptureStdout();
  int loaded = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = fixtures.dialogues[round % 3].bytes;
    int changes = 1 + static_cast<int>(random() % 4);
    for (int k = 0; k < changes; ++k) {
      size_t at = random() % bytes.size();
      // Mostly the header and tables, where offsets and counts live.
      if (random() % 2) at %= std::min<size_t>(bytes.size(), 300);
      // A third of the changed bytes become 0xff, which readily turns offsets, counts and indices
      // negative or huge; the others are arbitrary.
      bytes[at] = static_cast<char>(random() % 3 == 0 ? 0xff : random());
    }
    // Every tenth image is also cut to a random shorter length, possibly to nothing.
    if (round % 10 == 0) bytes.resize(random() % bytes.size());
    Dialogue d = load_dialogue("FUZZ", bytes);
    if (d.states.empty()) continue;
    ++loaded;
    // Whatever loads can be written again.
    std::string again = marshal_dialogue(d);
    // Marshalling changes the dialogue by renumbering its labels, so the second call checks that
    // this has no effect on the bytes.
    EXPECT_EQ(marshal_dialogue(d), again);
  }
  ::testing::internal::GetCapturedStdout();
  // Without this the test would pass even if every damaged image were rejected and the writing
  // part never ran.
  EXPECT_GT(loaded, 0);
}

// Scanning must fail where loading fails, with the same messages, and
// record the same sources; reloading gives the loaded dialogue silently.
// The images: each sample cut at every length (every field is then the
// first one out of bounds somewhere), and samples with random damage to
// the header and tables.
TEST_F(DlgTest, ScanAndReloadAgreeWithLoadOnDamagedImages) {
  testing::DialogueFixtures fixtures = testing::sample_dialogues(0);
  std::vector<std::string> images;
  for (size_t f = 0; f < 3; ++f) {
    const std::string& whole = fixtures.dialogues[f].bytes;
    // The sizes run from 0 up to and including the full length, so the undamaged samples are
    // compared as well.
    for (size_t size = 0; size <= whole.size(); ++size) images.push_back(whole.substr(0, size));
  }
  std::mt19937 random(99);
  for (int round = 0; round < 300; ++round) {
    std::string bytes = fixtures.dialogues[round % 3].bytes;
    for (int k = 1 + static_cast<int>(random() % 4); k > 0; --k) {
      size_t at = random() % bytes.size();
      if (random() % 2) at %= std::min<size_t>(bytes.size(), 300);
      bytes[at] = static_cast<char>(random() % 3 == 0 ? 0xff : random());
    }
    images.push_back(bytes);
  }
  const std::vector<std::string> names = {"ULVGUARD", "ULVMERCH", "ULVHERMT", "FUZZ"};
  int failed = 0;
  // States left from the image before must not show through: a short or failed image that follows
  // a longer one still has to equal a freshly loaded dialogue.
  Dialogue reloaded;  // one for all, as a run reads them
  for (size_t n = 0; n < images.size(); ++n) {
    SCOPED_TRACE(n);
    const std::string& bytes = images[n];
    // Each image gets two fresh indexes. The entries collected below refer to names held by these
    // indexes, so they must be compared while both are alive.
    FromIndex loaded_sources, scanned_sources;
    ::testing::internal::CaptureStdout();
    const Dialogue loaded = load_dialogue("fuzz", bytes, &loaded_sources);
    const std::string load_output = ::testing::internal::GetCapturedStdout();
    ::testing::internal::CaptureStdout();
    scan_dialogue("fuzz", bytes, &scanned_sources);
    ASSERT_EQ(::testing::internal::GetCapturedStdout(), load_output);
    ::testing::internal::CaptureStdout();
    reload_dialogue("fuzz", bytes, reloaded);
    ASSERT_EQ(reloaded, loaded);
    ASSERT_EQ(::testing::internal::GetCapturedStdout(), "");
    if (load_output.find("ERROR") != std::string::npos) ++failed;
    // Entries are compared below only for four target names and states 0 to 7. The number of keys
    // covers the other targets that random damage may produce.
    ASSERT_EQ(scanned_sources.key_count(), loaded_sources.key_count());
    for (const std::string& name : names) {
      for (int32_t state = 0; state < 8; ++state) {
        std::vector<FromEntry> from_load, from_scan;
        loaded_sources.for_each_recent(name, state,
                                       [&](const FromEntry& e) { from_load.push_back(e); });
        scanned_sources.for_each_recent(name, state,
                                        [&](const FromEntry& e) { from_scan.push_back(e); });
        ASSERT_EQ(from_scan, from_load) << name << " " << state;
      }
    }
  }
  EXPECT_GT(failed, 0);  // the damage reached the failure paths
}

TEST_F(DlgTest, LoaderRecordsSourcesOnlyWhileFromCommentsAreOn) {
  testing::DialogueFixtures fixtures = testing::sample_dialogues(0);
  DecompileRun run;
  load_dialogue("ULVGUARD", fixtures.dialogues[0].bytes, run.sources_to_record());
  load_dialogue("ulvhermt", fixtures.dialogues[2].bytes, run.sources_to_record());
  std::vector<FromEntry> sources;
  // Both samples lead from state 0, transition 0 into state 0 of this dialogue. The source loaded
  // as "ulvhermt" is recorded in upper case.
  run.sources.for_each_recent("ULVMERCH", 0, [&](const FromEntry& e) { sources.push_back(e); });
  // Most recently added first.
  EXPECT_EQ(sources, (std::vector<FromEntry>{{"ULVHERMT", 0, 0}, {"ULVGUARD", 0, 0}}));
  EXPECT_EQ(run.sources.count("ULVGUARD", 1), 0u);  // nothing leads there
  ASSERT_EQ(run.sources.count("ULVGUARD", 0), 1u);

  DecompileRun without_from;
  without_from.settings.from_comments = false;
  // With from comments off, the run's index must stay empty even though the caller passes
  // sources_to_record in the same way.
  load_dialogue("ULVGUARD", fixtures.dialogues[0].bytes, without_from.sources_to_record());
  EXPECT_EQ(without_from.sources.key_count(), 0u);
  // A load without an index records nowhere.
  load_dialogue("ULVGUARD", fixtures.dialogues[0].bytes);
  EXPECT_EQ(run.sources.count("ULVGUARD", 0), 1u);
}

TEST_F(DlgTest, StateAndTransitionBuilders) {
  DialogueState plain = new_state(StringRef{3}, "here", {exit_t()});
  EXPECT_EQ(plain.say, Lse(StringRef{3}));
  EXPECT_EQ(plain.label, "here");
  EXPECT_EQ(plain.trigger, "");
  EXPECT_EQ(plain.weight, std::nullopt);
  EXPECT_EQ(plain.transitions, std::vector<Transition>{exit_t()});

  // The builders accept a text that is not yet a StringRef; string_ref_of refuses such texts only
  // when the dialogue is marshalled.
  DialogueState chained = new_state_with_continuation(TransRef{2}, "a", "FOO", "b");
  EXPECT_EQ(chained.label, "a");
  EXPECT_EQ(chained.trigger, "");
  EXPECT_EQ(chained.weight, std::nullopt);
  ASSERT_EQ(chained.transitions.size(), 1u);
  Transition expected;
  // The expected target sits in a box of its own, so the comparison holds only if boxed targets
  // are compared by content.
  expected.target = Symbolic{"FOO", "b"};
  EXPECT_EQ(chained.transitions[0], expected);

  Transition full = goto_t("X", 4);
  full.flags = 64;
  full.reply = LocalString{"r", "s", "fr", "fs"};
  full.journal = StringRef{8};
  full.trigger = "T()";
  full.action = "A()";
  EXPECT_EQ(copy_transition(full), full);
}

TEST_F(DlgTest, StringReferenceOfAText) {
  EXPECT_EQ(string_ref_of(StringRef{42}), 42);
  struct Case {
    Lse text;
    const char* message;
  };
  for (const Case& c : {Case{LocalString{"a", "", "a", ""}, "tlk_ify: ls"},
                        Case{TransRef{5}, "tlk_ify: ts"}}) {
    try {
      // The result is dropped because the call is made only for its failure; reaching the next
      // line means that nothing was thrown.
      string_ref_of(c.text);
      ADD_FAILURE() << c.message;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.text(), std::string("Failure(\"") + c.message + "\")");
    }
  }
}

}  // namespace
}  // namespace ulvas

namespace ulvas {
namespace {

// The index against a plain map of keys to entries in order of addition:
// state numbers in and beyond what a dialogue has, negative and huge ones,
// and several target names interleaved, so that numbers kept apart at first
// are later covered by the growing range of their dialogue.
TEST(FromIndexTest, AgreesWithAPlainMapForAnyStateNumbers) {
  FromIndex index;
  std::map<std::pair<std::string, int32_t>, std::vector<FromEntry>> model;
  std::mt19937 random(7);
  const std::vector<std::string> names = {"A", "BB", "CCC"};
  // The values at the two ends of the 32-bit range and -1 can never index a vector, while 300 and
  // 65 also come up among the ordinary numbers. The lowest value is written as a subtraction
  // because 2147483648 does not fit an int.
  const std::vector<int32_t> odd_states = {-1, -2147483647 - 1, 2147483647, 1000, 300, 65};
  for (int i = 0; i < 3000; ++i) {
    const std::string& name = names[random() % names.size()];
    const int32_t state = random() % 5 == 0 ? odd_states[random() % odd_states.size()]
                                            : static_cast<int32_t>(random() % 400);
    // The loop counter serves as the source state, so no two entries are equal and an entry that
    // is lost, repeated or out of order shows up.
    FromEntry source{names[random() % names.size()], i, static_cast<int32_t>(random() % 4)};
    index.add(name, state, source);
    model[{name, state}].push_back(source);
  }
  EXPECT_EQ(index.key_count(), model.size());
  for (const auto& [key, entries] : model) {
    SCOPED_TRACE(key.first + " " + std::to_string(key.second));
    EXPECT_EQ(index.count(key.first, key.second), entries.size());
    std::vector<FromEntry> recent;
    index.for_each_recent(key.first, key.second, [&](const FromEntry& e) { recent.push_back(e); });
    // The map holds entries in order of addition and the index returns the newest first, hence the
    // reversed copy.
    EXPECT_EQ(recent, std::vector<FromEntry>(entries.rbegin(), entries.rend()));
  }
  // 401 is never added: ordinary numbers end at 399 and it is not among the odd ones. The name "D"
  // never occurs, so this also covers a lookup of an unknown dialogue.
  EXPECT_EQ(index.count("A", 401), 0u);
  EXPECT_EQ(index.count("D", 0), 0u);
  index.clear();
  EXPECT_EQ(index.key_count(), 0u);
  EXPECT_EQ(index.count("A", 0), 0u);
  // A cleared index starts again (no name or entry of before is looked up).
  index.add("CCC", 3, {"A", 1, 2});
  std::vector<FromEntry> again;
  // "CCC" and "A" were both known before the clear. Exactly one entry must come back, so the
  // numbers remembered for names and the chains of older entries must not outlive it.
  index.for_each_recent("CCC", 3, [&](const FromEntry& e) { again.push_back(e); });
  EXPECT_EQ(again, (std::vector<FromEntry>{{"A", 1, 2}}));
  EXPECT_EQ(index.key_count(), 1u);
}

}  // namespace
}  // namespace ulvas
