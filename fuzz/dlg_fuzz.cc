/*
 * Loads the input as a dialogue, then marshals whatever loaded successfully.
 */
#include "dialogue/dlg.h"
#include "fuzz_common.h"

ULVAS_FUZZ_TARGET({
  ulvas::Dialogue dialogue = ulvas::load_dialogue("FUZZ", input);
  (void)ulvas::marshal_dialogue(dialogue);
})
