/*
 * Turns an effect opcode into display text by indexing a fixed array in which the position of a
 * name is its opcode, so the order of the entries is itself data. A range check chooses between
 * two sources: the array for the opcodes it covers, and text built from the number for the rest,
 * negative values included. The lookup keeps no state beyond the constant array and needs no
 * set-up call. The array length is tied to the count in the header at compile time, and the range
 * check relies on that tie.
 */
#include "game/eff_table.h"

#include <iterator>
#include <string_view>

#include "base/format.h"

namespace ulvas {
namespace {

// Indexed by opcode. Names that occur twice (54/278, 95/307, 187/309) and the
// placeholder entries are part of the table as the game data knows it.
constexpr std::string_view kEffectNames[] = {
    // 0
    "Bonus to AC", "Attacks per 2 round bonus", "Awaken", "Berserk", "Calm", "Charm creature",
    "Charisma bonus", "Set item color", "Set colorglow solid", "Set colorglow pulse",
    // 10
    "Constitution bonus", "Cure poison", "Damage", "Death", "Defrost", "Dexterity bonus", "Haste",
    "Current HP bonus", "Max HP bonus", "Intelligence bonus",
    // 20
    "Invisibility", "Lore bonus", "Luck bonus", "Remove fear", "Panic", "Poison", "Remove curse",
    "Acid resistance bonus", "Cold resistance bonus", "Electricity resistance bonus",
    // 30
    "Fire resistance bonus", "Magic damage resistance bonus", "Raise dead", "Save vs death bonus",
    "Save vs wands bonus", "Save vs polymorph bonus", "Save vs breath bonus", "Save vs spell bonus",
    "Silence", "Sleep",
    // 40
    "Slow", "Sparkle", "Bonus wizard spells", "Stone to flesh", "Strength bonus", "Stun", "Unstun",
    "Visible", "Vocalize", "Wisdom bonus",
    // 50
    "Character color 1", "Character color 2", "Character color 3", "Animation change",
    "THAC0 bonus", "Slay", "Reverse alignment", "Change alignment", "Dispel effects",
    "Stealth bonus",
    // 60
    "Casting failure", "Unknown (3D)", "Bonus priest spells", "Infravision", "Remove infravision",
    "Blur", "Translucent", "Summon creature", "Unsummon creature", "Non-detection",
    // 70
    "Remove non-detection", "Change sex", "Set reaction", "Attack damage bonus", "Blindness",
    "Cure blindness", "Feeblemindedness", "Cure feeblemindedness", "Disease", "Cure disease",
    // 80
    "Deafness", "Cure deafness", "Set AI script", "Immunity to projectile",
    "Magical fire resistance bonus", "Magical cold resistance bonus", "Slashing resistance bonus",
    "Crushing resistance bonus", "Piercing resistance bonus", "Missile resistance bonus",
    // 90
    "Lockpicking bonus", "Find traps bonus", "Pick pockets bonus", "Fatigue bonus",
    "Intoxification bonus", "Tracking bonus", "Change level", "Exceptional strength bonus",
    "Regeneration", "Modify duration",
    // 100
    "Protection from creature type", "Immunity to effect", "Immunity to spell level", "Change name",
    "XP bonus", "Gold bonus", "Break morale", "Change portrait", "Reputation", "Hold creature",
    // 110
    "Retreat from", "Create item", "Remove item", "Equip weapon", "Disallow spellcasting",
    "Detect alignment", "Detect invisible", "Clairvoyance", "Show creatures", "Mirror image",
    // 120
    "Immunity to weapons", "Visual animation effect", "Create inventory item",
    "Remove inventory item", "Teleport", "Unlock", "Movementrate bonus", "Summon monsters",
    "Confusion", "Aid (non-cumulative)",
    // 130
    "Bless (non-cumulative)", "Chant (non-cumulative)", "Draw upon holy might (non-cumulative)",
    "Luck (non-cumulative)", "Petrification", "Polymorph", "Force visible",
    "Bad chant (non-cumulative)", "Character animation change", "Display string",
    // 140
    "Casting glow", "Lighting effects", "Display portrait icon", "Create item in slot",
    "Disable button", "Disable spellcasting", "Cast spell", "Learn spell", "Cast spell (scroll)",
    "Identify",
    // 150
    "Find traps", "Summon hostile creature", "Play movie", "Sanctuary", "Entangle overlay",
    "Minor globe overlay", "Protection from normal missiles overlay", "Web effect overlay",
    "Grease effect overlay", "Mirror image effect",
    // 160
    "Unknown (A0)", "Remove fear 2", "Remove paralysis", "Free action", "Slow poison",
    "Burning hands overlay", "Magic resistance bonus", "Missile THAC0 bonus", "Remove creature",
    "Remove portrait icon",
    // 170
    "Play damage animation", "Give innate ability", "Remove spell", "Reduced damage from poison",
    "Play sound", "Hold creature type", "Unknown (B0)", "Use EFF file", "THAC0 vs. type bonus",
    "Damage vs. type bonus",
    // 180
    "Disallow item", "Unknown (B5)", "Unknown (B6)", "Unknown (B7)", "No collision detection",
    "Hold creature 2", "Increase critical hits", "Set local variable",
    "Increase spells cast pr. round", "Increase casting speed factor",
    // 190
    "Increase attack speed factor", "Unknown (BF)", "Find familiar",
    "Invisible detection by script", "Unknown (C2)", "Unknown (C3)", "Unknown (C4)",
    "Physical mirror", "Unknown (C6)", "Reflect spells",
    // 200
    "Spell turning", "Spell deflection", "Unknown (CA)", "Damage turning",
    "Protection from spell school", "Spell type deflection", "Protection from spell",
    "Reflect specified spell", "Minimum HP", "Power word: Kill",
    // 210
    "Power word: Stun", "Imprisonment", "Freedom", "Maze", "Select Spell", "Play 3D Effect",
    "Level drain", "Power word: Sleep", "Stoneskin effect", "Attack roll penalty",
    // 220
    "True sight", "Remove spell protections", "Teleport field", "Random attack sequence",
    "Restoration", "Unknown (E1)", "Spell shield", "Unknown (E3)", "Unknown (E4)", "Unknown (E5)",
    // 230
    "Remove magical protections", "Time stop", "Cast spell on condition", "Modify proficiencies",
    "Contingency", "Wing buffet", "Project image", "Unknown (ED)", "Disintegrate", "Farsight",
    // 240
    "Remove physical protections", "Control creature", "Cure confusion", "Drain item charges",
    "Drain wizard spells", "Unknown (F5)", "Unknown (F6)", "Attack nearest creature",
    "Give item effect", "Use EFF file 2",
    // 250
    "Maximum damage each hit", "Change bard song effect", "Set trap", "Set map marker 1",
    "Set map marker 2", "Create item 2", "Unknown (100)", "Create spell sequencer",
    "Activate spell sequencer", "Spell trap",
    // 260
    "Unknown (104)", "Restore lost spell", "Unknown (106)", "Backstab bonus", "Drop weapons",
    "Set global variable", "Unknown (10A)", "Disable display string", "Clear fog of war",
    "Shake window",
    // 270
    "Unpause caster", "Remove animation", "Use EFF File on condition", "Zone of sweet air",
    "Remove zone of sweet air", "Hide in shadow bonus", "Detect illusions bonus", "Set traps bonus",
    "THAC0 bonus", "Reenable button",
    // 280
    "Wild magic", "Restore normal spellcasting", "Modify script state", "Use EFF file 3",
    "THACO bonus", "Melee weapon damage bonus", "Missile weapon damage bonus", "Remove feet circle",
    "Fist THAC0 bonus", "Fist damage bonus",
    // 290
    "Change title", "Disable visual effect", "Immunity to backstab", "Unknown (125)",
    "Unknown (126)", "Play animation sequence", "Immunity to specific animation",
    "Creature uninterruptable", "Use 2DA file", "Unknown (12B)",
    // 300
    "Unknown (12C)", "Die roll number", "Can use any item", "Backstab every hit", "Mass raise dead",
    "Off-hand THACO bonus", "Unknown (132)", "Tracking bonus", "Unknown (134)",
    "Set local variable",
    // 310
    "Immune to timestop", "Unknown (137)", "Unknown (138)", "Unknown (139)", "Stoneskin protection",
    "Unknown (13B)", "Rest (Wish)", "Double number of attacks", "Unknown (13E)", "Unknown (13F)",
};
// The array has no written bound, so its length is whatever the initialisers add up to, and the
// build stops here when that is not 320. This catches a dropped or added entry and also a lost
// comma: two adjacent string literals would join into one name, leaving 319 entries and moving the
// later names down by one opcode. It cannot notice two names that trade places, or one entry added
// while another is lost, since the length stays the same. A name for opcode 320 would go at the
// end, together with a higher count in the header.
static_assert(std::size(kEffectNames) == kEffectNameCount);

}  // namespace

// The result is a string of its own rather than a view, because the fallback text is built on the
// spot and has no lasting storage to point into; table names are copied so that both paths return
// the same type. The mapping cannot be turned round: 54 and 278 both give "THAC0 bonus", so code
// that must tell effects apart has to keep the opcode.
std::string effect_name(int32_t opcode) {
  // Both bounds matter because the parameter is signed: -1 passes the upper test and is turned
  // away by the lower one alone. The upper test is strict, so 319 reads the last entry and 320
  // takes the fallback.
  if (opcode >= 0 && opcode < kEffectNameCount) {
    // The cast follows the range test, which makes it lossless. A negative value cast to size_t
    // would become a huge index, and a plain array does no bounds check of its own.
    return std::string(kEffectNames[static_cast<size_t>(opcode)]);
  }
  // The cast gives %x the unsigned value it expects and maps negatives modulo 2 to the power 32,
  // so -2 prints as fffffffe. Opcode 331 gives "Unknown (14b)" here, while table entry 299 reads
  // "Unknown (12B)"; where the number has a hexadecimal letter, its case tells which path produced
  // the text.
  return format("Unknown (%x)", static_cast<uint32_t>(opcode));
}

}  // namespace ulvas
