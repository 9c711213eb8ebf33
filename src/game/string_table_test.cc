#include "game/string_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/arch.h"
#include "game/tlk.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

using ulvas::testing::capture_stdout;
using ulvas::testing::read_file_or_empty;
using ulvas::testing::TempDir;
using ulvas::testing::tlk_image;

StringEntry entry(std::string text, std::string sound = "", uint16_t flags = 7) {
  return StringEntry{flags, std::move(sound), 0, 0, std::move(text)};
}

StringTable parse_quietly(const std::string& bytes) {
  StringTable table;
  capture_stdout([&] { table = parse_string_table("t.tlk", bytes); });
  return table;
}

void put_i32(std::string& image, size_t at, int32_t value) {
  for (int i = 0; i < 4; ++i) image[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// The texts of entry `i` of an image point at (offset, length).
void point_text(std::string& image, int i, int32_t offset, int32_t length) {
  put_i32(image, 18 + 26 * static_cast<size_t>(i) + 18, offset);
  put_i32(image, 18 + 26 * static_cast<size_t>(i) + 22, length);
}

std::string written(const StringTable& table) {
  TempDir dir;
  File out = File::open(dir.file("out.tlk"), "wb");
  capture_stdout([&] { write_string_table("out.tlk", table, out); });
  return read_file_or_empty(dir.file("out.tlk"));
}

// Writing streams the texts from the image in runs; every way an entry can
// leave a run (texts out of order, shared or outside the file, replaced,
// appended, empty) must give the same file as packing the entries afresh.
TEST(ImageTable, WritingFromTheImageGivesThePackedFile) {
  std::string image = tlk_image({entry("zero", "S0", 1), entry("one"), entry("two"),
                                 entry("three", "LONGSND8"), entry("four"), entry(""),
                                 entry("six")});
  // The texts lie back to back: zero 0, one 4, two 7, three 10, four 15, six 19.
  point_text(image, 1, 19, 3);    // "six": out of order
  point_text(image, 2, 0, 4);     // "zero" again: shared with entry 0
  point_text(image, 4, 1000, 4);  // outside the file: read as empty
  StringTable table = parse_quietly(image);
  EXPECT_EQ(table[1].text, "six");
  EXPECT_EQ(table[2].text, "zero");
  EXPECT_EQ(table[4].text, "");
  EXPECT_EQ(table[3].sound, "LONGSND8");

  table.set(5, entry("five", "F"));
  table.push_back(entry("seven"));
  table.push_back(entry(""));
  table.push_back(entry("nine", "N"));
  const StringTable expected{entry("zero", "S0", 1), entry("six"), entry("zero"),
                             entry("three", "LONGSND8"), entry(""), entry("five", "F"),
                             entry("six"), entry("seven"), entry(""), entry("nine", "N")};
  EXPECT_EQ(table, expected);
  EXPECT_EQ(written(table), tlk_image(expected));
  EXPECT_EQ(string_table_image(table), tlk_image(expected));
  EXPECT_EQ(written(parse_quietly(tlk_image(expected))), tlk_image(expected));
}

// The index is built at the first lookup and kept in step by every change
// after it: after each one it answers exactly as an index built from scratch
// over the entries as they are then (a replaced entry under its new text
// only, in its place among higher and lower references).
TEST(ImageTable, TextIndexFollowsEveryChange) {
  StringTable table = parse_quietly(tlk_image({entry("a"), entry("b"), entry("a")}));
  const auto expect_fresh = [&](const std::string& step) {
    std::vector<StringEntry> entries;
    for (size_t i = 0; i < table.size(); ++i) entries.push_back(table[i].to_entry());
    const StringTable fresh(entries);
    for (const char* text : {"a", "b", "c", "d", ""}) {
      EXPECT_EQ(table.text_index().candidates(text), fresh.text_index().candidates(text))
          << step << ", text \"" << text << "\"";
    }
  };
  table.set(0, entry("d"));  // before any lookup, and again
  table.set(0, entry("c"));
  expect_fresh("replaced before the first lookup");
  EXPECT_EQ(table.text_index().candidates("a"), (std::vector<int32_t>{2}));
  EXPECT_EQ(table.text_index().candidates("c"), (std::vector<int32_t>{0}));
  EXPECT_TRUE(table.text_index().candidates("d").empty());

  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"an image entry replaced", [&] { table.set(1, entry("a")); }},
      {"appended", [&] { table.push_back(entry("b")); }},
      {"an appended entry replaced", [&] { table.set(3, entry("a")); }},
      {"replaced twice", [&] { table.set(2, entry("d"));
         table.set(2, entry("b")); }},
      {"replaced by the text it had", [&] { table.set(3, entry("a")); }},
      {"the index grew", [&] {
         for (int i = 0; i < 40; ++i) table.push_back(entry(i % 3 ? "d" : "a"));
       }},
      {"replaced among higher and lower", [&] {
         table.set(20, entry("b"));
         table.set(30, entry("a"));
         table.set(0, entry("d"));
       }},
      {"grown by empty entries", [&] { table.resize(table.size() + 3); }},
      {"dropped", [&] { table.resize(3); }},
      {"appended after a drop", [&] { table.push_back(entry("a")); }},
      {"replaced after a drop", [&] { table.set(1, entry("c")); }},
      {"released and appended", [&] {
         table.release_text_index();
         table.push_back(entry("b"));
       }},
      {"replaced after a rebuild", [&] { table.set(4, entry("c")); }},
  };
  for (const auto& [step, change] : steps) {
    change();
    expect_fresh(step);
  }
}

// Copies share the image but not their changes.
TEST(ImageTable, CopiesAreIndependent) {
  const StringTable original = parse_quietly(tlk_image({entry("a"), entry("b")}));
  StringTable copy = original;
  copy.set(0, entry("x"));
  copy.resize(1);
  copy.resize(3);
  EXPECT_EQ(original, (StringTable{entry("a"), entry("b")}));
  EXPECT_EQ(copy, (StringTable{entry("x"), StringEntry{}, StringEntry{}}));
  EXPECT_EQ(written(copy), tlk_image({entry("x"), StringEntry{}, StringEntry{}}));
  EXPECT_EQ(written(original), tlk_image({entry("a"), entry("b")}));
}

// The installer records exactly the entries that differ from the table as
// read (or as of the last take): set, appended, or added by growing.
TEST(ImageTable, TakeChangedListsEachChangedEntryOnce) {
  StringTable table = parse_quietly(tlk_image({entry("a"), entry("b"), entry("c")}));
  EXPECT_TRUE(table.take_changed().empty());
  table.set(2, entry("x"));
  table.push_back(entry("d"));
  table.set(2, entry("y"));
  table.set(0, entry("z"));
  EXPECT_EQ(table.take_changed(), (std::vector<size_t>{0, 2, 3}));
  EXPECT_TRUE(table.take_changed().empty());
  table.resize(2);
  table.resize(5);
  EXPECT_EQ(table.take_changed(), (std::vector<size_t>{2, 3, 4}));
}

}  // namespace
}  // namespace ulvas
