// Items, spells and effect files for tests and the sample game: the ITM V1,
// SPL V1 and EFF V2.0 images built field by field, and a set of resources
// whose effect listing shows every kind of line (a displayed string with its
// sound, a string number outside the table, an effect immunity, names from
// the table's placeholders and from the fallback for unknown opcodes, an
// effect file and an item without effects).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/file_types.h"
#include "game/tlk.h"

namespace ulvas::testing {

struct EffectSpec {
  int32_t opcode = 0;
  int32_t parameter1 = 0;
  int32_t parameter2 = 0;
  int32_t target = 1;  // self
};

// An ITM V1 or SPL V1 image (`signature` is "ITM V1  " or "SPL V1  "): the
// 114-byte header with both names set to `name_ref`, no ability headers, and
// the effect blocks (48 bytes each) right after the header, the effect
// table offset at 106 pointing to them.
std::string item_or_spell_image(std::string_view signature, const std::vector<EffectSpec>& effects,
                                int32_t name_ref = -1);

// An EFF V2.0 image of one effect (272 bytes).
std::string effect_file_image(const EffectSpec& effect);

struct EffectResource {
  std::string name;       // without extension
  std::string extension;  // "ITM", "SPL" or "EFF"
  std::string bytes;
};

struct EffectFixtures {
  // Entries to append to DIALOG.TLK (and DIALOGF.TLK, unchanged) at
  // reference `first_string` onwards.
  std::vector<StringEntry> strings;
  // ULVRING.ITM, ULVCURSE.SPL, ULVWARD.EFF, ULVSTONE.ITM.
  std::vector<EffectResource> resources;
};

// The sample items, spells and effect files; their string references start
// at `first_string`. ULVWARD.EFF displays string 999999, which is meant to lie
// outside the table.
EffectFixtures sample_effect_resources(int32_t first_string);

// A file of `type` for the tests of its lists: the header of the type's
// size with its signature, then `count` records of every list the header
// points to, one list after another in table order (a block of fixed size
// once), each record zero but for its first byte, the list's number + 1.
// The ranges of the header take every record of their lists; a fixed part
// of a projectile is there when `type_field` (the 16-bit type at 0x08)
// asks for it. Lists held by the maps of a world map are not laid out.
std::string laid_out_file(const FileType& type, int32_t count = 1, int32_t type_field = 0);

// Every list of the file inside it and apart from the others, and every
// range inside its list (those of every map of a world map): "" when so,
// else what is wrong.
std::string list_inconsistencies(std::string_view bytes);

// Reading a file's records, in the list of map `within` where lists belong
// to maps: where record `index` of `list` starts, one field of it by name
// (text or number), and how many records the list holds.
int32_t at_record(const std::string& bytes, std::string_view list, int32_t index, int32_t within = 0);
std::string record_text(const std::string& bytes, std::string_view list, int32_t index,
                        std::string_view name, int32_t within = 0);
int32_t record_number(const std::string& bytes, std::string_view list, int32_t index,
                      std::string_view name, int32_t within = 0);
int32_t count_of(const std::string& bytes, std::string_view list, int32_t within = 0);

}  // namespace ulvas::testing
