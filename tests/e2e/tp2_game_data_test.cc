// End-to-end tests of the patches and provided functions that edit items,
// spells, creatures, stores, areas and the world map record by record: each
// runs on a generated file of its type and checks the fields it changed,
// that every list of the file is still where its offsets say, and that the
// project's own effect reader still reads the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/fields.h"
#include "e2e/install_fixture.h"
#include "game/effects.h"
#include "game/file_types.h"
#include "support/e2e_harness.h"
#include "support/effect_fixtures.h"

namespace ulvas {
namespace {

using e2e::read_file;
using e2e::RunResult;
using e2e::marked_lines;
using testing::count_of;
using testing::record_number;
using testing::record_text;

// Writes the low `size` bytes of v in little-endian order over bytes that already exist: put(b,
// 0x34, 4, 100) stores 64 00 00 00. It never lengthens the string, so the buffer must already
// reach at + size.
void put(std::string& b, int32_t at, int32_t size, int32_t v) {
  for (int i = 0; i < size; ++i) b[static_cast<size_t>(at + i)] = static_cast<char>((v >> (8 * i)) & 0xff);
}
// Overwrites as many bytes as the text has, so the record keeps its length and the rest of the
// field stays as it was. Text running past the end of the string would lengthen it and shift
// whatever is laid out afterwards.
void put_text(std::string& b, int32_t at, const std::string& t) { b.replace(static_cast<size_t>(at), t.size(), t); }

// Builds one version 1 effect record, zero-filled apart from the fields set here. `res` must fit
// the field at 0x14, since put_text does not cut it and a longer name would run into the bytes
// after it.
std::string effect_v1(int opcode, int p1 = 0, int p2 = 0, const std::string& res = "") {
  std::string e(kEffectV1Size, '\0');
  put(e, 0, 2, opcode);
  put(e, 4, 4, p1);
  put(e, 8, 4, p2);
  put(e, 0x12, 1, 100);
  put_text(e, 0x14, res);
  return e;
}

// An item or spell: `abilities` (type, min level, effects) and global
// effects.
struct Ability {
  // One ability to generate. `level` reaches the file for spells only; item_or_spell ignores it
  // for items, which is why ring() passes 0. The effects are finished records, copied in the order
  // given.
  int type;
  int level;
  std::vector<std::string> effects;
};

// Lays out a 0x72-byte header, then the ability records, then a single effect list shared by all:
// the global effects first, then those of each ability in turn. For ring() the abilities start at
// 0x72, the effects at 0x72 + 2 * 0x38 = 0xe2, and the abilities own effects 1 and 2-3.
std::string item_or_spell(const std::string& signature, const std::vector<Ability>& abilities,
                          const std::vector<std::string>& globals) {
  // The record size also stands for the file type below: 0x28 marks a spell. A signature other
  // than the item one is laid out as a spell.
  const int32_t size = signature == "ITM V1  " ? 0x38 : 0x28;
  std::string b = signature + std::string(0x72 - 8, '\0');
  put(b, 0x34, 4, 100);  // price or level
  put(b, 0x64, 4, 0x72);
  put(b, 0x68, 2, static_cast<int32_t>(abilities.size()));
  // Ability effects are numbered after the global ones, so the running index starts at the number
  // of globals. With one global effect the first ability starts at index 1, with none at 0.
  int32_t index = static_cast<int32_t>(globals.size());
  std::string effects;
  for (const std::string& g : globals) effects += g;
  for (const Ability& a : abilities) {
    std::string h(static_cast<size_t>(size), '\0');
    put(h, 0, 1, a.type);
    // Only spell abilities get a minimum level; in an item record these two bytes stay zero.
    if (size == 0x28) put(h, 0x10, 2, a.level);
    put(h, 0x1e, 2, static_cast<int32_t>(a.effects.size()));
    // This is a position in the shared effect list, not a byte offset. It has to be stored before
    // `index` moves on by this ability's own count.
    put(h, 0x20, 2, index);
    index += static_cast<int32_t>(a.effects.size());
    for (const std::string& e : a.effects) effects += e;
    b += h;
  }
  // At this point b holds the header and all ability records but no effects yet, so its size is
  // exactly the offset at which the effects will start.
  put(b, 0x6a, 4, static_cast<int32_t>(b.size()));
  put(b, 0x6e, 2, 0);
  put(b, 0x70, 2, static_cast<int32_t>(globals.size()));
  return b + effects;
}

// The item most cases start from. Its effects are numbered 0 to 3 with opcodes 1, 12, 12 and 13,
// which effect_layout shows as "g:1 | 12 | 12 13". Opcode 12 occurs under both ability types, 1
// and 3, with parameter1 3 and 4, so a case can tell which of the two a filter reached.
std::string ring() {
  return item_or_spell("ITM V1  ",
                       {{1, 0, {effect_v1(12, 3, 0, "ABC")}}, {3, 0, {effect_v1(12, 4), effect_v1(13, 1)}}},
                       {effect_v1(1, 5)});
}

// No global effects, and two abilities of the same type that differ in minimum level, 1 and 5, so
// a filter by type alone cannot separate them. Its layout is "g: | 12 | 12".
std::string missile() {
  return item_or_spell("SPL V1  ", {{1, 1, {effect_v1(12, 1)}}, {1, 5, {effect_v1(12, 2)}}}, {});
}

// Lays out lists one after another: (offset field, count field, count
// size, records).
struct ListSpec {
  // Where the header keeps this list's offset and count. A count_size of 0 is for a block whose
  // count the header does not store, such as the creature's slots.
  int32_t offset_at, count_at, count_size;
  std::string records;
  // Not derived from `records`, so it has to be kept in step by hand: sold("AAA") + sold("BBB")
  // goes with 2.
  int32_t count;
};

// Appends the lists in the order given and fills in their header fields on the way. The header
// must already have its full size, because put does not grow it. An empty list gets the offset
// where the next one starts: in store() the sold items end at 0xa0 + 2 * 0x1c = 0xd8, and both the
// empty list and the cures point there.
std::string laid_out(std::string header, const std::vector<ListSpec>& lists) {
  for (const ListSpec& l : lists) {
    // The offset is the size before the records are appended; taken after, it would point at the
    // list's end.
    put(header, l.offset_at, 4, static_cast<int32_t>(header.size()));
    if (l.count_size > 0) put(header, l.count_at, l.count_size, l.count);
    header += l.records;
  }
  return header;
}

// A creature with one record in each list, in either effect format. Both versions carry the same
// effect, opcode 233 with parameters 2 and 89, so the same cases and expected values serve for
// both.
std::string creature(int version) {
  std::string head = "CRE V1.0" + std::string(0x2d4 - 8, '\0');
  // This byte tells which effect format the creature uses, so it has to agree with the record
  // built at the end: 0 for version 1 records, 1 for version 2.
  put(head, 0x33, 1, version);
  std::string known(0x0c, '\0');
  put_text(known, 0, "SPWI101");
  put(known, 0x0a, 2, 1);
  std::string info(0x10, '\0');
  put(info, 0, 2, 0);
  put(info, 2, 2, 1);
  put(info, 4, 2, 1);
  put(info, 6, 2, 1);
  // The row's range in the memorized spell list: it starts at index 0 and, in the next field,
  // holds 1 spell. Adding or removing memorized spells must keep this pair in step with the list.
  put(info, 8, 4, 0);
  put(info, 0x0c, 4, 1);
  std::string memorized(0x0c, '\0');
  put_text(memorized, 0, "SPWI101");
  put(memorized, 8, 4, 1);
  // Slots are two-byte item indices and 0xffff means empty, so filling with 0xff empties them all
  // at once. The last two fields, at 0x4c and 0x4e, are then set to 0; the first of them is the
  // selected weapon.
  std::string slots(0x50, '\xff');
  // Slot number 9, at byte 18, holds an index into the item list, where SWORD is record 0. The
  // cases rely on this slot being taken and on weapon2, shield and the backpack being free.
  put(slots, 9 * 2, 2, 0);  // weapon1: item 0
  put(slots, 0x4c, 2, 0);
  put(slots, 0x4e, 2, 0);
  std::string item(0x14, '\0');
  put_text(item, 0, "SWORD");
  std::string effect;
  // A version 2 record begins with its own signature, so the opcode sits at 0x08 and the
  // parameters at 0x14 and 0x18 instead of 0, 4 and 8.
  if (version == 1) {
    effect = std::string(kEffectV2Size, '\0');
    put_text(effect, 0, "EFF V2.0");
    put(effect, 0x08, 4, 233);
    put(effect, 0x14, 4, 2);
    put(effect, 0x18, 4, 89);
  } else {
    effect = effect_v1(233, 2, 89);
  }
  return laid_out(head, {{0x2a0, 0x2a4, 4, known, 1},
                         {0x2a8, 0x2ac, 4, info, 1},
                         {0x2b0, 0x2b4, 4, memorized, 1},
                         {0x2b8, 0, 0, slots, 1},
                         {0x2bc, 0x2c0, 4, item, 1},
                         {0x2c4, 0x2c8, 4, effect, 1}});
}

// A store selling AAA and BBB, one of each in stock, and one cure at price 50. The cures are laid
// out after the sold items, so adding or removing an item moves them and their offset has to
// follow.
std::string store() {
  std::string head = "STORV1.0" + std::string(0x9c - 8, '\0');
  auto sold = [](const std::string& name) {
    std::string r(0x1c, '\0');
    put_text(r, 0, name);
    put(r, 0x14, 4, 1);
    return r;
  };
  std::string cure(0x0c, '\0');
  put_text(cure, 0, "SPPR103");
  put(cure, 8, 4, 50);
  return laid_out(head, {{0x2c, 0x30, 4, std::string(4, '\1'), 1},
                         {0x34, 0x38, 4, sold("AAA") + sold("BBB"), 2},
                         {0x4c, 0x50, 4, "", 0},
                         {0x70, 0x74, 4, cure, 1}});
}

// An area in which several structures share two lists. Of the eight vertices the region owns 0-3,
// the door's open outline 4-5 and its closed outline 6-7, while the chest owns item 0. Adding or
// deleting one structure therefore has to renumber the ranges of others.
std::string area() {
  std::string head = "AREAV1.0" + std::string(0x11c - 8, '\0');
  auto named = [](size_t size, const std::string& name) {
    std::string r(size, '\0');
    put_text(r, 0, name);
    return r;
  };
  std::string actor = named(0x110, "Guard");
  std::string region = named(0xc4, "Exit");
  put(region, 0x2a, 2, 4);
  put(region, 0x2c, 4, 0);
  std::string entrance = named(0x68, "North");
  std::string container = named(0xc0, "Chest");
  put(container, 0x40, 4, 0);
  put(container, 0x44, 4, 1);
  // The container's outline is empty, yet its index is 4, past the region's vertices. Deleting the
  // region must still bring this index down to 0, which a later case checks.
  put(container, 0x50, 4, 4);
  put(container, 0x54, 2, 0);
  std::string item(0x14, '\0');
  put_text(item, 0, "GOLD");
  std::string vertices;
  // Vertex v lies at (v, v), two bytes for each coordinate. The braces list single characters, so
  // the zero bytes are kept; a plain string literal would end at the first of them.
  for (int v = 0; v < 8; ++v) vertices += std::string{static_cast<char>(v), 0, static_cast<char>(v), 0};
  std::string door = named(0xc8, "Gate");
  put(door, 0x2c, 4, 4);
  put(door, 0x30, 2, 2);
  put(door, 0x34, 4, 6);
  put(door, 0x32, 2, 2);
  put(door, 0x48, 4, 8);
  put(door, 0x50, 4, 8);
  // The order here is the order in the file, while the header fields are scattered: a count may
  // come before its offset, as with regions (0x5a and 0x5c). The two blocks with a count size of 0
  // are single fixed-size records.
  return laid_out(head, {{0x54, 0x58, 2, actor, 1},
                         {0x5c, 0x5a, 2, region, 1},
                         {0x60, 0x64, 4, "", 0},
                         {0x68, 0x6c, 4, entrance, 1},
                         {0x70, 0x74, 2, container, 1},
                         {0x78, 0x76, 2, item, 1},
                         {0x7c, 0x80, 2, vertices, 8},
                         {0x84, 0x82, 2, "", 0},
                         {0x88, 0x8c, 4, "", 0},
                         {0xa8, 0xa4, 4, door, 1},
                         {0xb0, 0xac, 4, "", 0},
                         {0xb8, 0xb4, 4, "", 0},
                         {0xbc, 0, 0, std::string(0x90, '\0'), 1},
                         {0xc0, 0, 0, std::string(0xe4, '\0'), 1},
                         {0xc4, 0xc8, 4, "", 0},
                         {0xcc, 0xd0, 4, "", 0},
                         {0xa0, 0x9c, 4, "", 0}});
}

// One map with two areas and no links. The list offsets are in the map record rather than the file
// header, so they are worked out by hand: the areas start at 0x10 + 0xb8 = 200 and the links at
// 200 + 2 * 0xf0 = 680, the end of the file.
std::string worldmap() {
  std::string b = "WMAPV1.0" + std::string(8, '\0');
  put(b, 8, 4, 1);
  put(b, 0xc, 4, 0x10);
  std::string map(0xb8, '\0');
  put(map, 0x20, 4, 2);
  put(map, 0x24, 4, 0x10 + 0xb8);
  put(map, 0x28, 4, 0x10 + 0xb8 + 2 * 0xf0);
  put(map, 0x2c, 4, 0);
  b += map;
  for (const char* name : {"AR0100", "AR0200"}) {
    std::string a(0xf0, '\0');
    put_text(a, 0, name);
    b += a;
  }
  return b;
}

// Every list inside the file and apart from the others, every range inside
// its list: "" when so, else what is wrong.
std::string inconsistencies(const std::string& b) {
  // The project's own description of the file type decides which lists and ranges are checked, so
  // a list it does not describe goes unnoticed here.
  const FileType* t = file_type_of(b);
  if (!t) return "not a known file type";
  std::string wrong;
  std::vector<std::pair<int32_t, int32_t>> spans;
  for (size_t i = 0; i < t->lists.size(); ++i) {
    ListPlace p = list_place(b, *t, static_cast<int>(i));
    // Computed in 64 bits so that a damaged count cannot wrap around to a small end and pass.
    // Empty lists are checked too: their offset may equal the file size but not exceed it.
    int64_t end = int64_t{p.offset} + int64_t{p.count} * p.record_size;
    if (p.offset < 0 || end > static_cast<int64_t>(b.size())) {
      wrong += std::string(t->lists[i].name) + " outside the file; ";
    }
    // An empty list occupies no bytes and may share its offset with a neighbour, as in store(), so
    // it takes no part in the overlap check.
    if (p.count > 0) spans.emplace_back(p.offset, static_cast<int32_t>(end));
  }
  std::sort(spans.begin(), spans.end());
  // With the spans sorted by start, comparing neighbours is enough: if any two overlap, some
  // adjacent pair does. Lists that merely touch, one ending where the next starts, are fine.
  for (size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].first < spans[i - 1].second) wrong += "two lists overlap; ";
  }
  for (size_t r = 0; r < t->ranges.size(); ++r) {
    const IndexRange& range = t->ranges[r];
    // A negative owner means the range is kept once for the whole file, like an item's global
    // effects; otherwise each record of the owner list has one, like an ability's effects.
    int32_t owners = range.owner < 0 ? 1 : list_place(b, *t, range.owner).count;
    int32_t total = list_place(b, *t, range.target).count;
    for (int32_t i = 0; i < owners; ++i) {
      auto [first, count] = range_of(b, *t, static_cast<int>(r), range.owner < 0 ? -1 : i);
      // An empty range may carry any index. One with records may end exactly at the list's end:
      // first 2 and count 2 fit a list of 4.
      if (count > 0 && first + count > total) wrong += "a range past its list; ";
    }
  }
  return wrong;
}

// The opcodes of the global effects (g) and of each ability, as
// "g:1 | 12 | 12 13".
std::string effect_layout(const std::string& b) {
  // Needs a recognized file with "effects" and "abilities" lists, since the result is dereferenced
  // unchecked. It also relies on the type's first range being the global effects and its second
  // the effects of each ability.
  const FileType& t = *file_type_of(b);
  int effects = t.list("effects");
  ListPlace e = list_place(b, t, effects);
  auto opcodes = [&](std::pair<int32_t, int32_t> r) {
    std::string out;
    for (int32_t i = 0; i < r.second; ++i) {
      // Reads the opcode from the first two bytes of the record, which holds for version 1 effects
      // only. For creatures, whose records may be version 2, use effect_field.
      out += (i ? " " : "") + std::to_string(read_u16_at(b, e.at(r.first + i)));
    }
    return out;
  };
  std::string out = "g:" + opcodes(range_of(b, t, 0, -1));
  int32_t abilities = list_place(b, t, t.list("abilities")).count;
  // An ability without effects still adds its separator, so its place stays visible: "g:1 |  | 13"
  // has an empty first ability.
  for (int32_t i = 0; i < abilities; ++i) out += " | " + opcodes(range_of(b, t, 1, i));
  return out;
}

// `index` counts through the whole effect list, globals first, not within one ability. In ring(),
// index 2 is the first effect of the second ability.
int32_t effect_field(const std::string& b, int32_t index, const char* name) {
  const FileType& t = *file_type_of(b);
  ListPlace e = list_place(b, t, t.list("effects"));
  // The record size alone tells which field table applies, so the same check works on both
  // creature versions. `name` must exist in that table, as the result of the lookup is
  // dereferenced.
  auto fields = e.record_size == kEffectV2Size ? effect_v2_fields() : effect_v1_fields();
  return read_number(b, e.at(index), *find_field(fields, name));
}

// OUTER_SET keeps every mod here in the newer reading, whatever the rest.
const std::string kHeader = "BACKUP ~mod/backup~\nAUTHOR ~me~\nBEGIN ~Test~\nOUTER_SET newer = 1\n";

// Gives each test a generated game with one resource of each type the patches handle. The cases
// run one after another on the same game, which works because patched() uninstalls after each.
class Tp2GameDataTest : public InstallGameTest {
 protected:
  Tp2GameDataTest() {
    // The first string added; the ADD_MAP_NOTE case gives this same text and expects string number
    // 0 back.
    builder_.add_string("Existing text");
    builder_.add_override("KEEP.TXT", "an override directory");
    builder_.add_resource("RING", "ITM", ring());
    builder_.add_resource("MISSILE", "SPL", missile());
    builder_.add_resource("GUARD0", "CRE", creature(0));
    builder_.add_resource("GUARD1", "CRE", creature(1));
    builder_.add_resource("SHOP", "STO", store());
    builder_.add_resource("AR0100", "ARE", area());
    builder_.add_resource("WORLDMAP", "WMP", worldmap());
    // One value is decimal and the other hexadecimal: 0x5a is 90, the number that
    // ValueFormsAndTexts looks up.
    builder_.add_resource("STATS", "IDS", "IDS V1.0\n89 PROFICIENCYLONGSWORD\n0x5a PROFICIENCYSHORTSWORD\n");
    builder_.write();
    std::filesystem::create_directories(dir_.path() + "/mod/backup");
  }

  // Patches `resource` with `patches` in one component and gives the result.
  std::string patched(const std::string& resource, const std::string& patches, RunResult* out = nullptr) {
    // `patches` goes in verbatim at the end of the mod, so it may also hold further actions after
    // the patches, which some tests use to define a function or print a value. Each call
    // overwrites the mod file of the one before.
    mod("mod/mod.tp2", kHeader + "COPY_EXISTING ~" + resource +
                           "~ ~override~\n" + patches + "\n");
    RunResult r = run({"--yes", "mod/mod.tp2"});
    if (out) *out = r;
    // The patched copy has to be read before the uninstall below, which takes it out of the
    // override directory again. That removal is what lets the next case start from the generated
    // resource.
    std::string bytes = read_file(dir_.file("override/" + resource));
    run({"--uninstall", "mod/mod.tp2"});
    return bytes;
  }
};

// One row of a table-driven test: the patches run on `resource`, and `check` gets the bytes of the
// result. `what` names the row when an expectation fails.
struct Case {
  const char* what;
  const char* resource;
  const char* patches;
  std::function<void(const std::string&)> check;
};

// Runs each row through `patch`, which the caller supplies so that it can add checks of its own,
// as the item and spell test does.
void run_cases(const std::vector<Case>& cases,
               const std::function<std::string(const std::string&, const std::string&)>& patch) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string b = patch(c.resource, c.patches);
    // Lists and ranges are checked before the row's own fields, since those are read through the
    // same offsets. Being an EXPECT, it lets the row's check run even after a failure.
    EXPECT_EQ(inconsistencies(b), "");
    c.check(b);
  }
}

// Covers the effect and header functions on ring() and missile(). The expected layouts follow from
// the starting ones, "g:1 | 12 | 12 13" and "g: | 12 | 12", with the calls of a row applied in
// order.
TEST_F(Tp2GameDataTest, EffectFunctionsOnItemsAndSpells) {
  std::vector<Case> cases = {
      {"ALTER_EFFECT on every list", "ring.itm",
       "LPF ALTER_EFFECT INT_VAR match_opcode = 12 parameter1 = 9 STR_VAR resource = ~NEW~ END",
       [](const std::string& b) {
         EXPECT_EQ(effect_layout(b), "g:1 | 12 | 12 13");
         EXPECT_EQ(effect_field(b, 1, "parameter1"), 9);
         EXPECT_EQ(effect_field(b, 2, "parameter1"), 9);
         EXPECT_EQ(effect_field(b, 0, "parameter1"), 5);  // not matched
         EXPECT_EQ(effect_field(b, 3, "parameter1"), 1);
       }},
      {"ALTER_EFFECT with -1 and SAME keeps, limited to a header type", "ring.itm",
       "LPF ALTER_EFFECT INT_VAR header_type = 3 match_opcode = 12 parameter1 = -1 "
       "parameter2 = 7 STR_VAR resource = SAME END",
       [](const std::string& b) {
         // header_type = 3 spares effect 1, which belongs to the ability of type 1, although its
         // opcode matches.
         EXPECT_EQ(effect_field(b, 1, "parameter2"), 0);
         EXPECT_EQ(effect_field(b, 2, "parameter2"), 7);
         // parameter1 = -1 means leave alone, so the original 4 stays while parameter2 of the same
         // effect changes.
         EXPECT_EQ(effect_field(b, 2, "parameter1"), 4);
       }},
      {"ALTER_EFFECT matching a resource, globals only", "ring.itm",
       "LPF ALTER_EFFECT INT_VAR check_headers = 0 match_opcode = 12 opcode = 99 silent = 1 END\n"
       "LPF ALTER_EFFECT INT_VAR check_globals = 0 opcode = 98 STR_VAR match_resource = abc END",
       [](const std::string& b) { EXPECT_EQ(effect_layout(b), "g:1 | 98 | 12 13"); }},
      {"CLONE_EFFECT below, and last", "ring.itm",
       "LPF CLONE_EFFECT INT_VAR match_opcode = 13 opcode = 14 END\n"
       "LPF CLONE_EFFECT INT_VAR match_opcode = 1 opcode = 2 STR_VAR insert = last END",
       [](const std::string& b) { EXPECT_EQ(effect_layout(b), "g:1 2 | 12 | 12 13 14"); }},
      {"CLONE_EFFECT above and first", "ring.itm",
       "LPF CLONE_EFFECT INT_VAR check_globals = 0 match_opcode = 13 opcode = 20 STR_VAR insert = above END\n"
       "LPF CLONE_EFFECT INT_VAR header = 0 opcode = 21 STR_VAR insert = first END",
       [](const std::string& b) { EXPECT_EQ(effect_layout(b), "g:21 1 | 21 12 | 12 20 13"); }},
      {"DELETE_EFFECT", "ring.itm", "LPF DELETE_EFFECT INT_VAR match_opcode = 12 END",
       [](const std::string& b) { EXPECT_EQ(effect_layout(b), "g:1 |  | 13"); }},
      {"ADD_ITEM_EFFECT to every header and to one type, at a point", "ring.itm",
       "LPF ADD_ITEM_EFFECT INT_VAR opcode = 30 target = 2 parameter1 = 6 END\n"
       "LPF ADD_ITEM_EFFECT INT_VAR type = 3 insert_point = 0 opcode = 31 END",
       [](const std::string& b) {
         // The first call appends 30 to both abilities, giving "12 30 | 12 13 30"; the second
         // reaches only the ability of type 3 and puts 31 at its front.
         EXPECT_EQ(effect_layout(b), "g:1 | 12 30 | 31 12 13 30");
         // Index 2 is now the 30 added to the first ability, because inserting it pushed the
         // second ability's effects back by one.
         EXPECT_EQ(effect_field(b, 2, "parameter1"), 6);
         EXPECT_EQ(effect_field(b, 2, "target"), 2);
         // The call gives no probability, so this is the default.
         EXPECT_EQ(effect_field(b, 2, "probability1"), 100);
       }},
      {"ADD_ITEM_EQEFFECT", "ring.itm", "LPF ADD_ITEM_EQEFFECT INT_VAR opcode = 40 insert_point = 0 END",
       [](const std::string& b) { EXPECT_EQ(effect_layout(b), "g:40 1 | 12 | 12 13"); }},
      {"DELETE_ITEM_EFFECT and DELETE_ITEM_EQEFFECT", "ring.itm",
       "LPF DELETE_ITEM_EFFECT INT_VAR opcode_to_delete = 12 END\n"
       "LPF DELETE_ITEM_EQEFFECT INT_VAR opcode_to_delete = -1 END",
       [](const std::string& b) { EXPECT_EQ(effect_layout(b), "g: |  | 13"); }},
      {"ALTER_ITEM_EFFECT", "ring.itm",
       "LPF ALTER_ITEM_EFFECT INT_VAR check_headers = 1 header_type = 1 match_opcode = 12 STR_VAR resource = ~XYZ~ END",
       [](const std::string& b) {
         // Effects 1 and 2 have the same opcode; header_type = 1 limits the change to the first.
         EXPECT_EQ(record_text(b, "effects", 1, "resource"), "XYZ");
         EXPECT_EQ(record_text(b, "effects", 2, "resource"), "");
       }},
      {"ALTER_ITEM_HEADER and DELETE_ITEM_HEADER", "ring.itm",
       "LPF ALTER_ITEM_HEADER INT_VAR header = 1 damage_bonus = 3 dicesides = 8 STR_VAR icon = ~IRING~ END\n"
       "LPF DELETE_ITEM_HEADER INT_VAR header_type = 3 END",
       [](const std::string& b) {
         EXPECT_EQ(count_of(b, "abilities"), 1);
         EXPECT_EQ(record_number(b, "abilities", 0, "damage_bonus"), 3);
         // The function's parameter is called dicesides, while the field table calls the same
         // field dicesize.
         EXPECT_EQ(record_number(b, "abilities", 0, "dicesize"), 8);
         EXPECT_EQ(record_text(b, "abilities", 0, "icon"), "IRING");
         // Deleting the ability has to take its two effects along; otherwise they would stay in
         // the list with no owner.
         EXPECT_EQ(effect_layout(b), "g:1 | 12");
       }},
      {"ADD_SPELL_EFFECT to the second header, ADD_SPELL_CFEFFECT", "missile.spl",
       "LPF ADD_SPELL_EFFECT INT_VAR header = 2 opcode = 50 STR_VAR resource = ~R~ END\n"
       "LPF ADD_SPELL_CFEFFECT INT_VAR opcode = 51 END",
       [](const std::string& b) { EXPECT_EQ(effect_layout(b), "g:51 | 12 | 12 50"); }},
      {"DELETE_SPELL_EFFECT, ALTER_SPELL_EFFECT", "missile.spl",
       "LPF ALTER_SPELL_EFFECT INT_VAR header = 1 match_opcode = 12 duration = 60 END\n"
       "LPF DELETE_SPELL_EFFECT INT_VAR opcode_to_delete = 12 END",
       [](const std::string& b) { EXPECT_EQ(effect_layout(b), "g: |  | "); }},
      {"ALTER_SPELL_HEADER and DELETE_SPELL_HEADER by level", "missile.spl",
       "LPF ALTER_SPELL_HEADER INT_VAR projectile = 7 range = 30 END\n"
       "LPF DELETE_SPELL_HEADER INT_VAR header_type = 1 min_level = 1 END",
       [](const std::string& b) {
         // The first call names no header and so changes both abilities; the second deletes the
         // one of level 1. The survivor has level 5, and its projectile and range show that the
         // first call reached it too.
         EXPECT_EQ(count_of(b, "abilities"), 1);
         EXPECT_EQ(record_number(b, "abilities", 0, "min_level"), 5);
         EXPECT_EQ(record_number(b, "abilities", 0, "projectile"), 7);
         EXPECT_EQ(record_number(b, "abilities", 0, "range"), 30);
         EXPECT_EQ(effect_layout(b), "g: | 12");
       }},
  };
  run_cases(cases, [&](const std::string& r, const std::string& p) {
    std::string b = patched(r, p);
    // The project's own effect reader reads every effect of the result.
    EXPECT_EQ(static_cast<int32_t>(parse_item_or_spell_effects(b).size()), count_of(b, "effects"));
    return b;
  });
}

// Covers what a function does when it cannot do its work: a warning if nothing matches, none with
// silent = 1, and an error on the wrong file type. It also checks that a mod may redefine a
// built-in name.
TEST_F(Tp2GameDataTest, NothingMatchedWarnsUnlessSilent) {
  RunResult r;
  patched("ring.itm", "LPF ALTER_EFFECT INT_VAR match_opcode = 77 opcode = 1 END", &r);
  EXPECT_NE(r.out.find("WARNING: ALTER_EFFECT: no effect matched"), std::string::npos) << r.out;
  patched("ring.itm", "LPF ALTER_EFFECT INT_VAR match_opcode = 77 opcode = 1 silent = 1 END", &r);
  EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
  // A mod's own definition of the name wins.
  patched("ring.itm",
          "DEFINE_PATCH_FUNCTION ALTER_EFFECT BEGIN PATCH_PRINT ~=> the mod's own~ END\n"
          "COPY_EXISTING ~ring.itm~ ~override~ LPF ALTER_EFFECT END",
          &r);
  // The definition ends the first copy, which then has no patches, and a second COPY_EXISTING
  // calls the function under the built-in's name.
  EXPECT_NE(r.out.find("=> the mod's own"), std::string::npos) << r.out;
  // The wrong file type is an error that rolls the component back.
  mod("mod/mod.tp2", kHeader + "COPY_EXISTING ~shop.sto~ ~override~\n"
                     "LPF ADD_ITEM_EFFECT INT_VAR opcode = 1 END\n");
  RunResult bad = run({"--yes", "mod/mod.tp2"}, "", 4);
  EXPECT_NE(bad.out.find("ADD_ITEM_EFFECT: the file being patched is not of type ITM V1"), std::string::npos)
      << bad.out;
  // The failed patch must not leave a copy of the store behind in the override directory.
  EXPECT_FALSE(e2e::file_exists(dir_.file("override/shop.sto")));
}

// Runs the same table on both generated creatures, so each patch must give the same items, slots,
// spells and effects whether the effect records are version 1 or version 2.
TEST_F(Tp2GameDataTest, CreaturePatchesInBothEffectVersions) {
  for (const char* resource : {"guard0.cre", "guard1.cre"}) {
    // Character 5 of the name is its digit: "guard1.cre" is the creature with version 2 effects.
    const bool v2 = resource[5] == '1';
    std::vector<Case> cases = {
        {"ADD_CRE_EFFECT", resource, "LPF ADD_CRE_EFFECT INT_VAR opcode = 44 timing = 9 parameter1 = 3 END",
         [&](const std::string& b) {
           // The creature starts with one effect, so the new one is record 1.
           EXPECT_EQ(count_of(b, "effects"), 2);
           EXPECT_EQ(effect_field(b, 1, "opcode"), 44);
           EXPECT_EQ(effect_field(b, 1, "timing"), 9);
           EXPECT_EQ(effect_field(b, 1, "parameter1"), 3);
           // Only version 2 records carry a signature of their own, and a newly added one needs it
           // as well.
           if (v2) {
             EXPECT_EQ(record_text(b, "effects", 1, "signature"), "EFF V2.0");
           }
         }},
        {"DELETE_CRE_EFFECT, ALTER_EFFECT", resource,
         "LPF ALTER_EFFECT INT_VAR match_opcode = 233 parameter1 = 3 END\n"
         "LPF ADD_CRE_EFFECT INT_VAR opcode = 45 END\nLPF DELETE_CRE_EFFECT INT_VAR opcode_to_delete = 45 END",
         [](const std::string& b) {
           // The effect added with opcode 45 is deleted again, leaving the original 233 with its
           // altered parameter.
           EXPECT_EQ(count_of(b, "effects"), 1);
           EXPECT_EQ(effect_field(b, 0, "parameter1"), 3);
         }},
        {"SET_BG2_PROFICIENCY changes and adds", resource,
         "SET_BG2_PROFICIENCY 89 4\nSET_BG2_PROFICIENCY 90 1",
         [](const std::string& b) {
           // Proficiency 89 is already there as effect 0, so its value goes from 2 to 4 in place.
           // Proficiency 90 is not, so a second effect with opcode 233 is added, which makes two.
           EXPECT_EQ(count_of(b, "effects"), 2);
           EXPECT_EQ(effect_field(b, 0, "parameter1"), 4);
           EXPECT_EQ(effect_field(b, 1, "opcode"), 233);
           EXPECT_EQ(effect_field(b, 1, "parameter2"), 90);
         }},
        {"ADD_CRE_ITEM to a free slot, EQUIP, and one taken (moved to the backpack)", resource,
         "ADD_CRE_ITEM ~BOW~ #10 #0 #0 ~IDENTIFIED&STOLEN~ ~WEAPON2~ EQUIP\n"
         "ADD_CRE_ITEM ~AXE~ #0 #0 #0 ~NONE~ ~WEAPON1~",
         [](const std::string& b) {
           // The sword keeps index 0, the bow becomes item 1 and the axe item 2. Items are
           // appended, and only the slots say where each one is worn.
           EXPECT_EQ(count_of(b, "items"), 3);
           EXPECT_EQ(record_text(b, "items", 1, "item"), "BOW");
           EXPECT_EQ(record_number(b, "items", 1, "charges1"), 10);
           // IDENTIFIED is 1 and STOLEN is 4, so joined with & they give 5.
           EXPECT_EQ(record_number(b, "items", 1, "flags"), 5);
           EXPECT_EQ(record_number(b, "slots", 0, "weapon2"), 1);
           // The selected weapon is counted from the first weapon slot, so EQUIP on WEAPON2 stores
           // 1, not a slot number within the whole table.
           EXPECT_EQ(record_number(b, "slots", 0, "selected_weapon"), 1);
           EXPECT_EQ(record_number(b, "slots", 0, "weapon1"), 2);
           EXPECT_EQ(record_number(b, "slots", 0, "inv1"), 0);  // the sword
         }},
        {"ADD_CRE_ITEM without its charges and flags", resource,
         "ADD_CRE_ITEM ~RING1~ ~RING_LEFT RING_RIGHT~\nADD_CRE_ITEM ~RING2~ ~IDENTIFIED~ ~LRING RRING~",
         [](const std::string& b) {
           EXPECT_EQ(count_of(b, "items"), 3);
           // Both calls list the left slot first, under different names for the same slots. The
           // first ring takes it, so the second moves on to the right one.
           EXPECT_EQ(record_number(b, "slots", 0, "lring"), 1);
           EXPECT_EQ(record_number(b, "slots", 0, "rring"), 2);
           // Without charges and flags in the call both default to 0; RING2 gives only its flag,
           // and IDENTIFIED alone is 1.
           EXPECT_EQ(record_number(b, "items", 1, "charges1"), 0);
           EXPECT_EQ(record_number(b, "items", 1, "flags"), 0);
           EXPECT_EQ(record_number(b, "items", 2, "flags"), 1);
         }},
        {"ADD_CRE_ITEM TWOHANDED moves the shield to the backpack", resource,
         "ADD_CRE_ITEM ~SHIELD~ #0 #0 #0 ~NONE~ ~SHIELD~\nADD_CRE_ITEM ~BIG~ #0 #0 #0 ~NONE~ ~WEAPON2~ TWOHANDED",
         [](const std::string& b) {
           // A two-handed weapon needs the shield slot empty, so item 1 moves to the first
           // backpack slot and the slot reads 0xffff again. The weapon itself is item 2.
           EXPECT_EQ(record_number(b, "slots", 0, "shield"), 0xffff);
           EXPECT_EQ(record_number(b, "slots", 0, "inv1"), 1);
           EXPECT_EQ(record_number(b, "slots", 0, "weapon2"), 2);
         }},
        {"REPLACE_CRE_ITEM, REMOVE_CRE_ITEM", resource,
         "ADD_CRE_ITEM ~HELM~ #0 #0 #0 ~NONE~ ~HELMET~\nREPLACE_CRE_ITEM ~DAGGER~ #1 #0 #0 ~NONE~ ~WEAPON1~\n"
         "REMOVE_CRE_ITEM ~helm~",
         [](const std::string& b) {
           // The dagger takes the sword's place in the list and in weapon1. Removing the helmet
           // then leaves one item; the name is given in lower case, so the match ignores case.
           EXPECT_EQ(count_of(b, "items"), 1);
           EXPECT_EQ(record_text(b, "items", 0, "item"), "DAGGER");
           EXPECT_EQ(record_number(b, "slots", 0, "helmet"), 0xffff);
           EXPECT_EQ(record_number(b, "slots", 0, "weapon1"), 0);
         }},
        {"REMOVE_CRE_ITEMS", resource, "ADD_CRE_ITEM ~HELM~ #0 #0 #0 ~NONE~ ~HELMET~\nREMOVE_CRE_ITEMS",
         [](const std::string& b) {
           // Every item goes and the slots that pointed at them are emptied. The effects lie
           // behind the items in the generated file, so their count also shows that this list is
           // still found after the move.
           EXPECT_EQ(count_of(b, "items"), 0);
           EXPECT_EQ(record_number(b, "slots", 0, "weapon1"), 0xffff);
           EXPECT_EQ(count_of(b, "effects"), 1);
         }},
        {"ADD_MEMORIZED_SPELL to a level held and a new one, ADD_KNOWN_SPELL", resource,
         "ADD_MEMORIZED_SPELL ~SPWI102~ #0 ~wizard~ (2)\nADD_MEMORIZED_SPELL ~SPPR101~ #0 ~priest~\n"
         "ADD_KNOWN_SPELL ~SPWI102~ #0 ~wizard~\nADD_KNOWN_SPELL ~SPWI101~ #0 ~wizard~",
         [](const std::string& b) {
           // One spell to begin with, two of SPWI102 and one of SPPR101 make four. The wizard
           // spells join the existing row, which grows to 3, and the priest spell needs a new row.
           EXPECT_EQ(count_of(b, "memorized_spells"), 4);
           EXPECT_EQ(count_of(b, "memorization"), 2);
           EXPECT_EQ(record_number(b, "memorization", 0, "spells_count"), 3);
           EXPECT_EQ(record_number(b, "memorization", 0, "count"), 3);
           // The new row starts after the three wizard spells, and record 3 is indeed the priest
           // spell. An insertion into the first row has to push later rows along.
           EXPECT_EQ(record_number(b, "memorization", 1, "spells_index"), 3);
           EXPECT_EQ(record_text(b, "memorized_spells", 3, "spell"), "SPPR101");
           EXPECT_EQ(count_of(b, "known_spells"), 2);  // the one known already is not added again
         }},
        {"REMOVE_MEMORIZED_SPELL(S), REMOVE_KNOWN_SPELL(S)", resource,
         "ADD_MEMORIZED_SPELL ~SPWI102~ #0 ~wizard~\nREMOVE_MEMORIZED_SPELL ~spwi101~\n"
         "REMOVE_KNOWN_SPELL ~SPWI101~",
         [](const std::string& b) {
           // One spell added and the original removed leaves one, and the row's count must agree
           // with it. The name is again matched without regard to case.
           EXPECT_EQ(count_of(b, "memorized_spells"), 1);
           EXPECT_EQ(record_text(b, "memorized_spells", 0, "spell"), "SPWI102");
           EXPECT_EQ(record_number(b, "memorization", 0, "spells_count"), 1);
           EXPECT_EQ(count_of(b, "known_spells"), 0);
         }},
        {"REMOVE_MEMORIZED_SPELLS, REMOVE_KNOWN_SPELLS", resource,
         "REMOVE_MEMORIZED_SPELLS\nREMOVE_KNOWN_SPELLS",
         [](const std::string& b) {
           EXPECT_EQ(count_of(b, "memorized_spells"), 0);
           // The row itself stays, with an empty range, when its last spell is removed.
           EXPECT_EQ(record_number(b, "memorization", 0, "spells_count"), 0);
           EXPECT_EQ(count_of(b, "known_spells"), 0);
         }},
    };
    run_cases(cases, [&](const std::string& r, const std::string& p) { return patched(r, p); });
  }
}

// Covers the structures that refer to each other inside one file: shared vertex and item lists in
// the area, and links between the areas of the world map.
TEST_F(Tp2GameDataTest, StoreAreaAndWorldMapPatches) {
  std::vector<Case> cases = {
      {"ADD_STORE_ITEM last, first, after, + replaces, kept without +", "shop.sto",
       "ADD_STORE_ITEM ~CCC~ #1 #0 #0 ~IDENTIFIED~ #5\nADD_STORE_ITEM ~DDD~ FIRST #0 #0 #0 ~NONE~ #2\n"
       "ADD_STORE_ITEM ~EEE~ AFTER ~AAA~ #0 #0 #0 ~NONE~ #1 ~UNLIMITED~\n"
       "ADD_STORE_ITEM + ~BBB~ #3 #0 #0 ~NONE~ #9\nADD_STORE_ITEM ~AAA~ #0 #0 #0 ~NONE~ #7",
       [](const std::string& b) {
         std::string order;
         for (int32_t i = 0; i < count_of(b, "items"); ++i) order += record_text(b, "items", i, "item") + " ";
         // Step by step: CCC goes last by default (AAA BBB CCC), DDD first, and EEE after AAA.
         // With + the existing BBB is replaced where it stands, so its place does not change.
         EXPECT_EQ(order, "DDD AAA EEE BBB CCC ");
         EXPECT_EQ(record_number(b, "items", 2, "infinite"), 1);
         EXPECT_EQ(record_number(b, "items", 3, "stock"), 9);
         // AAA is on sale already and the call has no +, so its stock stays 1 instead of becoming
         // 7.
         EXPECT_EQ(record_number(b, "items", 1, "stock"), 1);
         EXPECT_EQ(record_number(b, "items", 4, "flags"), 1);
         // The cures follow the items in the file, so reading this one shows that their offset
         // moved along.
         EXPECT_EQ(record_text(b, "cures", 0, "spell"), "SPPR103");
       }},
      {"REMOVE_STORE_ITEM, REPLACE_STORE_ITEM, ADD_STORE_CURE", "shop.sto",
       "REMOVE_STORE_ITEM ~AAA~\nLPF REPLACE_STORE_ITEM INT_VAR charges1 = 4 number_in_stock = 3 "
       "STR_VAR old_item = BBB new_item = ZZZ END\n"
       "LPF ADD_STORE_CURE INT_VAR price = 80 STR_VAR spell_name = SPPR104 position = ~FIRST~ END\n"
       "LPF ADD_STORE_CURE INT_VAR price = 1 STR_VAR spell_name = SPPR103 END",
       [](const std::string& b) {
         EXPECT_EQ(count_of(b, "items"), 1);
         EXPECT_EQ(record_text(b, "items", 0, "item"), "ZZZ");
         EXPECT_EQ(record_number(b, "items", 0, "charges1"), 4);
         EXPECT_EQ(record_number(b, "items", 0, "stock"), 3);
         EXPECT_EQ(count_of(b, "cures"), 2);
         // The new cure was placed first, which makes the existing SPPR103 record 1.
         EXPECT_EQ(record_text(b, "cures", 0, "spell"), "SPPR104");
         EXPECT_EQ(record_number(b, "cures", 1, "price"), 50);  // kept without overwrite
       }},
      {"fj_are_structure: an actor, a region with its outline, a door, an item", "ar0100.are",
       "LPF fj_are_structure INT_VAR fj_loc_x = 100 fj_loc_y = 200 fj_orientation = 4 "
       "STR_VAR fj_structure_type = actor fj_name = Newcomer fj_cre_resref = GUARD1 RET off = fj_return_offset END\n"
       "PATCH_PRINT ~=> actor at %off%~\n"
       "LPF fj_are_structure INT_VAR fj_vertex_0 = 1 + (2 << 16) fj_vertex_1 = 3 + (4 << 16) "
       "fj_vertex_2 = 5 STR_VAR fj_structure_type = travel fj_name = Door2 fj_destination_area = AR0200 END\n"
       "LPF fj_are_structure INT_VAR fj_door_open_vert_0 = 7 fj_door_closed_vert_0 = 8 fj_door_closed_vert_1 = 9 "
       "STR_VAR fj_structure_type = door fj_name = Gate2 END\n"
       "LPF fj_are_structure INT_VAR fj_con_itm_idx = 0 fj_charge0 = 5 STR_VAR fj_structure_type = item fj_name = GEM END",
       [](const std::string& b) {
         EXPECT_EQ(count_of(b, "actors"), 2);
         EXPECT_EQ(record_text(b, "actors", 1, "name"), "Newcomer");
         EXPECT_EQ(record_text(b, "actors", 1, "cre_file"), "GUARD1");
         EXPECT_EQ(record_number(b, "actors", 1, "x"), 100);
         EXPECT_EQ(record_number(b, "actors", 1, "dest_y"), 200);
         // The call gives no schedule, and the default sets all 24 bits.
         EXPECT_EQ(record_number(b, "actors", 1, "schedule"), 0xffffff);
         EXPECT_EQ(count_of(b, "regions"), 2);
         EXPECT_EQ(record_number(b, "regions", 1, "type"), 2);  // travel
         // The new outline is appended after the eight vertices of the generated area, so the old
         // ranges need no change.
         EXPECT_EQ(record_number(b, "regions", 1, "vertices_index"), 8);
         EXPECT_EQ(record_number(b, "regions", 1, "vertices_count"), 3);
         // Each vertex is given as one number with x in the low 16 bits and y in the high ones: 3
         // + (4 << 16) is the point (3, 4). It is the second vertex of the outline, at 8 + 1.
         EXPECT_EQ(record_number(b, "vertices", 9, "x"), 3);
         EXPECT_EQ(record_number(b, "vertices", 9, "y"), 4);
         // The region added before took vertices 8 to 10, so the door's one open vertex is 11 and
         // its two closed ones are 12 and 13.
         EXPECT_EQ(record_number(b, "doors", 1, "open_vertices_index"), 11);
         EXPECT_EQ(record_number(b, "doors", 1, "closed_vertices_index"), 12);
         EXPECT_EQ(record_number(b, "doors", 1, "closed_vertices_count"), 2);
         EXPECT_EQ(record_number(b, "doors", 0, "closed_vertices_index"), 6);  // the old door's outline stays
         EXPECT_EQ(count_of(b, "items"), 2);
         EXPECT_EQ(record_text(b, "items", 1, "item"), "GEM");
         // The item belongs to container 0, so besides the item list that container's range has to
         // grow.
         EXPECT_EQ(record_number(b, "containers", 0, "items_count"), 2);
       }},
      {"fj_are_structure deletes; ALTER_AREA_*", "ar0100.are",
       "LPF fj_are_structure INT_VAR fj_delete_mode = 0 STR_VAR fj_structure_type = region END\n"
       "LPF ALTER_AREA_ENTRANCE INT_VAR orient = 6 x_coord = 10 STR_VAR entrance_name = north END\n"
       "LPF ALTER_AREA_DOOR INT_VAR flag_locked = 1 lock_difficulty = 50 STR_VAR door_name = Gate END\n"
       "LPF ALTER_AREA_CONTAINER INT_VAR container_type = 3 STR_VAR container_name = Chest container_script = CS END\n"
       "LPF ALTER_AREA_ACTOR INT_VAR flag_time_0 = 0 STR_VAR actor_name = Guard cre_file = GUARD0 END\n"
       "LPF ALTER_AREA_REGION INT_VAR flag_impassable_npc = 1 STR_VAR region_name = Nothing silent = 1 END",
       [](const std::string& b) {
         EXPECT_EQ(count_of(b, "regions"), 0);
         // The region's four vertices go with it, and all later ranges move down by 4: the door's
         // open outline and the chest's empty outline both go from 4 to 0.
         EXPECT_EQ(count_of(b, "vertices"), 4);
         EXPECT_EQ(record_number(b, "doors", 0, "open_vertices_index"), 0);
         EXPECT_EQ(record_number(b, "containers", 0, "vertices_index"), 0);
         // The entrance is named North in the file and north in the call, so names are matched
         // without regard to case.
         EXPECT_EQ(record_number(b, "entrances", 0, "orientation"), 6);
         EXPECT_EQ(record_number(b, "entrances", 0, "x"), 10);
         // The locked flag is the bit of value 2, and setting it leaves the door's other flags at
         // 0.
         EXPECT_EQ(record_number(b, "doors", 0, "flags"), 2);
         EXPECT_EQ(record_number(b, "doors", 0, "lock_difficulty"), 50);
         EXPECT_EQ(record_number(b, "containers", 0, "type"), 3);
         EXPECT_EQ(record_text(b, "containers", 0, "script"), "CS");
         EXPECT_EQ(record_text(b, "actors", 0, "cre_file"), "GUARD0");
       }},
      {"fj_are_structure: a container with its outline, an entrance, an animation, a map note", "ar0100.are",
       "LPF fj_are_structure INT_VAR fj_loc_x = 9 fj_type = 5 fj_vertex_0 = 1 fj_vertex_1 = 2 "
       "STR_VAR fj_structure_type = container fj_name = Box END\n"
       "LPF fj_are_structure INT_VAR fj_con_itm_idx = 1 STR_VAR fj_structure_type = item fj_name = KEY01 END\n"
       "LPF fj_are_structure INT_VAR fj_loc_x = 3 fj_orientation = 2 STR_VAR fj_structure_type = entrance fj_name = South END\n"
       "LPF fj_are_structure INT_VAR fj_bam_seq = 4 STR_VAR fj_structure_type = animation fj_name = Fire fj_bam_resref = FIRE END\n"
       "LPF fj_are_structure INT_VAR fj_note_strref = 0 fj_color = 3 STR_VAR fj_structure_type = automap END\n"
       "LPF ALTER_AREA_REGION INT_VAR flag_impassable_npc = 1 bounding_left = 11 STR_VAR region_name = Exit END",
       [](const std::string& b) {
         EXPECT_EQ(count_of(b, "containers"), 2);
         EXPECT_EQ(record_number(b, "containers", 1, "type"), 5);
         EXPECT_EQ(record_number(b, "containers", 1, "vertices_index"), 8);
         EXPECT_EQ(record_number(b, "containers", 1, "vertices_count"), 2);
         // The key goes into the new container, whose items start after the chest's single one, so
         // the chest still has 1.
         EXPECT_EQ(record_number(b, "containers", 1, "items_index"), 1);
         EXPECT_EQ(record_number(b, "containers", 1, "items_count"), 1);
         EXPECT_EQ(record_text(b, "items", 1, "item"), "KEY01");
         EXPECT_EQ(record_number(b, "containers", 0, "items_count"), 1);
         EXPECT_EQ(record_text(b, "entrances", 1, "name"), "South");
         EXPECT_EQ(record_number(b, "entrances", 1, "orientation"), 2);
         // The animation and map note lists were empty in the generated area, so these are their
         // first records.
         EXPECT_EQ(record_text(b, "animations", 0, "bam"), "FIRE");
         EXPECT_EQ(record_number(b, "animations", 0, "sequence"), 4);
         EXPECT_EQ(record_number(b, "map_notes", 0, "color"), 3);
         // The flag is bit 9 of the region's flags, which were 0 before.
         EXPECT_EQ(record_number(b, "regions", 0, "flags"), 1 << 9);
         EXPECT_EQ(record_number(b, "regions", 0, "box_left"), 11);
       }},
      {"ADD_AREA_ITEM, REPLACE_AREA_ITEM, DELETE_AREA_ITEM, ADD_MAP_NOTE", "ar0100.are",
       "LPF ADD_AREA_ITEM INT_VAR container_to_add_to = 1 charges1 = 2 STR_VAR item_to_add = RUBY END\n"
       "LPF REPLACE_AREA_ITEM INT_VAR charges1 = 7 STR_VAR old_item = ruby new_item = PEARL END\n"
       "LPF DELETE_AREA_ITEM STR_VAR item_to_delete = GOLD END\n"
       "ADD_MAP_NOTE #30 #40 ~green~ ~Existing text~",
       [](const std::string& b) {
         // GOLD and the added RUBY make two items, RUBY becomes PEARL in place, and deleting GOLD
         // moves PEARL to index 0. The chest's count goes from 1 to 2 and back to 1.
         EXPECT_EQ(count_of(b, "items"), 1);
         EXPECT_EQ(record_text(b, "items", 0, "item"), "PEARL");
         EXPECT_EQ(record_number(b, "items", 0, "charges1"), 7);
         EXPECT_EQ(record_number(b, "containers", 0, "items_count"), 1);
         EXPECT_EQ(count_of(b, "map_notes"), 1);
         EXPECT_EQ(record_number(b, "map_notes", 0, "x"), 30);
         EXPECT_EQ(record_number(b, "map_notes", 0, "color"), 2);
         // The text is already in the game's string table, so the note refers to string 0, the
         // fixture's first one, instead of adding another.
         EXPECT_EQ(record_number(b, "map_notes", 0, "strref"), 0);
       }},
      {"ADD_WORLDMAP_LINKS, DELETE_WORLDMAP_LINKS", "worldmap.wmp",
       "LPF ADD_WORLDMAP_LINKS INT_VAR distance_scale = 3 STR_VAR from_area = AR0100 to_area = AR0200 "
       "from_node = E entry = North END\n"
       "LPF ADD_WORLDMAP_LINKS STR_VAR from_area = AR0200 to_area = AR0100 from_node = W END\n"
       "LPF ADD_WORLDMAP_LINKS STR_VAR from_area = AR0100 to_area = AR0100 from_node = N END\n"
       "LPF DELETE_WORLDMAP_LINKS STR_VAR from_area = AR0100 to_area = AR0100 END",
       [](const std::string& b) {
         // Three links are added, and the last call removes the one from AR0100 to itself, leaving
         // the east and west links between the two areas.
         EXPECT_EQ(count_of(b, "links"), 2);
         EXPECT_EQ(record_number(b, "areas", 0, "east_count"), 1);
         EXPECT_EQ(record_number(b, "areas", 0, "north_count"), 0);
         // The link is found through the area's own index, so the check holds wherever the link
         // sits in the list. to_area is a position in the area list: AR0200 is 1.
         EXPECT_EQ(record_number(b, "links", record_number(b, "areas", 0, "east_index"), "to_area"), 1);
         EXPECT_EQ(record_text(b, "links", record_number(b, "areas", 0, "east_index"), "entry"), "North");
         EXPECT_EQ(record_number(b, "links", record_number(b, "areas", 1, "west_index"), "to_area"), 0);
       }},
  };
  run_cases(cases, [&](const std::string& r, const std::string& p) { return patched(r, p); });
}

// Checks values through what a mod prints rather than through file fields. The expected texts are
// the printed lines that carry the => mark, without the mark.
TEST_F(Tp2GameDataTest, ValueFormsAndTexts) {
  RunResult r;
  patched("guard0.cre",
          "GET_OFFSET_ARRAY items CRE_V10_ITEMS\n"
          "PHP_EACH items AS i => at BEGIN READ_ASCII at name PATCH_PRINT ~=> item %i% %name%~ END\n"
          "GET_OFFSET_ARRAY fx CRE_V10_EFFECTS\n"
          "PHP_EACH fx AS i => at BEGIN SET op = SHORT_AT at PATCH_PRINT ~=> effect %op%~ END\n"
          "LOOKUP_IDS_SYMBOL_OF_INT prof ~stats~ 90\nLOOKUP_IDS_SYMBOL_OF_INT none ~stats~ 7\n"
          "SPRINTF s ~%s has %d (%x)~ (~GUARD~ 12 255)\nSNPRINT 3 short ~abcdef~\nSNPRINT -2 tail ~abcdef~\n"
          "PATCH_PRINT ~=> %prof% %none% %s% %short% %tail%~\n"
          "OUTER_SNPRINT 2 outer ~xyz~\nPRINT ~=> %outer%~",
          &r);
  // The lookup of 90 finds the symbol written as 0x5a, while 7 has none and comes back as the
  // number. A length of 3 keeps the first three characters, -2 the last two, and %x prints 255 as
  // ff.
  EXPECT_EQ(marked_lines(r.out),
            "item 0 SWORD\neffect 233\nPROFICIENCYSHORTSWORD 7 GUARD has 12 (ff) abc ef\nxy\n");
  // A creature of the other effect version: records of 264 bytes.
  patched("guard1.cre",
          "LPF ADD_CRE_EFFECT INT_VAR opcode = 44 END\nGET_OFFSET_ARRAY fx CRE_V10_EFFECTS\n"
          "PHP_EACH fx AS i => at BEGIN SET op = LONG_AT (at + 8) PATCH_PRINT ~=> effect %op%~ END",
          &r);
  // In version 2 records the opcode is at offset 8, hence at + 8. Reading both opcodes correctly
  // shows that the array steps by the larger record size and includes the effect just added.
  EXPECT_EQ(marked_lines(r.out), "effect 233\neffect 44\n");
  patched("ar0100.are",
          "GET_OFFSET_ARRAY doors ARE_V10_DOORS\nGET_OFFSET_ARRAY items ARE_V10_ITEMS\n"
          "PHP_EACH doors AS i => at BEGIN READ_ASCII at name PATCH_PRINT ~=> door %name%~ END\n"
          "PHP_EACH items AS i => at BEGIN READ_ASCII at name PATCH_PRINT ~=> item %name% %i%~ END",
          &r);
  EXPECT_EQ(marked_lines(r.out), "door Gate\nitem GOLD 0\n");
  patched("shop.sto",
          "GET_OFFSET_ARRAY sold STO_V10_ITEMS_SOLD\n"
          "PHP_EACH sold AS i => at BEGIN READ_ASCII at name PATCH_PRINT ~=> sold %name%~ END",
          &r);
  // Both names appear only if the array steps by the size of a sold item and stops at the list's
  // count.
  EXPECT_EQ(marked_lines(r.out), "sold AAA\nsold BBB\n");
}

// A mod using the functions and patches together on every file type.
const std::string kEveryTypeMod =
    kHeader +
    "COPY_EXISTING ~ring.itm~ ~override~\n"
    "  LPF ALTER_EFFECT INT_VAR match_opcode = 12 parameter1 = 2 END\n"
    "  LPF ADD_ITEM_EFFECT INT_VAR opcode = 30 END\n"
    "  LPF CLONE_EFFECT INT_VAR match_opcode = 1 opcode = 2 END\n"
    "COPY_EXISTING ~missile.spl~ ~override~\n"
    "  LPF ADD_SPELL_EFFECT INT_VAR opcode = 50 END\n"
    "  LPF DELETE_SPELL_HEADER INT_VAR min_level = 5 header_type = 1 END\n"
    "COPY_EXISTING ~guard0.cre~ ~override~ ~guard1.cre~ ~override~\n"
    "  ADD_CRE_ITEM ~BOW~ #0 #0 #0 ~NONE~ ~WEAPON2 INV~ EQUIP\n"
    "  ADD_MEMORIZED_SPELL ~SPWI102~ #0 ~wizard~\n  LPF ADD_CRE_EFFECT INT_VAR opcode = 44 END\n"
    "COPY_EXISTING ~shop.sto~ ~override~\n  ADD_STORE_ITEM ~CCC~ LAST #1 #0 #0 ~IDENTIFIED~ #5\n"
    "COPY_EXISTING ~ar0100.are~ ~override~\n"
    "  LPF fj_are_structure INT_VAR fj_loc_x = 5 fj_loc_y = 6 STR_VAR fj_structure_type = actor fj_name = New END\n"
    "  LPF ADD_AREA_ITEM STR_VAR item_to_add = RUBY END\n"
    "COPY_EXISTING ~worldmap.wmp~ ~override~\n"
    "  LPF ADD_WORLDMAP_LINKS STR_VAR from_area = AR0100 to_area = AR0200 END\n";

// It installs, and its removal gives back the game byte for byte.
TEST_F(Tp2GameDataTest, AModOfEveryTypeInstallsAndUninstallsExactly) {
  mod("mod/mod.tp2", kEveryTypeMod);
  // Taken before the installation, so that it describes the untouched game the removal has to
  // restore.
  e2e::Snapshot before = game_files(dir_.path());
  RunResult r = run({"--yes", "mod/mod.tp2"});
  EXPECT_NE(r.out.find("SUCCESSFULLY INSTALLED"), std::string::npos) << r.out;
  // The results are checked here, while the mod is still installed, because the removal below
  // takes the patched files away.
  for (const char* f : {"ring.itm", "missile.spl", "guard0.cre", "guard1.cre", "shop.sto", "ar0100.are", "worldmap.wmp"}) {
    EXPECT_EQ(inconsistencies(read_file(dir_.file(std::string("override/") + f))), "") << f;
  }
  run({"--uninstall", "mod/mod.tp2"});
  EXPECT_EQ(e2e::differences(before, game_files(dir_.path())), "");
  // Apart from the files, the log of installed components must be empty again as well.
  EXPECT_EQ(log_entries(), "");
}

// Killed, or out of disk space, at points spread over its installation, the
// next run (the removal) leads back to the game as it was.
TEST_F(Tp2GameDataTest, AnInterruptedInstallOfTheModLeadsBack) {
  // Uses the same mod as the exact uninstall test, so an interruption can fall in the middle of
  // work on any of the seven resources.
  mod("mod/mod.tp2", kEveryTypeMod);
  e2e::Snapshot before = game_files(dir_.path());
  // The variable and its value choose the fault for one run; empty strings ask for none.
  auto install = [&](const std::string& variable, const std::string& value) {
    return run_with_fault({"--yes", "mod/mod.tp2"}, variable, value);
  };
  auto remove = [&] { run({"--uninstall", "mod/mod.tp2"}); };
  // One full installation and removal without a fault comes first, before the interrupted ones.
  install("", "");
  remove();
  // For each of the interruptions the removal runs next and the check follows, comparing with the
  // one snapshot taken at the start. Anything a round left behind would therefore also show up in
  // later rounds.
  e2e::interrupt_installation_at_spread_points(8, install, remove, [&] {
    EXPECT_EQ(e2e::differences(before, game_files(dir_.path())), "");
    EXPECT_EQ(log_entries(), "");
  });
}

}  // namespace
}  // namespace ulvas
