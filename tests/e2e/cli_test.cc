// End-to-end tests of the command line and the run sequence: the built
// program run in temporary directories.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/fields.h"
#include "support/e2e_harness.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

using e2e::RunOptions;
using e2e::RunResult;

// The help display of the classic option table as the pager prints it; each
// prompt is preceded by an empty line.
const std::string kClassicHelp =
    "\t\tUlvas (verison 79: \"bifc-2\")\n"
    "\n"
    "usage: Ulvas [options] D,DLG,TRA,TP,TP2-files\n"
    "\n"
    "General Input Options:\n"
    "\n"
    "  --game X\tset main game directory to X\n"
    "  --nogame \tdo not load any default game files\n"
    "  --search X\tlook in X for input files (cumulative)\n"
    "  --tlkin X\tuse X as DIALOG.TLK\n"
    "  --ftlkin X\tuse X as DIALOGF.TLK\n"
    "  --tlkmerge X\tmerge X into loaded DIALOG.TLK\n"
    "  --autotp \tuse DIALOG[F].TLK, read all TP files and make a log\n"
    "  --yes \tanswer all TP2 questions with 'Yes'\n"
    "  --uninstall \tanswer all TP2 questions with 'Uninstall'\n"
    "\n"
    "General Output Options:\n"
    "\n"
    "  --out X\temit all output files in directory X\n"
    "\n"
    "\t\tPress Enter For More Options\n"
    "  --backup X\tbackup files to directory X before overwriting\n"
    "  --tlkout X\temit X as new DIALOG.TLK\n"
    "  --ftlkout X\temit X as new DIALOGF.TLK\n"
    "\n"
    "D Options:\n"
    "\n"
    "  --transin X\tuse translation file X (cumulative)\n"
    "  --testtrans \ttest all translations files\n"
    "  --noheader \tdo not emit .D header comments\n"
    "  --nofrom \tdo not emit .D \"// from:\" comments\n"
    "  --nocom \tdo not emit ANY .D comments\n"
    "  --text \temit string text with refs in comments\n"
    "  --dout X\tname of output .D file to emit (cumulative)\n"
    "  --traify X\tconvert .D file X to use TRAs (use with --dout)\n"
    "\n"
    "\t\tPress Enter For More Options\n"
    "  --traify# X\tstart --traify .TRA file at @X\n"
    "  --transref \temit string reference numbers in TRA files\n"
    "  --trans \temit coupled .D and .TRA files\n"
    "\n"
    "TLK String Options:\n"
    "\n"
    "  --string X\tdisplay string reference #X (cumulative)\n"
    "  --strfind X\tdisplay strings that contain X (cumulative, regexp allowed)\n"
    "  --strapp X\tappend string X to DIALOG.TLK (cumulative)\n"
    "\n"
    "BIFF Options:\n"
    "\n"
    "  --textout X\tput text output in file X\n"
    "  --textapp X\tappend text output to end of file X\n"
    "  --list-biffs \tenumerate all BIFF files in CHITIN.KEY\n"
    "  --list-files \tenumerate all resource files in CHITIN.KEY\n"
    "  --biff X\tenumerate contents of BIFF file X (cumulative)\n"
    "\n"
    "\t\tPress Enter For More Options\n"
    "  --biff-type X\texamine all BIFF resources of extension X ... (cumulative)\n"
    "  --biff-str X\t... and list those containing X (cumulative, regexp allowed)\n"
    "  --biff-name X\tassume matching items have a strref name at offset X\n"
    "  --biff-get X\textract resource X from game BIFFs (cumulative, regexp allowed)\n"
    "   \n"
    "ITM/SPL Options:\n"
    "\n"
    "  --list-eff X\tlist effects in resource X\n"
    "   \n"
    "Comparison Options:\n"
    "\n"
    "  --cmp-from X\temit WRITE_BYTEs to turn this file ...\n"
    "  --cmp-to X\t... into this one\n"
    "  --dcmp-from X\temit REPLACEs to turn this DLG file ...\n"
    "  --dcmp-to X\t... into this one\n"
    "\n"
    "\t\tPress Enter For More Options\n"
    "  --tcmp-from X\tcompare this TRA file (or directory of TRA files)...\n"
    "  --tcmp-to X\t... with this one (or this directory)\n"
    "  --tlkcmp-from X\temit STRING_SETs to convert this TLK file ...\n"
    "  --tlkcmp-to X\t... into this one\n"
    "   \n"
    "Log Options:\n"
    "\n"
    "  --log X\tlog output and details to X\n"
    "  --autolog \tlog output and details to USETUP.DEBUG\n"
    "\n"
    "Help Options:\n"
    "\n"
    "  -help\t\tdisplay this list of options\n"
    "  --help\tdisplay this list of options\n";

// The options added since, after the help lines under a heading of their own.
const std::string kFurtherHelp =
    "\n"
    "Further Options:\n"
    "\n"
    "  --version \tprint the version line and exit\n"
    "  --language X\tanswer the TP2 language question with X (for --yes)\n"
    "  --dot [svg]\temit dialogue map NAME.dot beside each .D and .DLG output (svg: render NAME.svg "
    "too)\n"
    "  --check X...\tparse the TP2, TPA, TPH, TPP, D, TRA and BAF files X... and run nothing\n"
    "\n\t\tPress Enter For More Options\n"
    "  --list-components X\tlist the components of TP2 file X (number, label, name, group, "
    "subcomponent)\n"
    "  --list-components-json X\tthe same as JSON\n"
    "  --set-aside-journal \tset aside interrupted work that cannot be completed (the journal kept "
    "as Ulvas.journal.set-aside), leaving what it changed as it is\n"
    "  --components N,N,..\tinstall the TP2 components with these numbers, leave the others\n"
    "  --remove-components N,N,..\tremove the TP2 components with these numbers, leave the others\n"
    "  --game-is X\tthe game is X for GAME_IS in TP2 files (bg2, tob, bgee, ...)\n";

// Must stay below its two parts: constants of one file are built in the order they are written,
// and this one copies both. Runs with TERM=xterm are compared with it after without_prompts() has
// cut the prompts out.
const std::string kPagedHelp = kClassicHelp + kFurtherHelp;

// The leading newline is the empty line before the prompt. Erasing the whole string therefore
// joins the help lines on both sides, as in the output without paging: the `--out X` line is
// followed directly by the `--backup X` line.
const std::string kPrompt = "\n\t\tPress Enter For More Options\n";

// Works on its own copy of the text. The search starts again from the front after an erase, and
// ends because an erase shortens the text.
std::string without_prompts(std::string text) {
  for (size_t at; (at = text.find(kPrompt)) != std::string::npos;) text.erase(at, kPrompt.size());
  return text;
}

// The brackets hold the name the program was started under, here the one run_in() sets. Tests that
// start it under a set-up name cannot use this constant and spell out what they expect.
const std::string kVersionLine = "[ulvas] Ulvas version 79\n";

// Runs the program as "ulvas" in `dir` with TERM=xterm unless told otherwise.
RunResult run_in(const e2e::TempDir& dir, std::vector<std::string> args,
                 std::vector<std::pair<std::string, std::optional<std::string>>> env = {
                     {"TERM", "xterm"}},
                 std::string input = "") {
  // An `env` given by a test replaces the default list as a whole, so a test that passes its own
  // and still wants output without prompts has to name TERM=xterm again.
  RunOptions options;
  options.working_dir = dir.path();
  options.args = std::move(args);
  options.env = std::move(env);
  options.input = std::move(input);
  options.program_name = "ulvas";
  return e2e::run_ulvas(options);
}

TEST(CommandLine, NoArgumentsPrintsVersionAndUsage) {
  e2e::TempDir dir;
  RunResult r = run_in(dir, {});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, kVersionLine);
  // The usage text belongs on standard error. Standard output is compared in full above, so it
  // holds the version line and nothing more.
  EXPECT_EQ(r.err, without_prompts(kPagedHelp));
}

TEST(CommandLine, HelpRequestsExitWithZero) {
  e2e::TempDir dir;
  for (const char* request : {"--help", "-help"}) {
    // `--string abc` is an error with exit code 2 when it is reached, as the next test shows. Exit
    // code 0 here means that the help request ended the reading of the arguments before it;
    // `--nogame` in front shows that the request need not come first.
    RunResult r = run_in(dir, {"--nogame", request, "--string", "abc"});
    EXPECT_EQ(r.exit_code, 0) << request;
    EXPECT_EQ(r.out, kVersionLine) << request;
    EXPECT_EQ(r.err, without_prompts(kPagedHelp)) << request;
  }
}

TEST(CommandLine, ErrorsPrintMessageAndHelpAndExitWithTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The cases cover a value that is no number, one with letters after its digits, an empty one,
  // names that differ in case from a real option, a lone dash, and an option left without its
  // argument at the end of the line.
  const Case cases[] = {
      {{"--string", "abc"}, "ulvas: wrong argument `abc'; option `--string' expects an integer.\n"},
      {{"--traify#", "12abc"},
       "ulvas: wrong argument `12abc'; option `--traify#' expects an integer.\n"},
      {{"--biff-name", ""}, "ulvas: wrong argument `'; option `--biff-name' expects an integer.\n"},
      {{"-HELP"}, "ulvas: unknown option `-HELP'.\n"},
      {{"--nogame", "-"}, "ulvas: unknown option `-'.\n"},
      {{"--Game", "x"}, "ulvas: unknown option `--Game'.\n"},
      {{"--out"}, "ulvas: option `--out' needs an argument.\n"},
      {{"--nogame", "--string"}, "ulvas: option `--string' needs an argument.\n"},
  };
  e2e::TempDir dir;
  for (const Case& c : cases) {
    RunResult r = run_in(dir, c.args);
    EXPECT_EQ(r.exit_code, 2) << c.message;
    EXPECT_EQ(r.out, kVersionLine) << c.message;
    // Message and help share standard error, the message first. Standard output still carries the
    // version line, so that was printed before the arguments were refused.
    EXPECT_EQ(r.err, c.message + without_prompts(kPagedHelp));
  }
}

TEST(CommandLine, HelpPagesUnlessTerminalIsExactlyXterm) {
  e2e::TempDir dir;
  using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;
  // An absent TERM, a longer name that begins with xterm, and an empty value: three near misses of
  // the exact comparison.
  const Env paging[] = {{{"TERM", std::nullopt}}, {{"TERM", "xterm-color"}}, {{"TERM", ""}}};
  for (const Env& env : paging) {
    // One newline for each prompt: four stand in kClassicHelp and one in kFurtherHelp. Another
    // prompt in either text needs another newline here, or the run would meet the end of input and
    // exit with 3, as in the test below.
    RunResult r = run_in(dir, {"--help"}, env, "\n\n\n\n\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kVersionLine);
    EXPECT_EQ(r.err, kPagedHelp);
  }
  // The input is empty, yet the run ends with 0: without paging nothing waits for an answer.
  RunResult straight = run_in(dir, {"--help"}, {{"TERM", "xterm"}}, "");
  EXPECT_EQ(straight.exit_code, 0);
  EXPECT_EQ(straight.err, without_prompts(kPagedHelp));
}

TEST(CommandLine, EndOfInputWhilePagingEndsTheRun) {
  e2e::TempDir dir;
  // One line answers the first prompt; the second finds the end of input.
  RunResult r = run_in(dir, {"--help"}, {{"TERM", std::nullopt}}, "\n");
  EXPECT_EQ(r.exit_code, 3);
  // The search for the second prompt starts one character behind the first, so it cannot find the
  // same one again. The expected output is cut right after the second prompt, since the help stops
  // where its answer is missing.
  size_t first = kPagedHelp.find(kPrompt);
  size_t second = kPagedHelp.find(kPrompt, first + 1);
  EXPECT_EQ(r.err, kPagedHelp.substr(0, second + kPrompt.size()));
  // The error is reported on standard output behind the version line, while the help printed so
  // far stays on standard error.
  EXPECT_EQ(r.out, kVersionLine + "\nERROR: End_of_file\n");
}

TEST(CommandLine, UnknownArgumentPrintsUsageAndExitsWithOne) {
  e2e::TempDir dir;
  // Words without a leading dash take another path than unknown options: the message goes to
  // standard output and the exit code is 1, where `-HELP` above gives a message on standard error
  // and 2. The empty argument is reported too, as [].
  for (const char* arg : {"README", "a.txt", ""}) {
    RunResult r = run_in(dir, {"--nogame", arg});
    EXPECT_EQ(r.exit_code, 1) << arg;
    EXPECT_EQ(r.out, kVersionLine + "Unknown argument: [" + arg + "]\n\n") << arg;
    EXPECT_EQ(r.err, without_prompts(kPagedHelp)) << arg;
  }
}

TEST(RunLog, NoGameRunWritesHeaderAndTimings) {
  e2e::TempDir dir;
  RunResult r = run_in(dir, {"--nogame", "--log", "x.log"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  // rfind() with position 0 can match at index 0 alone, so a result of 0 means "starts with". The
  // tests below use this form for the beginnings of logs and outputs.
  EXPECT_EQ(r.out.rfind(kVersionLine, 0), 0u);
  std::string log = e2e::read_file(dir.file("x.log"));
  // The log repeats the command line as given, program name first. A test that changes its
  // arguments has to change this text with them.
  EXPECT_EQ(log.rfind("Ulvas v 79 Log\n\n ulvas --nogame --log x.log\n", 0), 0u) << log;
  // The pattern stops behind TOTAL, so the measured time itself is not compared.
  size_t timings = log.find("\n\t\tUlvas Timings\nTOTAL ");
  ASSERT_NE(timings, std::string::npos) << log;
  // The report is the last thing in the log.
  EXPECT_EQ(log.back(), '\n');
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

TEST(RunLog, SecondLogOptionTakesOverTheLog) {
  e2e::TempDir dir;
  RunResult r = run_in(dir, {"--log", "a.log", "--nogame", "--log", "b.log"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // Both files begin with the same header, the full command line, so a.log names b.log as well.
  // What tells them apart is the end: the timings are written when the run finishes, and by then
  // the second option has replaced the first log.
  std::string header = "Ulvas v 79 Log\n\n ulvas --log a.log --nogame --log b.log\n";
  std::string a = e2e::read_file(dir.file("a.log"));
  std::string b = e2e::read_file(dir.file("b.log"));
  EXPECT_EQ(a.rfind(header, 0), 0u) << a;
  EXPECT_EQ(b.rfind(header, 0), 0u) << b;
  EXPECT_EQ(a.find("Ulvas Timings"), std::string::npos) << a;
  EXPECT_NE(b.find("\n\t\tUlvas Timings\n"), std::string::npos) << b;
}

TEST(AutoSetup, SetupNameOpensItsLogAndPausesAtExit) {
  e2e::TempDir dir;
  // The program is started through a link, so that both the executable's path and the name it is
  // given say Setup-Foo. The log's name is that name without its directory, in capitals, with
  // .DEBUG added.
  std::string link = e2e::make_symlink(e2e::ulvas_binary(), dir.path(), "Setup-Foo");
  RunOptions options;
  options.working_dir = dir.path();
  options.executable = link;
  options.program_name = "./Setup-Foo";
  options.args = {"--nogame"};
  options.env = {{"TERM", "xterm"}};
  // The single newline answers the pause at the end. The directory holds no mod for this name; the
  // run ends with 3 and is still expected to reach the pause and to finish its log.
  options.input = "\n";
  RunResult r = e2e::run_ulvas(options);
  EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
  EXPECT_EQ(r.out.rfind("[./Setup-Foo] Ulvas version 79\n", 0), 0u) << r.out;
  const std::string pause = "\nPress ENTER to exit.\n";
  // Has to be an ASSERT: with a shorter output the subtraction below would wrap around to a huge
  // position and substr() would throw. The other comparisons of an output's tail are guarded in
  // the same way.
  ASSERT_GE(r.out.size(), pause.size());
  EXPECT_EQ(r.out.substr(r.out.size() - pause.size()), pause) << r.out;
  // Stops the test here when the log was not made, since the checks after it read the file.
  ASSERT_TRUE(e2e::file_exists(dir.file("SETUP-FOO.DEBUG")));
  std::string log = e2e::read_file(dir.file("SETUP-FOO.DEBUG"));
  EXPECT_EQ(log.rfind("Ulvas v 79 Log\n\n ./Setup-Foo --nogame\n", 0), 0u) << log;
  EXPECT_NE(log.find("\n\t\tUlvas Timings\n"), std::string::npos) << log;
}

TEST(AutoSetup, SetupNameWithoutArgumentsDoesNotShowUsage) {
  e2e::TempDir dir;
  RunOptions options;
  options.working_dir = dir.path();
  // A Windows path with a lower-case name: the directory is cut at the backslash, .exe is dropped
  // and the rest put in capitals, which gives SETUP-BAR.DEBUG. No arguments are set; under the
  // name ulvas that would print the usage and exit with 1.
  options.program_name = "C:\\Games\\setup-bar.exe";
  options.env = {{"TERM", "xterm"}};
  RunResult r = e2e::run_ulvas(options);  // no input: the pause meets the end of input
  EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(e2e::file_exists(dir.file("SETUP-BAR.DEBUG")));
  EXPECT_NE(r.out.find("\nPress ENTER to exit.\n"), std::string::npos) << r.out;
}

TEST(StringTableOutput, UnwritableTargetEndsTheRunWithTheLongMessage) {
  e2e::TempDir dir;
  e2e::write_file(dir.file("sub/keep"), "x");  // a directory of more than 0 bytes
  RunResult r = run_in(dir, {"--nogame", "--tlkout", "sub"});
  EXPECT_EQ(r.exit_code, 3);
  // Just the end of the output is compared. The pause is part of it although the program runs
  // under its plain name, unlike the failed --textout further down, whose whole output ends with
  // the error line.
  std::string expected_tail =
      "[sub] claims to be writeable.\n"
      "\nERROR: The file [sub] cannot be written to.\n"
      "Perhaps it is in use by another process (close ShadowKeeper, all Infinity\n"
      "Engine games and editors, etc.). It may also be naturally read-only: use\n"
      "Windows Explorer and right-click on the file to pull up its properties.\n"
      "Make sure that the \"read-only\" box is NOT checked. Please fix this\n"
      "problem and try again.\n"
      "\nERROR: Failure(\"sub is a not a regular file\")\n"
      "\nPress ENTER to exit.\n";
  ASSERT_GE(r.out.size(), expected_tail.size()) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - expected_tail.size()), expected_tail) << r.out;
}

TEST(StringTableOutput, UnmodifiedTableIsNotWritten) {
  e2e::TempDir dir;
  RunResult r = run_in(dir, {"--nogame", "--tlkout", "new.tlk"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // No string was added in this run, so there is nothing to save and the file is not created.
  // NewStringsAreNumberedAfterTheGamesOwn below covers the other case, in which one new string
  // makes the table appear.
  EXPECT_FALSE(e2e::file_exists(dir.file("new.tlk")));
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
}

TEST(TextOutput, TextoutAndTextappCreateTheirFiles) {
  e2e::TempDir dir;
  e2e::write_file(dir.file("more.txt"), "kept\n");
  RunResult r = run_in(dir, {"--nogame", "--textout", "out.txt", "--textapp", "more.txt"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // Nothing in this run produces tool output: --textout leaves an empty file behind, and --textapp
  // must leave the contents it found as they were.
  EXPECT_EQ(e2e::read_file(dir.file("out.txt")), "");
  EXPECT_EQ(e2e::read_file(dir.file("more.txt")), "kept\n");
}

// The later of --textout and --textapp takes the tool output: appended to
// more.txt, while out.txt stays created and empty.
TEST(TextOutput, LaterTextOutputTakesTheToolOutput) {
  e2e::TempDir dir;
  testing::GameBuilder game(dir.path());
  // This resource gives --list-files a line to print, SW1H01.ITM, by which the test sees where the
  // output went.
  game.add_resource("SW1H01", "ITM", "sword");
  game.add_string("Hello");
  game.write();
  e2e::write_file(dir.file("more.txt"), "kept\n");
  // Starts with contents so that the empty file expected below proves that --textout cut it back,
  // even though it lost the output to the later option.
  e2e::write_file(dir.file("out.txt"), "old contents\n");
  RunResult r = run_in(
      dir, {"--game", ".", "--textout", "out.txt", "--textapp", "more.txt", "--list-files"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("SW1H01.ITM"), std::string::npos) << r.out;
  EXPECT_EQ(e2e::read_file(dir.file("out.txt")), "");
  EXPECT_EQ(e2e::read_file(dir.file("more.txt")), "kept\nSW1H01.ITM\n");
}

TEST(TextOutput, UnopenableTextoutEndsTheRunThroughTheEndSequence) {
  e2e::TempDir dir;
  // The parent directories do not exist, so the file cannot be created. The equality below covers
  // the whole of standard output: the version line and the error, without a pause.
  RunResult r = run_in(dir, {"--textout", "missing/dir/out.txt", "--nogame"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kVersionLine +
                       "\nERROR: Sys_error(\"missing/dir/out.txt: No such file or directory\")\n");
}


// A game of two strings in `dir`.
void write_small_game(const std::string& dir) {
  // The strings get the numbers 0 and 1 in the order they are added. The tests below rely on this:
  // they name the strings as #0 and #1 and expect a new one to become 2.
  testing::GameBuilder game(dir);
  game.add_string("First");
  game.add_string("Second");
  game.write();
}

// The count is the 32-bit integer at byte 10 of the table.
int32_t tlk_entry_count(const std::string& tlk) { return read_i32_at(tlk, 10); }

TEST(GameRun, NewStringsAreNumberedAfterTheGamesOwn) {
  e2e::TempDir dir;
  write_small_game(dir.path());
  e2e::write_file(dir.file("new.d"),
                  "BEGIN newdlg\nIF ~~ THEN BEGIN a SAY ~Brand new~ IF ~~ THEN EXIT END\n");
  // Written for the sake of its directory, which --out needs. The other .keep files in these tests
  // serve the same purpose.
  e2e::write_file(dir.file("out/.keep"), "");
  RunResult r = run_in(dir, {"--game", ".", "--out", "out", "new.d", "--tlkout", "new.tlk"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
  std::string dlg = e2e::read_file(dir.file("out/NEWDLG.DLG"));
  // The first state's text is the first new string: number 2.
  EXPECT_EQ(read_i32_at(dlg, read_i32_at(dlg, 12)), 2);
  EXPECT_EQ(tlk_entry_count(e2e::read_file(dir.file("new.tlk"))), 3);
  // The game's own table is untouched.
  EXPECT_EQ(tlk_entry_count(e2e::read_file(dir.file("DIALOG.TLK"))), 2);
}

// --backup keeps the old contents of the files the run writes over until
// the record is closed: a compiled dialogue is kept, the string table saved
// after the close is not.
TEST(GameRun, BackupOptionKeepsWhatTheRunOverwrites) {
  e2e::TempDir dir;
  write_small_game(dir.path());
  e2e::write_file(dir.file("new.d"),
                  "BEGIN newdlg\nIF ~~ THEN BEGIN a SAY ~Brand new~ IF ~~ THEN EXIT END\n");
  // Both targets exist beforehand with contents that can be recognised, so the run overwrites both
  // of them. That the backup directory ends up with just one of the two is then a matter of when
  // they are written.
  e2e::write_file(dir.file("out/NEWDLG.DLG"), "old dialogue");
  e2e::write_file(dir.file("new.tlk"), "old table");
  e2e::write_file(dir.file("bak/.keep"), "");
  RunResult r = run_in(dir, {"--game", ".", "--backup", "bak", "--out", "out", "new.d",
                             "--tlkout", "new.tlk"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
  EXPECT_EQ(e2e::read_file(dir.file("bak/NEWDLG.DLG")), "old dialogue");
  EXPECT_FALSE(e2e::file_exists(dir.file("bak/new.tlk")));
  EXPECT_EQ(tlk_entry_count(e2e::read_file(dir.file("new.tlk"))), 3);
  // Without this the backup could be right while the dialogue had not been compiled at all.
  EXPECT_NE(e2e::read_file(dir.file("out/NEWDLG.DLG")), "old dialogue");
}

// DLG inputs are converted newest first, while --dout names are taken in
// command-line order: B goes to X.D and A to Y.D.
TEST(GameRun, DialogueInputsTakeOutputNamesInCommandLineOrder) {
  e2e::TempDir dir;
  write_small_game(dir.path());
  // The texts are given by number, so compiling them adds no string to the game and needs no
  // --tlkout. The two dialogues differ in name and text, which lets the output files be told
  // apart.
  e2e::write_file(dir.file("two.d"),
                  "BEGIN dlga\nIF ~~ THEN BEGIN s SAY #0 IF ~~ THEN EXIT END\n"
                  "BEGIN dlgb\nIF ~~ THEN BEGIN s SAY #1 IF ~~ THEN EXIT END\n");
  // The first run compiles into override, where the second one finds the dialogues as resources of
  // the game.
  e2e::write_file(dir.file("override/.keep"), "");
  RunResult made = run_in(dir, {"--game", ".", "--out", "override", "two.d"});
  // The second run has no input without this file, so the test stops here with the output of the
  // first.
  ASSERT_TRUE(e2e::file_exists(dir.file("override/DLGB.DLG"))) << made.out;
  RunResult r = run_in(dir, {"--game", ".", "dlga.dlg", "dlgb.dlg", "--dout", "X.D", "--dout",
                             "Y.D", "--noheader"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
  std::string x = e2e::read_file(dir.file("X.D"));
  std::string y = e2e::read_file(dir.file("Y.D"));
  EXPECT_NE(x.find("BEGIN ~DLGB~"), std::string::npos) << x;
  EXPECT_NE(y.find("BEGIN ~DLGA~"), std::string::npos) << y;
  // A name given with --dout replaces the default one, so no file named after the dialogue may
  // appear beside Y.D.
  EXPECT_FALSE(e2e::file_exists(dir.file("DLGA.D")));
}

TEST(GameRun, StringsAreShownNewestFirst) {
  e2e::TempDir dir;
  write_small_game(dir.path());
  // String 1 is asked for first and string 0 last. Newest first puts "First" ahead of "Second";
  // command-line order would print them the other way round. The form 0x0 also shows that the
  // option takes hexadecimal numbers.
  RunResult r = run_in(dir, {"--game", ".", "--string", "1", "--string", "0x0"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  size_t first = r.out.find("First");
  size_t second = r.out.find("Second");
  ASSERT_NE(first, std::string::npos) << r.out;
  ASSERT_NE(second, std::string::npos) << r.out;
  EXPECT_LT(first, second) << r.out;
}

TEST(GameRun, MissingGameEndsTheRunThroughTheEndSequence) {
  e2e::TempDir dir;
  // Neither --nogame nor --game is given, and the directory has no CHITIN.KEY, so loading the game
  // fails.
  RunResult r = run_in(dir, {"--log", "l.log", "--string", "1"});
  EXPECT_EQ(r.exit_code, 3);
  const std::string tail =
      "\nERROR: Failure(\"Unable to find CHITIN.KEY: run me in your main BGII directory\")\n";
  ASSERT_GE(r.out.size(), tail.size()) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
  // The timings are written for a failed run as well, since the failure passes through the same
  // end sequence.
  EXPECT_NE(e2e::read_file(dir.file("l.log")).find("\n\t\tUlvas Timings\n"), std::string::npos);
}

TEST(GameRun, ParseErrorInADInputSkipsTheLaterPhases) {
  e2e::TempDir dir;
  write_small_game(dir.path());
  // The file ends where the text of SAY should follow. The mod beside it is well formed, so an
  // effect it fails to have comes from the error in the D file.
  e2e::write_file(dir.file("bad.d"), "BEGIN x\nIF ~~ THEN BEGIN a SAY\n");
  e2e::write_file(dir.file("mod.tp2"), "BACKUP ~bak~\nAUTHOR ~me~\nBEGIN ~Comp~\n");
  e2e::write_file(dir.file("bak/.keep"), "");
  // The mod is named before the D file, yet it must not be installed: the order of the phases
  // decides, not the order of the arguments.
  RunResult r = run_in(dir, {"--game", ".", "mod.tp2", "bad.d", "--tlkout", "new.tlk", "--yes"});
  EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
  EXPECT_NE(r.out.find("PARSE ERROR"), std::string::npos) << r.out;
  const std::string tail =
      "ERROR: problem parsing D file [bad.d]: Parsing.Parse_error\n"
      "\nERROR: Parsing.Parse_error\n";
  ASSERT_GE(r.out.size(), tail.size()) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
  // Neither the string table nor the record of installed components may exist, which shows that
  // both later phases were left out.
  EXPECT_FALSE(e2e::file_exists(dir.file("new.tlk")));
  EXPECT_FALSE(e2e::file_exists(dir.file("Ulvas.log")));
}

// A LEXER ERROR report goes to the console only; a PARSE ERROR report, like
// the messages after it, to the console and the run log.
TEST(GameRun, ScriptErrorReportsTakeTheirOwnRoutes) {
  struct Case {
    const char* text;
    std::string report;
    bool in_log;
  };
  const Case cases[] = {
      {"BEGIN x\nIF ~~ THEN BEGIN a SAY ~t~ IF ~~ THEN GOTO b;c END\n",
       "[e.d] LEXER ERROR at line 2 column 44-44\nNear Text: ;\n\tinvalid character [;]\n", false},
      {"BEGIN x 12abc\n", "[e.d] PARSE ERROR at line 1 column 8-12\nNear Text: 12abc\n\tNot An Integer\n",
       true},
  };
  for (const Case& c : cases) {
    // A new directory per case, so that e.log holds the report of this case alone.
    e2e::TempDir dir;
    e2e::write_file(dir.file("e.d"), c.text);
    RunResult r = run_in(dir, {"--nogame", "--log", "e.log", "e.d"});
    EXPECT_EQ(r.exit_code, 3) << r.out;
    const std::string after =
        "ERROR: problem parsing D file [e.d]: Parsing.Parse_error\n"
        "\nERROR: Parsing.Parse_error\n";
    EXPECT_EQ(r.out, kVersionLine + c.report + after);
    std::string log = e2e::read_file(dir.file("e.log"));
    // Compares found with expected, so a lexer report that turned up in the log would fail just as
    // a missing parser report would.
    EXPECT_EQ(log.find(c.report) != std::string::npos, c.in_log) << log;
    EXPECT_NE(log.find(after), std::string::npos) << log;
  }
}

TEST(AutoSetup, RunsTheModNamedAfterTheProgramAndWritesTheTableBack) {
  e2e::TempDir dir;
  write_small_game(dir.path());
  e2e::write_file(dir.file("FOO.TP2"),
                  "BACKUP ~foo/backup~\nAUTHOR ~me~\n"
                  "BEGIN ~Foo component~\n"
                  "COMPILE ~foo/foo.d~\n"
                  "AT_EXIT ~echo one>>order.txt~\n"
                  "AT_EXIT ~echo two>>order.txt~\n");
  e2e::write_file(dir.file("foo/foo.d"),
                  "BEGIN foodlg\nIF ~~ THEN BEGIN a SAY ~Text of the mod~ IF ~~ THEN EXIT END\n");
  e2e::write_file(dir.file("foo/backup/.keep"), "");
  e2e::write_file(dir.file("override/.keep"), "");
  RunOptions options;
  options.working_dir = dir.path();
  // The mod's name comes from the program's: without the set-up prefix and .exe it is Foo, and the
  // file FOO.TP2 is taken without being named as an argument.
  options.program_name = "Setup-Foo.exe";
  options.env = {{"TERM", "xterm"}};
  // The "y" accepts the component, and the empty line after it answers the pause at the end.
  options.input = "y\n\n";
  RunResult r = e2e::run_ulvas(options);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("SUCCESSFULLY INSTALLED [Foo component]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nPress ENTER to exit.\n"), std::string::npos) << r.out;
  EXPECT_TRUE(e2e::file_exists(dir.file("Ulvas.log")));
  EXPECT_TRUE(e2e::file_exists(dir.file("override/FOODLG.DLG")));
  // The new string went into the game's own table (the set-up's output).
  EXPECT_EQ(tlk_entry_count(e2e::read_file(dir.file("DIALOG.TLK"))), 3);
  // Exit commands run newest first, after the pause.
  EXPECT_EQ(e2e::read_file(dir.file("order.txt")), "two\none\n");
  std::string log = e2e::read_file(dir.file("SETUP-FOO.DEBUG"));
  size_t two = log.find("Executing: [echo two>>order.txt]\n");
  size_t one = log.find("Executing: [echo one>>order.txt]\n");
  EXPECT_NE(two, std::string::npos) << log;
  EXPECT_NE(one, std::string::npos) << log;
  EXPECT_LT(two, one);
  // The timings are already in the log when the commands start, so here the report is not the last
  // thing in it.
  EXPECT_LT(log.find("\n\t\tUlvas Timings\n"), two);
}

TEST(ExitCommandRun, PathsInCommandsReachTheShellWithSlashes) {
  e2e::TempDir dir;
  write_small_game(dir.path());
  // The command is logged in its original form; the shell gets the path
  // separators it understands, so the file lands in sub/.
  e2e::write_file(dir.file("mod.tp2"),
                  "BACKUP ~bak~\nAUTHOR ~me~\nBEGIN ~Comp~\n"
                  "AT_EXIT ~echo done>sub/x.txt~\n");
  e2e::write_file(dir.file("bak/.keep"), "");
  // The redirection in the command creates the file but not its directory, so sub has to exist
  // before the run.
  e2e::write_file(dir.file("sub/.keep"), "");
  RunResult r = run_in(dir, {"--game", ".", "mod.tp2", "--yes"}, {{"TERM", "xterm"}}, "\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Executing: [echo done>sub/x.txt]\n"), std::string::npos) << r.out;
  // Finding the file under sub/ proves that the shell read the slash as a path separator, and its
  // contents that the command really ran.
  EXPECT_EQ(e2e::read_file(dir.file("sub/x.txt")), "done\n");
}

}  // namespace
}  // namespace ulvas
