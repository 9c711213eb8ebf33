/*
 * Checks the command table through its public lookups. One test walks all rows by id, the others
 * pin chosen words, argument shapes and operator levels. A lookup takes two steps: keyword() finds
 * some row of a word, then in_context() moves to the row of that word that has the wanted context.
 */
#include "tp2/commands.h"

#include <gtest/gtest.h>

namespace ulvas::tp2 {
namespace {

// The walk starts at 1 because id 0 is kNone, which is no row. A word may have several rows, so
// the result of keyword() must pass through in_context() before it can equal the row's own id.
TEST(CommandTable, EveryRowReadsAndItsWordFindsIt) {
  for (int i = 1; i < static_cast<int>(Cmd::kCount); ++i) {
    const CommandInfo& info = command_info(static_cast<Cmd>(i));
    ASSERT_EQ(info.id, static_cast<Cmd>(i));
    ASSERT_FALSE(info.word.empty());
    EXPECT_EQ(in_context(keyword(info.word), info.context), info.id) << info.word;
  }
}

// The lower-case "copy" shows that in_context() must also take kNone and hand it back. STRING_SET
// has a different id in each context, while GET_FILE_ARRAY gives one id in both.
TEST(CommandTable, WordsAreLookedUpByContextAndCase) {
  struct Case {
    const char* word;
    Context context;
    Cmd expected;
  };
  const Case cases[] = {
      {"COPY", Context::kAction, Cmd::kCopy},
      {"copy", Context::kAction, Cmd::kNone},
      {"COPY", Context::kPatch, Cmd::kNone},
      {"STRING_SET", Context::kAction, Cmd::kStringSetAction},
      {"STRING_SET", Context::kPatch, Cmd::kStringSetPatch},
      {"VERSION", Context::kHeader, Cmd::kVersion},
      {"VERSION", Context::kOption, Cmd::kVersionOption},
      {"LAF", Context::kAction, Cmd::kLaunchActionFunction},
      {"LPM", Context::kPatch, Cmd::kLaunchPatchMacro},
      {"EXTEND", Context::kAction, Cmd::kExtendBottom},
      {"I_S_I", Context::kOption, Cmd::kIfSizeIs},
      {"GET_FILE_ARRAY", Context::kPatch, Cmd::kGetFileArray},
      {"GET_FILE_ARRAY", Context::kAction, Cmd::kGetFileArray},
      {"STR_EQ", Context::kOperator, Cmd::kStrEq},
      {"THIS", Context::kValue, Cmd::kThis},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(in_context(keyword(c.word), c.context), c.expected) << c.word;
  }
  // STR_EQ keeps an id of its own, so what ties it to STRING_EQUAL_CASE is the shared operator.
  EXPECT_EQ(command_info(Cmd::kStrEq).op, Op::kStringEqualCase);
}

TEST(CommandTable, ShapesGiveSlotsInOrder) {
  const Shape& read_ascii = command_info(Cmd::kReadAscii).shape;
  // e n [ ELSE s ] [ ( e ) ] [NULL]: e, n, the ELSE value, the length, NULL.
  EXPECT_EQ(read_ascii.slots, 5);
  const Shape& copy = command_info(Cmd::kCopy).shape;
  // [+|-] { s s } P: the choice, the pairs, the patches.
  ASSERT_EQ(copy.slots, 3);
  // An assertion rather than an expectation, since the lines below index the items.
  ASSERT_EQ(copy.items.size(), 3u);
  EXPECT_EQ(copy.items[0].kind, ItemKind::kChoice);
  EXPECT_EQ(copy.items[1].kind, ItemKind::kRepeat);
  EXPECT_EQ(copy.items[1].items.size(), 2u);
  // The pair's second string has slot 1 because slots restart within each entry of a repeat.
  EXPECT_EQ(copy.items[1].items[1].slot, 1);
  EXPECT_EQ(copy.items[2].kind, ItemKind::kPatches);
  EXPECT_EQ(command_info(Cmd::kCopy).options.size(), 6u);
  EXPECT_TRUE(command_info(Cmd::kActionIf).own_rule());
  EXPECT_EQ(command_info(Cmd::kWriteLong).usage(), "WRITE_LONG e e");
}

// The strict comparisons form a chain, so together they also order operators that are not compared
// directly, such as OR below **.
TEST(CommandTable, OperatorLevelsFollowThePrecedenceTable) {
  EXPECT_LT(expression_level(Op::kOr), expression_level(Op::kAnd));
  EXPECT_LT(expression_level(Op::kAnd), expression_level(Op::kBand));
  EXPECT_LT(expression_level(Op::kBand), expression_level(Op::kEq));
  EXPECT_EQ(expression_level(Op::kStringEqual), expression_level(Op::kLt));
  EXPECT_LT(expression_level(Op::kEq), expression_level(Op::kShl));
  EXPECT_LT(expression_level(Op::kShl), expression_level(Op::kAdd));
  EXPECT_LT(expression_level(Op::kAdd), expression_level(Op::kMul));
  EXPECT_LT(expression_level(Op::kMul), expression_level(Op::kPow));
}

}  // namespace
}  // namespace ulvas::tp2
