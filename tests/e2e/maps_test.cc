// Dialogue maps (--dot) of whole runs on the sample game: beside each D file
// of a decompile run, each DLG file of a compiled D run and each dialogue a
// --biff-type DLG search lists; Graphviz's dot accepts every map written.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/e2e_harness.h"
#include "support/game_builder.h"
#include "support/platform.h"

namespace ulvas {
namespace {

using e2e::RunOptions;
using e2e::RunResult;

// Graphviz's dot on PATH, or empty.
std::string dot_program() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t colon = dirs.find(':', start);
    if (colon == std::string::npos) colon = dirs.size();
    const std::string candidate = dirs.substr(start, colon - start) + "/dot";
    if (colon > start && e2e::file_exists(candidate)) return candidate;
    start = colon + 1;
  }
  return "";
}

class SampleGameMaps : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string maker = e2e::built_program("make_sample_game");
    ASSERT_TRUE(e2e::file_exists(maker)) << "build the target make_sample_game: " << maker;
    RunOptions make;
    make.executable = maker;
    make.args = {game()};
    RunResult made = e2e::run_ulvas(make);
    ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  }
  std::string game() const { return dir_.file("game"); }
  RunResult run(std::vector<std::string> args) const {
    RunOptions options;
    options.working_dir = game();
    options.args = std::move(args);
    options.env = {{"TMPDIR", dir_.path()}};
    return e2e::run_ulvas(options);
  }
  // Renders a map with dot -Tsvg, as a user would; the seconds it took.
  double render(const std::string& dot, const std::string& map) const {
    RunOptions options;
    options.executable = dot;
    options.program_name = "dot";  // dot picks its layout by the name it runs under
    options.working_dir = game();
    options.args = {"-Tsvg", "-o", map + ".svg", map};
    const auto start = std::chrono::steady_clock::now();
    RunResult r = e2e::run_ulvas(options);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.exit_code, 0) << map << "\n" << r.err;
    EXPECT_EQ(r.err, "") << map;
    EXPECT_NE(e2e::read_file(game() + "/" + map + ".svg").find("<svg"), std::string::npos) << map;
    return seconds;
  }

  testing::TempDir dir_;
};

const char* const kDialogues[] = {"ULVGUARD", "ULVMERCH", "ULVHERMT"};

// The maps come beside the D files; apart from their lines the output of the
// run and the D files are the same as without --dot.
TEST_F(SampleGameMaps, DecompileRunWritesAMapBesideEachDFile) {
  RunResult plain = run({"--out", "plain", "ULVGUARD.DLG", "ULVMERCH.DLG", "ULVHERMT.DLG"});
  RunResult mapped =
      run({"--out", "maps", "--dot", "ULVGUARD.DLG", "ULVMERCH.DLG", "ULVHERMT.DLG"});
  ASSERT_EQ(plain.exit_code, 0) << plain.out;
  ASSERT_EQ(mapped.exit_code, 0) << mapped.out;
  std::string without_maps;
  for (size_t at = 0; at < mapped.out.size();) {
    size_t end = mapped.out.find('\n', at);
    end = end == std::string::npos ? mapped.out.size() : end + 1;
    const std::string line = mapped.out.substr(at, end - at);
    if (line.find("] created as dialogue map\n") == std::string::npos) without_maps += line;
    at = end;
  }
  std::string expected = plain.out;
  for (size_t at; (at = expected.find("plain/")) != std::string::npos;) expected.replace(at, 6, "maps/");
  EXPECT_EQ(without_maps, expected);
  EXPECT_EQ(mapped.err, plain.err);
  for (const char* name : kDialogues) {
    const std::string d = std::string(name) + ".D";
    EXPECT_EQ(e2e::read_file(game() + "/maps/" + d), e2e::read_file(game() + "/plain/" + d));
    EXPECT_NE(mapped.out.find("[maps/" + std::string(name) + ".dot] created as dialogue map\n"),
              std::string::npos)
        << name;
  }
  EXPECT_EQ(e2e::list_dir(game() + "/maps"),
            (std::vector<std::string>{"ULVGUARD.D", "ULVGUARD.dot", "ULVHERMT.D", "ULVHERMT.dot",
                                      "ULVMERCH.D", "ULVMERCH.dot"}));
  // The guard's way to the merchant is drawn in both maps.
  const std::string merchant =
      test_platform::text_line_ends(e2e::read_file(game() + "/maps/ULVMERCH.dot"));
  EXPECT_NE(merchant.find("[label=\"ULVGUARD 0\", shape=box"), std::string::npos) << merchant;
  const std::string guard =
      test_platform::text_line_ends(e2e::read_file(game() + "/maps/ULVGUARD.dot"));
  EXPECT_NE(guard.find("[label=\"ULVMERCH 0\", shape=box"), std::string::npos) << guard;

  const std::string dot = dot_program();
  if (dot.empty()) GTEST_SKIP() << "Graphviz's dot is not installed (Debian package graphviz)";
  for (const char* name : kDialogues) {
    EXPECT_LT(render(dot, "maps/" + std::string(name) + ".dot"), 5.0) << name;
  }
}

// A compiled D run maps each DLG file it writes, with the new strings.
TEST_F(SampleGameMaps, CompiledDRunWritesAMapBesideEachDlgFile) {
  e2e::write_file(game() + "/hello.d",
                  "BEGIN ~ULVHELLO~\n"
                  "IF ~True()~ THEN BEGIN greet SAY ~Hello there.~\n"
                  "  IF ~~ THEN REPLY ~Goodbye.~ EXIT\n"
                  "  IF ~~ THEN REPLY ~Tell me more.~ GOTO more\n"
                  "END\n"
                  "IF ~~ THEN BEGIN more SAY ~There is no more.~ END\n"
                  "IF ~~ THEN BEGIN lost SAY ~Nobody asks me this.~ IF ~~ THEN GOTO greet END\n"
                  "EXTEND_BOTTOM ULVMERCH 0 IF ~~ THEN REPLY ~Hello?~ EXTERN ULVHELLO greet END\n");
  RunResult r = run({"--out", "out", "--dot", "hello.d"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(e2e::list_dir(game() + "/out"),
            (std::vector<std::string>{"ULVHELLO.DLG", "ULVHELLO.dot", "ULVMERCH.DLG",
                                      "ULVMERCH.dot"}));
  EXPECT_NE(r.out.find("[ULVMERCH.DLG] saved"), std::string::npos);
  EXPECT_NE(r.out.find("[out/ULVHELLO.dot] created as dialogue map\n"), std::string::npos);
  const std::string hello =
      test_platform::text_line_ends(e2e::read_file(game() + "/out/ULVHELLO.dot"));
  EXPECT_NE(hello.find("  s0 [label=\"0 [greet]\\nHello there.\\nif True()\"];\n"),
            std::string::npos)
      << hello;
  EXPECT_NE(hello.find("  s1 [label=\"1 [more]\\nThere is no more.\\n(dead end)\""),
            std::string::npos);
  EXPECT_NE(hello.find("  s2 [label=\"2 [lost]\\nNobody asks me this.\\n(unreachable)\""),
            std::string::npos);
  EXPECT_NE(hello.find(" -> s0 [style=dashed, color=\"#808080\"];\n"), std::string::npos);
  const std::string dot = dot_program();
  if (dot.empty()) GTEST_SKIP() << "Graphviz's dot is not installed (Debian package graphviz)";
  render(dot, "out/ULVHELLO.dot");
  render(dot, "out/ULVMERCH.dot");
}

// --dot svg renders each map, and a --biff-type DLG search maps what it
// lists into the --out folder.
TEST_F(SampleGameMaps, SearchMapsTheDialoguesItListsAndSvgRendersThem) {
  const std::string dot = dot_program();
  if (dot.empty()) GTEST_SKIP() << "Graphviz's dot is not installed (Debian package graphviz)";
  e2e::write_file(game() + "/found/.keep", "");
  RunResult r = run({"--out", "found", "--dot", "svg", "--biff-type", "DLG", "--biff-str",
                     "UlvMetGuard"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  for (const char* name : {"ULVGUARD", "ULVMERCH"}) {
    const std::string base = "found/" + std::string(name);
    EXPECT_NE(r.out.find(std::string(name) + ".DLG in ["), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[" + base + ".svg] rendered from [" + base + ".dot]\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(e2e::read_file(game() + "/" + base + ".svg").find("<svg"), std::string::npos);
  }
  EXPECT_EQ(r.out.find("ULVHERMT"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace ulvas
