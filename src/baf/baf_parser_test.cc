/*
 * Tests the lexer and the parser on short texts, without any game tables. The lexer tests call
 * next token by token and compare kind, position and value, or expect kError for malformed text.
 * The parser tests check the tree of a valid script node by node, then the messages for wrong ones
 * and which blocks survive them. As syntax errors are collected in Diagnostics and not thrown,
 * those tests look at the list after parse_baf returns.
 */
#include "baf/baf_parser.h"

#include <gtest/gtest.h>

#include "baf/baf_lexer.h"

namespace ulvas {
namespace {

// A diagnostic marks the test as failed but the tree is still returned, so callers use ASSERT on
// sizes before they index into it.
BafScript parse_ok(std::string_view text) {
  Diagnostics diagnostics;
  BafScript script = parse_baf("p.baf", text, diagnostics);
  EXPECT_EQ(diagnostics, Diagnostics{}) << text;
  return script;
}

TEST(BafLexer, TokensWithTheirPositions) {
  BafLexer lexer("\xEF\xBB\xBFIF // note\n  !See(-3,0x1F,~a \"b\"~,\"c ~d~\") /* x\ny */ [PC.2]#");
  struct Expected {
    BafToken kind;
    int line, column;
    const char* text;
    int64_t number;
  };
  const Expected expected[] = {
      {BafToken::kWord, 1, 1, "IF", 0},        {BafToken::kBang, 2, 3, "", 0},
      {BafToken::kWord, 2, 4, "See", 0},       {BafToken::kLParen, 2, 7, "", 0},
      {BafToken::kNumber, 2, 8, "", -3},       {BafToken::kComma, 2, 10, "", 0},
      {BafToken::kNumber, 2, 11, "", 31},      {BafToken::kComma, 2, 15, "", 0},
      {BafToken::kString, 2, 16, "a \"b\"", 0}, {BafToken::kComma, 2, 23, "", 0},
      {BafToken::kString, 2, 24, "c ~d~", 0},  {BafToken::kRParen, 2, 31, "", 0},
      {BafToken::kLBracket, 3, 6, "", 0},      {BafToken::kWord, 3, 7, "PC", 0},
      {BafToken::kDot, 3, 9, "", 0},           {BafToken::kNumber, 3, 10, "", 2},
      {BafToken::kRBracket, 3, 11, "", 0},     {BafToken::kHash, 3, 12, "", 0},
      {BafToken::kEnd, 3, 13, "", 0},
  };
  for (const Expected& e : expected) {
    BafLexeme lexeme = lexer.next();
    EXPECT_EQ(lexeme.kind, e.kind) << e.line << ":" << e.column;
    EXPECT_EQ(lexeme.position, (BafPosition{e.line, e.column}));
    // Only words and strings carry text; for a number the text is empty and the value is in
    // `number`, so 0x1F is checked as 31.
    EXPECT_EQ(lexeme.text, e.text);
    EXPECT_EQ(lexeme.number, e.number);
  }
}

TEST(BafLexer, MalformedTokensAreErrorTokens) {
  // In order: two strings that never close, an "@" without digits, a word that starts like a
  // number, a "-" without digits, and a value one above the largest of 32 bits.
  for (const char* text : {"\"open", "~open", "@", "12abc", "-", "0x100000000"}) {
    BafLexeme lexeme = BafLexer(text).next();
    EXPECT_EQ(lexeme.kind, BafToken::kError) << text;
    EXPECT_FALSE(lexeme.message.empty());
  }
}

TEST(BafLexer, TranslationReferences) {
  // The references are separated once by a blank and once by a comma, and the last one is
  // 2147483647, the largest value accepted.
  BafLexer lexer("@12 @0,@2147483647");
  for (int64_t number : {12, 0}) {
    BafLexeme lexeme = lexer.next();
    EXPECT_EQ(lexeme.kind, BafToken::kTransRef);
    EXPECT_EQ(lexeme.number, number);
  }
  EXPECT_EQ(lexer.next().kind, BafToken::kComma);
  EXPECT_EQ(lexer.next().number, 2147483647);
  // A letter after the digits, a value one too large, and one that would not fit in 64 bits. The
  // message must quote the whole text, including the digits after the point where the lexer stops
  // adding up the value.
  for (const char* text : {"@12abc", "@2147483648", "@99999999999999999999"}) {
    BafLexeme lexeme = BafLexer(text).next();
    EXPECT_EQ(lexeme.kind, BafToken::kError) << text;
    EXPECT_EQ(lexeme.message, "malformed translation reference [" + std::string(text) + "]");
  }
}

TEST(BafParser, BlocksTriggersResponsesAndTerms) {
  BafScript script = parse_ok(
      "IF\n"
      "  OR(2) !See(NearestEnemyOf([PC.0.ELF])) True()\n"
      "THEN\n"
      "  RESPONSE #40 Attack(LastSeenBy(Myself)) NoAction\n"
      "  RESPONSE #60\n"
      "    ActionOverride(\"Imoen\",MoveToPoint([10.-20]))\n"
      "END\n"
      "if then end\n");
  EXPECT_EQ(script.file, "p.baf");
  ASSERT_EQ(script.blocks.size(), 2u);
  const BafBlock& block = script.blocks[0];
  EXPECT_EQ(block.position, (BafPosition{1, 1}));
  ASSERT_EQ(block.triggers.size(), 3u);
  EXPECT_EQ(block.triggers[0].name, "OR");
  // To the parser OR is a trigger like the others: its count is a plain argument, and the two
  // triggers after it are not grouped under it.
  EXPECT_EQ(block.triggers[0].arguments.at(0).number, 2);
  EXPECT_TRUE(block.triggers[1].negated);
  // A negated trigger begins at its "!", in column 9, and not at its name in column 10.
  EXPECT_EQ(block.triggers[1].position, (BafPosition{2, 9}));
  const BafTerm& object = block.triggers[1].arguments.at(0);
  EXPECT_EQ(object.kind, BafTerm::Kind::kCall);
  EXPECT_EQ(object.text, "NearestEnemyOf");
  EXPECT_EQ(object.position, (BafPosition{2, 14}));
  const BafTerm& filter = object.items.at(0);
  EXPECT_EQ(filter.kind, BafTerm::Kind::kBracket);
  // The 0 in the middle is kept as a part of its own, so ELF is the third part and not the second.
  ASSERT_EQ(filter.items.size(), 3u);
  EXPECT_EQ(filter.items[2].text, "ELF");
  EXPECT_EQ(filter.items[2].position, (BafPosition{2, 35}));
  ASSERT_EQ(block.responses.size(), 2u);
  EXPECT_EQ(block.responses[0].weight, 40);
  EXPECT_EQ(block.responses[0].position, (BafPosition{4, 3}));
  ASSERT_EQ(block.responses[0].actions.size(), 2u);
  EXPECT_EQ(block.responses[0].actions[1].name, "NoAction");
  // An action written without parentheses has an empty list of arguments.
  EXPECT_TRUE(block.responses[0].actions[1].arguments.empty());
  const BafCall& override_call = block.responses[1].actions.at(0);
  EXPECT_EQ(override_call.position, (BafPosition{6, 5}));
  EXPECT_EQ(override_call.arguments.at(0).kind, BafTerm::Kind::kString);
  // The action inside ActionOverride is read as an ordinary term, so it is a BafTerm of kind kCall
  // and not a BafCall.
  EXPECT_EQ(override_call.arguments.at(1).kind, BafTerm::Kind::kCall);
  const BafTerm& point = override_call.arguments[1].items.at(0);
  // The minus sign belongs to the number: after the dot, "-20" is one token.
  EXPECT_EQ(point.items.at(1).number, -20);
  // The second block is in lower case and has no triggers, which the grammar allows.
  EXPECT_TRUE(script.blocks[1].triggers.empty());
}

TEST(BafParser, SyntaxErrorsNameTheLineAndGoOnAtTheNextEnd) {
  Diagnostics diagnostics;
  BafScript script = parse_baf("p.baf",
                               "IF True( THEN END\n"
                               "IF True() THEN RESPONSE #1 Wait(1) END\n"
                               "IF True() THEN RESPONSE 100 END\n"
                               "IF True() THEN RESPONSE #1 Wait(1)\n",
                               diagnostics);
  ASSERT_EQ(script.blocks.size(), 1u);
  ASSERT_EQ(diagnostics.size(), 3u);
  EXPECT_EQ(diagnostic_text(diagnostics[0]),
            "[p.baf] line 1: \")\" expected after the arguments, found [END]");
  EXPECT_EQ(diagnostic_text(diagnostics[1]),
            "[p.baf] line 3: \"#\" expected after RESPONSE, found the number 100");
  EXPECT_EQ(diagnostic_text(diagnostics[2]),
            "[p.baf] line 5: END expected at the end of a block, found the end of the file");
}

TEST(BafParser, OtherSyntaxErrors) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The string that is never closed swallows the rest of its text, END included. For "@" the
  // message of the lexer is passed on as what was found.
  const Case cases[] = {
      {"THEN", "IF expected at the start of a block, found [THEN]"},
      {"IF See([PC.]) THEN END", "a number or a name expected in a bracket, found \"]\""},
      {"IF See(\"x) THEN END", "an argument expected, found a string without its closing quote"},
      {"IF !3 THEN END", "a name expected as a trigger, found the number 3"},
      {"IF True() THEN RESPONSE #x END",
       "a number expected as the weight of a response, found [x]"},
      {"IF See(@) THEN END", "an argument expected, found invalid character [@]"},
  };
  for (const Case& c : cases) {
    Diagnostics diagnostics;
    parse_baf("p.baf", c.text, diagnostics);
    // Stops here if the list is empty, since the next line reads its first element.
    ASSERT_FALSE(diagnostics.empty()) << c.text;
    EXPECT_EQ(diagnostics[0].message, c.message) << c.text;
  }
}

TEST(BafParser, DeepNestingIsAnErrorNotACrash) {
  std::string deep = "IF See(" + std::string(10000, '[') + ") THEN END";
  std::string calls;
  // Each "F(" opens one more level, far beyond the limit of 64, so the parser must give up long
  // before the input ends.
  for (int i = 0; i < 10000; ++i) calls += "F(";
  Diagnostics diagnostics;
  parse_baf("p.baf", "IF See(" + calls + ") THEN END", diagnostics);
  // One error and no more: skipping runs over the remaining "F(" tokens to the END of the block.
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].message, "arguments nested too deep");
}

}  // namespace
}  // namespace ulvas
