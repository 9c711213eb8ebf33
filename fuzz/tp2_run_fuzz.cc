// TP2 text of the newer language run: parsed, lowered and each of its first
// components installed against a game in memory whose every resource is a
// small item. Loops and calls stop at the interpreter's own limits.
#include "fuzz_common.h"
#include "tp2/lower.h"
#include "tp2/parser.h"
#include "tp2/tp2_test_support.h"

namespace {

// An ITM V1 header with one ability and one global effect.
std::string small_item() {
  std::string b = "ITM V1  " + std::string(0x72 - 8, '\0');
  b[0x64] = 0x72;
  b[0x68] = 1;
  b[0x6a] = static_cast<char>(0x72 + 0x38);
  b[0x70] = 1;
  b += std::string(0x38 + 0x30, '\0');
  return b;
}

}  // namespace

ULVAS_FUZZ_TARGET({
  using namespace ulvas::tp2;
  Diagnostics diagnostics(false);
  std::optional<Script> tree = parse_script("fuzz.tp2", input, ScriptKind::kTp2, diagnostics);
  if (!tree) return 0;
  std::shared_ptr<ir::Script> program = lower_script(*tree);
  ulvas::tp2::testing::InMemoryHost host;
  host.every_resource = small_item();
  std::unique_ptr<Runner> runner = make_runner(*program, host, RunFacts{});
  size_t components = std::min<size_t>(program->headers().size(), 3);
  for (size_t i = 0; i < components; ++i) {
    try {
      (void)runner->refusal(i);
      (void)runner->install(i);
    } catch (const ulvas::Failure&) {
    }
  }
})
