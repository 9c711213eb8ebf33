// BAF source: parsed and compiled with the script tests' IDS tables (each
// @N standing for a string number and a text of its own), and the compiled
// text decompiled again.
#include "baf/baf_compile.h"
#include "baf/baf_decompile.h"
#include "baf/baf_test_support.h"
#include "fuzz_common.h"

namespace {

class NumberedTranslations : public ulvas::ScriptTranslations {
 public:
  std::optional<int32_t> string_number(int32_t number) override {
    if (number % 7 == 0) return std::nullopt;
    return number;
  }
  std::optional<std::string> text(int32_t number) override {
    if (number % 7 == 0) return std::nullopt;
    return "t" + std::to_string(number);
  }
};

}  // namespace

ULVAS_FUZZ_TARGET({
  ulvas::ScriptTables tables = ulvas::testing::script_test_tables();
  ulvas::Diagnostics diagnostics;
  NumberedTranslations translations;
  ulvas::BcsScript script =
      ulvas::compile_baf_source("fuzz.baf", input, tables, diagnostics, &translations);
  if (!ulvas::has_errors(diagnostics)) {
    (void)ulvas::decompile_bcs("fuzz.bcs", script, tables);
  }
})
