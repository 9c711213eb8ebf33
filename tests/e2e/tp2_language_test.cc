// End-to-end tests of the newer TP2 language: small mods run by the built
// program on a small game, checking what they print, the files they write,
// the installation log, and that failures change nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/install_fixture.h"
#include "support/e2e_harness.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

using e2e::read_file;
using e2e::RunResult;
using e2e::marked_lines;

const std::string kHeader = "BACKUP ~mod/backup~\nAUTHOR ~me~\n";

// Each test gets a fresh small game, built in the constructor. Most tests then either pass a
// component body to install(), or write mod/mod.tp2 themselves and call run() with their own
// arguments and console input. Both ways end in checks on the printed output, the files in
// override and the installation log.
class Tp2LanguageTest : public InstallGameTest {
 protected:
  // Builds the game the tests count on. "Existing text" is the first string added, which is why
  // later tests expect string reference 0 for it.
  Tp2LanguageTest() {
    builder_.add_string("Existing text");
    // The 8-byte signature and the zero fill make a file of 0x72 = 114 bytes, the size that later
    // tests expect in SOURCE_SIZE and in the out-of-range message. Byte 0x34 is 5 so that a read
    // or a change of it shows against the zeros.
    std::string item = std::string("ITM V1  ") + std::string(0x72 - 8, '\0');
    item[0x34] = 5;
    builder_.add_resource("SWORD", "ITM", item);
    // This item and the next differ in their fill byte, 1 here and 2 there. The regexp copy test
    // reads byte 0x10 to tell them apart and changes just one of them.
    builder_.add_resource("SW1H01", "ITM", std::string("ITM V1  ") + std::string(0x72 - 8, '\1'));
    builder_.add_resource("SW1H02", "ITM", std::string("ITM V1  ") + std::string(0x72 - 8, '\2'));
    builder_.add_override("KEEP.TXT", "an override directory");
    // The lines end in a bare LF on purpose: the APPEND test expects the whole table back with CR
    // LF endings.
    builder_.add_resource("TABLE", "2DA", "2DA V1.0\n0\n");
    // One value is decimal and the other hexadecimal, and the line endings differ too, so a lookup
    // has to cope with both. 0x7d1 is 2001, the number expected for WIZARD_SHIELD.
    builder_.add_resource("SPELL", "IDS", "IDS V1.0\n2000 WIZARD_MAGIC_MISSILE\n0x7d1 WIZARD_SHIELD\r\n");
    builder_.write();
    std::filesystem::create_directories(dir_.path() + "/mod/backup");
  }

  // Installs each case's body and compares what it printed.
  template <size_t N>
  void expect_printed(const struct PrintCase (&cases)[N]);

  // Installs `body` (actions of one component, after a header) with --yes,
  // beside two translation files.
  RunResult install(const std::string& body, int expected_exit = 0,
                    std::vector<std::string> more = {}) {
    // Both files define @1 with different texts, so the output shows which translation is in
    // force. @2 exists only in b.tra.
    mod("mod/a.tra", "@1 = ~=> one~\n");
    mod("mod/b.tra", "@1 = ~=> uno~\n@2 = ~=> dos~\n");
    mod("mod/mod.tp2", kHeader + "BEGIN ~Test~\n" + body);
    // The extra arguments go between --yes and the mod's path, which stays last. The console input
    // passed to run() is empty, so a body that tries to read an answer finds none.
    std::vector<std::string> args = {"--yes"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back("mod/mod.tp2");
    return run(args, "", expected_exit);
  }
};

// The parameter of expect_printed above already named this struct, which declared it in the
// enclosing namespace. This definition completes that same type, so it must stay in this namespace
// and come before the template's body.
struct PrintCase {
  const char* what;
  const char* body;
  const char* printed;
};

// Taking the array by reference lets the compiler deduce N, so a test can add cases without
// stating a count. The cases of one test share one game and reinstall the same component, so a
// case starts from whatever the earlier ones left installed.
template <size_t N>
void Tp2LanguageTest::expect_printed(const PrintCase (&cases)[N]) {
  for (const PrintCase& c : cases) {
    RunResult r = install(c.body);
    // The bodies print their results after a "=> " marker, which the expected texts leave out, so
    // the installer's own messages don't enter the comparison. The check is not fatal: the
    // remaining cases still run, and the label and full output identify the one that failed.
    EXPECT_EQ(marked_lines(r.out), c.printed) << c.what << "\n" << r.out;
  }
}

// Values, substitution, variables and expressions.
TEST_F(Tp2LanguageTest, ValuesAndExpressions) {
  // Some results worked out: 1 + 2 * 3 ** 2 is 1 + 2 * 9 = 19, and 16 + 8 + 2 + 1000 = 1026. For
  // -7 and 3, MODULO gives 2, never negative here, while REM keeps the sign and gives -1. (8 BOR
  // 1) BAND (BNOT 1) clears bit 0 of 9 and leaves 8. The string tests don't share one meaning of
  // success: STRING_EQUAL_CASE ignores case and gives 1 for equal texts, but STRING_MATCHES_REGEXP
  // gives 0 for a match. An unknown IDS symbol gives -1.
  const PrintCase cases[] = {
      {"levels", "OUTER_SET x = 1 + 2 * 3 ** 2\nPRINT ~=> %x%~\n", "19\n"},
      {"number forms", "OUTER_SET x = 0x10 + 0o10 + 0b10 + 1_000\nPRINT ~=> %x%~\n", "1026\n"},
      {"32-bit wrap", "OUTER_SET x = 2147483647 + 1\nPRINT ~=> %x%~\n", "-2147483648\n"},
      {"division and remainders",
       "OUTER_SET a = 0 - 7 / 2\nOUTER_SET b = (0 - 7) MODULO 3\nOUTER_SET c = (0 - 7) REM 3\n"
       "PRINT ~=> %a% %b% %c%~\n",
       "-3 2 -1\n"},
      {"bits", "OUTER_SET x = (BIT3 BOR 1) BAND (BNOT 1)\nOUTER_SET y = 1 << 4\nPRINT ~=> %x% %y%~\n",
       "8 16\n"},
      {"conditional", "OUTER_SET x = 2 > 1 ? 10 : 20\nPRINT ~=> %x%~\n", "10\n"},
      {"shorthands", "OUTER_SET x = 5\nOUTER_SET x += 3\nOUTER_SET x *= 2\nPRINT ~=> %x%~\n",
       "16\n"},
      {"an unset name stays as written", "PRINT ~=> %nope% and 50%~\n", "%nope% and 50%\n"},
      {"substitution is not read again",
       "OUTER_SPRINT a ~%b%~\nOUTER_SPRINT b ~B~\nPRINT ~=> %a% %b%~\n", "%b% B\n"},
      {"TEXT_SPRINT keeps its text",
       "OUTER_SET n = 1\nOUTER_TEXT_SPRINT t ~%n%~\nPRINT ~=> %t%~\n", "%n%\n"},
      {"EVAL names a variable",
       "OUTER_SPRINT prefix ~abc~\nOUTER_SET EVAL ~%prefix%_count~ = 3\nPRINT ~=> %abc_count%~\n",
       "3\n"},
      {"names are case-sensitive", "OUTER_SET a = 1\nOUTER_SET A = 2\nPRINT ~=> %a% %A%~\n",
       "1 2\n"},
      {"string tests",
       "OUTER_SET a = ~abc~ STRING_EQUAL_CASE ~ABC~\nOUTER_SET b = ~abc~ STRING_EQUAL ~ABC~\n"
       "OUTER_SET c = ~abc~ STRING_COMPARE ~abd~\nOUTER_SET d = ~sw1h01~ STRING_MATCHES_REGEXP "
       "~sw1h[0-9]+~\nOUTER_SET e = STRING_LENGTH ~hello~\nPRINT ~=> %a% %b% %c% %d% %e%~\n",
       "1 0 -1 0 5\n"},
      {"value functions",
       "OUTER_SET a = VARIABLE_IS_SET x\nOUTER_SET x = 1\nOUTER_SET b = VARIABLE_IS_SET x\n"
       "OUTER_SET c = IS_AN_INT ~0x1f~\nOUTER_SET d = FILE_EXISTS_IN_GAME ~sword.itm~\n"
       "OUTER_SET e = FILE_EXISTS_IN_GAME ~nothing.itm~\nPRINT ~=> %a% %b% %c% %d% %e%~\n",
       "0 1 1 1 0\n"},
      {"game values",
       "OUTER_SET a = RESOLVE_STR_REF (~Existing text~)\n"
       "OUTER_SET b = IDS_OF_SYMBOL (~spell~ ~wizard_shield~)\n"
       "OUTER_SET c = IDS_OF_SYMBOL (~spell~ ~nothing~)\n"
       "OUTER_SET d = DIRECTORY_EXISTS ~mod~\n"
       "OUTER_SET e = RESOURCE_CONTAINS ~sword.itm~ ~itm v1~\n"
       "OUTER_SET f = RANDOM (5 5)\nPRINT ~=> %a% %b% %c% %d% %e% %f%~\n",
       "0 2001 -1 1 1 5\n"},
      {"joined strings", "OUTER_SPRINT s ~a~ ^ ~b~\nPRINT ~=> %s%~\n", "ab\n"},
      {"TO_UPPER", "OUTER_SPRINT s ~abc~\nACTION_TO_UPPER s\nPRINT ~=> %s%~\n", "ABC\n"},
      {"variables always set",
       "OUTER_SET newer = 1\nPRINT ~=> %MOD_FOLDER% %TP2_FILE_NAME% %TP2_BASE_NAME% %COMPONENT_NUMBER% "
       "[%TAB%] %INTERACTIVE%~\n",
       "mod mod.tp2 mod 0 [\t] 0\n"},
  };
  expect_printed(cases);
}

// Control flow, functions, macros, scopes and arrays.
TEST_F(Tp2LanguageTest, ControlFlow) {
  // The less obvious results: in MATCH, 2 is listed but its WHEN 0 fails, so it falls to DEFAULT.
  // In f, a is 10 and b keeps its default 2, so sum is 12, while the caller's x stays 1. In macro
  // m, LOCAL_SET hides a, but SET b = a reaches the caller. In the array case a key of several
  // parts sets k_0 and leaves k alone, so the third line shows the old k, "a", and the fourth the
  // old k_0, "m". OUTER_PATCH_SAVE turns abcdef into Abcdef, then drops two bytes at 1: Adef.
  const PrintCase cases[] = {
      {"ELSE ACTION_IF chain",
       "OUTER_FOR (i = 0; i < 3; ++i) BEGIN\n"
       "  ACTION_IF i = 0 THEN BEGIN PRINT ~=> zero~ END\n"
       "  ELSE ACTION_IF i = 1 BEGIN PRINT ~=> one~ END\n"
       "  ELSE BEGIN PRINT ~=> many~ END\n"
       "END\n",
       "zero\none\nmany\n"},
      {"AND binds tighter than OR", "ACTION_IF 1 OR 0 AND 0 BEGIN PRINT ~=> yes~ END\n", "yes\n"},
      {"WHILE", "OUTER_SET n = 3\nOUTER_WHILE n > 0 BEGIN PRINT ~=> %n%~ OUTER_SET n -= 1 END\n",
       "3\n2\n1\n"},
      {"FOR_EACH", "ACTION_FOR_EACH w IN a ~b c~ d BEGIN PRINT ~=> %w%~ END\n", "a\nb c\nd\n"},
      {"MATCH",
       "ACTION_FOR_EACH v IN 1 2 x BEGIN\n"
       "  ACTION_MATCH ~%v%~ WITH\n"
       "    1 BEGIN PRINT ~=> one~ END\n"
       "    2 x WHEN 0 BEGIN PRINT ~=> never~ END\n"
       "    x BEGIN PRINT ~=> ex~ END\n"
       "    DEFAULT PRINT ~=> other~\n"
       "  END\n"
       "END\n",
       "one\nother\nex\n"},
      {"function scope, defaults and RET",
       "OUTER_SET x = 1\n"
       "DEFINE_ACTION_FUNCTION f INT_VAR a = 1 b = 2 STR_VAR s = ~none~ RET sum BEGIN\n"
       "  OUTER_SET sum = a + b\n  OUTER_SET x = 99\n  PRINT ~=> in %s% %x%~\n"
       "END\n"
       "LAF f INT_VAR a = 10 STR_VAR s = ~given~ RET sum END\n"
       "PRINT ~=> out %sum% %x% %a%~\n",
       "in given 99\nout 12 1 %a%\n"},
      {"RET with another name and INT_VAR alone",
       "DEFINE_ACTION_FUNCTION g INT_VAR n = 0 RET r BEGIN OUTER_SET r = n * 2 END\n"
       "OUTER_SET n = 21\nLAF g INT_VAR n RET result = r END\nPRINT ~=> %result%~\n",
       "42\n"},
      {"RET_ARRAY",
       "DEFINE_ACTION_FUNCTION h RET_ARRAY out BEGIN\n"
       "  ACTION_DEFINE_ARRAY out BEGIN p q END\nEND\n"
       "LAF h RET_ARRAY got = out END\n"
       "ACTION_PHP_EACH got AS k => v BEGIN PRINT ~=> %k% %v%~ END\n",
       "0 p\n1 q\n"},
      {"a later definition replaces the earlier",
       "DEFINE_ACTION_FUNCTION f BEGIN PRINT ~=> first~ END\n"
       "DEFINE_ACTION_FUNCTION f BEGIN PRINT ~=> second~ END\nLAF f END\n",
       "second\n"},
      {"macros and LOCAL_SET",
       "OUTER_SET a = 1\nOUTER_SET b = 1\n"
       "DEFINE_PATCH_MACRO m BEGIN LOCAL_SET a = 5 SET b = a END\n"
       "OUTER_PATCH ~~ BEGIN LPM m END\nPRINT ~=> %a% %b%~\n",
       "1 5\n"},
      {"action macros and LOCAL_SPRINT",
       "OUTER_SPRINT t ~outer~\n"
       "DEFINE_ACTION_MACRO am BEGIN LOCAL_SPRINT t ~inner~ PRINT ~=> %t%~ END\n"
       "LAM am\nPRINT ~=> %t%~\n",
       "inner\nouter\n"},
      {"WITH_SCOPE", "OUTER_SET a = 1\nWITH_SCOPE BEGIN OUTER_SET a = 2 OUTER_SET c = 3 END\n"
                     "PRINT ~=> %a% %c%~\n",
       "1 %c%\n"},
      {"array order and keys of several parts",
       "ACTION_DEFINE_ASSOCIATIVE_ARRAY arr BEGIN z => 1 a => 2 m, n => 3 END\n"
       "OUTER_SET $arr(b) = 4\n"
       "ACTION_PHP_EACH arr AS k => v BEGIN PRINT ~=> %k% %k_0% %v%~ END\n"
       "PRINT ~=> %arr_m_n% %arr_b%~\n",
       "z %k_0% 1\na %k_0% 2\na m 3\nb m 4\n3 4\n"},
      {"sorted and cleared arrays",
       "ACTION_DEFINE_ASSOCIATIVE_ARRAY n BEGIN 10 => a 9 => b 100 => c END\n"
       "ACTION_SORT_ARRAY_INDICES n NUMERICALLY\n"
       "ACTION_PHP_EACH n AS k => v BEGIN PRINT ~=> %k%~ END\n"
       "ACTION_CLEAR_ARRAY n\nACTION_PHP_EACH n AS k => v BEGIN PRINT ~=> left %k%~ END\n",
       "9\n10\n100\n"},
      {"inline files and INCLUDE",
       "<<<<<<<< .../inline/lib.tpa\n"
       "DEFINE_ACTION_FUNCTION from_lib BEGIN PRINT ~=> library~ END\n"
       "OUTER_SET included = 5\n"
       ">>>>>>>>\n"
       "INCLUDE ~.../inline/lib.tpa~\nLAF from_lib END\nPRINT ~=> %included%~\n",
       "library\n5\n"},
      {"PATCH_INCLUDE of an inline patch file",
       "<<<<<<<< .../inline/p.tpp\nWRITE_BYTE 1 0x42\n>>>>>>>>\n"
       "OUTER_PATCH_SAVE s ~xyz~ BEGIN PATCH_INCLUDE ~.../inline/p.tpp~ END\nPRINT ~=> %s%~\n",
       "xBz\n"},
      {"INCLUDE EVALUATE_BUFFER",
       "<<<<<<<< .../inline/e.tpa\nOUTER_SET got = %n% * 2\n>>>>>>>>\n"
       "OUTER_SET n = 21\nINCLUDE ~.../inline/e.tpa~ EVALUATE_BUFFER\nPRINT ~=> %got%~\n",
       "42\n"},
      {"LOAD_TRA and WITH_TRA",
       "LOAD_TRA ~mod/a.tra~\nPRINT @1\n"
       "WITH_TRA ~mod/b.tra~ BEGIN PRINT @1 PRINT @2 END\nPRINT @1\n",
       "one\nuno\ndos\none\n"},
      {"OUTER_PATCH_SAVE",
       "OUTER_PATCH_SAVE s ~abcdef~ BEGIN WRITE_BYTE 0 0x41 DELETE_BYTES 1 2 END\n"
       "PRINT ~=> %s%~\n",
       "Adef\n"},
  };
  expect_printed(cases);
}

// Patches and the rest of the control flow, on texts held in memory and on
// copied files.
TEST_F(Tp2LanguageTest, PatchesAndMessages) {
  // The BASH_FOR pattern accepts names ending in .txt, so b.baf is there to be passed over. The
  // three letters of a.txt are the size the case expects.
  mod("mod/files/a.txt", "aaa");
  mod("mod/files/b.baf", "bb");
  // Texts in the buffer: WRITE_ASCII_LIST gives each text 8 bytes, so "cd" is found at 8, and
  // after "xy" is written over the start, byte 1 is "y", 121. Offset arrays: the 4 bytes at 0x10
  // hold the first offset, 0x18 = 24, the 2 bytes at 0x14 hold the count 3, and entries are 8
  // bytes apart, giving 24, 32 and 40. In the last case the LOG text must be missing from the
  // printed output.
  const PrintCase cases[] = {
      {"patch loops and arrays",
       "OUTER_PATCH ~~ BEGIN\n"
       "  FOR (i = 0; i < 3; i += 1) BEGIN SPRINT $names(~%i%~) ~n%i%~ END\n"
       "  PATCH_PHP_EACH names AS k => v BEGIN PATCH_PRINT ~=> %k%:%v%~ END\n"
       "  SET j = 2\n  WHILE j > 0 BEGIN PATCH_PRINT ~=> j%j%~ SET j -= 1 END\n"
       "  PATCH_FOR_EACH w IN x y BEGIN TEXT_SPRINT t ~%w%~ PATCH_PRINT ~=> %w% %t%~ END\n"
       "END\n",
       "0:n0\n1:n1\n2:n2\nj2\nj1\nx %w%\ny %w%\n"},
      {"texts in the buffer",
       "OUTER_PATCH_SAVE s ~................~ BEGIN\n"
       "  WRITE_ASCII_LIST 0 ab cd\n"
       "  WRITE_ASCIIT 0 ~xy~\n"
       "  SET a = BYTE_AT 1\n  SET b = INDEX_BUFFER (~cd~)\n  SET n = BUFFER_LENGTH\n"
       "  PATCH_PRINT ~=> %a% %b% %n%~\n"
       "END\n"
       "OUTER_SET c = INDEX (~b~ ~abcb~)\nOUTER_SET d = RINDEX (~b~ ~abcb~)\n"
       "PRINT ~=> %c% %d%~\n",
       "121 8 16\n1 3\n"},
      {"offset arrays",
       "OUTER_PATCH ~~ BEGIN\n"
       "  INSERT_BYTES 0 0x20\n  WRITE_LONG 0x10 0x18\n  WRITE_SHORT 0x14 3\n"
       "  GET_OFFSET_ARRAY offs 0x10 4 0x14 2 0 0 8\n"
       "  PATCH_PHP_EACH offs AS i => at BEGIN PATCH_PRINT ~=> %i% %at%~ END\n"
       "END\n",
       "0 24\n1 32\n2 40\n"},
      {"SAY and READ_STRREF",
       "OUTER_PATCH ~~ BEGIN\n  INSERT_BYTES 0 8\n  SAY 0 ~Existing text~\n"
       "  READ_LONG 0 ref\n  READ_STRREF 0 text\n  PATCH_PRINT ~=> %ref% %text%~\nEND\n",
       "0 Existing text\n"},
      {"INNER_ACTION and ACTION_TO_LOWER",
       "OUTER_SPRINT s ~ABC~\nOUTER_PATCH ~~ BEGIN INNER_ACTION BEGIN ACTION_TO_LOWER s END END\n"
       "PRINT ~=> %s%~\n",
       "abc\n"},
      {"BASH_FOR",
       "ACTION_BASH_FOR ~mod/files~ ~.*\\.txt$~ BEGIN\n"
       "  PRINT ~=> %BASH_FOR_FILE% %BASH_FOR_RES% %BASH_FOR_EXT% %BASH_FOR_SIZE%~\nEND\n",
       "a.txt a txt 3\n"},
      {"REINCLUDE reads the file again",
       "<<<<<<<< .../inline/c.tpa\nOUTER_SET count = VARIABLE_IS_SET count ? count + 1 : 1\n"
       ">>>>>>>>\n"
       "INCLUDE ~.../inline/c.tpa~\nREINCLUDE ~.../inline/c.tpa~\nPRINT ~=> %count%~\n",
       "2\n"},
      {"WARN and LOG", "OUTER_SET n = 1\nWARN ~=> careful %n%~\nLOG ~=> only in the log~\n",
       "careful 1\n"},
  };
  expect_printed(cases);
  // Exit code 4 is what these tests expect whenever a component fails. The message must have its
  // variable substituted: "stopped at 2", not "%n%".
  RunResult failing = install("OUTER_SET n = 2\nFAIL ~stopped at %n%~\n", 4);
  EXPECT_NE(failing.out.find("FAILURE:\nstopped at 2\n"), std::string::npos) << failing.out;
  RunResult out_of_range = install("OUTER_PATCH ~x~ BEGIN WRITE_SBYTE 0 200 END\n", 4);
  EXPECT_NE(out_of_range.out.find("line 4: WRITE_SBYTE: the value 200 does not fit 1 byte(s)"),
            std::string::npos)
      << out_of_range.out;
}

TEST_F(Tp2LanguageTest, VersionReadmeAndGroups) {
  // With the language directory "english" put in for %LANGUAGE%, the first README name matches
  // this file. The second name, mod/readme.txt, is not written here.
  mod("mod/readme-english.txt", "read me");
  mod("mod/mod.tp2", std::string("BACKUP ~mod/backup~ AUTHOR ~me~ VERSION ~v6~\n") +
                         "README ~mod/readme-%LANGUAGE%.txt~ ~mod/readme.txt~\n"
                         "LANGUAGE ~English~ ~english~\n"
                         "BEGIN ~One~ GROUP ~Tweaks~\nOUTER_SET a = 1\n"
                         "BEGIN ~Two~ GROUP ~Tweaks~\nOUTER_SET b = 1\n");
  // One answer declines the readme and the other two decline the components.
  RunResult r = run({"mod/mod.tp2"}, "n\nn\nn\n");
  EXPECT_NE(r.out.find("\n[mod/mod.tp2] version v6\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nWould you like to display the readme? [Y]es [N]o\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("\nGroup [Tweaks]\n"), std::string::npos);
  // Equal first and last positions mean the heading occurs once, although both components name the
  // group. The check before it rules out that both searches found nothing.
  EXPECT_EQ(r.out.find("Group [Tweaks]"), r.out.rfind("Group [Tweaks]"));
  RunResult batch = run({"--yes", "mod/mod.tp2"});
  EXPECT_EQ(batch.out.find("Would you like to display the readme?"), std::string::npos);
}

TEST_F(Tp2LanguageTest, WarningsAndComponentsWithoutALogEntry) {
  mod("mod/mod.tp2", kHeader + "BEGIN ~Warned~\nOUTER_SET a = 1\nWARN ~take care~\n"
                               "BEGIN ~Unlogged~ NO_LOG_RECORD\nOUTER_SET b = 1\n");
  RunResult r = run({"--yes", "mod/mod.tp2"});
  EXPECT_NE(r.out.find("WARNING: take care\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nINSTALLED WITH WARNINGS [Warned]\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nSUCCESSFULLY INSTALLED [Unlogged]\n"), std::string::npos);
  // The second number is the component. Unlogged is component 1 and was reported as installed
  // above, yet it leaves no entry.
  EXPECT_EQ(log_entries(), "~mod/mod.tp2~ #0 #0\n");
}

TEST_F(Tp2LanguageTest, ReadlnReadsTheConsoleAndSilentQuietsProgress) {
  mod("mod/mod.tp2", kHeader + "BEGIN ~Asks~\nACTION_READLN answer\nPRINT ~=> got %answer%~\n"
                               "SILENT\nCOPY_EXISTING ~sword.itm~ ~override/quiet.itm~\nVERBOSE\n"
                               "COPY_EXISTING ~sword.itm~ ~override/loud.itm~\n");
  // The first line answers the install question; the second is left for ACTION_READLN, which must
  // return it whole, with its space.
  RunResult r = run({"mod/mod.tp2"}, "y\nhello there\n");
  EXPECT_EQ(marked_lines(r.out), "got hello there\n") << r.out;
  // Two copies run but the word appears once, so the one between SILENT and VERBOSE printed
  // nothing. The check on quiet.itm below shows that its copy was still made.
  EXPECT_EQ(r.out.find("Copying"), r.out.rfind("Copying"));
  EXPECT_NE(r.out.find("Copying 1 file(s) ..."), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir_.file("override/quiet.itm")));
  // With automatic answers there is nobody to ask.
  RunResult batch = run({"--yes", "mod/mod.tp2"}, "", 4);
  EXPECT_NE(batch.out.find("ACTION_READLN: there is no console input to read"), std::string::npos)
      << batch.out;
}

TEST_F(Tp2LanguageTest, InstallByDefaultNeedsNoAnswer) {
  mod("mod/mod.tp2", kHeader + "BEGIN ~Always~ INSTALL_BY_DEFAULT\nOUTER_SET a = 1\n"
                               "BEGIN ~Asked~\nOUTER_SET b = 1\n");
  // There is a single answer for two components. It must go to Asked; if Always asked too, it
  // would take the "n" and not be installed.
  RunResult r = run({"mod/mod.tp2"}, "n\n");
  EXPECT_EQ(r.out.find("Install Package [Always]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Install Package [Asked]"), std::string::npos);
  EXPECT_EQ(log_entries(), "~mod/mod.tp2~ #0 #0\n");
}

// The same text read in both languages: a file the older grammar accepts
// groups OR tighter than AND; the newer language the other way round.
TEST_F(Tp2LanguageTest, AndOrGroupingInBothReadings) {
  mod("a.txt", "a");
  mod("b.txt", "b");
  // c.txt is never written, which is what separates the readings: (a OR b) AND c is false, while a
  // OR (b AND c) is true.
  const std::string condition =
      "ACTION_IF FILE_EXISTS ~a.txt~ OR FILE_EXISTS ~b.txt~ AND FILE_EXISTS ~c.txt~ THEN BEGIN\n"
      "  PRINT ~=> true~\nEND ELSE BEGIN\n  PRINT ~=> false~\nEND\n";
  RunResult older = install(condition);
  EXPECT_EQ(marked_lines(older.out), "false\n");
  // The OUTER_SET in front is enough to have the whole file read as the newer language, though the
  // condition's text is the same.
  RunResult newer = install("OUTER_SET newer = 1\n" + condition);
  EXPECT_EQ(marked_lines(newer.out), "true\n");
}

// The patches build on each other, so their order matters. WRITE_LONG fills 0x38 to 0x3b, and
// WRITE_ASCII then overwrites its last two bytes from 0x3a. The read at 0x1000 lies outside the
// file, so ELSE supplies 7. INSERT_BYTES at 0x72 adds 4 bytes at the very end, making 114 into
// 118.
TEST_F(Tp2LanguageTest, BinaryPatchesOnACopiedItem) {
  RunResult r = install(
      "COPY_EXISTING ~sword.itm~ ~override~\n"
      "  READ_BYTE 0x34 old\n"
      "  WRITE_BYTE 0x34 THIS + 1\n"
      "  WRITE_SHORT 0x36 0xfffe\n"
      "  WRITE_LONG 0x38 (0 - 2)\n"
      "  WRITE_ASCII 0x3a ~%SOURCE_RES%B~ #8\n"
      "  READ_SSHORT 0x36 s\n"
      "  READ_ASCII 0x3a name (8) NULL\n"
      "  READ_LONG 0x1000 missing ELSE 7\n"
      "  INSERT_BYTES 0x72 4\n"
      "  PATCH_PRINT ~=> %old% %s% %name% %missing% %SOURCE_SIZE% %BUFFER_LENGTH%~\n"
      "  SET size = BUFFER_LENGTH\n"
      "  PATCH_PRINT ~=> %size%~\n"
      "BUT_ONLY\n");
  // SOURCE_SIZE keeps the size from before the patches, 114. BUFFER_LENGTH is a value for
  // expressions and not a variable, so between percent signs it stays as written, while SET size
  // gets the current 118.
  EXPECT_EQ(marked_lines(r.out), "5 -2 swordB 7 114 %BUFFER_LENGTH%\n118\n");
  std::string written = read_file(dir_.file("override/sword.itm"));
  // This check is fatal because the lines below index into the text and take pieces of it, which
  // needs the full length.
  ASSERT_EQ(written.size(), 118u);
  EXPECT_EQ(written[0x34], 6);
  // 0xfffe is stored low byte first. Read back as a signed 16-bit number it is the -2 printed
  // above.
  EXPECT_EQ(written.substr(0x36, 2), "\xfe\xff");
  // "#8" pads the six letters with zeros to 8 bytes. The expected text needs its length given,
  // since a string built from the bare literal would stop at the first zero.
  EXPECT_EQ(written.substr(0x3a, 8), std::string("swordB\0\0", 8));
}

// Both items match the pattern, but only SW1H01 has 1 at 0x10 and is patched. SW1H02 has 2 there
// and comes out unchanged, so BUT_ONLY must keep it from being written.
TEST_F(Tp2LanguageTest, RegexpCopyWritesOnlyWhatChanges) {
  RunResult r = install(
      "COPY_EXISTING_REGEXP GLOB ~sw1h0.*~ ~override~\n"
      "  READ_BYTE 0x10 v\n"
      "  PATCH_IF v = 1 BEGIN WRITE_BYTE 0x10 9 END\n"
      "BUT_ONLY\n");
  EXPECT_EQ(read_file(dir_.file("override/SW1H01.ITM"))[0x10], 9);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("override/SW1H02.ITM")));
  // The removal puts the game back.
  run({"--uninstall", "mod/mod.tp2"});
  EXPECT_FALSE(std::filesystem::exists(dir_.file("override/SW1H01.ITM")));
}

// Errors: each stops the component, which is rolled back; the game keeps
// nothing of it.
TEST_F(Tp2LanguageTest, ErrorsStopTheComponentAndChangeNothing) {
  struct ErrorCase {
    const char* what;
    const char* body;
    const char* message;
  } cases[] = {
      {"not supported yet", "LAF HANDLE_TILESETS END\n",
       "ERROR: [mod/mod.tp2] line 5: the built-in function HANDLE_TILESETS is not supported yet\n"},
      {"runaway loop", "OUTER_WHILE 1 BEGIN END\n",
       "ERROR: [mod/mod.tp2] line 5: the loop ran more than 10000000 times\n"},
      {"runaway recursion", "DEFINE_ACTION_FUNCTION r BEGIN LAF r END END\nLAF r END\n",
       "ERROR: [mod/mod.tp2] line 5: LAUNCH_ACTION_FUNCTION: calls nested deeper than 1000\n"},
      {"a text used as a number", "OUTER_SPRINT t ~abc~\nOUTER_SET x = t + 1\n",
       "ERROR: [mod/mod.tp2] line 6: the variable t holds [abc], which is not a number\n"},
      {"division by zero", "OUTER_SET x = 1 / 0\n",
       "ERROR: [mod/mod.tp2] line 5: division by zero\n"},
      {"a read outside the file",
       "COPY_EXISTING ~sword.itm~ ~override~ READ_LONG 0x100 x\n",
       "READ_LONG: offset 0x100 (256) + 4 is outside the buffer of 114 bytes"},
      {"a built-in function", "LPF HANDLE_TILESETS END\n",
       "ERROR: [mod/mod.tp2] line 5: the built-in function HANDLE_TILESETS is not supported yet\n"},
      {"an undefined function", "LAF nothing END\n",
       "ERROR: [mod/mod.tp2] line 5: LAUNCH_ACTION_FUNCTION: no function nothing is defined\n"},
  };
  for (const ErrorCase& c : cases) {
    // The copy ahead of the faulty action succeeds first, so the rollback has a real file to take
    // away. Without it, an installer that never rolled back could pass too.
    mod("mod/mod.tp2", kHeader + "BEGIN ~Test~\nCOPY_EXISTING ~sword.itm~ ~override/first.itm~\n" +
                           c.body);
    // The snapshot is taken after mod.tp2 is written and before the run, so that any difference
    // comes from the installer.
    e2e::Snapshot before = game_files(dir_.path());
    RunResult r = run({"--yes", "mod/mod.tp2"}, "", 4);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.what << "\n" << r.out;
    EXPECT_NE(r.out.find("ERROR Installing [Test], rolling back"), std::string::npos) << c.what;
    EXPECT_EQ(e2e::differences(before, game_files(dir_.path())), "") << c.what;
    EXPECT_EQ(log_entries(), "") << c.what;
  }
}

// The actions today's installer runs keep their meaning and messages in a
// newer file, with their texts substituted first.
TEST_F(Tp2LanguageTest, TodaysActionsRunWithSubstitutedTexts) {
  // The second APPEND is skipped because the first has already put ROW into the table, so the
  // UNLESS test must see the result of the earlier action and not the original file.
  RunResult r = install(
      "OUTER_SET n = 3\n"
      "APPEND ~table.2da~ ~ROW %n%~\n"
      "APPEND ~table.2da~ ~NEVER~ UNLESS ~ROW~\n"
      "REQUIRE_FILE ~mod/mod.tp2~ ~the mod is here~\n");
  EXPECT_NE(r.out.find("Appending game text ...\n"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(dir_.file("override/table.2da")), "2DA V1.0\r\n0\r\nROW 3\r\n");
  RunResult other = install("OUTER_SET n = 3\nAPPEND - ~table.2da~ ~ROW~\n", 4);
  EXPECT_NE(other.out.find("line 5: APPEND - is not supported yet"), std::string::npos)
      << other.out;
}

TEST_F(Tp2LanguageTest, DesignatedNumbersGoToTheLogAndTheCommandLine) {
  mod("mod/mod.tp2", kHeader +
                         "BEGIN ~Ten~ DESIGNATED 10\nCOPY_EXISTING ~sword.itm~ ~override/ten.itm~\n"
                         "OUTER_SET x = COMPONENT_NUMBER\nPRINT ~=> %COMPONENT_NUMBER%~\n"
                         "BEGIN ~Twenty~ DESIGNATED 20 LABEL ~twenty~\n"
                         "COPY_EXISTING ~sword.itm~ ~override/twenty.itm~\n");
  // The component is chosen by its designated number, 20, and not by its place in the file. The
  // same number appears in the log and names its backup directory and the file inside it.
  RunResult r = run({"--components", "20", "mod/mod.tp2"});
  EXPECT_NE(r.out.find("Skipping [Ten]"), std::string::npos) << r.out;
  EXPECT_EQ(log_entries(), "~mod/mod.tp2~ #0 #20\n");
  EXPECT_TRUE(std::filesystem::exists(dir_.file("mod/backup/20/UNINSTALL.20")));
  run({"--components", "10", "mod/mod.tp2"});
  // The log keeps the order of installation, so 20 stands before 10 although the file lists them
  // the other way round.
  EXPECT_EQ(log_entries(), "~mod/mod.tp2~ #0 #20\n~mod/mod.tp2~ #0 #10\n");
  // Component 10 was installed after 20, so it counts as the newer one here and must still be in
  // place once 20 is gone.
  run({"--remove-components", "20", "mod/mod.tp2"});
  EXPECT_EQ(log_entries(), "~mod/mod.tp2~ #0 #10\n");
  EXPECT_FALSE(std::filesystem::exists(dir_.file("override/twenty.itm")));
  EXPECT_TRUE(std::filesystem::exists(dir_.file("override/ten.itm")));
}

// Removing an older component of a newer file takes the newer ones out and
// puts them back at the end of the run; its AT_UNINSTALL command runs.
TEST_F(Tp2LanguageTest, RemovalReinstallsTheNewerComponents) {
  mod("mod/mod.tp2", kHeader +
                         "BEGIN ~A~ DESIGNATED 10\n"
                         "COPY_EXISTING ~sword.itm~ ~override/shared.itm~ WRITE_BYTE 0 0x41\n"
                         "AT_UNINSTALL ~echo removed > removed.txt~\n"
                         "BEGIN ~B~ DESIGNATED 20\nOUTER_SET n = 2\n"
                         "COPY_EXISTING ~sword.itm~ ~override/b.itm~ WRITE_BYTE 0 n\n");
  run({"--yes", "mod/mod.tp2"});
  EXPECT_EQ(log_entries(), "~mod/mod.tp2~ #0 #10\n~mod/mod.tp2~ #0 #20\n");
  // Component 20 was installed after 10 and is taken out and put back around the removal. Byte 0
  // of b.itm must be 2 again, which shows that its OUTER_SET ran again as well as its copy.
  RunResult r = run({"--remove-components", "10", "mod/mod.tp2"});
  EXPECT_NE(r.out.find("\nRe-Installing [mod/mod.tp2] component 20\n"), std::string::npos) << r.out;
  EXPECT_EQ(log_entries(), "~mod/mod.tp2~ #0 #20\n");
  EXPECT_FALSE(std::filesystem::exists(dir_.file("override/shared.itm")));
  EXPECT_EQ(read_file(dir_.file("override/b.itm"))[0], 2);
  EXPECT_TRUE(std::filesystem::exists(dir_.file("removed.txt")));
}

TEST_F(Tp2LanguageTest, SubcomponentsAreOneChoice) {
  mod("mod/mod.tp2", kHeader +
                         "BEGIN ~Small~ SUBCOMPONENT ~Size~\nOUTER_SET s = 1\n"
                         "COPY_EXISTING ~sword.itm~ ~override/small.itm~\n"
                         "BEGIN ~Large~ SUBCOMPONENT ~Size~\n"
                         "COPY_EXISTING ~sword.itm~ ~override/large.itm~\n");
  // The menu counts from 1 and components from 0, so answer 2 picks Large, which the log records
  // as component 1.
  RunResult r = run({"mod/mod.tp2"}, "2\n");
  EXPECT_NE(r.out.find("\nInstall Component [Size]\n1] Small\n2] Large\n[N]one? "),
            std::string::npos)
      << r.out;
  EXPECT_EQ(log_entries(), "~mod/mod.tp2~ #0 #1\n");
  // Choosing the other one removes the first.
  run({"mod/mod.tp2"}, "1\n");
  EXPECT_EQ(log_entries(), "~mod/mod.tp2~ #0 #0\n");
  EXPECT_TRUE(std::filesystem::exists(dir_.file("override/small.itm")));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("override/large.itm")));
}

// The components are judged in order, and the later ones depend on what happened to the earlier.
// With the game given as tob, component 0 is refused and component 1 is installed. Component 2
// then fails because it needs 0, and component 3 because it forbids 1, which leaves 1 as the sole
// log entry. FORBID_COMPONENT names the file without its folder and must still match mod/mod.tp2.
TEST_F(Tp2LanguageTest, PredicatesDecideWhatIsOffered) {
  mod("mod/mod.tp2",
      kHeader +
          "BEGIN ~Needs BG:EE~ REQUIRE_PREDICATE GAME_IS ~bgee bg2ee~ ~Only for the EE games~\n"
          "OUTER_SET a = 1\n"
          "BEGIN ~For BG2~ REQUIRE_PREDICATE GAME_IS ~bg2 tob~ ~Only for BG2~\n"
          "COPY_EXISTING ~sword.itm~ ~override/bg2.itm~\n"
          "BEGIN ~Needs the first~ REQUIRE_COMPONENT ~setup-mod.tp2~ 0 ~Needs component 0~\n"
          "OUTER_SET b = 1\n"
          "BEGIN ~Not with the second~ FORBID_COMPONENT ~mod.tp2~ 1 ~Conflicts with 1~\n"
          "OUTER_SET c = 1\n");
  RunResult r = run({"--yes", "--game-is", "tob", "mod/mod.tp2"});
  EXPECT_NE(r.out.find("\nSkipping [Needs BG:EE]\nOnly for the EE games\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nSkipping [Needs the first]\nNeeds component 0\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nSkipping [Not with the second]\nConflicts with 1\n"),
            std::string::npos);
  EXPECT_EQ(log_entries(), "~mod/mod.tp2~ #0 #1\n");
}

// The counter shows two things: the ALWAYS block runs again before the second component, and
// variables set during the first component are still there, since otherwise the second line would
// say 1 again.
TEST_F(Tp2LanguageTest, AlwaysRunsBeforeEachComponent) {
  mod("mod/mod.tp2", std::string("BACKUP ~mod/backup~ AUTHOR ~me~\n") +
                         "VERSION ~v2~\n"
                         "ALWAYS\n  OUTER_SET runs = VARIABLE_IS_SET runs ? runs + 1 : 1\n"
                         "  PRINT ~=> always %runs%~\nEND\n"
                         "BEGIN ~One~\nPRINT ~=> one~\nBEGIN ~Two~\nPRINT ~=> two~\n");
  RunResult r = run({"--yes", "mod/mod.tp2"});
  EXPECT_EQ(marked_lines(r.out), "always 1\none\nalways 2\ntwo\n");
}

}  // namespace
}  // namespace ulvas
