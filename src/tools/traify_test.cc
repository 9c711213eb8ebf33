/*
 * Checks the conversion at three levels: the text replacement alone, the file tool with its
 * console output and failures, and a round trip that compiles a D file before and after
 * conversion. Values for the text tests come from the D parser where the source is valid D, and
 * are written by hand or drawn at random where it is not. In either case the position of a value
 * in the list decides its number, so list order is part of what is tested. Random sources are
 * compared with a simple reference implementation or, where pairs and sounds are involved, checked
 * for general properties.
 */
#include "tools/traify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/arch.h"
#include "base/failure.h"
#include "base/util.h"
#include "dcompile/d_files.h"
#include "dcompile/dc.h"
#include "dcompile/translation.h"
#include "script/dparser.h"
#include "script/parse_common.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

using testing::capture_run;
using testing::CapturedRun;
using testing::read_file_or_empty;
using testing::ScopedCurrentDirectory;
using testing::TempDir;
using testing::write_file_in;

// Equal male and female parts mean that the value has no female variant, so it is matched as a
// single text and its TRA line has no second text.
LocalString single(std::string text, std::string sound = "") {
  return LocalString{text, sound, text, sound};
}

// The values the parser collects from a D text, in first-occurrence order.
std::vector<LocalString> collect_d(const std::string& d_text) {
  std::vector<LocalString> values;
  // Captures what the parser prints as well as its failure. If parsing throws, the list stays
  // empty and the check below reports the failure together with that output.
  CapturedRun run = capture_run([&] {
    LiteralCollector collector;
    ParseHooks hooks;
    // The parser hands its literals to the collector through this hook; without it the text would
    // be parsed and nothing collected. Equal values are kept once, while the same text with
    // another sound is a value of its own.
    hooks.literals = &collector;
    parse_d_text("test.d", d_text, hooks);
    // Copied out here because the collector ends with the lambda.
    values = collector.values();
  });
  EXPECT_EQ(run.failure, "") << run.output;
  return values;
}

TraifyResult traify_d(const std::string& d_text, int32_t first = 0) {
  int32_t counter = first;
  const std::vector<LocalString> values = collect_d(d_text);
  TraifyResult result = traify_text(d_text, values, counter);
  // Holds for values with an empty male text too: they use up a number although no reference to it
  // is written.
  EXPECT_EQ(counter, first + static_cast<int32_t>(values.size()));
  return result;
}

// The file name and the empty trigger are not collected as texts, so this header must come out
// unchanged. That includes the ~~ of the trigger in the case where an empty text is itself a
// value, since empty texts are never replaced.
const char kState[] = "BEGIN ~ULVT~\nIF ~~ THEN BEGIN a\n";

// Every case is a whole D file; the state header is the same in all.
TEST(TraifyText, ReplacementRules) {
  const struct {
    const char* label;
    std::string body;
    // The start number varies so that the column is tested as well: 10 is padded to four
    // characters, 12345 is longer and pushes the equals sign to the right instead of being cut.
    int32_t first;
    std::string source;
    std::string tra;
  } cases[] = {
      {"the sound is removed, its blank stays",
       "SAY ~Hello~ [HELLO1]\nIF ~~ THEN REPLY ~Bye~ EXIT\nEND\n", 10,
       "SAY @10 \nIF ~~ THEN REPLY @11 EXIT\nEND\n", "@10   = ~Hello~ [HELLO1]\n@11   = ~Bye~\n"},
      {"a repeated text shares its number", "SAY ~Again~\nIF ~~ THEN REPLY ~Again~ EXIT\nEND\n", 0,
       "SAY @0\nIF ~~ THEN REPLY @0 EXIT\nEND\n", "@0    = ~Again~\n"},
      {"double quotes in the source, tildes in the TRA line",
       "SAY \"Quoted\"\nIF ~~ THEN REPLY ~Quoted~ EXIT\nEND\n", 5,
       "SAY @5\nIF ~~ THEN REPLY @5 EXIT\nEND\n", "@5    = ~Quoted~\n"},
      {"a text inside a comment is replaced too",
       "// says ~Hi~ first\nSAY ~Hi~\nIF ~~ THEN EXIT\nEND\n", 100,
       "// says @100 first\nSAY @100\nIF ~~ THEN EXIT\nEND\n", "@100  = ~Hi~\n"},
      {"a number of five digits fills the column", "SAY ~Hi~\nIF ~~ THEN EXIT\nEND\n", 12345,
       "SAY @12345\nIF ~~ THEN EXIT\nEND\n", "@12345 = ~Hi~\n"},
      {"a later value with another sound keeps the first number",
       "SAY ~Hi~ [S1]\nIF ~~ THEN REPLY ~Hi~ [S2] EXIT\nEND\n", 0,
       "SAY @0 \nIF ~~ THEN REPLY @0  EXIT\nEND\n", "@0    = ~Hi~ [S1]\n@1    = ~Hi~ [S2]\n"},
      {"every copy of a sound is removed", "SAY ~Hi~ [S1]\n// plays [S1]\nIF ~~ THEN EXIT\nEND\n",
       0, "SAY @0 \n// plays \nIF ~~ THEN EXIT\nEND\n", "@0    = ~Hi~ [S1]\n"},
      {"an empty text keeps its place and its number", "SAY ~~\nIF ~~ THEN REPLY ~Go~ EXIT\nEND\n",
       0, "SAY ~~\nIF ~~ THEN REPLY @1 EXIT\nEND\n", "\n@1    = ~Go~\n"},
      {"a text holding a tilde is written in double quotes",
       "SAY \"a ~ b\"\nIF ~~ THEN EXIT\nEND\n", 0, "SAY @0\nIF ~~ THEN EXIT\nEND\n",
       "@0    = \"a ~ b\"\n"},
      {"string and translation references stay",
       "SAY #12\nIF ~~ THEN REPLY @7 JOURNAL ~Noted~ EXIT\nEND\n", 0,
       "SAY #12\nIF ~~ THEN REPLY @7 JOURNAL @0 EXIT\nEND\n", "@0    = ~Noted~\n"},
  };
  for (const auto& c : cases) {
    // For two values ~Hi~ [S1] and ~Hi~ [S2] from 0, the text is looked up without its sound and
    // the first value holding it wins. Both places therefore become @0 and both sounds are
    // removed, while the TRA text still gets a line for @1 that the source does not refer to.
    TraifyResult result = traify_d(kState + c.body, c.first);
    EXPECT_EQ(result.source, kState + c.source) << c.label;
    EXPECT_EQ(result.tra, c.tra) << c.label;
  }
}

// A male/female pair becomes one reference; its female text is taken out only
// where it belongs to the pair.
TEST(TraifyText, PairsAreReplacedAsAWhole) {
  // There is no start number here: each case counts from 0, the default of traify_d.
  const struct {
    const char* label;
    std::string body;
    std::string source;
    std::string tra;
  } cases[] = {
      {"other texts containing the female text are untouched",
       "SAY ~Hello, sir.~ [S1] ~Hello, madam.~ [S1F]\n"
       "IF ~~ THEN REPLY ~Hello, madam. And you?~ EXIT\n"
       "IF ~~ THEN REPLY ~Hello, madam.~ EXIT\nEND\n",
       "SAY @0\nIF ~~ THEN REPLY @1 EXIT\nIF ~~ THEN REPLY @2 EXIT\nEND\n",
       "@0    = ~Hello, sir.~ [S1] ~Hello, madam.~ [S1F]\n"
       "@1    = ~Hello, madam. And you?~\n@2    = ~Hello, madam.~\n"},
      {"a single text equal to a part, met before the pair",
       "SAY ~Lady~\nIF ~~ THEN REPLY ~Lord~ ~Lady~ EXIT\nEND\n",
       "SAY @0\nIF ~~ THEN REPLY @1 EXIT\nEND\n", "@0    = ~Lady~\n@1    = ~Lord~ ~Lady~\n"},
      {"blanks, comments and line breaks between the parts",
       "SAY ~Hi~ /* male */\n  [S1]\t\"Hey\" // female\n  [S2]\nIF ~~ THEN EXIT\nEND\n",
       "SAY @0\nIF ~~ THEN EXIT\nEND\n", "@0    = ~Hi~ [S1] ~Hey~ [S2]\n"},
      {"parts written as bare words",
       "// Hallo is German\nSAY Hello Hallo\nIF ~~ THEN REPLY ~Hallo Welt~ EXIT\nEND\n",
       "// Hallo is German\nSAY @0\nIF ~~ THEN REPLY @1 EXIT\nEND\n",
       "@0    = ~Hello~ ~Hallo~\n@1    = ~Hallo Welt~\n"},
      {"the same text with another female sound", "SAY ~Hi~ [A] ~Hi~ [B]\nIF ~~ THEN EXIT\nEND\n",
       "SAY @0\nIF ~~ THEN EXIT\nEND\n", "@0    = ~Hi~ [A] ~Hi~ [B]\n"},
      {"an empty female text", "SAY ~Hi~ ~~\nIF ~~ THEN EXIT\nEND\n",
       "SAY @0\nIF ~~ THEN EXIT\nEND\n", "@0    = ~Hi~ ~~\n"},
      {"an empty male text leaves the whole pair in place",
       "SAY ~~ ~Hers~\nIF ~~ THEN REPLY ~Hers~ EXIT\nEND\n",
       "SAY ~~ ~Hers~\nIF ~~ THEN REPLY @1 EXIT\nEND\n", "\n@1    = ~Hers~\n"},
      {"multi-say texts with pairs",
       "SAY ~One~ ~Une~ = ~Two~ [T2] = ~Three~\nIF ~~ THEN EXIT\nEND\n",
       "SAY @0 = @1  = @2\nIF ~~ THEN EXIT\nEND\n",
       "@0    = ~One~ ~Une~\n@1    = ~Two~ [T2]\n@2    = ~Three~\n"},
  };
  for (const auto& c : cases) {
    // Pairs claim their stretch of source before single texts do. In ~Lady~ followed later by
    // ~Lord~ ~Lady~, value 0 is the single text, yet the second ~Lady~ goes into @1 with its pair.
    // A pair with an empty male text claims its stretch too but is copied back as written, so the
    // ~Hers~ inside ~~ ~Hers~ stays while the one after REPLY becomes @1.
    TraifyResult result = traify_d(kState + c.body);
    EXPECT_EQ(result.source, kState + c.source) << c.label;
    EXPECT_EQ(result.tra, c.tra) << c.label;
  }
}

// Where two matches overlap, the value met first in the source wins, as if
// the replacements were made one value after the other.
TEST(TraifyText, OverlappingMatchesGoToTheEarlierValue) {
  int32_t counter = 0;
  // The two matches ~a~ and ~b~ share the middle tilde, so only one can be made. Value 0 takes it
  // and leaves b~ behind; with the values swapped below, ~b~ is taken and ~a is left.
  EXPECT_EQ(traify_text("~a~b~", {single("a"), single("b")}, counter).source, "@0b~");
  // Each call advances the counter by its number of values, so it has to be set back for the next
  // expectation to start from @0 again.
  counter = 0;
  EXPECT_EQ(traify_text("~a~b~", {single("b"), single("a")}, counter).source, "~a@0");
  // A text in tildes before one in double quotes of the same value, and a
  // sound inside a text of a later value is removed first.
  counter = 0;
  // Value 0 is found twice in double quotes, once inside the longer text in tildes. Taking that
  // inner match makes the match of value 1 overlap it, so the outer tildes stay and @1 does not
  // appear.
  EXPECT_EQ(traify_text("~x \"y\"~ \"y\"", {single("y"), single("x \"y\"")}, counter).source,
            "~x @0~ @0");
  counter = 0;
  TraifyResult result =
      traify_text("~Hi~ [S] ~see [S]~", {single("Hi", "S"), single("see [S]")}, counter);
  // Both copies of [S] belong to value 0 and go first, which breaks up the text of value 1. The
  // two blanks after @0 are those that stood on either side of the first sound.
  EXPECT_EQ(result.source, "@0  ~see ~");
  // Value 1 was never put into the source but still counts.
  EXPECT_EQ(counter, 2);
  // A text holding the other delimiter is found enclosed in either.
  counter = 0;
  // Cutting the source at consecutive tildes yields a and b but never a~b, so the second
  // occurrence is found by the separate plain search for texts that hold a delimiter.
  EXPECT_EQ(traify_text("\"a~b\" ~a~b~", {single("a~b")}, counter).source, "@0 @0");
}

// The replacement done the slow way, one value after the other, for values
// without sounds or female variants: every ~T~, then every "T", becomes @N.
std::string replace_one_by_one(std::string text, const std::vector<LocalString>& values,
                               int32_t first) {
  for (size_t v = 0; v < values.size(); ++v) {
    const std::string& t = values[v].text;
    // Skipping leaves the number unused instead of passing it to the next value, as the number
    // comes from the index.
    if (t.empty()) continue;
    const std::string number = "@" + std::to_string(first + static_cast<int32_t>(v));
    // The form in tildes must be replaced throughout before the quoted one, because the order
    // decides which of two overlapping matches survives.
    for (const std::string& needle : {"~" + t + "~", "\"" + t + "\""}) {
      std::string out;
      size_t at = 0;
      // The search resumes behind the match, so a delimiter used up by one match cannot open the
      // next: in ~a~a~ the text a is replaced once, giving @0a~ when its number is 0.
      for (size_t hit; (hit = text.find(needle, at)) != std::string::npos;
           at = hit + needle.size()) {
        out += text.substr(at, hit - at) + number;
      }
      // The next value searches this changed text, so a match that needed characters already
      // replaced is gone. The one-pass version reaches the same result by dropping edits that
      // overlap an accepted one.
      text = out + text.substr(at);
    }
  }
  return text;
}

// Sources full of delimiters, where matches overlap in every way: the one
// pass over the source gives what replacing value after value gives.
TEST(TraifyText, OnePassEqualsReplacingOneValueAfterTheOther) {
  // The seed is fixed and the C++ standard defines this generator's output exactly. Taking
  // remainders instead of using a library distribution keeps the cases the same on every platform,
  // so a failing round can be repeated.
  std::mt19937 random(20240611);
  // Five of the nine characters are delimiters, which makes overlaps frequent. The alphabet must
  // stay free of @ and digits: otherwise the reference implementation could match a text against a
  // number it had inserted itself, which a single pass over the original source cannot do.
  const std::string alphabet = "~~~\"\"ab a";
  auto random_text = [&](size_t max_length) {
    std::string text;
    // The length runs from 0 to max_length inclusive, so empty sources and empty texts occur as
    // well.
    const size_t length = random() % (max_length + 1);
    for (size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    return text;
  };
  for (int round = 0; round < 3000; ++round) {
    const std::string source = random_text(40);
    std::vector<LocalString> values;
    const size_t count = random() % 6;
    for (size_t i = 0; i < count; ++i) {
      LocalString value = single(random_text(4));
      // Keeps the list free of duplicates, like the list the collector gives.
      if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(value);
    }
    int32_t counter = 3;
    const TraifyResult result = traify_text(source, values, counter);
    // Stops at the first difference and prints the source that caused it. The start number 3 must
    // be the same as the counter's above, or the references would differ in every replaced place.
    ASSERT_EQ(result.source, replace_one_by_one(source, values, 3)) << "source: " << source;
  }
}

// Pairs, sounds and comments in sources of any shape: the tool never fails,
// gives one TRA line per value and leaves a source without values alone.
TEST(TraifyText, SourcesOfAnyShapeWithPairsAndSounds) {
  std::mt19937 random(99);
  auto random_text = [&](std::string_view alphabet, size_t max_length) {
    std::string text;
    const size_t length = random() % (max_length + 1);
    for (size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    return text;
  };
  for (int round = 0; round < 3000; ++round) {
    // Brackets, slashes, stars and line breaks give sounds and both kinds of comment, often left
    // open at the end, so the reading of pairs also runs into unterminated parts.
    const std::string source = random_text("~~\"[]/*\n ab", 60);
    std::vector<LocalString> values;
    for (size_t i = random() % 5; i > 0; --i) {
      // The order is male text, male sound, female text, female sound. Male and female parts are
      // drawn separately, so most values are pairs, and either text may be empty. Unlike the list
      // in the test above, this one may hold duplicates.
      values.push_back({random_text("~\"[ ab", 3), random_text("ab", 2), random_text("~\"[ ab", 3),
                        random_text("ab", 2)});
    }
    int32_t counter = 0;
    const TraifyResult result = traify_text(source, values, counter);
    // Counting line ends counts lines only because the alphabets for the values contain no line
    // break. A value with an empty male text adds a bare line end and is counted too.
    ASSERT_EQ(std::count(result.tra.begin(), result.tra.end(), '\n'),
              static_cast<std::ptrdiff_t>(values.size()));
    ASSERT_EQ(counter, static_cast<int32_t>(values.size()));
    if (values.empty()) {
      ASSERT_EQ(result.source, source);
    }
  }
}

TEST(TraifyText, NoValuesLeaveTheSourceAlone) {
  int32_t counter = 7;
  // Both places show that it is the list of values, not the delimiters, that decides what is
  // replaced.
  TraifyResult result = traify_text("BEGIN ~X~ // ~X~\n", {}, counter);
  EXPECT_EQ(result.source, "BEGIN ~X~ // ~X~\n");
  EXPECT_EQ(result.tra, "");
  EXPECT_EQ(counter, 7);
}

// ---- The file tool ----------------------------------------------------------

class TraifyFileTest : public ::testing::Test {
 protected:
  TraifyFileTest() : cwd_(dir.path()) {}

  // Runs the tool; the console output and failure text are kept.
  void run(const std::string& source, const std::string& d_out, int32_t& counter) {
    // The tool reports a failure and passes it on; capture_run turns it into text here, so a test
    // can go on to check the console and the counter. The text is empty when the run succeeded.
    CapturedRun captured = capture_run([&] { traify(source, d_out, counter); });
    console = captured.output;
    failure = captured.failure;
  }

  TempDir dir;
  std::string console;
  std::string failure;

 private:
  // Must stay declared after dir: members are built in order of declaration and destroyed in
  // reverse, so the path exists when this one is built, and this one is gone before the directory
  // is.
  ScopedCurrentDirectory cwd_;
};

TEST_F(TraifyFileTest, DFileGivesTheSourceAndItsTranslationFile) {
  const std::string source =
      "BEGIN ~ULVT~\r\n/* greeting */\r\nIF ~~ THEN BEGIN a SAY ~Hello~ [HELLO1]\r\n"
      "  IF ~~ THEN REPLY ~Bye~ EXIT\r\nEND\r\n";
  write_file_in(dir.path(), "in/Guard.d", source);
  make_directory("out", 0777);
  int32_t counter = 10;
  run("in/Guard.d", "out/new.guard.d", counter);
  EXPECT_EQ(failure, "");
  EXPECT_EQ(counter, 12);
  // The source's own line ends, byte for byte (on Windows too).
  EXPECT_EQ(read_whole_file(dir.file("out/new.guard.d")),
            "BEGIN ~ULVT~\r\n/* greeting */\r\nIF ~~ THEN BEGIN a SAY @10 \r\n"
            "  IF ~~ THEN REPLY @11 EXIT\r\nEND\r\n");
  // Only the part from the last dot on is replaced, so new.guard.d gives new.guard.TRA and not
  // new.TRA.
  EXPECT_EQ(read_file_or_empty(dir.file("out/new.guard.TRA")),
            "@10   = ~Hello~ [HELLO1]\n@11   = ~Bye~\n");
  // The source is read twice. The first reading, for the parser, prints nothing; the second, for
  // the replacement, follows the parse, hence the order of the two lines. The size counts the
  // carriage returns too.
  EXPECT_EQ(console, "[in/Guard.d] parsed\n[in/Guard.d] loaded, " + std::to_string(source.size()) +
                         " bytes\n");
}

TEST_F(TraifyFileTest, Tp2FileInAnyLetterCase) {
  // The backup directory, the author and the first text of STRING_SET are not collected and stay
  // inline. ~Better sword~ and ~Better swords~ are separate values because a text is compared with
  // everything between its delimiters, and the copy in the final comment takes the number of the
  // first.
  write_file_in(dir.path(), "setup-x.tp2",
                "BACKUP ~x/backup~ AUTHOR ~me~\n"
                "BEGIN ~Better swords~\n"
                "STRING_SET ~Sword~ ~Better sword~\n"
                "PRINT \"Done.\" // ~Better swords~ installed\n");
  int32_t counter = 0;
  run("setup-x.tp2", "x.tp2", counter);
  EXPECT_EQ(failure, "");
  EXPECT_EQ(read_file_or_empty(dir.file("x.tp2")),
            "BACKUP ~x/backup~ AUTHOR ~me~\n"
            "BEGIN @0\n"
            "STRING_SET ~Sword~ @1\n"
            "PRINT @2 // @0 installed\n");
  EXPECT_EQ(read_file_or_empty(dir.file("x.TRA")),
            "@0    = ~Better swords~\n@1    = ~Better sword~\n@2    = ~Done.~\n");
  EXPECT_EQ(counter, 3);
}

TEST_F(TraifyFileTest, FailuresAreReportedAndPassedOn) {
  write_file_in(dir.path(), "x.baf", "IF True() THEN END");
  // Parses without trouble, so the case using it fails later, when the TRA path is derived from an
  // output name without a dot.
  write_file_in(dir.path(), "ok.d", "BEGIN ~A~ IF ~~ THEN BEGIN a SAY ~Hi~ IF ~~ THEN EXIT END");
  write_file_in(dir.path(), "bad.d", "BEGIN ~A~ IF ~~ THEN SAY ~Hi~");
  const struct {
    const char* source;
    const char* d_out;
    std::string failure;
    std::string message;
  } cases[] = {
      {"x.baf", "o.d", "Failure(\"BAF\")",
       "ERROR: don't know how to --traify files with extension [BAF]\n"
       "ERROR: problem tra-ifying D file [x.baf]: Failure(\"BAF\")\n"},
      {"ok.d", "nodot", "Not_found", "ERROR: problem tra-ifying D file [ok.d]: Not_found\n"},
      {"bad.d", "o.d", "Parsing.Parse_error",
       "ERROR: problem tra-ifying D file [bad.d]: Parsing.Parse_error\n"},
      {"none.d", "o.d", "", "ERROR: problem tra-ifying D file [none.d]: Sys_error("},
  };
  for (const auto& c : cases) {
    int32_t counter = 0;
    run(c.source, c.d_out, counter);
    // An empty expected failure marks the case of the absent file, whose text after the opening
    // Sys_error( depends on the system. For that case only the beginning is compared.
    if (!c.failure.empty()) {
      EXPECT_EQ(failure, c.failure) << c.source;
    } else {
      EXPECT_EQ(failure.rfind("Sys_error(", 0), 0u) << failure;
    }
    EXPECT_NE(console.find(c.message), std::string::npos) << c.source << ":\n" << console;
    // The counter moves in traify_text, which runs after the extension check, the parse and the
    // derivation of the TRA path. Each of these cases fails before that point, so a later file
    // would not skip numbers.
    EXPECT_EQ(counter, 0) << c.source;
  }
  // No failure leaves an output, not even an empty one.
  FileInfo info;
  // Covers the output name without a dot: it is rejected before anything is written.
  EXPECT_FALSE(file_info(dir.file("nodot"), &info));
  EXPECT_FALSE(file_info(dir.file("o.d"), &info));
  EXPECT_FALSE(file_info(dir.file("o.TRA"), &info));
}

// ---- Round trip through the D compiler ---------------------------------------

// The DLG files and the new strings that compiling D files gives, from a
// game with two existing strings.
struct Compiled {
  std::map<std::string, std::string> dialogues;  // name -> DLG bytes
  StringTable male;
  StringTable female;
};

Compiled compile_d(const std::string& dir, const std::vector<std::string>& tra_files,
                   const std::string& d_file) {
  // A new compiler and a new context per call keep the strings queued by one compilation out of
  // the other.
  DCompiler compiler;
  GameContext context = make_empty_game_context(GameSettings());
  StringEntry existing;
  existing.text = "existing";
  // Two entries make the #1 in the source a valid reference and let new strings start at 2.
  context.male_table = {existing, existing};
  // Without a female table there would be nowhere to compare the female texts of pairs; it starts
  // equal to the male one.
  context.female_table = context.male_table;
  compiler.translations.strings().set_next_number(
      static_cast<int32_t>(context.male_table.size()));
  // Named after the D file, so the listing below does not mix the results of the two compilations.
  const std::string out = dir + "/" + base_name_of(d_file) + ".out";
  make_directory(out, 0777);
  CapturedRun run = capture_run([&] {
    // Supplies the texts behind the @N references of a converted file; the list is empty for the
    // original, which has its texts inline.
    for (const std::string& tra : tra_files) load_tra_file(compiler.translations, tra);
    load_d_file(compiler, d_file);
    process_d_files(compiler, context, out);
    // Compiling only queues new strings. They enter the tables here, so the copies below have to
    // be made after this step.
    commit_new_strings(compiler.translations.strings(), context);
  });
  EXPECT_EQ(run.failure, "") << run.output;
  Compiled compiled;
  for (const std::string& name : list_directory(out)) {
    compiled.dialogues[name] = read_file_or_empty(out + "/" + name);
  }
  compiled.male = context.male_table;
  compiled.female = *context.female_table;
  return compiled;
}

TEST_F(TraifyFileTest, TraifiedDFileCompilesToTheSameDialoguesAndStrings) {
  const std::string source =
      "// The gate guard. He says ~Halt!~ to everyone.\n"
      "BEGIN ~ULVTGRD~\n"
      "\n"
      "IF ~NumTimesTalkedTo(0)~ THEN BEGIN first\n"
      "  SAY ~Halt!~ [GRD01]\n"
      "  IF ~~ THEN REPLY ~A friend.~ ~A friend, and a lady.~ GOTO friend\n"
      "  IF ~~ THEN REPLY \"Nobody.\" DO ~SetGlobal(\"Left\",\"GLOBAL\",1)~ EXIT\n"
      "END\n"
      "\n"
      "IF ~~ THEN BEGIN friend\n"
      "  SAY ~Then pass, friend.~ [GRD02] ~Then pass, lady.~ [GRD02F]\n"
      "  = ~Mind the gate, lady.~\n"
      "  IF ~~ THEN REPLY ~Thanks.~ JOURNAL ~The guard let me pass.~ EXTERN ~ULVTMER~ hello\n"
      "  IF ~~ THEN REPLY #1 EXIT\n"
      "END\n"
      "\n"
      "BEGIN ULVTMER\n"
      "IF ~~ THEN BEGIN hello\n"
      "  SAY Welcome Willkommen\n"
      "  IF ~~ THEN REPLY ~Thanks.~ EXIT\n"
      "  IF ~~ THEN REPLY ~Halt!~ [GRD01] GOTO hello\n"
      "END\n";
  write_file_in(dir.path(), "guard.d", source);
  int32_t counter = 0;
  // Numbers follow first occurrence: ~Halt!~ is 0, the friend pair 1, "Nobody." 2, the pair of the
  // second state 3, its continuation 4, ~Thanks.~ 5, the journal text 6 and the pair in bare words
  // 7. The repeated ~Thanks.~ and ~Halt!~ [GRD01] near the end reuse 5 and 0.
  run("guard.d", "traified.d", counter);
  ASSERT_EQ(failure, "") << console;
  const std::string traified = read_file_or_empty(dir.file("traified.d"));
  // The opening tilde makes this cover both halves of the pair, male and female.
  EXPECT_EQ(traified.find('~' + std::string("Then pass")), std::string::npos) << traified;
  EXPECT_NE(traified.find("  SAY @3\n  = @4\n"), std::string::npos) << traified;

  const Compiled original = compile_d(dir.path(), {}, "guard.d");
  const Compiled converted = compile_d(dir.path(), {"traified.TRA"}, "traified.d");
  // One dialogue per BEGIN. Stopping here when the count is wrong keeps two empty results from
  // passing as equal.
  ASSERT_EQ(original.dialogues.size(), 2u);
  EXPECT_EQ(converted.dialogues, original.dialogues);
  // Tables are compared entry by entry, so the new strings must also have been queued in the same
  // order by both compilations.
  EXPECT_EQ(converted.male, original.male);
  EXPECT_EQ(converted.female, original.female);
  // The pair's female texts reached DIALOGF.TLK.
  bool has_lady = false;
  // The comparisons above would also hold if both compilations had lost the female texts, so one
  // of them is looked for by name.
  for (const StringEntry& e : converted.female) has_lady |= e.text == "Then pass, lady.";
  EXPECT_TRUE(has_lady);
}

}  // namespace
}  // namespace ulvas
