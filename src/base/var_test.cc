#include "base/var.h"

#include <gtest/gtest.h>

#include <string>

#include "base/failure.h"

namespace ulvas {
namespace {

TEST(Variables, LaterDefinitionWins) {
  Variables vars;
  vars.set("KIT", "3");
  vars.set("KIT", "5");
  EXPECT_EQ(vars.substitute("%KIT%"), "5");
  EXPECT_EQ(vars.substitute("a %KIT% b %KIT%%KIT%"), "a 5 b 55");
}

TEST(Variables, TextWithoutVariablesIsUnchanged) {
  Variables vars;
  vars.set("PLAIN_NAME", "x");
  // A match needs both percent signs and the exact letter case.
  const char* texts[] = {"", "PLAIN_NAME", "%PLAIN_NAME", "PLAIN_NAME%", "%plain_name%", "100%"};
  for (const char* text : texts) EXPECT_EQ(vars.substitute(text), text) << text;
}

TEST(Variables, NewestDefinitionIsAppliedFirst) {
  Variables vars;
  // X1 is applied after Y1, so its value is not substituted again.
  vars.set("X1", "%Y1%");
  vars.set("Y1", "done");
  EXPECT_EQ(vars.substitute("%X1%"), "%Y1%");
  // Y2 is applied after X2 and replaces what X2 produced.
  vars.set("Y2", "done");
  vars.set("X2", "%Y2%");
  EXPECT_EQ(vars.substitute("%X2%"), "done");
}

TEST(Variables, ValueIsAReplacementTemplate) {
  Variables vars;
  vars.set("TPL_WHOLE", "<\\0>");
  EXPECT_EQ(vars.substitute("a%TPL_WHOLE%b"), "a<%TPL_WHOLE%>b");
  // The template read by set is c:\\dir\x: the doubled backslash yields one, while the backslash
  // before x, which starts no known escape, stays as written.
  vars.set("TPL_SLASH", "c:\\\\dir\\x");
  EXPECT_EQ(vars.substitute("%TPL_SLASH%"), "c:\\dir\\x");
}

TEST(Variables, NameIsARegularExpression) {
  Variables vars;
  vars.set("SONG\\(A\\|B\\)", "[\\1]");
  EXPECT_EQ(vars.substitute("%SONGA% %SONGB% %SONGC%"), "[A] [B] %SONGC%");
  // The dot takes exactly one character, so %NM% has nothing to give it.
  vars.set("N.M", "7");
  EXPECT_EQ(vars.substitute("%NAM% %N-M% %NM%"), "7 7 %NM%");
}

TEST(Variables, MalformedNameFails) {
  Variables vars;
  EXPECT_THROW(vars.set("BROKEN\\(", "1"), Failure);
  // The failed definition left nothing behind.
  EXPECT_EQ(vars.substitute("%BROKEN(%"), "%BROKEN(%");
}

TEST(ExitCommands, NewestFirstWithoutDuplicates) {
  ExitCommands commands;
  commands.add("first");
  commands.add("second");
  // A repeat is dropped, not moved forward, so "first" stays last.
  commands.add("first");
  commands.add("third");
  ASSERT_EQ(commands.newest_first().size(), 3u);
  EXPECT_EQ(commands.newest_first()[0], "third");
  EXPECT_EQ(commands.newest_first()[1], "second");
  EXPECT_EQ(commands.newest_first()[2], "first");
}

// A command run as written is another command than the same text run in
// the usual form; each keeps its form.
TEST(ExitCommands, ExactCommandsKeepTheirForm) {
  ExitCommands commands;
  commands.add("x");
  commands.add("x", true);
  commands.add("x", true);
  ASSERT_EQ(commands.newest_first().size(), 2u);
  EXPECT_TRUE(commands.exact(0));
  EXPECT_FALSE(commands.exact(1));
}

}  // namespace
}  // namespace ulvas
