// BAF source: parsed and compiled with the script tests' IDS tables, and the
// compiled text decompiled again.
#include "baf/baf_compile.h"
#include "baf/baf_decompile.h"
#include "baf/baf_test_support.h"
#include "fuzz_common.h"

ULVAS_FUZZ_TARGET({
  ulvas::ScriptTables tables = ulvas::testing::script_test_tables();
  ulvas::Diagnostics diagnostics;
  ulvas::BcsScript script = ulvas::compile_baf_source("fuzz.baf", input, tables, diagnostics);
  if (!ulvas::has_errors(diagnostics)) {
    (void)ulvas::decompile_bcs("fuzz.bcs", script, tables);
  }
})
