// The names of effect opcodes, as the effect listing shows them.
#pragma once

#include <cstdint>
#include <string>

namespace ulvas {

// The number of opcodes the name table covers (0 to 319).
inline constexpr int32_t kEffectNameCount = 320;

// The table's name of an opcode from 0 to 319; any other opcode is named
// "Unknown (%x)" with its 32-bit value in lower-case hexadecimal (so -1
// gives "Unknown (ffffffff)"). Some table entries are placeholders of the
// same shape in upper-case hexadecimal ("Unknown (3D)"); they are returned
// as they stand.
std::string effect_name(int32_t opcode);

}  // namespace ulvas
