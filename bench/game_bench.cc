// The game resource layer at the size of a real game: about 40,000
// resources in 53 archives (one of them a 15 MB compressed archive) and a
// 100,000-entry DIALOG.TLK. Loading the game context is compared with just
// reading the same files, fetching is measured across all archives, and the
// expansion of the compressed archive is compared with inflating the same
// chunks with zlib alone.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/arch.h"
#include "base/fields.h"
#include "base/output.h"
#include "base/util.h"
#include "game/biff.h"
#include "game/load.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

constexpr int kPlainArchives = 52;
constexpr int kPlainResources = 39000;
constexpr int kPackedResources = 1000;
constexpr int kStrings = 100000;

const char* const kExtensions[] = {"ITM", "SPL", "DLG", "CRE", "BCS", "ARE", "2DA", "WAV", "BAM"};

std::string words(std::mt19937& random, size_t length) {
  static const char* const vocabulary[] = {
      "the ", "sword ", "of ", "a ", "dragon ", "gold ", "you ", "must ", "go ", "north ",
      "and ", "find ", "my ", "brother ", "in ", "Athkatla ", "quickly, ", "before ", "night. ",
      "Beware ", "wizard ", "who ", "waits ", "there. ", "I ", "have ", "no ", "time ", "for "};
  std::string out;
  out.reserve(length + 16);
  while (out.size() < length) {
    out += vocabulary[random() % (sizeof vocabulary / sizeof vocabulary[0])];
    // Some noise, so that the text compresses like game data does.
    if (random() % 3 == 0) out += static_cast<char>('0' + random() % 75);
  }
  out.resize(length);
  return out;
}

struct BenchGame {
  testing::TempDir dir;
  std::string key_path;
  std::string tlk_path;
  std::string packed_path;
  int64_t packed_size = 0;
  std::vector<std::pair<std::string, std::string>> fetch_names;  // across all archives
};

void quiet() {
  static bool done = [] {
    open_run_log(make_temporary_file());
    return true;
  }();
  (void)done;
}

const BenchGame& bench_game() {
  static const std::unique_ptr<BenchGame> game = [] {
    quiet();
    auto g = std::make_unique<BenchGame>();
    testing::GameBuilder builder(g->dir.path());
    builder.write_female_tlk = false;
    std::mt19937 random(2024);
    for (int a = 0; a < kPlainArchives; ++a) {
      builder.add_archive(format("data\\AREA%03d.bif", a));
    }
    const int packed = builder.add_archive("data\\PACKED.bif", testing::ArchiveKind::kCompressed);
    for (int i = 0; i < kPlainResources; ++i) {
      const size_t size = 200 + random() % 3800;
      std::string bytes(size, '\0');
      for (char& c : bytes) c = static_cast<char>(random());
      const std::string name = format("R%06d", i);
      const char* extension = kExtensions[i % 9];
      builder.add_resource(name, extension, std::move(bytes), i % kPlainArchives);
      if (i % 37 == 0) g->fetch_names.emplace_back(name, extension);
    }
    for (int i = 0; i < kPackedResources; ++i) {
      const std::string name = format("P%06d", i);
      builder.add_resource(name, "ARE", words(random, 47000 + random() % 2000), packed);
      if (i % 4 == 0) g->fetch_names.emplace_back(name, "ARE");
    }
    for (int i = 0; i < kStrings; ++i) {
      builder.add_string(words(random, 20 + random() % 180), i % 5 == 0 ? format("S%05d", i) : "");
    }
    builder.write();
    g->key_path = g->dir.path() + "/chitin.key";
    g->tlk_path = g->dir.path() + "/dialog.tlk";
    g->packed_path = g->dir.path() + "/data/PACKED.bif";
    g->packed_size = size_of_file(g->packed_path);
    return g;
  }();
  return *game;
}

GameSettings bench_game_settings() {
  GameSettings settings;
  settings.game_dir_candidates = {bench_game().dir.path()};
  return settings;
}

void BM_LoadGameContext(benchmark::State& state) {
  const BenchGame& game = bench_game();
  for (auto _ : state) {
    auto context = std::make_unique<GameContext>(load_game_context(bench_game_settings()));
    benchmark::DoNotOptimize(context->male_table.size());
    // Freeing the context happens once at the end of a run: not timed.
    state.PauseTiming();
    context.reset();
    state.ResumeTiming();
  }
  state.counters["resources"] = kPlainResources + kPackedResources;
  state.counters["strings"] = kStrings;
  state.counters["MB"] = static_cast<double>(size_of_file(game.key_path) +
                                             size_of_file(game.tlk_path)) / 1e6;
}
BENCHMARK(BM_LoadGameContext)->Unit(benchmark::kMillisecond);

// Indexing the 100,000 texts, which the first lookup of a text pays.
void BM_BuildTextIndex(benchmark::State& state) {
  GameContext context = load_game_context(bench_game_settings());
  for (auto _ : state) {
    context.male_table.release_text_index();
    benchmark::DoNotOptimize(context.male_table.text_index().size());
  }
}
BENCHMARK(BM_BuildTextIndex)->Unit(benchmark::kMillisecond);

// The two parses that loading runs, on bytes already read.
void BM_ParseStringTable(benchmark::State& state) {
  const std::string bytes = read_whole_file(bench_game().tlk_path);
  for (auto _ : state) {
    auto table = std::make_unique<StringTable>(parse_string_table("dialog.tlk", bytes));
    benchmark::DoNotOptimize(table->size());
    state.PauseTiming();
    table.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ParseStringTable)->Unit(benchmark::kMillisecond);

void BM_ParseKeyIndex(benchmark::State& state) {
  const std::string bytes = read_whole_file(bench_game().key_path);
  for (auto _ : state) {
    KeyIndex index = parse_key_index("chitin.key", bytes);
    benchmark::DoNotOptimize(index.resources().size());
  }
}
BENCHMARK(BM_ParseKeyIndex)->Unit(benchmark::kMillisecond);

// The floor for loading: the same two files read whole.
void BM_ReadSameFiles(benchmark::State& state) {
  const BenchGame& game = bench_game();
  for (auto _ : state) {
    std::string key = read_whole_file(game.key_path);
    std::string tlk = read_whole_file(game.tlk_path);
    benchmark::DoNotOptimize(key.data());
    benchmark::DoNotOptimize(tlk.data());
  }
}
BENCHMARK(BM_ReadSameFiles)->Unit(benchmark::kMillisecond);

// One fetch per iteration, cycling through resources of every archive (all
// archives opened, and the compressed one expanded, before timing).
void BM_FetchAcrossArchives(benchmark::State& state) {
  const BenchGame& game = bench_game();
  const bool search = state.range(0) != 0;
  GameContext context = load_game_context(bench_game_settings());
  for (const auto& [name, extension] : game.fetch_names) {
    fetch_resource(context, false, name, extension);
  }
  size_t next = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    const auto& [name, extension] = game.fetch_names[next];
    next = (next + 1) % game.fetch_names.size();
    FetchedResource fetched = fetch_resource(context, search, name, extension);
    bytes += static_cast<int64_t>(fetched.bytes.size());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(bytes);
  state.counters["archives"] = static_cast<double>(context.open_archives.size());
}
BENCHMARK(BM_FetchAcrossArchives)->Arg(0)->Arg(1)->ArgName("search_dirs");

// Opening the compressed archive: reading it, expanding it chunk by chunk
// into the temporary plain archive, and reading its tables.
void BM_ExpandCompressedArchive(benchmark::State& state) {
  const BenchGame& game = bench_game();
  for (auto _ : state) {
    OpenArchive archive = open_archive(game.packed_path);
    benchmark::DoNotOptimize(archive.file_entries.size());
    state.PauseTiming();
    // Each expansion would otherwise stay on disk until the program ends.
    close_archive(archive);
    state.ResumeTiming();
  }
  state.counters["compressed_MB"] = static_cast<double>(game.packed_size) / 1e6;
  state.SetBytesProcessed(state.iterations() * game.packed_size);
}
BENCHMARK(BM_ExpandCompressedArchive)->Unit(benchmark::kMillisecond);

// The same chunks inflated with zlib alone, from the bytes already in
// memory, each into a buffer of its announced size (nothing written).
void BM_ZlibInflateSameChunks(benchmark::State& state) {
  const BenchGame& game = bench_game();
  const std::string data = read_whole_file(game.packed_path);
  std::vector<char> buffer;
  int64_t expanded = 0;
  for (auto _ : state) {
    expanded = 0;
    for (size_t pos = 12; pos < data.size();) {
      const int32_t size = read_i32_at(data, static_cast<int64_t>(pos));
      const int32_t compressed = read_i32_at(data, static_cast<int64_t>(pos) + 4);
      pos += 8;
      if (buffer.size() < static_cast<size_t>(size)) buffer.resize(static_cast<size_t>(size));
      uLongf out = static_cast<uLongf>(size);
      uncompress(reinterpret_cast<Bytef*>(buffer.data()), &out,
                 reinterpret_cast<const Bytef*>(data.data() + pos), static_cast<uLong>(compressed));
      expanded += static_cast<int64_t>(out);
      pos += static_cast<size_t>(compressed);
    }
    benchmark::DoNotOptimize(expanded);
  }
  state.counters["expanded_MB"] = static_cast<double>(expanded) / 1e6;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_ZlibInflateSameChunks)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ulvas
