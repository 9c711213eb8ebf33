/*
 * Runs whole TP2 scripts through the driver against files on disk and checks what the user would
 * see: the questions and messages in the run log, the entries of Ulvas.log and the files in
 * override. A test writes a script, calls run() with the console answers, then compares the
 * results. Later calls in a test build on earlier ones, because the installed state is read back
 * from Ulvas.log at the start of run(). The second fixture adds four mods that change one table,
 * for the cases where removing an old component disturbs newer ones.
 */
#include "install/tp.h"

#include <gtest/gtest.h>

#include "base/disk_real.h"
#include "install/tp_test_support.h"

namespace ulvas {
namespace {

// The disk the calls of these tests go through.
RealDisk real_disk;

using testing::exists;
using testing::InstallFixture;
using testing::read_file_or_empty;
using testing::ScopedConsoleInput;
using testing::write_file_in;

// Counts occurrences that do not overlap, since the search resumes after the whole piece: "aa" is
// counted once in "aaa". The piece must not be empty, or the search would never advance.
size_t count_of(std::string_view text, std::string_view piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string_view::npos;
       at = text.find(piece, at + piece.size())) {
    ++count;
  }
  return count;
}

// Gives the opening that a script needs in order to parse; RunTp2InputReportsAFileThatDoesNotParse
// leaves out the AUTHOR part to get a parse error. The address given here is the one the failure
// message is expected to name.
std::string header(const std::string& backup) {
  return "BACKUP ~" + backup + "~\nAUTHOR ~author@example.com~\n";
}

// Sets up a game with two kinds of file that a component can change: SWORD.ITM, which is a game
// resource with no file in override, and OLD.ITM, which is already an override file. Undoing a
// change must therefore delete the first from override but put the old bytes back into the second.
class DriverTest : public ::testing::Test {
 protected:
  DriverTest() {
    fixture_.builder().add_resource("SWORD", "ITM", "sword bytes");
    fixture_.builder().add_override("OLD.ITM", "old override item");
    fixture_.load();
    for (const char* dir : {"mod", "mod/backup", "other", "other/backup"}) {
      make_directory(dir, 0777);
    }
    write_file_in(".", "mod/new.itm", "new item");
    write_file_in(".", "mod/patched.itm", "patched item");
    forget_directory_listings();
  }

  // One pass of the front end over a TP2 file: the log is read, the file
  // parsed and run with the answers of `input`.
  InstallOutcome run(const std::string& tp2, const std::string& input, InstallFlags flags = {}) {
    // Reading the log from disk again lets this pass know the components that earlier passes
    // installed, as a fresh start of the program would.
    read_install_log(real_disk, fixture_.installer().log);
    // The answers are used up line by line across all questions of the pass. When they run out,
    // the driver meets the end of input, which several tests rely on.
    ScopedConsoleInput console(input);
    Tp2File tp = testing::parse_tp2_for_test(tp2);
    return run_tp2_file(fixture_.game(), fixture_.installer(),
                        testing::test_callbacks(fixture_.compiler()), flags, tp2, tp);
  }

  std::string log_file() { return read_file_or_empty("Ulvas.log"); }
  // Returns the log without its three heading lines. When the log does not exist, find gives npos
  // and adding 1 wraps it to 0, so the result is an empty string, the same as for a log with no
  // entries. Tests that care about the difference check for the file itself.
  std::string entries() {
    std::string log = log_file();
    size_t at = 0;
    for (int i = 0; i < 3; ++i) at = log.find('\n', at) + 1;
    return log.substr(at);
  }

  InstallFixture fixture_;
};

TEST_F(DriverTest, LanguageMenuRepeatsUntilAValidChoiceUnlessTheOptionAnswersIt) {
  write_file_in(".", "mod/first.tra", "@1 = ~Un~");
  write_file_in(".", "mod/second.tra", "@1 = ~Deux~");
  write_file_in(".", "mod/lang.tp2",
                header("mod/backup") +
                    "LANGUAGE ~First~ ~first~ ~mod/first.tra~\n"
                    "LANGUAGE ~Second~ ~second~ ~mod/second.tra~\n"
                    "LANGUAGE ~Third~ ~third~\n"
                    "BEGIN @1\n");
  fixture_.new_log();
  // The 7 is out of range and x is no number, so the menu is shown three times before 1 picks the
  // second language. The N then answers the component question, whose name, Deux, comes from that
  // language's TRA file.
  run("mod/lang.tp2", "7\nx\n1\nN\n");
  std::string log = fixture_.new_log();
  EXPECT_EQ(count_of(log, "\nChoose your language:\n 0 [First]\n 1 [Second]\n 2 [Third]\n"), 3u);
  EXPECT_NE(log.find("Using Language [Second]\n"), std::string::npos);
  EXPECT_NE(log.find("[Second] has 1 top-level TRA files\n"), std::string::npos);
  EXPECT_NE(log.find("\nSkipping [Deux]\n"), std::string::npos);

  // --language answers the question; a number the file has no language for
  // installs nothing.
  run("mod/lang.tp2", "N\n", InstallFlags{.language = 1});
  log = fixture_.new_log();
  EXPECT_EQ(log.find("Choose your language"), std::string::npos);
  EXPECT_NE(log.find("Using Language [Second]\n"), std::string::npos);
  EXPECT_NE(log.find("\nSkipping [Deux]\n"), std::string::npos);
  try {
    // With three languages the highest number is 2, so 3 is the first value out of range. The Y is
    // there to show that nothing is installed even with a willing answer waiting.
    run("mod/lang.tp2", "Y\n", InstallFlags{.language = 3});
    ADD_FAILURE() << "expected --language 3 to fail";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.text(), "Failure(\"--language 3: [mod/lang.tp2] has languages 0 to 2\")");
  }
  EXPECT_EQ(entries(), "");
}

TEST_F(DriverTest, SingleLanguageIsTakenWithoutAQuestion) {
  write_file_in(".", "mod/only.tra", "@1 = ~Alone~");
  write_file_in(".", "mod/one.tp2",
                header("mod/backup") + "LANGUAGE ~Only~ ~only~ ~mod/only.tra~\nBEGIN @1\n"
                                       "COPY ~mod/new.itm~ ~override~\n");
  fixture_.new_log();
  // The one line of input must reach the component question; a language question would have
  // swallowed it.
  run("mod/one.tp2", "y\n");
  std::string log = fixture_.new_log();
  EXPECT_EQ(log.find("Choose your language"), std::string::npos);
  EXPECT_NE(log.find("Using Language [Only]\n"), std::string::npos);
  EXPECT_NE(log.find("\nInstall Package [Alone]\n[Y]es or [N]o? "), std::string::npos);
  EXPECT_EQ(entries(), "~mod/one.tp2~ #0 #0\n");
}

// The 9 is refused, so the menu is due again with no input left. The exception passes out of the
// driver as a type of its own, and no log file is written, unlike when the input ends at a
// component question.
TEST_F(DriverTest, EndOfInputDuringTheLanguageChoiceEndsTheRun) {
  write_file_in(".", "mod/lang.tp2",
                header("mod/backup") + "LANGUAGE ~A~ ~a~\nLANGUAGE ~B~ ~b~\nBEGIN ~x~\n");
  try {
    run("mod/lang.tp2", "9\n");
    ADD_FAILURE() << "expected the end of input to pass on";
  } catch (const UnansweredLanguageQuestion& failure) {
    EXPECT_EQ(failure.text(),
              "Failure(\"the console input has ended at the language question of "
              "[mod/lang.tp2]: nothing was installed (give the language with --language N)\")");
  }
  EXPECT_FALSE(exists("Ulvas.log"));
}

TEST_F(DriverTest, AnswersAreUpperCasedAndOthersAskAgain) {
  write_file_in(".", "mod/mod.tp2",
                header("mod/backup") +
                    "BEGIN ~Item~\nCOPY ~mod/new.itm~ ~override~\n"
                    "BEGIN ~Not installed~\nCOPY ~mod/patched.itm~ ~override~\n"
                    "BEGIN ~Reinstall means install~\nCOPY ~mod/patched.itm~ ~override/r.itm~\n");
  fixture_.new_log();
  // The first component takes three of these lines: the empty one and " y" are both refused, the
  // latter because the leading space is not trimmed, and "y" is accepted. The second component
  // gets n. The third gets R, which for a component not yet installed means a plain install with
  // no removal before it.
  run("mod/mod.tp2", "\n y\ny\nn\nR\n");
  std::string log = fixture_.new_log();
  EXPECT_EQ(count_of(log, "\nInstall Package [Item]\n[Y]es or [N]o? "), 3u);
  EXPECT_NE(log.find("\nInstalling [Item]\n"), std::string::npos);
  EXPECT_NE(log.find("\nSkipping [Not installed]\n"), std::string::npos);
  EXPECT_NE(log.find("\nInstalling [Reinstall means install]\n"), std::string::npos);
  EXPECT_EQ(log.find("Removing old installation"), std::string::npos);
  EXPECT_EQ(read_file_or_empty("override/new.itm"), "new item");
  EXPECT_EQ(read_file_or_empty("override/r.itm"), "patched item");
  EXPECT_FALSE(exists("override/patched.itm"));
  // Skipped components keep their numbers, so the third is logged as #2.
  EXPECT_EQ(entries(), "~mod/mod.tp2~ #0 #0\n~mod/mod.tp2~ #0 #2\n");
  ASSERT_EQ(fixture_.installer().summary.size(), 2u);
  // The summary has the newest message first.
  EXPECT_EQ(fixture_.installer().summary[0], "\nSUCCESSFULLY INSTALLED [Reinstall means install]\n");
  EXPECT_EQ(fixture_.installer().summary[1], "\nSUCCESSFULLY INSTALLED [Item]\n");
}

// The input "maybe" is refused and "y" installs One, so the input ends at the question for Two.
TEST_F(DriverTest, EndOfInputSkipsTheRemainingComponentsAndStillWritesTheLog) {
  write_file_in(".", "mod/mod.tp2",
                header("mod/backup") + "BEGIN ~One~\nCOPY ~mod/new.itm~ ~override~\n"
                                       "BEGIN ~Two~\nBEGIN ~Three~\n");
  fixture_.new_log();
  // Once the log is written, the unanswered question fails the run.
  EXPECT_THROW(run("mod/mod.tp2", "maybe\ny\n"), UnansweredComponentQuestion);
  std::string log = fixture_.new_log();
  EXPECT_NE(log.find("\nInstalling [One]\n"), std::string::npos);
  EXPECT_NE(log.find("WARNING: the console input has ended"), std::string::npos);
  EXPECT_NE(log.find("\nSkipping [Two]\n"), std::string::npos);
  EXPECT_NE(log.find("\nSkipping [Three]\n"), std::string::npos);
  // Two questions for One and one for Two: after the input has ended, Three is skipped without
  // being asked about.
  EXPECT_EQ(count_of(log, "[Y]es or [N]o? "), 3u);
  EXPECT_EQ(entries(), "~mod/mod.tp2~ #0 #0\n");
}

TEST_F(DriverTest, FailedComponentIsRolledBackAndAskedAgain) {
  // Before it fails, the component adds a new file, overwrites an existing override file and
  // writes a patched copy of a game resource, so the rollback has each of these to undo.
  write_file_in(".", "mod/mod.tp2",
                header("mod/backup") +
                    "BEGIN ~Broken~\n"
                    "COPY ~mod/new.itm~ ~override~\n"
                    "COPY ~mod/patched.itm~ ~override/OLD.ITM~\n"
                    "COPY_EXISTING ~SWORD.ITM~ ~override~ WRITE_ASCII 0 ~SW~\n"
                    "FAIL ~It broke~\n");
  fixture_.new_log();
  // Skipped after its failure, the component counts as failed.
  EXPECT_EQ(run("mod/mod.tp2", "y\nn\n").failed_components, 1);
  std::string log = fixture_.new_log();
  EXPECT_NE(log.find("\nERROR Installing [Broken], rolling back to previous state\n"),
            std::string::npos);
  EXPECT_NE(log.find("ERROR: Failure(\"It broke\")\n"), std::string::npos);
  EXPECT_NE(log.find("PLEASE email the file run.log to author@example.com\n"),
            std::string::npos);
  EXPECT_EQ(count_of(log, "\nInstall Package [Broken]\n"), 2u);
  EXPECT_NE(log.find("\nSkipping [Broken]\n"), std::string::npos);
  // Every file the component wrote is as before.
  EXPECT_FALSE(exists("override/new.itm"));
  // The game resource had no override file before, so the copy has to be deleted rather than
  // restored.
  EXPECT_FALSE(exists("override/SWORD.ITM"));
  EXPECT_EQ(read_file_or_empty("override/OLD.ITM"), "old override item");
  // The component's uninstall record goes too, so no later run can take it for installed.
  EXPECT_FALSE(exists("mod/backup/0/UNINSTALL.0"));
  EXPECT_EQ(entries(), "");
  EXPECT_TRUE(fixture_.installer().summary.empty());
}

// A failure put right by the next attempt leaves nothing to report.
TEST_F(DriverTest, ComponentThatWorksOnTheSecondAttemptDoesNotCountAsFailed) {
  // COMPILE hands its file to the load_d_file callback, so replacing that callback lets the test
  // fail the first attempt and pass the second without changing the script. This needs its own
  // callbacks, which is why the steps of run() are repeated here.
  write_file_in(".", "mod/mod.tp2", header("mod/backup") + "BEGIN ~Flaky~\nCOMPILE ~mod/x.d~\n");
  read_install_log(real_disk, fixture_.installer().log);
  Tp2File tp = testing::parse_tp2_for_test("mod/mod.tp2");
  TpCallbacks callbacks = testing::test_callbacks(fixture_.compiler());
  int calls = 0;
  callbacks.load_d_file = [&calls](const std::string&) {
    if (++calls == 1) fail("not yet");
  };
  // One y for each attempt, since the question returns after the failure.
  ScopedConsoleInput console("y\ny\n");
  InstallOutcome outcome = run_tp2_file(fixture_.game(), fixture_.installer(), callbacks, {}, "mod/mod.tp2", tp);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(outcome.failed_components, 0);
  EXPECT_EQ(entries(), "~mod/mod.tp2~ #0 #0\n");
}

TEST_F(DriverTest, YesFlagSkipsAFailedComponentAndGoesOn) {
  write_file_in(".", "mod/mod.tp2",
                header("mod/backup") + "BEGIN ~Broken~\nCOPY ~mod/new.itm~ ~override~\n"
                                       "FAIL ~no~\n"
                                       "BEGIN ~Fine~\nCOPY ~mod/patched.itm~ ~override~\n");
  fixture_.new_log();
  // The input is empty on purpose: with the yes flag no question may be asked, and a failed
  // component is skipped after one attempt instead of being offered again.
  EXPECT_EQ(run("mod/mod.tp2", "", InstallFlags{.yes = true}).failed_components, 1);
  std::string log = fixture_.new_log();
  EXPECT_EQ(log.find("[Y]es or [N]o?"), std::string::npos);
  EXPECT_NE(log.find("Automatically Skipping [Broken] because of error.\n"), std::string::npos);
  EXPECT_EQ(count_of(log, "\nInstalling [Broken]\n"), 1u);
  EXPECT_FALSE(exists("override/new.itm"));
  EXPECT_EQ(read_file_or_empty("override/patched.itm"), "patched item");
  EXPECT_EQ(entries(), "~mod/mod.tp2~ #0 #1\n");
}

// The flag removes One without a question. Two is not installed, so its question is still printed,
// but it is skipped with no input given, and the run ends without the exception that the end of
// input raises in an ordinary pass.
TEST_F(DriverTest, UninstallFlagRemovesInstalledComponentsWithoutQuestions) {
  write_file_in(".", "mod/mod.tp2",
                header("mod/backup") + "BEGIN ~One~\nCOPY ~mod/new.itm~ ~override~\n"
                                       "BEGIN ~Two~\nCOPY ~mod/patched.itm~ ~override~\n");
  run("mod/mod.tp2", "y\nn\n");
  ASSERT_EQ(entries(), "~mod/mod.tp2~ #0 #0\n");
  fixture_.new_log();
  run("mod/mod.tp2", "", InstallFlags{.uninstall = true});
  std::string log = fixture_.new_log();
  EXPECT_EQ(log.find("[R]e-Install"), std::string::npos);
  EXPECT_NE(log.find("\nRemoving [One]\n"), std::string::npos);
  EXPECT_NE(log.find("\n\nSUCCESSFULLY REMOVED [One]\n\n"), std::string::npos);
  EXPECT_NE(log.find("\nInstall Package [Two]\n[Y]es or [N]o? "), std::string::npos);
  EXPECT_NE(log.find("\nSkipping [Two]\n"), std::string::npos);
  EXPECT_FALSE(exists("override/new.itm"));
  EXPECT_EQ(entries(), "");
}

TEST_F(DriverTest, UninstallFlagDoesNotRepeatAFailingRemoval) {
  write_file_in(".", "mod/mod.tp2", header("mod/backup") + "BEGIN ~One~\n");
  run("mod/mod.tp2", "y\n");
  ASSERT_EQ(entries(), "~mod/mod.tp2~ #0 #0\n");
  read_install_log(real_disk, fixture_.installer().log);
  Tp2File tp = testing::parse_tp2_for_test("mod/mod.tp2");
  TpCallbacks callbacks = testing::test_callbacks(fixture_.compiler());
  // The removal needs the TP2 file parsed again through this callback, so making it throw is
  // enough to make the removal fail.
  callbacks.parse_tp2_file = [](const std::string&) -> Tp2File { fail("unreadable"); };
  fixture_.new_log();
  InstallOutcome outcome = run_tp2_file(fixture_.game(), fixture_.installer(), callbacks,
                                        InstallFlags{.uninstall = true}, "mod/mod.tp2", tp);
  EXPECT_EQ(outcome.failed_components, 1);
  std::string log = fixture_.new_log();
  // The flag would give the same answer to a repeated question, so a second attempt could only
  // fail again. The entry stays in the log because the component is still installed.
  EXPECT_EQ(count_of(log, "\nRemoving [One]\n"), 1u);
  EXPECT_NE(log.find("ERROR: Failure(\"uninstallation error\")\n"), std::string::npos);
  EXPECT_NE(log.find("Automatically Skipping [One] because of error.\n"), std::string::npos);
  EXPECT_EQ(entries(), "~mod/mod.tp2~ #0 #0\n");
}

TEST_F(DriverTest, ReinstallRemovesTheOldInstallationFirst) {
  write_file_in(".", "mod/mod.tp2",
                header("mod/backup") + "BEGIN ~One~\nCOPY ~mod/new.itm~ ~override/OLD.ITM~\n"
                                       "BEGIN ~Two~\nCOPY ~mod/patched.itm~ ~override~\n");
  run("mod/mod.tp2", "y\ny\n");
  ASSERT_EQ(entries(), "~mod/mod.tp2~ #0 #0\n~mod/mod.tp2~ #0 #1\n");
  fixture_.new_log();
  // The r is for One and the n for Two.
  run("mod/mod.tp2", "r\nn\n");
  std::string log = fixture_.new_log();
  EXPECT_NE(log.find("\nInstall Package [One]\n[R]e-Install, [N]o Change or [U]ninstall? "),
            std::string::npos);
  EXPECT_NE(log.find("\nRemoving old installation of [One] first ...\n"), std::string::npos);
  EXPECT_NE(log.find("\nSUCCESSFULLY REMOVED OLD [One]\n\n"), std::string::npos);
  EXPECT_NE(log.find("\nRe-Installing [mod/mod.tp2] component 1\n"), std::string::npos);
  // One was re-installed in place of its old self; Two, taken out for it,
  // came back at the end of the run.
  EXPECT_EQ(entries(), "~mod/mod.tp2~ #0 #0\n~mod/mod.tp2~ #0 #1\n");
  EXPECT_EQ(read_file_or_empty("override/OLD.ITM"), "new item");
  EXPECT_EQ(read_file_or_empty("override/patched.itm"), "patched item");
  // The new backup holds the game's own file, not the first installation's.
  EXPECT_EQ(read_file_or_empty("mod/backup/0/OLD.ITM"), "old override item");
}

// AT_INTERACTIVE_UNINSTALL commands run only for removals the user asks for
// (an answer of U, or the removal before a re-installation), never for a
// component taken out temporarily or rolled back; AT_UNINSTALL ones always.
TEST_F(DriverTest, InteractiveUninstallCommandsRunOnlyForRemovalsTheUserAsksFor) {
  // Each command appends its own word to one file, which thus records which commands ran and in
  // what order. The number in the word is that of the component.
  write_file_in(".", "mod/mod.tp2",
                header("mod/backup") +
                    "BEGIN ~Base~\nCOPY ~mod/new.itm~ ~override~\n"
                    "AT_INTERACTIVE_UNINSTALL ~echo asked-0>>commands.txt~\n"
                    "AT_UNINSTALL ~echo plain-0>>commands.txt~\n"
                    "BEGIN ~Newer~\nCOPY ~mod/patched.itm~ ~override~\n"
                    "AT_INTERACTIVE_UNINSTALL ~echo asked-1>>commands.txt~\n"
                    "BEGIN ~Broken~\n"
                    "AT_INTERACTIVE_UNINSTALL ~echo asked-2>>commands.txt~\n"
                    "AT_UNINSTALL ~echo plain-2>>commands.txt~\n"
                    "FAIL ~no~\n");
  // The shell writes this file outside the program's own disk calls, so the directory listings are
  // dropped before looking for it.
  auto commands = [] {
    forget_directory_listings();
    return read_file_or_empty("commands.txt");
  };
  // The rollback of Broken runs only its plain command.
  run("mod/mod.tp2", "y\ny\ny\nn\n");
  ASSERT_EQ(entries(), "~mod/mod.tp2~ #0 #0\n~mod/mod.tp2~ #0 #1\n");
  EXPECT_EQ(commands(), "plain-2\n");

  // Removing Base takes Newer out temporarily (no command) and back in.
  run("mod/mod.tp2", "u\nn\nn\n");
  ASSERT_EQ(entries(), "~mod/mod.tp2~ #0 #1\n");
  EXPECT_EQ(commands(), "plain-2\nasked-0\nplain-0\n");

  // Re-installing Newer removes its old installation at the user's request.
  run("mod/mod.tp2", "n\nr\nn\n");
  ASSERT_EQ(entries(), "~mod/mod.tp2~ #0 #1\n");
  EXPECT_EQ(commands(), "plain-2\nasked-0\nplain-0\nasked-1\n");
}

// Mods d (oldest), a, b and c, installed in that order, each writing the
// same table.
class ReinstallPassTest : public DriverTest {
 protected:
  ReinstallPassTest() {
    write_file_in(".", "override/table.2da", "original\r\n");
    forget_directory_listings();
    for (const char* name : {"a", "b", "c", "d"}) {
      std::string dir = std::string("mods/") + name;
      write_file_in(".", dir + "/backup/.keep", "");
    }
    write_mod("d", "BEGIN ~D zero~\nAPPEND ~table.2da~ ~d0~\n");
    write_mod("a", "BEGIN ~A zero~\nAPPEND ~table.2da~ ~a0~\n");
    write_mod("b", "BEGIN ~B zero~\nAPPEND ~table.2da~ ~b0~\n");
    write_mod("c", "BEGIN ~C zero~\nBEGIN ~C one~\nBEGIN ~C two~\nAPPEND ~table.2da~ ~c2~\n");
    // The order of installation differs from the alphabetical one, so a pass that went by name
    // instead of by the log would give different results.
    run("mods/d/d.tp2", "y\n");
    run("mods/a/a.tp2", "y\n");
    run("mods/b/b.tp2", "y\n");
    // Only the third component of c is installed, so that its number, 2, differs from its place
    // among the installed ones.
    run("mods/c/c.tp2", "n\nn\ny\n");
  }

  void write_mod(const std::string& name, const std::string& body) {
    write_file_in(".", "mods/" + name + "/" + name + ".tp2",
                  header("mods/" + name + "/backup") + body);
  }
};

// Both b and c were installed after a, so they are taken out newest first, c then b, and put back
// oldest first, b then c. That takes the table back to "original" and "d0" before b0 and c2 are
// appended again, leaving a0 out. Mod d is older and stays untouched.
TEST_F(ReinstallPassTest, RemovingAnOldComponentReinstallsTheNewerOnesAtTheEnd) {
  ASSERT_EQ(entries(),
            "~mods/d/d.tp2~ #0 #0\n~mods/a/a.tp2~ #0 #0\n~mods/b/b.tp2~ #0 #0\n"
            "~mods/c/c.tp2~ #0 #2\n");
  ASSERT_EQ(read_file_or_empty("override/table.2da"), "original\r\nd0\r\na0\r\nb0\r\nc2\r\n");
  fixture_.new_log();
  run("mods/a/a.tp2", "u\n");
  std::string log = fixture_.new_log();
  size_t c_out = log.find("We must temporarily uninstall [mods/c/c.tp2] component 2\n");
  size_t b_out = log.find("We must temporarily uninstall [mods/b/b.tp2] component 0\n");
  size_t b_in = log.find("\nRe-Installing [mods/b/b.tp2] component 0\n");
  size_t c_in = log.find("\nRe-Installing [mods/c/c.tp2] component 2\n");
  ASSERT_NE(c_out, std::string::npos);
  ASSERT_NE(b_in, std::string::npos);
  EXPECT_LT(c_out, b_out);
  EXPECT_LT(b_out, b_in);
  EXPECT_LT(b_in, c_in);
  EXPECT_NE(log.find("\n\nSUCCESSFULLY REMOVED [A zero]\n\n"), std::string::npos);
  EXPECT_EQ(entries(), "~mods/d/d.tp2~ #0 #0\n~mods/b/b.tp2~ #0 #0\n~mods/c/c.tp2~ #0 #2\n");
  EXPECT_EQ(read_file_or_empty("override/table.2da"), "original\r\nd0\r\nb0\r\nc2\r\n");

  // Removing everything that is left, newest last, restores the table.
  run("mods/d/d.tp2", "u\n");
  // Removing the oldest mod takes b and c through the same cycle, and they keep their order in the
  // log.
  EXPECT_EQ(entries(), "~mods/b/b.tp2~ #0 #0\n~mods/c/c.tp2~ #0 #2\n");
  run("mods/b/b.tp2", "u\n");
  run("mods/c/c.tp2", "n\nn\nu\n");
  EXPECT_EQ(entries(), "");
  EXPECT_EQ(read_file_or_empty("override/table.2da"), "original\r\n");
}

TEST_F(ReinstallPassTest, FailedReinstallationIsLoggedAsRecentlyUninstalled) {
  // b's component now fails: its re-installation cannot succeed.
  write_mod("b", "BEGIN ~B zero~\nFAIL ~gone~\n");
  fixture_.new_log();
  run("mods/a/a.tp2", "u\n");
  std::string log = fixture_.new_log();
  EXPECT_NE(log.find("ERROR Re-Installing [mods/b/b.tp2] component 0\n"
                     "Try to re-install it manually.\nFailure(\"gone\")\n"),
            std::string::npos);
  // The failed component keeps its place in the log as a comment line, so the user can see what is
  // gone, and c is still re-installed after it. These are also the three heading lines that
  // entries() skips.
  EXPECT_EQ(log_file(),
            "// Log of Currently Installed Ulvas Mods\n"
            "// The top of the file is the 'oldest' mod\n"
            "// ~TP2_File~ #language_number #component_number\n"
            "~mods/d/d.tp2~ #0 #0\n"
            "// Recently Uninstalled: ~mods/b/b.tp2~ #0 #0\n"
            "~mods/c/c.tp2~ #0 #2\n");
  EXPECT_EQ(read_file_or_empty("override/table.2da"), "original\r\nd0\r\nc2\r\n");
}

TEST_F(DriverTest, ReinstallationUsesTheRecordedLanguageInATableOfItsOwn) {
  write_file_in(".", "other/first.tra", "@1 = ~Un~");
  write_file_in(".", "other/second.tra", "@1 = ~Deux~");
  write_file_in(".", "mod/mod.tp2",
                header("mod/backup") + "BEGIN ~Old~\nCOPY ~mod/new.itm~ ~override~\n");
  write_file_in(".", "other/lang.tp2",
                header("other/backup") +
                    "LANGUAGE ~First~ ~first~ ~other/first.tra~\n"
                    "LANGUAGE ~Second~ ~second~ ~other/second.tra~\n"
                    "BEGIN @1\nCOPY ~mod/patched.itm~ ~override~\n");
  run("mod/mod.tp2", "y\n");
  run("other/lang.tp2", "1\ny\n");
  ASSERT_EQ(entries(), "~mod/mod.tp2~ #0 #0\n~other/lang.tp2~ #1 #0\n");

  // Re-installing other/lang.tp2 needs that mod's texts for a while. The depth is compared
  // afterwards to make sure they have been taken off again and do not cover those of the mod being
  // run.
  size_t depth = fixture_.compiler().translations.depth();
  fixture_.new_log();
  // There is one answer, for the removal; the language of the re-installed mod comes from the #1
  // in its log entry, without a question. The name Deux in the messages shows that the second TRA
  // file was loaded.
  run("mod/mod.tp2", "u\n");
  std::string log = fixture_.new_log();
  size_t reinstalling = log.find("\nRe-Installing [other/lang.tp2] component 0\n");
  size_t language = log.find("Re-Installing Using Language [Second]\n");
  ASSERT_NE(reinstalling, std::string::npos) << log;
  ASSERT_NE(language, std::string::npos) << log;
  EXPECT_LT(reinstalling, language);
  EXPECT_NE(log.find("\nInstalling [Deux]\n"), std::string::npos);
  EXPECT_EQ(entries(), "~other/lang.tp2~ #1 #0\n");
  EXPECT_EQ(fixture_.compiler().translations.depth(), depth);
  EXPECT_FALSE(exists("override/new.itm"));
  EXPECT_EQ(read_file_or_empty("override/patched.itm"), "patched item");
}

TEST_F(DriverTest, RunTp2InputReportsAFileThatDoesNotParse) {
  write_file_in(".", "mod/bad.tp2", "BACKUP ~mod/backup~\nBEGIN ~no author~\n");
  fixture_.new_log();
  // Calls run_tp2_input directly because run() parses the script itself, outside the driver, and
  // so would never reach the error message checked here. The failure is both logged and passed on
  // to the caller.
  EXPECT_THROW(run_tp2_input(fixture_.game(), fixture_.installer(),
                             testing::test_callbacks(fixture_.compiler()), {}, "mod/bad.tp2"),
               Failure);
  EXPECT_NE(fixture_.new_log().find(
                "ERROR: problem parsing TP file [mod/bad.tp2]: Parsing.Parse_error\n"),
            std::string::npos);
  EXPECT_FALSE(exists("Ulvas.log"));
  // A missing input does nothing.
  run_tp2_input(fixture_.game(), fixture_.installer(),
                testing::test_callbacks(fixture_.compiler()), {}, "mod/none.tp2");
  EXPECT_FALSE(exists("Ulvas.log"));
}

}  // namespace
}  // namespace ulvas
