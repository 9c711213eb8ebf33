// End-to-end tests of runs that report an error and go on, or stop part way:
// the exit status must tell the caller that something failed, and no output
// file may be left half written. The tools (extraction, search, decompiling),
// the installer's questions at the end of the console input, and string
// tables that cannot be written back as they were read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/fields.h"
#include "dialogue/dlg.h"
#include "game/tlk.h"
#include "support/e2e_harness.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

using e2e::RunOptions;
using e2e::RunResult;
using testing::ArchiveKind;
using EnvList = std::vector<std::pair<std::string, std::optional<std::string>>>;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A dialogue of two states saying strings 0 and 1.
std::string dialogue_bytes() {
  Dialogue d{"GOOD", {}, 0};
  d.states.push_back(new_state(StringRef{0}, "", {}));
  d.states.push_back(new_state(StringRef{1}, "", {}));
  return marshal_dialogue(d);
}

// A dialogue of one state whose transitions are said to lie far beyond the
// end of the file.
std::string damaged_dialogue_bytes() {
  Dialogue one{"ONE", {}, 0};
  one.states.push_back(new_state(StringRef{0}, "", {Transition{}}));
  std::string bytes = marshal_dialogue(one);
  const int32_t states = read_i32_at(bytes, 12);
  encode_u32_at(bytes.data() + states + 4, 1000000);
  return bytes;
}

class ErrorExitTest : public ::testing::Test {
 protected:
  ErrorExitTest() : game_(dir_.path()) {
    game_.add_string("First");
    game_.add_string("Second");
    game_.add_resource("SWORD", "ITM", "ITM V1  a sword");
    game_.add_resource("LOSTITEM", "ITM", "ITM V1  lost", game_.add_archive("data\\Lost.bif"));
    game_.add_resource("BROKEN", "ITM", "ITM V1  broken",
                       game_.add_archive("data\\Broken.bif", ArchiveKind::kCompressed));
    game_.add_resource("GOOD", "DLG", dialogue_bytes());
    game_.add_resource("DAMAGED", "DLG", damaged_dialogue_bytes());
    game_.write();
    std::filesystem::remove(dir_.file("data/Lost.bif"));
    // A compressed archive cut inside its first chunk.
    const std::string packed = e2e::read_file(dir_.file("data/Broken.bif"));
    e2e::write_file(dir_.file("data/Broken.bif"), packed.substr(0, packed.size() - 4));
    std::filesystem::create_directories(dir_.file("out"));
    std::filesystem::create_directories(dir_.file("mod/backup"));
    std::filesystem::create_directories(dir_.file("override"));
  }

  RunResult run(std::vector<std::string> args, std::string input = "", EnvList env = {}) {
    RunOptions options;
    options.working_dir = dir_.path();
    options.args = std::move(args);
    options.input = std::move(input);
    options.env = {{"TERM", "xterm"}, {"TMPDIR", dir_.path()}};
    options.env.insert(options.env.end(), env.begin(), env.end());
    options.program_name = "ulvas";
    RunResult result = e2e::run_ulvas(options);
    EXPECT_FALSE(result.timed_out);
    return result;
  }

  std::vector<std::string> out_files() { return e2e::list_dir(dir_.file("out")); }

  // The numbers of the file-system changes a run makes (ULVAS_FAULT_TRACE).
  int64_t changes_of(const std::vector<std::string>& args) {
    const std::string trace = dir_.file("trace");
    run(args, "", {{"ULVAS_FAULT_TRACE", trace}});
    const std::string lines = e2e::read_file(trace);
    std::filesystem::remove(trace);
    int64_t count = 0;
    for (char c : lines) count += c == '\n';
    return count;
  }

  e2e::TempDir dir_;
  testing::GameBuilder game_;
};

// An extraction that fails is named and the others go on, but the run tells
// its caller that not everything was extracted.
TEST_F(ErrorExitTest, ExtractionThatFailsEndsWithStatusThree) {
  struct Case {
    std::string pattern;
    std::string message;
  };
  const Case cases[] = {
      {"lostitem", "ERROR: BIFF [./data\\Lost.bif] cannot be loaded: Sys_error("},
      {"broken", "ERROR: BIFF [./data\\Broken.bif] cannot be loaded: "},
      {"nosuch.itm", "\nERROR locating resource:\n"},
  };
  for (const Case& c : cases) {
    RunResult r = run({"--out", "out", "--biff-get", c.pattern, "--biff-get", "sword"});
    EXPECT_EQ(r.exit_code, 3) << c.pattern << "\n" << r.out;
    EXPECT_TRUE(contains(r.out, c.message)) << r.out;
    // The other pattern was still extracted.
    EXPECT_TRUE(contains(r.out, "[out/SWORD.ITM] 15 bytes, created from [./data\\Plain.bif]\n"))
        << r.out;
    EXPECT_EQ(out_files(), std::vector<std::string>{"SWORD.ITM"}) << c.pattern;
    std::filesystem::remove(dir_.file("out/SWORD.ITM"));
  }
  EXPECT_EQ(run({"--out", "out", "--biff-get", "sword"}).exit_code, 0);
}

// The search cannot look into a resource whose archive cannot be read: its
// listing is incomplete, and the run says so.
TEST_F(ErrorExitTest, SearchThatCannotReadAResourceEndsWithStatusThree) {
  RunResult r = run({"--biff-type", "ITM", "--biff-str", "ITM"});
  EXPECT_EQ(r.exit_code, 3) << r.out;
  EXPECT_TRUE(contains(r.out, "   SWORD.ITM in [data\\Plain.bif] matches\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "ERROR: BIFF [./data\\Lost.bif] cannot be loaded")) << r.out;
  EXPECT_EQ(run({"--biff-type", "DLG", "--biff-str", "DLG"}).exit_code, 0);
}

// A comparison of translation folders that cannot compare a pair names it,
// goes on with the others, and the run does not pass for complete; a file
// without its counterpart is only a warning.
TEST_F(ErrorExitTest, TranslationFolderComparisonThatCannotCompareAPairEndsWithStatusThree) {
  e2e::write_file(dir_.file("one/a.tra"), "@1 = ~x~\n");
  e2e::write_file(dir_.file("two/a.tra"), "@1 = ~x~\n");
  EXPECT_EQ(run({"--tcmp-from", "one", "--tcmp-to", "two"}).exit_code, 0);
  e2e::write_file(dir_.file("one/b.tra"), "@1 = ~x~\n");
  RunResult r = run({"--tcmp-from", "one", "--tcmp-to", "two"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "WARNING: [one/b.tra] has no counterpart [two/b.tra]")) << r.out;
  e2e::write_file(dir_.file("two/b.tra"), "@1 = \n");
  e2e::write_file(dir_.file("one/c.tra"), "@1 = ~x~\n");
  e2e::write_file(dir_.file("two/c.tra"), "@1 = ~x~\n");
  r = run({"--tcmp-from", "one", "--tcmp-to", "two"});
  EXPECT_EQ(r.exit_code, 3) << r.out;
  EXPECT_TRUE(contains(r.out, "PARSE ERROR")) << r.out;
  EXPECT_TRUE(contains(r.out, "ERROR: problem comparing [one/b.tra] with [two/b.tra]: ")) << r.out;
  EXPECT_TRUE(contains(r.out, "All Strings in [one/c.tra] are also in [two/c.tra]")) << r.out;
}

// A disk that fills at any point of the writing leaves either the complete
// file or none, and the status tells which.
TEST_F(ErrorExitTest, FullDiskLeavesNoPartOfAnOutputFile) {
  e2e::write_file(dir_.file("src.d"),
                  "BEGIN srcdlg\nIF ~~ THEN BEGIN a SAY ~Hello there~ IF ~~ THEN EXIT END\n");
  const std::vector<std::vector<std::string>> runs = {
      {"--out", "out", "--biff-get", "sword"},
      {"--out", "out", "GOOD.DLG"},
      {"--out", "out", "--trans", "GOOD.DLG"},
      {"--traify", "src.d", "--dout", "out/src.d"},
  };
  for (const std::vector<std::string>& args : runs) {
    const int64_t changes = changes_of(args);
    ASSERT_GT(changes, 0);
    const e2e::Snapshot complete = e2e::snapshot(dir_.file("out"));
    ASSERT_FALSE(complete.empty());
    for (const auto& [name, bytes] : complete) std::filesystem::remove(dir_.file("out/" + name));
    for (int64_t at = 1; at <= changes; ++at) {
      RunResult r = run(args, "", {{"ULVAS_FAULT_FULL_AT", std::to_string(at)}});
      const e2e::Snapshot files = e2e::snapshot(dir_.file("out"));
      if (r.exit_code == 0) {
        EXPECT_EQ(files, complete) << args.back() << " " << at;
      } else {
        EXPECT_EQ(r.exit_code, 3) << at << "\n" << r.out;
        EXPECT_EQ(files, e2e::Snapshot{}) << args.back() << " " << at << "\n" << r.out;
      }
      for (const std::string& name : out_files()) std::filesystem::remove(dir_.file("out/" + name));
    }
  }
}

// A dialogue whose state cannot be read is not turned into a D file that
// lacks it (or holds nothing): the run ends with an error.
TEST_F(ErrorExitTest, DamagedDialogueIsNeitherDecompiledNorChanged) {
  RunResult r = run({"--out", "out", "DAMAGED.DLG", "GOOD.DLG"});
  EXPECT_EQ(r.exit_code, 3) << r.out;
  EXPECT_TRUE(contains(r.out, "ERROR: problem loading state 0: ")) << r.out;
  EXPECT_TRUE(contains(r.out, "ERROR: problem handling [DAMAGED]: ")) << r.out;
  EXPECT_EQ(out_files(), std::vector<std::string>{}) << r.out;
  EXPECT_EQ(run({"--out", "out", "GOOD.DLG"}).exit_code, 0);
  EXPECT_TRUE(contains(e2e::read_file(dir_.file("out/GOOD.D")), "SAY #1"));
  std::filesystem::remove(dir_.file("out/GOOD.D"));

  // Nor is it changed and saved without its states, nor compared as empty.
  e2e::write_file(dir_.file("more.d"),
                  "APPEND DAMAGED IF ~~ THEN BEGIN added SAY #1 IF ~~ THEN EXIT END END\n");
  r = run({"--out", "out", "more.d"});
  EXPECT_EQ(r.exit_code, 3) << r.out;
  EXPECT_TRUE(contains(r.out, "ERROR: problem processing D files: ")) << r.out;
  r = run({"--dcmp-from", "DAMAGED.DLG", "--dcmp-to", "GOOD.DLG"});
  EXPECT_EQ(r.exit_code, 3) << r.out;
  EXPECT_TRUE(contains(r.out, "ERROR: problem loading state 0: ")) << r.out;
  // Nor drawn as an empty map when a search lists it.
  r = run({"--out", "out", "--dot", "--biff-type", "DLG", "--biff-str", "DLG"});
  EXPECT_EQ(r.exit_code, 3) << r.out;
  EXPECT_TRUE(contains(r.out, "ERROR: problem loading state 0: ")) << r.out;
  EXPECT_EQ(out_files(), std::vector<std::string>{});
}

// The console input ends at a component's question: what was answered is
// done and logged, the rest skipped, and the run fails as it does at the
// language question.
TEST_F(ErrorExitTest, InputEndingAtAComponentQuestionFailsTheRun) {
  e2e::write_file(dir_.file("mod/a.txt"), "a");
  e2e::write_file(dir_.file("mod/q.tp2"),
                  "BACKUP ~mod/backup~ AUTHOR ~me~\n"
                  "BEGIN ~One~ COPY ~mod/a.txt~ ~override/A.TXT~ STRING_SET 0 ~Changed~\n"
                  "BEGIN ~Two~ COPY ~mod/a.txt~ ~override/B.TXT~\n"
                  "BEGIN ~Three~ COPY ~mod/a.txt~ ~override/C.TXT~\n");
  RunResult r = run({"mod/q.tp2"}, "y\n");
  EXPECT_EQ(r.exit_code, 3) << r.out;
  EXPECT_TRUE(contains(r.out, "\nSkipping [Three]\n")) << r.out;
  EXPECT_TRUE(contains(r.out,
                       "\nERROR: Failure(\"the console input has ended at the question about "
                       "component 1 [Two] of [mod/q.tp2]: it and the components after it were "
                       "skipped (answer every question, or give --yes or --uninstall)\")\n"))
      << r.out;
  EXPECT_FALSE(contains(r.out, "problem parsing TP file")) << r.out;
  const std::string log = e2e::read_file(dir_.file("Ulvas.log"));
  EXPECT_TRUE(log.ends_with("\n~mod/q.tp2~ #0 #0\n")) << log;
  EXPECT_TRUE(e2e::file_exists(dir_.file("override/A.TXT")));
  EXPECT_FALSE(e2e::file_exists(dir_.file("override/B.TXT")));
  // The installed component's string is in the game's table.
  EXPECT_EQ(parse_string_table("DIALOG.TLK", e2e::read_file(dir_.file("DIALOG.TLK")))[0].text,
            "Changed");
  // Every question answered: the run succeeds.
  EXPECT_EQ(run({"mod/q.tp2"}, "n\ny\nn\n").exit_code, 0);
  EXPECT_TRUE(e2e::file_exists(dir_.file("override/B.TXT")));
}

// A string table whose entry points past the end of the file reads that
// entry as empty; written back, the table would lose its text for good. No
// run writes such a table, and one that only reads it goes on.
TEST_F(ErrorExitTest, TableThatCannotBeWrittenBackIsNotWritten) {
  std::string tlk = e2e::read_file(dir_.file("DIALOG.TLK"));
  // Entry 1's text offset (header 18 bytes, records of 26, offset at +18).
  encode_u32_at(tlk.data() + 18 + 26 + 18, 5000);
  e2e::write_file(dir_.file("DIALOG.TLK"), tlk);
  e2e::write_file(dir_.file("mod/s.tp2"),
                  "BACKUP ~mod/backup~ AUTHOR ~me~\nBEGIN ~Strings~ STRING_SET 0 ~Changed~\n");
  const e2e::Snapshot before = e2e::snapshot(dir_.path());
  const std::string message =
      "\nERROR: Failure(\"the text of entry 1 of [./dialog.tlk] lies outside the file: "
      "written to [";
  struct Case {
    std::vector<std::string> args;
    std::string output;
  };
  const Case cases[] = {
      {{"--yes", "mod/s.tp2"}, "./dialog.tlk"},
      {{"--strapp", "New", "--tlkout", "copy.tlk"}, "copy.tlk"},
  };
  for (const Case& c : cases) {
    RunResult r = run(c.args);
    EXPECT_EQ(r.exit_code, 3) << r.out;
    EXPECT_TRUE(contains(r.out, message + c.output +
                                    "], it would be lost, so nothing was written (restore the "
                                    "file from a copy)\")\n"))
        << r.out;
    EXPECT_EQ(e2e::snapshot(dir_.path()), before)
        << e2e::differences(before, e2e::snapshot(dir_.path()));
  }
  RunResult shown = run({"--string", "0", "--string", "1"});
  EXPECT_EQ(shown.exit_code, 0) << shown.out;
  EXPECT_TRUE(contains(shown.out, "String #1 is ~~ (MALE)\nString #1 is ~Second~ (FEMALE)\n"))
      << shown.out;
}

}  // namespace
}  // namespace ulvas
