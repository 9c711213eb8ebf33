// End-to-end tests of the inspection tools: the effect listing, the
// comparisons and tra-ify, run through the built program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogue/dlg.h"
#include "support/e2e_harness.h"
#include "support/effect_fixtures.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

using e2e::RunOptions;
using e2e::RunResult;

// Runs the program with the test's directory as its working directory, so relative names in the
// arguments, and in messages such as [./chitin.key], refer to that directory. The exit code goes
// back to the caller unchecked, because several tests expect a failure.
RunResult run_in(const e2e::TempDir& dir, std::vector<std::string> args) {
  RunOptions options;
  options.working_dir = dir.path();
  options.args = std::move(args);
  options.env = {{"TERM", "xterm"}};
  options.program_name = "ulvas";
  return e2e::run_ulvas(options);
}

// The sample items, spells and effect files in a game of one string.
void write_effect_game(const std::string& dir) {
  // The string count is taken after "zero" has entry 0, and the fixture strings are appended right
  // behind it. The references inside the sample resources rely on that order, so another string
  // added in between would change numbers such as the #2 in kRing.
  testing::GameBuilder game(dir);
  game.add_string("zero");
  testing::EffectFixtures fixtures = testing::sample_effect_resources(game.string_count());
  for (const StringEntry& entry : fixtures.strings) game.add_string_entry(entry);
  for (const testing::EffectResource& resource : fixtures.resources) {
    game.add_resource(resource.name, resource.extension, resource.bytes);
  }
  // This has the signature of an item but is only 17 bytes long, far less than an item's header.
  // Only the test that names it on the command line is affected by it.
  game.add_override("BROKEN.ITM", "ITM V1  too short");
  game.write();
}

// The expected listings repeat a resource name in the letter case of the command line, then give
// one line for each effect, indented by a tab.
const std::string kRing =
    "[ULVRING.ITM] has effects:\n"
    "\tDisplay string ~The ring glows with a cold light.~ [ULVGLOW] #2\n"
    "\tImmunity to effect (Confusion)\n"
    "\tBonus to AC\n";
// Numbers without a known name print in hexadecimal, with capitals for the effect itself (3D) and
// small letters for the effect named in an immunity (3e8, which is 1000).
const std::string kCurse =
    "[ulvcurse.spl] has effects:\n"
    "\tUnknown (190)\n"
    "\tUnknown (3D)\n"
    "\tImmunity to effect (Unknown (3e8))\n";
// A string reference beyond the end of the table gives a placeholder that keeps the number, and
// the listing goes on.
const std::string kWard =
    "[ULVWARD.EFF] has effects:\n"
    "\tDisplay string <Invalid Strref 999999> #999999\n";
// A resource without effects still gets its heading.
const std::string kStone = "[ULVSTONE.ITM] has effects:\n";

// In the third case ULVWARD.EFF comes first because it is the only name given by option, although
// ULVSTONE.ITM stands before it; the plain arguments then follow as written. In the first case the
// two options come out reversed, curse before ring.
TEST(EffectListing, OptionEntriesComeNewestFirstAndArgumentsInOrder) {
  e2e::TempDir dir;
  write_effect_game(dir.path());
  const struct {
    std::vector<std::string> args;
    std::string listing;
  } cases[] = {
      {{"--list-eff", "ULVRING.ITM", "--list-eff", "ulvcurse.spl"}, kCurse + kRing},
      {{"ULVRING.ITM", "ulvcurse.spl"}, kRing + kCurse},
      {{"ULVSTONE.ITM", "--list-eff", "ULVWARD.EFF", "ULVRING.ITM"}, kWard + kStone + kRing},
  };
  for (const auto& c : cases) {
    // The cases share one list.txt and compare it whole, so a run that appended to the file
    // instead of replacing it would fail from the second case on.
    std::vector<std::string> args{"--textout", "list.txt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run_in(dir, args);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
    EXPECT_EQ(e2e::read_file(dir.file("list.txt")), c.listing);
  }
}

// A resource the game does not have is named before anything is listed.
TEST(EffectListing, UnreadableItemGoesOnAndMissingResourceIsNamedFirst) {
  e2e::TempDir dir;
  write_effect_game(dir.path());
  // The heading of the broken item is already in the list when reading it fails. The complaint
  // goes to the standard output, the ring is still listed and the exit code stays 0.
  RunResult r = run_in(dir, {"--textout", "list.txt", "BROKEN.ITM", "ULVRING.ITM"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(e2e::read_file(dir.file("list.txt")), "[BROKEN.ITM] has effects:\n" + kRing);
  EXPECT_NE(r.out.find("\noops\n"), std::string::npos) << r.out;

  // The ring is readable and comes first, yet the list ends up empty: the missing name stops the
  // run before any output, and the text of the previous run is gone from the file too.
  r = run_in(dir, {"--textout", "list.txt", "ULVRING.ITM", "NOSUCH.SPL"});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_EQ(e2e::read_file(dir.file("list.txt")), "");
  EXPECT_NE(r.out.find("\nERROR locating resource:\nCannot read [./NOSUCH.SPL]\n"
                       "Cannot read [./override/NOSUCH.SPL]\n"
                       "Resource [NOSUCH] [SPL] not found in KEY file:\n\t[./chitin.key]\n"
                       "\nERROR: Failure(\"resource NOSUCH.SPL not found\")\n"),
            std::string::npos)
      << r.out;
}

TEST(Comparisons, FilesStringTablesAndTranslations) {
  e2e::TempDir dir;
  e2e::write_file(dir.file("a.bin"), "0123456789");
  // Only offset 5 differs, where '5' becomes 'A' (0x41, 65), which gives a single WRITE_BYTE.
  // c.bin instead has one byte more than a.bin, for the case of unequal sizes.
  e2e::write_file(dir.file("b.bin"), "01234A6789");
  e2e::write_file(dir.file("c.bin"), "01234567890");
  StringEntry hello{1, "", 0, 0, "Hello"};
  StringEntry bye{1, "", 0, 0, "Bye"};
  // Both the text and the sound differ from entry 1 of the other table, so the translation line
  // has to carry [BYE2] as well.
  StringEntry bye2{1, "BYE2", 0, 0, "Bye now"};
  e2e::write_file(dir.file("a.tlk"), testing::tlk_image({hello, bye}));
  e2e::write_file(dir.file("b.tlk"), testing::tlk_image({hello, bye2}));
  e2e::write_file(dir.file("a.tra"), "@1 = ~a~\n@2 = ~b~\n@5 = ~c~\n");
  e2e::write_file(dir.file("b.tra"), "@2 = ~b~\n");

  // The three pairs are given in the reverse of the order in which their results are expected.
  // With --nogame the run needs no game in the directory.
  RunResult r = run_in(dir, {"--nogame", "--textout", "out.txt", "--tcmp-from", "a.tra",
                             "--tcmp-to", "b.tra", "--tlkcmp-from", "a.tlk", "--tlkcmp-to", "b.tlk",
                             "--cmp-from", "a.bin", "--cmp-to", "b.bin"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // Files, then string tables, then translations, whatever the option order.
  EXPECT_EQ(e2e::read_file(dir.file("out.txt")),
            "\t// patches to turn [a.bin] into [b.bin]\n"
            "\tWRITE_BYTE 5 65 // 0x41 == 'A'\n"
            "// TP2 File\n\tSTRING_SET 1 @1000001\n\n// TRA File\n@1000001 = ~Bye now~ [BYE2]\n"
            "\nStrings in [a.tra] that are not in [b.tra]:\n       1       5\n\n");

  // Files of unequal size yield no patches: the sizes are reported on the standard output and the
  // text file is left empty.
  r = run_in(dir, {"--nogame", "--textout", "out.txt", "--cmp-from", "a.bin", "--cmp-to", "c.bin"});
  EXPECT_EQ(e2e::read_file(dir.file("out.txt")), "");
  EXPECT_NE(r.out.find("[a.bin] is 10 bytes while [c.bin] is 11 bytes\n"), std::string::npos)
      << r.out;
}

TEST(Comparisons, DirectoryWalkAndFailuresThatEndTheRun) {
  e2e::TempDir dir;
  e2e::write_file(dir.file("one/x.tra"), "@1 = ~a~ @2 = ~b~\n");
  e2e::write_file(dir.file("two/x.tra"), "@1 = ~a~\n");
  // The second --tcmp-from has no --tcmp-to to pair with. Both name the same directory, so it does
  // not matter which of them is paired, and the output holds one comparison only.
  RunResult r = run_in(dir, {"--nogame", "--textout", "out.txt", "--tcmp-from", "one", "--tcmp-to",
                             "two", "--tcmp-from", "one"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(e2e::read_file(dir.file("out.txt")),
            "\nStrings in [one/x.tra] that are not in [two/x.tra]:\n       2\n\n");

  // A file on either side without its counterpart is named, and every pair
  // is still compared.
  e2e::write_file(dir.file("one/only-here.tra"), "@1 = ~a~\n");
  e2e::write_file(dir.file("two/only-there.tra"), "@1 = ~a~\n");
  // Equal keys on both sides bring out the other form of the result, the "All Strings" line.
  e2e::write_file(dir.file("one/z.tra"), "@3 = ~c~\n");
  e2e::write_file(dir.file("two/z.tra"), "@3 = ~c~\n");
  r = run_in(dir, {"--nogame", "--textout", "out.txt", "--tcmp-from", "one", "--tcmp-to", "two"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string text = e2e::read_file(dir.file("out.txt"));
  EXPECT_NE(text.find("\nStrings in [one/x.tra] that are not in [two/x.tra]:\n       2\n\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nAll Strings in [one/z.tra] are also in [two/z.tra]\n"), std::string::npos)
      << text;
  EXPECT_NE(r.out.find("WARNING: [one/only-here.tra] has no counterpart [two/only-here.tra]\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("WARNING: [two/only-there.tra] has no counterpart [one/only-there.tra]\n"),
            std::string::npos)
      << r.out;

  // Dialogues of 3 and 4 states (loose files found through the current
  // directory).
  auto dlg = [](int states) {
    // The states are all alike, so the two dialogues differ in nothing but the number of states.
    Dialogue d{"X", {}, 0};
    for (int i = 0; i < states; ++i) d.states.push_back(new_state(StringRef{0}, "", {}));
    return marshal_dialogue(d);
  };
  e2e::write_file(dir.file("THREE.DLG"), dlg(3));
  e2e::write_file(dir.file("FOUR.DLG"), dlg(4));
  r = run_in(dir, {"--nogame", "--dcmp-from", "THREE.DLG", "--dcmp-to", "FOUR.DLG"});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_NE(r.out.find("\nERROR: Failure(\"different number of states\")\n"), std::string::npos)
      << r.out;
}

TEST(Traify, WritesTheConvertedSourceAndItsTranslationFile) {
  e2e::TempDir dir;
  const std::string source =
      "BEGIN ~G~\nIF ~~ THEN BEGIN a SAY ~Hello~ [HELLO1]\n  IF ~~ THEN REPLY ~Bye~ EXIT\nEND\n";
  e2e::write_file(dir.file("g.d"), source);
  // new.d does not exist until tra-ify has written it, so the comparison in the same run can
  // succeed only if it comes second. The option --traify# sets the first number, which makes
  // ~Hello~ @10 and ~Bye~ @11.
  RunResult r = run_in(dir, {"--nogame", "--traify", "g.d", "--dout", "new.d", "--traify#", "10",
                             "--cmp-from", "g.d", "--cmp-to", "new.d"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // The sound moves to the translation file along with its text, while the space that stood before
  // it remains after @10.
  const std::string converted =
      "BEGIN ~G~\nIF ~~ THEN BEGIN a SAY @10 \n  IF ~~ THEN REPLY @11 EXIT\nEND\n";
  EXPECT_EQ(e2e::read_file(dir.file("new.d")), converted);
  // The translation file takes its name from the --dout name with the extension TRA. Numbers are
  // padded to four characters, so the equals signs line up.
  EXPECT_EQ(e2e::read_file(dir.file("new.TRA")), "@10   = ~Hello~ [HELLO1]\n@11   = ~Bye~\n");
  // Tra-ify runs before the comparisons.
  const size_t parsed = r.out.find("[g.d] parsed\n");
  const size_t compared =
      r.out.find("[g.d] is " + std::to_string(source.size()) + " bytes while [new.d] is " +
                 std::to_string(converted.size()) + " bytes\n");
  EXPECT_NE(parsed, std::string::npos) << r.out;
  EXPECT_NE(compared, std::string::npos) << r.out;
  // A failed search gives npos, the largest value, which would satisfy this comparison when the
  // second message is missing; the two checks above rule that out.
  EXPECT_LT(parsed, compared);

  // The D output name is used as given, not placed into the --out directory.
  e2e::write_file(dir.file("outdir/.keep"), "");
  r = run_in(dir, {"--nogame", "--out", "outdir", "--traify", "g.d", "--dout", "other.d"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(e2e::read_file(dir.file("other.d")),
            "BEGIN ~G~\nIF ~~ THEN BEGIN a SAY @0 \n  IF ~~ THEN REPLY @1 EXIT\nEND\n");
  // Without --traify# the numbering starts at 0.
  EXPECT_EQ(e2e::read_file(dir.file("other.TRA")), "@0    = ~Hello~ [HELLO1]\n@1    = ~Bye~\n");
  EXPECT_EQ(e2e::list_dir(dir.file("outdir")), std::vector<std::string>{".keep"});
}

TEST(Traify, NeedsExactlyOneDOutputAndAKnownExtension) {
  e2e::TempDir dir;
  e2e::write_file(dir.file("g.d"), "BEGIN ~G~\n");
  e2e::write_file(dir.file("x.baf"), "IF True() THEN END\n");
  // With no --dout, or with two, the conversion is skipped without an error. Both runs share the
  // directory, so its listing must still hold just the two source files after each.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--nogame", "--traify", "g.d"},
        std::vector<std::string>{"--nogame", "--traify", "g.d", "--dout", "a.d", "--dout",
                                 "b.d"}}) {
    RunResult r = run_in(dir, args);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("g.d"), std::string::npos) << r.out;
    EXPECT_EQ(e2e::list_dir(dir.path()), (std::vector<std::string>{"g.d", "x.baf"}));
  }
  // Here the single --dout is present, so the run gets as far as the extension, which is reported
  // in capitals and ends the run with code 3.
  RunResult r = run_in(dir, {"--nogame", "--traify", "x.baf", "--dout", "x.d"});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_NE(r.out.find("ERROR: don't know how to --traify files with extension [BAF]\n"
                       "ERROR: problem tra-ifying D file [x.baf]: Failure(\"BAF\")\n"
                       "\nERROR: Failure(\"BAF\")\n"),
            std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace ulvas
