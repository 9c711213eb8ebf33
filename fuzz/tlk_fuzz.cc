#include "fuzz_common.h"
#include "game/tlk.h"

ULVAS_FUZZ_TARGET({
  ulvas::StringTable table = ulvas::parse_string_table("fuzz.tlk", input);
  // What was read must write back without trouble.
  (void)ulvas::string_table_image(table);
})
