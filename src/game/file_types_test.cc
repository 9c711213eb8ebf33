#include "game/file_types.h"

#include <gtest/gtest.h>

#include "base/failure.h"
#include "base/fields.h"
#include "support/effect_fixtures.h"

namespace ulvas {
namespace {

void put16(std::string& b, int32_t at, int32_t v) { encode_u16_at(b.data() + at, static_cast<uint32_t>(v)); }
void put32(std::string& b, int32_t at, int32_t v) { encode_u32_at(b.data() + at, static_cast<uint32_t>(v)); }
int32_t get16(const std::string& b, int32_t at) { return read_u16_at(b, at); }
int32_t get32(const std::string& b, int32_t at) { return read_i32_at(b, at); }

// An item with two abilities; effects: one global (opcode 1), one for the
// first ability (opcode 2), two for the second (opcodes 3 and 4).
std::string item() {
  std::string b = "ITM V1  " + std::string(0x72 - 8, '\0');
  put32(b, 0x64, 0x72);
  put16(b, 0x68, 2);
  b += std::string(2 * 0x38, '\0');
  put32(b, 0x6a, 0x72 + 2 * 0x38);
  put16(b, 0x6e, 0);
  put16(b, 0x70, 1);
  put16(b, 0x72 + 0x20, 1);
  put16(b, 0x72 + 0x1e, 1);
  put16(b, 0x72 + 0x38 + 0x20, 2);
  put16(b, 0x72 + 0x38 + 0x1e, 2);
  for (int op = 1; op <= 4; ++op) {
    std::string e(kEffectV1Size, '\0');
    put16(e, 0, op);
    b += e;
  }
  return b;
}

std::string effect(int opcode) {
  std::string e(kEffectV1Size, '\0');
  put16(e, 0, opcode);
  return e;
}

std::vector<int32_t> opcodes(const std::string& b, const FileType& t) {
  ListPlace p = list_place(b, t, t.list("effects"));
  std::vector<int32_t> out;
  for (int32_t i = 0; i < p.count; ++i) out.push_back(get16(b, p.at(i)));
  return out;
}

TEST(FileTypes, ItemEffectsInsertedIntoAnAbilityMoveTheLaterRanges) {
  const FileType& t = itm_v1();
  std::string b = item();
  const std::string before = b;
  ASSERT_EQ(&t, file_type_of(b));
  EXPECT_EQ(opcodes(b, t), (std::vector<int32_t>{1, 2, 3, 4}));
  // Into the first ability's effects, at its end.
  int32_t at = insert_records(b, t, t.list("effects"), 2, effect(9), 1, 0);
  EXPECT_EQ(at, 0x72 + 2 * 0x38 + 2 * kEffectV1Size);
  EXPECT_EQ(opcodes(b, t), (std::vector<int32_t>{1, 2, 9, 3, 4}));
  EXPECT_EQ(range_of(b, t, 0, -1), (std::pair<int32_t, int32_t>{0, 1}));
  EXPECT_EQ(range_of(b, t, 1, 0), (std::pair<int32_t, int32_t>{1, 2}));
  EXPECT_EQ(range_of(b, t, 1, 1), (std::pair<int32_t, int32_t>{3, 2}));
  // A global effect first: every ability's range moves.
  insert_records(b, t, t.list("effects"), 0, effect(8), 0, -1);
  EXPECT_EQ(opcodes(b, t), (std::vector<int32_t>{8, 1, 2, 9, 3, 4}));
  EXPECT_EQ(range_of(b, t, 0, -1), (std::pair<int32_t, int32_t>{0, 2}));
  EXPECT_EQ(range_of(b, t, 1, 0), (std::pair<int32_t, int32_t>{2, 2}));
  EXPECT_EQ(range_of(b, t, 1, 1), (std::pair<int32_t, int32_t>{4, 2}));
  // Deleting both puts the file back byte for byte.
  delete_records(b, t, t.list("effects"), 3, 1);
  delete_records(b, t, t.list("effects"), 0, 1);
  EXPECT_EQ(b, before);
}

TEST(FileTypes, AnAbilityInsertedMovesTheEffectsTable) {
  const FileType& t = itm_v1();
  std::string b = item();
  const std::string before = b;
  insert_records(b, t, t.list("abilities"), 2, std::string(0x38, '\0'));
  EXPECT_EQ(get16(b, 0x68), 3);
  EXPECT_EQ(get32(b, 0x6a), 0x72 + 3 * 0x38);
  EXPECT_EQ(opcodes(b, t), (std::vector<int32_t>{1, 2, 3, 4}));
  // Deleting an ability takes its effects' range with it; the other's stays.
  delete_records(b, t, t.list("abilities"), 2, 1);
  EXPECT_EQ(b, before);
  delete_records(b, t, t.list("abilities"), 0, 1);
  EXPECT_EQ(get16(b, 0x68), 1);
  EXPECT_EQ(get32(b, 0x6a), 0x72 + 0x38);
  EXPECT_EQ(range_of(b, t, 1, 0), (std::pair<int32_t, int32_t>{2, 2}));
}

// A creature: known spells, memorization, memorized spells, slots, items
// and effects laid out in that order, each list with one record.
std::string creature(int version) {
  std::string b = "CRE V1.0" + std::string(0x2d4 - 8, '\0');
  b[0x33] = static_cast<char>(version);
  struct L {
    int32_t offset_at, count_at, size;
  } lists[] = {{0x2a0, 0x2a4, 0xc}, {0x2a8, 0x2ac, 0x10}, {0x2b0, 0x2b4, 0xc},
               {0x2b8, -1, 0x50},   {0x2bc, 0x2c0, 0x14}, {0x2c4, 0x2c8, version ? 0x108 : 0x30}};
  for (const L& l : lists) {
    put32(b, l.offset_at, static_cast<int32_t>(b.size()));
    if (l.count_at >= 0) put32(b, l.count_at, 1);
    b += std::string(static_cast<size_t>(l.size), static_cast<char>(l.offset_at & 0x7f));
  }
  put32(b, get32(b, 0x2a8) + 8, 0);  // the level's memorized spells: the first one
  put32(b, get32(b, 0x2a8) + 0xc, 1);
  return b;
}

TEST(FileTypes, CreatureListsKeepTheirOffsetsInBothEffectVersions) {
  for (int version : {0, 1}) {
    const FileType& t = cre_v10();
    std::string b = creature(version);
    const std::string before = b;
    ListPlace effects = list_place(b, t, t.list("effects"));
    EXPECT_EQ(effects.record_size, version ? kEffectV2Size : kEffectV1Size);
    int32_t slots = get32(b, 0x2b8);
    insert_records(b, t, t.list("items"), 1, std::string(0x14, 'x'));
    EXPECT_EQ(get32(b, 0x2c0), 2);
    EXPECT_EQ(get32(b, 0x2b8), slots);
    EXPECT_EQ(get32(b, 0x2c4), effects.offset + 0x14) << version;
    EXPECT_EQ(b[static_cast<size_t>(get32(b, 0x2c4))], static_cast<char>(0x2c4 & 0x7f));
    // A memorized spell added to the first level's range.
    insert_records(b, t, t.list("memorized_spells"), 1, std::string(0xc, 'm'), 0, 0);
    EXPECT_EQ(range_of(b, t, 0, 0), (std::pair<int32_t, int32_t>{0, 2}));
    EXPECT_EQ(get32(b, 0x2b8), slots + 0xc);
    EXPECT_EQ(get32(b, 0x2a0), get32(before, 0x2a0));
    delete_records(b, t, t.list("memorized_spells"), 1, 1);
    delete_records(b, t, t.list("items"), 1, 1);
    EXPECT_EQ(b, before);
  }
}

TEST(FileTypes, AnEmptyListSharingAnotherListsOffsetPutsItsRecordsBeforeIt) {
  const FileType& t = cre_v10();
  std::string b = creature(0);
  // The memorization list, emptied, claims the known spells' offset.
  int32_t known = get32(b, 0x2a0);
  delete_records(b, t, t.list("memorized_spells"), 0, 1);
  delete_records(b, t, t.list("memorization"), 0, 1);
  put32(b, 0x2a8, known);
  insert_records(b, t, t.list("memorization"), 0, std::string(0x10, 'M'));
  EXPECT_EQ(get32(b, 0x2a8), known);
  EXPECT_EQ(get32(b, 0x2a0), known + 0x10);
  EXPECT_EQ(b[static_cast<size_t>(get32(b, 0x2a0))], static_cast<char>(0x2a0 & 0x7f));
}

// An area with one record in every list, in header order, and a container
// holding the area's two items.
std::string area() {
  const FileType& t = are_v10();
  std::string b = "AREAV1.0" + std::string(0x11c - 8, '\0');
  for (const RecordList& l : t.lists) {
    put32(b, l.offset_at, static_cast<int32_t>(b.size()));
    int32_t n = l.name == "items" ? 2 : 1;
    if (l.count_size == 2) put16(b, l.count_at, n);
    if (l.count_size == 4) put32(b, l.count_at, n);
    b += std::string(static_cast<size_t>(l.record_size * n), static_cast<char>(l.offset_at & 0x7f));
  }
  int32_t container = get32(b, 0x70);
  put32(b, container + 0x40, 0);
  put32(b, container + 0x44, 2);
  return b;
}

TEST(FileTypes, EveryOtherAreaListStaysRightAfterAnInsertAndADelete) {
  const FileType& t = are_v10();
  for (size_t changed = 0; changed < t.lists.size(); ++changed) {
    if (t.lists[changed].count_size == 0) continue;
    std::string b = area();
    const std::string before = b;
    int list = static_cast<int>(changed);
    ListPlace p = list_place(b, t, list);
    std::string record(static_cast<size_t>(p.record_size), '\x55');
    insert_records(b, t, list, 0, record);
    EXPECT_EQ(list_place(b, t, list).count, p.count + 1) << t.lists[changed].name;
    for (size_t other = 0; other < t.lists.size(); ++other) {
      if (other == changed) continue;
      ListPlace q = list_place(b, t, static_cast<int>(other));
      // Each list's first record still holds its own bytes.
      EXPECT_EQ(b[static_cast<size_t>(q.offset)], static_cast<char>(t.lists[other].offset_at & 0x7f))
          << t.lists[changed].name << " moved " << t.lists[other].name << " wrongly";
    }
    delete_records(b, t, list, 0, 1);
    EXPECT_EQ(b, before) << t.lists[changed].name;
  }
}

TEST(FileTypes, AContainersItemsFollowTheItemList) {
  const FileType& t = are_v10();
  std::string b = area();
  insert_records(b, t, t.list("items"), 2, std::string(0x14, 'i'), 0, 0);
  EXPECT_EQ(range_of(b, t, 0, 0), (std::pair<int32_t, int32_t>{0, 3}));
  delete_records(b, t, t.list("items"), 0, 2);
  EXPECT_EQ(range_of(b, t, 0, 0), (std::pair<int32_t, int32_t>{0, 1}));
  EXPECT_EQ(get16(b, 0x76), 1);
}

TEST(FileTypes, StoreAndWorldMapLists) {
  const FileType& s = sto_v10();
  std::string b = "STORV1.0" + std::string(0x9c - 8, '\0');
  for (const RecordList& l : s.lists) {
    put32(b, l.offset_at, static_cast<int32_t>(b.size()));
    put32(b, l.count_at, 1);
    b += std::string(static_cast<size_t>(l.record_size), static_cast<char>(l.offset_at));
  }
  int32_t cures = get32(b, 0x70);
  insert_records(b, s, s.list("items"), 1, std::string(0x1c, 'n'));
  EXPECT_EQ(get32(b, 0x38), 2);
  EXPECT_EQ(get32(b, 0x70), cures + 0x1c);
  EXPECT_EQ(get32(b, 0x2c), 0x9c);

  const FileType& w = wmp_v10();
  std::string m = "WMAPV1.0" + std::string(8, '\0');
  put32(m, 0x8, 1);
  put32(m, 0xc, 0x10);
  m += std::string(0xb8, '\0');
  put32(m, 0x10 + 0x20, 1);
  put32(m, 0x10 + 0x24, 0x10 + 0xb8);
  m += std::string(0xf0, 'a');
  put32(m, 0x10 + 0x28, 0x10 + 0xb8 + 0xf0);
  put32(m, 0x10 + 0x2c, 1);
  m += std::string(0xd8, 'l');
  insert_records(m, w, w.list("areas"), 1, std::string(0xf0, 'b'));
  EXPECT_EQ(get32(m, 0x10 + 0x20), 2);
  EXPECT_EQ(get32(m, 0x10 + 0x28), 0x10 + 0xb8 + 2 * 0xf0);
  EXPECT_EQ(m[static_cast<size_t>(get32(m, 0x10 + 0x28))], 'l');
}

// Where the variants of the other engines keep their lists, and their
// header and record sizes.
TEST(FileTypes, TheVariantsTables) {
  struct Row {
    const FileType& type;
    const char* signature;
    int32_t header_size;
    const char* list;
    int32_t offset_at, count_at, record_size;
  };
  const Row rows[] = {
      {itm_v11(), "ITM V1.1", 0x154, "abilities", 0x64, 0x68, 0x38},
      {spl_v20(), "SPL V2.0", 0x82, "abilities", 0x64, 0x68, 0x28},
      {cre_v12(), "CRE V1.2", 0x378, "known_spells", 0x344, 0x348, 0x0c},
      {cre_v12(), "CRE V1.2", 0x378, "slots", 0x35c, -1, 0x60},
      {cre_v12(), "CRE V1.2", 0x378, "items", 0x360, 0x364, 0x14},
      {cre_v12(), "CRE V1.2", 0x378, "effects", 0x368, 0x36c, 0x30},
      {cre_v90(), "CRE V9.0", 0x33c, "known_spells", 0x308, 0x30c, 0x0c},
      {cre_v90(), "CRE V9.0", 0x33c, "items", 0x324, 0x328, 0x14},
      {cre_v90(), "CRE V9.0", 0x33c, "effects", 0x32c, 0x330, 0x30},
      {cre_v22(), "CRE V2.2", 0x62e, "bard_spells1", 0x3ba, 0x4b6, 0x10},
      {cre_v22(), "CRE V2.2", 0x62e, "wizard_spells9", 0x4b2, 0x5ae, 0x10},
      {cre_v22(), "CRE V2.2", 0x62e, "domain_spells1", 0x5b2, 0x5d6, 0x10},
      {cre_v22(), "CRE V2.2", 0x62e, "shapes", 0x60a, 0x60e, 0x10},
      {cre_v22(), "CRE V2.2", 0x62e, "slots", 0x612, -1, 0x68},
      {cre_v22(), "CRE V2.2", 0x62e, "items", 0x616, 0x61a, 0x14},
      {cre_v22(), "CRE V2.2", 0x62e, "effects", 0x61e, 0x622, 0x30},
      {sto_v11(), "STORV1.1", 0x9c, "items", 0x34, 0x38, 0x1c},
      {sto_v90(), "STORV9.0", 0xf0, "items", 0x34, 0x38, 0x58},
      {sto_v90(), "STORV9.0", 0xf0, "cures", 0x70, 0x74, 0x0c},
      {are_v91(), "AREAV9.1", 0x12c, "actors", 0x64, 0x68, 0x110},
      {are_v91(), "AREAV9.1", 0x12c, "doors", 0xb8, 0xb4, 0xc8},
      {are_v91(), "AREAV9.1", 0x12c, "projectile_traps", 0xdc, 0xe0, 0x1c},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.type.name) + " " + r.list);
    EXPECT_EQ(r.type.signature, r.signature);
    EXPECT_EQ(file_type_of(testing::laid_out_file(r.type)), &r.type);
    EXPECT_EQ(r.type.header_size, r.header_size);
    ASSERT_GE(r.type.list(r.list), 0);
    const RecordList& l = r.type.lists[static_cast<size_t>(r.type.list(r.list))];
    EXPECT_EQ(l.offset_at, r.offset_at);
    EXPECT_EQ(l.count_at, r.count_at);
    EXPECT_EQ(l.record_size, r.record_size);
  }
  EXPECT_EQ(cre_v22().list("known_spells"), -1);
  EXPECT_EQ(find_field(cre_v90().header, "dialog")->offset, 0x334);
  EXPECT_EQ(find_field(cre_v22().header, "dialog")->offset, 0x626);
  EXPECT_EQ(find_field(are_v91().header, "script")->offset, 0xa4);
  // Each creature version's slots: the last two are the selected weapon
  // and its ability.
  for (const FileType* t : {&cre_v10(), &cre_v12(), &cre_v22(), &cre_v90()}) {
    std::span<const Field> slots = t->lists[static_cast<size_t>(t->list("slots"))].fields;
    EXPECT_EQ(static_cast<int32_t>(slots.size()) * 2, t->lists[static_cast<size_t>(t->list("slots"))].record_size);
    EXPECT_EQ(slots[slots.size() - 2].name, "selected_weapon");
    EXPECT_EQ(slots.back().name, "selected_ability");
  }
}

// On every type and every list its header holds: a record inserted first
// and removed again; meanwhile every other list keeps its records, the
// other header fields their values, every list and range stays inside the
// file and apart, and the removal gives the file back byte for byte.
TEST(FileTypes, EveryListOfEveryTypeGrowsAndShrinksKeepingTheOthers) {
  for (const FileType& t : file_types()) {
    SCOPED_TRACE(t.name);
    std::string b = testing::laid_out_file(t, 1, 3);
    // The header fields no list uses get values of their own.
    std::vector<const Field*> own;
    for (const Field& f : t.header) {
      bool used = false;
      for (const RecordList& l : t.lists) {
        for (int32_t at : {l.offset_at, l.count_at}) {
          used = used || (at >= 0 && at < f.offset + f.size && f.offset < at + 4);
        }
      }
      for (const IndexRange& r : t.ranges) {
        used = used || (r.owner < 0 && f.offset >= r.first_at && f.offset < r.count_at + r.count_size);
      }
      if (used || f.offset + f.size > t.header_size || f.offset == 0x08) continue;
      own.push_back(&f);
      if (f.size <= 4) write_number(b, 0, f, 0x5a);
      else write_text(b, 0, f, "FIELD");
    }
    const std::string before = b;
    ASSERT_EQ(testing::list_inconsistencies(b), "") << t.name;
    for (size_t changed = 0; changed < t.lists.size(); ++changed) {
      const RecordList& cl = t.lists[changed];
      if (cl.count_size == 0 || cl.base_at >= 0) continue;
      SCOPED_TRACE(std::string(t.name) + " " + std::string(cl.name));
      const int list = static_cast<int>(changed);
      const int32_t count = list_place(b, t, list).count;
      std::string record(static_cast<size_t>(list_place(b, t, list).record_size), '\0');
      record[0] = '\x7f';
      int range = -1;
      for (size_t r = 0; r < t.ranges.size(); ++r) {
        if (t.ranges[r].owner < 0 && t.ranges[r].target == list) range = static_cast<int>(r);
      }
      int32_t at = insert_records(b, t, list, 0, record, range, -1);
      EXPECT_EQ(list_place(b, t, list).count, count + 1);
      EXPECT_EQ(b[static_cast<size_t>(at)], '\x7f');
      EXPECT_EQ(testing::list_inconsistencies(b), "");
      for (size_t other = 0; other < t.lists.size(); ++other) {
        if (other == changed || t.lists[other].base_at >= 0) continue;
        ListPlace q = list_place(b, t, static_cast<int>(other));
        if (q.count == 0) continue;
        EXPECT_EQ(b[static_cast<size_t>(q.offset)], static_cast<char>(other + 1)) << t.lists[other].name;
      }
      for (const Field* f : own) {
        if (f->size <= 4) EXPECT_EQ(read_number(b, 0, *f), 0x5a) << f->name;
        else EXPECT_EQ(read_text(b, 0, *f), "FIELD") << f->name;
      }
      delete_records(b, t, list, 0, 1);
      EXPECT_EQ(b, before);
    }
  }
}

// A world map of two maps, each with two areas and a link: links added to
// the first map move the second map's lists, whose records and indices stay
// right; taken away again, the file is as it was.
TEST(FileTypes, EveryMapOfAWorldMapKeepsItsLists) {
  const FileType& w = wmp_v10();
  std::string b = "WMAPV1.0" + std::string(8, '\0');
  put32(b, 0x08, 2);
  put32(b, 0x0c, 0x10);
  b += std::string(2 * 0xb8, '\0');
  for (int32_t m = 0; m < 2; ++m) {
    const int32_t map = 0x10 + m * 0xb8;
    put32(b, map + 0x20, 2);
    put32(b, map + 0x24, static_cast<int32_t>(b.size()));
    for (int a = 0; a < 2; ++a) {
      std::string area(0xf0, '\0');
      area[0] = static_cast<char>('A' + 2 * m + a);
      b += area;
    }
    put32(b, map + 0x28, static_cast<int32_t>(b.size()));
    put32(b, map + 0x2c, 1);
    std::string link(0xd8, '\0');
    put32(link, 0, 1);
    link[4] = static_cast<char>('a' + m);
    b += link;
    // The first area's link north: link 0 of its map.
    put32(b, get32(b, map + 0x24) + 0x54, 1);
  }
  const std::string before = b;
  ASSERT_EQ(holders_of(b, w, w.list("links")), 2);
  EXPECT_EQ(b[static_cast<size_t>(list_place(b, w, w.list("areas"), 1).at(1))], 'D');
  std::string link(0xd8, 'n');
  insert_records(b, w, w.list("links"), 1, link, 0, 0, 0);
  std::string area(0xf0, '\0');
  area[0] = 'E';
  insert_records(b, w, w.list("areas"), 2, area, -1, -1, 1);
  EXPECT_EQ(testing::list_inconsistencies(b), "");
  EXPECT_EQ(list_place(b, w, w.list("links"), 0).count, 2);
  EXPECT_EQ(range_of(b, w, 0, 0, 0), (std::pair<int32_t, int32_t>{0, 2}));
  // The second map: its areas and link moved, their records and range
  // untouched.
  EXPECT_EQ(get32(b, 0x10 + 0xb8 + 0x24), get32(before, 0x10 + 0xb8 + 0x24) + 0xd8);
  EXPECT_EQ(b[static_cast<size_t>(list_place(b, w, w.list("areas"), 1).at(0))], 'C');
  EXPECT_EQ(b[static_cast<size_t>(list_place(b, w, w.list("areas"), 1).at(2))], 'E');
  EXPECT_EQ(b[static_cast<size_t>(list_place(b, w, w.list("links"), 1).at(0) + 4)], 'b');
  EXPECT_EQ(range_of(b, w, 0, 0, 1), (std::pair<int32_t, int32_t>{0, 1}));
  delete_records(b, w, w.list("areas"), 2, 1, 1);
  delete_records(b, w, w.list("links"), 1, 1, 0);
  EXPECT_EQ(b, before);
}

// A projectile's parts after its header are there by its type; an EFF
// file's one effect follows its signature. Neither is a list to grow.
TEST(FileTypes, FixedPartsOfProjectilesAndEffectFiles) {
  const FileType& p = pro_v10();
  for (int32_t type : {1, 2, 3}) {
    std::string b = testing::laid_out_file(p, 1, type);
    EXPECT_EQ(b.size(), static_cast<size_t>(0x100 * type));
    EXPECT_EQ(list_place(b, p, p.list("travel")).count, type >= 2 ? 1 : 0);
    EXPECT_EQ(list_place(b, p, p.list("area")).count, type == 3 ? 1 : 0);
    EXPECT_EQ(testing::list_inconsistencies(b), "");
  }
  std::string b = testing::laid_out_file(p, 1, 3);
  const RecordList& area = p.lists[static_cast<size_t>(p.list("area"))];
  write_number(b, list_place(b, p, p.list("area")).offset, *find_field(area.fields, "explosion_count"), 4);
  EXPECT_EQ(b[0x216], 4);
  EXPECT_THROW(insert_records(b, p, p.list("area"), 0, std::string(0x100, '\0')), Failure);
  std::string e = testing::laid_out_file(eff_v2());
  EXPECT_EQ(e.size(), 0x110u);
  ListPlace one = list_place(e, eff_v2(), eff_v2().list("effects"));
  EXPECT_EQ(one.offset, 8);
  EXPECT_EQ(one.count, 1);
  write_number(e, one.offset, *find_field(effect_v2_fields(), "opcode"), 12);
  EXPECT_EQ(get32(e, 0x10), 12);
  EXPECT_THROW(delete_records(e, eff_v2(), 0, 0, 1), Failure);
}

TEST(FileTypes, FieldsAndBadRequests) {
  std::string b = item();
  const Field* price = find_field(itm_v1().header, "price");
  ASSERT_NE(price, nullptr);
  write_number(b, 0, *price, 250);
  EXPECT_EQ(read_number(b, 0, *price), 250);
  const Field* icon = find_field(itm_v1().header, "inventory_icon");
  write_text(b, 0, *icon, "ISW1H01");
  EXPECT_EQ(read_text(b, 0, *icon), "ISW1H01");
  const Field* p1 = find_field(effect_v1_fields(), "parameter1");
  write_number(b, 0x72 + 2 * 0x38, *p1, -5);
  EXPECT_EQ(read_number(b, 0x72 + 2 * 0x38, *p1), -5);
  EXPECT_EQ(file_type_of("nothing at all"), nullptr);
  EXPECT_EQ(file_type_of("PRO V1.0"), &pro_v10());
  EXPECT_THROW(insert_records(b, itm_v1(), 0, 5, std::string(0x38, '\0')), Failure);
  EXPECT_THROW(insert_records(b, itm_v1(), 0, 0, std::string(3, '\0')), Failure);
  EXPECT_THROW(delete_records(b, itm_v1(), 0, 1, 2), Failure);
}

// The message an edit fails with, "" when it succeeds.
template <typename Edit>
std::string failure_of(Edit edit) {
  try {
    edit();
  } catch (const Failure& failure) {
    return failure.message();
  }
  return "";
}

// Offsets, counts and indices of damaged files: a record beyond the reach of
// any file fails as a read outside the bytes does, an index too large for
// its field fails, and an offset past the end of the file is left alone.
TEST(FileTypes, DamagedCountsAndOffsets) {
  const FileType& cre = cre_v10();
  const int items = cre.list("items");
  // 0x0ccccccd item records of 0x14 bytes end 4 GiB and 4 bytes on.
  std::string b = creature(0);
  put32(b, 0x2c0, 0x0ccccccd);
  std::string damaged = b;
  EXPECT_EQ(failure_of([&] { insert_records(b, cre, items, 0x0ccccccd, std::string(0x14, 'x')); }),
            "index out of bounds");
  EXPECT_EQ(failure_of([&] { delete_records(b, cre, items, 0, 0x0ccccccd); }), "index out of bounds");
  EXPECT_EQ(b, damaged);

  // An offset past the end of the file, near the top of the range, stays
  // where it is.
  b = creature(0);
  put32(b, 0x2c4, 0x7ffffff0);
  put32(b, 0x2c8, 0);
  EXPECT_EQ(failure_of([&] { insert_records(b, cre, items, 1, std::string(0x14, 'x')); }), "");
  EXPECT_EQ(get32(b, 0x2c4), 0x7ffffff0);
  EXPECT_EQ(get32(b, 0x2c0), 2);

  // A level's memorized spells said to start and run near the top: the
  // removal of a spell before them moves the start back by one; read as a
  // range, they are beyond the reach of any list.
  b = creature(0);
  const int32_t level = get32(b, 0x2a8);
  put32(b, level + 8, 0x7fffffff);
  put32(b, level + 0xc, 0x7fffffff);
  EXPECT_EQ(failure_of([&] { delete_records(b, cre, cre.list("memorized_spells"), 0, 1); }), "");
  EXPECT_EQ(get32(b, level + 8), 0x7ffffffe);
  EXPECT_EQ(get32(b, level + 0xc), 0x7fffffff);
  EXPECT_EQ(failure_of([&] { range_of(b, cre, 0, 0); }), "index out of bounds");

  // Counts and ranges no file can hold.
  const std::pair<int32_t, int32_t> bad_ranges[] = {{-1, 1}, {0, -1}, {0x7fffffff, 1}};
  for (const auto& [first, count] : bad_ranges) {
    b = creature(0);
    put32(b, level + 8, first);
    put32(b, level + 0xc, count);
    EXPECT_EQ(failure_of([&] { range_of(b, cre, 0, 0); }), "index out of bounds") << first << " " << count;
  }
  b = creature(0);
  put32(b, 0x2c8, -1);
  EXPECT_EQ(failure_of([&] { list_place(b, cre, cre.list("effects")); }), "index out of bounds");

  // An ability's effects starting at index 0xffff cannot move up.
  const FileType& itm = itm_v1();
  b = item();
  put16(b, 0x72 + 0x38 + 0x20, 0xffff);
  put16(b, 0x72 + 0x38 + 0x1e, 0);
  damaged = b;
  EXPECT_EQ(failure_of([&] { insert_records(b, itm, itm.list("effects"), 0, effect(8), 0, -1); }),
            "the effects cannot hold more than 65535 records");
  EXPECT_EQ(b, damaged);
}

}  // namespace
}  // namespace ulvas
