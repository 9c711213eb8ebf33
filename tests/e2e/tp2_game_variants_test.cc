// End-to-end tests of the patches and provided functions on the file
// versions of the engine family's other games: creatures of versions 1.2,
// 2.2 and 9.0, stores of 1.1 and 9.0, areas of 9.1, items of 1.1, spells of
// 2.0, a world map of two maps and an effect file. Each runs on a generated
// file and checks the fields it changed and that every list and range of
// the file is still where its offsets say; the errors name the file and its
// version where the version's layout lacks what a patch needs.
#include <gtest/gtest.h>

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

using e2e::marked_lines;
using e2e::read_file;
using e2e::RunResult;
using testing::at_record;
using testing::count_of;
using testing::laid_out_file;
using testing::list_inconsistencies;
using testing::record_number;
using testing::record_text;

// The field of a list's records, by name.
const Field& field_of(const FileType& t, std::string_view list, std::string_view name) {
  // Both names must be ones the version's layout has: the list's index goes straight into the
  // array and the found field is dereferenced as it comes.
  return *find_field(t.lists[static_cast<size_t>(t.list(list))].fields, name);
}

// The index of a creature's slot by name.
int32_t slot_index(const FileType& t, std::string_view name) {
  // The slot table is one record whose fields are the slots in file order, so a field's position
  // in the layout is the slot's index.
  std::span<const Field> slots = t.lists[static_cast<size_t>(t.list("slots"))].fields;
  for (size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].name == name) return static_cast<int32_t>(i);
  }
  // The caller below doubles the index to get a byte offset, so it relies on a name that the
  // layout has and never expects this value.
  return -1;
}

// A creature of the version: one record in each list; the item SWORD in
// the first weapon slot (every other slot empty), one proficiency effect
// (opcode 233, two stars in proficiency 89) and the dialog TALKER.
std::string creature(const FileType& t) {
  // The generated file already has its lists and offsets in place; the writes below only overwrite
  // bytes inside it, so no offset has to be adjusted.
  std::string b = laid_out_file(t);
  write_text(b, at_record(b, "items", 0), field_of(t, "items", "item"), "SWORD");
  const RecordList& slots = t.lists[static_cast<size_t>(t.list("slots"))];
  const int32_t table = at_record(b, "slots", 0);
  // Two 0xff bytes read back as 0xffff, the value of an empty slot; with zeros instead, every slot
  // would point at item 0. The last four bytes of the record stay out of the fill and keep what
  // the generated file has there.
  b.replace(static_cast<size_t>(table), static_cast<size_t>(slots.record_size - 4),
            static_cast<size_t>(slots.record_size - 4), '\xff');
  // A slot is two bytes wide, so its offset is twice its index: index 9 would be at byte 18 of the
  // table. The value 0 is the index of the SWORD record in the item list. This must come after the
  // fill, which would wipe it.
  write_number(b, table, Field{"weapon1", 2 * slot_index(t, "weapon1"), 2}, 0);
  write_text(b, 0, *find_field(t.header, "dialog"), "TALKER");
  const int32_t effect = at_record(b, "effects", 0);
  // The effect is written through the shared layout of version 1 effects, while the checks read it
  // back through the creature type's own list, so the two have to agree on these fields.
  write_number(b, effect, *find_field(effect_v1_fields(), "opcode"), 233);
  write_number(b, effect, *find_field(effect_v1_fields(), "parameter1"), 2);
  write_number(b, effect, *find_field(effect_v1_fields(), "parameter2"), 89);
  return b;
}

// An item or spell of the version: one ability, one global effect of
// opcode 1; the ability's effects (none) start after it.
std::string item_or_spell(const FileType& t) {
  std::string b = laid_out_file(t);
  // The global effect takes index 0 of the shared effect list, so the ability's run starts at 1. A
  // patch that adds another global effect has to raise this number, which the item test checks.
  write_number(b, at_record(b, "abilities", 0), field_of(t, "abilities", "effects_index"), 1);
  write_number(b, at_record(b, "effects", 0), field_of(t, "effects", "opcode"), 1);
  return b;
}

// A store of the version selling AAA, with one cure.
std::string store(const FileType& t) {
  std::string b = laid_out_file(t);
  write_text(b, at_record(b, "items", 0), field_of(t, "items", "item"), "AAA");
  // The stock of 1 differs from the 2, 5 and 7 that the store patches use, so a value left over
  // from here would show.
  write_number(b, at_record(b, "items", 0), field_of(t, "items", "stock"), 1);
  write_text(b, at_record(b, "cures", 0), field_of(t, "cures", "spell"), "SPPR103");
  return b;
}

// An area of version 9.1: the actor Guard, and the container Chest holding
// the item GOLD.
std::string area() {
  const FileType& t = are_v91();
  std::string b = laid_out_file(t);
  write_text(b, at_record(b, "actors", 0), field_of(t, "actors", "name"), "Guard");
  write_text(b, at_record(b, "containers", 0), field_of(t, "containers", "name"), "Chest");
  // Containers share the area's one item list, and each claims its part by a count; without this
  // GOLD would be in the list but in no container.
  write_number(b, at_record(b, "containers", 0), field_of(t, "containers", "items_count"), 1);
  write_text(b, at_record(b, "items", 0), field_of(t, "items", "item"), "GOLD");
  return b;
}

// A world map of two maps: AR0100 and AR0200 on the first, AR0300 and
// AR0400 on the second, each map with one link (its first area's north to
// its second).
std::string worldmap() {
  const FileType& w = wmp_v10();
  // Eight bytes of signature and version and eight zero bytes make a header of 0x10 bytes, which
  // is why the map records start at 0x10. The next two lines fill those zero bytes with the map
  // count and the offset of the first map.
  std::string b = "WMAPV1.0" + std::string(8, '\0');
  write_number(b, 0, Field{"maps", 0x08, 4}, 2);
  write_number(b, 0, Field{"offset", 0x0c, 4}, 0x10);
  // Both map records go in before any area or link, because they must lie side by side: the first
  // at 0x10, the second at 0x10 + 0xb8 = 0xc8. The areas and links of each map are then appended
  // behind them.
  b += std::string(2 * 0xb8, '\0');
  const char* names[2][2] = {{"AR0100", "AR0200"}, {"AR0300", "AR0400"}};
  for (int32_t m = 0; m < 2; ++m) {
    const int32_t map = 0x10 + m * 0xb8;
    write_number(b, map, field_of(w, "maps", "areas_count"), 2);
    // The offset is the file's size before the areas are appended, so it has to be written first.
    // For the first map that is 0x10 + 2 * 0xb8 = 0x180; its two areas of 0xf0 bytes then put its
    // links at 0x360.
    write_number(b, map, field_of(w, "maps", "areas_offset"), static_cast<int32_t>(b.size()));
    for (const char* name : names[m]) {
      std::string a(0xf0, '\0');
      write_text(a, 0, field_of(w, "areas", "area"), name);
      b += a;
    }
    // The areas offset written above is read back from the map record at 0x24, which gives the
    // map's first area. Its link index stays 0 and so names the one link appended below.
    write_number(b, read_i32_at(b, map + 0x24), field_of(w, "areas", "north_count"), 1);
    write_number(b, map, field_of(w, "maps", "links_offset"), static_cast<int32_t>(b.size()));
    write_number(b, map, field_of(w, "maps", "links_count"), 1);
    std::string link(0xd8, '\0');
    // A link names its target by index among the areas of its own map, so 1 means AR0200 on the
    // first map and AR0400 on the second.
    write_number(link, 0, field_of(w, "links", "to_area"), 1);
    b += link;
  }
  return b;
}

// OUTER_SET keeps every mod here in the newer reading.
const std::string kHeader = "BACKUP ~mod/backup~\nAUTHOR ~me~\nBEGIN ~Test~\nOUTER_SET newer = 1\n";

// GoogleTest makes a new fixture object for each test, so each test starts from a freshly
// generated game and no change carries over from one test to another.
class Tp2GameVariantsTest : public InstallGameTest {
 protected:
  // The variants are added as game resources and not as override files. A copy in the override
  // directory is therefore the work of an install, which the error test uses to show that a failed
  // component left nothing.
  Tp2GameVariantsTest() {
    builder_.add_override("KEEP.TXT", "an override directory");
    builder_.add_resource("PST", "CRE", creature(cre_v12()));
    builder_.add_resource("IWD2", "CRE", creature(cre_v22()));
    builder_.add_resource("IWD", "CRE", creature(cre_v90()));
    builder_.add_resource("SHOP11", "STO", store(sto_v11()));
    builder_.add_resource("SHOP90", "STO", store(sto_v90()));
    builder_.add_resource("AR9100", "ARE", area());
    builder_.add_resource("WORLDMAP", "WMP", worldmap());
    // The first number is the opcode, 12, which the effect file tests match on.
    builder_.add_resource("WARD", "EFF", testing::effect_file_image({12, 3, 0, 1}));
    builder_.add_resource("TALISMAN", "ITM", item_or_spell(itm_v11()));
    builder_.add_resource("FROST", "SPL", item_or_spell(spl_v20()));
    // Everything has to be added before this call, which writes the game out.
    builder_.write();
    std::filesystem::create_directories(dir_.path() + "/mod/backup");
  }

  // Patches `resource` with `patches` in one component and gives the
  // result; a component that must fail gives the run's output instead.
  std::string patched(const std::string& resource, const std::string& patches, RunResult* out = nullptr,
                      int exit = 0) {
    mod("mod/mod.tp2", kHeader + "COPY_EXISTING ~" + resource + "~ ~override~\n" + patches + "\n");
    RunResult r = run({"--yes", "mod/mod.tp2"}, "", exit);
    if (out) *out = r;
    // The patched copy has to be read before the uninstall below takes it away again.
    std::string bytes = exit == 0 ? read_file(dir_.file("override/" + resource)) : r.out;
    // Undoing the install lets the next call in the same test start from the generated file again.
    // A failed component has installed nothing, so there is nothing to undo.
    if (exit == 0) run({"--uninstall", "mod/mod.tp2"});
    return bytes;
  }
};

// One row of a test: the label for the trace, the file to patch, the patch code, and the checks
// special to that patch. Checks that hold for any patch are made by the loop that runs the rows.
struct Case {
  const char* what;
  const char* resource;
  const char* patches;
  std::function<void(const std::string&)> check;
};

TEST_F(Tp2GameVariantsTest, CreaturesOfEveryVersion) {
  for (const auto& [resource, type] : {std::pair<const char*, const FileType*>{"pst.cre", &cre_v12()},
                                       {"iwd2.cre", &cre_v22()}, {"iwd.cre", &cre_v90()}}) {
    const FileType& t = *type;
    // The table is built anew for each version because each row holds the resource name; the
    // patches and expected values are the same for all three, whatever their layouts.
    std::vector<Case> cases = {
        {"ADD_CRE_ITEM with and without charges and flags, EQUIP", resource,
         "ADD_CRE_ITEM ~RING1~ ~RING_LEFT RING_RIGHT~\nADD_CRE_ITEM ~RING2~ ~IDENTIFIED~ ~RING~\n"
         "ADD_CRE_ITEM ~BOW~ #5 #0 #0 ~NONE~ ~WEAPON2~ EQUIP",
         [&](const std::string& b) {
           // SWORD is item 0, and RING1, RING2 and BOW are appended as 1, 2 and 3. A slot holds
           // such an index, so the slot checks below also tell which item went where.
           EXPECT_EQ(count_of(b, "items"), 4);
           EXPECT_EQ(record_number(b, "slots", 0, "lring"), 1);
           // RING2 asks for either ring slot; RING1 has taken the left one by then, so the right
           // one is used.
           EXPECT_EQ(record_number(b, "slots", 0, "rring"), 2);
           // RING1 is given neither charges nor flags, and both must come out as 0.
           EXPECT_EQ(record_number(b, "items", 1, "charges1"), 0);
           EXPECT_EQ(record_number(b, "items", 1, "flags"), 0);
           EXPECT_EQ(record_number(b, "items", 2, "flags"), 1);
           EXPECT_EQ(record_number(b, "items", 3, "charges1"), 5);
           EXPECT_EQ(record_number(b, "slots", 0, "weapon2"), 3);
           // The selected weapon counts weapon slots from 0, so the second slot is 1.
           EXPECT_EQ(record_number(b, "slots", 0, "selected_weapon"), 1);
         }},
        {"ADD_CRE_ITEM to a taken slot: the item there goes to the backpack", resource,
         "ADD_CRE_ITEM ~AXE~ ~WEAPON1~",
         [&](const std::string& b) {
           // AXE is appended as item 1 and the slot now points to it. SWORD's record stays at
           // index 0; only the reference to it moves to the first backpack slot.
           EXPECT_EQ(record_number(b, "slots", 0, "weapon1"), 1);
           EXPECT_EQ(record_number(b, "slots", 0, "inv1"), 0);
           // The next backpack slot must still be empty, which shows that the displaced item was
           // put down once only.
           EXPECT_EQ(record_number(b, "slots", 0, "inv2"), 0xffff);
           EXPECT_EQ(record_text(b, "items", 1, "item"), "AXE");
         }},
        {"REMOVE_CRE_ITEM, ADD_CRE_EFFECT, ALTER_EFFECT, SET_BG2_PROFICIENCY", resource,
         "REMOVE_CRE_ITEM ~sword~\nLPF ADD_CRE_EFFECT INT_VAR opcode = 44 timing = 9 END\n"
         "LPF ALTER_EFFECT INT_VAR match_opcode = 44 parameter1 = 6 END\nSET_BG2_PROFICIENCY 89 4",
         [&](const std::string& b) {
           // The patch names the item in lower case and still removes SWORD. The slot that pointed
           // to it must become empty as well, or it would refer to a record that is gone.
           EXPECT_EQ(count_of(b, "items"), 0);
           EXPECT_EQ(record_number(b, "slots", 0, "weapon1"), 0xffff);
           // Two effects are the proficiency effect and the added one of opcode 44.
           // SET_BG2_PROFICIENCY changed the existing effect from 2 stars to 4 in place; had it
           // added its own, there would be three.
           EXPECT_EQ(count_of(b, "effects"), 2);
           EXPECT_EQ(record_number(b, "effects", 0, "parameter1"), 4);
           EXPECT_EQ(record_number(b, "effects", 1, "opcode"), 44);
           // ALTER_EFFECT matches opcode 44 only, so the 6 lands here and not in the proficiency
           // effect before it.
           EXPECT_EQ(record_number(b, "effects", 1, "parameter1"), 6);
         }},
    };
    // Version 2.2 has neither a known spell list nor a memorization list; there the same patches
    // are errors, which the error test covers.
    if (&t != &cre_v22()) {
      cases.push_back({"ADD_KNOWN_SPELL, ADD_MEMORIZED_SPELL", resource,
                       "ADD_KNOWN_SPELL ~SPWI101~ #0 ~wizard~\nADD_MEMORIZED_SPELL ~SPWI102~ #0 ~wizard~ (2)",
                       [](const std::string& b) {
                         EXPECT_EQ(count_of(b, "known_spells"), 2);
                         EXPECT_EQ(record_text(b, "known_spells", 1, "spell"), "SPWI101");
                         // The generated file brings one record of each list. The patch adds a
                         // second memorization record holding two spells, so the memorized spells
                         // come to 1 + 2 = 3.
                         EXPECT_EQ(count_of(b, "memorization"), 2);
                         EXPECT_EQ(record_number(b, "memorization", 1, "spells_count"), 2);
                         EXPECT_EQ(count_of(b, "memorized_spells"), 3);
                       }});
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(t.name) + ": " + c.what);
      std::string b = patched(c.resource, c.patches);
      // The version has to survive the patch, and the test stops here if it did not, since the
      // reads after it depend on the file's type.
      ASSERT_EQ(file_type_of(b), &t);
      EXPECT_EQ(list_inconsistencies(b), "");
      // The header's own fields stay: the dialog at its place.
      EXPECT_EQ(read_text(b, 0, *find_field(t.header, "dialog")), "TALKER");
      c.check(b);
    }
  }
  // Their item lists by the layouts of their versions.
  RunResult r;
  for (const char* layout : {"CRE_V12_ITEMS pst", "CRE_V22_ITEMS iwd2", "CRE_V90_ITEMS iwd"}) {
    // Each string holds a layout name and a resource, split at the space: "CRE_V12_ITEMS pst"
    // gives the items layout and pst.cre. Its first seven characters, "CRE_V12", also start the
    // name of the effects layout.
    std::string name(layout);
    std::string file = name.substr(name.find(' ') + 1) + ".cre";
    patched(file,
            "GET_OFFSET_ARRAY items " + name.substr(0, name.find(' ')) +
                "\nPHP_EACH items AS i => at BEGIN READ_ASCII at name PATCH_PRINT ~=> %name%~ END\n"
                "GET_OFFSET_ARRAY fx " + name.substr(0, 7) + "_EFFECTS\n"
                "PHP_EACH fx AS i => at BEGIN SET op = SHORT_AT at PATCH_PRINT ~=> effect %op%~ END",
            &r);
    // Each array must give exactly one offset, the start of a record: the item's name and the
    // effect's opcode are both read there directly.
    EXPECT_EQ(marked_lines(r.out), "SWORD\neffect 233\n") << layout;
  }
}

TEST_F(Tp2GameVariantsTest, StoresAreasItemsAndSpellsOfTheOtherVersions) {
  std::vector<Case> cases;
  for (const char* shop : {"shop11.sto", "shop90.sto"}) {
    cases.push_back({"ADD_STORE_ITEM, REPLACE_STORE_ITEM, REMOVE_STORE_ITEM, ADD_STORE_CURE", shop,
                     "ADD_STORE_ITEM ~CCC~ FIRST #1 #0 #0 ~IDENTIFIED~ #5\nADD_STORE_ITEM ~DDD~ #0 #0 #0 ~NONE~ #2\n"
                     "LPF REPLACE_STORE_ITEM INT_VAR number_in_stock = 7 STR_VAR old_item = DDD new_item = EEE END\n"
                     "REMOVE_STORE_ITEM ~AAA~\n"
                     "LPF ADD_STORE_CURE INT_VAR price = 80 STR_VAR spell_name = SPPR104 END",
                     [](const std::string& b) {
                       // The store goes from AAA to three items with CCC in front, then DDD
                       // becomes EEE and AAA is removed, which leaves CCC and EEE.
                       EXPECT_EQ(count_of(b, "items"), 2);
                       EXPECT_EQ(record_text(b, "items", 0, "item"), "CCC");
                       EXPECT_EQ(record_number(b, "items", 0, "flags"), 1);
                       EXPECT_EQ(record_text(b, "items", 1, "item"), "EEE");
                       // The replacement's stock of 7 takes the place of the 2 that DDD was added
                       // with.
                       EXPECT_EQ(record_number(b, "items", 1, "stock"), 7);
                       EXPECT_EQ(count_of(b, "cures"), 2);
                       EXPECT_EQ(record_text(b, "cures", 0, "spell"), "SPPR103");
                       EXPECT_EQ(record_number(b, "cures", 1, "price"), 80);
                     }});
  }
  cases.push_back({"fj_are_structure, ADD_AREA_ITEM, ALTER_AREA_ACTOR, DELETE_AREA_ITEM", "ar9100.are",
                   "LPF fj_are_structure INT_VAR fj_loc_x = 100 STR_VAR fj_structure_type = actor fj_name = Newcomer "
                   "fj_cre_resref = IWD END\n"
                   "LPF ADD_AREA_ITEM INT_VAR charges1 = 2 STR_VAR item_to_add = RUBY END\n"
                   "LPF ALTER_AREA_ACTOR STR_VAR actor_name = Guard cre_file = IWD2 END\n"
                   "LPF DELETE_AREA_ITEM STR_VAR item_to_delete = GOLD END",
                   [](const std::string& b) {
                     EXPECT_EQ(count_of(b, "actors"), 2);
                     EXPECT_EQ(record_text(b, "actors", 1, "name"), "Newcomer");
                     EXPECT_EQ(record_number(b, "actors", 1, "x"), 100);
                     EXPECT_EQ(record_text(b, "actors", 0, "cre_file"), "IWD2");
                     // RUBY joins GOLD and then GOLD is deleted, so the list goes from one item to
                     // two and back. The container's count has to follow both steps, and RUBY
                     // moves down to index 0.
                     EXPECT_EQ(count_of(b, "items"), 1);
                     EXPECT_EQ(record_text(b, "items", 0, "item"), "RUBY");
                     EXPECT_EQ(record_number(b, "containers", 0, "items_count"), 1);
                     // The header's own fields stay: the lists start after 0x12c.
                     EXPECT_EQ(read_i32_at(b, 0x64), 0x12c);
                   }});
  cases.push_back({"ALTER_EFFECT and ADD_ITEM_EFFECT on an item of version 1.1", "talisman.itm",
                   "LPF ALTER_EFFECT INT_VAR match_opcode = 1 opcode = 20 parameter1 = 3 END\n"
                   "LPF ADD_ITEM_EFFECT INT_VAR opcode = 30 END\nLPF ADD_ITEM_EQEFFECT INT_VAR opcode = 31 END",
                   [](const std::string& b) {
                     // The item starts with one global effect, altered from opcode 1 to 20. Opcode
                     // 30 is added to the ability and 31 as a second global effect.
                     EXPECT_EQ(count_of(b, "effects"), 3);
                     EXPECT_EQ(record_number(b, "effects", 0, "opcode"), 20);
                     EXPECT_EQ(record_number(b, "effects", 0, "parameter1"), 3);
                     // Global effects come before those of the abilities, so 31 goes in at index 1
                     // although it was added last. That pushes 30 to index 2, and the ability's
                     // effects index has to go from 1 to 2 with it.
                     EXPECT_EQ(record_number(b, "effects", 1, "opcode"), 31);
                     EXPECT_EQ(record_number(b, "effects", 2, "opcode"), 30);
                     EXPECT_EQ(record_number(b, "abilities", 0, "effects_index"), 2);
                   }});
  cases.push_back({"ADD_SPELL_EFFECT, ALTER_SPELL_HEADER on a spell of version 2.0", "frost.spl",
                   "LPF ADD_SPELL_EFFECT INT_VAR opcode = 50 END\nLPF ALTER_SPELL_HEADER INT_VAR range = 30 END",
                   [](const std::string& b) {
                     EXPECT_EQ(count_of(b, "effects"), 2);
                     // The ability's effects start at index 1, so the new effect belongs right
                     // there, behind the global one.
                     EXPECT_EQ(record_number(b, "effects", 1, "opcode"), 50);
                     EXPECT_EQ(record_number(b, "abilities", 0, "range"), 30);
                   }});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.resource) + ": " + c.what);
    std::string b = patched(c.resource, c.patches);
    EXPECT_EQ(list_inconsistencies(b), "");
    c.check(b);
  }
  RunResult r;
  // The cases above were each uninstalled again, so this reads the generated area with Guard and
  // GOLD, not the changed one.
  patched("ar9100.are",
          "GET_OFFSET_ARRAY actors ARE_V91_ACTORS\nGET_OFFSET_ARRAY items ARE_V91_ITEMS\n"
          "PHP_EACH actors AS i => at BEGIN READ_ASCII at name PATCH_PRINT ~=> actor %name%~ END\n"
          "PHP_EACH items AS i => at BEGIN READ_ASCII at name PATCH_PRINT ~=> item %name%~ END",
          &r);
  EXPECT_EQ(marked_lines(r.out), "actor Guard\nitem GOLD\n");
  patched("shop90.sto",
          "GET_OFFSET_ARRAY sold STO_V90_ITEMS_SOLD\n"
          "PHP_EACH sold AS i => at BEGIN READ_ASCII at name PATCH_PRINT ~=> sold %name% at %at%~ END",
          &r);
  // The printed number is the offset of the record itself: 0xf0 + 4 = 244, so the sold items start
  // four bytes past 0xf0.
  EXPECT_EQ(marked_lines(r.out), "sold AAA at " + std::to_string(0xf0 + 4) + "\n");
}

TEST_F(Tp2GameVariantsTest, WorldMapLinksOnTheMapThatHoldsTheAreas) {
  // The first patch works on the second map and the other on the first. Each must find the map
  // holding both its areas and leave the other map's links alone.
  std::string b = patched("worldmap.wmp",
                          "LPF ADD_WORLDMAP_LINKS INT_VAR distance_scale = 3 STR_VAR from_area = AR0300 "
                          "to_area = AR0400 from_node = E entry = North END\n"
                          "LPF ADD_WORLDMAP_LINKS STR_VAR from_area = AR0200 to_area = AR0100 from_node = W END");
  EXPECT_EQ(list_inconsistencies(b), "");
  // The last argument picks the map; each map goes from one link to two.
  EXPECT_EQ(count_of(b, "links", 0), 2);
  EXPECT_EQ(count_of(b, "links", 1), 2);
  // The link is found through the area's own index and not at a fixed position, so the check holds
  // wherever the patch put it in the map's list.
  const int32_t east = record_number(b, "areas", 0, "east_index", 1);
  EXPECT_EQ(record_number(b, "areas", 0, "east_count", 1), 1);
  EXPECT_EQ(record_number(b, "links", east, "to_area", 1), 1);
  EXPECT_EQ(record_text(b, "links", east, "entry", 1), "North");
  EXPECT_EQ(record_number(b, "links", east, "distance_scale", 1), 3);
  // The west link of AR0200, area 1 of the first map, leads to AR0100, which is area 0 there.
  EXPECT_EQ(record_number(b, "links", record_number(b, "areas", 1, "west_index", 0), "to_area", 0), 0);
  // The links each map had stay theirs.
  EXPECT_EQ(record_number(b, "links", record_number(b, "areas", 0, "north_index", 1), "to_area", 1), 1);
  EXPECT_EQ(record_number(b, "areas", 0, "north_count", 0), 1);

  // This starts from the generated map again, without the links added above, so the second map has
  // just its one north link to lose.
  b = patched("worldmap.wmp", "LPF DELETE_WORLDMAP_LINKS STR_VAR from_area = AR0300 to_area = AR0400 END");
  EXPECT_EQ(list_inconsistencies(b), "");
  EXPECT_EQ(count_of(b, "links", 1), 0);
  EXPECT_EQ(count_of(b, "links", 0), 1);
  // The area's count has to drop along with the link, or it would claim a link that the map no
  // longer has.
  EXPECT_EQ(record_number(b, "areas", 0, "north_count", 1), 0);

  RunResult r;
  patched("worldmap.wmp",
          "GET_OFFSET_ARRAY maps WMP_V10_MAPS\nGET_OFFSET_ARRAY areas WMP_V10_AREAS\n"
          "GET_OFFSET_ARRAY links WMP_V10_LINKS\n"
          "PHP_EACH areas AS i => at BEGIN READ_ASCII at name PATCH_PRINT ~=> area %name%~ END\n"
          "PHP_EACH links AS i => at BEGIN READ_LONG at to PATCH_PRINT ~=> link to %to%~ END\n"
          "PATCH_PRINT ~=> maps %maps_1%~",
          &r);
  // The area and link arrays cover the first map only: AR0300 and AR0400 are not printed, and
  // there is one link. The second entry of the maps array is the second map's offset, 0x10 + 0xb8
  // = 200.
  EXPECT_EQ(marked_lines(r.out), "area AR0100\narea AR0200\nlink to 1\nmaps " + std::to_string(0x10 + 0xb8) + "\n");
}

TEST_F(Tp2GameVariantsTest, TheEffectOfAnEffectFile) {
  // The second ALTER_EFFECT matches no effect, as the file's only one has opcode 12, so its
  // parameter2 of 5 must not appear in the result.
  std::string b = patched("ward.eff",
                          "LPF ALTER_EFFECT INT_VAR match_opcode = 12 parameter1 = 7 duration = 60 "
                          "STR_VAR resource = ~SPWI101~ END\n"
                          "LPF ALTER_EFFECT INT_VAR match_opcode = 99 parameter2 = 5 silent = 1 END");
  // The file holds one effect and keeps its fixed length of 0x110 bytes: a patch may change fields
  // in it but not make it grow or shrink.
  ASSERT_EQ(b.size(), 0x110u);
  // The signature and version stand twice, once for the file and once at the start of the effect
  // in it; a patch must leave both as they are.
  EXPECT_EQ(b.substr(0, 16), std::string("EFF V2.0EFF V2.0"));
  // The project's own reader reads the changed effect.
  std::vector<EffectRecord> read = parse_effect_file(b);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0], (EffectRecord{12, 1, 7, 0}));
  EXPECT_EQ(record_number(b, "effects", 0, "duration"), 60);
  EXPECT_EQ(record_text(b, "effects", 0, "resource"), "SPWI101");
}

// Where a version's layout lacks what a patch needs, or an EFF file cannot
// hold what it asks, the error names the file and its version; the
// component fails and changes nothing.
TEST_F(Tp2GameVariantsTest, ErrorsNameTheFileAndItsVersion) {
  // Each row is a patch that must fail, with the start of its message. The patch stands on the
  // first line after COPY_EXISTING, so the same line number fits every row.
  const struct {
    const char* resource;
    const char* patches;
    const char* message;
  } rows[] = {
      {"iwd2.cre", "ADD_KNOWN_SPELL ~SPWI101~ #0 ~wizard~",
       "ADD_KNOWN_SPELL: iwd2.cre is a CRE V2.2 file, which has no known spells"},
      {"iwd2.cre", "ADD_MEMORIZED_SPELL ~SPWI101~ #0 ~wizard~",
       "ADD_MEMORIZED_SPELL: iwd2.cre is a CRE V2.2 file, which has no memorization"},
      {"iwd2.cre", "REMOVE_KNOWN_SPELLS", "REMOVE_KNOWN_SPELLS: iwd2.cre is a CRE V2.2 file, which has no known spells"},
      {"pst.cre", "ADD_CRE_ITEM ~CLOAK01~ ~CLOAK~", "ADD_CRE_ITEM: pst.cre is a CRE V1.2 file, which has no slot named in CLOAK"},
      {"ward.eff", "LPF CLONE_EFFECT INT_VAR match_opcode = 12 opcode = 13 END",
       "CLONE_EFFECT: ward.eff is an EFF V2.0 file, which holds one effect and no copy of it"},
      {"ward.eff", "LPF DELETE_EFFECT INT_VAR match_opcode = 12 END",
       "DELETE_EFFECT: ward.eff is an EFF V2.0 file, which is one effect and cannot lose it"},
      {"ward.eff", "LPF ADD_CRE_EFFECT INT_VAR opcode = 1 END",
       "ADD_CRE_EFFECT: the file being patched is not of type CRE V1.0, CRE V1.2, CRE V2.2, CRE V9.0"},
      {"worldmap.wmp", "LPF ADD_WORLDMAP_LINKS STR_VAR from_area = AR0100 to_area = AR0300 END",
       "ADD_WORLDMAP_LINKS: no map of the world map holds both AR0100 and AR0300"},
      {"shop90.sto", "GET_OFFSET_ARRAY sold STO_V90_ITEMS_BOUGHT",
       "GET_OFFSET_ARRAY: unknown offset-array layout STO_V90_ITEMS_BOUGHT"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.patches);
    // An exit code of 4 is expected here, so what comes back is the run's output and not a file's
    // bytes.
    std::string out = patched(row.resource, row.patches, nullptr, 4);
    EXPECT_NE(out.find(std::string("line 6: ") + row.message), std::string::npos) << out;
    // The game has these files only as resources, so a copy in the override directory would mean
    // that the failed component had written something. Rows that share a file also rely on this to
    // start from the unchanged one.
    EXPECT_FALSE(e2e::file_exists(dir_.file(std::string("override/") + row.resource)));
  }
}

// A mod changing every variant installs, and its removal gives the game
// back byte for byte.
TEST_F(Tp2GameVariantsTest, AModOfEveryVariantInstallsAndUninstallsExactly) {
  // The patches after a COPY_EXISTING apply to every file it lists, so the three creatures share
  // one block and the two stores another.
  mod("mod/mod.tp2",
      kHeader +
          "COPY_EXISTING ~pst.cre~ ~override~ ~iwd2.cre~ ~override~ ~iwd.cre~ ~override~\n"
          "  ADD_CRE_ITEM ~BOW~ ~WEAPON2 INV~ EQUIP\n  LPF ADD_CRE_EFFECT INT_VAR opcode = 44 END\n"
          "COPY_EXISTING ~shop11.sto~ ~override~ ~shop90.sto~ ~override~\n"
          "  ADD_STORE_ITEM ~CCC~ LAST #1 #0 #0 ~IDENTIFIED~ #5\n"
          "COPY_EXISTING ~ar9100.are~ ~override~\n"
          "  LPF fj_are_structure INT_VAR fj_loc_x = 5 STR_VAR fj_structure_type = actor fj_name = New END\n"
          "COPY_EXISTING ~worldmap.wmp~ ~override~\n"
          "  LPF ADD_WORLDMAP_LINKS STR_VAR from_area = AR0400 to_area = AR0300 END\n"
          "COPY_EXISTING ~ward.eff~ ~override~\n  LPF ALTER_EFFECT INT_VAR parameter1 = 1 END\n"
          "COPY_EXISTING ~talisman.itm~ ~override~\n  LPF ADD_ITEM_EFFECT INT_VAR opcode = 30 END\n"
          "COPY_EXISTING ~frost.spl~ ~override~\n  LPF ADD_SPELL_EFFECT INT_VAR opcode = 50 END\n");
  // The snapshot is taken after the mod is written and before it runs, so a difference at the end
  // can only come from the install or its removal.
  e2e::Snapshot before = game_files(dir_.path());
  RunResult r = run({"--yes", "mod/mod.tp2"});
  EXPECT_NE(r.out.find("SUCCESSFULLY INSTALLED"), std::string::npos) << r.out;
  for (const char* f : {"pst.cre", "iwd2.cre", "iwd.cre", "shop11.sto", "shop90.sto", "ar9100.are",
                        "worldmap.wmp", "ward.eff", "talisman.itm", "frost.spl"}) {
    // The copies are checked while the mod is still installed; the uninstall below removes them.
    EXPECT_EQ(list_inconsistencies(read_file(dir_.file(std::string("override/") + f))), "") << f;
  }
  run({"--uninstall", "mod/mod.tp2"});
  EXPECT_EQ(e2e::differences(before, game_files(dir_.path())), "");
  // The files alone would not show a component still recorded as installed, so the log has to be
  // empty too.
  EXPECT_EQ(log_entries(), "");
}

}  // namespace
}  // namespace ulvas
