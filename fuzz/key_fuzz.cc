/*
 * Parses the input as a key index, then walks its resource names.
 */
#include "fuzz_common.h"
#include "game/key.h"

ULVAS_FUZZ_TARGET({
  ulvas::KeyIndex index = ulvas::parse_key_index("fuzz.key", input);
  for (const std::string& name : ulvas::resource_name_list(index)) (void)name;
})
