// End-to-end tests of what a run tells its caller: the exit statuses, the
// string tables a TP2 run saves, inputs that do not exist, and the options
// for batch use (--version, --language, --out into a new folder, --biff
// written either way).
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

// Compared as a whole, newline included: one test wants it as the entire output, another as the
// beginning of an exact output, so a different version text in the program has to be entered here
// too.
const std::string kVersionLine = "[ulvas] Ulvas version 79\n";

// The search respects letter case, and an empty `part` is found in any text.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Googletest builds a new fixture object for each test, so every test starts from its own freshly
// written game. Within one test the runs share that directory, and what one run installs or writes
// is there for the next.
class RunStatusTest : public ::testing::Test {
 protected:
  RunStatusTest() : game_(dir_.path()) {
    // The order fixes the string numbers the tests rely on: "First" is 0 and "Second" is 1, so the
    // next new text becomes 2.
    game_.add_string("First");
    game_.add_string("Second");
    game_.add_resource("ULVDLG", "DLG", dialogue_bytes());
    game_.add_resource("SWORD", "ITM", "ITM V1  " + std::string(200, '\0'));
    game_.write();
    std::filesystem::create_directories(dir_.file("mod/backup"));
    std::filesystem::create_directories(dir_.file("override"));
  }

  // A dialogue of one state saying string 0.
  static std::string dialogue_bytes() {
    Dialogue d{"ULVDLG", {}, 0};
    d.states.push_back(new_state(StringRef{0}, "", {}));
    return marshal_dialogue(d);
  }

  // Writes a file at a path relative to the game directory, which is also the working directory of
  // the runs. Despite the name it serves for D and TRA files as well as TP2 files.
  void mod(const std::string& relative, const std::string& bytes) {
    e2e::write_file(dir_.file(relative), bytes);
  }

  // Runs the program once in the game directory. With `input` left empty the program finds its
  // console input already ended, which the language test depends on. The timeout check is an
  // EXPECT because the function returns a value, and a fatal ASSERT can only be used in a function
  // returning void.
  RunResult run(std::vector<std::string> args, std::string input = "") {
    RunOptions options;
    options.working_dir = dir_.path();
    options.args = std::move(args);
    options.input = std::move(input);
    options.env = {{"TERM", "xterm"}};
    options.program_name = "ulvas";
    RunResult result = e2e::run_ulvas(options);
    EXPECT_FALSE(result.timed_out);
    return result;
  }

  // Parses the file afresh at each call, so the result shows the table as the latest run left it.
  StringTable table(const std::string& name) {
    return parse_string_table(name, e2e::read_file(dir_.file(name)));
  }

  // `dir_` must stay declared before `game_`: members are constructed in that order, and `game_`
  // is built from the path of `dir_`.
  e2e::TempDir dir_;
  testing::GameBuilder game_;
};

// One real run for each status.
TEST_F(RunStatusTest, EachExitStatusComesFromARealRun) {
  mod("mod/ok.tp2", "BACKUP ~mod/backup~ AUTHOR ~me~\nBEGIN ~Fine~\n");
  mod("mod/bad.tp2",
      "BACKUP ~mod/backup~ AUTHOR ~me~\nBEGIN ~Fine~\nBEGIN ~Broken~ FAIL ~on purpose~\n");
  // The text ends right after SAY, where a string should follow, so parsing fails.
  mod("bad.d", "BEGIN x\nIF ~~ THEN BEGIN a SAY\n");
  // `shown` is a part that the output must contain. Where it is empty the check holds for any
  // output, so those cases test the status alone.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string shown;
  };
  const Case cases[] = {
      {{"--yes", "mod/ok.tp2"}, 0, "\nSUCCESSFULLY INSTALLED [Fine]\n"},
      {{}, 1, ""},
      {{"--no-such-option"}, 2, ""},
      {{"bad.d"}, 3, "\nERROR: Parsing.Parse_error\n"},
      {{"--nogame", "--tlkin", "missing.tlk"}, 3, "\nERROR: Sys_error("},
      {{"--yes", "mod/bad.tp2"}, 4, "Automatically Skipping [Broken] because of error.\n"},
  };
  for (const Case& c : cases) {
    RunResult r = run(c.args);
    EXPECT_EQ(r.exit_code, c.status) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, c.shown)) << r.out;
  }
  // A component skipped after its failure still counts, also interactively.
  RunResult skipped = run({"mod/bad.tp2"}, "n\ny\nn\n");
  EXPECT_EQ(skipped.exit_code, 4) << skipped.out;
}

TEST_F(RunStatusTest, FailedRemovalExitsWithFour) {
  std::filesystem::create_directories(dir_.file("other/backup"));
  mod("mod/a.tp2", "BACKUP ~mod/backup~ AUTHOR ~me~\nBEGIN ~A~ COPY ~mod/a.tp2~ ~override/A.TXT~\n");
  mod("other/b.tp2", "BACKUP ~other/backup~ AUTHOR ~me~\nBEGIN ~B~\n");
  ASSERT_EQ(run({"--yes", "mod/a.tp2"}).exit_code, 0);
  ASSERT_EQ(run({"--yes", "other/b.tp2"}).exit_code, 0);
  // The newer mod must be taken out first, but its TP2 file is gone.
  std::filesystem::remove(dir_.file("other/b.tp2"));
  RunResult r = run({"--uninstall", "mod/a.tp2"});
  EXPECT_EQ(r.exit_code, 4) << r.out;
  EXPECT_TRUE(contains(r.out, "ERROR: Failure(\"uninstallation error\")\n")) << r.out;
  EXPECT_TRUE(e2e::file_exists(dir_.file("override/A.TXT")));
  // Re-installing cannot remove the old installation first, so it installs
  // nothing over it (its record would take the installed files for the
  // originals), and the run says that something failed.
  r = run({"--yes", "mod/a.tp2"});
  EXPECT_EQ(r.exit_code, 4) << r.out;
  EXPECT_TRUE(contains(r.out, "WARNING: unable to uninstall: ")) << r.out;
  EXPECT_FALSE(contains(r.out, "\nSUCCESSFULLY INSTALLED [A]\n")) << r.out;
  EXPECT_TRUE(e2e::file_exists(dir_.file("mod/backup/0/UNINSTALL.0")));
}

// Without --tlkout the new strings go into the game's own tables, and the
// run names the files it wrote.
TEST_F(RunStatusTest, PlainTp2RunSavesTheGamesStringTables) {
  // Two changes in one run: the D file brings a new text, and STRING_SET replaces string 1 with
  // separate male and female texts.
  mod("mod/mod.tp2",
      "BACKUP ~mod/backup~ AUTHOR ~me~\nBEGIN ~Strings~\n"
      "COMPILE ~mod/new.d~\nSTRING_SET 1 ~Changed~ ~Changed, madam~\n");
  mod("mod/new.d", "BEGIN newdlg\nIF ~~ THEN BEGIN a SAY ~Brand new~ IF ~~ THEN EXIT END\n");
  RunResult r = run({"--yes", "mod/mod.tp2"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  // Two strings from the fixture plus "Brand new" make 3 entries, in the female table too.
  EXPECT_TRUE(contains(r.out, "[./dialog.tlk] created, 3 string entries\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "[./dialogf.tlk] created, 3 string entries\n")) << r.out;
  StringTable male = table("DIALOG.TLK");
  StringTable female = table("DIALOGF.TLK");
  // These sizes are asserted because the checks below index up to entry 2.
  ASSERT_EQ(male.size(), 3u);
  ASSERT_EQ(female.size(), 3u);
  EXPECT_EQ(male[1].text, "Changed");
  EXPECT_EQ(female[1].text, "Changed, madam");
  EXPECT_EQ(male[2].text, "Brand new");
  std::string dlg = e2e::read_file(dir_.file("override/NEWDLG.DLG"));
  // The inner read takes the offset of the state table from byte 12 of the header. The outer one
  // reads the first field of the first state, its string number, which must be 2, the number given
  // to "Brand new".
  EXPECT_EQ(read_i32_at(dlg, read_i32_at(dlg, 12)), 2);

  // --tlkout still takes the table elsewhere and leaves the game's alone.
  const std::string before = e2e::read_file(dir_.file("DIALOG.TLK"));
  mod("mod/more.tp2", "BACKUP ~mod/backup~ AUTHOR ~me~\nBEGIN ~More~ STRING_SET 0 ~Other~\n");
  r = run({"--yes", "--tlkout", "copy.tlk", "mod/more.tp2"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "[copy.tlk] created, 3 string entries\n")) << r.out;
  EXPECT_EQ(e2e::read_file(dir_.file("DIALOG.TLK")), before);
  EXPECT_EQ(table("copy.tlk")[0].text, "Other");
}

// What the lookup of a missing resource NAME.EXT prints, in this game, and
// the failure that ends the run.
std::string locating(const std::string& name, const std::string& ext) {
  const std::string file = name + "." + ext;
  return "\nERROR locating resource:\nCannot read [./" + file + "]\nCannot read [./override/" +
         file + "]\nResource [" + name + "] [" + ext +
         "] not found in KEY file:\n\t[./chitin.key]\n\nERROR: Failure(\"resource " + file +
         " not found\")\n";
}

// A missing input is named, and nothing else of the run happens: no string
// shown, no folder made, no file written.
TEST_F(RunStatusTest, MissingInputsAreNamedAndNothingHappens) {
  mod("mod/ok.tp2", "BACKUP ~mod/backup~ AUTHOR ~me~\nBEGIN ~Fine~\n");
  mod("ok.d", "BEGIN okdlg\nIF ~~ THEN BEGIN a SAY ~New~ IF ~~ THEN EXIT END\n");
  struct Case {
    std::vector<std::string> inputs;
    std::string message;
  };
  const Case cases[] = {
      {{"NOSUCH.TP2"}, "ERROR: cannot find the TP2 file [NOSUCH.TP2]\n"},
      {{"ok.d", "nosuch.d"}, "ERROR: cannot find the D file [nosuch.d]\n"},
      {{"nosuch.tra", "ok.d"}, "ERROR: cannot find the TRA file [nosuch.tra]\n"},
      {{"--transin", "dir/gone.tra"}, "ERROR: cannot find the TRA file [dir/gone.tra]\n"},
      {{"NOSUCH.DLG", "ulvdlg.dlg"}, locating("NOSUCH", "DLG")},
      {{"nosuch.itm"}, locating("NOSUCH", "ITM")},
      {{"--tlkmerge", "gone.tlk"},
       "ERROR: unknown resource extension [TLK]\n" + locating("GONE", "TLK")},
      {{"--traify", "gone.d", "--dout", "x.d"}, "ERROR: cannot find the --traify source [gone.d]\n"},
  };
  const e2e::Snapshot before = e2e::snapshot(dir_.path());
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--out", "made/here", "--string", "0", "--tlkout", "x.tlk",
                                     "--yes", "mod/ok.tp2"};
    args.insert(args.end(), c.inputs.begin(), c.inputs.end());
    RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 3) << r.out;
    EXPECT_TRUE(contains(r.out, c.message)) << r.out;
    EXPECT_FALSE(contains(r.out, "First")) << r.out;
    EXPECT_FALSE(contains(r.out, "Install")) << r.out;
    EXPECT_EQ(e2e::snapshot(dir_.path()), before)
        << c.message << e2e::differences(before, e2e::snapshot(dir_.path()));
  }
  // All missing inputs are named at once; the failure names a single one.
  RunResult two = run({"a.d", "b.tra"});
  EXPECT_EQ(two.exit_code, 3);
  EXPECT_TRUE(contains(two.out,
                       "ERROR: cannot find the D file [a.d]\nERROR: cannot find the TRA file [b.tra]\n"
                       "\nERROR: Failure(\"cannot find 2 of the inputs named on the command line\")\n"))
      << two.out;
  // A TP2 run pauses at its end, also when its TP2 file is missing.
  RunResult one = run({"--nogame", "x.tp2"});
  EXPECT_EQ(one.exit_code, 3);
  EXPECT_EQ(one.out, kVersionLine + "ERROR: cannot find the TP2 file [x.tp2]\n"
                                    "\nERROR: Failure(\"cannot find x.tp2\")\n"
                                    "\nPress ENTER to exit.\n");
  // Several missing resources are each looked up, then counted.
  RunResult resources = run({"A.DLG", "b.itm"});
  EXPECT_EQ(resources.exit_code, 3);
  const std::string a = locating("A", "DLG");
  const std::string b = locating("B", "ITM");
  const std::string failure = "\nERROR: Failure";
  EXPECT_TRUE(contains(resources.out,
                       a.substr(0, a.find(failure)) + b.substr(0, b.find(failure)) + failure +
                           "(\"cannot find 2 of the inputs named on the command line\")\n"))
      << resources.out;
  EXPECT_FALSE(contains(resources.out, "Press ENTER")) << resources.out;
  // A file named in another letter case or with the other separator exists.
  mod("sub/Upper.TRA", "@1 = ~x~\n");
  EXPECT_EQ(run({"--nogame", "SUB\\upper.tra"}).exit_code, 0);
}

// Arguments that name game resources are looked up as resources: the
// current directory and --search folders, the override folder, then the
// game's index.
TEST_F(RunStatusTest, ResourceArgumentsAreFoundWhereverTheGameHasThem) {
  StringEntry merged{1, "", 0, 0, "Merged"};
  mod("override/OVR.TLK", testing::tlk_image({merged}));
  mod("extra/MORE.TLK", testing::tlk_image({merged, merged}));
  mod("override/OVRDLG.DLG", dialogue_bytes());
  mod("override/OVR.ITM", "ITM V1  " + std::string(200, '\0'));
  RunResult r = run({"--tlkmerge", "OVR.TLK", "--tlkout", "out.tlk"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  StringTable out = table("out.tlk");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].text, "Merged");
  EXPECT_EQ(out[1].text, "Second");

  r = run({"--search", "extra", "--tlkmerge", "more.tlk", "--tlkout", "out.tlk"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(table("out.tlk")[1].text, "Merged");

  r = run({"--noheader", "ovrdlg.dlg", "ULVDLG.DLG"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(contains(e2e::read_file(dir_.file("OVRDLG.D")), "BEGIN ~OVRDLG~")) << r.out;
  EXPECT_TRUE(contains(e2e::read_file(dir_.file("ULVDLG.D")), "BEGIN ~ULVDLG~")) << r.out;

  r = run({"--textout", "effects.txt", "ovr.itm", "--list-eff", "SWORD.ITM"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  const std::string effects = e2e::read_file(dir_.file("effects.txt"));
  EXPECT_EQ(effects.find("[SWORD.ITM] has effects:\n"), 0u) << effects;
  EXPECT_TRUE(contains(effects, "\n[ovr.itm] has effects:\n")) << effects;

  // The phases that fetch their resources themselves print the same lines.
  r = run({"--dcmp-from", "OVRDLG.DLG", "--dcmp-to", "NOSUCH.DLG"});
  EXPECT_EQ(r.exit_code, 3) << r.out;
  EXPECT_TRUE(contains(r.out, locating("NOSUCH", "DLG"))) << r.out;
  // Extraction reads the index only; a missing name is an error.
  r = run({"--biff-get", "NOSUCH.ITM"});
  EXPECT_EQ(r.exit_code, 3) << r.out;
  EXPECT_TRUE(contains(r.out,
                       "\nERROR locating resource:\nResource [NOSUCH] [ITM] not found in KEY "
                       "file:\n\t[./chitin.key]\n[NOSUCH.ITM] Failure(\"resource NOSUCH.ITM not "
                       "found\")\n"))
      << r.out;
}

TEST_F(RunStatusTest, VersionPrintsTheVersionLineAndExits) {
  // The unknown option alone ends with status 2, as the first test shows. Here --version comes
  // before it and the run still ends with 0.
  RunResult r = run({"--version", "--no-such-option"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kVersionLine);
  EXPECT_EQ(r.err, "");
}

TEST_F(RunStatusTest, LanguageOptionAnswersTheQuestionForBatchInstalls) {
  mod("mod/en.tra", "@1 = ~English name~\n");
  mod("mod/de.tra", "@1 = ~Deutscher Name~\n");
  mod("mod/lang.tp2",
      "BACKUP ~mod/backup~ AUTHOR ~me~\n"
      "LANGUAGE ~English~ ~en~ ~mod/en.tra~\nLANGUAGE ~Deutsch~ ~de~ ~mod/de.tra~\n"
      "BEGIN @1\n");
  // Languages are counted from 0 in the order of the LANGUAGE lines, so 1 takes mod/de.tra, and @1
  // becomes "Deutscher Name".
  RunResult r = run({"--yes", "--language", "1", "mod/lang.tp2"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "Choose your language")) << r.out;
  EXPECT_TRUE(contains(r.out, "SUCCESSFULLY INSTALLED [Deutscher Name]")) << r.out;

  // Without it, a console that has ended says so, and nothing is installed.
  std::filesystem::remove(dir_.file("Ulvas.log"));
  // `run` passes empty input, so the language question meets the end of the console. The log was
  // removed beforehand so that the check for it below speaks of this run alone.
  r = run({"--yes", "mod/lang.tp2"});
  EXPECT_EQ(r.exit_code, 3) << r.out;
  EXPECT_FALSE(contains(r.out, "problem parsing TP file")) << r.out;
  EXPECT_FALSE(contains(r.out, "End_of_file")) << r.out;
  EXPECT_TRUE(contains(r.out,
                       "\nERROR: Failure(\"the console input has ended at the language question of "
                       "[mod/lang.tp2]: nothing was installed (give the language with "
                       "--language N)\")\n"))
      << r.out;
  EXPECT_FALSE(e2e::file_exists(dir_.file("Ulvas.log")));

  // The first number out of range: two languages have the numbers 0 and 1.
  r = run({"--yes", "--language", "2", "mod/lang.tp2"});
  EXPECT_EQ(r.exit_code, 3) << r.out;
  EXPECT_TRUE(contains(r.out, "--language 2: [mod/lang.tp2] has languages 0 to 1")) << r.out;
}

TEST_F(RunStatusTest, OutMakesAMissingFolderWithItsParents) {
  // Neither `new` nor `new/deeper` exists yet, so both have to be made.
  RunResult r = run({"--out", "new/deeper", "--noheader", "ULVDLG.DLG"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(contains(e2e::read_file(dir_.file("new/deeper/ULVDLG.D")), "BEGIN ~ULVDLG~"));
  mod("x.d", "BEGIN xdlg\nIF ~~ THEN BEGIN a SAY #1 IF ~~ THEN EXIT END\n");
  // The backslash must act as a separator and give the nested folders other/place, not one folder
  // with a backslash in its name.
  r = run({"--out", "other\\place", "x.d"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(e2e::file_exists(dir_.file("other/place/XDLG.DLG")));
}

TEST_F(RunStatusTest, BiffNamesTakeEitherSeparatorAndAnyCase) {
  RunResult listed = run({"--list-biffs"});
  // Asserted first because the loop expects this listed spelling in the output, whichever spelling
  // was asked for.
  ASSERT_TRUE(contains(listed.out, "[data\\Plain.bif]")) << listed.out;
  for (const char* name : {"data\\Plain.bif", "data/Plain.bif", "DATA/PLAIN.BIF",
                           "Data\\plain.BIF"}) {
    RunResult r = run({"--biff", name});
    EXPECT_EQ(r.exit_code, 0) << name;
    EXPECT_TRUE(contains(r.out, "[data\\Plain.bif] contains   ULVDLG.DLG at index 0\n"))
        << name << "\n" << r.out;
  }
  // Only case and separator are forgiven: the file name without its folder `data` must not match.
  EXPECT_FALSE(contains(run({"--biff", "Plain.bif"}).out, "contains"));
}

}  // namespace
}  // namespace ulvas
