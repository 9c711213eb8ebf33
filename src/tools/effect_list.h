// The effect listing (--list-eff and ITM, SPL and EFF arguments): the effects
// of an item, spell or effect resource by name, with the string that a
// "Display string" effect shows and the effect that an "Immunity to effect"
// effect blocks.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "game/effects.h"
#include "game/load.h"

namespace ulvas {

// The lines that list `effects` (each line begins with a tab): opcode 139
// shows the display form of DIALOG.TLK entry parameter 1 and "#" with the
// number, opcode 101 the name of the opcode in parameter 2, every other
// opcode only its name.
std::string effect_lines(const std::vector<EffectRecord>& effects, const StringTable& male);

// Lists one resource given as NAME.EXT (letter case free; a directory part
// makes it a direct path): fetches it with the search directories, writes
// "[entry] has effects:" and its effect lines on `out`. EFF resources are
// read as effect files, every other extension as an item or spell. A
// resource that cannot be fetched, or an effect file with a wrong signature,
// fails (after nothing or only the heading was written); an unreadable item
// or spell prints "oops" and lists no effects.
void list_effects(GameContext& context, std::FILE* out, std::string_view entry);

}  // namespace ulvas
