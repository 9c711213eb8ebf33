/*
 * Checks how map paths are formed and what DialogueMaps writes, reports and throws. The fixture
 * supplies a string table and two small dialogues, one linking into the other; capture_run
 * collects the console output and failure text of each write so that both can be compared exactly.
 * The cases without a usable dot program replace PATH, while those that need the real Graphviz are
 * skipped when it is not installed. A generated dialogue of 5,000 states serves as the load for
 * the timing test.
 */
#include "dialogue/maps.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/arch.h"
#include "support/game_builder.h"
#include "support/platform.h"

namespace ulvas {
namespace {

using testing::capture_run;
using testing::read_file_or_empty;
using testing::TempDir;

// Sets only the target; the other fields keep their defaults, so the link has neither reply nor
// trigger of its own.
Transition to(std::string dialogue, int32_t state) {
  Transition t;
  t.target = Absolute{std::move(dialogue), state};
  return t;
}

// A dialogue of `count` states in the shape of a large real one: scenes of
// ten states entered by a state trigger, each state going on to the next
// ones of its scene, back to an earlier one, out of the dialogue or to
// another dialogue, a third of the replies with a trigger.
Dialogue large_dialogue(int count) {
  Dialogue d{"ULVBIG", {}, 0};
  uint64_t seed = 12345;
  // The fixed seed gives the same dialogue on every run, provided the order of the calls to next
  // stays the same. Shifting by 33 leaves 31 bits, so the result is never negative and the
  // remainders below can serve as indexes.
  auto next = [&seed] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int32_t>(seed >> 33);
  };
  const int scene = 10;
  for (int i = 0; i < count; ++i) {
    // For i = 27 the scene runs from first = 20 to last = 29.
    const int first = i - i % scene;
    const int last = first + scene - 1;
    std::vector<Transition> transitions;
    // The closing state of a scene has a single reply, which exits; the other states have one to
    // three.
    const int replies = i == last ? 1 : 1 + next() % 3;
    for (int j = 0; j < replies; ++j) {
      Transition t;
      t.reply = StringRef{next() % 100};
      // Of the 20 values, 0 and 1 exit, 2 leaves for ULVOTHER, 3 goes back and the remaining 16 go
      // forward.
      const int choice = next() % 20;
      if (i == last || choice < 2) {
        t.target = Exit{};
      } else if (choice == 2) {
        t.target = Absolute{"ULVOTHER", next() % 50};
      } else if (choice == 3) {
        // The range includes the state itself: for i = 27 the target is 20 plus 0 to 7.
        t.target = Absolute{"ULVBIG", first + next() % (i - first + 1)};
      } else {
        // The cap keeps the link inside the scene: for i = 28 the candidates 29, 30 and 31 all
        // become 29.
        t.target = Absolute{"ULVBIG", std::min(last, i + 1 + next() % 3)};
      }
      if (next() % 3 == 0) t.trigger = "Global(\"ulv_seen\",\"GLOBAL\",1)";
      transitions.push_back(t);
    }
    DialogueState state = new_state(StringRef{next() % 100}, std::to_string(i), transitions);
    // Only the first state of a scene gets a state trigger; the others are reached through
    // transitions.
    if (i == first) state.trigger = "Global(\"ulv_scene\",\"GLOBAL\"," + std::to_string(i) + ")";
    d.states.push_back(state);
  }
  return d;
}

TEST(MapPath, ReplacesTheExtensionOfTheFileName) {
  struct Case {
    const char* output;
    const char* expected;
  };
  // Besides plain replacement, the cases cover a dot that belongs to a directory, with either kind
  // of slash, a name with two dots, of which only the last part is replaced, and a drive prefix
  // without a slash.
  const Case cases[] = {
      {"out/ULVMERCH.D", "out/ULVMERCH.dot"},   {"out/ULVMERCH.DLG", "out/ULVMERCH.dot"},
      {"my.maps/ULVMERCH", "my.maps/ULVMERCH.dot"}, {"a\\b.c\\NAME", "a\\b.c\\NAME.dot"},
      {"NAME.tar.d", "NAME.tar.dot"},            {"C:NAME", "C:NAME.dot"},
  };
  for (const Case& c : cases) EXPECT_EQ(map_path_beside(c.output, ".dot"), c.expected);
}

class MapsTest : public ::testing::Test {
 protected:
  // State 0 of guard_ links to state 0 of merch_, which is the one link between the two. Both
  // states use string 0, so the table needs just one entry.
  MapsTest() {
    table_.push_back(StringEntry{0, "", 0, 0, "Hello."});
    guard_.states.push_back(new_state(StringRef{0}, "0", {to("ULVMERCH", 0)}));
    guard_.states[0].trigger = "True()";
    merch_.states.push_back(new_state(StringRef{0}, "0", {Transition{}}));
  }
  std::string file(const std::string& name) const { return dir_.file(name); }

  TempDir dir_;
  StringTable table_;
  Dialogue guard_{"ULVGUARD", {}, 0};
  Dialogue merch_{"ULVMERCH", {}, 0};
};

// Every dialogue known to the maps of a phase counts for the links, also
// the ones written later.
TEST_F(MapsTest, WritesEachMapWithTheLinksOfTheWholePhase) {
  DialogueMaps maps(MapOptions{false}, MapTexts(table_));
  maps.know(guard_);
  maps.know(merch_);
  // Only merch_ is written; guard_ contributes its link through know() alone.
  testing::CapturedRun run = capture_run([&] { maps.write(merch_, file("ULVMERCH.D")); });
  EXPECT_EQ(run.failure, "");
  EXPECT_EQ(run.output, "[" + file("ULVMERCH.dot") + "] created as dialogue map\n");
  const std::string dot =
      test_platform::text_line_ends(read_file_or_empty(file("ULVMERCH.dot")));
  // The three fields of the expected link match the fixture: the dialogue ULVGUARD, with its state
  // 0 and transition 0.
  EXPECT_EQ(dot, dialogue_dot(merch_, MapTexts(table_), {IncomingLink{"ULVGUARD", 0, 0}}));
  EXPECT_NE(dot.find("d0 -> s0 [style=dashed"), std::string::npos) << dot;
  // SVG is off in the options, so no picture may appear.
  EXPECT_EQ(size_of_file(file("ULVMERCH.svg")), 0);
}

TEST_F(MapsTest, AMapThatCannotBeWrittenIsAnError) {
  DialogueMaps maps(MapOptions{true}, MapTexts(table_));
  const std::string path = file("no-such-dir/ULVMERCH.D");
  // The directory does not exist, so opening the DOT file fails. The exception has to reach the
  // caller as well as being reported, hence the checks of both failure and output.
  testing::CapturedRun run = capture_run([&] { maps.write(merch_, path); });
  EXPECT_NE(run.failure, "");
  // Only the start of the message is compared, because the reason after it depends on the system.
  EXPECT_EQ(run.output.rfind("ERROR: problem creating [" + file("no-such-dir/ULVMERCH.dot") +
                                 "]: ",
                             0),
            0u)
      << run.output;
}

// Without dot on PATH one note per phase says how to render; the maps are
// written all the same.
TEST_F(MapsTest, WithoutGraphvizANoteSaysHowToRender) {
  // The temporary directory holds no program called dot, so the lookup fails even on a machine
  // with Graphviz.
  test_platform::ScopedEnvironment path("PATH", dir_.path());
  DialogueMaps maps(MapOptions{true}, MapTexts(table_));
  testing::CapturedRun run = capture_run([&] {
    // Two writes through one DialogueMaps show that the warning follows the first map only.
    maps.write(guard_, file("ULVGUARD.D"));
    maps.write(merch_, file("ULVMERCH.D"));
  });
  EXPECT_EQ(run.failure, "");
  EXPECT_EQ(run.output,
            "[" + file("ULVGUARD.dot") + "] created as dialogue map\n" +
                "WARNING: Graphviz's dot program is not on PATH; render a map with: dot -Tsvg -o " +
                file("ULVGUARD.svg") + " " + file("ULVGUARD.dot") + "\n" + "[" +
                file("ULVMERCH.dot") + "] created as dialogue map\n");
  EXPECT_GT(size_of_file(file("ULVMERCH.dot")), 0);
  EXPECT_EQ(size_of_file(file("ULVGUARD.svg")), 0);
}

// A failed rendering is a warning: the run goes on.
TEST_F(MapsTest, AFailedRenderingIsAWarning) {
#ifdef _WIN32
  GTEST_SKIP() << "the stand-in for dot is a POSIX shell script";
#endif
  testing::write_file_in(dir_.path(), "bin/dot", "#!/bin/sh\nexit 3\n");
  // chmod is run before PATH is replaced, since the shell must still be able to find it.
  ASSERT_EQ(system(("chmod +x " + file("bin/dot")).c_str()), 0);
  // With only bin on PATH the script is found instead of an installed dot. It names its shell by
  // full path, so it still starts, and its exit status 3 must show up in the warning.
  test_platform::ScopedEnvironment path("PATH", file("bin"));
  DialogueMaps maps(MapOptions{true}, MapTexts(table_));
  testing::CapturedRun run = capture_run([&] { maps.write(merch_, file("ULVMERCH.D")); });
  EXPECT_EQ(run.failure, "");
  EXPECT_EQ(run.output, "[" + file("ULVMERCH.dot") + "] created as dialogue map\n" +
                            "WARNING: dot could not render [" + file("ULVMERCH.dot") +
                            "] (exit status 3)\n");
}

TEST_F(MapsTest, GraphvizRendersTheMap) {
  if (find_program_on_path("dot").empty()) {
    GTEST_SKIP() << "Graphviz's dot is not installed (Debian package graphviz)";
  }
  DialogueMaps maps(MapOptions{true}, MapTexts(table_));
  maps.know(guard_);
  testing::CapturedRun run = capture_run([&] { maps.write(guard_, file("ULVGUARD.DLG")); });
  EXPECT_EQ(run.failure, "");
  EXPECT_EQ(run.output, "[" + file("ULVGUARD.dot") + "] created as dialogue map\n[" +
                            file("ULVGUARD.svg") + "] rendered from [" + file("ULVGUARD.dot") +
                            "]\n");
  const std::string svg = read_file_or_empty(file("ULVGUARD.svg"));
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  // The target in the other dialogue is drawn too, labelled with its name and state number.
  EXPECT_NE(svg.find("ULVMERCH 0"), std::string::npos);
}

// The map of a dialogue of 5,000 states is written and rendered in a few
// seconds (about three on an idle machine; the bound leaves room for a
// loaded one).
TEST_F(MapsTest, GraphvizRendersALargeDialogueQuickly) {
  if (find_program_on_path("dot").empty()) {
    GTEST_SKIP() << "Graphviz's dot is not installed (Debian package graphviz)";
  }
  // With the fixture's own entry the table has 101 strings, which covers the numbers 0 to 99 used
  // by large_dialogue.
  for (int i = 0; i < 100; ++i) {
    table_.push_back(
        StringEntry{0, "", 0, 0, "Words of text " + std::to_string(i) + " that go on for a while"});
  }
  const Dialogue big = large_dialogue(5000);
  DialogueMaps maps(MapOptions{true}, MapTexts(table_));
  // The clock starts after the dialogue is built, so only writing and rendering are measured.
  const auto start = std::chrono::steady_clock::now();
  testing::CapturedRun run = capture_run([&] { maps.write(big, file("ULVBIG.D")); });
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(run.failure, "");
  EXPECT_NE(run.output.find("[" + file("ULVBIG.svg") + "] rendered from"), std::string::npos)
      << run.output;
  EXPECT_LT(seconds, 10.0);
  const std::string svg = read_file_or_empty(file("ULVBIG.svg"));
  // The states are labelled 0 to 4999, so the last label should be in the picture.
  EXPECT_NE(svg.find("4999"), std::string::npos);
  // The texts of the transitions are drawn too.
  EXPECT_NE(svg.find("if Global(&quot;ulv_seen&quot;"), std::string::npos);
  RecordProperty("seconds", std::to_string(seconds));
  std::printf("5,000-state map written and rendered in %.2f s\n", seconds);
}

}  // namespace
}  // namespace ulvas
