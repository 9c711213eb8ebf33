/*
 * Pins down which of the two TP2 readings a text gets and what that choice does to a condition.
 * One test runs a table of texts through the recognizer alone. The other gives the same condition
 * to both parsers, after checking with the recognizer that each text belongs to the reading it is
 * parsed in.
 */
#include "tp2/older_tp2.h"

#include <gtest/gtest.h>

#include "base/overloaded.h"
#include "script/tp2_parser.h"
#include "tp2/parser.h"

namespace ulvas::tp2 {
namespace {

TEST(Tp2Reading, OlderGrammarFilesAreToldApart) {
  struct Case {
    const char* text;
    bool older;
  };
  const Case cases[] = {
      {"BACKUP ~b~ AUTHOR ~a~", true},
      {"BACKUP ~b~ AUTHOR ~a~ AUTO_TRA ~t~ MENU_STYLE ~0~ ALLOW_MISSING x y LANGUAGE ~E~ e ~e.tra~ "
       "BEGIN @1 COPY ~a~ ~b~ WRITE_LONG ~0x10~ ~5~ INSERT_BYTES ~0x10~ ~4~ IF ~x~ IF_SIZE_IS ~10~ "
       "ACTION_IF NOT FILE_EXISTS ~x~ AND (FILE_SIZE ~y~ ~3~ OR FILE_CONTAINS ~a~ ~b~) THEN BEGIN "
       "PRINT ~p~ [snd] ~f~ END ELSE BEGIN FAIL #3 END "
       "ADD_KIT a b c d e f g h i j k l m n SAY ~x~ SAY ~y~ SAY ~z~ COMPILE ~a.d~ USING ~b.tra~ "
       "EXTEND_TOP ~a.bcs~ ~b.baf~ REPLACE ~x~ ~y~ AT_EXIT ~cmd~ STRING_SET ~5~ @1 MKDIR ~m~ "
       "BEGIN ~Two~",
       true},
      // The newer forms.
      {"BACKUP ~b~ AUTHOR ~a~ VERSION ~1~", false},
      {"AUTHOR ~a~ BACKUP ~b~", false},
      {"BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ ACTION_IF FILE_EXISTS ~x~ BEGIN END", false},
      {"BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ OUTER_SET x = 1", false},
      {"BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ COPY ~a~ ~b~ BUT_ONLY", false},
      {"BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ COPY_EXISTING sw1h01.itm override", false},
      {"BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ END", false},
      // What the older grammar rejects is read in the newer language.
      {"BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ COPY ~a~ ~b~ INSERT_BYTES ~ten~ ~1~", false},
      {"BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ ACTION_IF FILE_SIZE ~x~ ~big~ THEN BEGIN END", false},
      {"BACKUP ~b~ AUTHOR ~a~ /* never closed", false},
  };
  // The rows share one assertion, so the text is added to the message to tell which row failed.
  for (const Case& c : cases) EXPECT_EQ(reads_as_older_tp2("m.tp2", c.text), c.older) << c.text;
}

// The same condition groups as each reading says: OR before AND in the
// older grammar, AND before OR in the newer language.
TEST(Tp2Reading, AndOrGroupingInBothReadings) {
  // The older grammar reads x AND (y OR z), the newer one (x AND y) OR z. If z alone exists, the
  // first is false and the second true.
  const std::string condition = "FILE_EXISTS ~x~ AND FILE_EXISTS ~y~ OR FILE_EXISTS ~z~";
  const std::string older = "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ ACTION_IF " + condition +
                            " THEN BEGIN END";
  ASSERT_TRUE(reads_as_older_tp2("m.tp2", older));
  Tp2File file = parse_tp2_text("m.tp2", older);
  const auto& action_if = file.components[0].actions[0].as<Tp2Action::If>();
  ASSERT_TRUE(action_if.condition.is<ActionCondition::And>());
  const auto& and_node = action_if.condition.as<ActionCondition::And>();
  EXPECT_TRUE(and_node.left->is<ActionCondition::FileExists>());
  EXPECT_TRUE(and_node.right->is<ActionCondition::Or>());

  // VERSION is enough to make the text newer. THEN is optional in that language and is kept, so
  // that the conditions are compared in like surroundings.
  const std::string newer = "BACKUP ~b~ AUTHOR ~a~ VERSION ~1~ BEGIN ~c~ ACTION_IF " + condition +
                            " THEN BEGIN END";
  ASSERT_FALSE(reads_as_older_tp2("m.tp2", newer));
  Diagnostics d(false);
  std::optional<Script> script = parse_script("m.tp2", newer, ScriptKind::kTp2, d);
  ASSERT_TRUE(script);
  const If& if_node = std::get<If>(script->components[0].actions[0].node);
  ASSERT_EQ(if_node.condition->kind, ExprKind::kBinary);
  EXPECT_EQ(if_node.condition->op, Op::kOr);
  EXPECT_EQ(if_node.condition->children[0]->op, Op::kAnd);
  // A file test is a value function in the newer tree, so this operand is identified by its
  // function and its sibling by its operator.
  EXPECT_EQ(if_node.condition->children[1]->function, Cmd::kFileExists);
}

}  // namespace
}  // namespace ulvas::tp2
