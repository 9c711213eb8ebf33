// The examples of the user guide (docs/guide.md) and of the man page
// (docs/ulvas.1) run against a fresh copy of the sample game with the sample
// mod, so that neither can drift from the program.
//
// An example is a ```console block of the guide or an .EX/.EE block of the
// man page. In it a line "$ COMMAND" is run by /bin/sh in the game directory
// with `ulvas` first on the PATH; the lines after it are lines its output
// (standard output, then standard error) must hold, in that order, with any
// lines between them; "..." is for the reader only; "(exit status N)" gives
// the status the command must end with (0 when there is none). The
// examples of one file run in order in one game.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e_harness.h"

namespace ulvas {
namespace {

namespace fs = std::filesystem;

std::string project_root() {
  return fs::path(__FILE__).parent_path().parent_path().parent_path().string();
}

struct Example {
  std::string command;
  std::vector<std::string> expected;
  int exit_status = 0;
  int line = 0;  // of the command in its file
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The text of a man page line as man shows it: the escapes this page uses.
std::string unescape_roff(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\' || i + 1 == line.size()) {
      out += line[i];
      continue;
    }
    char next = line[++i];
    if (next == '-') {
      out += '-';
    } else if (next == 'e') {
      out += '\\';
    } else if (next == '&') {
    } else if (next == '(' && i + 2 < line.size()) {
      std::string name = line.substr(i + 1, 2);
      out += name == "aq" ? "'" : name == "dq" ? "\"" : "?";
      i += 2;
    } else {
      out += '\\';
      out += next;
    }
  }
  return out;
}

// The examples of a file: blocks between `open` and `close` lines.
std::vector<Example> examples_of(const std::string& path, const std::string& open,
                                 const std::string& close, bool roff) {
  std::vector<Example> examples;
  bool inside = false;
  int number = 0;
  for (std::string line : lines_of(e2e::read_file(path))) {
    ++number;
    if (!inside) {
      inside = line == open;
      continue;
    }
    if (line == close) {
      inside = false;
      continue;
    }
    if (roff) line = unescape_roff(line);
    if (line.rfind("$ ", 0) == 0) {
      examples.push_back({line.substr(2), {}, 0, number});
    } else if (examples.empty() || line == "...") {
      continue;
    } else if (line.rfind("(exit status ", 0) == 0) {
      examples.back().exit_status = std::stoi(line.substr(13));
    } else {
      examples.back().expected.push_back(line);
    }
  }
  return examples;
}

class GuideExamples : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path build = fs::path(e2e::ulvas_binary()).parent_path();
    e2e::RunOptions make;
    make.executable = (build / "make_sample_game").string();
    make.args = {game_.path()};
    ASSERT_EQ(e2e::run_ulvas(make).exit_code, 0);
    fs::copy(project_root() + "/sample/mod", game_.path(), fs::copy_options::recursive);
    e2e::make_symlink(e2e::ulvas_binary(), bin_.path(), "ulvas");
  }

  void run_examples(const std::string& file, const std::vector<Example>& examples) {
    ASSERT_GT(examples.size(), 3u) << file;
    const char* path = std::getenv("PATH");
    for (const Example& example : examples) {
      e2e::RunOptions options;
      options.executable = "/bin/sh";
      options.args = {"-c", example.command};
      options.working_dir = game_.path();
      options.env = {{"PATH", bin_.path() + ":" + (path ? path : "/usr/bin:/bin")},
                     {"TERM", "xterm"}};
      e2e::RunResult result = e2e::run_ulvas(options);
      const std::string where = file + ":" + std::to_string(example.line) + ": " +
                                example.command + "\n" + result.out + result.err;
      EXPECT_EQ(result.exit_code, example.exit_status) << where;
      std::vector<std::string> output = lines_of(result.out + result.err);
      size_t at = 0;
      for (const std::string& expected : example.expected) {
        while (at < output.size() && output[at] != expected) ++at;
        EXPECT_LT(at, output.size()) << "missing line: " << expected << "\n" << where;
        if (at == output.size()) break;
        ++at;
      }
    }
  }

  e2e::TempDir game_{"ulvas-guide"};
  e2e::TempDir bin_{"ulvas-bin"};
};

TEST_F(GuideExamples, UserGuide) {
  const std::string file = project_root() + "/docs/guide.md";
  run_examples(file, examples_of(file, "```console", "```", false));
}

TEST_F(GuideExamples, ManPage) {
  const std::string file = project_root() + "/docs/ulvas.1";
  run_examples(file, examples_of(file, ".EX", ".EE", true));
}

}  // namespace
}  // namespace ulvas
