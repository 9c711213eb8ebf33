// The effect blocks of items (ITM V1), spells (SPL V1) and stand-alone
// effect files (EFF V2.0): what the effect listing reads out of them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace ulvas {

// One effect. In items and spells the opcode is an unsigned 16-bit field and
// the target an unsigned byte; in EFF files both are signed 32-bit. A record
// whose fields are all 0 stands for a block that could not be read.
struct EffectRecord {
  int32_t opcode = 0;
  int32_t target = 0;
  int32_t parameter1 = 0;
  int32_t parameter2 = 0;

  bool operator==(const EffectRecord&) const = default;
};

// The one effect of an EFF V2.0 image. Fails with "not a valid EFF v2.0 file
// (wrong sig)" when the signature is wrong, and with Invalid_argument
// "index out of bounds" when the image is too short for the signature or
// for a field.
std::vector<EffectRecord> parse_effect_file(std::string_view bytes);

// Every effect block of an ITM V1 or SPL V1 image (either signature, under
// any extension), in table order. The table runs from the offset stored at
// 106 to the end of the image, in whole 48-byte blocks; the counts of the
// header and of the ability headers are not consulted. A block that cannot
// be read becomes the all-zero record. An image that cannot be read as an
// item or spell (wrong signature, no table offset, an offset 48 bytes or
// more beyond the end, or a negative offset) writes "oops\n" to standard
// output only and gives no effects; this never fails.
std::vector<EffectRecord> parse_item_or_spell_effects(std::string_view bytes);

}  // namespace ulvas
