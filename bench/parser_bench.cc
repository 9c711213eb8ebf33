// Script parsing speed: a generated 10 MB D file and a 10 MB TRA file,
// each against one pass over the same bytes that only counts newlines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "script/dlexer.h"
#include "script/dparser.h"

namespace ulvas {
namespace {

// Both generators check this size before each record and finish the record they have begun, so a
// text ends slightly past 10 MiB. The extra 4096 bytes they reserve hold that overshoot without a
// reallocation.
constexpr size_t kTargetSize = 10 * 1024 * 1024;

// Dialogues of 500 states shaped like hand-written D: triggers, replies,
// actions, sounds, GOTO and EXTERN targets, comments, multi-line texts.
const std::string& d_file_text() {
  // Built once, on the first call, and shared by every benchmark of the D text. Callers fetch it
  // before their timing loop, so generation is never measured.
  static const std::string text = [] {
    std::string t;
    t.reserve(kTargetSize + 4096);
    int dialogue = 0;
    while (t.size() < kTargetSize) {
      t += "// Dialogue " + std::to_string(dialogue) + "\nBEGIN ~DLG" + std::to_string(dialogue) +
           "~\n\n";
      // The size is tested here as well, so the last dialogue may stop short of 500 states, but
      // only after a complete state.
      for (int s = 0; s < 500 && t.size() < kTargetSize; ++s) {
        std::string n = std::to_string(s);
        t += "IF ~Global(\"Talked" + n + "\",\"GLOBAL\",0)~ THEN BEGIN state" + n + " /* state " +
             n + " */\n  SAY ~This is what the speaker says in state " + n +
             ", a sentence of ordinary length.~ [SND" + n + "]\n";
        t += "  IF ~~ THEN REPLY ~A first reply to state " + n + ".~ DO ~SetGlobal(\"Talked" + n +
             "\",\"GLOBAL\",1)~ GOTO state" + std::to_string(s + 1) + "\n";
        // State 7 gets REPLY #1007 here. The journal text holds a raw newline, so the lexer meets
        // a string that spans two lines.
        t += "  IF ~PartyHasItem(\"MISC01\")~ THEN REPLY #" + std::to_string(1000 + s) +
             " JOURNAL ~Journal entry\nover two lines.~ EXTERN ~OTHER~ " + n + "\n";
        t += "  IF ~~ THEN REPLY @" + n + " EXIT\nEND\n\n";
      }
      ++dialogue;
    }
    return t;
  }();
  return text;
}

const std::string& tra_file_text() {
  static const std::string text = [] {
    std::string t;
    t.reserve(kTargetSize + 4096);
    // The sound comes before the female text when an entry has both: entry 5 gets only a sound,
    // entry 11 only a female text, entry 55 both.
    for (int n = 0; t.size() < kTargetSize; ++n) {
      t += "@" + std::to_string(n) + " = ~Translated text number " + std::to_string(n) +
           ", with a few more words to make it typical.~";
      if (n % 5 == 0) t += " [SND" + std::to_string(n) + "]";
      if (n % 11 == 0) t += " ~Female variant of text " + std::to_string(n) + "~";
      t += "\n";
    }
    return t;
  }();
  return text;
}

// The baseline reports bytes per second over the same text as the parsers, so the rates compare
// directly. DoNotOptimize keeps the otherwise unused count from being removed.
void count_newlines(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    size_t lines = std::count(text.begin(), text.end(), '\n');
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_CountNewlinesD(benchmark::State& state) { count_newlines(state, d_file_text()); }
void BM_CountNewlinesTra(benchmark::State& state) { count_newlines(state, tra_file_text()); }

// Lexing alone: every token of the D file, no tree.
void BM_LexDFile(benchmark::State& state) {
  const std::string& text = d_file_text();
  size_t tokens = 0;
  for (auto _ : state) {
    // The text is moved into the input buffer, so each iteration needs a fresh copy, made while
    // the clock is stopped.
    state.PauseTiming();
    std::string copy = text;
    state.ResumeTiming();
    InputBuffer input = open_input("bench.d", std::move(copy));
    // Reset on each pass, so the counter shows the tokens of one pass, without the end marker, and
    // not a sum over iterations.
    tokens = 0;
    while (input.next_token().token != Token::kEof) ++tokens;
  }
  state.counters["tokens"] = static_cast<double>(tokens);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The input copy and the tree's destruction are outside the timing: the
// figure is the lexing and parsing, tree building included.
void BM_ParseDFile(benchmark::State& state) {
  const std::string& text = d_file_text();
  size_t actions = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = text;
    state.ResumeTiming();
    std::vector<DAction> result = parse_d_text("bench.d", std::move(copy));
    state.PauseTiming();
    // The count must be read before the result is emptied, or the counter would show 0.
    actions = result.size();
    // Left to the end of the scope, the elements would be destroyed after the clock restarts and
    // be counted as parsing.
    result = {};
    state.ResumeTiming();
  }
  state.counters["actions"] = static_cast<double>(actions);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Timed like the D parse: copying the input and clearing the entries happen while the clock is
// stopped.
void BM_ParseTraFile(benchmark::State& state) {
  const std::string& text = tra_file_text();
  size_t entries = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = text;
    state.ResumeTiming();
    std::vector<TraEntry> result = parse_tra_text("bench.tra", std::move(copy));
    state.PauseTiming();
    entries = result.size();
    result = {};
    state.ResumeTiming();
  }
  state.counters["entries"] = static_cast<double>(entries);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Each newline count is registered ahead of the benchmarks that use the same text, so the report
// shows the baseline first.
BENCHMARK(BM_CountNewlinesD)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LexDFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseDFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountNewlinesTra)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseTraFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ulvas
