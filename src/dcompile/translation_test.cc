/*
 * Checks how text expressions become string numbers, using small in-memory string tables instead
 * of a loaded game. A typical test builds a context with context_with, fills the current
 * translation table, then resolves, displays or reports expressions and compares the numbers and
 * printed text. The context and the translations share one assumption: the next new number equals
 * the size of the male table, so the context has to be built before anything is resolved. Failure
 * tests capture stdout as well as the exception, because the error line is printed separately from
 * what is thrown.
 */
#include "dcompile/translation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/failure.h"
#include "support/platform.h"

namespace ulvas {
namespace {

// The female pair copies the male pair, so with a female table present such a literal matches only
// where both tables hold this text and sound.
LocalString literal(std::string text, std::string sound = "") {
  return LocalString{text, sound, text, sound};
}

StringEntry entry(std::string text, std::string sound = "") {
  StringEntry e;
  e.text = std::move(text);
  e.sound = std::move(sound);
  return e;
}

// Rewinds first because the stream has just been written: its position is at the end, and C
// requires repositioning between writing and reading. The stream stays open, so the caller closes
// it.
std::string read_all(std::FILE* file) {
  std::rewind(file);
  std::string out;
  char buffer[256];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, n);
  return out;
}

// GoogleTest constructs a new fixture for each test, so translations_ starts with one empty table
// and no reserved strings.
class TranslationTest : public ::testing::Test {
 protected:
  // A context holding the given male (and optional female) entries, indexed.
  GameContext context_with(std::vector<StringEntry> male,
                           std::optional<std::vector<StringEntry>> female = std::nullopt) {
    GameContext context;
    context.male_table = std::move(male);
    context.female_table = std::move(female);
    // Entries are numbered from 0, so four male entries occupy 0 to 3 and the first new string
    // takes 4.
    translations_.strings().set_next_number(static_cast<int32_t>(context.male_table.size()));
    return context;
  }

  Translations translations_;
};

TEST_F(TranslationTest, LaterDefinitionHidesEarlierButIterationSeesBoth) {
  TranslationTable table;
  table.add(5, literal("first"));
  table.add(7, StringRef{3});
  table.add(5, literal("second"));
  ASSERT_NE(table.find(5), nullptr);
  EXPECT_EQ(*table.find(5), Lse(literal("second")));
  EXPECT_EQ(*table.find(7), Lse(StringRef{3}));
  EXPECT_EQ(table.find(6), nullptr);
  // The hidden definition of 5 still counts: three were added, though only two numbers can be
  // found.
  ASSERT_EQ(table.definitions().size(), 3u);
  EXPECT_EQ(table.definitions()[0].first, 5);
  EXPECT_EQ(table.definitions()[0].second, Lse(literal("first")));
  EXPECT_EQ(table.definitions()[2].second, Lse(literal("second")));
}

TEST_F(TranslationTest, PushHidesTranslationsUntilPop) {
  translations_.add({{1, literal("outer")}});
  translations_.push();
  EXPECT_EQ(translations_.depth(), 2u);
  // Lookup does not fall back to the table below, so the outer @1 is invisible until the pop.
  EXPECT_EQ(translations_.current().find(1), nullptr);
  translations_.add({{1, literal("inner")}});
  EXPECT_EQ(*translations_.current().find(1), Lse(literal("inner")));
  translations_.pop();
  EXPECT_EQ(*translations_.current().find(1), Lse(literal("outer")));
  // Popping the last table still leaves a current, empty one.
  translations_.pop();
  EXPECT_EQ(translations_.depth(), 1u);
  // Size 0 shows that the last pop discarded the outer definition and did not simply leave the
  // table in place.
  EXPECT_EQ(translations_.current().size(), 0u);
}

struct LiteralCase {
  const char* name;
  LocalString text;
  int32_t expected;  // -1: a new reservation (the next number, 4)
};

TEST_F(TranslationTest, LiteralsReuseOnlyEntriesEqualInEveryText) {
  GameContext context = context_with(
      {entry("Hello", "SND"), entry("Hello"), entry("Bye"), entry("Hello")},
      std::vector<StringEntry>{entry("Hello", "SND"), entry("Hallo"), entry("Bye"),
                               entry("Hello")});
  // Plain "Hello" equals male entries 1 and 3, and the highest, 3, wins because its female text
  // agrees. With female "Hallo", entry 3 is rejected on the female side and the search goes on
  // down to 1.
  const LiteralCase cases[] = {
      {"same text and sound", literal("Hello", "SND"), 0},
      {"highest of two equal entries", literal("Hello"), 3},
      {"other sound", literal("Hello", "OTHER"), -1},
      {"case differs", literal("hello"), -1},
      {"female text matches the female table", LocalString{"Bye", "", "Bye", ""}, 2},
      {"female text differs from the female table", LocalString{"Bye", "", "Tschau", ""}, -1},
      {"highest candidate's female differs", LocalString{"Hello", "", "Hallo", ""}, 1},
  };
  for (const LiteralCase& c : cases) {
    // A string reserved by one case would shift the number and the count seen by the next, so each
    // starts afresh. That also resets the next number to 0, hence the line below.
    translations_ = Translations();
    translations_.strings().set_next_number(4);
    int32_t got = resolve_to_number(translations_, context, c.text);
    EXPECT_EQ(got, c.expected < 0 ? 4 : c.expected) << c.name;
    // The count tells reuse from reservation: a reused entry must leave the new strings empty.
    EXPECT_EQ(translations_.strings().size(), c.expected < 0 ? 1u : 0u) << c.name;
  }
}

TEST_F(TranslationTest, FemaleTableShorterThanMaleDoesNotMatchBeyondItsEnd) {
  GameContext context = context_with({entry("A"), entry("B")}, std::vector<StringEntry>{entry("A")});
  EXPECT_EQ(resolve_to_number(translations_, context, literal("A")), 0);
  // "B" is male entry 1, but the female table ends after entry 0, so nothing can confirm the
  // female text and a new number, 2, is reserved.
  EXPECT_EQ(resolve_to_number(translations_, context, literal("B")), 2);
}

TEST_F(TranslationTest, NewLiteralsReserveConsecutiveNumbersOncePerDistinctText) {
  std::vector<StringEntry> male(1000, entry("old"));
  GameContext context = context_with(male);
  EXPECT_EQ(resolve_lse(translations_, context, literal("new one")), Lse(StringRef{1000}));
  EXPECT_EQ(resolve_lse(translations_, context, literal("new two")), Lse(StringRef{1001}));
  // Repeating a text returns its earlier reservation and does not advance the counter, which is
  // why three distinct texts end at 1003.
  EXPECT_EQ(resolve_lse(translations_, context, literal("new one")), Lse(StringRef{1000}));
  // Differing only in the female text makes another string.
  EXPECT_EQ(resolve_lse(translations_, context, LocalString{"new one", "", "neu", ""}), Lse(StringRef{1002}));
  EXPECT_EQ(translations_.strings().next_number(), 1003);
  const auto& entries = translations_.strings().entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], (StringsToAdd::Entry{literal("new one"), 1000}));
  EXPECT_EQ(entries[1], (StringsToAdd::Entry{literal("new two"), 1001}));
  EXPECT_EQ(entries[2].first.female_text, "neu");
  // Resolution never changes the string table itself.
  EXPECT_EQ(context.male_table.size(), 1000u);
}

TEST_F(TranslationTest, StringRefIsKeptEvenOutsideTheTable) {
  GameContext context = context_with({entry("x")});
  // A reference is passed through without a range check: the table holds only entry 0, yet 99
  // comes back unchanged.
  EXPECT_EQ(resolve_lse(translations_, context, StringRef{99}), Lse(StringRef{99}));
  EXPECT_EQ(resolve_optional_lse(translations_, context, std::nullopt), std::nullopt);
  EXPECT_EQ(resolve_optional_lse(translations_, context, Lse(literal("x"))), std::optional<Lse>(StringRef{0}));
}

TEST_F(TranslationTest, TranslationNumbersFollowTheirDefinitions) {
  GameContext context = context_with({entry("known")});
  // @1 is defined twice. The later definition leads through @3 to 77, whereas the earlier one
  // would have led through @2 to entry 0.
  translations_.add({{1, TransRef{2}}, {2, literal("known")}, {3, StringRef{77}},
                    {4, literal("fresh")}, {1, TransRef{3}}});
  EXPECT_EQ(resolve_lse(translations_, context, TransRef{2}), Lse(StringRef{0}));
  EXPECT_EQ(resolve_lse(translations_, context, TransRef{1}), Lse(StringRef{77}));  // the later definition
  EXPECT_EQ(resolve_lse(translations_, context, TransRef{4}), Lse(StringRef{1}));
}

TEST_F(TranslationTest, MissingTranslationReportsAndFailsNotFound) {
  GameContext context = context_with({});
  // @1 exists but points at an undefined @9, so the message must name 9, the number that is
  // missing, not the one asked for.
  translations_.add({{1, TransRef{9}}});
  ::testing::internal::CaptureStdout();
  try {
    resolve_lse(translations_, context, TransRef{1});
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::kNotFound);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ERROR: No translation provided for @9\n");
}

TEST_F(TranslationTest, CircularTranslationsEndWithAnError) {
  GameContext context = context_with({});
  // Two shapes of circle: a ring of three, entered below at two different points, and @8, which
  // refers directly to itself.
  translations_.add({{1, TransRef{2}}, {2, TransRef{3}}, {3, TransRef{1}}, {8, TransRef{8}}});
  for (int32_t start : {1, 3, 8}) {
    ::testing::internal::CaptureStdout();
    try {
      resolve_lse(translations_, context, TransRef{start});
      ADD_FAILURE() << "no failure for @" << start;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::kFailure);
      EXPECT_NE(failure.message().find("circular translation"), std::string::npos);
    }
    std::string out = ::testing::internal::GetCapturedStdout();
    // rfind with position 0 matches only at the start, so this tests for a prefix.
    EXPECT_EQ(out.rfind("ERROR: translation @", 0), 0u) << out;
    EXPECT_NE(out.find("leads back to itself"), std::string::npos) << out;
  }
  ::testing::internal::CaptureStdout();
  // Display follows the same chains as resolution and must also stop on a circle. Its output is
  // captured only to be discarded.
  EXPECT_THROW(display_text(translations_, context, TransRef{2}), Failure);
  ::testing::internal::GetCapturedStdout();
  // No number may be reserved by a resolution that failed.
  EXPECT_TRUE(translations_.strings().empty());
}

TEST_F(TranslationTest, DisplayText) {
  GameContext context = context_with({entry("Hello", "ABC"), entry("Plain")});
  translations_.add({{1, StringRef{1}}, {2, TransRef{1}}, {3, literal("lit", "SND")}});
  EXPECT_EQ(display_text(translations_, context, StringRef{0}), "~Hello~ [ABC]");
  // An index past the table gives a placeholder text, not a failure, unlike a missing translation.
  EXPECT_EQ(display_text(translations_, context, StringRef{2}), "<Invalid Strref 2>");
  // A literal shows its bare male text, without the tildes and bracketed sound that a table entry
  // gets.
  EXPECT_EQ(display_text(translations_, context, LocalString{"male", "S", "female", ""}), "male");
  EXPECT_EQ(display_text(translations_, context, TransRef{2}), "~Plain~");
  EXPECT_EQ(display_text(translations_, context, TransRef{3}), "lit");
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(display_text(translations_, context, TransRef{4}), Failure);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ERROR: No translation provided for @4\n");
  EXPECT_TRUE(translations_.strings().empty());
}

TEST_F(TranslationTest, TestTranslationsReportsExistingStringsOfEveryDefinition) {
  GameContext context = context_with({entry("a"), entry("b"), entry("c")});
  translations_.add({{5, literal("b")}, {6, literal("new")}, {5, StringRef{2}}, {7, StringRef{40}},
                    {8, TransRef{5}}});
  std::FILE* out = test_platform::open_temporary_stream();
  ASSERT_NE(out, nullptr);
  test_translations(out, translations_, context);
  // Both definitions of @5 are reported, each with its own value, while @8 looks 5 up and gets the
  // later one, 2. @6 becomes new string 3 and @7 refers to 40, both outside the three existing
  // entries, so neither is printed.
  EXPECT_EQ(read_all(out), "@5 is #1\n@5 is #2\n@8 is #2\n");
  std::fclose(out);
  // The untranslated literal was reserved as a side effect.
  ASSERT_EQ(translations_.strings().size(), 1u);
  EXPECT_EQ(translations_.strings().entries()[0], (StringsToAdd::Entry{literal("new"), 3}));
}

// Named entries live beside numbered ones: a later definition of a name
// hides the earlier one, a number may lead to a name, and the reports give
// the name as it is written.
TEST_F(TranslationTest, NamedEntriesBesideNumberedOnes) {
  GameContext context = context_with({entry("a"), entry("b"), entry("c")});
  // The reference carries a name, so it is looked up as "Gate" and its number 0 plays no part. @1
  // therefore ends at the later Gate, entry 2.
  translations_.add({{1, TransRef{0, "Gate"}},
                     TraEntry::named("Gate", literal("b")),
                     TraEntry::named("Gate", StringRef{2}),
                     {-5, literal("a")}});
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  test_translations(out, translations_, context);
  EXPECT_EQ(read_all(out), "@1 is #2\n@Gate is #1\n@Gate is #2\n@-5 is #0\n");
  std::fclose(out);
  EXPECT_EQ(display_text(translations_, context, TransRef{0, "Gate"}), "~c~");

  // Names are case-sensitive; a missing one and a circle are reported with
  // their names.
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(resolve_to_number(translations_, context, TransRef{0, "gate"}), Failure);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "ERROR: No translation provided for @gate\n");
  // The circle passes from a number to a name and back, so detection has to cover both kinds of
  // key.
  translations_.add({TraEntry::named("Loop", TransRef{7}), {7, TransRef{0, "Loop"}}});
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(resolve_to_number(translations_, context, TransRef{7}), Failure);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "ERROR: translation @7 leads back to itself: @7 -> @Loop -> @7\n");
}

TEST_F(TranslationTest, TestTranslationsStopsAtAMissingTranslation) {
  GameContext context = context_with({entry("a")});
  translations_.add({{1, StringRef{0}}, {2, TransRef{3}}, {4, StringRef{0}}});
  std::FILE* out = test_platform::open_temporary_stream();
  ASSERT_NE(out, nullptr);
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(test_translations(out, translations_, context), Failure);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ERROR: No translation provided for @3\n");
  // Definitions are handled in order: the line for @1 is already written when @2 fails, and @4 is
  // not reached although it is valid.
  EXPECT_EQ(read_all(out), "@1 is #0\n");
  std::fclose(out);
}

}  // namespace
}  // namespace ulvas
