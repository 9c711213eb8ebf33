/*
 * Checks that a compiled script is joined to a game script on the chosen side, first on bare
 * bodies and then by running whole actions. The fixture tests lay out their files through builder_
 * before load_game(), run action text and read the override directory back.
 */
#include "install/tp_script.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "install/action_test_support.h"

namespace ulvas {
namespace {

using ::testing::HasSubstr;
using testing::CapturedRun;

TEST(ExtendedScriptText, PutsTheNewBodyOnTheChosenSide) {
  EXPECT_EQ(extended_script_text("OLD", "NEW", true), "SC\nNEW\nOLD\nSC\n");
  EXPECT_EQ(extended_script_text("OLD", "NEW", false), "SC\nOLD\nNEW\nSC\n");
  EXPECT_EQ(extended_script_text("", "NEW", true), "SC\nNEW\nSC\n");
  EXPECT_EQ(extended_script_text("", "NEW", false), "SC\nNEW\nSC\n");
  // An empty new body keeps its own line end, hence the blank line, while an empty old body leaves
  // none.
  EXPECT_EQ(extended_script_text("OLD", "", false), "SC\nOLD\n\nSC\n");
}

class ScriptTest : public testing::ActionTest {
 protected:
  const std::string old_script = "SC\nCR\nCO\nOLD\nCO\nRS\nRE\nSC\n";
  const std::string new_script = "SC\nCR\nNEW ONE\nRS\nSC\n";
};

TEST_F(ScriptTest, ExtendsAGameScriptAtEitherEnd) {
  builder_.add_resource("BASE", "BCS", old_script);
  builder_.add_override("BOTH.BCS", old_script);
  builder_.add_file("mod/new.bcs", new_script);
  load_game();
  // The patch changes ONE to TWO for the first action only: the second reads mod/new.bcs again and
  // still finds NEW ONE. EXTEND with no side named appends at the bottom.
  CapturedRun r = run(
      "EXTEND_TOP ~base.bcs~ ~mod/new.bcs~ REPLACE_TEXTUALLY ~ONE~ ~TWO~ "
      "EXTEND ~BOTH.BCS~ ~mod/new.bcs~");
  ASSERT_EQ(r.failure, "") << r.output;
  EXPECT_EQ(file("override/base.bcs"), "SC\nCR\nNEW TWO\nRS\nCR\nCO\nOLD\nCO\nRS\nRE\nSC\n");
  EXPECT_EQ(file("override/BOTH.BCS"), "SC\nCR\nCO\nOLD\nCO\nRS\nRE\nCR\nNEW ONE\nRS\nSC\n");
  EXPECT_THAT(r.output, HasSubstr("Extending game scripts ...\n"));
  EXPECT_THAT(r.output, HasSubstr("Extended script [base.bcs] with [mod/new.bcs]\n"));
}

TEST_F(ScriptTest, ExtendingAMissingAllowedScriptWritesTheNewBodyAlone) {
  builder_.add_file("mod/new.bcs", new_script);
  load_game();
  // The two spellings differ in case on purpose: the allowance must match regardless of it.
  CapturedRun r = run("EXTEND_BOTTOM ~ABSENT.BCS~ ~mod/new.bcs~", "ALLOW_MISSING ~absent.bcs~");
  ASSERT_EQ(r.failure, "") << r.output;
  EXPECT_EQ(file("override/ABSENT.BCS"), "SC\nCR\nNEW ONE\nRS\nSC\n");
}

TEST_F(ScriptTest, FailuresWriteNothing) {
  builder_.add_resource("BASE", "BCS", old_script);
  builder_.add_resource("BROKEN", "BCS", "no line end");
  builder_.add_file("mod/new.bcs", new_script);
  load_game();
  // An empty `failure` accepts any failure text but still requires one, and an empty `message`
  // matches any output. The WRITE_BYTE case fails because offset 0x100 (256) lies beyond the 20
  // bytes of new_script.
  struct Case {
    std::string action;
    std::string written;
    std::string failure;
    std::string message;
  } cases[] = {
      {"EXTEND_TOP ~BROKEN.BCS~ ~mod/new.bcs~", "override/BROKEN.BCS",
       "Failure(\"not a BCS script\")", "ERROR: not a BCS script\n"},
      {"EXTEND_TOP ~BASE.BCS~ ~mod/new.bcs~ WRITE_BYTE ~0x100~ ~1~", "override/BASE.BCS", "",
       "ERROR: [mod/new.bcs] -> [BASE.BCS] Patching Failed (EXTEND_TOP/BOTTOM)\n"},
      {"EXTEND_BOTTOM ~BASE.BCS~ ~mod/absent.bcs~", "override/BASE.BCS", "",
       "ERROR: error loading [mod/absent.bcs]\n"},
      {"EXTEND_BOTTOM ~ABSENT.BCS~ ~mod/new.bcs~", "override/ABSENT.BCS",
       "Failure(\"resource ABSENT.BCS not found\")", ""},
  };
  for (const Case& c : cases) {
    CapturedRun r = run(c.action);
    if (c.failure.empty()) {
      EXPECT_NE(r.failure, "") << c.action;
    } else {
      EXPECT_EQ(r.failure, c.failure) << c.action;
    }
    EXPECT_THAT(r.output, HasSubstr(c.message)) << c.action;
    // BASE exists only as a resource, so a file here could only come from the failed action.
    EXPECT_EQ(file(c.written), "(missing)") << c.action;
  }
}

}  // namespace
}  // namespace ulvas
