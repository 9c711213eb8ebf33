/*
 * Checks reads_as_older_d from two sides. A table of short D texts pins down the answer and the
 * silence on standard output, and a second test checks that the input's position survives the
 * call.
 */
#include "script/older_d.h"

#include <gtest/gtest.h>

#include <string>

namespace ulvas {
namespace {

// The mode is set and the mark taken before any token is read, so the whole text is judged as D.
bool older(std::string text) {
  InputBuffer input = open_input("t.d", std::move(text));
  input.set_mode(LexMode::kD);
  return reads_as_older_d(input, input.mark());
}

TEST(OlderDTest, TellsFilesOfTheOlderLanguage) {
  struct Case {
    const char* name;
    const char* text;
    bool older;
  };
  // In the second row each D-only word fills a slot where a string fits: SOLVED_JOURNAL is the
  // female text of ~x~, and COPY_TRANS takes the next two words as its names. The two rows with
  // dots differ only in quoting, which decides the answer.
  const Case cases[] = {
      {"empty file", "", true},
      {"D-only words as names",
       "BEGIN SAFE IF ~~ THEN BEGIN IF_FILE_EXISTS SAY ~x~ SOLVED_JOURNAL "
       "IF ~~ THEN JOURNAL ~j~ GOTO I_C_T3 COPY_TRANS COPY_TRANS_LATE ALTER_TRANS END",
       true},
      {"every action", R"(
        BEGIN d 1 IF WEIGHT #1 ~~ s SAY #1 = @2 IF ~~ REPLY ~r~ [S] ~f~ DO ~a~ FLAGS 1 EXIT END
        APPEND d IF ~~ t SAY ~x~ END APPENDI e IF ~~ u SAY ~y~ END END
          CHAIN2 e v ~a~ == ~b~ = ~c~ END d s END
        EXTEND_TOP d s t #1 IF ~~ EXTERN e u END  EXTEND_BOTTOM d s END
        REPLACE d END  REPLACE_SAY d s ~n~  R_S_T d s ~t~ x  A_T_T d s ~t~  A_S_T d s ~t~
        SET_WEIGHT d s #2  R_T_T d ~a~ ~b~  R_A_T d ~a~ ~b~
        CHAIN d w IF ~c~ THEN ~a~ = ~b~ == e ~c~ END d s
        INTERJECT d s v == e ~x~ END d s  I_C_T d s v == e ~x~ END)",
       true},
      {"a D-only keyword as one", "I_C_T3 d s v == e ~x~ END", false},
      {"short transition", "BEGIN d IF ~~ s SAY ~x~ ++ ~r~ EXIT END", false},
      {"short transition without reply", "BEGIN d IF ~~ s SAY ~x~ * EXIT END", false},
      {"word with a dot", "BEGIN d IF ~~ a.b SAY ~x~ END", false},
      {"word with a percent", "BEGIN %d% IF ~~ s SAY ~x~ END", false},
      {"dot inside quotes", "BEGIN ~a.b~ IF ~~ s SAY ~x.%~ END", true},
      {"named translation", "BEGIN d IF ~~ s SAY @name END", false},
      {"chain entry trigger", "CHAIN IF ~t~ THEN d s ~x~ END d s", false},
      {"chain EXIT", "CHAIN d s ~x~ EXIT", false},
      {"chain condition without THEN", "CHAIN d s IF ~c~ ~x~ END d s", false},
      {"DO after a chain text", "CHAIN d s ~x~ DO ~a~ END d s", false},
      {"syntax error", "BEGIN d IF", false},
      {"lexical error", "BEGIN d ; IF", false},
  };
  for (const Case& c : cases) {
    // Captured anew for each row, so that stray output is reported under that row's name.
    testing::internal::CaptureStdout();
    bool result = older(c.text);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
    EXPECT_EQ(result, c.older) << c.name;
  }
}

TEST(OlderDTest, LeavesTheInputWhereItWas) {
  InputBuffer input = open_input("t.d", "BEGIN d\nIF ~~ s SAY ~x~ IF ~~ EXIT END");
  input.set_mode(LexMode::kD);
  // Taken before BEGIN, while the call below is made with the input standing after "d".
  InputBuffer::Mark start = input.mark();
  ASSERT_EQ(input.next_token().token, Token::kBegin);
  ASSERT_EQ(input.next_token().text, "d");
  // True only if the reading starts at the mark: the rest after "d" begins with IF, which starts
  // no action.
  EXPECT_TRUE(reads_as_older_d(input, start));
  EXPECT_EQ(input.current_text(), "d");
  EXPECT_EQ(input.position().line, 1);
  EXPECT_EQ(input.position().column, 7);
  // The next token must be the one after "d", neither BEGIN again nor the end of the input.
  EXPECT_EQ(input.next_token().token, Token::kIf);
  EXPECT_EQ(input.position().line, 2);
}

}  // namespace
}  // namespace ulvas
