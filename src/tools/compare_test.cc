/*
 * Runs the comparisons on small inputs and checks three results of each: the text output, the
 * console output and the failure. CompareTest makes a new temporary directory current, so the
 * tests pass short relative paths and can predict the messages that repeat them. The inputs are
 * written first, because the comparisons read them from disk. run_comparison then turns a thrown
 * failure into a string, so success and failure are checked alike. DialogueCompareTest adds the
 * game context and run that dialogue comparisons need.
 */
#include "tools/compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/arch.h"
#include "base/failure.h"
#include "dialogue/dlg.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

using testing::capture_run;
using testing::CapturedRun;
using testing::MemoryStream;
using testing::ScopedCurrentDirectory;
using testing::TempDir;
using testing::tlk_image;
using testing::write_file_in;

// What a comparison wrote on its output, on the console, and its failure.
struct Outcome {
  // Compared as whole bytes: one of the file cases expects a NUL in the middle.
  std::string text;
  std::string console;
  // Empty when the operation ended without a failure.
  std::string failure;
};

// The operation receives the memory stream as its output, while capture_run collects the console
// text and the failure around it.
template <typename Operation>
Outcome run_comparison(Operation&& operation) {
  MemoryStream out;
  CapturedRun run = capture_run([&] { operation(out.get()); });
  // Reached after a failure too, so a test can check that nothing was written before it.
  return Outcome{out.text(), run.output, run.failure};
}

// The directory belongs to one test: GoogleTest builds a new fixture object for each.
class CompareTest : public ::testing::Test {
 protected:
  CompareTest() : cwd_(dir.path()) {}
  // Must stay declared before cwd_: members are built in this order, so the path exists when cwd_
  // is initialised, and cwd_ is destroyed first.
  TempDir dir;

 private:
  ScopedCurrentDirectory cwd_;
};

// ---- Files ----------------------------------------------------------------

TEST_F(CompareTest, FilesOfOneLengthGiveOnePatchPerDifferingByte) {
  // The patches column leaves out the heading. In "letter", offset 5 changes from 'f' to 'A',
  // which gives 65 and 0x41. The line feed, the byte 0xff and the NUL are expected raw between the
  // quotes, not escaped. The NUL strings are built with explicit lengths, since a plain literal
  // would end at the NUL.
  const struct {
    const char* label;
    std::string from;
    std::string to;
    std::string patches;
  } cases[] = {
      {"equal", "abcdefghij", "abcdefghij", ""},
      {"letter", "abcdefghij", "abcdeAghij", "\tWRITE_BYTE 5 65 // 0x41 == 'A'\n"},
      {"line feed and high byte", "abcdefghij", "\nbcdefghi\xff",
       "\tWRITE_BYTE 0 10 // 0xa == '\n'\n\tWRITE_BYTE 9 255 // 0xff == '\xff'\n"},
      {"NUL byte", std::string("ab\x01", 3), std::string("ab\0", 3),
       std::string("\tWRITE_BYTE 2 0 // 0x0 == '") + '\0' + "'\n"},
      {"empty files", "", "", ""},
  };
  for (const auto& c : cases) {
    write_file_in(dir.path(), "a.bin", c.from);
    write_file_in(dir.path(), "b.bin", c.to);
    Outcome outcome = run_comparison([](std::FILE* out) { compare_files("a.bin", "b.bin", out); });
    // The heading is expected even when no byte differs and when both files are empty.
    EXPECT_EQ(outcome.text, "\t// patches to turn [a.bin] into [b.bin]\n" + c.patches) << c.label;
    EXPECT_EQ(outcome.failure, "") << c.label;
  }
}

TEST_F(CompareTest, FilesOfDifferentLengthsGiveOnlyTheMessage) {
  // The contents differ at every offset as well, so an empty text shows that unequal lengths stop
  // the comparison before any patch.
  write_file_in(dir.path(), "a.bin", std::string(10, 'x'));
  write_file_in(dir.path(), "b.bin", std::string(11, 'y'));
  Outcome outcome = run_comparison([](std::FILE* out) { compare_files("a.bin", "b.bin", out); });
  EXPECT_EQ(outcome.text, "");
  // An exact match: both files are loaded and reported, first file first, before the lengths are
  // compared.
  EXPECT_EQ(outcome.console,
            "[a.bin] loaded, 10 bytes\n[b.bin] loaded, 11 bytes\n"
            "[a.bin] is 10 bytes while [b.bin] is 11 bytes\n");

  // The first file is readable here, so the empty text shows that no heading is written before
  // both files are loaded.
  outcome = run_comparison([](std::FILE* out) { compare_files("a.bin", "missing.bin", out); });
  EXPECT_EQ(outcome.text, "");
  // Only the kind of failure is checked, because the rest of the message comes from the system.
  EXPECT_NE(outcome.failure.find("Sys_error"), std::string::npos) << outcome.failure;
}

// ---- String tables ---------------------------------------------------------

StringEntry entry(std::string text, std::string sound = "") {
  // A sound left out stays empty, and the expected TRA line then ends in "[]", as for ZERO below.
  StringEntry e;
  e.flags = 1;
  e.text = std::move(text);
  e.sound = std::move(sound);
  return e;
}

TEST_F(CompareTest, StringTables) {
  // Entry 1 is the only one with a sound, so the cases can both change a sound and add one.
  const std::vector<StringEntry> base{entry("zero"), entry("one", "S1"), entry("two"),
                                      entry("three"), entry("four")};
  std::vector<StringEntry> text_changed = base;
  // Text and sound change together: the text causes the action, and the new sound must appear in
  // the TRA line.
  text_changed[3] = entry("THREE", "NEW3");
  // Entry 1 gets another sound and entry 2 gains one, with no text changed; neither may give an
  // action.
  std::vector<StringEntry> sounds_changed = base;
  sounds_changed[1].sound = "S2";
  sounds_changed[2].sound = "S3";
  std::vector<StringEntry> longer = text_changed;
  // Entry 5 has no partner in the first table, so "five" must not appear in the output.
  longer.push_back(entry("five"));
  // Keeps entries 0 to 3. With entry 0 changed as well, the differences lie at both ends of the
  // common range.
  std::vector<StringEntry> shorter(text_changed.begin(), text_changed.begin() + 4);
  shorter[0] = entry("ZERO");

  // The TRA number is the entry index plus 1000000, so entry 3 becomes @1000003. Both headings are
  // expected even when no entry differs.
  const struct {
    const char* label;
    std::vector<StringEntry> to;
    std::string text;
    std::string warning;
  } cases[] = {
      {"entry 3", text_changed,
       "// TP2 File\n\tSTRING_SET 3 @1000003\n\n// TRA File\n@1000003 = ~THREE~ [NEW3]\n", ""},
      {"sounds only", sounds_changed, "// TP2 File\n\n// TRA File\n", ""},
      {"longer second table", longer,
       "// TP2 File\n\tSTRING_SET 3 @1000003\n\n// TRA File\n@1000003 = ~THREE~ [NEW3]\n",
       "WARNING: a.tlk has 5 entries, b.tlk has 6 entries\n"},
      // Entry 4 is missing from the second table: it is not compared.
      {"shorter second table", shorter,
       "// TP2 File\n\tSTRING_SET 0 @1000000\n\tSTRING_SET 3 @1000003\n\n"
       "// TRA File\n@1000000 = ~ZERO~ []\n@1000003 = ~THREE~ [NEW3]\n",
       "WARNING: a.tlk has 5 entries, b.tlk has 4 entries\n"},
  };
  write_file_in(dir.path(), "a.tlk", tlk_image(base));
  for (const auto& c : cases) {
    // Overwrites the table of the previous case; a.tlk stays the same throughout.
    write_file_in(dir.path(), "b.tlk", tlk_image(c.to));
    Outcome outcome =
        run_comparison([](std::FILE* out) { compare_string_tables("a.tlk", "b.tlk", out); });
    EXPECT_EQ(outcome.text, c.text) << c.label;
    EXPECT_EQ(outcome.failure, "") << c.label;
    // Checked in both directions: equal entry counts must print no warning at all.
    const bool warned = outcome.console.find("WARNING") != std::string::npos;
    EXPECT_EQ(warned, !c.warning.empty()) << c.label;
    if (!c.warning.empty()) {
      EXPECT_NE(outcome.console.find(c.warning), std::string::npos) << c.label;
    }
  }
}

TEST_F(CompareTest, StringTableThatCannotBeReadEndsTheComparison) {
  write_file_in(dir.path(), "a.tlk", tlk_image({entry("zero")}));
  // Begins with the letters of a table but fails the signature check, after a.tlk has loaded
  // correctly.
  write_file_in(dir.path(), "b.tlk", "TLK V2  not a table");
  Outcome outcome =
      run_comparison([](std::FILE* out) { compare_string_tables("a.tlk", "b.tlk", out); });
  // Not even the "TP2 File" heading may be written before both tables are read.
  EXPECT_EQ(outcome.text, "");
  EXPECT_EQ(outcome.failure, "Failure(\"not a valid TLK file (wrong sig)\")");
  // c.tlk was never written, so this is a system error and not a signature failure.
  outcome = run_comparison([](std::FILE* out) { compare_string_tables("a.tlk", "c.tlk", out); });
  EXPECT_NE(outcome.failure.find("Sys_error"), std::string::npos) << outcome.failure;
}

// ---- Translations ----------------------------------------------------------

TEST_F(CompareTest, TranslationFiles) {
  // Numbers are right-aligned in eight columns. Entry 2 has different texts in the first case and
  // is still not listed, and entry 3 of the second case exists only in the second file, which is
  // not reported. In the last case the empty file counts as one without entries, and the two
  // entries numbered 50 are listed twice.
  const struct {
    const char* label;
    std::string from;
    std::string to;
    std::string text;
  } cases[] = {
      {"two missing", "@1 = ~a~ @2 = ~b~ @5 = ~c~", "@2 = ~other text~",
       "\nStrings in [a.tra] that are not in [b.tra]:\n       1       5\n\n"},
      {"none missing", "@2 = ~b~", "@2 = ~x~ @3 = ~y~",
       "\nAll Strings in [a.tra] are also in [b.tra]\n"},
      {"sorted, repeats kept", "@50 = ~a~ @7 = ~b~ @50 = ~c~ @1234567 = ~d~", "",
       "\nStrings in [a.tra] that are not in [b.tra]:\n       7      50      50 1234567\n\n"},
  };
  for (const auto& c : cases) {
    write_file_in(dir.path(), "a.tra", c.from);
    write_file_in(dir.path(), "b.tra", c.to);
    Outcome outcome =
        run_comparison([](std::FILE* out) { compare_translations("a.tra", "b.tra", out); });
    EXPECT_EQ(outcome.text, c.text) << c.label;
    EXPECT_EQ(outcome.failure, "") << c.label;
  }
  // The console reports the number of entries parsed from each file, here two and one.
  write_file_in(dir.path(), "a.tra", "@1 = ~a~ @2 = ~b~");
  write_file_in(dir.path(), "b.tra", "@2 = ~x~");
  Outcome outcome =
      run_comparison([](std::FILE* out) { compare_translations("a.tra", "b.tra", out); });
  EXPECT_NE(outcome.console.find("[a.tra] parsed (2 translation strings)\n"), std::string::npos);
  EXPECT_NE(outcome.console.find("[b.tra] parsed (1 translation strings)\n"), std::string::npos);
}

// Negative numbers sort with the others; named entries follow them, in the
// order of the first file.
TEST_F(CompareTest, NamedAndNegativeTranslationEntries) {
  // Zed stands before Alpha to show that names are not sorted. "Kept" is in both files, but "kept"
  // must still be listed, since names are compared with their case. -3 exists only in the second
  // file and does not stand in for -2.
  write_file_in(dir.path(), "a.tra",
                "@Zed = ~z~ @3 = ~c~ @Alpha = ~a~ @-2 = ~n~ @Kept = ~k~ @kept = ~l~");
  write_file_in(dir.path(), "b.tra", "@Kept = ~x~ @-3 = ~y~");
  Outcome outcome =
      run_comparison([](std::FILE* out) { compare_translations("a.tra", "b.tra", out); });
  // Names are right-aligned in the same eight columns as the numbers.
  EXPECT_EQ(outcome.text,
            "\nStrings in [a.tra] that are not in [b.tra]:\n"
            "      -2       3     Zed   Alpha    kept\n\n");
  EXPECT_EQ(outcome.failure, "");
}

TEST_F(CompareTest, TranslationFileFailuresEndTheComparison) {
  write_file_in(dir.path(), "a.tra", "@1 = ~a~");
  // The doubled equals sign is the syntax error.
  write_file_in(dir.path(), "bad.tra", "@1 = = ~a~");
  Outcome outcome =
      run_comparison([](std::FILE* out) { compare_translations("missing.tra", "a.tra", out); });
  // A path that does not exist is no regular file either; it must end in a failure, not in an
  // empty walk.
  EXPECT_NE(outcome.failure.find("Sys_error"), std::string::npos) << outcome.failure;
  outcome =
      run_comparison([](std::FILE* out) { compare_translations("a.tra", "nosuch.tra", out); });
  EXPECT_NE(outcome.failure.find("Sys_error"), std::string::npos) << outcome.failure;
  outcome = run_comparison([](std::FILE* out) { compare_translations("a.tra", "bad.tra", out); });
  // For two files the parse failure is passed on after the parser's console report, unlike in the
  // directory walk below.
  EXPECT_EQ(outcome.failure, "Parsing.Parse_error");
  EXPECT_NE(outcome.console.find("PARSE ERROR"), std::string::npos);
  EXPECT_EQ(outcome.text, "");
}

TEST_F(CompareTest, TranslationDirectoriesCompareEveryPairAndNameTheRest) {
  make_directory("one", 0777);
  make_directory("two", 0777);
  make_directory("one/sub", 0777);  // not a regular file: skipped
  make_directory("two/sub", 0777);
  const std::vector<std::string> names{"a.tra", "b.tra", "c.tra", "d.tra", "e.tra"};
  for (const std::string& name : names) {
    // All five files have the same content, so the part each one plays can be chosen afterwards by
    // its place in the listing.
    write_file_in(dir.path(), "one/" + name, "@1 = ~x~ @2 = ~y~");
  }
  // Has no counterpart in two/sub, so a walk that went into subdirectories would name it on the
  // console.
  write_file_in(dir.path(), "one/sub/f.tra", "@1 = ~x~");
  // The walk follows the listing order: the third regular file has no
  // counterpart, the fifth one's counterpart does not parse, and the second
  // directory has a file the first lacks.
  std::vector<std::string> order;
  // The order is taken from the directory itself and not assumed to be alphabetical; the expected
  // text is built from it.
  for (const std::string& name : list_directory("one")) {
    if (name != "sub") order.push_back(name);
  }
  // Must be a fatal check, because order[4] is used below.
  ASSERT_EQ(order.size(), 5u);
  // Place 0 lacks entry 2, place 1 lacks nothing and place 3 lacks entry 1. Place 2 gets no file.
  write_file_in(dir.path(), "two/" + order[0], "@1 = ~x~");
  write_file_in(dir.path(), "two/" + order[1], "@1 = ~x~ @2 = ~z~");
  write_file_in(dir.path(), "two/" + order[3], "@2 = ~x~");
  write_file_in(dir.path(), "two/" + order[4], "@1 = = ~x~");
  write_file_in(dir.path(), "two/only.tra", "@1 = ~x~");

  // Starts as true, so the check below passes only if the walk returned false.
  bool all_compared = true;
  Outcome outcome = run_comparison(
      [&](std::FILE* out) { all_compared = compare_translations("one", "two", out); });
  EXPECT_FALSE(all_compared);
  // A pair that cannot be parsed is reported on the console and is not passed on as a failure.
  EXPECT_EQ(outcome.failure, "");
  // Places 0, 1 and 3 give text. Place 3 shows that the walk goes on after a file without a
  // counterpart.
  EXPECT_EQ(outcome.text, "\nStrings in [one/" + order[0] + "] that are not in [two/" + order[0] +
                              "]:\n       2\n\n" + "\nAll Strings in [one/" + order[1] +
                              "] are also in [two/" + order[1] + "]\n" + "\nStrings in [one/" +
                              order[3] + "] that are not in [two/" + order[3] + "]:\n       1\n\n");
  const std::string missing =
      "WARNING: [one/" + order[2] + "] has no counterpart [two/" + order[2] + "]\n";
  const std::string unparsed = "ERROR: problem comparing [one/" + order[4] + "] with [two/" +
                               order[4] + "]: Parsing.Parse_error\n";
  const std::string only = "WARNING: [two/only.tra] has no counterpart [one/only.tra]\n";
  for (const std::string& warning : {missing, unparsed, only}) {
    EXPECT_NE(outcome.console.find(warning), std::string::npos) << warning << outcome.console;
  }
  // In the order of the walk, the syntax error reported before its warning.
  EXPECT_LT(outcome.console.find(missing), outcome.console.find("PARSE ERROR"));
  // find returns npos, the largest value, for absent text, so this also proves that the parser's
  // report was printed.
  EXPECT_LT(outcome.console.find("PARSE ERROR"), outcome.console.find(unparsed));
  // Files found only in the second directory are named after the walk of the first.
  EXPECT_LT(outcome.console.find(unparsed), outcome.console.find(only));
  // Subdirectories are neither compared nor named in a warning.
  EXPECT_EQ(outcome.console.find("sub"), std::string::npos) << outcome.console;
}

TEST_F(CompareTest, TranslationDirectoryWithoutASecondFails) {
  make_directory("one", 0777);
  // The first directory has a file to compare, but a second directory that cannot be listed fails
  // the call instead of giving one warning per file.
  write_file_in(dir.path(), "one/a.tra", "@1 = ~x~");
  Outcome outcome =
      run_comparison([](std::FILE* out) { compare_translations("one", "nowhere", out); });
  EXPECT_NE(outcome.failure.find("Sys_error"), std::string::npos) << outcome.failure;
  EXPECT_EQ(outcome.text, "");
}

// ---- Dialogues -------------------------------------------------------------

// States saying `says`, each leading to the next state of dialogue `target`.
Dialogue dialogue(const std::string& target, std::vector<int32_t> says) {
  Dialogue d{target, {}, 0};
  // Every reply uses reference 10, so two dialogues with the same target differ only in what their
  // states say. With says {0, 1, 3}, state 0 leads to 1, state 1 to 2, and state 2 exits.
  for (size_t i = 0; i < says.size(); ++i) {
    Transition t;
    t.reply = StringRef{10};
    t.target = i + 1 < says.size() ? TransitionTarget{Absolute{target, static_cast<int32_t>(i + 1)}}
                                   : TransitionTarget{Exit{}};
    d.states.push_back(new_state(StringRef{says[i]}, std::to_string(i), {t}));
  }
  return d;
}

// Needs no game installation: the context is an empty one with a small string table.
class DialogueCompareTest : public CompareTest {
 protected:
  DialogueCompareTest() {
    GameSettings settings;
    // Lets the dialogues written by a test be found by name.
    settings.search_dirs = {dir.path()};
    context = make_empty_game_context(settings);
    // The says values 0 to 3 used by the tests are indexes into this table.
    context.male_table = {entry("Hello"), entry("Bye"), entry("Changed"), entry("Other")};
  }

  // The file name is independent of the dialogue's own name, which the replace test relies on.
  void write_dialogue(const std::string& relative, Dialogue d) {
    write_file_in(dir.path(), relative, marshal_dialogue(d));
  }

  GameContext context;
  DecompileRun run;
};

TEST_F(DialogueCompareTest, ReplaceBlockOfTheChangedStates) {
  write_dialogue("OLDD.DLG", dialogue("OLDD", {0, 1, 3}));
  // A new version of OLDD in another file: only state 1 differs.
  write_dialogue("sub/NewD.dlg", dialogue("OLDD", {0, 2, 3}));
  // Keeps comments out of the block, so that the text can be compared exactly.
  run.settings.comments = false;
  // The second path also begins with a dot and has a directory part: only the last dot may split
  // off the extension.
  Outcome outcome = run_comparison(
      [&](std::FILE* out) { compare_dialogues(context, run, "OLDD.DLG", "./sub/NewD.dlg", out); });
  EXPECT_EQ(outcome.failure, "");
  // The block carries the first dialogue's name and holds state 1 alone, as states 0 and 2 are
  // equal in both.
  EXPECT_EQ(outcome.text,
            "REPLACE ~OLDD~\n\n"
            // The second dialogue is named NEWD after its file, so its
            // transitions to OLDD are written as EXTERN.
            "\nIF ~~ THEN BEGIN 1\n  SAY #2\n  IF ~~ THEN REPLY #10 EXTERN ~OLDD~ 2\nEND\n"
            "\nEND\n");
}

TEST_F(DialogueCompareTest, DifferentNumbersOfStatesAndMissingDialoguesFail) {
  write_dialogue("A.DLG", dialogue("A", {0, 1, 3}));
  // The first three states say the same as in A, so only the count can cause the failure.
  write_dialogue("B.DLG", dialogue("B", {0, 1, 3, 2}));
  Outcome outcome =
      run_comparison([&](std::FILE* out) { compare_dialogues(context, run, "A.DLG", "B.DLG", out); });
  EXPECT_EQ(outcome.failure, "Failure(\"different number of states\")");
  EXPECT_EQ(outcome.text, "");
  outcome =
      run_comparison([&](std::FILE* out) { compare_dialogues(context, run, "A.DLG", "C.DLG", out); });
  EXPECT_EQ(outcome.failure, "Failure(\"resource C.DLG not found\")");
}

TEST_F(DialogueCompareTest, RunComparisonsRunsOnlyCompletePairsInOrder) {
  // The files differ at offset 2 alone, where 'c' becomes 'd', that is 100 or 0x64.
  write_file_in(dir.path(), "a.bin", "abc");
  write_file_in(dir.path(), "b.bin", "abd");
  write_file_in(dir.path(), "a.tra", "@1 = ~a~");
  ComparisonInputs inputs;
  inputs.cmp_from = "a.bin";
  inputs.cmp_to = "b.bin";
  inputs.dcmp_from = "A.DLG";  // no second dialogue: not compared
  // One file on both sides, so no entry can be missing.
  inputs.tcmp_from = "a.tra";
  inputs.tcmp_to = "a.tra";
  Outcome outcome = run_comparison([&](std::FILE* out) { run_comparisons(context, run, inputs, out); });
  // A.DLG was never written, so trying the incomplete dialogue pair would have failed here.
  EXPECT_EQ(outcome.failure, "");
  EXPECT_EQ(outcome.text,
            "\t// patches to turn [a.bin] into [b.bin]\n\tWRITE_BYTE 2 100 // 0x64 == 'd'\n"
            "\nAll Strings in [a.tra] are also in [a.tra]\n");
}

}  // namespace
}  // namespace ulvas
