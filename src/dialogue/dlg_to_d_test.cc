/*
 * Drives the conversion against a small game built in a temporary directory and compares the D and
 * TRA files, the printed messages and the leftover output names with what is expected. The first
 * two tests check path rules on plain strings; the rest share a fixture whose run() calls
 * dialogues_to_d with output directory "out" and turns a thrown Failure into a checked flag.
 * Expected files are put together from header() and body(), the latter calling the emitter
 * directly, so these tests cover the conversion around the emitter rather than the D syntax. Each
 * conversion test must create "out" before it calls run().
 */
#include "dialogue/dlg_to_d.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/arch.h"
#include "base/failure.h"
#include "base/util.h"
#include "dialogue/d_emit.h"
#include "dialogue/dlg.h"
#include "game/load.h"
#include "support/dialogue_fixtures.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

using Inputs = std::vector<std::pair<std::string, std::string>>;

// A leading slash or backslash, a drive letter with its colon, or one or two dots followed by a
// separator make a name explicit. A directory in the middle does not, nor do leading dots without
// a separator, as in ".x.d" and "...d".
TEST(DlgToDPaths, ExplicitNames) {
  struct Case {
    const char* name;
    bool is_explicit;
  };
  for (const Case& c : {Case{"/abs/x.d", true}, Case{"\\abs\\x.d", true}, Case{"C:x.d", true},
                        Case{"./x.d", true}, Case{".\\x.d", true}, Case{"../x.d", true},
                        Case{"..\\x.d", true}, Case{"x.d", false}, Case{"sub/x.d", false},
                        Case{".x.d", false}, Case{"...d", false}, Case{"", false}}) {
    EXPECT_EQ(is_explicit_path(c.name), c.is_explicit) << c.name;
  }
}

// In "../out/x" the last dot is at index 1 and the last separator at 6, so the dot belongs to a
// directory and ".TRA" is appended. "./x.y.d" loses only what follows its last dot.
TEST(DlgToDPaths, TranslationPaths) {
  struct Case {
    const char* d_path;
    const char* tra_path;
  };
  for (const Case& c : {Case{"out/FOO.D", "out/FOO.TRA"}, Case{"./x.y.d", "./x.y.TRA"},
                        Case{"../out/x", "../out/x.TRA"}, Case{"a.b\\c", "a.b\\c.TRA"},
                        Case{"plain", "plain.TRA"}}) {
    EXPECT_EQ(tra_path_for(c.d_path), c.tra_path) << c.d_path;
  }
}

// Holds one game with two dialogues in different places: ULVGUARD goes in as a game resource and
// ULVMERCH as an override file, so the tests see both kinds of source path in the header.
class DlgToDTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game_.emplace(game_dir_.path());
    game_->add_string("unused");
    // The string count is taken before the loop below adds the fixture strings, so adding other
    // strings in between would shift their numbers away from the count given here.
    fixtures_ = testing::sample_dialogues(game_->string_count());
    // The female texts are indexed by the male count, so the two lists must run in parallel.
    for (size_t i = 0; i < fixtures_.male_strings.size(); ++i) {
      game_->add_string_entry(fixtures_.male_strings[i], fixtures_.female_strings[i]);
    }
    game_->add_resource("ULVGUARD", "DLG", fixtures_.dialogues[0].bytes);
    game_->add_override("ULVMERCH.DLG", fixtures_.dialogues[1].bytes);
    game_->write();
    GameSettings settings;
    settings.add_game_dir_candidate(game_dir_.path());
    // From here on relative paths such as "out" and "./second.d" land in the work directory, not
    // in the game's.
    cwd_.emplace(work_.path());
    ::testing::internal::CaptureStdout();
    context_ = load_game_context(settings);
    ::testing::internal::GetCapturedStdout();
  }
  void TearDown() override {
    // Ends the scoped directory change before the fixture's members, the temporary directories
    // among them, are destroyed.
    cwd_.reset();
  }

  // Runs the conversion; returns what reached standard output.
  std::string run(const Inputs& inputs, std::vector<std::string>& names, DlgToDOptions options,
                  bool expect_failure = false) {
    ::testing::internal::CaptureStdout();
    bool failed = false;
    // Catching Failure here lets the capture below end on both paths, so the messages printed
    // before a failure can still be checked.
    try {
      dialogues_to_d(context_, decompile_, inputs, "out", names, options, "ulvas.exe");
    } catch (const Failure&) {
      failed = true;
    }
    std::string printed = ::testing::internal::GetCapturedStdout();
    // Checks both ways: an unexpected failure and a missing one each fail the test, with the
    // printed text as explanation.
    EXPECT_EQ(failed, expect_failure) << printed;
    return printed;
  }

  // Must match the header in write_conversion character for character, including the version
  // number and the blank line that ends it.
  std::string header(const std::string& argument, const std::string& source) const {
    return "// creator  : ulvas.exe (version 79)\n"
           "// argument : " + argument + "\n"
           "// game     : " + context_.game_dir + "\n"
           "// source   : " + source + "\n"
           "// dialog   : " + context_.male_table_path + "\n"
           "// dialogF  : " + context_.female_table_path + "\n\n";
  }

  // The D text that Emit gives for fixture `emitted` when the fixtures
  // `loaded` were loaded in this run (they decide the "from" comments).
  std::string body(size_t emitted, std::vector<size_t> loaded) {
    ::testing::internal::CaptureStdout();
    // The sources come from `loaded` only.
    Dialogue d = load_dialogue(fixtures_.dialogues[emitted].dialogue.name,
                               fixtures_.dialogues[emitted].bytes);
    DecompileRun expected;
    expected.settings = decompile_.settings;
    expected.settings.from_comments = true;
    for (size_t i : loaded) {
      // The returned dialogue is dropped: the call is made for the sources it records.
      load_dialogue(fixtures_.dialogues[i].dialogue.name, fixtures_.dialogues[i].bytes,
                    &expected.sources);
    }
    StringSink sink;
    emit_d(expected, d, "x", context_.male_table, context_.female_table, sink, nullptr);
    ::testing::internal::GetCapturedStdout();
    return sink.text();
  }

  // The messages of the conversion, without the progress lines of the
  // resource layer ("[path] loaded, N bytes" and archive summaries).
  static std::string messages(const std::string& printed) {
    std::string out;
    size_t start = 0;
    while (start < printed.size()) {
      size_t end = printed.find('\n', start);
      // A last line without a newline is taken up to the end: for "ab", end becomes 1, the line is
      // "ab" and start becomes 2, which ends the loop.
      if (end == std::string::npos) end = printed.size() - 1;
      std::string line = printed.substr(start, end + 1 - start);
      bool resource_line = line.find(" bytes") != std::string::npos;
      if (!resource_line) out += line;
      start = end + 1;
    }
    return out;
  }

  testing::TempDir game_dir_;
  testing::TempDir work_;
  std::optional<testing::GameBuilder> game_;
  testing::DialogueFixtures fixtures_;
  std::optional<testing::ScopedCurrentDirectory> cwd_;
  GameContext context_;
  // Shared by every run() within one test, so state such as the translation numbering carries over
  // between dialogues.
  DecompileRun decompile_;
};

TEST_F(DlgToDTest, LoadsEveryInputThenWritesInStoredOrder) {
  make_directory("out", 0777);
  // Newest first: ULVGUARD was given after ULVMERCH on the command line.
  Inputs inputs = {{"ULVGUARD", "DLG"}, {"ULVMERCH", "DLG"}};
  // Three names for two inputs: the first is put under "out", the second is used as it is, and the
  // third must be left in the list.
  std::vector<std::string> names = {"first.d", "./second.d", "unused.d"};
  std::string printed = run(inputs, names, {});
  EXPECT_EQ(messages(printed),
            "[ULVGUARD.DLG] loaded\n"
            "[ULVMERCH.DLG] loaded\n"
            "[out/first.d] created from [ULVGUARD.DLG]\n"
            "[./second.d] created from [ULVMERCH.DLG]\n");
  EXPECT_EQ(names, std::vector<std::string>{"unused.d"});
  // Both dialogues were loaded before either was written, so the "from"
  // comments of each know about the other.
  std::string guard = body(0, {0, 1}), merchant = body(1, {0, 1});
  EXPECT_NE(guard.find("BEGIN 2 // from: ULVMERCH:0.1"), std::string::npos) << guard;
  EXPECT_NE(merchant.find("BEGIN 0 // from: ULVGUARD:0.0\n"), std::string::npos) << merchant;
  EXPECT_EQ(testing::read_file_or_empty("out/first.d"),
            header("ULVGUARD.DLG", context_.game_dir + "/data\\Plain.bif") + guard);
  EXPECT_EQ(testing::read_file_or_empty("second.d"),
            header("ULVMERCH.DLG", context_.game_dir + "/override/ULVMERCH.DLG") + merchant);
}

TEST_F(DlgToDTest, CoupledTranslationFiles) {
  make_directory("out", 0777);
  // The header needs both this setting and header_comments, so it must be absent although the
  // option below is on.
  decompile_.settings.comments = false;
  std::vector<std::string> names;
  std::string printed = run({{"ULVMERCH", "DLG"}, {"ULVGUARD", "DLG"}}, names,
                            {.header_comments = true, .coupled_tra = true});
  EXPECT_EQ(messages(printed),
            "[ULVMERCH.DLG] loaded\n"
            "[ULVGUARD.DLG] loaded\n"
            "[out/ULVMERCH.TRA] created as translation file\n"
            "[out/ULVMERCH.D] created from [ULVMERCH.DLG]\n"
            "[out/ULVGUARD.TRA] created as translation file\n"
            "[out/ULVGUARD.D] created from [ULVGUARD.DLG]\n");
  // Comments off: no header, and the numbering runs on into the second file.
  EXPECT_EQ(testing::read_file_or_empty("out/ULVMERCH.D"),
            "BEGIN ~ULVMERCH~ 1\n"
            "\nIF ~NumTimesTalkedTo(0)~ THEN BEGIN 0\n"
            "  SAY @1\n"
            "  IF ~~ THEN REPLY @2 DO ~StartStore(\"ulvstore\",LastTalkedToBy())~ EXIT\n"
            "  IF ~Global(\"UlvMetGuard\",\"GLOBAL\",1)~ THEN REPLY @3 EXTERN ~ULVGUARD~ 2\n"
            "END\n");
  EXPECT_EQ(testing::read_file_or_empty("out/ULVMERCH.TRA"),
            "@1   = ~Welcome, welcome! Wares from every port.~ ~Welcome, my lady! Wares from every port.~\n"
            "@2   = ~Show me what you have.~\n"
            "@3   = ~The guard sent me.~\n");
  std::string guard_tra = testing::read_file_or_empty("out/ULVGUARD.TRA");
  // The first file used @1 to @3, so this one starts at @4. Only the first 40 characters, up to
  // the end of the sound name, are compared.
  EXPECT_EQ(guard_tra.substr(0, 40), "@4   = ~Halt! Who goes there?~ [GUARD01]");
  std::string guard = testing::read_file_or_empty("out/ULVGUARD.D");
  EXPECT_EQ(guard.substr(0, 17), "BEGIN ~ULVGUARD~\n");
  EXPECT_NE(guard.find("  SAY @4\n"), std::string::npos) << guard;
}

// Comments stay on in the settings, so the "from" comments remain and just the header goes.
TEST_F(DlgToDTest, HeaderCanBeSwitchedOff) {
  make_directory("out", 0777);
  std::vector<std::string> names;
  run({{"ULVMERCH", "DLG"}}, names, {.header_comments = false, .coupled_tra = false});
  EXPECT_EQ(testing::read_file_or_empty("out/ULVMERCH.D"), body(1, {1}));
}

// The directory is dropped from the dialogue's name and the D path, but the header's argument line
// keeps it.
TEST_F(DlgToDTest, InputWithDirectoryIsNamedAfterItsFile) {
  make_directory("out", 0777);
  testing::write_file_in(work_.path(), "SUB/ULVMERCH.DLG", fixtures_.dialogues[1].bytes);
  std::vector<std::string> names;
  std::string printed = run({{"SUB/ULVMERCH", "DLG"}}, names, {});
  EXPECT_EQ(messages(printed),
            "[ULVMERCH.DLG] loaded\n"
            "[out/ULVMERCH.D] created from [ULVMERCH.DLG]\n");
  EXPECT_EQ(testing::read_file_or_empty("out/ULVMERCH.D"),
            header("SUB/ULVMERCH.DLG", "./SUB/ULVMERCH.DLG") + body(1, {1}));
}

TEST_F(DlgToDTest, FailuresNameTheInput) {
  make_directory("out", 0777);
  std::vector<std::string> names;
  // A missing resource fails while loading: nothing is written at all.
  std::string printed = run({{"ULVMERCH", "DLG"}, {"NOPE", "DLG"}}, names, {}, true);
  EXPECT_NE(printed.find("ERROR: problem handling [NOPE]: Failure(\"resource NOPE.DLG not found\")\n"),
            std::string::npos)
      << printed;
  // ULVMERCH itself loaded, but writing starts only after the last input has loaded.
  EXPECT_EQ(testing::read_file_or_empty("out/ULVMERCH.D"), "");

  // A D path that cannot be opened fails while writing; earlier files stay.
  names = {"ok.d", "missing/dir/x.d"};
  printed = run({{"ULVMERCH", "DLG"}, {"ULVGUARD", "DLG"}}, names, {}, true);
  EXPECT_NE(printed.find("ERROR: problem creating [out/missing/dir/x.d] from [ULVGUARD]: Sys_error("),
            std::string::npos)
      << printed;
  EXPECT_NE(testing::read_file_or_empty("out/ok.d"), "");
  // Both names were taken during loading, and the list is trimmed by a destructor, so the second
  // name is gone even though its file failed.
  EXPECT_TRUE(names.empty());
}

}  // namespace
}  // namespace ulvas
