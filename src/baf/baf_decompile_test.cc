#include "baf/baf_decompile.h"

#include <gtest/gtest.h>

#include "baf/baf_compile.h"
#include "baf/baf_test_support.h"

namespace ulvas {
namespace {

using testing::script_test_tables;

// The check for diagnostics is an EXPECT, which does not stop the test: bytes come back even after
// a failed compile, and the caller's comparison still runs on them.
std::string compile_ok(std::string_view baf) {
  ScriptTables tables = script_test_tables();
  Diagnostics diagnostics;
  BcsScript script = compile_baf_source("t.baf", baf, tables, diagnostics);
  EXPECT_EQ(diagnostics, Diagnostics{}) << baf;
  return write_bcs(script);
}

// Unlike compile_ok there is no list of diagnostics to check here: a script that cannot be
// converted throws, which fails the calling test.
std::string decompile(std::string_view bcs) {
  ScriptTables tables = script_test_tables();
  return bcs_to_baf("t.bcs", bcs, tables);
}

// Scripts that between them use every feature: each parameter kind and
// slot, scopes, filters, nested functions, negation, OR, ActionOverride,
// odd strings, several responses, empty blocks and responses.
const char* const kFeatureScripts[] = {
    "IF\n  Global(\"ReturnedOutside\",\"GLOBAL\",1)\nTHEN\n  RESPONSE #100\n"
    "    SetGlobal(\"ReturnedOutside\",\"GLOBAL\",2)\nEND\n",
    "IF See([ENEMY.HUMANOID.ELF.MAGE.GUARD.FEMALE.CHAOTIC_EVIL]) !See([PC]) "
    "See([0.0.0.FIGHTER]) See([255.9.7.3.9.1.17]) See(NearestEnemyOf([PC.0.GNOME])) "
    "See(\"Imoen 2, the ~odd~ one\") "
    "See(LastSeenBy(LeaderOf(NearestEnemyOf(LastAttackerOf(Player2))))) True()\n"
    "THEN RESPONSE #30 Attack(LastSeenBy(Myself)) RESPONSE #70 NoAction() END",
    "IF OR(3) Global(\"A\",\"LOCALS\",-1) !GlobalTimerExpired(\"T\",\"AR0602\") "
    "GlobalsEqual(\"a b\",\"c/d*e\") Range(Myself,30,LESS_THAN) Triple(1,-2,0x7FFFFFFF) "
    "HPGT(Player1,5) Race(Myself,ELF) Race(Myself,99) Kit(Myself,4)\n"
    "THEN RESPONSE #1 GiveThree(1,2,3) CreateCreature(\"X\",[12.-3],4) MoveToPoint([0.0]) "
    "MoveBetweenAreas(\"AR0100\",[5.6],2) SetGlobalTimer(\"T\",\"GLOBAL\",ONE_DAY) "
    "SetGlobalTimer(\"T\",\"GLOBAL\",12) ChangeEnemyAlly(Myself,ENEMY) "
    "CopyGlobal(\"From\",\"GLOBAL\",\"To\",\"MYAREA\") IncrementGlobal(\"x\",\"\",1) "
    "MoveGlobalObject(Player1,\"Bob\") DisplayString(Myself,1234) StartTimer(1,2) Wait(3) "
    "ActionOverride(\"Imoen\",SetGlobal(\"X\",\"GLOBAL\",3)) "
    "ActionOverride(Player2,Attack([PC])) SetName(\"\") END\n"
    "IF THEN END\n"
    "IF True() THEN RESPONSE #5 RESPONSE #6 Wait(1) END\n",
};

TEST(BafDecompile, WritesNamesSymbolsAndEveryParameter) {
  EXPECT_EQ(decompile(compile_ok(kFeatureScripts[0])),
            "IF\n  Global(\"ReturnedOutside\",\"GLOBAL\",1)\nTHEN\n  RESPONSE #100\n"
            "    SetGlobal(\"ReturnedOutside\",\"GLOBAL\",2)\nEND\n\n");
  // The input differs from the expected text on purpose. The arguments left out of CreateCreature
  // come back as [0.0] and 0, the 7 comes back as ONE_ROUND, and the 3 stays a number because no
  // symbol is found for it. OR(2) indents exactly the two triggers it covers, so True() returns to
  // the outer level.
  EXPECT_EQ(decompile(compile_ok("IF OR(2) !See(NearestEnemyOf([PC.0.GNOME])) "
                                 "Range(\"x\",2,GREATER_THAN) True() THEN RESPONSE #4 "
                                 "ActionOverride(\"Imoen\",Attack(Player1)) "
                                 "CreateCreature(\"C\") SetGlobalTimer(\"T\",\"LOCALS\",7) "
                                 "ChangeEnemyAlly(Myself,3) END")),
            "IF\n"
            "  OR(2)\n"
            "    !See(NearestEnemyOf([PC.0.GNOME]))\n"
            "    Range(\"x\",2,GREATER_THAN)\n"
            "  True()\n"
            "THEN\n"
            "  RESPONSE #4\n"
            "    ActionOverride(\"Imoen\",Attack(Player1))\n"
            "    CreateCreature(\"C\",[0.0],0)\n"
            "    SetGlobalTimer(\"T\",\"LOCALS\",ONE_ROUND)\n"
            "    ChangeEnemyAlly(Myself,3)\n"
            "END\n\n");
}

TEST(BafDecompile, EmptyObjectsAndZeroFilterParts) {
  // An object with no argument and an object of [0] both come back as [ANYONE], so the text names
  // an object even where the source had none.
  EXPECT_EQ(decompile(compile_ok("IF See([0]) THEN RESPONSE #1 Attack() END")),
            "IF\n  See([ANYONE])\nTHEN\n  RESPONSE #1\n    Attack([ANYONE])\nEND\n\n");
  // GENERAL.IDS names 0 "0", which is no BAF name: zero parts are numbers.
  EXPECT_EQ(decompile(compile_ok("IF See([PC.0.0.MAGE]) THEN END")),
            "IF\n  See([PC.0.0.MAGE])\nTHEN\nEND\n\n");
}

// The scope is the first six characters of the merged string.
TEST(BafDecompile, ScopedVariablesAreSplitAfterSixCharacters) {
  struct Case {
    const char* merged;
    const char* baf;
  };
  // "GLOBALMet" splits into GLOBAL and Met. "AR0602" is exactly six characters, so nothing is left
  // for the name, and "ABC" is shorter than six, so all of it is the scope.
  const Case cases[] = {
      {"GLOBALMet", "SetGlobal(\"Met\",\"GLOBAL\",0)"},
      {"LOCALSa b", "SetGlobal(\"a b\",\"LOCALS\",0)"},
      {"AR0602", "SetGlobal(\"\",\"AR0602\",0)"},
      {"ABC", "SetGlobal(\"\",\"ABC\",0)"},
      {"", "SetGlobal(\"\",\"\",0)"},
  };
  for (const Case& c : cases) {
    BcsScript script;
    BcsAction action;
    action.id = 30;
    action.s1 = c.merged;
    // One block without triggers, holding one response of weight 1 with the single action.
    script.blocks.push_back({{}, {{1, {action}}}});
    std::string bcs = write_bcs(script);
    std::string baf = decompile(bcs);
    EXPECT_NE(baf.find(c.baf), std::string::npos) << baf;
    // Compiling has to join scope and name back into the same merged string, also where one or
    // both are empty.
    EXPECT_EQ(compile_ok(baf), bcs) << c.merged;
  }
}

TEST(BafDecompile, RoundTripsGiveTheSameBytes) {
  for (const char* source : kFeatureScripts) {
    std::string bcs = compile_ok(source);
    std::string baf = decompile(bcs);
    EXPECT_EQ(compile_ok(baf), bcs) << baf;
    EXPECT_EQ(decompile(compile_ok(baf)), baf);
  }
}

// Real files put no space, or a space, before the tags and may end their
// lines in CR LF: each reads as the same script and writes the game's layout.
TEST(BafDecompile, SpacingVariantsReadAsTheSameScript) {
  std::string canonical = compile_ok(kFeatureScripts[2]);
  std::string crlf;
  for (char c : canonical) {
    // Puts a CR before each LF, which turns every line end into CR LF.
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  std::string spaced;
  std::string squeezed;
  for (size_t i = 0; i < canonical.size(); ++i) {
    // A tag counts only when a line end follows it directly, so the letters OB or AC inside a
    // longer word are left alone. The bound is tested before canonical[i + 2] is read.
    bool tag = (canonical.compare(i, 2, "OB") == 0 || canonical.compare(i, 2, "AC") == 0) &&
               i + 2 < canonical.size() && canonical[i + 2] == '\n';
    // Adds a space only where the tag touches the text before it; a tag at the start of a line or
    // after a space stays as it is.
    if (tag && i > 0 && canonical[i - 1] != ' ' && canonical[i - 1] != '\n') spaced += ' ';
    // The space was appended in the previous step of the loop, so it is the last character of
    // squeezed: "0 OB" becomes "0OB".
    if (tag && i > 0 && canonical[i - 1] == ' ') squeezed.pop_back();
    spaced += canonical[i];
    squeezed += canonical[i];
  }
  for (const std::string& variant : {crlf, spaced, squeezed}) {
    // Guards the test itself: a variant equal to the canonical text would pass the checks below
    // without testing anything.
    ASSERT_NE(variant, canonical);
    EXPECT_EQ(write_bcs(read_bcs("v.bcs", variant)), canonical);
    EXPECT_EQ(compile_ok(decompile(variant)), canonical);
  }
}

TEST(BafDecompile, WhatBafCannotWriteFailsNamingTheBlock) {
  struct Case {
    const char* what;
    // Applied to a copy of the valid script, so that each case differs from it in one respect only
    // and the cases do not affect one another.
    std::function<void(BcsBlock&)> change;
    const char* message;
  };
  auto trigger = [](BcsBlock& b) -> BcsTrigger& { return b.triggers.at(0); };
  const Case cases[] = {
      {"unknown trigger", [&](BcsBlock& b) { trigger(b).id = 999; },
       "[t.bcs] block 2: cannot write as BAF: trigger 999 is not in TRIGGER.IDS"},
      {"unused integer", [&](BcsBlock& b) { trigger(b).int3 = 5; },
       "[t.bcs] block 2: cannot write as BAF: Global holds an integer that its parameters do not "
       "name"},
      {"flags", [&](BcsBlock& b) { trigger(b).flags = 2; },
       "[t.bcs] block 2: cannot write as BAF: trigger Global has flags 2"},
      {"name and filter",
       [&](BcsBlock& b) {
         // The block starts out with a Global trigger. Its string and integer are cleared along
         // with the change of id, since left-over values in unused slots would be a failure of
         // their own and could hide the one wanted here.
         trigger(b).id = 2;
         trigger(b).s1.clear();
         trigger(b).int1 = 0;
         trigger(b).object.name = "x";
         trigger(b).object.filter[0] = 2;
       },
       "has a filter as well as a name"},
      {"unknown function",
       [&](BcsBlock& b) {
         // As in the case above, the slots filled for Global are emptied first, so that the
         // unknown function is what fails.
         trigger(b).id = 2;
         trigger(b).s1.clear();
         trigger(b).int1 = 0;
         trigger(b).object.functions[0] = 77;
       },
       "[t.bcs] block 2: cannot write as BAF: object function 77 is not in OBJECT.IDS"},
      {"unknown action", [&](BcsBlock& b) { b.responses.at(0).actions.at(0).id = 4444; },
       "[t.bcs] block 2: cannot write as BAF: action 4444 is not in ACTION.IDS"},
  };
  // The same source twice gives two equal blocks. Only blocks[1] is changed, so "block 2" in the
  // messages shows that blocks are counted from 1 and that the valid first block is passed over.
  BcsScript base =
      read_bcs("t.bcs", compile_ok(std::string(kFeatureScripts[0]) + kFeatureScripts[0]));
  for (const Case& c : cases) {
    BcsScript script = base;
    c.change(script.blocks[1]);
    ScriptTables tables = script_test_tables();
    try {
      decompile_bcs("t.bcs", script, tables);
      ADD_FAILURE() << c.what << ": no failure";
    } catch (const std::exception& failure) {
      EXPECT_NE(std::string(failure.what()).find(c.message), std::string::npos)
          << c.what << ": " << failure.what();
    }
  }
}

TEST(BafDecompile, MalformedCompiledScriptsFailNamingTheLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"", "[t.bcs] line 1: not a compiled script: SC expected"},
      {"SC\nCR\nCO\nTR\n1 2 x", "[t.bcs] line 5: not a compiled script: a number expected"},
      {"SC\nCR\nCO\nTR\n1 0 0 0 0 \"a", "[t.bcs] line 5: not a compiled script: a string without "
                                        "its closing quote"},
      {"SC\nSC\nSC\n", "[t.bcs] line 3: not a compiled script: text after the final SC"},
  };
  for (const Case& c : cases) {
    try {
      read_bcs("t.bcs", c.text);
      ADD_FAILURE() << c.text;
    } catch (const std::exception& failure) {
      EXPECT_NE(std::string(failure.what()).find(c.message), std::string::npos) << failure.what();
    }
  }
}

}  // namespace
}  // namespace ulvas
