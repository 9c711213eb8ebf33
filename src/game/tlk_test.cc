/*
 * Builds small TLK images, patches chosen bytes in place, and checks what the reader reports, what
 * the table then holds and which bytes the writer gives back. Images come from the game_builder
 * helper tlk_image, so the writer is compared with a second encoder and not just with its own
 * reader. The matching tests search through a separately built TextIndex, which yields candidates
 * by text while the tables decide whether they match. The last tests feed in randomly damaged
 * images and compare two ways of building the index.
 */
#include "game/tlk.h"

#include <gtest/gtest.h>

#include <random>

#include "base/failure.h"
#include "base/util.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

using ulvas::testing::capture_run;
using ulvas::testing::capture_stdout;
using ulvas::testing::CapturedRun;
using ulvas::testing::read_file_or_empty;
using ulvas::testing::TempDir;
using ulvas::testing::tlk_image;

// The default flags of 7 equal those make_entry_pair gives to new entries, so EntryPair can
// compare against this helper directly.
StringEntry entry(std::string text, std::string sound = "", uint16_t flags = 7,
                  int32_t volume = 0, int32_t pitch = 0) {
  return StringEntry{flags, std::move(sound), volume, pitch, std::move(text)};
}

// The table is assigned inside the lambda because capture_stdout returns the printed text. The
// random damage test relies on a Failure from the parser passing through here to its own handler.
StringTable parse_quietly(const std::string& bytes) {
  StringTable table;
  capture_stdout([&] { table = parse_string_table("t.tlk", bytes); });
  return table;
}

// Overwrites four bytes, low byte first, without growing the image: the caller must keep at + 3
// inside it. A negative value comes out in two's complement, so -4 is written as fc ff ff ff.
void put_i32(std::string& image, size_t at, int32_t value) {
  for (int i = 0; i < 4; ++i) image[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

TEST(StringTableFile, ReadsEveryField) {
  // The values probe the edges of each field: a negative volume, a pitch too large for 16 bits, a
  // sound that fills all 8 bytes and so has no NUL padding, and a text holding a NUL. That text
  // needs the explicit length 6, or the string would end at "bin".
  const StringTable entries{entry("Hello", "ABC", 3, -5, 70000),
                            entry(std::string("bin\0\xff~", 6), "EIGHTCHR", 0, 1, 2),
                            entry("", "", 1)};
  StringTable table;
  EXPECT_EQ(capture_stdout([&] { table = parse_string_table("x/d.tlk", tlk_image(entries)); }),
            "[x/d.tlk] 3 string entries\n");
  EXPECT_EQ(table, entries);
}

TEST(StringTableFile, WritesTheExactImage) {
  const StringTable entries{entry("Hello", "ABC", 3, -5, 70000), entry(""),
                            entry("World", "LONGSOUND")};
  const std::string image = string_table_image(entries);
  StringTable cut = entries;
  cut.set(2, entry("World", "LONGSOUN"));  // the sound field holds 8 bytes
  EXPECT_EQ(image, tlk_image(cut));
  // Bytes 8 and 9 are the language field, which the writer sets to 0.
  EXPECT_EQ(image.substr(8, 2), std::string(2, '\0'));
  EXPECT_EQ(parse_quietly(image), cut);
}

TEST(StringTableFile, EmptyTableIsEighteenBytes) {
  const std::string image = string_table_image({});
  // 8 signature bytes, 2 for the language, 4 for the count and 4 for the text offset make 18. The
  // offset is 0x12 = 18 because with no records the texts would start right after the header. The
  // length is passed since the literal contains NULs.
  EXPECT_EQ(image, std::string("TLK V1  \0\0\0\0\0\0\x12\0\0\0", 18));
  EXPECT_TRUE(parse_quietly(image).empty());
}

TEST(StringTableFile, RewritingPacksSharedAndScatteredTexts) {
  // Two entries share their text bytes, a third lies after a gap, and the
  // language field is not zero.
  std::string image = tlk_image({entry("abcdef"), entry("xyz"), entry("Q")});
  // The rewritten file is expected to have 0 here again, as a table does not carry the language
  // along.
  image[8] = 5;
  // Records start at 18 and take 26 bytes each, so these are 44 and 70; within a record the text
  // offset is at 18 and the length at 22.
  const size_t second = 18 + 26, third = 18 + 52;
  put_i32(image, second + 18, 2);  // "cde" inside "abcdef"
  put_i32(image, second + 22, 3);
  image += "GAP-Z";
  // The original texts fill offsets 0 to 9 and "GAP-" fills 10 to 13, which puts Z at 14. The
  // record's length is still the 1 of "Q".
  put_i32(image, third + 18, static_cast<int32_t>(6 + 3 + 1 + 4));  // the Z after the gap
  StringTable table = parse_quietly(image);
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[1].text, "cde");
  EXPECT_EQ(table[2].text, "Z");
  EXPECT_EQ(string_table_image(table), tlk_image({entry("abcdef"), entry("cde"), entry("Z")}));
}

TEST(StringTableFile, TextOutsideTheFileIsReportedAndEmptied) {
  std::string image = tlk_image({entry("ok"), entry("lost"), entry("neg")});
  const int64_t size = static_cast<int64_t>(image.size());
  put_i32(image, 18 + 26 + 18, 1000);  // text offset past the end
  put_i32(image, 18 + 52 + 22, -4);    // negative length
  StringTable table;
  std::string output = capture_stdout([&] { table = parse_string_table("bad.tlk", image); });
  // Data starts at 96 and the texts take 2 + 4 + 3 bytes, so the file size is 105. Entry 1 would
  // start at 1096, past the end. Entry 2 has the valid offset 6 but length -4. Both are reported
  // in entry order, before the closing count line.
  const int64_t data = 18 + 26 * 3;
  EXPECT_EQ(output, "[bad.tlk] error with string entry 1: " + std::to_string(data) +
                        " + 1000 4 " + std::to_string(size) +
                        "\n[bad.tlk] error with string entry 2: " + std::to_string(data) +
                        " + 6 -4 " + std::to_string(size) + "\n[bad.tlk] 3 string entries\n");
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0].text, "ok");
  EXPECT_EQ(table[1].text, "");
  EXPECT_EQ(table[2].text, "");
  // Rewritten with length 0 at the running offset.
  EXPECT_EQ(string_table_image(table), tlk_image({entry("ok"), entry(""), entry("")}));
  // Such a table is known not to be written back as read, until the
  // entries are replaced.
  EXPECT_EQ(table.unreadable_entries(), (std::vector<size_t>{1, 2}));
  table.set(2, entry("new"));
  // Only image entries that have not been replaced are listed, so setting entry 2 removes it while
  // entry 1 stays.
  EXPECT_EQ(table.unreadable_entries(), std::vector<size_t>{1});
  StringTable whole;
  capture_stdout([&] { whole = parse_string_table("ok.tlk", tlk_image({entry("a"), entry("")})); });
  // A text recorded with length 0 counts as readable, unlike one that reads as empty because its
  // bytes lie outside the file.
  EXPECT_EQ(whole.unreadable_entries(), std::vector<size_t>{});
}

TEST(StringTableFile, WrongSignatureFailsSilently) {
  // A signature one byte short, a different version and an empty input. The signature is checked
  // outside reporting_failure, so the error line expected for damaged headers does not appear
  // here.
  for (std::string bytes : {std::string("TLK V1 "), std::string("TLK V2  ") + std::string(10, '\0'),
                            std::string()}) {
    CapturedRun run = capture_run([&] { parse_string_table("t.tlk", bytes); });
    EXPECT_EQ(run.failure, "Failure(\"not a valid TLK file (wrong sig)\")");
    EXPECT_EQ(run.output, "");
  }
}

TEST(StringTableFile, DamagedHeaderOrTableIsReportedAndFails) {
  const std::string good = tlk_image({entry("one"), entry("two")});
  // The cut keeps 64 bytes, while the second record runs from 44 to 70.
  std::string negative = good, huge = good, cut_record = good.substr(0, 18 + 26 + 20);
  put_i32(negative, 10, -1);
  // The table size is computed in 64 bits, so this count gives about 55.8 billion bytes and fails
  // the bounds check instead of wrapping to a small number.
  put_i32(huge, 10, 0x7fffffff);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"header cut", good.substr(0, 12)},
      {"negative count", negative},
      {"count beyond the file", huge},
      {"second record cut", cut_record},
  };
  for (const Case& c : cases) {
    CapturedRun run = capture_run([&] { parse_string_table("t.tlk", c.bytes); });
    // The failure texts differ by case, so just their presence is checked; the printed line is the
    // same for all four.
    EXPECT_NE(run.failure, "") << c.what;
    EXPECT_EQ(run.output, "ERROR unmarshaling TLK file [t.tlk]") << c.what;
  }
}

TEST(StringTableFile, WriteGoesToTheStreamAndCloses) {
  TempDir dir;
  const StringTable table{entry("Hello", "ABC"), entry("World")};
  File out = File::open(dir.file("out.tlk"), "wb");
  std::string output = capture_stdout([&] { write_string_table("out.tlk", table, out); });
  EXPECT_EQ(output, "[out.tlk] created, 2 string entries\n");
  EXPECT_FALSE(out.is_open());
  EXPECT_EQ(read_file_or_empty(dir.file("out.tlk")), tlk_image(table));
}

TEST(DisplayForm, ShowsTextSoundAndInvalidReferences) {
  const StringTable table{entry("Hello", "ABC"), entry("with ~tilde~"), entry("")};
  EXPECT_EQ(display_form(table, 0), "~Hello~ [ABC]");
  // Tildes inside a text are copied as they are, so the display form cannot be split back into its
  // parts unambiguously.
  EXPECT_EQ(display_form(table, 1), "~with ~tilde~~");
  EXPECT_EQ(display_form(table, 2), "~~");
  EXPECT_EQ(display_form(table, 3), "<Invalid Strref 3>");
  // The reference is compared as a signed 64-bit number before it is converted to an index, so -1
  // is caught as out of range.
  EXPECT_EQ(display_form(table, -1), "<Invalid Strref -1>");
  EXPECT_EQ(display_form_optional(std::nullopt, 0), "");
  EXPECT_EQ(display_form_optional(table, 0), "~Hello~ [ABC]");
}

TEST(EntryPair, FlagsSevenAndTheFemaleVariant) {
  auto [male, female] = make_entry_pair(LocalString{"he", "SND", "she", "FSND"});
  EXPECT_EQ(male, entry("he", "SND", 7));
  EXPECT_EQ(female, entry("she", "FSND", 7));
  auto [plain, plain_female] = make_entry_pair(LocalString{"x", "", "x", ""});
  EXPECT_EQ(plain.flags, 7);
  EXPECT_EQ(plain_female, entry("x"));
}

// Inserting in ascending order matters: chains run newest first, so the highest reference is tried
// first. The result is detached from the table and does not follow later changes to it.
TextIndex index_of(const StringTable& table) {
  TextIndex index;
  for (size_t i = 0; i < table.size(); ++i) index.insert(table[i].text, static_cast<int32_t>(i));
  return index;
}

TEST(MatchingEntry, HighestEqualEntryWins) {
  StringTable male(25, entry("filler"));
  male.set(10, entry("Same", "S"));
  male.set(20, entry("Same", "S"));
  male.set(22, entry("Same", "OTHER"));
  TextIndex index = index_of(male);
  // The index looks at texts alone, so 22 is listed despite its other sound. The search below
  // rejects it by that sound and settles on 20, ahead of the equal entry 10.
  EXPECT_EQ(index.candidates("Same"), (std::vector<int32_t>{22, 20, 10}));
  EXPECT_EQ(find_matching_entry(LocalString{"Same", "S", "Same", "S"}, male, std::nullopt, index),
            20);
  EXPECT_EQ(find_matching_entry(LocalString{"Same", "OTHER", "", ""}, male, std::nullopt, index),
            22);
}

TEST(MatchingEntry, EveryFieldMustMatch) {
  StringTable male{entry("Text", "SND"), entry("Text")};
  StringTable female{entry("Fem", "FS"), entry("Text")};
  TextIndex index = index_of(male);
  struct Case {
    LocalString text;
    std::optional<StringTable> female;
    int32_t expected;  // -1: not found
  } cases[] = {
      {{"Text", "SND", "Fem", "FS"}, female, 0},
      {{"Text", "SND", "Fem", "fs"}, female, -1},
      {{"Text", "", "Text", ""}, female, 1},
      {{"Text", "", "Other", ""}, female, -1},
      {{"Text", "", "Other", ""}, std::nullopt, 1},  // no female table, no female check
      {{"text", "", "text", ""}, std::nullopt, -1},  // case matters
      {{"Text", "OTHER", "Text", ""}, std::nullopt, -1},
      {{"Missing", "", "Missing", ""}, std::nullopt, -1},
      // a female table shorter than the candidate does not match
      {{"Text", "", "Text", ""}, StringTable{entry("Text")}, -1},
  };
  for (const Case& c : cases) {
    // Both outcomes are checked: a returned reference is at least 0 and cannot equal an expected
    // -1, and a thrown Failure must be of the not-found kind in a case that expects -1.
    try {
      EXPECT_EQ(find_matching_entry(c.text, male, c.female, index), c.expected) << c.text.text;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::kNotFound);
      EXPECT_EQ(c.expected, -1) << c.text.text << "/" << c.text.sound << "/" << c.text.female_text;
    }
  }
}

TEST(MatchingEntry, ReplacedEntryIsRejectedUnderItsOldText) {
  StringTable male{entry("old"), entry("keep")};
  TextIndex index = index_of(male);
  // This changes the table but not the separate index. "old" still leads to reference 0, whose
  // current text no longer matches; "new" has no chain, so the entry is not found although the
  // table holds it.
  male.set(0, entry("new"));
  EXPECT_THROW(find_matching_entry(LocalString{"old", "", "old", ""}, male, std::nullopt, index),
               Failure);
  EXPECT_THROW(find_matching_entry(LocalString{"new", "", "new", ""}, male, std::nullopt, index),
               Failure);
  index.clear();
  EXPECT_EQ(index.size(), 0u);
  EXPECT_TRUE(index.candidates("keep").empty());
}

}  // namespace
}  // namespace ulvas

namespace ulvas {
namespace {

TEST(StringTableFile, RandomDamageOnlyFails) {
  const std::string good = tlk_image({entry("one", "S1"), entry("two"), entry("three", "", 3)});
  // The fixed seed repeats the same damage on each run, so a reported round can be reproduced.
  std::mt19937 random(11);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = good;
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int f = 0; f < flips; ++f) {
      // Leaves the 8 signature bytes alone, so that damage reaches the header, records and texts
      // instead of stopping at the signature check.
      bytes[8 + random() % (bytes.size() - 8)] = static_cast<char>(random());
    }
    // About one round in four is also cut shorter, possibly to nothing or into the signature.
    if (random() % 4 == 0) bytes.resize(random() % bytes.size());
    try {
      StringTable table = parse_quietly(bytes);
      // If damaged bytes parse at all, writing the table and reading it again must give equal
      // entries, including those whose texts read as empty.
      EXPECT_EQ(parse_quietly(string_table_image(table)), table);
    } catch (const Failure&) {
    } catch (...) {
      ADD_FAILURE() << "round " << round;
    }
  }
}

}  // namespace
}  // namespace ulvas

namespace ulvas {
namespace {

// Growing one insert at a time and building in one pass give the same
// chains, newest first, for texts of every length.
TEST(TextIndexTable, BuildAndInsertAgree) {
  StringTable table;
  for (int i = 0; i < 5000; ++i) {
    // The text depends on i % 40 and i % 700, so it repeats every 1400 entries: entry 0 returns at
    // 1400, 2800 and 4200. Lengths run from 1 to 42 bytes.
    table.push_back(entry(std::string(static_cast<size_t>(i % 40), 'x') + std::to_string(i % 700)));
  }
  TextIndex one_by_one;
  for (size_t i = 0; i < table.size(); ++i) one_by_one.insert(table[i].text, static_cast<int32_t>(i));
  TextIndex built;
  built.build(table);
  EXPECT_EQ(built.size(), table.size());
  for (int i = 0; i < 700; ++i) {
    const std::string_view text = table[static_cast<size_t>(i)].text;
    std::vector<int32_t> expected;
    // Walking down from the last reference gives the newest-first order that the chains should
    // have.
    for (int32_t ref = static_cast<int32_t>(table.size()) - 1; ref >= 0; --ref) {
      if (table[static_cast<size_t>(ref)].text == text) expected.push_back(ref);
    }
    std::vector<int32_t> found;
    // Candidates may include other texts whose hashes share the low 32 bits, so they are filtered
    // by text before the comparison.
    for (int32_t ref : built.candidates(text)) {
      if (table[static_cast<size_t>(ref)].text == text) found.push_back(ref);
    }
    EXPECT_EQ(found, expected) << text;
    // Compared unfiltered: both indexes must agree on colliding references too, as both place them
    // by the same hash.
    EXPECT_EQ(one_by_one.candidates(text), built.candidates(text)) << text;
  }
  EXPECT_TRUE(built.candidates("absent").empty());
}

}  // namespace
}  // namespace ulvas
