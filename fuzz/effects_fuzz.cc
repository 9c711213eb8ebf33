// The effect readers of items, spells and effect files.
#include "fuzz_common.h"
#include "game/effects.h"

ULVAS_FUZZ_TARGET({
  (void)ulvas::parse_item_or_spell_effects(input);
  (void)ulvas::parse_effect_file(input);
})
