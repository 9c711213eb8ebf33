// End-to-end tests of the D language of today's mods: a file of the
// specified language still compiles to the bytes it always gave, and a
// companion mod's file that mixes the newer forms compiles against a game
// and decompiles to what its author meant.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dialogue/dlg.h"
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

}  // namespace
}  // namespace ulvas
