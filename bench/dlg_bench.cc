// Dialogue conversion: many DLG files of realistic size loaded and emitted
// as D in one run, and the emission of one large dialogue at growing sizes
// (which must scale linearly).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "base/arch.h"
#include "base/output.h"
#include "base/util.h"
#include "dialogue/d_emit.h"
#include "dialogue/dlg.h"
#include "dialogue/dlg_to_d.h"
#include "game/load.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

constexpr int kStrings = 20000;

StringTable make_strings() {
  StringTable table;
  table.reserve(kStrings);
  for (int i = 0; i < kStrings; ++i) {
    StringEntry e;
    e.text = "Line " + std::to_string(i) + " of a conversation, long enough to be typical.";
    if (i % 7 == 0) e.sound = "SND" + std::to_string(i % 1000);
    table.push_back(std::move(e));
  }
  return table;
}

// A dialogue shaped like the game's: a few transitions per state, most with
// replies, some with triggers and actions (with whitespace after ")"),
// targets in this and other dialogues, and triggered states whose order in
// the state-trigger table is not always the state order.
Dialogue make_dialogue(std::mt19937& random, const std::string& name, int states) {
  Dialogue d{name, {}, static_cast<int32_t>(random() % 3 == 0)};
  int32_t triggered = 0;
  // A dialogue's texts lie together in the string table, in state order.
  int32_t next_string = static_cast<int32_t>(random() % kStrings);
  auto text = [&] {
    next_string = (next_string + 1) % kStrings;
    return StringRef{next_string};
  };
  DialogueState* previous_triggered = nullptr;
  for (int i = 0; i < states; ++i) {
    DialogueState s = new_state(text(),
                                std::to_string(i), {});
    if (random() % 3 == 0) {
      s.trigger = "Global(\"Talk" + std::to_string(i) + "\",\"LOCALS\",1) \r\nSee(Player1)\r\n";
      s.weight = triggered++;
    }
    int transitions = 1 + static_cast<int>(random() % 4);
    for (int k = 0; k < transitions; ++k) {
      Transition t;
      if (random() % 5 != 0) t.reply = text();
      if (random() % 3 == 0) t.trigger = "PartyHasItem(\"MISC01\")  !Dead(\"Imoen\")";
      if (random() % 3 == 0) t.action = "SetGlobal(\"Talk\",\"LOCALS\",2) GiveItem(\"MISC01\",Player1)";
      if (random() % 10 == 0) t.journal = text();
      int choice = static_cast<int>(random() % 10);
      if (choice < 2) {
        t.target = Exit{};
      } else if (choice < 9) {
        t.target = Absolute{name, static_cast<int32_t>(random() % states)};
      } else {
        t.target = Absolute{"OTHER" + std::to_string(random() % 100), static_cast<int32_t>(random() % 50)};
      }
      s.transitions.push_back(std::move(t));
    }
    d.states.push_back(std::move(s));
  }
  // Game files list most triggered states in state order; a few pairs of
  // neighbours are swapped, which makes the weights non-trivial.
  for (DialogueState& s : d.states) {
    if (!s.weight) continue;
    if (previous_triggered && random() % 10 == 0) std::swap(*s.weight, *previous_triggered->weight);
    previous_triggered = &s;
  }
  return d;
}

struct Corpus {
  StringTable strings = make_strings();
  std::vector<std::pair<std::string, std::string>> files;  // name, DLG bytes
  size_t total_states = 0;
};

const Corpus& corpus() {
  static Corpus c = [] {
    Corpus c;
    std::mt19937 random(12345);
    for (int i = 0; i < 2000; ++i) {
      std::string name = "DLG" + std::to_string(i);
      int states = 10 + static_cast<int>(random() % 191);
      Dialogue d = make_dialogue(random, name, states);
      c.total_states += static_cast<size_t>(states);
      c.files.emplace_back(name, marshal_dialogue(d));
    }
    return c;
  }();
  return c;
}

// Progress lines go to a log file rather than flooding the console.
void quiet() {
  static bool done = [] {
    open_run_log(make_temporary_file());
    return true;
  }();
  (void)done;
}

void BM_Convert2000Dialogues(benchmark::State& state) {
  quiet();
  const Corpus& c = corpus();
  std::optional<StringTable> no_female;
  for (auto _ : state) {
    DecompileRun run;
    std::vector<Dialogue> loaded;
    loaded.reserve(c.files.size());
    for (const auto& [name, bytes] : c.files) {
      loaded.push_back(load_dialogue(name, bytes, run.sources_to_record()));
    }
    size_t written = 0;
    for (const Dialogue& d : loaded) {
      StringSink out;
      emit_d(run, d, d.name + ".D", c.strings, no_female, out, nullptr);
      written += out.text().size();
    }
    benchmark::DoNotOptimize(written);
  }
  state.counters["files"] = static_cast<double>(c.files.size());
  state.counters["states"] = static_cast<double>(c.total_states);
}
BENCHMARK(BM_Convert2000Dialogues)->Unit(benchmark::kMillisecond);

// The whole phase on a game directory: fetching from an archive, loading,
// and writing D and TRA files.
void BM_DlgToDPhase2000Files(benchmark::State& state) {
  quiet();
  const Corpus& c = corpus();
  testing::TempDir dir;
  make_directory(dir.path() + "/game", 0777);
  testing::GameBuilder game(dir.path() + "/game");
  for (int i = 0; i < kStrings; ++i) game.add_string_entry(c.strings[static_cast<size_t>(i)]);
  std::vector<std::pair<std::string, std::string>> inputs;
  for (const auto& [name, bytes] : c.files) {
    game.add_resource(name, "DLG", bytes);
    inputs.emplace_back(name, "DLG");
  }
  game.write();
  make_directory(dir.path() + "/out", 0777);
  GameSettings settings;
  settings.add_game_dir_candidate(dir.path() + "/game");
  GameContext context = load_game_context(settings);
  for (auto _ : state) {
    DecompileRun run;
    std::vector<std::string> names;
    dialogues_to_d(context, run, inputs, dir.path() + "/out", names, {true, state.range(0) != 0},
                   "ulvas");
  }
  state.counters["files"] = static_cast<double>(inputs.size());
}
BENCHMARK(BM_DlgToDPhase2000Files)->Arg(0)->Arg(1)->ArgName("trans")->Unit(benchmark::kMillisecond);

// One large dialogue with non-trivial weights and every comment on.
void BM_EmitLargeDialogue(benchmark::State& state) {
  quiet();
  const Corpus& c = corpus();
  std::mt19937 random(99);
  Dialogue d = make_dialogue(random, "BIG", static_cast<int>(state.range(0)));
  std::optional<StringTable> no_female;
  // "// from:" comments for every target.
  DecompileRun run;
  Dialogue copy = d;
  std::string bytes = marshal_dialogue(copy);
  Dialogue loaded = load_dialogue("BIG", bytes, &run.sources);
  for (auto _ : state) {
    StringSink out;
    emit_d(run, loaded, "BIG.D", c.strings, no_female, out, nullptr);
    benchmark::DoNotOptimize(out.text().size());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_EmitLargeDialogue)
    ->Arg(1250)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(40000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_SaveLargeDialogue(benchmark::State& state) {
  std::mt19937 random(98);
  Dialogue d = make_dialogue(random, "BIG", static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(marshal_dialogue(d).size());
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SaveLargeDialogue)
    ->Arg(1250)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(40000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ulvas
