/*
 * Checks the script lexer and the integer-text rule against tables of inputs and expected results.
 * The token tables copy each lexeme out of its buffer until kEof, so that a row compares the whole
 * token stream; the error tables run such a loop inside error_report and compare the exact text of
 * the report. The helpers open a fresh InputBuffer for each input, so position and mode never pass
 * from one row to the next. A mode other than kScript has to be set before the first token is
 * read, as lex_all_in does.
 */
#include "script/dlexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/script_test_support.h"

namespace ulvas {
namespace {

// A token as the tests compare it: kind, text payload, number payload.
struct Tok {
  Token token;
  // An owned copy: Lexeme::text is a view into the InputBuffer, which is gone by the time the
  // token lists are compared.
  std::string text;
  // Rows that leave the number out therefore also demand that the lexer gives 0, for instance for
  // a named @NAME.
  int32_t number = 0;
  // Compares all three members, so a stray payload on a constant token fails its row too.
  bool operator==(const Tok&) const = default;
};

// GoogleTest finds this through the argument's namespace and uses it to print mismatching tokens
// readably.
std::ostream& operator<<(std::ostream& os, const Tok& t) {
  return os << token_name(t.token) << "(" << t.text << "," << t.number << ")";
}

Tok S(std::string text) { return {Token::kString, std::move(text)}; }
Tok K(Token token) { return {token, ""}; }

// Every token up to and including the first EOF.
std::vector<Tok> lex_all(std::string text) {
  // No mode is set, so this reads by the kScript rules although the name ends in ".d": the file
  // name does not choose the mode.
  InputBuffer input = open_input("t.d", std::move(text));
  std::vector<Tok> tokens;
  for (;;) {
    Lexeme l = input.next_token();
    tokens.push_back({l.token, std::string(l.text), l.number});
    // The kEof is pushed before the return, so every list ends with exactly one; the table loops
    // append it to their expectations.
    if (l.token == Token::kEof) return tokens;
  }
}

struct TokenCase {
  const char* name;
  std::string input;
  std::vector<Tok> expected;  // EOF is appended
};

TEST(LexerTest, TokenTable) {
  const TokenCase cases[] = {
      {"empty input", "", {}},
      {"blanks only", " \t\r\f\n \n", {}},
      {"equals rows",
       "a=b==c",
       {S("a"), K(Token::kEquals), S("b"), K(Token::kEqualsEquals), S("c")}},
      {"three equals", "===", {K(Token::kEqualsEquals), K(Token::kEquals)}},
      {"parentheses", "( )", {K(Token::kLParen), K(Token::kRParen)}},
      {"double quote inside tildes", "~a\"b~", {S("a\"b")}},
      {"tilde inside double quotes", "\"a~b\"", {S("a~b")}},
      {"empty tildes", "~~", {S("")}},
      {"text over lines", "~one\ntwo~", {S("one\ntwo")}},
      {"no escapes", "~a\\~", {S("a\\")}},
      {"sound", "[HELLO1]", {{Token::kSound, "HELLO1"}}},
      {"sound with tilde", "[a~b]", {{Token::kSound, "a~b"}}},
      {"string ref", "#12", {{Token::kStringRef, "", 12}}},
      {"negative string ref", "#-5", {{Token::kStringRef, "", -5}}},
      {"string ref wraps at 31 bits", "#2147483648", {{Token::kStringRef, "", 0}}},
      {"string ref then word", "#12abc", {{Token::kStringRef, "", 12}, S("abc")}},
      {"trans ref", "@12", {{Token::kTransRef, "", 12}}},
      {"numbers are words", "5 0x1F 0b101", {S("5"), S("0x1F"), S("0b101")}},
      {"word characters", "a-b#c_d 3x", {S("a-b#c_d"), S("3x")}},
      {"keyword and alternative", "IF_SIZE_IS I_S_I", {K(Token::kIfSizeIs), K(Token::kIfSizeIs)}},
      {"keywords are case-sensitive", "if_size_is Begin", {S("if_size_is"), S("Begin")}},
      {"chain words",
       "CHAIN CHAIN2 CHAIN3",
       {K(Token::kChain3), K(Token::kChain2), K(Token::kChain3)}},
      {"keyword prefix is a word", "BEGINS IFX", {S("BEGINS"), S("IFX")}},
      {"nested block comment", "/* a /* b */ c */ x", {S("x")}},
      {"line comment inside block", "/* // */ x", {S("x")}},
      {"block inside line comment", "// /* \nx", {S("x")}},
      {"comment between tokens", "a/**/b", {S("a"), S("b")}},
      {"last line a comment without newline", "x // trailing", {S("x")}},
      {"high bytes inside quotes", "~caf\xe9~", {S("caf\xe9")}},
  };
  for (const TokenCase& c : cases) {
    // The table is const, so the closing kEof goes into a copy.
    std::vector<Tok> expected = c.expected;
    expected.push_back(K(Token::kEof));
    EXPECT_EQ(lex_all(c.input), expected) << c.name;
  }
}

// The 83 words are the 73 keyword tokens, checked by a round trip through token_name, and the ten
// alternative spellings.
TEST(LexerTest, KeywordTableHas83Entries) {
  const char* alternatives[][2] = {
      {"A_S_T", "ADD_STATE_TRIGGER"},
      {"A_T_T", "ADD_TRANS_TRIGGER"},
      {"CHAIN", "CHAIN3"},
      {"EXTEND", "EXTEND_BOTTOM"},
      {"I_C_T", "INTERJECT_COPY_TRANS"},
      {"I_S_I", "IF_SIZE_IS"},
      {"R_A_T", "REPLACE_ACTION_TEXT"},
      {"R_B_B", "REPLACE_BCS_BLOCK"},
      {"R_S_T", "REPLACE_STATE_TRIGGER"},
      {"R_T_T", "REPLACE_TRIGGER_TEXT"},
  };
  int keywords = 0;
  // Relies on the order of the enum: the keywords of every input run without a gap from kActionIf
  // to kNot. A keyword added inside that range is visited here and changes the count below; the
  // D-only ones after kNot are not visited.
  for (int i = static_cast<int>(Token::kActionIf); i < kTokenCount; ++i) {
    Token token = static_cast<Token>(i);
    std::string_view name = token_name(token);
    EXPECT_EQ(keyword_token(name), token) << name;
    ++keywords;
  }
  EXPECT_EQ(keywords, 73);
  for (auto& [word, target] : alternatives) {
    // ASSERT, not EXPECT: the next line dereferences the optional, which must not happen when it
    // is empty.
    ASSERT_TRUE(keyword_token(word).has_value()) << word;
    EXPECT_EQ(token_name(*keyword_token(word)), target) << word;
  }
  // Punctuation and payload tokens are not words.
  for (const char* word : {"EOF", "STRING", "EQUALS", "LPAREN", "CHAIN1", "SAYS", "say"}) {
    EXPECT_FALSE(keyword_token(word).has_value()) << word;
  }
}

TEST(LexerTest, EofRepeats) {
  InputBuffer input = open_input("t.d", "x");
  EXPECT_EQ(input.next_token().token, Token::kString);
  // The first call reaches the end; the two others check that kEof is not given just once.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(input.next_token().token, Token::kEof);
}

// (line, column, last length) after reading all tokens of the input.
struct PositionCase {
  const char* name;
  std::string input;
  // An error report derives its column range from these: from column - last_length to column - 1.
  int line, column, last_length;
};

TEST(LexerTest, PositionKeeping) {
  const PositionCase cases[] = {
      {"first line starts at column 0", "abc", 1, 3, 3},
      {"tab at column 3 moves to 8", "abc\t", 1, 8, 1},
      {"tab at column 8 moves to 16", "abcdefgh\t", 1, 16, 1},
      {"newline", "abc\n", 2, 1, 0},
      {"later line", "a\nbc", 2, 3, 2},
      {"text over three lines", "~a\nbc\ndef~", 3, 5, 4},
      {"sound over two lines", "[a\nb]", 2, 3, 2},
      {"block comment", "/* a\nbc */", 2, 6, 2},
      {"line comment", "x // c\n", 2, 1, 0},
      {"equals equals", "==", 1, 2, 2},
      {"string ref", "#-12", 1, 4, 4},
  };
  for (const PositionCase& c : cases) {
    InputBuffer input = open_input("t.d", c.input);
    // Reaching the end records nothing: after "abc" the column and the length are both still 3.
    while (input.next_token().token != Token::kEof) {
    }
    const InputPosition& p = input.position();
    EXPECT_EQ(p.line, c.line) << c.name;
    EXPECT_EQ(p.column, c.column) << c.name;
    EXPECT_EQ(p.last_length, c.last_length) << c.name;
  }
}

TEST(LexerTest, CurrentTextIncludesDelimiters) {
  InputBuffer input = open_input("t.d", "~ab~ [s] #5 x");
  // The last, empty entry is the match of kEof. Blanks between tokens are never part of the
  // current text.
  for (const char* text : {"~ab~", "[s]", "#5", "x", ""}) {
    input.next_token();
    EXPECT_EQ(input.current_text(), text);
  }
}

// The report of a lexical error, which must end the lexing with ParseError.
std::string lex_error(std::string text) {
  // The lambda moves `text` into the buffer, so it can be run only once.
  return error_report([&] {
    InputBuffer input = open_input("bad.d", std::move(text));
    while (input.next_token().token != Token::kEof) {
    }
  });
}

struct LexErrorCase {
  const char* name;
  std::string input;
  std::string report;
};

TEST(LexerTest, LexicalErrors) {
  // In "foo.d" the word ends at column 3 with length 3, so the range is 3 - 3 = 0 to 3 - 1 = 2. In
  // "a\n  bb$" the newline leads to column 1, the blanks to 3 and "bb" to 5, which gives 3 to 4.
  // An unclosed delimiter is reported as a single invalid character, not as a text running to the
  // end of the input.
  const LexErrorCase cases[] = {
      // The columns describe the text before the invalid character; the
      // Near Text is the character itself.
      {"dot after a word", "foo.d", lexer_report("bad.d", 1, 0, 2, ".", "invalid character [.]")},
      {"underscore starts no word", "a _x",
       lexer_report("bad.d", 1, 1, 1, "_", "invalid character [_]")},
      {"hash before a letter", "a #x",
       lexer_report("bad.d", 1, 1, 1, "#", "invalid character [#]")},
      {"at before minus", "a @-1", lexer_report("bad.d", 1, 1, 1, "@", "invalid character [@]")},
      {"lone slash", "a /", lexer_report("bad.d", 1, 1, 1, "/", "invalid character [/]")},
      {"unterminated tilde", "a ~abc",
       lexer_report("bad.d", 1, 1, 1, "~", "invalid character [~]")},
      {"unterminated quote", "a \"abc",
       lexer_report("bad.d", 1, 1, 1, "\"", "invalid character [\"]")},
      {"unterminated sound", "a [abc",
       lexer_report("bad.d", 1, 1, 1, "[", "invalid character [[]")},
      {"closing bracket", "a ]", lexer_report("bad.d", 1, 1, 1, "]", "invalid character []]")},
      {"high byte", "a \xe9", lexer_report("bad.d", 1, 1, 1, "\xe9", "invalid character [\xe9]")},
      {"on a later line", "a\n  bb$", lexer_report("bad.d", 2, 3, 4, "$", "invalid character [$]")},
      {"after a text over lines", "~a\nbc~;",
       lexer_report("bad.d", 2, 1, 3, ";", "invalid character [;]")},
      {"unterminated comment", "a /* x",
       lexer_report("bad.d", 1, 5, 5, "", "unterminated comment")},
      {"unterminated nested comment", "/* /* */\n",
       lexer_report("bad.d", 2, 1, 0, "", "unterminated comment")},
  };
  for (const LexErrorCase& c : cases) EXPECT_EQ(lex_error(c.input), c.report) << c.name;
}

TEST(LexerTest, NearTextBeforeAnyInput) {
  // With column and length both 0 the range is 0 to -1. The message still names the character
  // although the Near Text has nothing to show.
  EXPECT_EQ(lex_error("$"), lexer_report("bad.d", 1, 0, -1, "???", "invalid character [$]"));
}

// Position and Near Text belong to the buffer, so two inputs can be open at once, and the failure
// of one leaves the other as it was.
TEST(LexerTest, EachInputReportsItsOwnPosition) {
  InputBuffer other = open_input("other.d", "abc\ndef");
  other.next_token();
  other.next_token();
  // The new input fails before recording anything: its report shows its
  // own start, whatever another input has read.
  EXPECT_EQ(lex_error("$"), lexer_report("bad.d", 1, 0, -1, "???", "invalid character [$]"));
  EXPECT_EQ(other.position().line, 2);
  EXPECT_EQ(other.near_text(), "def");
}

struct IntegerCase {
  const char* text;
  // Empty when the text is malformed; a value that is too large is not malformed but wraps.
  std::optional<int32_t> value;
};

TEST(IntegerTextTest, Conversions) {
  // The value is cut to 31 bits and bit 30 is the sign. 4294967295 has all of its low 31 bits set,
  // hence -1; -1073741825 is -(2^30 + 1), and adding 2^31 gives 1073741823. An underscore needs a
  // digit before it, so "1__0_" is 10 but "0x_1" fails. Leading zeros do not mean octal: "007" is
  // 7.
  const IntegerCase cases[] = {
      {"0", 0},
      {"42", 42},
      {"-5", -5},
      {"0x1F", 31},
      {"0X1f", 31},
      {"0o17", 15},
      {"0O17", 15},
      {"0b101", 5},
      {"0B11", 3},
      {"1_000", 1000},
      {"1__0_", 10},
      {"0x_1", std::nullopt},
      {"-0x10", -16},
      {"007", 7},
      {"2147483648", 0},            // 2^31 keeps no bit
      {"1073741824", -1073741824},  // 2^30 is the most negative value
      {"1073741823", 1073741823},
      {"4294967295", -1},
      {"-1073741825", 1073741823},
      {"12abc", std::nullopt},
      {"+5", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"0x", std::nullopt},
      {"_1", std::nullopt},
      {"0b2", std::nullopt},
      {"0o8", std::nullopt},
      {"1.5", std::nullopt},
      {"ten", std::nullopt},
      {" 1", std::nullopt},
      {"--1", std::nullopt},
  };
  for (const IntegerCase& c : cases) EXPECT_EQ(integer_text_value(c.text), c.value) << c.text;
}

// Here 2147483648 keeps its value, where the 31-bit form gives 0, and "-1" wraps to all 32 bits
// set.
TEST(IntegerTextTest, ThirtyTwoBitForm) {
  EXPECT_EQ(integer_text_value_32("4294967295"), 4294967295u);
  EXPECT_EQ(integer_text_value_32("2147483648"), 2147483648u);
  EXPECT_EQ(integer_text_value_32("-1"), 0xFFFFFFFFu);
  EXPECT_EQ(integer_text_value_32("0xDEADBEEF"), 0xDEADBEEFu);
  EXPECT_EQ(integer_text_value_32("0xZ"), std::nullopt);
}

TEST(IntegerTextTest, ParseIntegerTextFails) {
  EXPECT_EQ(parse_integer_text("0x10"), 16);
  try {
    parse_integer_text("12abc");
    // FAIL records the failure and leaves the test, so a call that does not throw cannot pass
    // unnoticed.
    FAIL() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.text(), "Failure(\"Not An Integer\")");
  }
}

TEST(IntegerTextTest, ParseErrorInAnAction) {
  InputBuffer input = open_input("n.tp2", "  12abc");
  // The token has to be read first, because the report describes the last match of `input`, not
  // the string passed in. Two blanks and five characters lead to column 7 with length 5, hence the
  // range 2 to 6.
  input.next_token();
  EXPECT_EQ(error_report([&] { integer_text_or_parse_error(input, "12abc"); }),
            parse_report("n.tp2", 1, 2, 6, "12abc", "Not An Integer"));
}

TEST(ParseErrorTest, IsAParseFailure) {
  ParseError error;
  // The kind lets a handler that catches the base class Failure tell a parse failure from the
  // others.
  EXPECT_EQ(error.kind(), FailureKind::kParseError);
  EXPECT_EQ(error.text(), "Parsing.Parse_error");
}


std::vector<Tok> lex_all_in(LexMode mode, std::string text) {
  InputBuffer input = open_input("t.d", std::move(text));
  // Must come before the first next_token, since the mode affects only the tokens read after it.
  input.set_mode(mode);
  std::vector<Tok> tokens;
  for (;;) {
    Lexeme l = input.next_token();
    tokens.push_back({l.token, std::string(l.text), l.number});
    if (l.token == Token::kEof) return tokens;
  }
}

std::string lex_error_in(LexMode mode, std::string text) {
  // The tokens read before the error are dropped; only the report is compared.
  return error_report([&] { lex_all_in(mode, text); });
}

TEST(LexerTest, DInputTokens) {
  // "++" is one token but "+ +" is two, which the parser needs to tell "++ reply" from "+ ~t~ +
  // reply". I_C_T2 and BRANCH have to stay words, because DParser recognises them by their text to
  // report them as unsupported. A named translation carries its name and the number 0; parse_tra
  // picks the form by whether the text is empty.
  const TokenCase cases[] = {
      {"label with dots", "Hobart.LevelCheck a.b.", {S("Hobart.LevelCheck"), S("a.b.")}},
      {"percent words kept as written",
       "%tutu_var%BRIELB x%y",
       {S("%tutu_var%BRIELB"), S("x%y")}},
      {"plus forms", "+ ++ + +", {K(Token::kPlus), K(Token::kPlusPlus), K(Token::kPlus),
                                 K(Token::kPlus)}},
      {"three pluses", "+++", {K(Token::kPlusPlus), K(Token::kPlus)}},
      {"star", "*~t~", {K(Token::kStar), S("t")}},
      {"plus before a label", "+label", {K(Token::kPlus), S("label")}},
      {"D keywords",
       "SOLVED_JOURNAL UNSOLVED_JOURNAL I_C_T3 INTERJECT_COPY_TRANS3 SAFE IF_FILE_EXISTS",
       {K(Token::kSolvedJournal), K(Token::kUnsolvedJournal), K(Token::kInterjectCopyTrans3),
        K(Token::kInterjectCopyTrans3), K(Token::kSafe), K(Token::kIfFileExists)}},
      {"D keywords are case-sensitive", "safe Safe", {S("safe"), S("Safe")}},
      {"unsupported words are words", "I_C_T2 BRANCH", {S("I_C_T2"), S("BRANCH")}},
      {"named translation", "@dmwwresponse @A_1", {{Token::kTransRef, "dmwwresponse"},
                                                   {Token::kTransRef, "A_1"}}},
      {"numbered translation", "@12", {{Token::kTransRef, "", 12}}},
      {"underscore starts a word", "_JAHEIP _a.b%c _", {S("_JAHEIP"), S("_a.b%c"), S("_")}},
  };
  for (const TokenCase& c : cases) {
    std::vector<Tok> expected = c.expected;
    expected.push_back(K(Token::kEof));
    EXPECT_EQ(lex_all_in(LexMode::kD, c.input), expected) << c.name;
  }
}

TEST(LexerTest, TraInputTokens) {
  // SAFE is a keyword in D input only, so here it is a plain string. Between percent signs the
  // other delimiters are ordinary characters, and "%%" is an empty text, not an error.
  const TokenCase cases[] = {
      {"negative number", "@-1000", {{Token::kTransRef, "", -1000}}},
      {"name", "@ARBGX2", {{Token::kTransRef, "ARBGX2"}}},
      // Words and keywords stay as in every other input.
      {"plain words", "SAFE a-b", {S("SAFE"), S("a-b")}},
      {"percent text", "%Dradeel's Recipe: ~1~ \"2\" [3]%", {S("Dradeel's Recipe: ~1~ \"2\" [3]")}},
      {"percent text over lines", "%a\nb% %%", {S("a\nb"), S("")}},
      {"percent inside tildes", "~50%~", {S("50%")}},
  };
  for (const TokenCase& c : cases) {
    std::vector<Tok> expected = c.expected;
    expected.push_back(K(Token::kEof));
    EXPECT_EQ(lex_all_in(LexMode::kTra, c.input), expected) << c.name;
  }
}

// A byte-order mark at the very start of any input is skipped without a
// column; anywhere else its bytes are invalid characters.
TEST(LexerTest, ByteOrderMarkAtTheStartIsSkipped) {
  const std::string mark = "\xEF\xBB\xBF";
  for (LexMode mode : {LexMode::kScript, LexMode::kD, LexMode::kTra}) {
    EXPECT_EQ(lex_all_in(mode, mark + "BEGIN ~x~"),
              (std::vector<Tok>{K(Token::kBegin), S("x"), K(Token::kEof)}));
    InputBuffer input = open_input("t.d", mark + "abc");
    input.set_mode(mode);
    input.next_token();
    // Only "abc" counts; the three bytes of the mark would otherwise make this 6.
    EXPECT_EQ(input.position().column, 3);
    EXPECT_EQ(input.current_text(), "abc");
  }
  // An input that holds nothing but the mark behaves like an empty one.
  EXPECT_EQ(lex_all_in(LexMode::kD, mark), (std::vector<Tok>{K(Token::kEof)}));
  EXPECT_EQ(lex_error(mark + "$"), lexer_report("bad.d", 1, 0, -1, "???", "invalid character [$]"));
  // Away from the start the mark has no meaning as a whole, and lexing stops at its first byte.
  EXPECT_EQ(lex_error("a " + mark),
            lexer_report("bad.d", 1, 1, 1, "\xEF", "invalid character [\xEF]"));
  // Only the whole mark is skipped.
  EXPECT_EQ(lex_error("\xEF\xBB" "a"),
            lexer_report("bad.d", 1, 0, -1, "???", "invalid character [\xEF]"));
}

// What each input still refuses: the additions of one input are invalid
// characters in the others.
TEST(LexerTest, ModeErrors) {
  struct Case {
    const char* name;
    LexMode mode;
    std::string input;
    // The refused character, expected both as the Near Text and inside the message.
    std::string near;
  };
  const Case cases[] = {
      {"dot starts no D word", LexMode::kD, "a .b", "."},
      {"underscore starts no TRA word", LexMode::kTra, "a _b", "_"},
      {"unclosed percent in TRA", LexMode::kTra, "a %b", "%"},
      {"minus starts no D word", LexMode::kD, "a -b", "-"},
      {"at minus in D", LexMode::kD, "a @-1", "@"},
      {"at underscore in D", LexMode::kD, "a @_x", "@"},
      {"dot in TRA", LexMode::kTra, "a .", "."},
      {"plus in TRA", LexMode::kTra, "a +", "+"},
      {"plus in TP2", LexMode::kScript, "a +", "+"},
      {"star in TP2", LexMode::kScript, "a *", "*"},
      {"percent in TP2", LexMode::kScript, "a %x%", "%"},
      {"named translation in TP2", LexMode::kScript, "a @x", "@"},
      {"negative translation in TP2", LexMode::kScript, "a @-1", "@"},
  };
  for (const Case& c : cases) {
    // One column range serves all rows because each input begins with "a ": the word and the blank
    // lead to column 2 with last length 1, hence 1 to 1. A new row has to keep that beginning.
    EXPECT_EQ(lex_error_in(c.mode, c.input),
              lexer_report("t.d", 1, 1, 1, c.near, "invalid character [" + c.near + "]"))
        << c.name;
  }
  // The D-only keywords are words elsewhere.
  EXPECT_EQ(lex_all_in(LexMode::kScript, "SAFE APPEND_EARLY"),
            (std::vector<Tok>{S("SAFE"), S("APPEND_EARLY"), K(Token::kEof)}));
}

}  // namespace
}  // namespace ulvas
