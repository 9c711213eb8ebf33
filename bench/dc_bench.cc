// D compilation at the scale of a large mod: a generated D file of 5,000
// states, 20,000 transitions and 25,000 new texts (each distinct text used
// twice) compiled against a string table of 100,000 entries, the DLG files
// and the new DIALOG.TLK written. Smaller sizes show that the work grows
// linearly.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/disk_real.h"
#include "base/format.h"
#include "base/output.h"
#include "base/util.h"
#include "dcompile/d_files.h"
#include "dcompile/dc.h"
#include "dcompile/translation.h"
#include "game/load.h"
#include "script/dparser.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

// The disk the calls of these tests go through.
RealDisk real_disk;

constexpr int kExistingStrings = 100000;
constexpr int kDialogues = 5;

// `states` states spread over five dialogues, four transitions each: a
// reply that goes to another state of the dialogue, a triggered reply with
// an action that goes to another dialogue, a reply with a journal entry
// (an existing string) that exits, and a reply to a state of a dialogue
// outside the file. Text k of the file reads "New text k/2", so that every
// distinct text appears twice.
std::string generated_d(int states) {
  const int per_dialogue = states / kDialogues;
  std::string d;
  d.reserve(static_cast<size_t>(states) * 420);
  int text = 0;
  auto next_text = [&] { return format("~New text %d~", text++ / 2); };
  for (int n = 0; n < kDialogues; ++n) {
    d += format("BEGIN ~BENCH%d~\n", n);
    for (int i = 0; i < per_dialogue; ++i) {
      d += format("IF ~Global(\"s%d\",\"GLOBAL\",0)~ THEN BEGIN s%d SAY %s\n", i, i, next_text());
      d += format("  IF ~~ THEN REPLY %s GOTO s%d\n", next_text(), (i * 7 + 1) % per_dialogue);
      d += format("  IF ~True()~ THEN REPLY %s DO ~SetGlobal(\"s%d\",\"GLOBAL\",1)~ "
                  "EXTERN ~BENCH%d~ s%d\n",
                  next_text(), i, (n + 1) % kDialogues, (i * 3) % per_dialogue);
      d += format("  IF ~~ THEN REPLY %s JOURNAL #%d EXIT\n", next_text(), i % kExistingStrings);
      d += format("  IF ~~ THEN REPLY %s EXTERN ~OUTSIDE~ %d\n", next_text(), i % 50);
      d += "END\n\n";
    }
  }
  return d;
}

GameContext existing_strings() {
  GameContext context;
  context.male_table.reserve(kExistingStrings + 30000);
  for (int i = 0; i < kExistingStrings; ++i) {
    StringEntry e;
    e.text = format("Existing line %d of the game's string table.", i);
    if (i % 9 == 0) e.sound = format("SND%d", i % 1000);
    context.male_table.push_back(std::move(e));
  }
  rebuild_text_index(context);
  return context;
}

// Parse, process, save the DLG files, append the new strings and write
// DIALOG.TLK: the whole of a D run after the game is loaded.
void BM_CompileD(benchmark::State& state) {
  const int states = static_cast<int>(state.range(0));
  const std::string source = generated_d(states);
  ::ulvas::testing::TempDir dir;
  open_run_log(dir.file("bench.log"));
  GameContext context = existing_strings();
  const std::string tlk_out = dir.file("dialog.tlk");
  int64_t new_strings = 0;
  for (auto _ : state) {
    state.PauseTiming();
    context.male_table.resize(kExistingStrings);
    rebuild_text_index(context);
    context.male_modified = false;
    DCompiler compiler;
    compiler.translations.strings().set_next_number(kExistingStrings);
    state.ResumeTiming();

    compiler.add_pending(parse_d_text("bench.d", source));
    process_d_files(compiler, context, dir.path());
    new_strings = static_cast<int64_t>(compiler.translations.strings().size());
    commit_new_strings(compiler.translations.strings(), context);
    save_modified_string_tables(real_disk, context, tlk_out, std::nullopt);
  }
  close_run_log();
  state.counters["states"] = states;
  state.counters["transitions"] = states * 4;
  state.counters["new_strings"] = static_cast<double>(new_strings);
  state.counters["states_per_s"] =
      benchmark::Counter(static_cast<double>(states), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CompileD)->Arg(1250)->Arg(2500)->Arg(5000)->Unit(benchmark::kMillisecond);

// Only the resolution of the texts: 25,000 literals (12,500 distinct, all
// new) looked up against the 100,000 existing entries and reserved.
void BM_ResolveTexts(benchmark::State& state) {
  GameContext context = existing_strings();
  std::vector<Lse> texts;
  texts.reserve(25000);
  for (int k = 0; k < 25000; ++k) {
    std::string text = format("New text %d", k / 2);
    texts.push_back(LocalString{text, "", text, ""});
  }
  for (auto _ : state) {
    state.PauseTiming();
    Translations translations;
    translations.strings().set_next_number(kExistingStrings);
    state.ResumeTiming();
    for (const Lse& text : texts) {
      benchmark::DoNotOptimize(resolve_to_number(translations, context, text));
    }
  }
  state.counters["texts_per_s"] = benchmark::Counter(
      static_cast<double>(texts.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ResolveTexts)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ulvas
