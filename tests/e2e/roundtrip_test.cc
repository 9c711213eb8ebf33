// The round trip through the built program: DLG files turned into D (and
// TRA) files, and those compiled back, give the original DLG bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/format.h"
#include "dialogue/dlg.h"
#include "support/dialogue_fixtures.h"
#include "support/e2e_harness.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

using e2e::RunOptions;
using e2e::RunResult;

struct NamedDlg {
  std::string name;
  std::string bytes;
};

RunResult run_in(const std::string& dir, std::vector<std::string> args) {
  RunOptions options;
  options.working_dir = dir;
  options.args = std::move(args);
  options.env = {{"TERM", "xterm"}};
  return e2e::run_ulvas(options);
}

// A small deterministic generator, so that a failure can be reproduced.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint32_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state_ >> 33);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }

 private:
  uint64_t state_;
};

// Dialogues that use every feature of a transition and lead into each
// other: replies, journals, triggers, actions (also empty ones), extra flag
// bits, exits, targets in the same dialogue, in the other dialogues of the
// set and in a dialogue outside it, and weighted state triggers out of
// state order.
std::vector<Dialogue> generated_dialogues(int32_t string_count) {
  const std::vector<std::string> names{"RTALPHA", "RTBETA", "RTGAMMA"};
  const int states = 150;
  Random random(20240601);
  std::vector<Dialogue> dialogues;
  for (size_t n = 0; n < names.size(); ++n) {
    Dialogue d{names[n], {}, static_cast<int32_t>(n)};
    for (int i = 0; i < states; ++i) {
      DialogueState s;
      s.say = StringRef{random.below(string_count)};
      s.label = std::to_string(i);
      if (random.chance(35)) {
        s.trigger = format("Global(\"rt%d\",\"GLOBAL\",%d)", i, random.below(4));
        if (random.chance(30)) s.trigger = s.trigger.str() + "\r\nTrue()";
        // Weights put the triggers in an order of their own.
        if (random.chance(70)) s.weight = random.below(states);
      }
      int transitions = random.below(6);
      for (int j = 0; j < transitions; ++j) {
        Transition t;
        if (random.chance(70)) t.reply = StringRef{random.below(string_count)};
        if (random.chance(15)) t.journal = StringRef{random.below(string_count)};
        if (random.chance(40)) t.trigger = format("CheckStatGT(Player1,%d,CHR)", random.below(20));
        if (random.chance(30)) {
          t.action = random.chance(10) ? std::string()
                                       : format("SetGlobal(\"rt%d\",\"GLOBAL\",1)\r\nDestroySelf()",
                                                random.below(states));
        }
        if (random.chance(20)) t.flags = (1 << (5 + random.below(5)));
        switch (random.below(4)) {
          case 0:
            t.target = Exit{};
            break;
          case 1:
            t.target = Absolute{names[n], random.below(states)};
            break;
          case 2:
            t.target = Absolute{names[random.below(3)], random.below(states)};
            break;
          default:
            t.target = Absolute{random.chance(50) ? "EXTDLG" : "EXTERNAL", random.below(40)};
            break;
        }
        s.transitions.push_back(std::move(t));
      }
      d.states.push_back(std::move(s));
    }
    dialogues.push_back(std::move(d));
  }
  return dialogues;
}

class RoundTripTest : public ::testing::Test {
 protected:
  // A game holding the sample dialogues and the generated ones, with texts
  // of their own (some with female variants and sounds).
  void SetUp() override {
    ::ulvas::testing::GameBuilder game(dir_.path());
    for (int i = 0; i < 60; ++i) {
      std::string text = format("Generated text number %d.", i);
      if (i % 5 == 0) {
        game.add_string(text, format("SND%d", i), "Female " + text, format("FSND%d", i));
      } else {
        game.add_string(text, i % 3 == 0 ? format("S%d", i) : "");
      }
    }
    for (Dialogue& d : generated_dialogues(game.string_count())) {
      NamedDlg dlg{d.name, marshal_dialogue(d)};
      game.add_resource(dlg.name, "DLG", dlg.bytes);
      originals_.push_back(std::move(dlg));
    }
    ::ulvas::testing::DialogueFixtures fixtures =
        ::ulvas::testing::sample_dialogues(game.string_count());
    for (size_t i = 0; i < fixtures.male_strings.size(); ++i) {
      game.add_string_entry(fixtures.male_strings[i], fixtures.female_strings[i]);
    }
    for (auto& fixture : fixtures.dialogues) {
      game.add_resource(fixture.dialogue.name, "DLG", fixture.bytes, game.compressed_archive());
      originals_.push_back(NamedDlg{fixture.dialogue.name, fixture.bytes});
    }
    game.write();
    e2e::write_file(dir_.file("d/.keep"), "");
    e2e::write_file(dir_.file("out/.keep"), "");
  }

  // DLG inputs to D with the given extra options, then the D files (with
  // their TRA files when coupled) compiled back into out/.
  void round_trip(const std::vector<std::string>& emit_options, bool coupled) {
    std::vector<std::string> args = emit_options;
    for (const NamedDlg& dlg : originals_) args.push_back(dlg.name + ".DLG");
    args.insert(args.end(), {"--out", "d"});
    RunResult emitted = run_in(dir_.path(), args);
    ASSERT_EQ(emitted.exit_code, 0) << emitted.out << emitted.err;
    ASSERT_EQ(emitted.out.find("ERROR"), std::string::npos) << emitted.out;

    args = {"--out", "out", "--tlkout", "changed.tlk"};
    for (const NamedDlg& dlg : originals_) {
      if (coupled) args.push_back("d/" + dlg.name + ".TRA");
      args.push_back("d/" + dlg.name + ".D");
    }
    RunResult compiled = run_in(dir_.path(), args);
    ASSERT_EQ(compiled.exit_code, 0) << compiled.out << compiled.err;
    ASSERT_EQ(compiled.out.find("ERROR"), std::string::npos) << compiled.out;
    for (const NamedDlg& dlg : originals_) {
      std::string path = dir_.file("out/" + dlg.name + ".DLG");
      ASSERT_TRUE(e2e::file_exists(path)) << dlg.name;
      std::string bytes = e2e::read_file(path);
      EXPECT_EQ(bytes.size(), dlg.bytes.size()) << dlg.name;
      EXPECT_TRUE(bytes == dlg.bytes) << dlg.name << " differs";
    }
    // Every text was found among the existing strings: nothing to write.
    EXPECT_FALSE(e2e::file_exists(dir_.file("changed.tlk")));
  }

  e2e::TempDir dir_;
  std::vector<NamedDlg> originals_;
};

TEST_F(RoundTripTest, StringNumbersGiveTheOriginalBytes) {
  round_trip({}, false);
}

TEST_F(RoundTripTest, TextInsteadOfNumbersWithoutCommentsGivesTheOriginalBytes) {
  round_trip({"--text", "--nocom"}, false);
}

TEST_F(RoundTripTest, CoupledTranslationFilesGiveTheOriginalBytes) {
  round_trip({"--trans"}, true);
}

}  // namespace
}  // namespace ulvas
