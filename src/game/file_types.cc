/*
 * Holds the byte layouts of item, spell, creature, effect, store, area, world map and projectile
 * files as constant tables, and reads and edits file images through them. A caller picks a
 * FileType, asks list_place where a list of records stands, and reads or writes single fields from
 * there. insert_records and delete_records move the bytes and then mend what that upsets: the
 * index ranges pointing into the list, the stored offsets of other lists and the list's own count.
 * Ranges name lists by their position in a table, so the order of the rows is part of the data.
 */
#include "game/file_types.h"

#include <algorithm>
#include <array>

#include "base/failure.h"
#include "base/fields.h"

namespace ulvas {
namespace {

// The count of a list that no field holds: the end of the last range of
// its records (the effects of items and spells).
constexpr int32_t kCountedByRanges = -2;

// A variant's table made from another's: every field at or after `at`
// further by `by` bytes; every list's offset and count fields further by
// `by`.
template <size_t N>
constexpr std::array<Field, N> fields_moved(const Field (&from)[N], int32_t at, int32_t by) {
  // The whole field is copied first, so its name, size and sign carry over and only the offset
  // changes. With at 0x270 and by 0x68, a field at 0x280 comes out at 0x2e8, while one at 0x268
  // keeps its place.
  std::array<Field, N> out{};
  for (size_t i = 0; i < N; ++i) {
    out[i] = from[i];
    if (out[i].offset >= at) out[i].offset += by;
  }
  return out;
}

// Only the places of the offset and count fields shift; the record layouts are copied as they are.
// The negative markers must pass unchanged: -1 means there is no such field and kCountedByRanges
// is -2, and adding 0x68 would turn either into a position that looks real. base_at is not moved,
// which suits tables whose lists all belong to the header.
template <size_t N>
constexpr std::array<RecordList, N> lists_moved(const RecordList (&from)[N], int32_t by) {
  std::array<RecordList, N> out{};
  for (size_t i = 0; i < N; ++i) {
    out[i] = from[i];
    if (out[i].offset_at >= 0) out[i].offset_at += by;
    if (out[i].count_at >= 0) out[i].count_at += by;
  }
  return out;
}

// ---------------------------------------------------------------- effects

constexpr Field kEffectV1[] = {
    {"opcode", 0x00, 2},        {"target", 0x02, 1},      {"power", 0x03, 1},
    {"parameter1", 0x04, 4, true}, {"parameter2", 0x08, 4, true}, {"timing", 0x0c, 1},
    {"resist_dispel", 0x0d, 1}, {"duration", 0x0e, 4, true}, {"probability1", 0x12, 1},
    {"probability2", 0x13, 1},  {"resource", 0x14, 8},    {"dicenumber", 0x1c, 4, true},
    {"dicesize", 0x20, 4, true}, {"savingthrow", 0x24, 4}, {"savebonus", 0x28, 4, true},
    {"special", 0x2c, 4, true},
};

// As a creature holds it: the signature, then 32-bit fields.
constexpr Field kEffectV2[] = {
    {"signature", 0x00, 8},     {"opcode", 0x08, 4, true}, {"target", 0x0c, 4, true},
    {"power", 0x10, 4, true},   {"parameter1", 0x14, 4, true}, {"parameter2", 0x18, 4, true},
    {"timing", 0x1c, 4},        {"duration", 0x20, 4, true}, {"probability1", 0x24, 2},
    {"probability2", 0x26, 2},  {"resource", 0x28, 8},    {"dicenumber", 0x30, 4, true},
    {"dicesize", 0x34, 4, true}, {"savingthrow", 0x38, 4}, {"savebonus", 0x3c, 4, true},
    {"special", 0x40, 4, true}, {"school", 0x44, 4, true}, {"min_level", 0x4c, 4, true},
    {"max_level", 0x50, 4, true}, {"resist_dispel", 0x54, 4, true},
    {"parameter3", 0x58, 4, true}, {"parameter4", 0x5c, 4, true}, {"resource2", 0x68, 8},
    {"resource3", 0x70, 8},     {"casterlvl", 0xc0, 4, true}, {"sectype", 0xc8, 4, true},
};

// ---------------------------------------------------------------- ITM V1

constexpr Field kItmHeader[] = {
    {"unidentified_name", 0x08, 4}, {"identified_name", 0x0c, 4}, {"replacement", 0x10, 8},
    {"flags", 0x18, 4},          {"category", 0x1c, 2},     {"usability", 0x1e, 4},
    {"animation", 0x22, 2},      {"min_level", 0x24, 2},    {"min_strength", 0x26, 2},
    {"min_strength_bonus", 0x28, 1}, {"min_intelligence", 0x2a, 1}, {"min_dexterity", 0x2c, 1},
    {"min_wisdom", 0x2e, 1},     {"min_constitution", 0x30, 1}, {"proficiency", 0x31, 1},
    {"min_charisma", 0x32, 2},   {"price", 0x34, 4},        {"stack", 0x38, 2},
    {"inventory_icon", 0x3a, 8}, {"lore", 0x42, 2},         {"ground_icon", 0x44, 8},
    {"weight", 0x4c, 4},         {"unidentified_description", 0x50, 4},
    {"identified_description", 0x54, 4}, {"description_icon", 0x58, 8},
    {"enchantment", 0x60, 4, true}, {"abilities_offset", 0x64, 4}, {"abilities_count", 0x68, 2},
    {"effects_offset", 0x6a, 4}, {"global_effects_index", 0x6e, 2},
    {"global_effects_count", 0x70, 2},
};

// Offsets count from the start of one ability record. The last field ends at 0x36 + 2 = 0x38, the
// record size given in kItmLists. effects_count and effects_index are the pair that kItmRanges
// reads, and here the count stands before the index.
constexpr Field kItmAbility[] = {
    {"type", 0x00, 1},         {"identify", 0x01, 1},    {"location", 0x02, 1},
    {"alt_dicesize", 0x03, 1}, {"icon", 0x04, 8},        {"target", 0x0c, 1},
    {"target_count", 0x0d, 1}, {"range", 0x0e, 2},       {"launcher", 0x10, 1},
    {"alt_dicenumber", 0x11, 1}, {"speed", 0x12, 1},     {"alt_damage_bonus", 0x13, 1},
    {"thac0_bonus", 0x14, 2, true}, {"dicesize", 0x16, 1}, {"primary_type", 0x17, 1},
    {"dicenumber", 0x18, 1},   {"secondary_type", 0x19, 1}, {"damage_bonus", 0x1a, 2, true},
    {"damage_type", 0x1c, 2},  {"effects_count", 0x1e, 2}, {"effects_index", 0x20, 2},
    {"charges", 0x22, 2},      {"depletion", 0x24, 2},   {"flags", 0x26, 4},
    {"projectile", 0x2a, 2},   {"overhand", 0x2c, 2},    {"backhand", 0x2e, 2},
    {"thrust", 0x30, 2},       {"is_arrow", 0x32, 2},    {"is_bolt", 0x34, 2},
    {"is_bullet", 0x36, 2},
};

// The order of the rows is a key: kItmRanges names the lists by position, 0 for the abilities and
// 1 for the effects. The effects have a stored offset at 0x6a but no stored count, so list_place
// works their count out from the ranges.
constexpr RecordList kItmLists[] = {
    {"abilities", 0x64, 0x68, 2, 0x38, kItmAbility},
    {"effects", 0x6a, kCountedByRanges, 0, kEffectV1Size, kEffectV1},
};

// A row gives the list whose records own the range (-1 for the file header), the list it points
// into, then the place and size of the first index and of the count. The places of a header range
// count from the start of the file, those of an ability from the start of its record. They repeat
// the offsets of the index and count fields in the tables above, so both have to change together.
constexpr IndexRange kItmRanges[] = {
    {-1, 1, 0x6e, 2, 0x70, 2},  // the global (equipped) effects
    {0, 1, 0x20, 2, 0x1e, 2},   // each ability's effects
};

// ---------------------------------------------------------------- SPL V1

constexpr Field kSplHeader[] = {
    {"unidentified_name", 0x08, 4}, {"identified_name", 0x0c, 4}, {"completion_sound", 0x10, 8},
    {"flags", 0x18, 4},          {"type", 0x1c, 2},         {"exclusion", 0x1e, 4},
    {"casting_graphics", 0x22, 2}, {"school", 0x25, 1},     {"secondary_type", 0x27, 1},
    {"level", 0x34, 4},          {"stack", 0x38, 2},        {"icon", 0x3a, 8},
    {"unidentified_description", 0x50, 4}, {"identified_description", 0x54, 4},
    {"abilities_offset", 0x64, 4}, {"abilities_count", 0x68, 2}, {"effects_offset", 0x6a, 4},
    {"global_effects_index", 0x6e, 2}, {"global_effects_count", 0x70, 2},
};

// Many offsets match those of an item ability, but widths differ: location, speed, dicesize and
// dicenumber take two bytes here and one there. The record ends after the projectile at 0x28,
// which makes it 0x10 bytes shorter than an item's.
constexpr Field kSplAbility[] = {
    {"type", 0x00, 1},         {"identify", 0x01, 1},   {"location", 0x02, 2},
    {"icon", 0x04, 8},         {"target", 0x0c, 1},     {"target_count", 0x0d, 1},
    {"range", 0x0e, 2},        {"min_level", 0x10, 2},  {"speed", 0x12, 2},
    {"times_per_day", 0x14, 2}, {"dicesize", 0x16, 2},  {"dicenumber", 0x18, 2},
    {"enchanted", 0x1a, 2},    {"damage_type", 0x1c, 2}, {"effects_count", 0x1e, 2},
    {"effects_index", 0x20, 2}, {"charges", 0x22, 2},   {"depletion", 0x24, 2},
    {"projectile", 0x26, 2},
};

// The same list positions and header places as for items; only the size and layout of an ability
// differ.
constexpr RecordList kSplLists[] = {
    {"abilities", 0x64, 0x68, 2, 0x28, kSplAbility},
    {"effects", 0x6a, kCountedByRanges, 0, kEffectV1Size, kEffectV1},
};

// First the header's own effects, then those of each ability. With a header range of (0, 1),
// written as first index and count, and two abilities holding (1, 3) and (4, 2), the effect table
// has 6 records.
constexpr IndexRange kSplRanges[] = {
    {-1, 1, 0x6e, 2, 0x70, 2},
    {0, 1, 0x20, 2, 0x1e, 2},
};

// ---------------------------------------------------------------- CRE V1.0

constexpr Field kCreHeader[] = {
    {"name", 0x08, 4},           {"tooltip", 0x0c, 4},      {"flags", 0x10, 4},
    {"xp_value", 0x14, 4},       {"xp", 0x18, 4},           {"gold", 0x1c, 4},
    {"status", 0x20, 4},         {"current_hp", 0x24, 2, true}, {"max_hp", 0x26, 2, true},
    {"animation", 0x28, 4},      {"effect_version", 0x33, 1}, {"small_portrait", 0x34, 8},
    {"large_portrait", 0x3c, 8}, {"reputation", 0x44, 1},   {"armor_class", 0x46, 2, true},
    {"thac0", 0x52, 1},          {"level1", 0x234, 1},      {"level2", 0x235, 1},
    {"level3", 0x236, 1},        {"strength", 0x238, 1},    {"intelligence", 0x23a, 1},
    {"wisdom", 0x23b, 1},        {"dexterity", 0x23c, 1},   {"constitution", 0x23d, 1},
    {"charisma", 0x23e, 1},      {"kit", 0x244, 4},         {"override_script", 0x248, 8},
    {"class_script", 0x250, 8},  {"race_script", 0x258, 8}, {"general_script", 0x260, 8},
    {"default_script", 0x268, 8}, {"allegiance", 0x270, 1}, {"general", 0x271, 1},
    {"race", 0x272, 1},          {"class", 0x273, 1},       {"specific", 0x274, 1},
    {"gender", 0x275, 1},        {"alignment", 0x27b, 1},   {"death_variable", 0x280, 32},
    {"dialog", 0x2cc, 8},
};

// Ends at 0x10 + 4 = 0x14, the item record size in each of the creature list tables. The slots
// refer to items by their index in this list, but no IndexRange describes them, so keeping the
// slots in step with inserted or removed items is up to the caller.
constexpr Field kCreItem[] = {
    {"item", 0x00, 8},     {"expiry", 0x08, 2},   {"charges1", 0x0a, 2},
    {"charges2", 0x0c, 2}, {"charges3", 0x0e, 2}, {"flags", 0x10, 4},
};

constexpr Field kCreKnownSpell[] = {{"spell", 0x00, 8}, {"level", 0x08, 2}, {"type", 0x0a, 2}};

// spells_index and spells_count mark a run of the memorized_spells list, and kCreRanges reads them
// at 0x08 and 0x0c. Both are 32 bits wide, unlike the 16-bit pairs of items and spells, so a
// damaged file can make them negative. range_of refuses a negative count, and a negative index
// when the count is above 0.
constexpr Field kCreMemorization[] = {
    {"level", 0x00, 2},      {"count", 0x02, 2},    {"count_after_effects", 0x04, 2},
    {"type", 0x06, 2},       {"spells_index", 0x08, 4}, {"spells_count", 0x0c, 4},
};

constexpr Field kCreMemorizedSpell[] = {{"spell", 0x00, 8}, {"flags", 0x08, 4}};

// The slots of the item table: 38 slots of 16-bit item indices (0xffff
// empty), then the selected weapon and its ability.
constexpr Field kCreSlots[] = {
    {"helmet", 0x00, 2}, {"armor", 0x02, 2},   {"shield", 0x04, 2},  {"gloves", 0x06, 2},
    {"lring", 0x08, 2},  {"rring", 0x0a, 2},   {"amulet", 0x0c, 2},  {"belt", 0x0e, 2},
    {"boots", 0x10, 2},  {"weapon1", 0x12, 2}, {"weapon2", 0x14, 2}, {"weapon3", 0x16, 2},
    {"weapon4", 0x18, 2}, {"quiver1", 0x1a, 2}, {"quiver2", 0x1c, 2}, {"quiver3", 0x1e, 2},
    {"quiver4", 0x20, 2}, {"cloak", 0x22, 2},  {"qitem1", 0x24, 2},  {"qitem2", 0x26, 2},
    {"qitem3", 0x28, 2}, {"inv1", 0x2a, 2},    {"inv2", 0x2c, 2},    {"inv3", 0x2e, 2},
    {"inv4", 0x30, 2},   {"inv5", 0x32, 2},    {"inv6", 0x34, 2},    {"inv7", 0x36, 2},
    {"inv8", 0x38, 2},   {"inv9", 0x3a, 2},    {"inv10", 0x3c, 2},   {"inv11", 0x3e, 2},
    {"inv12", 0x40, 2},  {"inv13", 0x42, 2},   {"inv14", 0x44, 2},   {"inv15", 0x46, 2},
    {"inv16", 0x48, 2},  {"magic_weapon", 0x4a, 2}, {"selected_weapon", 0x4c, 2},
    {"selected_ability", 0x4e, 2},
};

// kCreRanges depends on the order, calling the memorization 1 and the memorized spells 2. The
// slots have an offset but neither a count field nor ranges, so list_place gives them a count of
// 1: a single record of 0x50 bytes, which is 40 fields of two bytes.
constexpr RecordList kCreLists[] = {
    {"known_spells", 0x2a0, 0x2a4, 4, 0x0c, kCreKnownSpell},
    {"memorization", 0x2a8, 0x2ac, 4, 0x10, kCreMemorization},
    {"memorized_spells", 0x2b0, 0x2b4, 4, 0x0c, kCreMemorizedSpell},
    {"slots", 0x2b8, -1, 0, 0x50, kCreSlots},
    {"items", 0x2bc, 0x2c0, 4, 0x14, kCreItem},
    // The record size of the effects follows the version byte at 0x33.
    {"effects", 0x2c4, 0x2c8, 4, kEffectV1Size, kEffectV1},
};

// The owner is list 1 and the target list 2. A memorization record with index 3 and count 2 owns
// the memorized spells 3 and 4; a spell put in at 2 for another record moves that index to 4.
constexpr IndexRange kCreRanges[] = {{1, 2, 0x08, 4, 0x0c, 4}};

// ---------------------------------------------------------------- CRE V9.0

// V1.0 with 0x68 bytes more of header from 0x270 on: the lists start at
// 0x308.
constexpr auto kCre90Header = fields_moved(kCreHeader, 0x270, 0x68);
// The offset field of the known spells goes from 0x2a0 to 0x308 and that of the slots from 0x2b8
// to 0x320, with the slots' count marker still -1. The order stays that of kCreLists, which is why
// CRE V9.0 can use kCreRanges as it is. The effect version byte stays at 0x33, in front of the
// added bytes.
constexpr auto kCre90Lists = lists_moved(kCreLists, 0x68);

// ---------------------------------------------------------------- CRE V1.2

constexpr Field kCre12Header[] = {
    {"name", 0x08, 4},           {"tooltip", 0x0c, 4},      {"flags", 0x10, 4},
    {"xp_value", 0x14, 4},       {"xp", 0x18, 4},           {"gold", 0x1c, 4},
    {"status", 0x20, 4},         {"current_hp", 0x24, 2, true}, {"max_hp", 0x26, 2, true},
    {"animation", 0x28, 4},      {"effect_version", 0x33, 1}, {"small_portrait", 0x34, 8},
    {"large_portrait", 0x3c, 8}, {"dialog", 0x370, 8},
};

// 46 slots (earrings, tattoos, six quivers, five quick items, twenty in
// the backpack), then the selected weapon and its ability.
constexpr Field kCre12Slots[] = {
    {"right_earring", 0x00, 2}, {"chest", 0x02, 2},   {"left_tattoo", 0x04, 2}, {"hand", 0x06, 2},
    {"lring", 0x08, 2},   {"rring", 0x0a, 2},   {"left_earring", 0x0c, 2},
    {"right_tattoo_lower", 0x0e, 2}, {"wrist", 0x10, 2}, {"weapon1", 0x12, 2}, {"weapon2", 0x14, 2},
    {"weapon3", 0x16, 2}, {"weapon4", 0x18, 2}, {"quiver1", 0x1a, 2}, {"quiver2", 0x1c, 2},
    {"quiver3", 0x1e, 2}, {"quiver4", 0x20, 2}, {"quiver5", 0x22, 2}, {"quiver6", 0x24, 2},
    {"right_tattoo_upper", 0x26, 2}, {"qitem1", 0x28, 2}, {"qitem2", 0x2a, 2}, {"qitem3", 0x2c, 2},
    {"qitem4", 0x2e, 2},  {"qitem5", 0x30, 2},  {"inv1", 0x32, 2},    {"inv2", 0x34, 2},
    {"inv3", 0x36, 2},    {"inv4", 0x38, 2},    {"inv5", 0x3a, 2},    {"inv6", 0x3c, 2},
    {"inv7", 0x3e, 2},    {"inv8", 0x40, 2},    {"inv9", 0x42, 2},    {"inv10", 0x44, 2},
    {"inv11", 0x46, 2},   {"inv12", 0x48, 2},   {"inv13", 0x4a, 2},   {"inv14", 0x4c, 2},
    {"inv15", 0x4e, 2},   {"inv16", 0x50, 2},   {"inv17", 0x52, 2},   {"inv18", 0x54, 2},
    {"inv19", 0x56, 2},   {"inv20", 0x58, 2},   {"magic_weapon", 0x5a, 2},
    {"selected_weapon", 0x5c, 2}, {"selected_ability", 0x5e, 2},
};

// The lists stand in the same order as in kCreLists, so kCreRanges serves here too. The header
// places differ, and the slots take 0x60 bytes for their 48 two-byte fields.
constexpr RecordList kCre12Lists[] = {
    {"known_spells", 0x344, 0x348, 4, 0x0c, kCreKnownSpell},
    {"memorization", 0x34c, 0x350, 4, 0x10, kCreMemorization},
    {"memorized_spells", 0x354, 0x358, 4, 0x0c, kCreMemorizedSpell},
    {"slots", 0x35c, -1, 0, 0x60, kCre12Slots},
    {"items", 0x360, 0x364, 4, 0x14, kCreItem},
    {"effects", 0x368, 0x36c, 4, kEffectV1Size, kEffectV1},
};

// ---------------------------------------------------------------- CRE V2.2

constexpr Field kCre22Header[] = {
    {"name", 0x08, 4},           {"tooltip", 0x0c, 4},      {"flags", 0x10, 4},
    {"xp_value", 0x14, 4},       {"xp", 0x18, 4},           {"gold", 0x1c, 4},
    {"status", 0x20, 4},         {"current_hp", 0x24, 2, true}, {"max_hp", 0x26, 2, true},
    {"animation", 0x28, 4},      {"effect_version", 0x33, 1}, {"small_portrait", 0x34, 8},
    {"large_portrait", 0x3c, 8}, {"dialog", 0x626, 8},
};

// A spell of one class and level: its index in the game's list of
// spells, how many are memorized and how many remain.
constexpr Field kCre22Spell[] = {{"spell", 0x00, 4}, {"memorized", 0x04, 4}, {"remaining", 0x08, 4}};

// 49 slots (a shield beside each of the four weapons, four quivers, three
// quick items, 24 in the backpack), the magic weapon, then the selected
// weapon and its ability.
constexpr Field kCre22Slots[] = {
    {"helmet", 0x00, 2},  {"armor", 0x02, 2},   {"shield", 0x04, 2},  {"gloves", 0x06, 2},
    {"lring", 0x08, 2},   {"rring", 0x0a, 2},   {"amulet", 0x0c, 2},  {"belt", 0x0e, 2},
    {"boots", 0x10, 2},   {"weapon1", 0x12, 2}, {"shield1", 0x14, 2}, {"weapon2", 0x16, 2},
    {"shield2", 0x18, 2}, {"weapon3", 0x1a, 2}, {"shield3", 0x1c, 2}, {"weapon4", 0x1e, 2},
    {"shield4", 0x20, 2}, {"quiver1", 0x22, 2}, {"quiver2", 0x24, 2}, {"quiver3", 0x26, 2},
    {"quiver4", 0x28, 2}, {"cloak", 0x2a, 2},   {"qitem1", 0x2c, 2},  {"qitem2", 0x2e, 2},
    {"qitem3", 0x30, 2},  {"inv1", 0x32, 2},    {"inv2", 0x34, 2},    {"inv3", 0x36, 2},
    {"inv4", 0x38, 2},    {"inv5", 0x3a, 2},    {"inv6", 0x3c, 2},    {"inv7", 0x3e, 2},
    {"inv8", 0x40, 2},    {"inv9", 0x42, 2},    {"inv10", 0x44, 2},   {"inv11", 0x46, 2},
    {"inv12", 0x48, 2},   {"inv13", 0x4a, 2},   {"inv14", 0x4c, 2},   {"inv15", 0x4e, 2},
    {"inv16", 0x50, 2},   {"inv17", 0x52, 2},   {"inv18", 0x54, 2},   {"inv19", 0x56, 2},
    {"inv20", 0x58, 2},   {"inv21", 0x5a, 2},   {"inv22", 0x5c, 2},   {"inv23", 0x5e, 2},
    {"inv24", 0x60, 2},   {"magic_weapon", 0x62, 2}, {"selected_weapon", 0x64, 2},
    {"selected_ability", 0x66, 2},
};

// The spells of each class by level (offsets of all, then counts of all),
// the domain spells, innate abilities, songs and shapes; then the items
// and effects.
constexpr RecordList kCre22Lists[] = {
    {"bard_spells1", 0x3ba, 0x4b6, 4, 0x10, kCre22Spell},
    {"bard_spells2", 0x3be, 0x4ba, 4, 0x10, kCre22Spell},
    {"bard_spells3", 0x3c2, 0x4be, 4, 0x10, kCre22Spell},
    {"bard_spells4", 0x3c6, 0x4c2, 4, 0x10, kCre22Spell},
    {"bard_spells5", 0x3ca, 0x4c6, 4, 0x10, kCre22Spell},
    {"bard_spells6", 0x3ce, 0x4ca, 4, 0x10, kCre22Spell},
    {"bard_spells7", 0x3d2, 0x4ce, 4, 0x10, kCre22Spell},
    {"bard_spells8", 0x3d6, 0x4d2, 4, 0x10, kCre22Spell},
    {"bard_spells9", 0x3da, 0x4d6, 4, 0x10, kCre22Spell},
    {"cleric_spells1", 0x3de, 0x4da, 4, 0x10, kCre22Spell},
    {"cleric_spells2", 0x3e2, 0x4de, 4, 0x10, kCre22Spell},
    {"cleric_spells3", 0x3e6, 0x4e2, 4, 0x10, kCre22Spell},
    {"cleric_spells4", 0x3ea, 0x4e6, 4, 0x10, kCre22Spell},
    {"cleric_spells5", 0x3ee, 0x4ea, 4, 0x10, kCre22Spell},
    {"cleric_spells6", 0x3f2, 0x4ee, 4, 0x10, kCre22Spell},
    {"cleric_spells7", 0x3f6, 0x4f2, 4, 0x10, kCre22Spell},
    {"cleric_spells8", 0x3fa, 0x4f6, 4, 0x10, kCre22Spell},
    {"cleric_spells9", 0x3fe, 0x4fa, 4, 0x10, kCre22Spell},
    {"druid_spells1", 0x402, 0x4fe, 4, 0x10, kCre22Spell},
    {"druid_spells2", 0x406, 0x502, 4, 0x10, kCre22Spell},
    {"druid_spells3", 0x40a, 0x506, 4, 0x10, kCre22Spell},
    {"druid_spells4", 0x40e, 0x50a, 4, 0x10, kCre22Spell},
    {"druid_spells5", 0x412, 0x50e, 4, 0x10, kCre22Spell},
    {"druid_spells6", 0x416, 0x512, 4, 0x10, kCre22Spell},
    {"druid_spells7", 0x41a, 0x516, 4, 0x10, kCre22Spell},
    {"druid_spells8", 0x41e, 0x51a, 4, 0x10, kCre22Spell},
    {"druid_spells9", 0x422, 0x51e, 4, 0x10, kCre22Spell},
    {"paladin_spells1", 0x426, 0x522, 4, 0x10, kCre22Spell},
    {"paladin_spells2", 0x42a, 0x526, 4, 0x10, kCre22Spell},
    {"paladin_spells3", 0x42e, 0x52a, 4, 0x10, kCre22Spell},
    {"paladin_spells4", 0x432, 0x52e, 4, 0x10, kCre22Spell},
    {"paladin_spells5", 0x436, 0x532, 4, 0x10, kCre22Spell},
    {"paladin_spells6", 0x43a, 0x536, 4, 0x10, kCre22Spell},
    {"paladin_spells7", 0x43e, 0x53a, 4, 0x10, kCre22Spell},
    {"paladin_spells8", 0x442, 0x53e, 4, 0x10, kCre22Spell},
    {"paladin_spells9", 0x446, 0x542, 4, 0x10, kCre22Spell},
    {"ranger_spells1", 0x44a, 0x546, 4, 0x10, kCre22Spell},
    {"ranger_spells2", 0x44e, 0x54a, 4, 0x10, kCre22Spell},
    {"ranger_spells3", 0x452, 0x54e, 4, 0x10, kCre22Spell},
    {"ranger_spells4", 0x456, 0x552, 4, 0x10, kCre22Spell},
    {"ranger_spells5", 0x45a, 0x556, 4, 0x10, kCre22Spell},
    {"ranger_spells6", 0x45e, 0x55a, 4, 0x10, kCre22Spell},
    {"ranger_spells7", 0x462, 0x55e, 4, 0x10, kCre22Spell},
    {"ranger_spells8", 0x466, 0x562, 4, 0x10, kCre22Spell},
    {"ranger_spells9", 0x46a, 0x566, 4, 0x10, kCre22Spell},
    {"sorcerer_spells1", 0x46e, 0x56a, 4, 0x10, kCre22Spell},
    {"sorcerer_spells2", 0x472, 0x56e, 4, 0x10, kCre22Spell},
    {"sorcerer_spells3", 0x476, 0x572, 4, 0x10, kCre22Spell},
    {"sorcerer_spells4", 0x47a, 0x576, 4, 0x10, kCre22Spell},
    {"sorcerer_spells5", 0x47e, 0x57a, 4, 0x10, kCre22Spell},
    {"sorcerer_spells6", 0x482, 0x57e, 4, 0x10, kCre22Spell},
    {"sorcerer_spells7", 0x486, 0x582, 4, 0x10, kCre22Spell},
    {"sorcerer_spells8", 0x48a, 0x586, 4, 0x10, kCre22Spell},
    {"sorcerer_spells9", 0x48e, 0x58a, 4, 0x10, kCre22Spell},
    {"wizard_spells1", 0x492, 0x58e, 4, 0x10, kCre22Spell},
    {"wizard_spells2", 0x496, 0x592, 4, 0x10, kCre22Spell},
    {"wizard_spells3", 0x49a, 0x596, 4, 0x10, kCre22Spell},
    {"wizard_spells4", 0x49e, 0x59a, 4, 0x10, kCre22Spell},
    {"wizard_spells5", 0x4a2, 0x59e, 4, 0x10, kCre22Spell},
    {"wizard_spells6", 0x4a6, 0x5a2, 4, 0x10, kCre22Spell},
    {"wizard_spells7", 0x4aa, 0x5a6, 4, 0x10, kCre22Spell},
    {"wizard_spells8", 0x4ae, 0x5aa, 4, 0x10, kCre22Spell},
    {"wizard_spells9", 0x4b2, 0x5ae, 4, 0x10, kCre22Spell},
    {"domain_spells1", 0x5b2, 0x5d6, 4, 0x10, kCre22Spell},
    {"domain_spells2", 0x5b6, 0x5da, 4, 0x10, kCre22Spell},
    {"domain_spells3", 0x5ba, 0x5de, 4, 0x10, kCre22Spell},
    {"domain_spells4", 0x5be, 0x5e2, 4, 0x10, kCre22Spell},
    {"domain_spells5", 0x5c2, 0x5e6, 4, 0x10, kCre22Spell},
    {"domain_spells6", 0x5c6, 0x5ea, 4, 0x10, kCre22Spell},
    {"domain_spells7", 0x5ca, 0x5ee, 4, 0x10, kCre22Spell},
    {"domain_spells8", 0x5ce, 0x5f2, 4, 0x10, kCre22Spell},
    {"domain_spells9", 0x5d2, 0x5f6, 4, 0x10, kCre22Spell},
    {"innate_abilities", 0x5fa, 0x5fe, 4, 0x10, kCre22Spell},
    {"songs", 0x602, 0x606, 4, 0x10, kCre22Spell},
    {"shapes", 0x60a, 0x60e, 4, 0x10, kCre22Spell},
    {"slots", 0x612, -1, 0, 0x68, kCre22Slots},
    {"items", 0x616, 0x61a, 4, 0x14, kCreItem},
    {"effects", 0x61e, 0x622, 4, kEffectV1Size, kEffectV1},
};

// ---------------------------------------------------------------- EFF V2.0

constexpr RecordList kEffLists[] = {
    {"effects", -1, -1, 0, kEffectV2Size, kEffectV2, -1, 8},  // the one effect
};

// ---------------------------------------------------------------- STO V1.0

constexpr Field kStoHeader[] = {
    {"type", 0x08, 4},          {"name", 0x0c, 4},        {"flags", 0x10, 4},
    {"sell_markup", 0x14, 4},   {"buy_markup", 0x18, 4},  {"depreciation", 0x1c, 4},
    {"steal_failure", 0x20, 2}, {"capacity", 0x22, 2},    {"lore", 0x3c, 4},
    {"identify_price", 0x40, 4}, {"tavern_rumours", 0x44, 8}, {"temple_rumours", 0x54, 8},
    {"rooms", 0x5c, 4},         {"price_peasant", 0x60, 4}, {"price_merchant", 0x64, 4},
    {"price_noble", 0x68, 4},   {"price_royal", 0x6c, 4},
};

// The first six fields lie as in a creature's item; stock and infinite follow. STO V9.0 uses this
// same table for records of 0x58 bytes, which works because fields count from the start of a
// record and the step between records comes from the list's row.
constexpr Field kStoItem[] = {
    {"item", 0x00, 8},     {"expiry", 0x08, 2},   {"charges1", 0x0a, 2},
    {"charges2", 0x0c, 2}, {"charges3", 0x0e, 2}, {"flags", 0x10, 4},
    {"stock", 0x14, 4},    {"infinite", 0x18, 4},
};
constexpr Field kStoPurchased[] = {{"category", 0x00, 4}};
constexpr Field kStoDrink[] = {
    {"rumour", 0x00, 8}, {"name", 0x08, 4}, {"price", 0x0c, 4}, {"strength", 0x10, 4}};
constexpr Field kStoCure[] = {{"spell", 0x00, 8}, {"price", 0x08, 4}};

// Stores have no ranges, so a change to one of these lists only has to move the other offsets and
// renew its own 32-bit count. In each row the offset field stands directly before its count, as
// 0x34 and 0x38 do for the items.
constexpr RecordList kStoLists[] = {
    {"purchased", 0x2c, 0x30, 4, 0x04, kStoPurchased},
    {"items", 0x34, 0x38, 4, 0x1c, kStoItem},
    {"drinks", 0x4c, 0x50, 4, 0x14, kStoDrink},
    {"cures", 0x70, 0x74, 4, 0x0c, kStoCure},
};

// STO V9.0: the V1.0 header and lists; 0x54 more bytes of header, and 0x3c
// more in each record of the items sold.
constexpr RecordList kSto90Lists[] = {
    {"purchased", 0x2c, 0x30, 4, 0x04, kStoPurchased},
    {"items", 0x34, 0x38, 4, 0x58, kStoItem},
    {"drinks", 0x4c, 0x50, 4, 0x14, kStoDrink},
    {"cures", 0x70, 0x74, 4, 0x0c, kStoCure},
};

// ---------------------------------------------------------------- ARE V1.0

constexpr Field kAreHeader[] = {
    {"wed", 0x08, 8},          {"last_saved", 0x10, 4},  {"flags", 0x14, 4},
    {"north_area", 0x18, 8},   {"east_area", 0x24, 8},   {"south_area", 0x30, 8},
    {"west_area", 0x3c, 8},    {"area_type", 0x48, 2},   {"rain", 0x4a, 2},
    {"snow", 0x4c, 2},         {"fog", 0x4e, 2},         {"lightning", 0x50, 2},
    {"script", 0x94, 8},
};

// The fields end at 0x90 although a record takes 0x110 bytes. A table names only some of the
// fields, and the unnamed bytes simply travel with their record when it moves.
constexpr Field kAreActor[] = {
    {"name", 0x00, 32},        {"x", 0x20, 2},           {"y", 0x22, 2},
    {"dest_x", 0x24, 2},       {"dest_y", 0x26, 2},      {"flags", 0x28, 4},
    {"spawned", 0x2c, 2},      {"animation", 0x30, 4},   {"orientation", 0x34, 2},
    {"expiry", 0x38, 4},       {"wander", 0x3c, 2},      {"follow", 0x3e, 2},
    {"schedule", 0x40, 4},     {"talked", 0x44, 4},      {"dialog", 0x48, 8},
    {"script_override", 0x50, 8}, {"script_general", 0x58, 8}, {"script_class", 0x60, 8},
    {"script_race", 0x68, 8},  {"script_default", 0x70, 8}, {"script_specific", 0x78, 8},
    {"cre_file", 0x80, 8},     {"cre_offset", 0x88, 4},  {"cre_size", 0x8c, 4},
};

// vertices_count at 0x2a stands before vertices_index at 0x2c, the reverse of the order in a
// container, and the two have different widths. kAreRanges gives the index first all the same:
// 0x2c with 4 bytes, then 0x2a with 2.
constexpr Field kAreRegion[] = {
    {"name", 0x00, 32},        {"type", 0x20, 2},        {"box_left", 0x22, 2},
    {"box_top", 0x24, 2},      {"box_right", 0x26, 2},   {"box_bottom", 0x28, 2},
    {"vertices_count", 0x2a, 2}, {"vertices_index", 0x2c, 4}, {"trigger_value", 0x30, 4},
    {"cursor", 0x34, 4},       {"destination_area", 0x38, 8}, {"destination_name", 0x40, 32},
    {"flags", 0x60, 4},        {"info_strref", 0x64, 4}, {"trap_detect", 0x68, 2},
    {"trap_remove", 0x6a, 2},  {"trapped", 0x6c, 2},     {"trap_detected", 0x6e, 2},
    {"trap_x", 0x70, 2},       {"trap_y", 0x72, 2},      {"key", 0x74, 8},
    {"script", 0x7c, 8},       {"alt_x", 0x84, 2},       {"alt_y", 0x86, 2},
    {"talk_x", 0xbc, 2},       {"talk_y", 0xbe, 2},      {"speaker_strref", 0xc0, 4},
};

constexpr Field kAreSpawn[] = {
    {"name", 0x00, 32}, {"x", 0x20, 2}, {"y", 0x22, 2}, {"creature1", 0x24, 8},
    {"creature_count", 0x74, 2}, {"difficulty", 0x76, 2}, {"delay", 0x78, 2},
    {"method", 0x7a, 2}, {"duration", 0x7c, 4}, {"wander", 0x80, 2}, {"follow", 0x82, 2},
    {"max", 0x84, 2}, {"enabled", 0x86, 2}, {"schedule", 0x88, 4}, {"day_probability", 0x8c, 2},
    {"night_probability", 0x8e, 2},
};

constexpr Field kAreEntrance[] = {
    {"name", 0x00, 32}, {"x", 0x20, 2}, {"y", 0x22, 2}, {"orientation", 0x24, 2}};

// A container owns two ranges: its items at 0x40 and 0x44, both 32 bits wide, and its outline with
// a 32-bit index at 0x50 and a 16-bit count at 0x54. That count cannot go above 65535, and fitting
// refuses an insertion that would take it there.
constexpr Field kAreContainer[] = {
    {"name", 0x00, 32},        {"x", 0x20, 2},           {"y", 0x22, 2},
    {"type", 0x24, 2},         {"lock_difficulty", 0x26, 2}, {"flags", 0x28, 4},
    {"trap_detect", 0x2c, 2},  {"trap_remove", 0x2e, 2}, {"trapped", 0x30, 2},
    {"trap_detected", 0x32, 2}, {"trap_x", 0x34, 2},     {"trap_y", 0x36, 2},
    {"box_left", 0x38, 2},     {"box_top", 0x3a, 2},     {"box_right", 0x3c, 2},
    {"box_bottom", 0x3e, 2},   {"items_index", 0x40, 4}, {"items_count", 0x44, 4},
    {"script", 0x48, 8},       {"vertices_index", 0x50, 4}, {"vertices_count", 0x54, 2},
    {"trigger_range", 0x56, 2}, {"owner", 0x58, 32},     {"key", 0x78, 8},
    {"break_difficulty", 0x80, 4}, {"lockpick_strref", 0x84, 4},
};

// The contents of all containers share this one list, and a container finds its own through
// items_index and items_count. The layout is that of a creature's item.
constexpr Field kAreItem[] = {
    {"item", 0x00, 8},     {"expiry", 0x08, 2},   {"charges1", 0x0a, 2},
    {"charges2", 0x0c, 2}, {"charges3", 0x0e, 2}, {"flags", 0x10, 4},
};

// One pool of points serves the outlines of regions, containers and doors as well as the cells
// that doors block, so six rows of kAreRanges point into it. Both coordinates are read as
// unsigned: 0xffff gives 65535 and not -1.
constexpr Field kAreVertex[] = {{"x", 0x00, 2}, {"y", 0x02, 2}};

constexpr Field kAreAmbient[] = {
    {"name", 0x00, 32}, {"x", 0x20, 2}, {"y", 0x22, 2}, {"radius", 0x24, 2}, {"height", 0x26, 2},
    {"volume", 0x2e, 2}, {"sound1", 0x30, 8}, {"sound_count", 0x80, 2}, {"interval", 0x84, 4},
    {"deviation", 0x88, 4}, {"schedule", 0x8c, 4}, {"flags", 0x90, 4},
};

// The value is signed, and eight unnamed bytes lie between the end of the name at 0x20 and the
// value at 0x28.
constexpr Field kAreVariable[] = {{"name", 0x00, 32}, {"value", 0x28, 4, true}};

// Of the four vertex ranges, the two for the open door store the index before the count (0x2c and
// 0x30, 0x48 and 0x4c), the two for the closed door the count before the index (0x32 and 0x34,
// 0x4e and 0x50). A mix-up would still read plausible numbers, so compare with kAreRanges when
// changing either table.
constexpr Field kAreDoor[] = {
    {"name", 0x00, 32},        {"door_id", 0x20, 8},     {"flags", 0x28, 4},
    {"open_vertices_index", 0x2c, 4}, {"open_vertices_count", 0x30, 2},
    {"closed_vertices_count", 0x32, 2}, {"closed_vertices_index", 0x34, 4},
    {"open_box_left", 0x38, 2}, {"open_box_top", 0x3a, 2}, {"open_box_right", 0x3c, 2},
    {"open_box_bottom", 0x3e, 2}, {"closed_box_left", 0x40, 2}, {"closed_box_top", 0x42, 2},
    {"closed_box_right", 0x44, 2}, {"closed_box_bottom", 0x46, 2},
    {"open_impeded_index", 0x48, 4}, {"open_impeded_count", 0x4c, 2},
    {"closed_impeded_count", 0x4e, 2}, {"closed_impeded_index", 0x50, 4},
    {"hit_points", 0x54, 2},   {"armor_class", 0x56, 2}, {"open_sound", 0x58, 8},
    {"close_sound", 0x60, 8},  {"cursor", 0x68, 4},      {"trap_detect", 0x6c, 2},
    {"trap_remove", 0x6e, 2},  {"trapped", 0x70, 2},     {"trap_detected", 0x72, 2},
    {"trap_x", 0x74, 2},       {"trap_y", 0x76, 2},      {"key", 0x78, 8},
    {"script", 0x80, 8},       {"detect_difficulty", 0x88, 4}, {"lock_difficulty", 0x8c, 4},
    {"open_x", 0x90, 2},       {"open_y", 0x92, 2},      {"closed_x", 0x94, 2},
    {"closed_y", 0x96, 2},     {"lockpick_strref", 0x98, 4}, {"travel_trigger", 0x9c, 24},
    {"speaker_strref", 0xb4, 4}, {"dialog", 0xb8, 8},
};

constexpr Field kAreAnimation[] = {
    {"name", 0x00, 32}, {"x", 0x20, 2}, {"y", 0x22, 2}, {"schedule", 0x24, 4},
    {"bam", 0x28, 8}, {"sequence", 0x30, 2}, {"frame", 0x32, 2}, {"flags", 0x34, 4},
    {"height", 0x38, 2}, {"transparency", 0x3a, 2}, {"start_frame", 0x3c, 2},
    {"loop_chance", 0x3e, 1}, {"skip_cycles", 0x3f, 1}, {"palette", 0x40, 8},
};

constexpr Field kAreNote[] = {
    {"x", 0x00, 2}, {"y", 0x02, 2}, {"strref", 0x04, 4}, {"location", 0x08, 2},
    {"color", 0x0a, 2}, {"note_id", 0x0c, 4}};

constexpr Field kAreTrap[] = {
    {"projectile", 0x00, 8}, {"effect_offset", 0x08, 4}, {"effect_size", 0x0c, 2},
    {"missile", 0x0e, 2}, {"frequency", 0x10, 2}, {"x", 0x14, 2}, {"y", 0x16, 2},
    {"z", 0x18, 2}, {"target", 0x1a, 1}, {"portrait", 0x1b, 1}};

constexpr Field kAreTiled[] = {{"name", 0x00, 32}, {"tile_id", 0x20, 8}, {"flags", 0x28, 4}};

// kAreRanges relies on these positions: regions 1, containers 4, items 5, vertices 6 and doors 9,
// so a new list goes at the end. The count field has no fixed side: the actors' follows the
// offset, the regions' precedes it. Songs and rest interruptions are single records without named
// fields. The records of explored are single bytes, so its count is a number of bytes.
constexpr RecordList kAreLists[] = {
    {"actors", 0x54, 0x58, 2, 0x110, kAreActor},
    {"regions", 0x5c, 0x5a, 2, 0xc4, kAreRegion},
    {"spawn_points", 0x60, 0x64, 4, 0xc8, kAreSpawn},
    {"entrances", 0x68, 0x6c, 4, 0x68, kAreEntrance},
    {"containers", 0x70, 0x74, 2, 0xc0, kAreContainer},
    {"items", 0x78, 0x76, 2, 0x14, kAreItem},
    {"vertices", 0x7c, 0x80, 2, 0x04, kAreVertex},
    {"ambients", 0x84, 0x82, 2, 0xd4, kAreAmbient},
    {"variables", 0x88, 0x8c, 4, 0x54, kAreVariable},
    {"doors", 0xa8, 0xa4, 4, 0xc8, kAreDoor},
    {"animations", 0xb0, 0xac, 4, 0x4c, kAreAnimation},
    {"tiled_objects", 0xb8, 0xb4, 4, 0x6c, kAreTiled},
    {"songs", 0xbc, -1, 0, 0x90, {}},
    {"rest_interruptions", 0xc0, -1, 0, 0xe4, {}},
    {"map_notes", 0xc4, 0xc8, 4, 0x34, kAreNote},
    {"projectile_traps", 0xcc, 0xd0, 4, 0x1c, kAreTrap},
    {"explored", 0xa0, 0x9c, 4, 1, {}},
};

// Six rows share the vertex list, so a vertex added to one door also shifts the index of the
// ranges that start behind it, whether they belong to regions, containers or doors. Each row gives
// the index place before the count place, whatever their order in the record.
constexpr IndexRange kAreRanges[] = {
    {4, 5, 0x40, 4, 0x44, 4},  // a container's items
    {1, 6, 0x2c, 4, 0x2a, 2},  // a region's outline
    {4, 6, 0x50, 4, 0x54, 2},  // a container's outline
    {9, 6, 0x2c, 4, 0x30, 2},  // a door's open outline
    {9, 6, 0x34, 4, 0x32, 2},  // a door's closed outline
    {9, 6, 0x48, 4, 0x4c, 2},  // the cells an open door blocks
    {9, 6, 0x50, 4, 0x4e, 2},  // the cells a closed door blocks
};

// ARE V9.1: V1.0 with 16 bytes more of header at 0x54, before the lists.
constexpr auto kAre91Header = fields_moved(kAreHeader, 0x54, 0x10);
// The actors' offset field goes from 0x54 to 0x64, and the count markers of the songs and rest
// interruptions stay -1. The order is unchanged, so kAreRanges holds for both versions.
constexpr auto kAre91Lists = lists_moved(kAreLists, 0x10);

// ---------------------------------------------------------------- WMP V1.0

constexpr Field kWmpMap[] = {
    {"background", 0x00, 8}, {"width", 0x08, 4}, {"height", 0x0c, 4}, {"map_number", 0x10, 4},
    {"name", 0x14, 4}, {"start_x", 0x18, 4}, {"start_y", 0x1c, 4}, {"areas_count", 0x20, 4},
    {"areas_offset", 0x24, 4}, {"links_offset", 0x28, 4}, {"links_count", 0x2c, 4},
    {"icons", 0x30, 8},
};

// Four pairs of index and count, one for each side, point into the links of the same map. They are
// stored in the order north, west, south, east.
constexpr Field kWmpArea[] = {
    {"area", 0x00, 8}, {"area_resref", 0x08, 8}, {"long_name", 0x10, 32}, {"flags", 0x30, 4},
    {"icon", 0x34, 4}, {"x", 0x38, 4}, {"y", 0x3c, 4}, {"caption", 0x40, 4},
    {"tooltip", 0x44, 4}, {"loading", 0x48, 8},
    {"north_index", 0x50, 4}, {"north_count", 0x54, 4}, {"west_index", 0x58, 4},
    {"west_count", 0x5c, 4}, {"south_index", 0x60, 4}, {"south_count", 0x64, 4},
    {"east_index", 0x68, 4}, {"east_count", 0x6c, 4},
};

constexpr Field kWmpLink[] = {
    {"to_area", 0x00, 4}, {"entry", 0x04, 32}, {"distance_scale", 0x24, 4},
    {"default_entry", 0x28, 4}, {"random_area1", 0x2c, 8}, {"random_area2", 0x34, 8},
    {"random_area3", 0x3c, 8}, {"random_area4", 0x44, 8}, {"random_area5", 0x4c, 8},
    {"encounter_probability", 0x54, 4},
};

// The 0x0c that ends the areas and links rows is base_at. It equals the offset_at of the maps,
// which is how holder_list finds that a map record holds these lists. Their field places count
// from that record: map 1 of a table at 0x10 starts at 0xc8 and has its areas offset at 0xec. The
// offset stored there still counts from the start of the file. The maps must stay in front, since
// move_offsets has to correct their offset before it looks inside them.
constexpr RecordList kWmpLists[] = {
    {"maps", 0x0c, 0x08, 4, 0xb8, kWmpMap},
    {"areas", 0x24, 0x20, 4, 0xf0, kWmpArea, 0x0c},
    {"links", 0x28, 0x2c, 4, 0xd8, kWmpLink, 0x0c},
};

// Owner and target are both lists held by a map, and the index counts within that map's own links.
// The same holder number therefore has to be used for both lists.
constexpr IndexRange kWmpRanges[] = {
    {1, 2, 0x50, 4, 0x54, 4},
    {1, 2, 0x58, 4, 0x5c, 4},
    {1, 2, 0x60, 4, 0x64, 4},
    {1, 2, 0x68, 4, 0x6c, 4},
};

// ---------------------------------------------------------------- PRO V1.0

constexpr Field kProHeader[] = {
    {"type", 0x08, 2},  {"speed", 0x0a, 2},   {"flags", 0x0c, 4},   {"travel_sound", 0x10, 8},
    {"arrival_sound", 0x18, 8}, {"travel_vvc", 0x20, 8}, {"spark_colour", 0x28, 4},
};

// Counted from the start of the part, which kProLists puts at 0x100 of the file, so bam lies at
// 0x104.
constexpr Field kProTravel[] = {
    {"flags", 0x00, 4}, {"bam", 0x04, 8}, {"shadow", 0x0c, 8},
};

// Counted from 0x200 of the file, so trigger_radius lies at 0x204.
constexpr Field kProArea[] = {
    {"area_flags", 0x00, 4}, {"trigger_radius", 0x04, 2}, {"area_radius", 0x06, 2},
    {"explosion_sound", 0x08, 8}, {"explosion_delay", 0x10, 2}, {"explosion_animation", 0x12, 2},
    {"secondary_projectile", 0x14, 2}, {"explosion_count", 0x16, 1},
};

// A projectile's parts after its header: the travel part of those with a
// graphic (type 2 and 3), the area-effect part of those that hit an area
// (type 3).
constexpr RecordList kProLists[] = {
    {"travel", -1, -1, 0, 0x100, kProTravel, -1, 0x100, 2},
    {"area", -1, -1, 0, 0x100, kProArea, -1, 0x200, 3},
};

// A row gives the name, the eight signature bytes, the header size, the header's fields, the lists
// and the ranges. The accessors below pick rows by number, so a new type goes at the end. The
// longer headers agree with the moved tables: 0x2d4 + 0x68 = 0x33c for CRE V9.0 and 0x11c + 0x10 =
// 0x12c for ARE V9.1. EFF and WMP files name no header fields; the opcode of an EFF file is
// reached through its one record, at 8 + 8 = 16.
constexpr FileType kTypes[] = {
    {"ITM V1", "ITM V1  ", 0x72, kItmHeader, kItmLists, kItmRanges},
    {"SPL V1", "SPL V1  ", 0x72, kSplHeader, kSplLists, kSplRanges},
    {"CRE V1.0", "CRE V1.0", 0x2d4, kCreHeader, kCreLists, kCreRanges},
    {"EFF V2.0", "EFF V2.0", 0x110, {}, kEffLists, {}},
    {"STO V1.0", "STORV1.0", 0x9c, kStoHeader, kStoLists, {}},
    {"ARE V1.0", "AREAV1.0", 0x11c, kAreHeader, kAreLists, kAreRanges},
    {"WMP V1.0", "WMAPV1.0", 0x10, {}, kWmpLists, kWmpRanges},
    {"PRO V1.0", "PRO V1.0", 0x100, kProHeader, kProLists, {}},
    {"ITM V1.1", "ITM V1.1", 0x154, kItmHeader, kItmLists, kItmRanges},
    {"SPL V2.0", "SPL V2.0", 0x82, kSplHeader, kSplLists, kSplRanges},
    {"CRE V1.2", "CRE V1.2", 0x378, kCre12Header, kCre12Lists, kCreRanges},
    {"CRE V2.2", "CRE V2.2", 0x62e, kCre22Header, kCre22Lists, {}},
    {"CRE V9.0", "CRE V9.0", 0x33c, kCre90Header, kCre90Lists, kCreRanges},
    {"STO V1.1", "STORV1.1", 0x9c, kStoHeader, kStoLists, {}},
    {"STO V9.0", "STORV9.0", 0xf0, kStoHeader, kSto90Lists, {}},
    {"ARE V9.1", "AREAV9.1", 0x12c, kAre91Header, kAre91Lists, kAreRanges},
};

// One and two bytes come back unsigned, and read_number puts in the sign where a field has one.
// Any other size reads four bytes, so text fields of 8 or 32 bytes belong to read_text instead.
int32_t read_sized(std::string_view bytes, int64_t at, int32_t size) {
  switch (size) {
    case 1: return read_byte_at(bytes, at);
    case 2: return read_u16_at(bytes, at);
    default: return read_i32_at(bytes, at);
  }
}

// The bounds check comes first because the encoders get a bare pointer and cannot tell where the
// string ends. A one-byte field keeps only the low eight bits: 300 is stored as 44, and -1 as
// 0xff, which read_number turns back into -1 for a signed field.
void write_sized(std::string& bytes, int64_t at, int32_t size, int32_t value) {
  check_field(bytes, at, size);
  char* p = bytes.data() + at;
  switch (size) {
    case 1: p[0] = static_cast<char>(value & 0xff); break;
    case 2: encode_u16_at(p, static_cast<uint32_t>(value)); break;
    default: encode_u32_at(p, static_cast<uint32_t>(value)); break;
  }
}

// The version byte is read from the image at each call and decides both the step between a
// creature's effects and, through record_fields, their layout. Changing that byte alone therefore
// changes how the effects already there are divided.
int32_t record_size_of(std::string_view bytes, const FileType& type, const RecordList& l) {
  // A creature's effects are EFF V2.0 records when its version byte is 1.
  if (type.family() == "CRE" && l.name == "effects" && read_byte_at(bytes, 0x33) == 1) {
    return kEffectV2Size;
  }
  return l.record_size;
}

// The list whose records hold `l` (its offset is at l.base_at), -1 for a
// list of the header.
int holder_list(const FileType& type, const RecordList& l) {
  // base_at names the holder by the place of its offset field, not by its number: for the areas of
  // a world map 0x0c matches the maps' offset_at and gives list 0. Only a header list can be a
  // holder. That limits the nesting to one level and makes the calls between base_of and
  // list_place come to an end.
  if (l.base_at < 0) return -1;
  for (size_t i = 0; i < type.lists.size(); ++i) {
    if (type.lists[i].offset_at == l.base_at && type.lists[i].base_at < 0) return static_cast<int>(i);
  }
  return -1;
}

// Where the offset and count fields of `l` are counted from.
int32_t base_of(std::string_view bytes, const FileType& type, const RecordList& l, int32_t within) {
  // A header list has base 0, so its field places count from the start of the file. For a held
  // list the base is the start of the holder record numbered within.
  int holder = holder_list(type, l);
  return holder < 0 ? 0 : list_place(bytes, type, holder).at(within);
}

}  // namespace

// Computed in 64 bits, since an offset and an index taken from a file can overflow 32. The index
// is not compared with the count, and insert_records uses this to find the end of a list: with
// offset 0x72, record size 0x38 and count 2, at(2) is 0x72 + 0x70 = 0xe2. A negative place, as a
// damaged offset can give, fails here.
int32_t ListPlace::at(int32_t index) const {
  int64_t where = int64_t{offset} + int64_t{index} * record_size;
  if (where < 0 || where + record_size > INT32_MAX) {
    fail_field_out_of_bounds({}, where, record_size);
  }
  return static_cast<int32_t>(where);
}

// The result is the position in lists, the same number that IndexRange rows use. -1 stands for an
// unknown name and has to be caught by the caller, since the functions that take a list number
// index with it directly.
int FileType::list(std::string_view list_name) const {
  for (size_t i = 0; i < lists.size(); ++i) {
    if (lists[i].name == list_name) return static_cast<int>(i);
  }
  return -1;
}

// These numbers are positions in kTypes, so accessors and rows must keep the same order. The
// references stay valid for the whole run, as the table is constant.
const FileType& itm_v1() { return kTypes[0]; }
const FileType& spl_v1() { return kTypes[1]; }
const FileType& cre_v10() { return kTypes[2]; }
const FileType& eff_v2() { return kTypes[3]; }
const FileType& sto_v10() { return kTypes[4]; }
const FileType& are_v10() { return kTypes[5]; }
const FileType& wmp_v10() { return kTypes[6]; }
const FileType& pro_v10() { return kTypes[7]; }
const FileType& itm_v11() { return kTypes[8]; }
const FileType& spl_v20() { return kTypes[9]; }
const FileType& cre_v12() { return kTypes[10]; }
const FileType& cre_v22() { return kTypes[11]; }
const FileType& cre_v90() { return kTypes[12]; }
const FileType& sto_v11() { return kTypes[13]; }
const FileType& sto_v90() { return kTypes[14]; }
const FileType& are_v91() { return kTypes[15]; }
std::span<const FileType> file_types() { return kTypes; }

// Compares all eight bytes, padding blanks included, which tells ITM V1 from ITM V1.1. An image
// shorter than eight bytes yields a shorter piece that equals no signature, and the result is
// nullptr as for an unknown type.
const FileType* file_type_of(std::string_view bytes) {
  for (const FileType& t : kTypes) {
    if (bytes.substr(0, 8) == t.signature) return &t;
  }
  return nullptr;
}

std::span<const Field> effect_v1_fields() { return kEffectV1; }
std::span<const Field> effect_v2_fields() { return kEffectV2; }

// Returns a pointer into the table passed in, valid as long as that table. nullptr is an ordinary
// answer for some variants: the header table of CRE V2.2 has no level1, for example.
const Field* find_field(std::span<const Field> fields, std::string_view name) {
  for (const Field& f : fields) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

int32_t read_number(std::string_view bytes, int32_t base, const Field& field) {
  // Summed in 64 bits, so that a base near INT32_MAX gives a large position for the bounds check
  // to refuse and does not wrap to a negative one.
  int64_t at = int64_t{base} + field.offset;
  int32_t v = read_sized(bytes, at, field.size);
  // The small sizes arrive unsigned, so a signed field gets its sign here: a byte read as 254
  // becomes -2, and two bytes read as 65535 become -1. Four bytes need no step of their own, but
  // an unsigned value of 0x80000000 or more comes back negative.
  if (field.is_signed && field.size == 1) return static_cast<int8_t>(v);
  if (field.is_signed && field.size == 2) return static_cast<int16_t>(v);
  return v;
}

// Signed and unsigned fields are written alike, as their bits are the same. The caller has to pass
// a value that fits the field.
void write_number(std::string& bytes, int32_t base, const Field& field, int32_t value) {
  write_sized(bytes, int64_t{base} + field.offset, field.size, value);
}

std::string read_text(std::string_view bytes, int32_t base, const Field& field) {
  return read_text_field(bytes, int64_t{base} + field.offset, field.size);
}

void write_text(std::string& bytes, int32_t base, const Field& field, std::string_view text) {
  int64_t at = int64_t{base} + field.offset;
  // Checks the whole field and not just the length of the text, so a short text fails too when its
  // field runs past the end of the image.
  check_field(bytes, at, field.size);
  std::string fitted = fit_to_length(text, static_cast<size_t>(field.size));
  // As many bytes are taken out as are put in, so the image keeps its length and no stored offset
  // has to change.
  bytes.replace(static_cast<size_t>(at), fitted.size(), fitted);
}

// Goes by record size, not by list name. A size of kEffectV2Size means the long effect layout,
// which covers both an EFF file and a creature whose version byte is 1. Another list whose records
// had that same size would get this layout as well.
std::span<const Field> record_fields(std::string_view bytes, const FileType& type, int list) {
  const RecordList& l = type.lists[static_cast<size_t>(list)];
  if (record_size_of(bytes, type, l) == kEffectV2Size) return kEffectV2;
  return l.fields;
}

// Reads the list's start, count and record size from the image at each call, so a place taken
// before an insertion or deletion is out of date after it. within is the number of the holder
// record; for the header lists in these tables it changes nothing.
ListPlace list_place(std::string_view bytes, const FileType& type, int list, int32_t within) {
  const RecordList& l = type.lists[static_cast<size_t>(list)];
  ListPlace p;
  p.record_size = record_size_of(bytes, type, l);
  if (l.offset_at < 0) {  // one record at a fixed place, when the type has it
    p.offset = l.fixed_at;
    // min_type is compared with the 16-bit type at 0x08 of a projectile: type 2 has the travel
    // part but no area part, giving counts of 1 and 0, and type 3 has both. With a min_type of 0
    // the record counts without a type being read.
    p.count = l.min_type == 0 || read_u16_at(bytes, 0x08) >= l.min_type ? 1 : 0;
    return p;
  }
  // For a held list both fields are read inside the holder record, yet the offset found there is
  // used as it stands, counted from the start of the file.
  int32_t base = base_of(bytes, type, l, within);
  p.offset = read_i32_at(bytes, base + l.offset_at);
  if (l.count_size > 0) {
    p.count = read_sized(bytes, base + l.count_at, l.count_size);
  } else if (l.count_at == kCountedByRanges) {
    // Counted by its ranges: the records up to the end of the last range.
    p.count = 0;
    // With a header range of (0, 2) and abilities holding (2, 3) and (5, 1), the ends are 2, 5 and
    // 6, so the count is 6. Records behind the last range are not counted. An owner list needs a
    // stored count of its own, because a list owning the ranges that count it would make this
    // function call itself without end.
    for (size_t r = 0; r < type.ranges.size(); ++r) {
      const IndexRange& range = type.ranges[r];
      if (range.target != list) continue;
      int32_t owners = 1;
      // A header range has one owner, the file itself; otherwise each record of the owner list has
      // its own range.
      if (range.owner >= 0) owners = list_place(bytes, type, range.owner, within).count;
      for (int32_t i = 0; i < owners; ++i) {
        auto [first, count] = range_of(bytes, type, static_cast<int>(r), i, within);
        // An empty range says nothing about the length, as its first index can have any value. For
        // the others range_of has already made sure that the sum fits.
        if (count > 0) p.count = std::max(p.count, first + count);
      }
    }
  } else {
    // An offset with neither a count field nor ranges leads to a single record, such as a
    // creature's slots or an area's songs.
    p.count = 1;
  }
  // No file holds 2^31 records or more: a count read as negative is that
  // of a damaged file.
  if (p.count < 0) fail_field_out_of_bounds(bytes, p.offset, p.count);
  return p;
}

// Gives the number of values within can take for this list: 1 for a header list, the number of
// maps for the areas and links of a world map, and so 0 when there are no maps.
int32_t holders_of(std::string_view bytes, const FileType& type, int list) {
  int holder = holder_list(type, type.lists[static_cast<size_t>(list)]);
  return holder < 0 ? 1 : list_place(bytes, type, holder).count;
}

// The pair counts records of the target list, not bytes. For a range of the header, record is
// ignored and the places count from the start of the file. For the others, within picks the holder
// of the owner list and record the owner in it.
std::pair<int32_t, int32_t> range_of(std::string_view bytes, const FileType& type, int range,
                                     int32_t record, int32_t within) {
  const IndexRange& r = type.ranges[static_cast<size_t>(range)];
  int32_t base = 0;
  if (r.owner >= 0) base = list_place(bytes, type, r.owner, within).at(record);
  const int32_t first = read_sized(bytes, base + r.first_at, r.first_size);
  const int32_t count = read_sized(bytes, base + r.count_at, r.count_size);
  // The indices of a damaged file: before the first record or beyond the
  // reach of any list.
  if (count < 0 || (count > 0 && first < 0) || int64_t{first} + count > INT32_MAX) {
    fail_field_out_of_bounds(bytes, first, count);
  }
  // A range with count 0 gets here even when its first index is negative, so first has a meaning
  // only when count is above 0.
  return {first, count};
}

namespace {

// Which lists held records before a change: by list, then by holder.
using Occupied = std::vector<std::vector<bool>>;

// Has to run before the bytes change, because counts and offsets do not agree again until the
// change is finished. A world map with two maps gives one entry for the maps and two each for the
// areas and links. Lists at a fixed place get an empty row, which keeps row numbers equal to list
// numbers.
Occupied occupied_lists(std::string_view bytes, const FileType& type) {
  Occupied out(type.lists.size());
  for (size_t i = 0; i < type.lists.size(); ++i) {
    if (type.lists[i].offset_at < 0) continue;
    int32_t holders = holders_of(bytes, type, static_cast<int>(i));
    for (int32_t w = 0; w < holders; ++w) {
      out[i].push_back(list_place(bytes, type, static_cast<int>(i), w).count > 0);
    }
  }
  return out;
}

// The change of one list: `n` records inserted (negative: removed) at
// record `position` of holder `within`, `delta` bytes at `at`, the list
// having started at `list_start`.
struct ListChange {
  int list;
  // within, position and n count records; at, list_start and delta count bytes. n and delta have
  // the same sign, and move_offsets tells an insertion from a removal by it.
  int32_t within, position, n, at, list_start, delta;
};

// Moves the stored offset of every list (of every holder) but the one
// changed. The holders are those there before the change: the lists of a
// holder record removed went with it, those of one inserted are its own.
void move_offsets(std::string& bytes, const FileType& type, const ListChange& change,
                  const Occupied& occupied) {
  const int list = change.list;
  const int32_t within = change.within, at = change.at, list_start = change.list_start,
                delta = change.delta;
  // The bytes have already moved here, but the offset fields still hold their old values, so each
  // field is looked up at its new place and corrected by delta. Going in table order puts the maps
  // before the lists they hold: base_of then finds the map records through an offset that is
  // already corrected.
  for (size_t i = 0; i < type.lists.size(); ++i) {
    const RecordList& l = type.lists[i];
    if (l.offset_at < 0) continue;
    const bool held_by_changed = holder_list(type, l) == list;
    for (int32_t was = 0; was < static_cast<int32_t>(occupied[i].size()); ++was) {
      // was is the holder's number before the change and w its number now. Removing one map at
      // position 1 of four skips map 1 and turns 2 and 3 into 1 and 2; inserting one there turns
      // 1, 2 and 3 into 2, 3 and 4.
      int32_t w = was;
      if (held_by_changed && was >= change.position) {
        if (change.n < 0 && was < change.position - change.n) continue;
        w = was + change.n;
      }
      // The changed list still starts where it did, because the bytes go in or out at its start or
      // behind it.
      if (static_cast<int>(i) == list && w == within) continue;
      int32_t where = base_of(bytes, type, l, w) + l.offset_at;
      // bytes already has its new length, so the length less delta in the next test is the old
      // one.
      int32_t offset = read_i32_at(bytes, where);
      // An offset past the end of the file (a damaged one) points at none
      // of the bytes that moved: it stays.
      if (offset > static_cast<int64_t>(bytes.size()) - delta) continue;
      bool moves;
      if (delta > 0) {
        // A list starting exactly where the bytes go lies after them when
        // it holds records (an empty changed list may share its offset),
        // starts after the changed list, or comes after it in the table
        // (a later holder's lists come after an earlier one's).
        bool held = occupied[i][static_cast<size_t>(was)];
        // Settles ties between lists that share an offset. If the abilities are empty and the
        // effects are also stored at 0x72, one ability of 0x38 bytes put in at 0x72 moves the
        // effects to 0xaa. An effect put in there instead leaves the empty abilities at 0x72,
        // since list 0 does not come after list 1.
        bool later = w > within || (w == within && static_cast<int>(i) > list);
        moves = offset > at || (offset == at && (held || offset > list_start || later));
      } else {
        // delta is negative here, or 0 when an insertion had no records, so at - delta is the end
        // of the removed bytes. After 20 bytes are taken out at 100, a list at 120 goes to 100 and
        // one at 100 stays.
        moves = offset >= at - delta;
      }
      // An offset of 0 marks a list never placed. It has to stay 0, because insert_records
      // recognizes such a list by it and puts its first records at the end of the file.
      if (moves && offset != 0) write_sized(bytes, where, 4, offset + delta);
    }
  }
}

// Calls `each(range, record, where_first, where_count)` for every range
// pointing into `list` (of the holder `within`).
template <typename Each>
void for_each_range(std::string_view bytes, const FileType& type, int list, int32_t within, Each each) {
  // The places handed to each are positions in the image as it is now, so callers collect them
  // before moving bytes. A header range is reported with record -1, which is therefore the
  // owner_record that names it in insert_records. The owner list is looked up under the same
  // holder as the list pointed into.
  for (size_t r = 0; r < type.ranges.size(); ++r) {
    const IndexRange& range = type.ranges[r];
    if (range.target != list) continue;
    if (range.owner < 0) {
      each(static_cast<int>(r), -1, range.first_at, range.count_at);
      continue;
    }
    ListPlace owner = list_place(bytes, type, range.owner, within);
    for (int32_t i = 0; i < owner.count; ++i) {
      each(static_cast<int>(r), i, owner.at(i) + range.first_at, owner.at(i) + range.count_at);
    }
  }
}

// A count or index as its field of `size` bytes holds it; fails when it
// does not fit (a list grown past what its header can count).
int32_t fitting(int64_t value, int32_t size, const RecordList& l) {
  // Only the upper limit is tested. For the 16-bit effects_count of an item 65535 passes and 65536
  // fails. Four-byte fields stop at INT32_MAX, because a larger count would be read back as
  // negative and refused.
  const int64_t most = size == 2 ? 0xffff : size == 1 ? 0xff : INT32_MAX;
  if (value > most) {
    fail("the " + std::string(l.name) + " cannot hold more than " + std::to_string(most) + " records");
  }
  return static_cast<int32_t>(value);
}

}  // namespace

// Puts whole records in front of record position, or at the end when position equals the count,
// and returns the byte offset where they start. What depends on old places is read first; then the
// bytes go in, and then the ranges, the offsets and the count are written. range and owner_record
// name the range that takes in the new records.
int32_t insert_records(std::string& bytes, const FileType& type, int list, int32_t position,
                       std::string_view records, int range, int32_t owner_record, int32_t within) {
  const RecordList& l = type.lists[static_cast<size_t>(list)];
  if (l.offset_at < 0) fail("the " + std::string(l.name) + " of " + std::string(type.name) + " is one record");
  ListPlace p = list_place(bytes, type, list, within);
  // The record size is tested first, as the remainder here and the division below need a divisor
  // above 0. Empty input passes, with n and delta 0.
  if (p.record_size <= 0 || records.size() % static_cast<size_t>(p.record_size) != 0) {
    fail("the records inserted are not whole records of the " + std::string(l.name));
  }
  if (position < 0 || position > p.count) {
    fail("no record " + std::to_string(position) + " in the " + std::string(l.name));
  }
  // For an image of up to INT32_MAX bytes this keeps the grown one within that length too, so the
  // sizes and places below fit in int32_t.
  if (records.size() > static_cast<size_t>(INT32_MAX) - bytes.size()) {
    fail("the records inserted do not fit in the " + std::string(l.name));
  }
  const int32_t n = static_cast<int32_t>(records.size()) / p.record_size;
  const int32_t delta = static_cast<int32_t>(records.size());
  // When position equals the count this is the end of the last record, where the next list may
  // begin; move_offsets decides which lists then move.
  int32_t at = p.at(position);
  if (p.count == 0 && p.offset == 0) {  // a list never placed: at the end
    at = static_cast<int32_t>(bytes.size());
  }
  // A length of 0 accepts the very end of the image, where a list never placed gets its first
  // records.
  check_field(bytes, at, 0);
  // The ranges are read before the bytes move.
  struct Change {
    int32_t where_first, where_count, first, count, size_first, size_count;
  };
  std::vector<Change> changes;
  for_each_range(bytes, type, list, within, [&](int r, int32_t record, int32_t wf, int32_t wc) {
    const IndexRange& ir = type.ranges[static_cast<size_t>(r)];
    // Widened to 64 bits, so that adding n cannot overflow before fitting compares the result with
    // the limit of the field.
    int64_t first = read_sized(bytes, wf, ir.first_size);
    int64_t count = read_sized(bytes, wc, ir.count_size);
    // With ranges (0, 2) for the header and (2, 3) for an ability, a record put in at 2 for the
    // header gives (0, 3) and (3, 3); for the ability it gives (0, 2) and (2, 4). The position is
    // the same, so only range and owner_record tell the two apart. The caller has to choose a
    // position inside the owner's range or at its end.
    bool owner = r == range && record == owner_record;
    if (owner) {
      // An empty range starts where its first records go.
      if (count == 0) first = position;
      count += n;
    } else if (first > position || (first == position && count > 0)) {
      // An empty range that starts exactly at position is left alone, as it holds no record that
      // moved.
      first += n;
    }
    // fitting is applied while the bytes are still untouched, so an index or count too large for
    // its range field fails before the insertion.
    changes.push_back({wf, wc, fitting(first, ir.first_size, l), fitting(count, ir.count_size, l),
                       ir.first_size, ir.count_size});
  });
  Occupied occupied = occupied_lists(bytes, type);
  bytes.insert(static_cast<size_t>(at), records);
  // Positions held before the insertion point stay where they are; those
  // after it moved with the bytes.
  auto moved = [&](int32_t where) { return where >= at ? where + delta : where; };
  for (const Change& c : changes) {
    write_sized(bytes, moved(c.where_first), c.size_first, c.first);
    write_sized(bytes, moved(c.where_count), c.size_count, c.count);
  }
  move_offsets(bytes, type, {list, within, position, n, at, p.offset, delta}, occupied);
  // Looked up only now, because the offset of the holder's list may be among those move_offsets
  // has just corrected.
  int32_t base = base_of(bytes, type, l, within);
  // The first records of a list never placed went to the old end of the file, so its offset field,
  // still 0, is given that place.
  if (p.count == 0 && p.offset == 0) write_sized(bytes, base + l.offset_at, 4, at);
  // A list counted by its ranges has no count to write; list_place sees the new records through
  // the range that took them in.
  if (l.count_size > 0) {
    write_sized(bytes, base + l.count_at, l.count_size, fitting(int64_t{p.count} + n, l.count_size, l));
  }
  return at;
}

// Takes out n records from position on, in the same order of work as insert_records. Only records
// of this list go: removing an item's ability leaves its effects in their table. A caller that
// wants those gone too removes them first, while the ability's range still tells which they are.
void delete_records(std::string& bytes, const FileType& type, int list, int32_t position,
                    int32_t n, int32_t within) {
  const RecordList& l = type.lists[static_cast<size_t>(list)];
  // Nothing to remove is not an error, and position is not looked at in that case.
  if (n <= 0) return;
  if (l.offset_at < 0) fail("the " + std::string(l.name) + " of " + std::string(type.name) + " is one record");
  ListPlace p = list_place(bytes, type, list, within);
  // The end is summed in 64 bits, so a huge n cannot wrap and pass. From here on position + n is
  // at most p.count.
  if (position < 0 || int64_t{position} + n > p.count) {
    fail("no records " + std::to_string(position) + " to " + std::to_string(int64_t{position} + n - 1) +
         " in the " + std::string(l.name));
  }
  const int32_t at = p.at(position);
  // The byte length is worked out in 64 bits and has to lie within the image before the next step
  // takes the same product in 32.
  check_field(bytes, at, int64_t{n} * p.record_size);
  const int32_t size = n * p.record_size;
  struct Change {
    int32_t where_first, where_count, first, count, size_first, size_count;
  };
  std::vector<Change> changes;
  for_each_range(bytes, type, list, within, [&](int r, int32_t, int32_t wf, int32_t wc) {
    const IndexRange& ir = type.ranges[static_cast<size_t>(r)];
    int32_t first = read_sized(bytes, wf, ir.first_size);
    int32_t count = read_sized(bytes, wc, ir.count_size);
    // lo and hi bound the records that the range shares with the removed ones. Removing 4, 5 and 6
    // from a range (5, 4), which covers 5 to 8, gives lo 5 and hi 7: the count drops to 2 and
    // first becomes 4, where the old records 7 and 8 now stand. For an empty range hi is not above
    // lo, so its count stays 0.
    int64_t lo = std::max(first, position);
    int64_t hi = std::min(int64_t{first} + count, int64_t{position} + n);
    if (hi > lo) count -= static_cast<int32_t>(hi - lo);
    // A range that starts behind the removed records shifts with them: with 4 to 6 removed, (7, 2)
    // becomes (4, 2). One that starts at or before position keeps its first index, so (2, 4) loses
    // records 4 and 5 and becomes (2, 2).
    if (first >= position + n) {
      first -= n;
    } else if (first > position) {
      first = position;
    }
    // fitting is not needed here, as both numbers can only stay the same or shrink.
    changes.push_back({wf, wc, first, count, ir.first_size, ir.count_size});
  });
  auto moved = [&](int32_t where) { return where >= at + size ? where - size : where; };
  Occupied occupied = occupied_lists(bytes, type);
  bytes.erase(static_cast<size_t>(at), static_cast<size_t>(size));
  for (const Change& c : changes) {
    // A range held by a removed record went with it.
    if (c.where_first >= at && c.where_first < at + size) continue;
    write_sized(bytes, moved(c.where_first), c.size_first, c.first);
    write_sized(bytes, moved(c.where_count), c.size_count, c.count);
  }
  move_offsets(bytes, type, {list, within, position, -n, at, p.offset, -size}, occupied);
  // A list that loses its last record keeps its stored offset, so with an offset other than 0 the
  // next insertion goes there and not to the end of the file.
  if (l.count_size > 0) {
    write_sized(bytes, base_of(bytes, type, l, within) + l.count_at, l.count_size, p.count - n);
  }
}

}  // namespace ulvas
