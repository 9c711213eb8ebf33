// Compiled scripts as read from a game: read, and decompiled with the
// script tests' IDS tables.
#include "baf/baf_decompile.h"
#include "baf/baf_test_support.h"
#include "fuzz_common.h"

ULVAS_FUZZ_TARGET({
  ulvas::ScriptTables tables = ulvas::testing::script_test_tables();
  (void)ulvas::bcs_to_baf("fuzz.bcs", input, tables);
})
