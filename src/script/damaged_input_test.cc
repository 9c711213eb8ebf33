// Damaged inputs of every grammar: each must either parse or end with
// ParseError after its report, never crash or fail otherwise.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "script/dparser.h"
#include "script/script_test_support.h"
#include "script/tp2_parser.h"

namespace ulvas {
namespace {

// One action of nearly every form, with a nested comment near the middle so that cuts and changed
// bytes also hit the comment depth count. The count of 17 checked below is 15 top-level actions
// plus the APPENDI and CHAIN2 blocks written inside BEGIN. The text must not contain a closing
// parenthesis directly followed by a double quote, which would end the raw literal.
const char kSampleD[] = R"(// sample
BEGIN ~foo~ 1
IF WEIGHT #1 ~True()~ THEN BEGIN s1 SAY ~Hello~ [HI] = ~More~
  IF ~~ THEN REPLY ~Bye~ DO ~SetGlobal("x","GLOBAL",1)~ GOTO s2
  IF ~~ JOURNAL @3 FLAGS 0x10 EXTERN bar 7
  COPY_TRANS baz 3
END
IF ~~ s2 SAY "quoted ~tilde~" ~female~ [FS] END
  APPENDI w IF ~~ a SAY #12 IF ~~ EXIT END END
  CHAIN2 x entry ~1~ = ~2~ == ~3~ END exitd 9
/* nested /* comment */ */
APPEND z IF ~~ q SAY ~x~ END END
EXTEND_BOTTOM d 3 4 #2 IF ~~ EXIT END
EXTEND_TOP d END
REPLACE y IF ~~ 3 SAY ~r~ END END
REPLACE_SAY a b ~t~
A_S_T dlg 5 ~T~ 6 7
A_T_T dlg 5 ~T~
R_S_T dlg 5 ~T~
SET_WEIGHT dlg 4 #-3
R_A_T dlg ~a~ ~b~
R_T_T dlg ~a~ ~b~
CHAIN3 a lab ~one~ = IF ~c()~ THEN ~two~ == b ~three~ END exitd exitl
INTERJECT d st var == x ~i1~ END ed el
I_C_T d2 st2 var2 == x ~j~ END
)";

// Holds two components, BEGIN @1 and BEGIN ~Second~; the BEGIN words after THEN and ELSE open
// action blocks and are not counted as components.
const char kSampleTp2[] = R"(BACKUP ~bk~ AUTHOR ~me~
AUTO_TRA ~tra/%s~ MENU_STYLE ~1~
ALLOW_MISSING ~a.itm~
LANGUAGE ~English~ ~en~ ~en/setup.tra~
BEGIN @1
COPY ~a.itm~ ~override~ SAY NAME1 ~Sword~ INSERT_BYTES 0x10 4 IF_SIZE_IS 100 IF ~x~
COMPILE ~a.d~ USING ~a.tra~
APPEND_COL ~t.2da~ ~$ a b~ UNLESS ~z~
ADD_KIT ~K~ 2 3 4 5 6 7 8 9 10 11 12 13 ~a $ b~ SAY ~l~ SAY ~m~ SAY ~h~
ACTION_IF NOT FILE_EXISTS ~x~ AND (FILE_SIZE ~y~ 5 OR FILE_CONTAINS ~z~ ~r~) THEN BEGIN
  PRINT ~p~
END ELSE BEGIN FAIL ~f~ END
BEGIN ~Second~ STRING_SET ~Hi~ #3 AT_EXIT ~x~
)";

const char kSampleTra[] = "// tra\n@1 = ~one~ [S1]\n@2 = \"two\" ~female~\n@3 = #5\n";
// Yields one entry, as the first and last lines are line comments to the lexer.
const char kSampleLog[] = "// log\n~a.tp2~ #0 #3\n// Recently Uninstalled: ~b.tp2~ #0 #1\n";

using Parse = std::function<void(std::string)>;

// Runs the parse and checks that it ends normally or with ParseError.
void parse_cleanly(const Parse& parse, std::string text, const std::string& what) {
  try {
    parse(std::move(text));
  } catch (const ParseError&) {
  } catch (const std::exception& e) {
    // Recorded as a failure without throwing, so the remaining variants still run; the text in
    // what tells which variant it was.
    ADD_FAILURE() << what << ": " << e.what();
  }
}

// Tries the sample cut after each byte, from the empty text to the whole sample, then with one
// byte at a time replaced. A sample of 3 bytes gives 4 prefixes and 3 * 12 = 36 replacements.
// Output is captured because nearly every variant may print a report, and the capture must end
// before the next call, since gtest allows one at a time.
void check_damaged_variants(const Parse& parse, const std::string& sample) {
  testing::internal::CaptureStdout();
  for (size_t n = 0; n <= sample.size(); ++n) {
    parse_cleanly(parse, sample.substr(0, n), "prefix of " + std::to_string(n));
  }
  // Delimiters and comment characters open or close something in the wrong place; the NUL byte
  // checks that texts are handled by length, and \xff that a byte above 127 is a valid table
  // index.
  const char replacements[] = {'~', '"', '[', ']', '/', '*', '=', '#', '@', '\0', '\xff', '\n'};
  for (size_t i = 0; i < sample.size(); ++i) {
    for (char r : replacements) {
      // A fresh copy each time, so that exactly one position differs from the sample.
      std::string damaged = sample;
      damaged[i] = r;
      parse_cleanly(parse, damaged, "byte " + std::to_string(i));
    }
  }
  testing::internal::GetCapturedStdout();
}

TEST(DamagedInputTest, DFiles) {
  // The sample itself parses.
  EXPECT_EQ(parse_d_text("s.d", kSampleD).size(), 17u);
  check_damaged_variants([](std::string t) { parse_d_text("s.d", std::move(t)); }, kSampleD);
}

TEST(DamagedInputTest, Tp2Files) {
  EXPECT_EQ(parse_tp2_text("s.tp2", kSampleTp2).components.size(), 2u);
  check_damaged_variants([](std::string t) { parse_tp2_text("s.tp2", std::move(t)); }, kSampleTp2);
}

TEST(DamagedInputTest, TraAndLogFiles) {
  EXPECT_EQ(parse_tra_text("s.tra", kSampleTra).size(), 3u);
  EXPECT_EQ(parse_log_text("s.log", kSampleLog).size(), 1u);
  check_damaged_variants([](std::string t) { parse_tra_text("s.tra", std::move(t)); }, kSampleTra);
  check_damaged_variants([](std::string t) { parse_log_text("s.log", std::move(t)); }, kSampleLog);
}

// Conditions and ACTION_IF blocks nest by recursion: a deep enough input
// once overflowed the stack. Past the nesting limit the parse now ends with
// a report.
TEST(DeepNestingTest, EndsWithAReportInsteadOfOverflowingTheStack) {
  const std::string head = "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ ";
  struct Case {
    std::string text;
    // False means that the parse must end with ParseError and the nesting report.
    bool parses;
  } cases[] = {
      {head + "ACTION_IF " + std::string(100000, '(') + "FILE_EXISTS ~x~", false},
      {head + "ACTION_IF " + [] {
         std::string nots;
         for (int i = 0; i < 100000; ++i) nots += "NOT ";
         return nots;
       }() + "FILE_EXISTS ~x~ THEN BEGIN END", false},
      {head + [] {
         std::string blocks;
         for (int i = 0; i < 100000; ++i) blocks += "ACTION_IF FILE_EXISTS ~x~ THEN BEGIN ";
         return blocks;
       }(), false},
      {head + "ACTION_IF " + std::string(50, '(') + "FILE_EXISTS ~x~" + std::string(50, ')') +
           " THEN BEGIN END",
       true},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    // Stays true unless ParseError arrives; any other exception leaves the loop and fails the
    // test.
    bool parsed = true;
    try {
      parse_tp2_text("deep.tp2", c.text);
    } catch (const ParseError&) {
      parsed = false;
    }
    std::string report = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(parsed, c.parses) << report;
    if (!c.parses) {
      // The deep inputs also lack closing parts or bodies, so the message is checked to make sure
      // that the depth ended the parse and not the missing text.
      EXPECT_NE(report.find("nesting too deep"), std::string::npos) << report;
    }
  }
}

// APPENDI blocks inside APPENDI blocks recurse the same way.
TEST(DeepNestingTest, NestedAppendiBlocksEndWithAReport) {
  // A depth of 1 gives "BEGIN x APPENDI y END ": each APPENDI has its END, while BEGIN needs none.
  auto nested = [](int depth) {
    std::string text = "BEGIN x ";
    for (int i = 0; i < depth; ++i) text += "APPENDI y ";
    for (int i = 0; i < depth; ++i) text += "END ";
    return text;
  };
  // BEGIN counts as one action and each nested APPENDI as another, hence 50 + 1.
  EXPECT_EQ(parse_d_text("deep.d", nested(50)).size(), 51u);
  std::string report = error_report([&] { parse_d_text("deep.d", nested(300000)); });
  // The tab and newline are those that the report puts around its message, so the whole message
  // must match.
  EXPECT_NE(report.find("\tnesting too deep\n"), std::string::npos) << report.substr(0, 300);
}

}  // namespace
}  // namespace ulvas
