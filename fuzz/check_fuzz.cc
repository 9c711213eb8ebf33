// --check's checks of game scripts with a game's tables: a BAF text's
// syntax and names, and the trigger and action texts of a D text, against
// the script tests' IDS tables.
#include "baf/baf_test_support.h"
#include "baf/script_check.h"
#include "fuzz_common.h"
#include "script/dparser.h"

ULVAS_FUZZ_TARGET({
  ulvas::ScriptTables tables = ulvas::testing::script_test_tables();
  (void)ulvas::check_baf("fuzz.baf", input, &tables);
  (void)ulvas::check_baf("fuzz.baf", input, nullptr);
  std::vector<ulvas::DAction> actions = ulvas::parse_d_text("fuzz.d", std::string(input));
  (void)ulvas::check_d_scripts("fuzz.d", input, actions, tables);
})
