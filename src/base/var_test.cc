#include "base/var.h"

#include <gtest/gtest.h>

#include <string>

#include "base/failure.h"

namespace ulvas {
namespace {

// The variable table is process-wide and never emptied, so every test uses
// names of its own.

TEST(Variables, LaterDefinitionWins) {
  set_variable("KIT", "3");
  set_variable("KIT", "5");
  EXPECT_EQ(substitute_variables("%KIT%"), "5");
  EXPECT_EQ(substitute_variables("a %KIT% b %KIT%%KIT%"), "a 5 b 55");
}

TEST(Variables, TextWithoutVariablesIsUnchanged) {
  set_variable("PLAIN_NAME", "x");
  const char* texts[] = {"", "PLAIN_NAME", "%PLAIN_NAME", "PLAIN_NAME%", "%plain_name%", "100%"};
  for (const char* text : texts) EXPECT_EQ(substitute_variables(text), text) << text;
}

TEST(Variables, NewestDefinitionIsAppliedFirst) {
  // X1 is applied after Y1, so its value is not substituted again.
  set_variable("X1", "%Y1%");
  set_variable("Y1", "done");
  EXPECT_EQ(substitute_variables("%X1%"), "%Y1%");
  // Y2 is applied after X2 and replaces what X2 produced.
  set_variable("Y2", "done");
  set_variable("X2", "%Y2%");
  EXPECT_EQ(substitute_variables("%X2%"), "done");
}

TEST(Variables, ValueIsAReplacementTemplate) {
  set_variable("TPL_WHOLE", "<\\0>");
  EXPECT_EQ(substitute_variables("a%TPL_WHOLE%b"), "a<%TPL_WHOLE%>b");
  set_variable("TPL_SLASH", "c:\\\\dir\\x");
  EXPECT_EQ(substitute_variables("%TPL_SLASH%"), "c:\\dir\\x");
}

TEST(Variables, NameIsARegularExpression) {
  set_variable("SONG\\(A\\|B\\)", "[\\1]");
  EXPECT_EQ(substitute_variables("%SONGA% %SONGB% %SONGC%"), "[A] [B] %SONGC%");
  set_variable("N.M", "7");
  EXPECT_EQ(substitute_variables("%NAM% %N-M% %NM%"), "7 7 %NM%");
}

TEST(Variables, MalformedNameFails) {
  EXPECT_THROW(set_variable("BROKEN\\(", "1"), Failure);
  // The failed definition left nothing behind.
  EXPECT_EQ(substitute_variables("%BROKEN(%"), "%BROKEN(%");
}

TEST(ExitCommands, NewestFirstWithoutDuplicates) {
  add_exit_command("first");
  add_exit_command("second");
  add_exit_command("first");
  add_exit_command("third");
  ASSERT_EQ(exit_commands().size(), 3u);
  EXPECT_EQ(exit_commands()[0], "third");
  EXPECT_EQ(exit_commands()[1], "second");
  EXPECT_EQ(exit_commands()[2], "first");
}

}  // namespace
}  // namespace ulvas
