/*
 * Checks integer conversion, the paged help, the parser and the program's option table without a
 * real terminal. A fake console collects the error stream in a string and feeds the pager from a
 * list, and a recorder logs operations as event strings so that their order can be compared. The
 * parser tests use the recorder's small table. The last group parses into real RunSettings through
 * make_option_table, one fresh object per test.
 */
#include "cli/arg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/util.h"
#include "game/load.h"

namespace ulvas {
namespace {

TEST(OptionInteger, ConvertsByTheIntegerTextRule) {
  struct Row {
    const char* text;
    int32_t value;
  };
  // In the wrapping rows, 1073741824 is 2^30, which is the sign bit of a 31-bit number, so it
  // reads as -2^30. 2147483648 is 2^31, whose low 31 bits are all 0. -1073741825 has the low 31
  // bits 0x3FFFFFFF and so turns into 1073741823.
  const Row rows[] = {
      {"0", 0},          {"16", 16},         {"0x10", 16},       {"0X1f", 31},
      {"0o17", 15},      {"0O7", 7},         {"0b101", 5},       {"0B1", 1},
      {"-5", -5},        {"-0x10", -16},     {"1_000", 1000},    {"1__0", 10},
      {"0x1_F", 31},     {"007", 7},         {"-0", 0},
      // Computed in 32 bits, then reduced to the low 31 bits read as signed.
      {"1073741823", 1073741823}, {"1073741824", -1073741824},
      {"2147483648", 0},          {"2147483649", 1},
      {"4294967295", -1},         {"4294967296", 0},
      {"-1073741825", 1073741823},
  };
  for (const Row& row : rows) {
    // A start value that no row expects, so a conversion that reports success without writing is
    // caught.
    int32_t value = 12345;
    EXPECT_TRUE(option_integer(row.text, &value)) << row.text;
    EXPECT_EQ(value, row.value) << row.text;
  }
}

TEST(OptionInteger, RejectsOtherText) {
  // Near misses of the valid forms: a prefix without digits, an underscore ahead of the first
  // digit, a plus sign, surrounding blanks, a sign after the prefix, and digits outside their
  // base, such as the 8 in 0o8.
  const char* texts[] = {"",    "-",    "abc", "12abc", "_1",  "0x",   "0x_1", "+1",
                         "0b2", "0o8",  " 1",  "1 ",    "--1", "0xg",  "1.5",  "0b",
                         "x10", "-_1",  "1-",  "0x-1"};
  for (const char* text : texts) {
    int32_t value = 12345;
    EXPECT_FALSE(option_integer(text, &value)) << text;
    // A rejected text must leave the output variable untouched.
    EXPECT_EQ(value, 12345) << text;
  }
}

// A console that records the error stream and answers the pager from a
// list of lines (End_of_file once they run out).
struct FakeConsole {
  std::string err;
  std::vector<std::string> lines;
  // Counts the lines handed out. A read that fails at the end of the list does not raise it.
  size_t reads = 0;
  // The callbacks capture this object, so it must stay alive and in place while the returned
  // console is in use.
  HelpConsole console(const std::string& term) {
    HelpConsole c;
    c.write_error = [this](std::string_view text) { err += text; };
    c.read_line = [this]() -> std::string {
      if (reads >= lines.size()) throw Failure::end_of_file();
      return lines[reads++];
    };
    c.terminal_type = term;
    return c;
  }
};

// Key and help both carry the entry's number, so entry 11 prints as "  --o11 \th11" and a loop can
// rebuild the expected text.
OptionTable numbered_table(int entries) {
  OptionTable table;
  for (int i = 1; i <= entries; ++i) {
    table.push_back(OptionSpec::action("--o" + std::to_string(i), [] {}, "\th" + std::to_string(i)));
  }
  return table;
}

const std::string kPrompt = "\n\t\tPress Enter For More Options\n";
const std::string kHelpLines =
    "  -help\t\tdisplay this list of options\n  --help\tdisplay this list of options\n";

TEST(HelpDisplay, PagerPromptsBeforeEntryElevenAndThenEveryEleventh) {
  FakeConsole fake;
  // Exactly enough lines for two prompts; a third would fail with the end of input. The second
  // line is not empty, which shows that the pager disregards what was typed.
  fake.lines = {"", "anything"};
  show_usage(numbered_table(25), "USAGE\n", fake.console("vt100"));
  std::string expected = "USAGE\n\n";
  for (int i = 1; i <= 25; ++i) {
    // The next prompt would come before entry 33, beyond this table.
    if (i == 11 || i == 22) expected += kPrompt;
    expected += "  --o" + std::to_string(i) + " \th" + std::to_string(i) + "\n";
  }
  expected += kHelpLines;
  EXPECT_EQ(fake.err, expected);
  EXPECT_EQ(fake.reads, 2u);
}

TEST(HelpDisplay, NoPagerForExactlyXterm) {
  FakeConsole fake;
  // No lines are supplied, so a pager that ran after all would throw instead of passing unnoticed.
  show_usage(numbered_table(30), "U\n", fake.console("xterm"));
  EXPECT_EQ(fake.err.find("Press Enter"), std::string::npos);
  EXPECT_EQ(fake.reads, 0u);
}

TEST(HelpDisplay, TenEntriesNeedNoPrompt) {
  FakeConsole fake;
  // The empty terminal type leaves the pager on, so it is the number of entries that avoids the
  // prompt here.
  show_usage(numbered_table(10), "U\n", fake.console(""));
  EXPECT_EQ(fake.reads, 0u);
  EXPECT_EQ(fake.err.find("Press Enter"), std::string::npos);
}

TEST(HelpDisplay, EndOfInputStopsTheDisplayAtThePrompt) {
  FakeConsole fake;
  try {
    // The type only begins with "xterm", so the pager is on, and with no lines to read its first
    // prompt meets the end of input.
    show_usage(numbered_table(25), "U\n", fake.console("xterm-color"));
    FAIL() << "the pager should have met the end of input";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::kEndOfFile);
  }
  ASSERT_GE(fake.err.size(), kPrompt.size());
  // The prompt must be the last text written: neither the eleventh entry nor the help lines may
  // follow it.
  EXPECT_EQ(fake.err.substr(fake.err.size() - kPrompt.size()), kPrompt);
  EXPECT_EQ(fake.err.find("--o11"), std::string::npos);
}

TEST(HelpDisplay, TableKeysNamedHelpReplaceTheBuiltInLines) {
  FakeConsole fake;
  OptionTable table = {OptionSpec::action("-help", [] {}, "mine")};
  show_usage(table, "U\n", fake.console("xterm"));
  // The blank line comes from the line feed that show_usage adds after the usage text's own. Just
  // the --help line is built in, since the table supplies -help.
  EXPECT_EQ(fake.err, "U\n\n  -help mine\n  --help\tdisplay this list of options\n");
}

// Entries marked `further` leave their place in the table and follow the
// help lines under their own heading, still counted by the pager.
TEST(HelpDisplay, FurtherEntriesFollowTheHelpLinesUnderTheirHeading) {
  FakeConsole fake;
  fake.lines = {""};
  OptionTable table = numbered_table(9);
  // Inserted between --o2 and --o3, so the expected text below shows that the ordinary entries
  // close up around it.
  table.insert(table.begin() + 2, OptionSpec::action("--late", [] {}, "\tlate").in_further_section());
  table.push_back(OptionSpec::action("--later", [] {}, "X\tlater").in_further_section());
  show_usage(table, "U\n", fake.console("vt100"));
  std::string expected = "U\n\n";
  for (int i = 1; i <= 9; ++i) expected += "  --o" + std::to_string(i) + " \th" + std::to_string(i) + "\n";
  // Nine ordinary entries and --late make ten, so --later is the eleventh and waits for the
  // prompt. The help lines and the heading in between do not count.
  expected += kHelpLines + "\nFurther Options:\n\n  --late \tlate\n" + kPrompt + "  --later X\tlater\n";
  EXPECT_EQ(fake.err, expected);
  EXPECT_EQ(fake.reads, 1u);

  // With no further entries the heading must be missing too.
  FakeConsole plain;
  show_usage(numbered_table(2), "U\n", plain.console("xterm"));
  EXPECT_EQ(plain.err.find("Further"), std::string::npos);
}

TEST(HelpDisplay, UsageMessageCarriesVersionAndFirstHeading) {
  // The version and nickname are spelled out, so this text has to change together with
  // version_number and version_nickname.
  EXPECT_EQ(usage_message(),
            "\t\tUlvas (verison 79: \"bifc-2\")\n\nusage: Ulvas [options] D,DLG,TRA,TP,TP2-files"
            "\n\nGeneral Input Options:\n");
}

// A table with one entry of every kind, recording what the parser did.
struct Recorder {
  std::vector<std::string> events;
  bool flag = false;
  // The callbacks write into this recorder, so the table must not outlive it. The flag options
  // leave no event and are checked through the flag. The last two entries give the two ways an
  // operation can refuse: -bad raises a command-line error, -fails an ordinary failure.
  OptionTable table() {
    return {
        OptionSpec::action("-a", [this] { events.push_back("action"); }, ""),
        OptionSpec::flag_on("-on", flag, ""),
        OptionSpec::flag_off("-off", flag, ""),
        OptionSpec::text("-t", [this](const std::string& v) { events.push_back("text " + v); }, ""),
        OptionSpec::integer("-i", [this](int32_t v) { events.push_back("int " + std::to_string(v)); },
                            ""),
        OptionSpec::decimal("-d", [this](double v) { events.push_back("dec " + std::to_string(v)); },
                            ""),
        OptionSpec::rest("-r", [this](const std::string& v) { events.push_back("rest " + v); }, ""),
        OptionSpec::text("-bad", [](const std::string&) { throw CommandLineError("no good"); }, ""),
        OptionSpec::text("-fails", [](const std::string& v) { fail("cannot " + v); }, ""),
    };
  }
};

// Folds both endings of a parse into one number: the code of ProgramExit, or -1 for a normal
// return, which can't be confused with the parser's own codes 0 and 2. Other exceptions pass on to
// the test. The terminal is xterm, so a help display does not wait for input.
int exit_code_of(const std::vector<std::string>& args, Recorder& recorder, FakeConsole& fake) {
  try {
    parse_command_line(args, recorder.table(),
                       [&](const std::string& arg) { recorder.events.push_back("arg " + arg); },
                       "U\n", fake.console("xterm"));
  } catch (const ProgramExit& exit) {
    return exit.code;
  }
  return -1;  // returned normally
}

TEST(Parser, ActsOnEveryKindInCommandLineOrder) {
  Recorder rec;
  FakeConsole fake;
  // The "-a" after -t and the one after -r are values, not options. The empty argument goes to the
  // non-option operation, which is why "arg " with nothing behind it is expected.
  int code = exit_code_of({"prog", "x.d", "-a", "-on", "-t", "-a", "", "-i", "0x10", "-d", "2.5",
                           "-r", "-a", "y"},
                          rec, fake);
  EXPECT_EQ(code, -1);
  EXPECT_EQ(fake.err, "");
  std::vector<std::string> expected = {"arg x.d", "action",        "text -a",     "arg ",
                                       "int 16",  "dec 2.500000", "rest -a",     "rest y"};
  EXPECT_EQ(rec.events, expected);
  EXPECT_TRUE(rec.flag);
  // Operations run in command-line order, so the later of two opposing flags decides.
  exit_code_of({"prog", "-on", "-off"}, rec, fake);
  EXPECT_FALSE(rec.flag);
}

TEST(Parser, CommandLineErrorsPrintMessageThenHelp) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;
  };
  // "-A" shows that keys are case-sensitive, and "-help" followed by "-x" exits with 0 because
  // parsing stops before the unknown option is reached.
  const Case cases[] = {
      {{"prog", "-x"}, 2, "prog: unknown option `-x'.\n"},
      {{"prog", "-"}, 2, "prog: unknown option `-'.\n"},
      {{"prog", "-A"}, 2, "prog: unknown option `-A'.\n"},
      {{"prog", "-t"}, 2, "prog: option `-t' needs an argument.\n"},
      {{"prog", "-a", "-i"}, 2, "prog: option `-i' needs an argument.\n"},
      {{"prog", "-i", "ten"}, 2, "prog: wrong argument `ten'; option `-i' expects an integer.\n"},
      {{"prog", "-d", "x"}, 2, "prog: wrong argument `x'; option `-d' expects a float.\n"},
      {{"prog", "-bad", "v"}, 2, "prog: no good.\n"},
      {{"prog", "-help", "-x"}, 0, ""},
      {{"prog", "--help"}, 0, ""},
  };
  // The help expected after each message comes from show_usage itself, so these cases check that
  // the message precedes the help, not how the help is laid out.
  Recorder reference;
  FakeConsole help;
  show_usage(reference.table(), "U\n", help.console("xterm"));
  for (const Case& c : cases) {
    Recorder rec;
    FakeConsole fake;
    EXPECT_EQ(exit_code_of(c.args, rec, fake), c.code) << c.message;
    EXPECT_EQ(fake.err, c.message + help.err);
    // Only the options before the error have acted.
    EXPECT_EQ(rec.events.size(), c.args[1] == "-a" ? 1u : 0u) << c.message;
  }
}

TEST(Parser, OperationFailuresAreNotCommandLineErrors) {
  Recorder rec;
  FakeConsole fake;
  try {
    // The trailing "-a" would leave an event if parsing went on after the failure.
    parse_command_line({"prog", "-fails", "it", "-a"}, rec.table(), [](const std::string&) {},
                       "U\n", fake.console("xterm"));
    FAIL() << "the failure should have passed through";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.text(), "Failure(\"cannot it\")");
  }
  EXPECT_EQ(fake.err, "");
  EXPECT_TRUE(rec.events.empty());
}

TEST(Parser, EmptyArgumentVectorNamesTheProgramAsUnknown) {
  // No element 0: nothing to parse, and no message.
  Recorder rec;
  FakeConsole fake;
  // The normal return shows that the loop had nothing to do, although the missing program name was
  // replaced by a placeholder.
  EXPECT_EQ(exit_code_of({}, rec, fake), -1);
  EXPECT_EQ(fake.err, "");
}

class OptionTableTest : public ::testing::Test {
 protected:
  // Puts a program name in front, so tests list the arguments alone. Several calls in one test
  // build on the same settings and the same plain list. The console is local, so a command-line
  // error shows up as an uncaught ProgramExit and its message is lost.
  void parse(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"ulvas"};
    all.insert(all.end(), args.begin(), args.end());
    FakeConsole fake;
    parse_command_line(all, table, [this](const std::string& a) { plain.push_back(a); }, "U\n",
                       fake.console("xterm"));
  }

  RunSettings settings;
  int auto_setups = 0;
  // Declared after settings because members are initialised in declaration order, and the table's
  // callbacks must bind to an object that already exists.
  OptionTable table = make_option_table(settings, [this] { ++auto_setups; });
  // The non-option arguments in the order met, gathered over all parse calls of one test.
  std::vector<std::string> plain;
};

// The classic fifty entries in their display order, then the further
// options, which the display shows after the help lines.
TEST_F(OptionTableTest, HasTheFiftyEntriesInDisplayOrder) {
  // The empty keys are the entries that print a heading, so moving one shifts the positions
  // checked here.
  const char* keys[] = {
      "--game",     "--nogame",    "--search",    "--tlkin",     "--ftlkin",   "--tlkmerge",
      "--autotp",   "--yes",       "--uninstall", "--out",       "--backup",   "--tlkout",
      "--ftlkout",  "--transin",   "--testtrans", "--noheader",  "--nofrom",   "--nocom",
      "--text",     "--dout",      "--traify",    "--traify#",   "--transref", "--trans",
      "--string",   "--strfind",   "--strapp",    "--textout",   "--textapp",  "--list-biffs",
      "--list-files", "--biff",    "--biff-type", "--biff-str",  "--biff-name", "--biff-get",
      "",           "--list-eff",  "",            "--cmp-from",  "--cmp-to",   "--dcmp-from",
      "--dcmp-to",  "--tcmp-from", "--tcmp-to",   "--tlkcmp-from", "--tlkcmp-to", "",
      "--log",      "--autolog"};
  // Stops the test before the loop could index past the end of a shorter table.
  ASSERT_GE(table.size(), 50u);
  for (size_t i = 0; i < 50; ++i) {
    EXPECT_EQ(table[i].key, keys[i]) << i;
    EXPECT_FALSE(table[i].further) << i;
  }
  std::vector<std::string> further;
  // The number and order of the entries from here on are left open: each must be marked further,
  // and the three named below must be among them.
  for (size_t i = 50; i < table.size(); ++i) {
    EXPECT_TRUE(table[i].further) << table[i].key;
    further.push_back(table[i].key);
  }
  for (const char* key : {"--version", "--language", "--dot"}) {
    EXPECT_NE(std::find(further.begin(), further.end(), key), further.end()) << key;
  }
}

TEST_F(OptionTableTest, VersionEndsStartUpAndLanguageAnswersTheQuestion) {
  parse({"--language", "0x1"});
  EXPECT_EQ(settings.install_flags.language, 1);
  try {
    // --version throws while it is being handled, so --nogame behind it is not looked at, as the
    // last check confirms.
    parse({"--version", "--nogame"});
    ADD_FAILURE() << "--version should end start-up";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.code, 0);
  }
  EXPECT_FALSE(settings.no_game);
}

// --dot takes "svg" (in any case) as its word and leaves other arguments
// alone; the last --dot decides.
TEST_F(OptionTableTest, DotTakesSvgOnlyAsItsWord) {
  // The setting has three states: no value without --dot, a value with svg false for --dot alone,
  // and one with svg true when the word follows.
  EXPECT_FALSE(settings.maps);
  parse({"--dot", "a.dlg"});
  ASSERT_TRUE(settings.maps);
  EXPECT_FALSE(settings.maps->svg);
  EXPECT_EQ(plain, (std::vector<std::string>{"a.dlg"}));
  parse({"--dot", "SVG", "b.d"});
  EXPECT_TRUE(settings.maps->svg);
  EXPECT_EQ(plain, (std::vector<std::string>{"a.dlg", "b.d"}));
  // Undoes the svg of the parse before, because each --dot replaces the whole value.
  parse({"--dot"});
  EXPECT_FALSE(settings.maps->svg);
  // The argument merely begins with the word, so it is left to the non-option operation.
  parse({"--dot", "svg.dlg"});
  EXPECT_FALSE(settings.maps->svg);
  EXPECT_EQ(plain.back(), "svg.dlg");
}

TEST_F(OptionTableTest, ListsKeepTheirOrder) {
  parse({"--string", "1", "--string", "0x10", "--strfind", "a", "--strfind", "b", "--strapp", "x",
         "--strapp", "y", "--biff", "data/a.bif", "--biff", "b\xe9", "--biff-type", "ITM",
         "--biff-type", "SPL", "--biff-str", "s1", "--biff-str", "s2", "--biff-get", "g1",
         "--biff-get", "g2", "--list-eff", "e1", "--list-eff", "e2", "--transin", "t1.tra",
         "--transin", "t2.tra", "--dout", "X.D", "--dout", "Y.D", "--tlkmerge", "m1",
         "--tlkmerge", "m2"});
  // The deques are filled at the front, so the last option given comes first.
  EXPECT_EQ(settings.string_refs, (std::deque<int32_t>{16, 1}));
  EXPECT_EQ(settings.string_patterns, (std::deque<std::string>{"b", "a"}));
  EXPECT_EQ(settings.string_appends, (std::deque<std::string>{"y", "x"}));
  // Besides the reversed order, this shows that --biff folds Latin-1 letters as well as ASCII
  // ones: the byte 0xe9 becomes 0xc9.
  EXPECT_EQ(settings.biff_names, (std::deque<std::string>{"B\xc9", "DATA/A.BIF"}));
  EXPECT_EQ(settings.biff_types, (std::deque<std::string>{"SPL", "ITM"}));
  EXPECT_EQ(settings.biff_strings, (std::deque<std::string>{"s2", "s1"}));
  EXPECT_EQ(settings.biff_get_patterns, (std::deque<std::string>{"g2", "g1"}));
  EXPECT_EQ(settings.effect_inputs, (std::deque<std::string>{"e2", "e1"}));
  // These three lists are filled at the back and so keep the command-line order.
  EXPECT_EQ(settings.tra_inputs, (std::vector<std::string>{"t1.tra", "t2.tra"}));
  EXPECT_EQ(settings.d_out_names, (std::vector<std::string>{"X.D", "Y.D"}));
  EXPECT_EQ(settings.tlk_merge, (std::vector<std::string>{"m1", "m2"}));
  // An empty list shows that each value was consumed by the option before it.
  EXPECT_TRUE(plain.empty());
}

TEST_F(OptionTableTest, SettingsAndFlags) {
  // --out is given twice to show that the later value replaces the earlier one. The value of
  // --traify# begins with a dash yet is taken as its argument, and -0x10 converts to -16.
  parse({"--nogame", "--out", "o1", "--out", "o2", "--tlkout", "t.tlk", "--ftlkout", "f.tlk",
         "--testtrans", "--noheader", "--trans", "--traify", "x.d", "--traify#", "-0x10",
         "--list-biffs", "--list-files", "--yes", "--uninstall", "--cmp-from", "a", "--cmp-to", "b",
         "--dcmp-from", "c", "--dcmp-to", "d", "--tcmp-from", "e", "--tcmp-to", "f",
         "--tlkcmp-from", "g", "--tlkcmp-to", "h", "--autotp", "file.d", "--autotp"});
  EXPECT_TRUE(settings.no_game);
  EXPECT_EQ(settings.out_dir, "o2");
  EXPECT_EQ(settings.tlk_out, "t.tlk");
  EXPECT_EQ(settings.ftlk_out, "f.tlk");
  EXPECT_TRUE(settings.test_translations);
  // The option clears this setting, where the other flags in this test set theirs.
  EXPECT_FALSE(settings.header_comments);
  EXPECT_TRUE(settings.coupled_tra);
  EXPECT_EQ(settings.traify_source, "x.d");
  EXPECT_EQ(settings.traify_first, -16);
  EXPECT_TRUE(settings.list_biffs);
  EXPECT_TRUE(settings.list_files);
  EXPECT_TRUE(settings.install_flags.yes);
  EXPECT_TRUE(settings.install_flags.uninstall);
  EXPECT_EQ(settings.cmp_from, "a");
  EXPECT_EQ(settings.cmp_to, "b");
  EXPECT_EQ(settings.dcmp_from, "c");
  EXPECT_EQ(settings.dcmp_to, "d");
  EXPECT_EQ(settings.tcmp_from, "e");
  EXPECT_EQ(settings.tcmp_to, "f");
  EXPECT_EQ(settings.tlkcmp_from, "g");
  EXPECT_EQ(settings.tlkcmp_to, "h");
  // The callback runs once per occurrence. --autotp takes no argument, so the file.d between the
  // two goes to the plain list.
  EXPECT_EQ(auto_setups, 2);
  EXPECT_EQ(plain, (std::vector<std::string>{"file.d"}));
}

TEST_F(OptionTableTest, OptionsOfOtherSubsystems) {
  parse({"--game", "g1", "--game", "g2", "--search", "s1", "--search", "s2", "--tlkin", "m.tlk",
         "--ftlkin", "f.tlk", "--biff-name", "0x8", "--nofrom", "--nocom", "--text", "--transref",
         "--backup", "bak"});
  const GameSettings& game = settings.game;
  // Only the front two are compared, so candidates that the settings may hold already do not
  // disturb the test.
  ASSERT_GE(game.game_dir_candidates.size(), 2u);
  // The last --game comes first, unlike the search directories below.
  EXPECT_EQ(game.game_dir_candidates[0], "g2");
  EXPECT_EQ(game.game_dir_candidates[1], "g1");
  ASSERT_GE(game.search_dirs.size(), 2u);
  // Counted from the back for the same reason: the two directories were appended in command-line
  // order, whatever stands before them.
  EXPECT_EQ(game.search_dirs[game.search_dirs.size() - 2], "s1");
  EXPECT_EQ(game.search_dirs.back(), "s2");
  EXPECT_EQ(game.male_table_input, "m.tlk");
  EXPECT_EQ(game.female_table_input, "f.tlk");
  EXPECT_EQ(game.biff_name_offset, 8);
  const EmitSettings& emit = settings.emit;
  EXPECT_FALSE(emit.from_comments);
  EXPECT_FALSE(emit.comments);
  EXPECT_TRUE(emit.text_instead_of_numbers);
  EXPECT_TRUE(emit.numbers_in_tra);
  EXPECT_EQ(settings.backup_dir, "bak");
}

}  // namespace
}  // namespace ulvas
