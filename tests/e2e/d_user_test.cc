// End-to-end tests of dialogue work as a mod author does it: D and TRA
// files compiled against a small generated game, and the results checked
// by decompiling them again with the built program.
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

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

Transition reply_exit(int32_t reply) {
  Transition t;
  t.reply = StringRef{reply};
  t.target = Exit{};
  return t;
}

// A game with four strings and GUARD, whose one state says #1 and offers
// the replies #2 and #3, both leaving the conversation.
class DUserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::ulvas::testing::GameBuilder game(dir_.path());
    for (const char* text : {"Zero", "One", "Two", "Three"}) game.add_string(text);
    Dialogue guard{"GUARD", {}, 0};
    guard.states.push_back(new_state(StringRef{1}, "0", {reply_exit(2), reply_exit(3)}));
    game.add_resource("GUARD", "DLG", marshal_dialogue(guard));
    game.write();
    e2e::write_file(path("out/.keep"), "");
  }

  std::string path(const std::string& name) const { return dir_.path() + "/" + name; }
  void write(const std::string& name, const std::string& text) const {
    e2e::write_file(path(name), text);
  }
  RunResult run(std::vector<std::string> args, int timeout_seconds = 60) const {
    RunOptions options;
    options.working_dir = dir_.path();
    options.args = std::move(args);
    options.env = {{"TERM", "xterm"}};
    options.timeout_seconds = timeout_seconds;
    return e2e::run_ulvas(options);
  }

  e2e::TempDir dir_;
};

// Chains and interjections written the way mod authors write them, some
// nested in an APPEND body: the compiled dialogues, decompiled again by the
// program, show every state where its speaker says it and every link.
TEST_F(DUserTest, ChainsInsideAndOutsideAppendDecompileToTheirLinks) {
  write("chains.d",
        "APPEND guard\n"
        "  IF ~~ THEN BEGIN asked SAY ~Asked~\n"
        "    IF ~~ THEN GOTO 0\n"
        "  END\n"
        "  APPENDI merch\n"
        "    IF ~~ THEN BEGIN hello SAY ~Merchant hello~\n"
        "      IF ~~ THEN EXTERN guard asked\n"
        "    END\n"
        "  END\n"
        "  CHAIN2 merch c2 ~M one~ = ~M two~ == ~G three~ == ~M four~ END guard 0\n"
        "END\n"
        "BEGIN merch\n"
        "IF ~~ THEN BEGIN start SAY ~Merchant start~\n"
        "  IF ~~ THEN EXIT\n"
        "END\n"
        "CHAIN3 merch c3 ~M A~ == guard IF ~Cond()~ THEN ~G B~ == merch ~M C~ END guard 0\n"
        "INTERJECT guard 0 Watch == merch IF ~InParty(\"x\")~ THEN ~M inter~ END guard asked\n"
        "EXTEND_BOTTOM guard 0 #1 IF ~~ THEN REPLY ~Middle~ EXIT END\n");
  RunResult r =
      run({"chains.d", "--out", "out", "--tlkout", "new.tlk", "--ftlkout", "newf.tlk"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "ERROR")) << r.out;
  EXPECT_FALSE(contains(r.out, "WARNING")) << r.out;
  // Twelve new texts; the two replies of GUARD were there already.
  StringTable tlk = parse_string_table("new.tlk", e2e::read_file(path("new.tlk")));
  EXPECT_EQ(tlk.size(), 16u);

  e2e::write_file(path("d/.keep"), "");
  r = run({"--search", "out", "--tlkin", "new.tlk", "--ftlkin", "newf.tlk", "GUARD.DLG",
           "MERCH.DLG", "--nocom", "--text", "--out", "d"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(e2e::read_file(path("d/GUARD.D")),
            "BEGIN ~GUARD~\n"
            "\nIF ~~ THEN BEGIN 0\n"
            "  SAY ~One~\n"
            "  IF ~~ THEN REPLY ~Two~ EXIT\n"
            "  IF ~~ THEN REPLY ~Three~ EXIT\n"
            "  IF ~~ THEN REPLY ~Middle~ EXIT\n"
            "  IF ~Global(\"Watch\",\"GLOBAL\",0)\nInParty(\"x\")~ THEN"
            " DO ~SetGlobal(\"Watch\",\"GLOBAL\",1)~ EXTERN ~MERCH~ 3\n"
            "END\n"
            "\nIF ~~ THEN BEGIN 1\n  SAY ~Asked~\n  IF ~~ THEN GOTO 0\nEND\n"
            "\nIF ~~ THEN BEGIN 2\n  SAY ~G B~\n  IF ~~ THEN EXTERN ~MERCH~ 2\nEND\n"
            "\nIF ~~ THEN BEGIN 3\n  SAY ~G three~\n  IF ~~ THEN EXTERN ~MERCH~ 6\nEND\n");
  EXPECT_EQ(e2e::read_file(path("d/MERCH.D")),
            "BEGIN ~MERCH~\n"
            "\nIF ~~ THEN BEGIN 0\n  SAY ~Merchant start~\n  IF ~~ THEN EXIT\nEND\n"
            "\nIF ~~ THEN BEGIN 1\n  SAY ~M A~\n  IF ~~ THEN GOTO 2\n"
            "  IF ~Cond()~ THEN EXTERN ~GUARD~ 2\nEND\n"
            "\nIF ~~ THEN BEGIN 2\n  SAY ~M C~\n  IF ~~ THEN EXTERN ~GUARD~ 0\nEND\n"
            "\nIF ~~ THEN BEGIN 3\n  SAY ~M inter~\n  IF ~~ THEN EXTERN ~GUARD~ 1\nEND\n"
            "\nIF ~~ THEN BEGIN 4\n  SAY ~M one~\n  IF ~~ THEN GOTO 5\nEND\n"
            "\nIF ~~ THEN BEGIN 5\n  SAY ~M two~\n  IF ~~ THEN EXTERN ~GUARD~ 3\nEND\n"
            "\nIF ~~ THEN BEGIN 6\n  SAY ~M four~\n  IF ~~ THEN EXTERN ~GUARD~ 0\nEND\n"
            "\nIF ~~ THEN BEGIN 7\n  SAY ~Merchant hello~\n  IF ~~ THEN EXTERN ~GUARD~ 1\nEND\n");
}

// Files as mods ship them: saved by an editor that starts them with a
// byte-order mark, dialogue names with a leading "_" (conversions of the
// first game), TRA texts between percent signs.
TEST_F(DUserTest, ByteOrderMarksUnderscoreNamesAndPercentTexts) {
  const std::string mark = "\xEF\xBB\xBF";
  write("conv.tra", mark + "@12 = %Dradeel's Recipe: ~1~%\n@13 = ~Back~\n");
  write("conv.d", mark +
                      "BEGIN _jaheip\nIF ~~ THEN BEGIN _start SAY @12\n"
                      "  IF ~~ THEN REPLY @13 EXTERN guard _back\nEND\n"
                      "APPEND guard\n"
                      "  IF ~~ THEN BEGIN _back SAY ~Hm~ IF ~~ THEN EXTERN _JAHEIP _start END\n"
                      "END\n");
  RunResult r = run(
      {"conv.tra", "conv.d", "--out", "out", "--tlkout", "new.tlk", "--ftlkout", "newf.tlk"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "ERROR")) << r.out;
  e2e::write_file(path("d/.keep"), "");
  r = run({"--search", "out", "--tlkin", "new.tlk", "--ftlkin", "newf.tlk", "_JAHEIP.DLG",
           "GUARD.DLG", "--nocom", "--text", "--out", "d"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(e2e::read_file(path("d/_JAHEIP.D")),
            "BEGIN ~_JAHEIP~\n"
            "\nIF ~~ THEN BEGIN 0\n  SAY ~Dradeel's Recipe: ~1~~\n"
            "  IF ~~ THEN REPLY ~Back~ EXTERN ~GUARD~ 1\nEND\n");
  EXPECT_TRUE(contains(e2e::read_file(path("d/GUARD.D")),
                       "\nIF ~~ THEN BEGIN 1\n  SAY ~Hm~\n  IF ~~ THEN EXTERN ~_JAHEIP~ 0\nEND\n"))
      << e2e::read_file(path("d/GUARD.D"));
}

// A TRA file whose entries refer to one another in a long chain (generated
// translation files do this) resolves in time proportional to the chain.
TEST_F(DUserTest, LongChainOfTranslationReferencesResolvesQuickly) {
  const int kLength = 300000;
  std::string tra;
  for (int i = 1; i < kLength; ++i) {
    tra += "@" + std::to_string(i) + " = @" + std::to_string(i + 1) + "\n";
  }
  tra += "@" + std::to_string(kLength) + " = ~End of the chain~\n";
  write("chain.tra", tra);
  write("chain.d", "BEGIN chain IF ~~ THEN s SAY @1 IF ~~ THEN EXIT END\n");
  RunResult r = run({"chain.tra", "chain.d", "--out", "out", "--tlkout", "new.tlk"}, 20);
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "ERROR")) << r.out;
  StringTable tlk = parse_string_table("new.tlk", e2e::read_file(path("new.tlk")));
  ASSERT_EQ(tlk.size(), 5u);
  EXPECT_EQ(tlk[4].text, "End of the chain");
  Dialogue d = load_dialogue("CHAIN", e2e::read_file(path("out/CHAIN.DLG")));
  ASSERT_EQ(d.states.size(), 1u);
  EXPECT_EQ(string_ref_of(d.states[0].say), 4);
}

// A chain that comes back to its start is reported, not followed forever.
TEST_F(DUserTest, CircularTranslationReferencesEndTheRunWithAMessage) {
  write("loop.tra", "@1 = @2\n@2 = @3\n@3 = @2\n");
  write("loop.d", "BEGIN loop IF ~~ THEN s SAY @1 IF ~~ THEN EXIT END\n");
  RunResult r = run({"loop.tra", "loop.d", "--out", "out"}, 20);
  ASSERT_FALSE(r.timed_out);
  EXPECT_TRUE(contains(r.out, "ERROR: translation @2 leads back to itself: @1 -> @2 -> @3 -> @2\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "ERROR: cannot resolve strings in LOOP\n")) << r.out;
  EXPECT_FALSE(e2e::file_exists(path("out/LOOP.DLG")));
}

}  // namespace
}  // namespace ulvas
