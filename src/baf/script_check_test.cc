/*
 * Tests the checks on literal scripts against a small set of test tables, comparing the exact text
 * of the findings. The cases go from whole BAF files, without and with tables, through single
 * trigger and action texts to a parsed D file, where line, severity and dialogue name all have to
 * be right.
 */
#include "baf/script_check.h"

#include <gtest/gtest.h>

#include "baf/baf_test_support.h"
#include "script/dparser.h"

namespace ulvas {
namespace {

using testing::script_test_tables;

TEST(ScriptCheck, BafSyntaxWithoutAGameNamesWithOne) {
  const char* baf = "IF\n  Unknown()\nTHEN\n  RESPONSE #1\n    Wait(1)\nEND\nIF True( THEN END\n";
  Diagnostics syntax = check_baf("c.baf", baf, nullptr);
  ASSERT_EQ(syntax.size(), 1u);
  EXPECT_EQ(diagnostic_line(syntax[0]),
            "ERROR: [c.baf] line 7: \")\" expected after the arguments, found [END]\n");

  ScriptTables tables = script_test_tables();
  Diagnostics names = check_baf("c.baf", baf, &tables);
  ASSERT_EQ(names.size(), 2u);
  // The syntax error is still first, at index 0, since the names are checked after parsing.
  EXPECT_EQ(diagnostic_text(names[1]), "[c.baf] line 2: unknown trigger [Unknown]");
  EXPECT_TRUE(check_baf("c.baf", "IF True() THEN END", &tables).empty());
}

TEST(ScriptCheck, TranslationReferencesStandForTheModsStrings) {
  ScriptTables tables = script_test_tables();
  // One reference stands where a string is wanted and the other where a string number is, so both
  // ways of resolving @N are used.
  const char* baf = "IF Global(@1,\"GLOBAL\",1) THEN RESPONSE #1 DisplayString(Myself,@2) END";
  EXPECT_TRUE(check_baf("c.baf", baf, nullptr).empty());
  EXPECT_TRUE(check_baf("c.baf", baf, &tables).empty());
}

TEST(ScriptCheck, TriggerAndActionTextsKeepTheirLines) {
  ScriptTables tables = script_test_tables();
  Diagnostics found = check_trigger_text("x.d", 10, "True()\n!Sees([PC])", tables);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(diagnostic_text(found[0]), "[x.d] line 11: unknown trigger [Sees]");
  found = check_action_text("x.d", 3, "SetGlobal(\"a\",\"GLOBAL\",1) Wait(LATER)", tables);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(diagnostic_text(found[0]),
            "[x.d] line 3: unknown symbol [LATER]: Time of Wait takes a number");
  // No actions at all is a valid text, not an error.
  EXPECT_TRUE(check_action_text("x.d", 1, "", tables).empty());
}

// The texts a D file keeps for the game: unknown names are warnings with
// the line they stand on and the dialogue they belong to.
TEST(ScriptCheck, DFilesReportUnknownTriggersAndActionsAsWarnings) {
  // Seen and Dance are in transitions of a new dialogue, Jump follows a known action in the same
  // text, and Nobody is an unknown object in an otherwise known trigger.
  std::string d =
      "BEGIN ~NEWGUY~\n"
      "IF ~Global(\"Met\",\"GLOBAL\",0)~ THEN BEGIN first\n"
      "  SAY ~Hello.~\n"
      "  IF ~Seen([PC])~ THEN DO ~SetGlobal(\"Met\",\"GLOBAL\",1)~ EXIT\n"
      "  IF ~~ THEN DO ~Dance()~ EXIT\n"
      "END\n"
      "EXTEND_BOTTOM ~OTHER~ 0\n"
      "  IF ~True()~ THEN DO ~Wait(3) Jump()~ EXIT\n"
      "END\n"
      "ADD_STATE_TRIGGER ~OTHER~ 0 ~See(Nobody)~\n";
  // The same string is parsed here and passed as the source below, so that the texts can be found
  // in it again.
  std::vector<DAction> actions = parse_d_text("x.d", d);
  ScriptTables tables = script_test_tables();
  Diagnostics found = check_d_scripts("x.d", d, actions, tables);
  std::vector<std::string> lines;
  for (const Diagnostic& diagnostic : found) {
    EXPECT_FALSE(diagnostic.is_error());
    lines.push_back(diagnostic_line(diagnostic));
  }
  // The whole list is compared, so the known names around these four must give no finding, and the
  // order must follow the source.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "WARNING: [x.d] line 4: unknown trigger [Seen] (dialogue NEWGUY)\n",
                       "WARNING: [x.d] line 5: unknown action [Dance] (dialogue NEWGUY)\n",
                       "WARNING: [x.d] line 8: unknown action [Jump] (dialogue OTHER)\n",
                       "WARNING: [x.d] line 10: unknown object [Nobody] (dialogue OTHER)\n",
                   }));
}

}  // namespace
}  // namespace ulvas
