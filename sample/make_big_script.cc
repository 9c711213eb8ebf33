// make_big_script DIR [BLOCKS [SEED]]: writes DIR/BIG.BAF, a game script of
// BLOCKS blocks (default 20,000) that uses every kind of parameter (scoped
// variables, filters with symbols and numbers, nested object functions,
// points, ActionOverride, OR and negation), and DIR/ids/, the IDS files it
// compiles with (the script tests' tables): the same bytes for the same
// seed from the same build (the draws inside one call's arguments follow
// the compiler's order of evaluation). The script is written as Ulvas decompiles (every symbol that has a
// name by its name), so compiling and decompiling it gives it back. For the
// script benchmark (scripts/bench.sh): pass DIR/ids with --search.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "baf/baf_test_support.h"
#include "base/failure.h"
#include "base/util.h"
#include "base/format.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

// A small deterministic generator (the same sequence everywhere).
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed * 6364136223846793005ull + 1442695040888963407ull) {}
  uint32_t below(uint32_t n) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state_ >> 33) % n;
  }

 private:
  uint64_t state_;
};

const char* const kAreas[] = {"GLOBAL", "LOCALS", "AR0602", "MYAREA"};
const char* const kEa[] = {"PC", "ENEMY", "ALLY", "NEUTRAL", "0", "PC"};
const char* const kFunctions[] = {"LastSeenBy", "LeaderOf", "NearestEnemyOf", "LastAttackerOf",
                                  "LastTalkedToBy"};

std::string object(Random& random) {
  switch (random.below(4)) {
    case 0: return format("[%s.0.%s]", kEa[random.below(6)], random.below(2) ? "ELF" : "GNOME");
    case 1: return format("\"Creature %d\"", random.below(1000));
    case 2: {
      std::string inner = random.below(2) ? "Myself" : "Player1";
      int depth = 1 + static_cast<int>(random.below(4));
      for (int i = 0; i < depth; ++i) inner = format("%s(%s)", kFunctions[random.below(5)], inner);
      return inner;
    }
    default: return "Myself";
  }
}

std::string variable(Random& random, int block) {
  return format("\"Var%d_%d\",\"%s\"", block, random.below(100), kAreas[random.below(4)]);
}

std::string trigger(Random& random, int block) {
  std::string negation = random.below(4) == 0 ? "!" : "";
  switch (random.below(5)) {
    case 0: return negation + format("Global(%s,%d)", variable(random, block), random.below(10));
    case 1: return negation + format("See(%s)", object(random));
    case 2: return negation + format("HPGT(%s,%d)", object(random), random.below(200));
    case 3: return negation + format("Range(%s,%d,GREATER_THAN)", object(random), random.below(50));
    default: return negation + format("GlobalTimerExpired(%s)", variable(random, block));
  }
}

std::string action(Random& random, int block) {
  switch (random.below(6)) {
    case 0: return format("SetGlobal(%s,%d)", variable(random, block), random.below(10));
    case 1: return format("ActionOverride(%s,Attack(%s))", object(random), object(random));
    case 2:
      return format("CreateCreature(\"CRE%05d\",[%d.%d],%d)", random.below(5000),
                    random.below(4000), random.below(3000), random.below(16));
    case 3: return format("DisplayString(Myself,%d)", random.below(100000));
    case 4: return format("SetGlobalTimer(%s,ONE_DAY)", variable(random, block));
    default: return format("IncrementGlobal(%s,1)", variable(random, block));
  }
}

std::string script(int blocks, uint64_t seed) {
  Random random(seed);
  std::string out;
  out.reserve(static_cast<size_t>(blocks) * 300);
  for (int block = 0; block < blocks; ++block) {
    out += "IF\n";
    if (random.below(3) == 0) {
      out += "  OR(2)\n    " + trigger(random, block) + "\n    " + trigger(random, block) + "\n";
    }
    for (uint32_t i = 1 + random.below(3); i > 0; --i) out += "  " + trigger(random, block) + "\n";
    out += "THEN\n";
    for (uint32_t r = 1 + random.below(2); r > 0; --r) {
      out += format("  RESPONSE #%d\n", 10 + random.below(90));
      for (uint32_t a = 1 + random.below(3); a > 0; --a) {
        out += "    " + action(random, block) + "\n";
      }
    }
    out += "END\n\n";
  }
  return out;
}

}  // namespace
}  // namespace ulvas

int main(int argc, char** argv) {
  using namespace ulvas;
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_big_script DIR [BLOCKS [SEED]]\n");
    return 1;
  }
  try {
    std::string dir = argv[1];
    int blocks = argc > 2 ? std::stoi(argv[2]) : 20000;
    uint64_t seed = argc > 3 ? std::stoull(argv[3]) : 1;
    try {
      make_directory(dir, 0777);
    } catch (const Failure&) {
      // There already.
    }
    for (const auto& [name, text] : testing::script_ids_files()) {
      testing::write_file_in(dir, "ids/" + name + ".IDS", text);
    }
    testing::write_file_in(dir, "BIG.BAF", script(blocks, seed));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_big_script: %s\n", failure_text_of(error).c_str());
    return 1;
  }
  return 0;
}
