/*
 * Tests the symbol and prototype tables, the number reader, the cache of a game's tables and the
 * case-blind name index. The parsing tests feed literal text and need no game, and one cache test
 * counts calls to a fake source. The tests that need a game build its folder, make it the current
 * directory and only then load it, because the tables are fetched through the loaded context.
 */
#include "baf/ids.h"

#include <gtest/gtest.h>

#include "baf/baf_compile.h"
#include "game/load.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

TEST(IdsTable, ValuesAndSymbols) {
  IdsTable table = IdsTable::parse(
      "IDS V1.0\r\n0 ANYONE\r\n0x10 Sixteen\n  -3   Minus Three  \nnot a line\n16 Again\n2 PC\n");
  EXPECT_EQ(table.value_of("anyone"), 0);
  EXPECT_EQ(table.value_of("SIXTEEN"), 16);
  EXPECT_EQ(table.value_of("Minus Three"), -3);
  EXPECT_EQ(table.value_of("again"), 16);
  // The header line does not start with a number, so it leaves no symbol behind.
  EXPECT_EQ(table.value_of("IDS"), std::nullopt);
  ASSERT_NE(table.symbol_of(16), nullptr);
  EXPECT_EQ(*table.symbol_of(16), "Sixteen");  // the first in the file
  EXPECT_EQ(table.symbol_of(7), nullptr);
  // ANYONE, Sixteen, Minus Three, Again and PC; the header and "not a line" are skipped, while a
  // second symbol for 16 still counts as an entry.
  EXPECT_EQ(table.entries().size(), 5u);
  // A symbol given to two values names only the first when read back.
  IdsTable twice = IdsTable::parse("1 A\n2 A\n2 B\n3 C\n3 C\n");
  EXPECT_EQ(*twice.symbol_naming(1), "A");
  // The first symbol of 2 is A, but A reads back as 1, so there is no answer even though B stands
  // for 2 alone. C is given twice with the same value and still reads back as 3.
  EXPECT_EQ(twice.symbol_naming(2), nullptr);
  EXPECT_EQ(*twice.symbol_naming(3), "C");
  EXPECT_EQ(twice.symbol_naming(4), nullptr);
  // A count as the first line is no entry.
  EXPECT_EQ(IdsTable::parse("3\n1 A\n").entries().size(), 1u);
}

TEST(IdsTable, ScriptNumbers) {
  EXPECT_EQ(script_number("0x400F"), 0x400F);
  EXPECT_EQ(script_number("-12"), -12);
  // All 32 bits are set: 4294967295 - 4294967296 = -1.
  EXPECT_EQ(script_number("0xFFFFFFFF"), -1);
  EXPECT_EQ(script_number("-2147483648"), INT32_MIN);
  // One above the largest signed 32-bit number. The wrap to negative values belongs to hexadecimal
  // only, so the decimal form is refused.
  EXPECT_EQ(script_number("2147483648"), std::nullopt);
  // Trailing characters refuse the whole text; the leading 12 is not returned.
  EXPECT_EQ(script_number("12x"), std::nullopt);
  EXPECT_EQ(script_number(""), std::nullopt);
}

TEST(PrototypeTable, NamesParametersAndIdsFiles) {
  PrototypeTable table = PrototypeTable::parse(
      "IDS V1.0\n0x400F Global(S:Name*,S:Area*,I:Value*)\n"
      "0x0004 Race(O:Object*,I:Race*Race)\n2 ActionOverride(O:Actor*, A:Action*)\n"
      "0x0001 True()\n0x0001 Also()\nbroken line\n");
  const Prototype* global = table.find("GLOBAL");
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(global->id, 0x400F);
  ASSERT_EQ(global->parameters.size(), 3u);
  EXPECT_EQ(global->parameters[1].type, 'S');
  EXPECT_EQ(global->parameters[1].label, "Area");
  // An asterisk with nothing after it means no IDS file.
  EXPECT_EQ(global->parameters[2].ids_file, "");
  const Prototype* race = table.find(4);
  ASSERT_NE(race, nullptr);
  // Written "Race" in the text: file names are kept in upper case.
  EXPECT_EQ(race->parameters[1].ids_file, "RACE");
  EXPECT_EQ(table.find("actionoverride")->parameters[1].type, 'A');
  // Id 1 is given twice. Looking up the id gives the first, True, while the later Also can still
  // be found by its name.
  EXPECT_EQ(table.find(1)->name, "True");
  EXPECT_EQ(table.find("Also")->id, 1);
  EXPECT_EQ(table.find("broken"), nullptr);
}

TEST(ScriptTables, EachFileIsReadOnce) {
  int reads = 0;
  ScriptTables tables([&](const std::string& name) -> std::optional<std::string> {
    ++reads;
    // The first request below is for "ea", so this matches only because the source is asked with
    // the upper-cased name.
    if (name == "EA") return "2 PC\n";
    return std::nullopt;
  });
  EXPECT_EQ(tables.ids("ea")->value_of("pc"), 2);
  EXPECT_EQ(tables.ids("EA")->value_of("PC"), 2);
  EXPECT_EQ(tables.ids("RACE"), nullptr);
  EXPECT_EQ(tables.ids("race"), nullptr);
  EXPECT_FALSE(tables.has_prototypes());
  tables.triggers();
  tables.actions();
  // One read each for EA, RACE, TRIGGER and ACTION. An absent file is remembered as absent, so
  // asking for RACE again, or for the prototypes after has_prototypes, does not go back to the
  // source.
  EXPECT_EQ(reads, 4);
}

// The game's files: the override directory before the archives; a missing
// file is absent, without an error message.
TEST(ScriptTables, OfAGameLooksInTheOverrideFirst) {
  testing::TempDir dir;
  testing::GameBuilder builder(dir.path());
  builder.add_resource("EA", "IDS", "2 PC\n");
  builder.add_resource("RACE", "IDS", "1 HUMAN\n");
  builder.add_override("RACE.IDS", "1 HUMAN_FROM_OVERRIDE\n");
  builder.write();
  // Declared after the folder, so it is undone first, before the folder object goes away.
  testing::ScopedCurrentDirectory cd(dir.path());
  GameContext game = load_game_context(GameSettings());
  ScriptTables tables = ScriptTables::of_game(game);
  std::string output = testing::capture_stdout([&] {
    EXPECT_EQ(tables.ids("EA")->value_of("PC"), 2);
    EXPECT_EQ(tables.ids("RACE")->value_of("HUMAN_FROM_OVERRIDE"), 1);
    // The override file replaces the archived one as a whole; the symbols of the two are not
    // merged.
    EXPECT_EQ(tables.ids("RACE")->value_of("HUMAN"), std::nullopt);
    EXPECT_EQ(tables.ids("CLASS"), nullptr);
  });
  EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
  EXPECT_EQ(output.find("CLASS"), std::string::npos) << output;
}

}  // namespace
}  // namespace ulvas

namespace ulvas {
namespace {

// Games of the other engines keep more in an object: their scripts are an
// error naming the engine, not a wrong script.
TEST(ScriptTables, AnotherEngineIsNamed) {
  testing::TempDir dir;
  testing::GameBuilder builder(dir.path());
  builder.add_file("Torment.exe", "MZ");
  builder.write();
  testing::ScopedCurrentDirectory cd(dir.path());
  GameContext game;
  // The context is declared outside the lambda to outlive it; only what loading prints is
  // captured, and it is dropped.
  testing::capture_stdout([&] { game = load_game_context(GameSettings()); });
  ScriptTables tables = ScriptTables::of_game(game);
  EXPECT_EQ(tables.unsupported_engine(), "Planescape: Torment (Torment.exe)");
  Diagnostics diagnostics;
  compile_baf_source("t.baf", "IF True() THEN END", tables, diagnostics);
  // The engine message is the only finding, and the assertion stops the test before an empty list
  // could be indexed.
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].message,
            "scripts of Planescape: Torment (Torment.exe) are not supported yet: its objects have "
            "another layout than those of the BGMain and BG2Main games");
}

// Enough names to grow the table several times; each found in any case,
// the first value of a name kept, a missing name not found.
TEST(CaseInsensitiveIndex, FindsEveryNameWithoutRegardToCase) {
  CaseInsensitiveIndex index;
  // Nothing has been added yet, so there are no slots; the lookup has to answer before it probes.
  EXPECT_EQ(index.find("X"), nullptr);
  for (size_t i = 0; i < 300; ++i) {
    // At most half the slots are used and their number is a power of two, so 300 names need 1024
    // slots.
    EXPECT_TRUE(index.try_emplace("Name_" + std::to_string(i) + "\xE9", i));
  }
  // In Latin-1, E9 and C9 are the small and capital form of one letter, so this is the name
  // already added for 7. The loop below sees that 7 was kept.
  EXPECT_FALSE(index.try_emplace("NAME_7\xC9", 1000));
  for (size_t i = 0; i < 300; ++i) {
    const size_t* found = index.find("nAmE_" + std::to_string(i) + "\xC9");
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(*found, i);
  }
  EXPECT_EQ(index.find("Name_300\xE9"), nullptr);
  // A stored name without its last letter: the length has to match as well.
  EXPECT_EQ(index.find("Name_7"), nullptr);
  // The empty name is a key like the others. Its length of 0 equals that of an unused slot, so
  // only the slot's used flag tells the two apart.
  EXPECT_TRUE(index.try_emplace("", 5));
  ASSERT_NE(index.find(""), nullptr);
  EXPECT_EQ(*index.find(""), 5u);
}

}  // namespace
}  // namespace ulvas
