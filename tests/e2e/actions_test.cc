// End-to-end tests of the installation actions: the built program installs
// TP2 files on small generated games, and the sample mod on the sample game
// (the program make_sample_game, built beside ulvas).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/fields.h"
#include "dialogue/dlg.h"
#include "game/tlk.h"
#include "support/e2e_harness.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

namespace fs = std::filesystem;
using e2e::RunOptions;
using e2e::RunResult;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Runs the built program with `dir` as its working directory, so relative names in the arguments
// and in the TP2 files resolve inside the generated game. `input` becomes its standard input; left
// empty, a question put to the user meets the end of input. TERM=xterm keeps the help display from
// waiting for Enter.
RunResult install(const std::string& dir, std::vector<std::string> args,
                  const std::string& input = "") {
  RunOptions options;
  options.working_dir = dir;
  options.args = std::move(args);
  options.input = input;
  options.env = {{"TERM", "xterm"}};
  return e2e::run_ulvas(options);
}

// The three lines that open Ulvas.log. The tests compare the log as a whole against this text plus
// the expected entries, so a stray or missing entry shows as well as a wrong one.
const std::string kLogHeader =
    "// Log of Currently Installed Ulvas Mods\n"
    "// The top of the file is the 'oldest' mod\n"
    "// ~TP2_File~ #language_number #component_number\n";

// Every regular file below `dir`, by path relative to it, with its bytes.
std::map<std::string, std::string> files_below(const std::string& dir) {
  // Keyed by path and ordered, so two snapshots of a directory can be compared with == and differ
  // if a file was added, removed or changed by a single byte.
  std::map<std::string, std::string> files;
  // A directory that does not exist counts as empty; the iterator below would throw on it.
  if (!fs::exists(dir)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), dir).string()] = e2e::read_file(entry.path().string());
    }
  }
  return files;
}

// The body of a compiled script: between its first line and its "SC" line.
std::string script_body(const std::string& text) {
  // For "SC\nNEW\nSC\n" the body starts at 3 and the last S stands at 7, so 7 - 1 - 3 = 3
  // characters are taken: "NEW", without its line end. The text needs at least one line between
  // the two SC lines, and no capital S after the closing one.
  size_t first = text.find('\n') + 1;
  size_t last_s = text.rfind('S');
  return text.substr(first, last_s - 1 - first);
}

// ---- Failing actions ------------------------------------------------------

// One component per failing action. Each first changes a table and copies a
// new file, so that its rollback has something to undo.
TEST(ActionsEndToEnd, EveryFailingActionRollsItsComponentBack) {
  e2e::TempDir dir;
  testing::GameBuilder game(dir.path());
  game.add_string("zero");
  game.add_resource("BASE", "BCS", "SC\nOLD\nSC\n");
  // Holds no line end at all, which makes the EXTEND_TOP below fail.
  game.add_resource("NOTBCS", "BCS", "no line end");
  game.add_resource("SONGLIST", "2DA", "2DA V1.0\r\n*\r\nNAME\r\n");
  game.add_override("T.2DA", "2DA V1.0\r\nA\r\n");
  game.add_file("present.txt", "here");
  game.add_file("new.txt", "new file");
  game.add_file("mod/new.bcs", "SC\nNEW\nSC\n");
  // The transition names neither EXIT nor a GOTO target, so COMPILE meets a parse error.
  game.add_file("mod/broken.d", "BEGIN ~X~ IF ~~ THEN BEGIN 0 SAY ~x~ IF ~~ THEN END\n");
  game.write();

  // The position in this list gives each component its name and number: FAIL is c0 and ADD_KIT is
  // c11. Some of these fail on a missing file or text, others on the contents they find, such as
  // APPEND_COL with five values for a table that has three lines by then.
  const std::vector<std::string> failing = {
      "FAIL ~stop here~",
      "REQUIRE_FILE ~absent.txt~ ~needed~",
      "FORBID_FILE ~present.txt~ ~forbidden~",
      "APPEND_COL ~T.2DA~ ~a b c d e~",
      "STRING_SET ~No such text~ ~x~",
      "STRING_SET ~0~ #0",
      "EXTEND_TOP ~NOTBCS.BCS~ ~mod/new.bcs~",
      "EXTEND_BOTTOM ~BASE.BCS~ ~mod/new.bcs~ WRITE_BYTE ~0x1000~ ~1~",
      "ACTION_IF FILE_CONTAINS ~absent.txt~ ~x~ THEN BEGIN END",
      "COMPILE ~mod/broken.d~",
      "ADD_MUSIC ~song~ ~new.txt~",
      "ADD_KIT ~K~ ~a~ ~b~ ~c~ ~d~ ~e~ ~f~ ~g~ ~h~ ~new.txt~ ~~ ~t~ ~K~ ~x~ SAY ~l~ SAY ~m~ SAY ~h~",
  };
  std::string tp2 = "BACKUP ~backup~ AUTHOR ~me~\n";
  for (size_t i = 0; i < failing.size(); ++i) {
    // The lines before the failing action leave a changed table and a new file to undo. The
    // ~never~ line after it would end up in T.2DA if the action passed and the component were
    // installed.
    tp2 += "BEGIN ~c" + std::to_string(i) + "~\n"
           "  APPEND ~T.2DA~ ~added " + std::to_string(i) + "~\n"
           "  COPY ~new.txt~ ~override/NEW.TXT~\n"
           "  " + failing[i] + "\n"
           "  APPEND ~T.2DA~ ~never~\n";
  }
  // Comes after the failing components and must still install, which shows that a rollback does
  // not stop the components behind it.
  tp2 += "BEGIN ~last~ APPEND ~T.2DA~ ~kept~\n";
  e2e::write_file(dir.file("mod.tp2"), tp2);
  // Creates the directory named by BACKUP before the program starts.
  e2e::write_file(dir.file("backup/readme"), "");

  RunResult r = install(dir.path(), {"--yes", "mod.tp2"});
  // 4 is the code of a run that reached its end with some components skipped; a run in which all
  // of them install gives 0.
  ASSERT_EQ(r.exit_code, 4) << r.out;
  for (size_t i = 0; i < failing.size(); ++i) {
    std::string name = "c" + std::to_string(i);
    // The brackets belong to the search text: without them c1 would also be found in the messages
    // of c10 and c11.
    EXPECT_TRUE(contains(r.out, "\nERROR Installing [" + name + "], rolling back to previous state\n"))
        << failing[i];
    EXPECT_TRUE(contains(r.out, "Automatically Skipping [" + name + "] because of error.\n"))
        << failing[i];
    EXPECT_FALSE(contains(r.out, "SUCCESSFULLY INSTALLED [" + name + "]")) << failing[i];
  }
  // The exact contents prove both halves: none of the twelve "added" lines survived its rollback,
  // and the line of the last component was added to the restored table.
  EXPECT_EQ(e2e::read_file(dir.file("override/T.2DA")), "2DA V1.0\r\nA\r\nkept\r\n");
  // The file did not exist before the run, so undoing the COPY means deleting it rather than
  // restoring old contents.
  EXPECT_FALSE(e2e::file_exists(dir.file("override/NEW.TXT")));
  // BASE and SONGLIST were added as game resources, not as override files. The failed
  // EXTEND_BOTTOM and ADD_MUSIC must therefore leave no copy of them in override.
  EXPECT_FALSE(e2e::file_exists(dir.file("override/BASE.BCS")));
  EXPECT_FALSE(e2e::file_exists(dir.file("override/SONGLIST.2DA")));
  // Twelve components fail, numbered 0 to 11, so the one entry reads "~mod.tp2~ #0 #12". Skipped
  // components keep their numbers but get no entry.
  EXPECT_EQ(e2e::read_file(dir.file("Ulvas.log")), kLogHeader + "~mod.tp2~ #0 #" +
                                                       std::to_string(failing.size()) + "\n");
}

// ---- Conditions that do not hold ------------------------------------------

TEST(ActionsEndToEnd, ConditionsThatDoNotHoldAreNoFailures) {
  e2e::TempDir dir;
  testing::GameBuilder game(dir.path());
  game.add_string("zero");
  // The table is 15 bytes long: 10 for "2DA V1.0" and 5 for "A B", line ends included. The size
  // conditions below rest on that.
  game.add_resource("T", "2DA", "2DA V1.0\r\nA B\r\n");
  game.add_file("empty.txt", "");
  game.add_file("override/keep", "");
  game.write();
  // Each action before the ELSE branch has a condition that fails on this table, or a missing file
  // covered by ALLOW_MISSING. FILE_EXISTS is false for the empty file, so neither FAIL is reached
  // and the second ACTION_IF takes its ELSE. The append there asks for 15 bytes, so it also fails
  // to happen if an earlier action changed the table.
  e2e::write_file(dir.file("mod.tp2"),
                  "BACKUP ~backup~ AUTHOR ~me~ ALLOW_MISSING ~MISSING.2DA~\n"
                  "BEGIN ~conditions~\n"
                  "  APPEND ~T.2DA~ ~no~ IF ~C~\n"
                  "  APPEND ~T.2DA~ ~no~ UNLESS ~A B~\n"
                  "  APPEND ~T.2DA~ ~no~ IF_SIZE_IS ~3~\n"
                  "  APPEND_COL ~T.2DA~ ~x y~ IF ~C~\n"
                  "  APPEND_COL ~MISSING.2DA~ ~x y~\n"
                  "  ACTION_IF FILE_EXISTS ~empty.txt~ THEN BEGIN FAIL ~empty counts~ END\n"
                  "  ACTION_IF FILE_EXISTS ~empty.txt~ THEN BEGIN FAIL ~no~ END ELSE BEGIN\n"
                  "    APPEND ~T.2DA~ ~else branch~ IF_SIZE_IS ~15~\n"
                  "  END\n");
  e2e::write_file(dir.file("backup/readme"), "");
  RunResult r = install(dir.path(), {"--yes", "mod.tp2"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "SUCCESSFULLY INSTALLED [conditions]")) << r.out;
  EXPECT_EQ(e2e::read_file(dir.file("override/T.2DA")), "2DA V1.0\r\nA B\r\nelse branch\r\n");
  // Allowing the file to be missing must not lead APPEND_COL to create it.
  EXPECT_FALSE(e2e::file_exists(dir.file("override/MISSING.2DA")));
}

// ---- Commands at the end of the run ---------------------------------------

TEST(ActionsEndToEnd, ExitCommandsRunOnceNewestFirst) {
  e2e::TempDir dir;
  testing::GameBuilder game(dir.path());
  game.add_string("zero");
  game.write();
  // The command first-command is registered by both components, and within the second one it comes
  // after second-command. The AT_UNINSTALL command sits in a component that is only installed
  // here.
  e2e::write_file(dir.file("mod.tp2"),
                  "BACKUP ~backup~ AUTHOR ~me~\n"
                  "BEGIN ~one~ AT_EXIT ~echo first-command~ AT_UNINSTALL ~echo never-run~\n"
                  "BEGIN ~two~ AT_EXIT ~echo second-command~ AT_EXIT ~echo first-command~\n"
                  "  AT_INTERACTIVE_EXIT ~echo interactive-command~\n");
  e2e::write_file(dir.file("backup/readme"), "");
  RunResult r = install(dir.path(), {"--yes", "mod.tp2"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  // The announcement and the command's own output are searched for as one text, so the
  // announcement has to reach the output before the shell writes to it.
  size_t interactive = r.out.find("Executing: [echo interactive-command]\ninteractive-command\n");
  size_t second = r.out.find("Executing: [echo second-command]\nsecond-command\n");
  size_t first = r.out.find("Executing: [echo first-command]\nfirst-command\n");
  ASSERT_NE(interactive, std::string::npos) << r.out;
  ASSERT_NE(second, std::string::npos) << r.out;
  ASSERT_NE(first, std::string::npos) << r.out;
  // Newest first gives interactive, second, first. The repeated first-command does not run at its
  // newer place, which would put it ahead of second-command, but at its older one.
  EXPECT_LT(interactive, second);
  EXPECT_LT(second, first);
  // The search starts one character past the first hit, so it finds a second run of the command if
  // there is one.
  EXPECT_EQ(r.out.find("Executing: [echo first-command]", first + 1), std::string::npos);
  EXPECT_FALSE(contains(r.out, "never-run"));
}

// ---- The sample mod on the sample game ------------------------------------

// The project's root, from this file's place in it.
std::string project_root() {
  // Three steps up: from the file to e2e, to tests, to the root. __FILE__ is the path the compiler
  // was given, so the source tree must still be there when the tests run.
  return fs::path(__FILE__).parent_path().parent_path().parent_path().string();
}

// Gives each test a freshly generated sample game with the mod copied into it, and keeps a record
// of the state before installation for the checks after removal. The helpers read the game's files
// anew on each call, so they show what the latest run left behind.
class SampleModTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so no test runs on a half-made game.
  void SetUp() override {
    std::string maker = (fs::path(e2e::ulvas_binary()).parent_path() / "make_sample_game").string();
    ASSERT_TRUE(fs::exists(maker)) << "build the target make_sample_game: " << maker;
    RunOptions options;
    // The harness runs whatever `executable` names, so the same call serves for the game maker,
    // which takes the target directory as its argument.
    options.executable = maker;
    options.args = {game()};
    RunResult made = e2e::run_ulvas(options);
    ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
    // Copies the contents of sample/mod into the game directory itself. No overwriting is allowed,
    // so a mod file with the name of an existing game file would end in an exception.
    fs::copy(project_root() + "/sample/mod", game(), fs::copy_options::recursive);
    // Taken after the copy and before the first run: this is the state an uninstall has to bring
    // back.
    original_override_ = files_below(game() + "/override");
    original_strings_ = strings("DIALOG.TLK").size();
  }

  const std::string& game() const { return dir_.path(); }
  std::string read(const std::string& relative) const {
    return e2e::read_file(game() + "/" + relative);
  }
  // Parses the file afresh, so a table fetched before a run stays as it was and can be compared
  // with one fetched later.
  StringTable strings(const std::string& name) const {
    return parse_string_table(name, read(name));
  }
  // The text of a string of the game's DIALOG.TLK.
  std::string text(int32_t ref) const {
    // A number outside the table yields "(none)", so a wrong reference shows up as a failed
    // comparison instead of a read past the end.
    StringTable table = strings("DIALOG.TLK");
    return ref >= 0 && ref < static_cast<int32_t>(table.size()) ? table[ref].text : "(none)";
  }

  // `answer` is the option that replies to the component questions, --yes or --uninstall. The
  // language question is still asked, and `language` is typed in as its reply. The output names
  // are in lower case while the checks read DIALOG.TLK and DIALOGF.TLK, so they rest on both
  // spellings reaching the same file.
  RunResult run_mod(const std::string& answer, const std::string& language) {
    return install(game(), {answer, "--tlkout", "dialog.tlk", "--ftlkout", "dialogf.tlk",
                            "ULVSAMPLE.TP2"},
                   language + "\n");
  }

  e2e::TempDir dir_{"ulvas-sample"};
  std::map<std::string, std::string> original_override_;
  size_t original_strings_ = 0;
};

TEST_F(SampleModTest, InstallsUninstallsAndReinstallsCleanly) {
  // The kit needs the game's weapon tables.
  RunResult listed = install(game(), {"--list-files"});
  // A table counts as present whether it is listed among the game's resources or lies in override.
  for (const char* table : {"WEAPPROF", "25STWEAP", "CLASWEAP", "LUABBR"}) {
    ASSERT_TRUE(contains(listed.out, table) ||
                e2e::file_exists(game() + "/override/" + table + ".2DA"))
        << "the sample game lacks " << table << ".2DA";
  }

  RunResult r = run_mod("--yes", "0");
  // The optional extra lacks its file and is skipped, hence 4 although the other five components
  // install.
  ASSERT_EQ(r.exit_code, 4) << r.out;
  for (const char* component : {"The sage Ilse and the merchant's new farewell",
                                "The guard watches for the sage",
                                "A finer blade and a stronger bolt",
                                "Shield prices and table checks",
                                "The warden kit and a song of wind"}) {
    EXPECT_TRUE(contains(r.out, std::string("SUCCESSFULLY INSTALLED [") + component + "]"))
        << component << "\n" << r.out;
  }
  EXPECT_TRUE(contains(r.out, "Automatically Skipping [An optional extra (needs "
                              "ulvsample/optional.txt)] because of error.\n"));
  // Five entries, components 0 to 4 in language 0. The skipped extra has none.
  EXPECT_EQ(read("Ulvas.log"), kLogHeader + "~ULVSAMPLE.TP2~ #0 #0\n~ULVSAMPLE.TP2~ #0 #1\n"
                                            "~ULVSAMPLE.TP2~ #0 #2\n~ULVSAMPLE.TP2~ #0 #3\n"
                                            "~ULVSAMPLE.TP2~ #0 #4\n");
  // Newest exit command first.
  size_t kit = r.out.find("\nThe sample mod has added the warden kit.\n");
  size_t thanks = r.out.find("\nThank you for trying the Ulvas sample mod.\n");
  EXPECT_NE(kit, std::string::npos);
  EXPECT_LT(kit, thanks);

  // Tables, with the rolled-back line of the failed extra gone.
  EXPECT_EQ(read("override/ULVPRICE.2DA"),
            "2DA V1.0 \r\n0 \r\n        PRICE WEIGHT\r\nSWORD   120 10\r\nBOLT    60 2\r\n"
            "SHIELD  80 4\r\nBOLT_2  75 1\r\n");
  std::string kitlist = read("override/KITLIST.2DA");
  EXPECT_TRUE(contains(kitlist, "\r\n1         BERSERKER 1 2 3 0x00004000 2\r\n2  ULVWARDEN "))
      << kitlist;
  // Cuts out the part from the last row starting with 2 to the end, so the new row must also be
  // the final one.
  EXPECT_EQ(read("override/SONGLIST.2DA").substr(read("override/SONGLIST.2DA").rfind("\r\n2")),
            "\r\n2 ulvwind ULVWIND.MUS\r\n");
  EXPECT_EQ(read("music/ULVWIND.MUS"), read("ulvsample/music/ULVWIND.MUS"));
  EXPECT_EQ(read("override/ULVWARD.2DA"), read("ulvsample/kit/ulvward.2da"));
  EXPECT_EQ(read("override/ULVKITS.2DA"), read("ulvsample/kit/ULVKITS.2DA") + "1  2\r\n");
  EXPECT_TRUE(contains(read("override/ULVKIT.BCS"), "\n16432 2 0 0 0 \"\" \"\" OB\n"));
  EXPECT_TRUE(contains(read("override/ULVKIT.BCS"), "\n2 0 0 0 0 \"\" \"\" AC\n"));

  // Scripts: the new block on top (patched), the old one replaced below it.
  std::string top = script_body(read("ulvsample/script/ulvtop.bcs"));
  // The mod's script holds the word TIMER_SECONDS, 13 characters long, which the installation
  // replaces by 30. If the word were gone from the sample, replace would throw and the test fail.
  top.replace(top.find("TIMER_SECONDS"), 13, "30");
  // script_body drops the line end before the closing SC, so it is put back after each block.
  EXPECT_EQ(read("override/ULVGUARD.BCS"),
            "SC\n" + top + "\n" + script_body(read("ulvsample/script/wait.bcs")) + "\nSC\n");
  EXPECT_EQ(read("override/ULVSAGE.BCS"),
            "SC\n" + script_body(read("ulvsample/script/ulvsage.bcs")) + "\nSC\n");

  // Items: the patched copy of the sword and the longer spell.
  std::string sword = read("override/ULVSWRD2.ITM");
  // The size is asserted first because the reads below use fixed offsets into the file.
  ASSERT_EQ(sword.size(), 162u);
  EXPECT_EQ(text(read_i32_at(sword, 0xc)), "Ulvas Blade +1");
  EXPECT_EQ(text(read_i32_at(sword, 0x54)),
            "A finer copy of the Ulvas Blade, made by the sample mod.");
  EXPECT_EQ(read_byte_at(sword, 0x1c), 20);
  EXPECT_EQ(read_i32_at(sword, 0x34), 2500);
  EXPECT_EQ(read_u16_at(sword, 0x70), 1);
  EXPECT_EQ(read_text_field(sword, 0x3a, 8), "IULVSW2");
  std::string spell = read("override/ULVBOLT.SPL");
  // The spell ends at 210, so the reads at 162 and 166 lie in its last 48 bytes.
  ASSERT_EQ(spell.size(), 210u);
  EXPECT_EQ(read_u16_at(spell, 0x70), 2);
  EXPECT_EQ(read_u16_at(spell, 162), 12);
  EXPECT_EQ(read_i32_at(spell, 166), 10);
  std::string notes = read("override/ULVNOTE.2DA");
  // The reference is the last value of the table. stoi stops at the line end behind the number.
  int32_t note = std::stoi(notes.substr(notes.rfind(' ') + 1));
  EXPECT_EQ(text(note), "The sage keeps her notes in the merchant's back room.");

  // Dialogues and strings.
  Dialogue sage = load_dialogue("ULVSAGE", read("override/ULVSAGE.DLG"));
  ASSERT_EQ(sage.states.size(), 3u);
  EXPECT_EQ(text(std::get<StringRef>(sage.states[0].say).index), "The wind told me you would come.");
  Dialogue merchant = load_dialogue("ULVMERCH", read("override/ULVMERCH.DLG"));
  ASSERT_EQ(merchant.states.size(), 2u);
  // Guards the access to the third transition, the reply that leads to the sage.
  ASSERT_EQ(merchant.states[0].transitions.size(), 3u);
  EXPECT_EQ(text(std::get<StringRef>(*merchant.states[0].transitions[2].reply).index),
            "Who is the woman by the door?");
  StringTable male = strings("DIALOG.TLK");
  StringTable female = strings("DIALOGF.TLK");
  // Strings 4 and 6 are changed in place, under their old numbers. The male and female tables are
  // checked apart, since string 4 has a different sound in each.
  EXPECT_EQ(male[6].text, "Farewell, and greet the sage for me.");
  EXPECT_EQ(male[4].sound, "ULVHI2");
  EXPECT_EQ(female[4].text, "Well met, madam.");
  EXPECT_EQ(female[4].sound, "ULVHI2F");
  EXPECT_GT(male.size(), original_strings_);

  // Kept for the comparison with the second installation at the end.
  std::map<std::string, std::string> installed = files_below(game() + "/override");
  StringTable installed_strings = male;

  // Removal puts the game's files back as they were.
  r = run_mod("--uninstall", "0");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "The sage has left the merchant.\n"));
  EXPECT_TRUE(contains(r.out, "The warden kit has been removed.\n"));
  // Comparing whole snapshots catches leftover new files as well as contents that were not
  // restored.
  EXPECT_EQ(files_below(game() + "/override"), original_override_);
  // The music directory lies outside the snapshot and needs its own check.
  EXPECT_FALSE(e2e::file_exists(game() + "/music/ULVWIND.MUS"));
  EXPECT_EQ(read("Ulvas.log"), kLogHeader);

  // Installing again gives the same files, and reuses the strings added the
  // first time.
  r = run_mod("--yes", "0");
  ASSERT_EQ(r.exit_code, 4) << r.out;
  EXPECT_EQ(files_below(game() + "/override"), installed);
  // Equal tables mean that the second installation added no entry: had it appended its texts
  // again, the table would be longer.
  EXPECT_EQ(strings("DIALOG.TLK"), installed_strings);
}

// Answers the language question with 1. The choice must show in the component names, in the
// language number of the log and in the strings behind the dialogue, including string 6, which the
// mod replaces.
TEST_F(SampleModTest, TheSecondLanguageInstallsItsOwnTexts) {
  RunResult r = run_mod("--yes", "1");
  ASSERT_EQ(r.exit_code, 4) << r.out;
  EXPECT_TRUE(contains(r.out, "Using Language [Deutsch]\n"));
  EXPECT_TRUE(contains(r.out, "SUCCESSFULLY INSTALLED [Die Weise Ilse und der neue "
                              "Abschiedsgruss des Haendlers]"));
  EXPECT_TRUE(contains(read("Ulvas.log"), "~ULVSAMPLE.TP2~ #1 #0\n"));
  Dialogue sage = load_dialogue("ULVSAGE", read("override/ULVSAGE.DLG"));
  ASSERT_FALSE(sage.states.empty());
  EXPECT_EQ(text(std::get<StringRef>(sage.states[0].say).index),
            "Der Wind hat mir gesagt, dass Ihr kommt.");
  EXPECT_EQ(text(6), "Lebt wohl, und gruesst mir die Weise.");
}

}  // namespace
}  // namespace ulvas
