/*
 * Exercises loading, processing, saving and committing against real files in the fixture's
 * temporary directory. Most tests write a source file, run one or two steps with standard output
 * captured, and then check the messages together with the compiler's state or the saved DLG bytes.
 * The fixture's game has ten strings, numbered 0 to 9, so the first new string gets number 10.
 * Failure tests also check what the compiler still holds after the exception.
 */
#include "dcompile/d_files.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "base/util.h"
#include "dcompile/compile_fixture.h"

namespace ulvas {
namespace {

using ::ulvas::testing::read_file_or_empty;
using ::ulvas::testing::write_file_in;

class DFilesTest : public CompileTest {
 protected:
  std::string file(const std::string& name) { return dir_.path() + "/" + name; }

  // Runs f and returns what it printed. The output is also stored in output_ before an exception
  // is passed on, so a test can inspect the messages after EXPECT_THROW. Calls must not be nested,
  // nor wrapped around the fixture's compile, because GoogleTest allows one stdout capture at a
  // time.
  template <typename F>
  std::string captured(F&& f) {
    ::testing::internal::CaptureStdout();
    try {
      f();
    } catch (...) {
      // The capture has to end on this path too, or the next one would abort the test program.
      output_ = ::testing::internal::GetCapturedStdout();
      throw;
    }
    output_ = ::testing::internal::GetCapturedStdout();
    return output_;
  }
};

// The duplicate @1 counts as an entry of its own, giving 3 in both the message and the table size,
// and the lookup returns the later text. With one text given, text and sound fill both halves of
// the LocalString.
TEST_F(DFilesTest, TraFileAddsItsTranslations) {
  write_file_in(dir_.path(), "a.tra", "@1 = ~one~\n@2 = #3\n@1 = ~uno~ [SND]\n");
  std::string out = captured([&] { load_tra_file(compiler_.translations, file("a.tra")); });
  EXPECT_EQ(out, "[" + file("a.tra") + "] parsed (3 translation strings)\n");
  EXPECT_EQ(compiler_.translations.current().size(), 3u);
  EXPECT_EQ(*compiler_.translations.current().find(1), Lse(LocalString{"uno", "SND", "uno", "SND"}));
}

// Both calls share one capture, so the empty output covers the two cases together.
TEST_F(DFilesTest, MissingOrEmptyTraFileIsSkippedSilently) {
  write_file_in(dir_.path(), "empty.tra", "");
  std::string out = captured([&] {
    load_tra_file(compiler_.translations, file("missing.tra"));
    load_tra_file(compiler_.translations, file("empty.tra"));
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(compiler_.translations.current().size(), 0u);
}

// The second line lacks its equals sign. Two messages are expected: the parser's own PARSE ERROR
// and the loader's line naming the file.
TEST_F(DFilesTest, TraSyntaxErrorIsReportedAndPassedOn) {
  write_file_in(dir_.path(), "bad.tra", "@1 = ~one~\n@2 ~two~\n");
  EXPECT_THROW(captured([&] { load_tra_file(compiler_.translations, file("bad.tra")); }), ParseError);
  EXPECT_TRUE(contains(output_, "PARSE ERROR")) << output_;
  EXPECT_TRUE(contains(output_, "ERROR: problem parsing TRA file [" + file("bad.tra") +
                                    "]: Parsing.Parse_error\n"))
      << output_;
}

// The second file appends to a dialogue begun in the first. Loading does not apply anything, so
// both actions simply wait in the order of the load calls.
TEST_F(DFilesTest, DFileActionsArePending) {
  write_file_in(dir_.path(), "a.d", "BEGIN a IF ~~ THEN s SAY #1 IF ~~ THEN EXIT END");
  write_file_in(dir_.path(), "b.d", "APPEND a IF ~~ THEN t SAY #2 IF ~~ THEN EXIT END END");
  std::string out = captured([&] {
    for (const char* name : {"a.d", "b.d"}) load_d_file(compiler_, file(name));
  });
  EXPECT_EQ(out, "[" + file("a.d") + "] parsed\n[" + file("b.d") + "] parsed\n");
  ASSERT_EQ(compiler_.pending.size(), 2u);
  EXPECT_TRUE(compiler_.pending[0].is<DAction::Begin>());
  EXPECT_TRUE(compiler_.pending[1].is<DAction::Append>());
}

// The good file is loaded first so that there is something to lose: an empty list afterwards shows
// that its action was dropped along with the broken file.
TEST_F(DFilesTest, DParseFailureResetsThePendingActions) {
  write_file_in(dir_.path(), "a.d", "BEGIN a IF ~~ THEN s SAY #1 IF ~~ THEN EXIT END");
  write_file_in(dir_.path(), "bad.d", "BEGIN b IF ~~ THEN");
  captured([&] { load_d_file(compiler_, file("a.d")); });
  EXPECT_THROW(captured([&] { load_d_file(compiler_, file("bad.d")); }), ParseError);
  EXPECT_TRUE(compiler_.pending.empty());
  EXPECT_TRUE(contains(output_, "ERROR: problem parsing D file [" + file("bad.d") +
                                    "]: Parsing.Parse_error\n"))
      << output_;
}

// The same file is loaded twice, with and without a game context. The text of @1 equals existing
// string 3, so the first load yields #3, while the second keeps the reference to @1.
TEST_F(DFilesTest, ImmediateTranslationResolvesOnlyWhileSet) {
  write_file_in(dir_.path(), "a.d", "BEGIN a IF ~~ THEN s SAY @1 IF ~~ THEN EXIT END");
  compiler_.translations.add({{1, LocalString{"existing 3", "", "existing 3", ""}}});
  // Looks at the most recently added action, since the second load appends to the list and leaves
  // the first result in place. The value is read anew at each call.
  const auto say = [&] {
    return compiler_.pending.back().as<DAction::Begin>().dialogue.states.at(0).say;
  };
  compiler_.immediate = &context_;
  captured([&] { load_d_file(compiler_, file("a.d")); });
  EXPECT_EQ(say(), Lse(StringRef{3}));
  compiler_.immediate = nullptr;
  captured([&] { load_d_file(compiler_, file("a.d")); });
  EXPECT_EQ(say(), Lse(TransRef{1}));
}

// Unlike a TRA file, a D file that does not exist is a failure.
TEST_F(DFilesTest, MissingDFileIsAnError) {
  EXPECT_THROW(captured([&] { load_d_file(compiler_, file("none.d")); }), Failure);
  EXPECT_TRUE(contains(output_, "ERROR: problem loading D file [" + file("none.d") + "]: Sys_error(")
      ) << output_;
  EXPECT_TRUE(contains(output_, "\n file")) << output_;
}

TEST_F(DFilesTest, ProcessSavesEveryDialogueAndResets) {
  add_game_dialogue(game_dialogue("GAME", {1}));
  write_file_in(dir_.path(), "a.d",
                "BEGIN new IF ~~ THEN s SAY ~hello~ IF ~~ THEN EXTERN game 0 END\n"
                "EXTEND_BOTTOM game 0 IF ~~ THEN GOTO 0 END");
  std::string out_dir = file("out");
  make_directory(out_dir, 0755);
  std::string out = captured([&] {
    load_d_file(compiler_, file("a.d"));
    process_d_files(compiler_, context_, out_dir);
  });
  EXPECT_TRUE(compiler_.pending.empty());
  EXPECT_TRUE(compiler_.processed.empty());
  std::string new_bytes = read_file_or_empty(out_dir + "/NEW.DLG");
  std::string game_bytes = read_file_or_empty(out_dir + "/GAME.DLG");
  ASSERT_FALSE(new_bytes.empty()) << out;
  ASSERT_FALSE(game_bytes.empty()) << out;
  Dialogue saved = load_dialogue("NEW", new_bytes);
  ASSERT_EQ(saved.states.size(), 1u);
  // ~hello~ matches none of the ten existing strings, so it is reserved as number 10.
  EXPECT_EQ(saved.states[0].say, Lse(StringRef{10}));
  EXPECT_EQ(saved.states[0].transitions[0].target, TransitionTarget(Absolute{"GAME", 0}));
  // One transition came with the game dialogue and the other from EXTEND_BOTTOM.
  EXPECT_EQ(load_dialogue("GAME", game_bytes).states[0].transitions.size(), 2u);
  EXPECT_TRUE(contains(out, "[NEW.DLG] saved\t1 states, 1 trans, 0 strig, 0 ttrig, 0 actions\n"))
      << out;
  // The new string waits for the commit at the end of the run.
  EXPECT_EQ(context_.male_table.size(), 10u);
  // The reserved string survives the reset that emptied the pending and processed lists; otherwise
  // number 10 in the saved file would have no text to refer to.
  ASSERT_EQ(compiler_.translations.strings().size(), 1u);
}

// The directory does not exist, so any attempt to save there would throw.
TEST_F(DFilesTest, NothingPendingDoesNothing) {
  std::string out = captured([&] { process_d_files(compiler_, context_, file("nowhere")); });
  EXPECT_EQ(out, "");
}

// The source parses, but its GOTO names a label that no state has, which shows up during
// processing. Saving starts after processing has succeeded, so A.DLG must not exist.
TEST_F(DFilesTest, ProcessingFailureIsReportedAndResets) {
  write_file_in(dir_.path(), "a.d", "BEGIN a IF ~~ THEN s SAY #1 IF ~~ THEN GOTO none END");
  captured([&] { load_d_file(compiler_, file("a.d")); });
  EXPECT_THROW(captured([&] { process_d_files(compiler_, context_, dir_.path()); }), Failure);
  EXPECT_TRUE(contains(output_, "ERROR: problem processing D files: Failure(\"cannot resolve "
                                "label\")\n"))
      << output_;
  EXPECT_TRUE(compiler_.pending.empty());
  EXPECT_TRUE(compiler_.processed.empty());
  EXPECT_EQ(read_file_or_empty(file("A.DLG")), "");
}

// Processing succeeds here and opening the output file fails. The processed table was filled by
// then, so finding it empty shows that the reset ran on this path.
TEST_F(DFilesTest, SavingFailureIsReportedAndResets) {
  write_file_in(dir_.path(), "a.d", "BEGIN a IF ~~ THEN s SAY #1 IF ~~ THEN EXIT END");
  captured([&] { load_d_file(compiler_, file("a.d")); });
  std::string missing_dir = file("no/such/dir");
  EXPECT_THROW(captured([&] { process_d_files(compiler_, context_, missing_dir); }), Failure);
  EXPECT_TRUE(contains(output_, "ERROR: problem saving [" + missing_dir + "/A.DLG]: Sys_error("))
      << output_;
  EXPECT_TRUE(compiler_.processed.empty());
}

// Resolving reserves numbers 10 and 11 in call order, and the table grows at the commit. The
// second commit has nothing left to hand over, so the size stays 12.
TEST_F(DFilesTest, NewStringsAreCommittedOnceInOrderOfReservation) {
  resolve_lse(compiler_.translations, context_, LocalString{"b", "", "b", ""});
  resolve_lse(compiler_.translations, context_, LocalString{"a", "S", "a", "S"});
  captured([&] { commit_new_strings(compiler_.translations.strings(), context_); });
  ASSERT_EQ(context_.male_table.size(), 12u);
  EXPECT_EQ(context_.male_table[10].text, "b");
  EXPECT_EQ(context_.male_table[11].sound, "S");
  EXPECT_TRUE(context_.male_modified);
  captured([&] { commit_new_strings(compiler_.translations.strings(), context_); });
  EXPECT_EQ(context_.male_table.size(), 12u);
  // Committed strings are found as existing ones.
  EXPECT_EQ(resolve_to_number(compiler_.translations, context_, LocalString{"a", "S", "a", "S"}), 11);
  // A string reserved after a commit gets the next number, 12, and this commit appends it without
  // repeating the first two.
  resolve_lse(compiler_.translations, context_, LocalString{"c", "", "c", ""});
  captured([&] { commit_new_strings(compiler_.translations.strings(), context_); });
  ASSERT_EQ(context_.male_table.size(), 13u);
  EXPECT_EQ(context_.male_table[12].text, "c");
}

// The three skipped cases produce neither output nor an exception. The eight bytes written
// afterwards are enough for the check to run, since it looks at size, permission and file type but
// not at the content.
TEST_F(DFilesTest, StringTableOutputCheck) {
  // Absent or empty outputs are not checked.
  write_file_in(dir_.path(), "empty.tlk", "");
  EXPECT_EQ(captured([&] {
              check_string_table_output(std::nullopt);
              check_string_table_output(file("absent.tlk"));
              check_string_table_output(file("empty.tlk"));
            }),
            "");
  write_file_in(dir_.path(), "dialog.tlk", "TLK V1  ");
  EXPECT_EQ(captured([&] { check_string_table_output(file("dialog.tlk")); }),
            "[" + file("dialog.tlk") + "] claims to be writeable.\n[" + file("dialog.tlk") +
                "] claims to be a regular file.\n");
}

// Writing a file below dir.tlk makes that path a directory with an entry in it. The size test has
// to let it through, because a skipped check would throw nothing.
TEST_F(DFilesTest, StringTableOutputThatIsNotARegularFile) {
  write_file_in(dir_.path(), "dir.tlk/inside", "x");
  EXPECT_THROW(captured([&] { check_string_table_output(file("dir.tlk")); }), Failure);
  EXPECT_TRUE(contains(output_, "\nERROR: The file [" + file("dir.tlk") +
                                    "] cannot be written to.\nPerhaps it is in use"))
      << output_;
  EXPECT_TRUE(contains(output_, "problem and try again.\n")) << output_;
}

}  // namespace
}  // namespace ulvas
