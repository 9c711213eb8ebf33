/*
 * Tests of the BAF compiler, run against the small IDS tables of script_test_tables. Most cases
 * compile a fragment of BAF through the helpers below and then check either the fields of the
 * resulting trigger or action, the written BCS text, or the diagnostics. The helpers build fresh
 * tables and diagnostics for each call, so nothing carries over from one fragment to the next. The
 * translation tests add a fake ScriptTranslations that records the string numbers it hands out, so
 * that the order of the requests can be checked too.
 */
#include "baf/baf_compile.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "baf/baf_test_support.h"

namespace ulvas {
namespace {

using testing::script_test_tables;

// An object that selects nothing as BCS text: twelve zeros, for the seven filter parts and the
// five function slots, then the empty name.
constexpr const char* kEmptyObject = "0 0 0 0 0 0 0 0 0 0 0 0 \"\"";

// Compares with an empty Diagnostics rather than looking for errors, so a warning fails the test
// as well. The source is printed on failure, which tells apart several calls in one test.
std::string compile_ok(std::string_view baf) {
  ScriptTables tables = script_test_tables();
  Diagnostics diagnostics;
  BcsScript script = compile_baf_source("t.baf", baf, tables, diagnostics);
  EXPECT_EQ(diagnostics, Diagnostics{}) << baf;
  return write_bcs(script);
}

// Drops the script and returns errors and warnings alike, in the order they were reported.
Diagnostics compile_errors(std::string_view baf) {
  ScriptTables tables = script_test_tables();
  Diagnostics diagnostics;
  compile_baf_source("t.baf", baf, tables, diagnostics);
  return diagnostics;
}

// Like compile_ok, but hands back the structure, for tests that look at single fields instead of
// the written text.
BcsScript compiled(std::string_view baf) {
  ScriptTables tables = script_test_tables();
  Diagnostics diagnostics;
  BcsScript script = compile_baf_source("t.baf", baf, tables, diagnostics);
  EXPECT_EQ(diagnostics, Diagnostics{}) << baf;
  return script;
}

// Wraps one trigger in a block without responses. A trigger that fails to compile is left out of
// the script, and at(0) then throws, which ends the test instead of reading past the end of the
// list.
BcsTrigger only_trigger(std::string_view trigger) {
  BcsScript script = compiled("IF " + std::string(trigger) + " THEN END");
  EXPECT_EQ(script.blocks.size(), 1u);
  EXPECT_EQ(script.blocks[0].triggers.size(), 1u);
  return script.blocks[0].triggers.at(0);
}

// Wraps one action in a block without triggers and with a single response of weight 1, so a
// failure can only come from the action under test.
BcsAction only_action(std::string_view action) {
  BcsScript script = compiled("IF THEN RESPONSE #1 " + std::string(action) + " END");
  EXPECT_EQ(script.blocks[0].responses.at(0).actions.size(), 1u);
  return script.blocks[0].responses.at(0).actions.at(0);
}

// Pins the exact layout, uneven spacing included: the weight 100 runs straight into AC, the action
// id 30 into OB, and the last number of the action into its first string, while the trigger has a
// space there. The action writes three objects although SetGlobal takes none.
TEST(BafCompile, TheWorkedExampleByteForByte) {
  std::string expected = std::string() +
                         "SC\nCR\nCO\nTR\n16399 1 0 0 0 \"GLOBALReturnedOutside\" \"\" OB\n" +
                         kEmptyObject + "OB\nTR\nCO\nRS\nRE\n100AC\n30OB\n" + kEmptyObject +
                         "OB\nOB\n" + kEmptyObject + "OB\nOB\n" + kEmptyObject +
                         "OB\n2 0 0 0 0\"GLOBALReturnedOutside\" \"\" AC\nRE\nRS\nCR\nSC\n";
  EXPECT_EQ(compile_ok("IF\n"
                       "  Global(\"ReturnedOutside\",\"GLOBAL\",1)\n"
                       "THEN\n"
                       "  RESPONSE #100\n"
                       "    SetGlobal(\"ReturnedOutside\",\"GLOBAL\",2)\n"
                       "END\n"),
            expected);
}

// Empty lists still write their opening and closing markers. A block without responses keeps its
// RS pair, and a response without actions is just its weight between two RE markers.
TEST(BafCompile, EmptyScriptBlocksAndResponses) {
  EXPECT_EQ(compile_ok(""), "SC\nSC\n");
  EXPECT_EQ(compile_ok("IF THEN END"), "SC\nCR\nCO\nCO\nRS\nRS\nCR\nSC\n");
  EXPECT_EQ(compile_ok("IF THEN RESPONSE #50 RESPONSE #7 END"),
            "SC\nCR\nCO\nCO\nRS\nRE\n50RE\nRE\n7RE\nRS\nCR\nSC\n");
}

// Each parameter kind lands in its slot, in the order of the prototype.
TEST(BafCompile, TriggerSlots) {
  BcsTrigger t = only_trigger("Triple(4,5,6)");
  EXPECT_EQ(t.id, 7);
  EXPECT_EQ(t.int1, 4);
  EXPECT_EQ(t.int2, 5);
  EXPECT_EQ(t.int3, 6);

  // The object takes no integer slot, so 30 is the first integer although it is the second
  // argument. Myself is function 1 and lands in the innermost slot.
  t = only_trigger("HPGT(Myself,30)");
  EXPECT_EQ(t.int1, 30);
  EXPECT_EQ(t.object.functions[0], 1);

  t = only_trigger("GlobalsEqual(\"A\",\"B\")");
  EXPECT_EQ(t.s1, "A");
  EXPECT_EQ(t.s2, "B");

  t = only_trigger("Range([PC],10,GREATER_THAN)");  // a symbol of the parameter's IDS
  EXPECT_EQ(t.int1, 10);
  EXPECT_EQ(t.int2, 2);
  EXPECT_EQ(t.object.filter[0], 2);

  // The exclamation mark becomes bit 0 of the flags, and a quoted object goes into the object's
  // name, leaving s1 alone.
  t = only_trigger("!See(\"Imoen\")");
  EXPECT_EQ(t.flags, 1);
  EXPECT_EQ(t.object.name, "Imoen");
}

// Actions number their integers from int0, where triggers start at int1. The first case also
// covers a negative number and a hexadecimal one, 0x10 giving 16.
TEST(BafCompile, ActionSlots) {
  BcsAction a = only_action("GiveThree(-3,0x10,6)");
  EXPECT_EQ(a.id, 202);
  EXPECT_EQ(a.int0, -3);
  EXPECT_EQ(a.int1, 16);
  EXPECT_EQ(a.int2, 6);

  a = only_action("CreateCreature(\"GUARD01\",[120.-4],3)");
  EXPECT_EQ(a.s1, "GUARD01");
  EXPECT_EQ(a.x, 120);
  EXPECT_EQ(a.y, -4);
  EXPECT_EQ(a.int0, 3);

  // Slot 0 is kept for the actor of an ActionOverride, so the objects an action names itself start
  // at slot 1.
  a = only_action("MoveGlobalObject(Player1,\"Bob\")");
  EXPECT_TRUE(a.objects[0].empty());
  EXPECT_EQ(a.objects[1].functions[0], 21);
  EXPECT_EQ(a.objects[2].name, "Bob");

  a = only_action("ChangeEnemyAlly(Myself,ENEMY)");
  EXPECT_EQ(a.objects[1].functions[0], 1);
  EXPECT_EQ(a.int0, 255);

  // The scope LOCALS is written in front of the name T, giving LOCALST, and ONE_DAY resolves
  // through the IDS file of its parameter.
  a = only_action("SetGlobalTimer(\"T\",\"LOCALS\",ONE_DAY)");
  EXPECT_EQ(a.s1, "LOCALST");
  EXPECT_EQ(a.int0, 300);
}

// Missing trailing arguments are no error: their slots keep the default. With its scope left out,
// the variable V is stored without a prefix.
TEST(BafCompile, TrailingParametersLeftOutAreZeroOrEmpty) {
  BcsAction a = only_action("CreateCreature(\"X\")");
  EXPECT_EQ(a.x, 0);
  EXPECT_EQ(a.int0, 0);
  // NoAction has id 0 and no parameters, so it must equal a default action in every field.
  a = only_action("NoAction");
  EXPECT_EQ(a, BcsAction{});
  BcsTrigger t = only_trigger("Global(\"V\")");
  EXPECT_EQ(t.s1, "V");
  EXPECT_EQ(t.int1, 0);
}

// A scope after a string is one slot, scope first; two pairs take both.
TEST(BafCompile, ScopedVariablesAreMerged) {
  BcsAction a = only_action("CopyGlobal(\"From\",\"GLOBAL\",\"To\",\"AR0602\")");
  EXPECT_EQ(a.s1, "GLOBALFrom");
  EXPECT_EQ(a.s2, "AR0602To");
  a = only_action("IncrementGlobal(\"Count\",\"LOCALS\",1)");
  EXPECT_EQ(a.s1, "LOCALSCount");
  // An Area that is the first string is a string of its own.
  a = only_action("MoveBetweenAreas(\"AR0100\",[5.6],2)");
  // The area comes first here, so there is no string before it to be the scope of. It takes s1
  // whole and s2 stays empty.
  EXPECT_EQ(a.s1, "AR0100");
  EXPECT_EQ(a.s2, "");
}

// The slots run from the innermost function outwards: Player2 (22) comes first and LastSeenBy (37)
// last. A sixth level has no slot and must be an error, not a cut-off list.
TEST(BafCompile, ObjectFunctionsNestFiveDeep) {
  BcsTrigger t = only_trigger(
      "See(LastSeenBy(LeaderOf(NearestEnemyOf(LastAttackerOf(Player2)))))");
  EXPECT_EQ(t.object.functions, (std::array<int64_t, 5>{22, 17, 14, 2, 37}));
  Diagnostics errors = compile_errors(
      "IF See(Myself(LastSeenBy(LeaderOf(NearestEnemyOf(LastAttackerOf(Player2)))))) THEN END");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message, "object functions nested more than five deep");
  // Columns count from 1, and 8 is where the outermost function, Myself, begins.
  EXPECT_EQ(errors[0].column, 8);
}

// The parts follow the order of kFilterIdsFiles, and each symbol is looked up in the file of its
// own position: FIGHTER in fourth place is a class. Parts left out are zero, [ANYONE] and [0] both
// give the empty filter, and lower case finds the same symbols.
TEST(BafCompile, FiltersTakeSymbolsAndNumbers) {
  struct Case {
    const char* object;
    std::array<int64_t, 7> filter;
  };
  const Case cases[] = {
      {"[PC]", {2, 0, 0, 0, 0, 0, 0}},
      {"[ENEMY.HUMANOID.ELF.MAGE.GUARD.FEMALE.CHAOTIC_EVIL]", {255, 1, 2, 1, 1, 2, 0x33}},
      {"[0.0.0.FIGHTER]", {0, 0, 0, 2, 0, 0, 0}},
      {"[255.2.6.3.9.1.17]", {255, 2, 6, 3, 9, 1, 17}},
      {"[ANYONE]", {}},
      {"[0]", {}},
      {"[pc.humanoid]", {2, 1, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    BcsTrigger t = only_trigger(std::string("See(") + c.object + ")");
    EXPECT_EQ(t.object.filter, c.filter) << c.object;
    EXPECT_EQ(t.object.functions, (std::array<int64_t, 5>{})) << c.object;
  }
  BcsTrigger t = only_trigger("See(NearestEnemyOf([PC.0.GNOME]))");
  EXPECT_EQ(t.object.filter, (std::array<int64_t, 7>{2, 0, 6, 0, 0, 0, 0}));
  EXPECT_EQ(t.object.functions[0], 14);
}

// OR is an ordinary trigger that carries its count in int1. The triggers it spans follow it in the
// same flat list, and each keeps its own negation flag.
TEST(BafCompile, NegationAndOr) {
  BcsScript script = compiled("IF OR(2) !See([PC]) True() !Global(\"X\",\"GLOBAL\",0) THEN END");
  const std::vector<BcsTrigger>& t = script.blocks[0].triggers;
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].id, 0x4089);
  EXPECT_EQ(t[0].int1, 2);
  EXPECT_EQ(t[0].flags, 0);
  EXPECT_EQ(t[1].flags, 1);
  EXPECT_EQ(t[2].flags, 0);
  EXPECT_EQ(t[3].flags, 1);
}

// The count is checked against the triggers left in the block: OR(3) with two after it is reported
// at the line of the OR. As this is a warning, all four triggers still reach the script.
TEST(BafCompile, AnOrWithTooFewTriggersIsAWarning) {
  ScriptTables tables = script_test_tables();
  Diagnostics diagnostics;
  BcsScript script = compile_baf_source(
      "t.baf", "IF\n  True()\n  OR(3)\n  True()\n  True()\nTHEN END", tables, diagnostics);
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostic_line(diagnostics[0]),
            "WARNING: [t.baf] line 3: OR(3) is followed by 2 trigger(s)\n");
  EXPECT_EQ(script.blocks.at(0).triggers.size(), 4u);
  EXPECT_EQ(baf_to_bcs("t.baf", "IF OR(2) True() True() THEN END", tables),
            write_bcs(compiled("IF OR(2) True() True() THEN END")));
}

// The compiled action has the id and arguments of the inner call, 30 for SetGlobal and 3 for
// Attack. The override itself leaves no id, only its actor in object slot 0.
TEST(BafCompile, ActionOverrideWritesTheInnerActionWithItsActor) {
  BcsAction a = only_action("ActionOverride(\"Imoen\",SetGlobal(\"X\",\"GLOBAL\",3))");
  EXPECT_EQ(a.id, 30);
  EXPECT_EQ(a.objects[0].name, "Imoen");
  EXPECT_EQ(a.s1, "GLOBALX");
  EXPECT_EQ(a.int0, 3);
  a = only_action("ActionOverride(Player1,Attack(NearestEnemyOf(Myself)))");
  EXPECT_EQ(a.id, 3);
  EXPECT_EQ(a.objects[0].functions[0], 21);
  EXPECT_EQ(a.objects[1].functions, (std::array<int64_t, 5>{1, 14, 0, 0, 0}));
}

// Commas, brackets, comment marks and tildes inside quotes are plain text. The last bytes of the
// accented sample are not valid UTF-8, which shows that strings pass through byte for byte.
TEST(BafCompile, StringsKeepSpacesCaseAndOddCharacters) {
  const char* texts[] = {"with spaces", "MiXeD case", "a,b(c)[d.e]", "// not a comment",
                         "/* nor this */", "tilde ~ inside", "\xC3\xA9t\xE9", ""};
  for (const char* text : texts) {
    BcsAction a = only_action(std::string("SetName(\"") + text + "\")");
    EXPECT_EQ(a.s1, text);
  }
}

// Each source holds one mistake and must give exactly one error, so a failed argument may not set
// off further messages about the same call.
TEST(BafCompile, ErrorsNameTheFileLineAndName) {
  struct Case {
    const char* baf;
    int line;
    const char* message;
  };
  const Case cases[] = {
      {"IF\n  Nonsense()\nTHEN END", 2, "unknown trigger [Nonsense]"},
      {"IF THEN\nRESPONSE #1\n  Fly()\nEND", 3, "unknown action [Fly]"},
      {"IF See([FRIEND]) THEN END", 1, "unknown symbol [FRIEND] (not in EA.IDS)"},
      {"IF See([PC.0.DWARF]) THEN END", 1, "unknown symbol [DWARF] (not in RACE.IDS)"},
      {"IF\n\nSee(Somebody) THEN END", 3, "unknown object [Somebody]"},
      {"IF Range(Myself,3,ABOUT) THEN END", 1, "unknown symbol [ABOUT] (not in COMPARE.IDS)"},
      {"IF Kit(Myself,BERSERKER) THEN END", 1,
       "unknown symbol [BERSERKER]: the game has no KIT.IDS"},
      {"IF True() THEN RESPONSE #1 Wait(LONG) END", 1,
       "unknown symbol [LONG]: Time of Wait takes a number"},
      {"IF True(1) THEN END", 1, "too many arguments for True (0 expected)"},
      {"IF THEN RESPONSE #1 Wait(\"x\") END", 1, "Time of Wait must be a number or a symbol"},
      {"IF THEN RESPONSE #1 MoveToPoint([1.2.3]) END", 1, "a point [x.y] expected"},
      {"IF THEN RESPONSE #1 SetName(~say \"hi\"~) END", 1,
       "a string of a compiled script cannot hold a double quote"},
      {"IF THEN RESPONSE #1 ActionOverride(Myself,ActionOverride(Myself,Wait(1))) END", 1,
       "ActionOverride inside ActionOverride"},
  };
  for (const Case& c : cases) {
    Diagnostics errors = compile_errors(c.baf);
    // ASSERT rather than EXPECT, because the lines below read errors[0] and must not run on an
    // empty list.
    ASSERT_EQ(errors.size(), 1u) << c.baf;
    EXPECT_EQ(errors[0].file, "t.baf");
    EXPECT_EQ(errors[0].line, c.line) << c.baf;
    EXPECT_EQ(errors[0].message, c.message) << c.baf;
    EXPECT_TRUE(errors[0].is_error());
  }
}

// Compiling goes on after a failed call and a failed block. The three errors come from the first
// and third block, and the good block between them adds nothing.
TEST(BafCompile, EveryErrorOfAScriptIsReported) {
  Diagnostics errors = compile_errors("IF Foo() THEN RESPONSE #1 Bar() END\nIF True() THEN END\n"
                                      "IF THEN RESPONSE #1 Baz() END");
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(diagnostic_text(errors[2]), "[t.baf] line 3: unknown action [Baz]");
}

TEST(BafCompile, BafToBcsFailsWithTheFirstError) {
  ScriptTables tables = script_test_tables();
  try {
    baf_to_bcs("mod/x.baf", "IF THEN RESPONSE #1\nFly() END", tables);
    // FAIL returns from the test, so this line is reached only when nothing was thrown.
    FAIL() << "no failure";
  } catch (const std::exception& failure) {
    // Searches for the message instead of comparing the whole text, so the failure may carry other
    // words around it.
    EXPECT_NE(std::string(failure.what()).find("[mod/x.baf] line 2: unknown action [Fly]"),
              std::string::npos)
        << failure.what();
  }
}

// The lookup finds no file at all. The expected result is one message about the game, not an
// unknown trigger for each call.
TEST(BafCompile, AGameWithoutPrototypesIsAnError) {
  ScriptTables tables([](const std::string&) { return std::nullopt; });
  Diagnostics diagnostics;
  compile_baf_source("t.baf", "IF True() THEN END", tables, diagnostics);
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].message,
            "the game has no TRIGGER.IDS and ACTION.IDS to compile scripts with");
}

// Translations of a mod: @N gives the string number 1000 + N and the text
// "tN"; numbers it does not hold have no translation.
class FakeTranslations : public ScriptTranslations {
 public:
  std::optional<int32_t> string_number(int32_t number) override {
    if (number >= 50) return std::nullopt;
    // Recorded after the range check, so the list holds just the numbers that resolved. Requests
    // for text are not recorded.
    asked.push_back(number);
    return 1000 + number;
  }
  std::optional<std::string> text(int32_t number) override {
    if (number >= 50) return std::nullopt;
    return "t" + std::to_string(number);
  }
  std::vector<int32_t> asked;
};

// The parameter decides what a reference becomes: @12 for an integer is string number 1012, @3 for
// a string is the text t3. A reference may also stand for a scope, which still goes first, so "X"
// with @4 gives t4X.
TEST(BafCompile, TranslationReferencesTakeTheModsStringsAndTexts) {
  ScriptTables tables = script_test_tables();
  FakeTranslations translations;
  Diagnostics diagnostics;
  BcsScript script = compile_baf_source(
      "t.baf",
      "IF Global(@3,\"GLOBAL\",1) THEN RESPONSE #1\n"
      "  DisplayString(Myself,@12) DisplayString(Myself,#7) DisplayString(Myself,8)\n"
      "  SetGlobal(\"X\",@4,@5) CopyGlobal(@1,\"LOCALS\",\"Y\",@2)\nEND",
      tables, diagnostics, &translations);
  EXPECT_EQ(diagnostics, Diagnostics{});
  EXPECT_EQ(script.blocks.at(0).triggers.at(0).s1, "GLOBALt3");
  const std::vector<BcsAction>& actions = script.blocks[0].responses.at(0).actions;
  ASSERT_EQ(actions.size(), 5u);
  EXPECT_EQ(actions[0].int0, 1012);
  EXPECT_EQ(actions[1].int0, 7);  // #N and plain numbers stay numbers
  EXPECT_EQ(actions[2].int0, 8);
  EXPECT_EQ(actions[3].s1, "t4X");
  EXPECT_EQ(actions[3].int0, 1005);
  EXPECT_EQ(actions[4].s1, "LOCALSt1");
  EXPECT_EQ(actions[4].s2, "t2Y");
  // Only the two integer references asked for a string number, in source order. References used as
  // text must not reserve strings in the game.
  EXPECT_EQ(translations.asked, (std::vector<int32_t>{12, 5}));
}

// The fake would resolve @12, so the first case fails purely because no translations were passed.
// 50 is the lowest number the fake does not hold.
TEST(BafCompile, TranslationReferenceErrors) {
  struct Case {
    const char* action;
    bool with_translations;
    const char* message;
  };
  const Case cases[] = {
      {"DisplayString(Myself,@12)", false,
       "@12: translation references are resolved only when a mod compiles the script"},
      {"DisplayString(Myself,@50)", true, "no translation provided for @50"},
      {"SetName(@51)", true, "no translation provided for @51"},
      {"Attack(@1)", true, "an object expected, found @1"},
      {"Wait(#x)", true, "a number expected after \"#\", found [x]"},
  };
  for (const Case& c : cases) {
    ScriptTables tables = script_test_tables();
    FakeTranslations translations;
    Diagnostics diagnostics;
    compile_baf_source("t.baf", std::string("IF THEN RESPONSE #1\n") + c.action + " END", tables,
                       diagnostics, c.with_translations ? &translations : nullptr);
    ASSERT_EQ(diagnostics.size(), 1u) << c.action;
    EXPECT_EQ(diagnostic_text(diagnostics[0]), std::string("[t.baf] line 2: ") + c.message);
  }
}

}  // namespace
}  // namespace ulvas
