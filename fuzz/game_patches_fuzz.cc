// The structured patches, the provided functions, the offset and table
// patches of the newer TP2 language applied to damaged game files, as mods
// apply them to whatever file the game holds, and the actions that change
// the game's tables. A fixed mod, parsed once, has one component per patch
// or action; each patch's component copies the input (every resource of
// the game in memory) and patches it. Bytes without a known signature are
// given the one their first byte picks, so that every type is reached.
#include "fuzz_common.h"
#include "game/file_types.h"
#include "tp2/lower.h"
#include "tp2/parser.h"
#include "tp2/tp2_test_support.h"

namespace {

// mod_text turns each element into one component, in this order, and the target installs
// components by index, so element i is component i. Neighbouring literals without a comma between
// them join into one patch, as the door entry of fj_are_structure does over its two lines; a comma
// dropped by accident would merge two patches in the same way and lower the count that std::size
// gives. The texts must parse, because mod() aborts the process otherwise.
constexpr const char* kPatches[] = {
    // items and spells
    "LPF ALTER_EFFECT INT_VAR match_opcode = 0 parameter1 = 5 END",
    "LPF ALTER_EFFECT INT_VAR header = 0 header_type = 1 opcode = 7 STR_VAR resource = ~R~ END",
    "LPF CLONE_EFFECT INT_VAR match_opcode = 0 opcode = 2 END",
    "LPF CLONE_EFFECT INT_VAR opcode = 3 STR_VAR insert = first END",
    "LPF DELETE_EFFECT INT_VAR match_opcode = 0 END",
    "LPF ADD_ITEM_EFFECT INT_VAR opcode = 1 insert_point = 1 END",
    "LPF ADD_ITEM_EQEFFECT INT_VAR opcode = 1 insert_point = 0 END",
    "LPF ADD_SPELL_EFFECT INT_VAR opcode = 1 END",
    "LPF ADD_SPELL_CFEFFECT INT_VAR opcode = 1 END",
    "LPF DELETE_ITEM_EFFECT INT_VAR opcode_to_delete = -1 END",
    "LPF DELETE_ITEM_EQEFFECT INT_VAR opcode_to_delete = -1 END",
    "LPF DELETE_SPELL_EFFECT INT_VAR opcode_to_delete = 0 END",
    "LPF ALTER_ITEM_HEADER INT_VAR speed = 1 STR_VAR icon = ~I~ END",
    "LPF ALTER_SPELL_HEADER INT_VAR range = 3 END",
    "LPF DELETE_ITEM_HEADER INT_VAR header_type = -1 END",
    "LPF DELETE_SPELL_HEADER INT_VAR header_type = 1 min_level = 0 END",
    // creatures
    "ADD_CRE_ITEM ~SWORD~ #0 #0 #0 ~NONE~ ~WEAPON2 INV~ EQUIP TWOHANDED",
    "ADD_CRE_ITEM ~SWORD~ #1 #2 #3 ~IDENTIFIED~ ~HELMET~",
    "REPLACE_CRE_ITEM ~DAGGER~ #1 #0 #0 ~NONE~ ~WEAPON1~",
    "REMOVE_CRE_ITEM ~SWORD~",
    "REMOVE_CRE_ITEMS",
    "ADD_KNOWN_SPELL ~SPWI101~ #0 ~wizard~",
    "REMOVE_KNOWN_SPELL ~SPWI101~",
    "REMOVE_KNOWN_SPELLS",
    "ADD_MEMORIZED_SPELL ~SPWI101~ #0 ~wizard~ (2)",
    "ADD_MEMORIZED_SPELL ~SPPR101~ #1 ~priest~",
    "REMOVE_MEMORIZED_SPELL ~SPWI101~",
    "REMOVE_MEMORIZED_SPELLS",
    "SET_BG2_PROFICIENCY 89 2",
    "SET_BG2_PROFICIENCY 89 0",
    "LPF ADD_CRE_EFFECT INT_VAR opcode = 44 END",
    "LPF DELETE_CRE_EFFECT INT_VAR opcode_to_delete = 233 END",
    // stores
    "ADD_STORE_ITEM ~AAA~ #0 #0 #0 ~IDENTIFIED~ #5",
    "ADD_STORE_ITEM + ~BBB~ AFTER ~AAA~ #0 #0 #0 ~NONE~ #1 ~UNLIMITED~",
    "ADD_STORE_ITEM ~CCC~ FIRST #0 #0 #0 ~NONE~ #2",
    "REMOVE_STORE_ITEM ~AAA~",
    "LPF REPLACE_STORE_ITEM INT_VAR number_in_stock = 3 STR_VAR old_item = AAA new_item = DDD END",
    "LPF ADD_STORE_CURE INT_VAR price = 80 STR_VAR spell_name = SPPR104 position = ~1~ END",
    // areas
    "LPF fj_are_structure INT_VAR fj_loc_x = 1 STR_VAR fj_structure_type = actor fj_name = A END",
    "LPF fj_are_structure INT_VAR fj_vertex_0 = 1 fj_vertex_1 = 2 STR_VAR fj_structure_type = info fj_name = R END",
    "LPF fj_are_structure INT_VAR fj_vertex_0 = 1 STR_VAR fj_structure_type = container fj_name = C END",
    "LPF fj_are_structure INT_VAR fj_door_open_vert_0 = 7 fj_door_closed_vert_0 = 8 "
    "STR_VAR fj_structure_type = door fj_name = D END",
    "LPF fj_are_structure INT_VAR fj_con_itm_idx = 0 STR_VAR fj_structure_type = item fj_name = GEM END",
    "LPF fj_are_structure INT_VAR fj_delete_mode = 0 STR_VAR fj_structure_type = container END",
    "LPF fj_are_structure INT_VAR fj_delete_mode = 0 STR_VAR fj_structure_type = door END",
    "LPF fj_are_structure INT_VAR fj_delete_mode = 0 STR_VAR fj_structure_type = region END",
    "LPF ADD_AREA_ITEM STR_VAR item_to_add = RUBY END",
    "LPF REPLACE_AREA_ITEM INT_VAR charges1 = 2 STR_VAR old_item = GOLD new_item = RUBY END",
    "LPF DELETE_AREA_ITEM STR_VAR item_to_delete = GOLD END",
    "LPF ALTER_AREA_ENTRANCE INT_VAR orient = 6 STR_VAR entrance_name = north END",
    "LPF ALTER_AREA_REGION INT_VAR flag_impassable_npc = 1 bounding_left = 11 STR_VAR region_name = Exit END",
    "LPF ALTER_AREA_DOOR INT_VAR flag_locked = 1 STR_VAR door_name = Gate END",
    "LPF ALTER_AREA_CONTAINER INT_VAR container_type = 3 STR_VAR container_name = Chest END",
    "LPF ALTER_AREA_ACTOR INT_VAR flag_time_0 = 0 STR_VAR actor_name = Guard END",
    "ADD_MAP_NOTE #30 #40 ~green~ ~text~",
    // world maps
    "LPF ADD_WORLDMAP_LINKS STR_VAR from_area = AR0100 to_area = AR0200 from_node = W END",
    "LPF DELETE_WORLDMAP_LINKS STR_VAR from_area = AR0100 to_area = AR0200 END",
    // offsets read from the file
    "GET_OFFSET_ARRAY a ITM_V10_HEADERS PHP_EACH a AS k => v BEGIN READ_SHORT v + 0x1e x END",
    "READ_LONG 0x64 o GET_OFFSET_ARRAY2 a o ITM_V10_HEAD_EFFECTS",
    "GET_OFFSET_ARRAY a CRE_V10_ITEMS PHP_EACH a AS k => v BEGIN READ_ASCII v r WRITE_BYTE v + 8 1 END",
    "GET_OFFSET_ARRAY a CRE_V10_EFFECTS",
    "GET_OFFSET_ARRAY a CRE_V10_SPELL_MEM_INFO",
    "GET_OFFSET_ARRAY a ARE_V10_DOORS PHP_EACH a AS k => v BEGIN READ_LONG v + 0x2c x END",
    "GET_OFFSET_ARRAY a ARE_V10_CONTAINERS",
    "GET_OFFSET_ARRAY a STO_V10_ITEMS_SOLD",
    "GET_OFFSET_ARRAY a WMP_V10_MAPS",
    "READ_LONG 0x64 o READ_SHORT 0x68 n FOR (i = 0; i < n && i < 4; ++i) BEGIN "
    "READ_SHORT o + i * 0x38 + 0x1e c WRITE_SHORT o + i * 0x38 + 0x1e c + 1 END",
    "READ_LONG 0x2bc o INSERT_BYTES o 0x14 WRITE_ASCII o ~NEW~ #8 READ_LONG 0x2c4 e DELETE_BYTES e 4",
    "READ_LONG 0x54 o READ_ASCII o n (32) NULL WRITE_ASCIIE o ~%n%x~ #32 SAY o + 0x20 ~hello~",
    // tables
    "READ_2DA_ENTRY 1 1 3 v SET_2DA_ENTRY 2 2 3 ~x~",
    "COUNT_2DA_ROWS 3 n COUNT_2DA_COLS c",
    "READ_2DA_ENTRIES_NOW t 3 READ_2DA_ENTRY_FORMER t 1 2 v",
    "SET_2DA_ENTRY_LATER s 1 1 ~y~ SET_2DA_ENTRIES_NOW s 3",
    "INSERT_2DA_ROW 1 3 ~R9 7 8~ REMOVE_2DA_ROW 0 3",
    "PRETTY_PRINT_2DA",
};

// Actions on the game's tables (every one of them the input).
constexpr const char* kActions[] = {
    "COPY_KIT ~BERSERKER~ ~BERSERK2~",
    "COPY_KIT ~BERSERKER~ ~WILD~ (~KITLIST.2DA~ ~WILD 20 21 22 CLABFI03 3 0 2~)",
    "ADD_SCHOOL ~MYSCHOOL~ ~My school~",
    "ADD_SECTYPE ~MYTYPE~ ~Second text~",
    "APPEND_COL ~T.2DA~ ~D 7 8~ 3",
};

// Builds the TP2 source that mod() parses. The patches come first and the actions after them, so
// component std::size(kPatches) is the first action, COPY_KIT. All components can share the label
// ~c~ because they are picked by index.
std::string mod_text() {
  std::string text = "BACKUP ~b~ AUTHOR ~a~\n";
  for (const char* patch : kPatches) {
    // A patch needs a file to work on, so each one is wrapped in a COPY_EXISTING of its own. The
    // first literal is made a std::string because a literal and a const char* cannot be added.
    text += std::string("BEGIN ~c~\nCOPY_EXISTING ~fuzz.res~ ~override~\n  ") + patch + "\n";
  }
  // Actions stand directly under BEGIN, with no copy around them, since they name the tables they
  // change themselves.
  for (const char* action : kActions) text += std::string("BEGIN ~c~\n") + action + "\n";
  return text;
}

// Result of the one parse. mod() fills it by position, so the order of the two fields matters.
struct Mod {
  ulvas::tp2::Script tree;
  // What the target passes to make_runner for each input; the same lowered program serves the
  // whole process.
  std::shared_ptr<ulvas::tp2::ir::Script> program;
};

// The initialiser of the static runs on the first call only, so parsing and lowering are not
// repeated for each input. The object is never deleted, but the static pointer keeps it reachable,
// so a leak checker does not report it.
const Mod& mod() {
  static const Mod* parsed = [] {
    ulvas::tp2::Diagnostics diagnostics(true);
    std::optional<ulvas::tp2::Script> tree =
        ulvas::tp2::parse_script("patches.tp2", mod_text(), ulvas::tp2::ScriptKind::kTp2, diagnostics);
    // The text is fixed, so a parse error means that a table above is wrong, whatever the input.
    // Throwing a Failure would be swallowed by the catch in ULVAS_FUZZ_TARGET; aborting stops the
    // run at once.
    if (!tree) std::abort();
    // Lowering reads the tree, so it has to come before the move in the next statement.
    auto program = ulvas::tp2::lower_script(*tree);
    return new Mod{std::move(*tree), std::move(program)};
  }();
  return *parsed;
}

}  // namespace

// The body is a macro argument: a comma outside parentheses, as in a declaration of two variables,
// would split it. Host and runner are made anew for each input, and all components of that input
// then run in order through the same pair.
ULVAS_FUZZ_TARGET({
  std::string bytes(input);
  if (!ulvas::file_type_of(bytes) && bytes.size() >= 8) {
    // The index is computed from the old first byte before the replacement overwrites it. The cast
    // keeps it non-negative: byte 0xFF counts as 255, not -1, before the remainder is taken.
    // Inputs shorter than 8 bytes skip this and are run as they are.
    bytes.replace(0, 8, ulvas::file_types()[static_cast<unsigned char>(bytes[0]) % ulvas::file_types().size()].signature);
  }
  const Mod& m = mod();
  ulvas::tp2::testing::InMemoryHost host;
  host.every_resource = bytes;
  std::unique_ptr<ulvas::tp2::Runner> runner = ulvas::tp2::make_runner(*m.program, host, {});
  for (size_t i = 0; i < std::size(kPatches) + std::size(kActions); ++i) {
    // Caught for each component, since a patch may well reject a file of another type. With only
    // the macro's outer catch, the first Failure would end the loop and the later components would
    // not run.
    try {
      (void)runner->install(i);
    } catch (const ulvas::Failure&) {
    }
  }
})
