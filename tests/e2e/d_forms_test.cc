// End-to-end tests of the D language of today's mods: a file of the
// specified language still compiles to the bytes it always gave, and a
// companion mod's file that mixes the newer forms compiles against a game
// and decompiles to what its author meant.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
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

RunResult run_in(const std::string& dir, std::vector<std::string> args) {
  RunOptions options;
  options.working_dir = dir;
  options.args = std::move(args);
  options.env = {{"TERM", "xterm"}};
  return e2e::run_ulvas(options);
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

uint64_t fnv1a(const std::string& bytes) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ULL;
  return h;
}

// Every construct of the specified language in one file.
constexpr const char* kSpecifiedLanguage = R"(// Every construct of the specified D language, in one file.
BEGIN hub 1
IF WEIGHT #2 ~Global("met","GLOBAL",0)~ THEN BEGIN first SAY ~Hello~ [HELLO] ~Hello, lady~
  = ~Second line~ = #3
  IF ~~ THEN REPLY ~Who are you?~ DO ~SetGlobal("met","GLOBAL",1)~ JOURNAL ~Met him~ FLAGS 0x200 GOTO second
  IF ~True()~ THEN REPLY #2 EXTERN side s0
  IF ~~ THEN EXIT
END
CHAIN2 side c2 ~A~ == ~B~ = ~C~ END hub second
APPENDI side IF ~~ THEN s1 SAY ~appended~ IF ~~ THEN EXIT END END
IF ~~ second SAY @1
  COPY_TRANS hub first
END

BEGIN side
IF ~~ THEN BEGIN s0 SAY ~side zero~ IF ~~ THEN GOTO s0 IF ~~ THEN EXIT END

APPEND hub IF ~Dead("x")~ THEN BEGIN third SAY ~Third~ IF ~~ THEN EXIT END END
EXTEND_TOP hub first #1 IF ~~ THEN REPLY ~Top~ EXIT END
EXTEND_BOTTOM hub first second IF ~~ THEN REPLY ~Bottom~ GOTO third COPY_TRANS side s0 END
REPLACE side IF ~~ THEN BEGIN s0 SAY ~replaced~ IF ~~ THEN REPLY ~r~ EXIT END END
REPLACE_SAY hub third ~Third again~
ADD_TRANS_TRIGGER hub first ~Added()~ second
ADD_STATE_TRIGGER hub third ~State()~
REPLACE_STATE_TRIGGER hub second ~Replaced()~
SET_WEIGHT hub third #7
REPLACE_ACTION_TEXT hub ~"met"~ ~"seen"~
REPLACE_TRIGGER_TEXT hub ~True~ ~False~
CHAIN hub ch1 ~one~ == side ~two~ = IF ~C()~ THEN ~three~ == hub ~four~ END hub first
INTERJECT hub second ij == side IF ~InParty("side")~ THEN ~cut in~ END hub third
I_C_T hub first ict == side ~copy in~ = ~copy more~ END
)";

// The sizes and FNV-1a hashes of the DLG files that this file compiled to
// before the newer forms were added.
TEST(ModDialogues, SpecifiedLanguageCompilesToTheSameBytesAsBefore) {
  e2e::TempDir dir;
  e2e::write_file(dir.file("old.d"), kSpecifiedLanguage);
  e2e::write_file(dir.file("old.tra"), "@1 = ~From tra~\n");
  e2e::write_file(dir.file("out/.keep"), "");
  RunResult r = run_in(dir.path(), {"--nogame", "--out", "out", "old.tra", "old.d"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "[HUB.DLG] saved\t9 states, 20 trans, 3 strig, 12 ttrig, 3 actions\n"))
      << r.out;
  std::string hub = e2e::read_file(dir.file("out/HUB.DLG"));
  std::string side = e2e::read_file(dir.file("out/SIDE.DLG"));
  EXPECT_EQ(hub.size(), 1249u);
  EXPECT_EQ(fnv1a(hub), 0x6f567b1d979bd560ULL);
  EXPECT_EQ(side.size(), 511u);
  EXPECT_EQ(fnv1a(side), 0x041ace5a06f11687ULL);
}

Transition reply_to(int32_t reply, std::optional<int32_t> state) {
  Transition t;
  t.reply = StringRef{reply};
  if (state) {
    t.target = Absolute{"", *state};
  } else {
    t.target = Exit{};
  }
  return t;
}

// A companion mod's dialogue file as mods write it: the companion's banter
// with a party member of the game (a chain with an entry trigger, DO lines,
// a speaker from another mod and an EXIT ending), interjections into the
// tavern keeper of the game (I_C_T, INTERJECT with its own replies in the
// short forms, I_C_T3 with two speakers), a state of the companion with
// dotted labels, and an action on the keeper's own transitions (UNLESS
// keeps it off the interjection); the texts come from a TRA file, one of
// them named.
TEST(ModDialogues, CompanionBanterAndInterjectionsDecompileToWhatTheAuthorMeant) {
  e2e::TempDir dir;
  {
    ::ulvas::testing::GameBuilder game(dir.path());
    for (const char* text : {"Zero", "Welcome, traveller.", "Goodbye.", "A room, please.",
                             "Rooms are ten gold.", "Ale is cheap.", "Lovely day."}) {
      game.add_string(text);
    }
    // KEEPER: 0 says #1 with the replies #2 (exit) and #3 (to 1); 1 says
    // #4 with #2; 2 says #5 with #2.
    Dialogue keeper{"KEEPER", {}, 0};
    keeper.states.push_back(new_state(StringRef{1}, "0", {reply_to(2, {}), reply_to(3, 1)}));
    keeper.states.push_back(new_state(StringRef{4}, "1", {reply_to(2, {})}));
    keeper.states.push_back(new_state(StringRef{5}, "2", {reply_to(2, {})}));
    for (Transition& t : keeper.states[0].transitions) {
      if (auto* a = std::get_if<Absolute>(&t.target)) a->dialogue = "KEEPER";
    }
    game.add_resource("KEEPER", "DLG", marshal_dialogue(keeper));
    // BFRIEND: the banter file of a party member, one state saying #6.
    Dialogue friend_banter{"BFRIEND", {}, 0};
    DialogueState lovely = new_state(StringRef{6}, "0", {reply_to(2, {})});
    lovely.transitions[0].reply.reset();
    friend_banter.states.push_back(std::move(lovely));
    game.add_resource("BFRIEND", "DLG", marshal_dialogue(friend_banter));
    game.write();
  }
  e2e::write_file(dir.file("xndr.tra"),
                  "@1 = ~You drink too much.~\n@2 = ~And you talk too much.~\n"
                  "@3 = ~Enough, both of you.~\n@4 = ~A voice from another mod.~\n"
                  "@5 = ~Xander wants a room too.~\n@6 = ~I will pay for him.~\n"
                  "@7 = ~Never mind.~\n@8 = ~Here is the gold.~\n@9 = ~Paid for Xander's room.~\n"
                  "@10 = ~Xander hates ale.~\n@11 = ~Friend loves ale.~\n"
                  "@XNDRHELLO = ~Xander here.~\n@12 = ~Tell me more.~\n");
  e2e::write_file(dir.file("xndr.d"), R"(BEGIN XNDRJ
BEGIN BXNDR

// Banter: Xander and the game's friend.
CHAIN IF WEIGHT #-1 ~InParty("friend") Global("XndrBanter1","GLOBAL",0)~ THEN BXNDR xndr.banter1
  @1 DO ~SetGlobal("XndrBanter1","GLOBAL",1)~
  == BFRIEND @2
  == BXNDR IF ~Gender(Player1,FEMALE)~ @3
  == IF_FILE_EXISTS BOTHERMOD @4
EXIT

// Interjections into the keeper.
I_C_T KEEPER 0 XndrKeeperRoom
  == XNDRJ IF ~InParty("xndr")~ THEN @5
END

INTERJECT KEEPER 1 XndrKeeperPay
  == XNDRJ IF ~InParty("xndr")~ @6
END
  ++ @7 EXTERN KEEPER 0
  + ~PartyGoldGT(9)~ + @8 DO ~TakePartyGold(10)~ SOLVED_JOURNAL @9 EXIT

I_C_T3 KEEPER 2 XndrKeeperAle
  == XNDRJ IF ~InParty("xndr")~ THEN @10
  == BFRIEND IF ~InParty("friend")~ THEN @11
END

APPEND XNDRJ
  IF ~Global("XndrTalk","GLOBAL",0)~ xndr.talk SAY @XNDRHELLO
    ++ @12 DO ~SetGlobal("XndrTalk","GLOBAL",1)~ + xndr.talk
    * ~Global("XndrTalk","GLOBAL",1)~ EXIT
  END
END

ADD_TRANS_ACTION KEEPER BEGIN 0 END BEGIN END ~SetGlobal("KeeperMet","GLOBAL",1)~
  UNLESS ~XndrKeeper~
)");
  e2e::write_file(dir.file("out/.keep"), "");
  RunResult r = run_in(dir.path(), {"xndr.tra", "xndr.d", "--out", "out", "--tlkout", "new.tlk",
                                    "--ftlkout", "newf.tlk"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(contains(r.out, "ERROR")) << r.out;
  EXPECT_FALSE(contains(r.out, "WARNING")) << r.out;
  // Seven strings of the game and twelve new texts: the line of the
  // missing speaker is never added.
  EXPECT_EQ(parse_string_table("new.tlk", e2e::read_file(dir.file("new.tlk"))).size(), 19u);

  e2e::write_file(dir.file("d/.keep"), "");
  r = run_in(dir.path(), {"--search", "out", "--tlkin", "new.tlk", "--ftlkin", "newf.tlk",
                          "KEEPER.DLG", "BFRIEND.DLG", "BXNDR.DLG", "XNDRJ.DLG", "--nocom",
                          "--text", "--out", "d"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // The keeper: the action on its own replies, and one guarded entry for
  // each interjection (two for I_C_T3, one per speaker).
  EXPECT_EQ(e2e::read_file(dir.file("d/KEEPER.D")),
            "BEGIN ~KEEPER~\n"
            "\nIF ~~ THEN BEGIN 0\n  SAY ~Welcome, traveller.~\n"
            "  IF ~~ THEN REPLY ~Goodbye.~ DO ~SetGlobal(\"KeeperMet\",\"GLOBAL\",1)~ EXIT\n"
            "  IF ~~ THEN REPLY ~A room, please.~"
            " DO ~SetGlobal(\"KeeperMet\",\"GLOBAL\",1)~ GOTO 1\n"
            "  IF ~Global(\"XndrKeeperRoom\",\"GLOBAL\",0)\nInParty(\"xndr\")~ THEN"
            " DO ~SetGlobal(\"XndrKeeperRoom\",\"GLOBAL\",1)~ EXTERN ~XNDRJ~ 0\nEND\n"
            "\nIF ~~ THEN BEGIN 1\n  SAY ~Rooms are ten gold.~\n"
            "  IF ~~ THEN REPLY ~Goodbye.~ EXIT\n"
            "  IF ~Global(\"XndrKeeperPay\",\"GLOBAL\",0)\nInParty(\"xndr\")~ THEN"
            " DO ~SetGlobal(\"XndrKeeperPay\",\"GLOBAL\",1)~ EXTERN ~XNDRJ~ 1\nEND\n"
            "\nIF ~~ THEN BEGIN 2\n  SAY ~Ale is cheap.~\n"
            "  IF ~~ THEN REPLY ~Goodbye.~ EXIT\n"
            "  IF ~Global(\"XndrKeeperAle\",\"GLOBAL\",0)\nInParty(\"xndr\")~ THEN"
            " DO ~SetGlobal(\"XndrKeeperAle\",\"GLOBAL\",1)~ EXTERN ~XNDRJ~ 2\n"
            "  IF ~Global(\"XndrKeeperAle\",\"GLOBAL\",0)\nInParty(\"friend\")~ THEN"
            " DO ~SetGlobal(\"XndrKeeperAle\",\"GLOBAL\",1)~ EXTERN ~BFRIEND~ 2\nEND\n");
  // The friend's lines of the banter and of I_C_T3: the banter line goes
  // on to Xander's conditional line or ends the talk (EXIT), the ale line
  // takes the keeper's replies.
  EXPECT_EQ(e2e::read_file(dir.file("d/BFRIEND.D")),
            "BEGIN ~BFRIEND~\n"
            "\nIF ~~ THEN BEGIN 0\n  SAY ~Lovely day.~\n  IF ~~ THEN EXIT\nEND\n"
            "\nIF ~~ THEN BEGIN 1\n  SAY ~And you talk too much.~\n  IF ~~ THEN EXIT\n"
            "  IF ~Gender(Player1,FEMALE)~ THEN EXTERN ~BXNDR~ 1\nEND\n"
            "\nIF ~~ THEN BEGIN 2\n  SAY ~Friend loves ale.~\n"
            "  IF ~~ THEN REPLY ~Goodbye.~ EXIT\nEND\n");
  // The banter opens on the entry trigger and does its DO on the way to the
  // friend's line; the other mod's speaker is left out.
  EXPECT_EQ(e2e::read_file(dir.file("d/BXNDR.D")),
            "BEGIN ~BXNDR~\n"
            "\nIF ~InParty(\"friend\")\nGlobal(\"XndrBanter1\",\"GLOBAL\",0)~ THEN BEGIN 0\n"
            "  SAY ~You drink too much.~\n"
            "  IF ~~ THEN DO ~SetGlobal(\"XndrBanter1\",\"GLOBAL\",1)~ EXTERN ~BFRIEND~ 1\nEND\n"
            "\nIF ~~ THEN BEGIN 1\n  SAY ~Enough, both of you.~\n  IF ~~ THEN EXIT\nEND\n");
  // Xander's interjection lines (copied replies, his own short replies
  // with a solved journal entry, the I_C_T3 hand-over) and his own state.
  EXPECT_EQ(e2e::read_file(dir.file("d/XNDRJ.D")),
            "BEGIN ~XNDRJ~\n"
            "\nIF ~~ THEN BEGIN 0\n  SAY ~Xander wants a room too.~\n"
            "  IF ~~ THEN REPLY ~Goodbye.~ EXIT\n"
            "  IF ~~ THEN REPLY ~A room, please.~ EXTERN ~KEEPER~ 1\nEND\n"
            "\nIF ~~ THEN BEGIN 1\n  SAY ~I will pay for him.~\n"
            "  IF ~~ THEN REPLY ~Never mind.~ EXTERN ~KEEPER~ 0\n"
            "  IF ~PartyGoldGT(9)~ THEN REPLY ~Here is the gold.~ DO ~TakePartyGold(10)~"
            " JOURNAL ~Paid for Xander's room.~ FLAGS 256 EXIT\nEND\n"
            "\nIF ~~ THEN BEGIN 2\n  SAY ~Xander hates ale.~\n"
            "  IF ~~ THEN REPLY ~Goodbye.~ EXIT\n"
            "  IF ~InParty(\"friend\")~ THEN EXTERN ~BFRIEND~ 2\nEND\n"
            "\nIF ~Global(\"XndrTalk\",\"GLOBAL\",0)~ THEN BEGIN 3\n  SAY ~Xander here.~\n"
            "  IF ~~ THEN REPLY ~Tell me more.~ DO ~SetGlobal(\"XndrTalk\",\"GLOBAL\",1)~ GOTO 3\n"
            "  IF ~Global(\"XndrTalk\",\"GLOBAL\",1)~ THEN EXIT\nEND\n");
}

}  // namespace
}  // namespace ulvas
