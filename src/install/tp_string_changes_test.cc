#include "install/tp_string_changes.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "base/disk_real.h"
#include "install/string_record_text.h"
#include "install/tp_test_support.h"
#include "install/tp_uninstall.h"

namespace ulvas {
namespace {

// The disk the calls of these tests go through.
RealDisk real_disk;

using testing::exists;
using testing::InstallFixture;
using testing::read_file_or_empty;
using testing::write_file_in;

StringEntry text_entry(const std::string& text, const std::string& sound = "") {
  return StringEntry{7, sound, 0, 0, text};
}

StringTable table_in(const std::string& path) {
  return parse_string_table(path, read_whole_file(path, kMaxStringTableSize));
}

StringChangeBatch sample_batch() {
  StringChangeBatch batch;
  // Texts with the file's own separators in them.
  batch.male = TableChanges{4, {{1, text_entry("a\nbatch 2 3 4\nend\n", "SND")}, {3, text_entry("")}}};
  batch.female = TableChanges{2, {{0, text_entry("f")}}};
  return batch;
}

// The batch text is the file's format: files of earlier runs must read.
TEST(StringChangesFile, BatchTextIsTheFileFormat) {
  StringChangeBatch batch;
  batch.male = TableChanges{12, {{10, StringEntry{1, "SND", -2, 300, "hi"}}}};
  const std::string text = string_change_batch_text(7, batch);
  const std::string payload = "m 12 1\n10 1 -2 300 3 2\nSNDhi\n";
  ASSERT_NE(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.substr(0, text.find(' ', 8) + 1), "batch 7 " + std::to_string(payload.size()) + " ");
  EXPECT_EQ(text.substr(text.find('\n') + 1), payload + "end\n");
}

TEST(StringChangesFile, HeaderAndBatchesReadBack) {
  StringTableOutputs tables{"dialog.tlk", std::nullopt};
  StringChangeBatch second;
  second.male = TableChanges{5, {{4, text_entry("new")}}};
  std::string text = string_changes_header(tables) + string_change_batch_text(1, sample_batch()) +
                     string_change_batch_text(2, second);
  std::optional<StringChanges> read = parse_string_changes(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->tables.male, "dialog.tlk");
  EXPECT_FALSE(read->tables.female);
  ASSERT_EQ(read->batches.size(), 2u);
  EXPECT_EQ(read->batches[0], sample_batch());
  EXPECT_EQ(read->batches[1], second);
}

// A batch cut short anywhere, or followed by the leftover of a longer one
// written before it in the same place, ends what is read; the batches
// before it count.
TEST(StringChangesFile, BatchCutShortOrDamagedIsIgnoredWithWhatFollows) {
  const std::string good = string_changes_header({"m.tlk", "f.tlk"}) +
                           string_change_batch_text(1, sample_batch());
  const std::string last = string_change_batch_text(2, sample_batch());
  for (size_t cut = 0; cut < last.size(); ++cut) {
    std::optional<StringChanges> read = parse_string_changes(good + last.substr(0, cut));
    ASSERT_TRUE(read) << cut;
    EXPECT_EQ(read->batches.size(), 1u) << cut;
  }
  std::string changed = last;
  changed[changed.size() / 2] ^= 1;
  EXPECT_EQ(parse_string_changes(good + changed)->batches.size(), 1u);
  // A batch with the wrong number (the leftover of an earlier file) does
  // not count either.
  EXPECT_EQ(parse_string_changes(good + string_change_batch_text(3, sample_batch()))->batches.size(),
            1u);
  EXPECT_EQ(parse_string_changes(good + last + "batch 3 junk")->batches.size(), 2u);
  // A header cut short holds nothing.
  const std::string header = string_changes_header({"m.tlk", std::nullopt});
  EXPECT_FALSE(parse_string_changes(header.substr(0, header.size() - 1)));
}

// The run's batches, applied to the table as saved, give the table of the
// run; applying again (an interrupted recovery repeated) changes nothing.
TEST(StringChangeLog, BatchesAppliedToTheSavedTableGiveTheRunsTable) {
  InstallFixture fixture;
  fixture.builder().add_string("zero");
  fixture.builder().add_string("one", "SND1", std::string("one, madam"));
  fixture.load();
  GameContext& game = fixture.context().game;
  const StringTableOutputs outputs{"dialog.tlk", "dialogf.tlk"};
  const std::string pristine = read_file_or_empty("DIALOG.TLK");
  StringChangeLog log{real_disk};
  append_strings(game, {{LocalString{"two", "", "two, madam", ""}, 2}});
  log.append(game, outputs);
  set_string_entry(game, 0, text_entry("Zero"), text_entry("Zero, madam"));
  append_strings(game, {{LocalString{"three", "", "three, madam", ""}, 3}});
  log.append(game, outputs);
  log.append(game, outputs);  // nothing changed: an empty batch
  // The table files are as they were: only the record holds the changes.
  EXPECT_EQ(read_file_or_empty("DIALOG.TLK"), pristine);
  ASSERT_TRUE(exists(string_changes_name));
  EXPECT_TRUE(log.pending());

  const std::string record = read_file_or_empty(string_changes_name);
  ASSERT_TRUE(apply_string_changes(real_disk));
  EXPECT_FALSE(exists(string_changes_name));
  const std::string male = read_file_or_empty("DIALOG.TLK");
  const std::string female = read_file_or_empty("DIALOGF.TLK");
  EXPECT_EQ(male, string_table_image(game.male_table));
  EXPECT_EQ(female, string_table_image(*game.female_table));
  write_file_in(".", string_changes_name, record);
  ASSERT_TRUE(apply_string_changes(real_disk));
  EXPECT_EQ(read_file_or_empty("DIALOG.TLK"), male);
  EXPECT_EQ(read_file_or_empty("DIALOGF.TLK"), female);
  EXPECT_FALSE(apply_string_changes(real_disk));
}

// An append that fails (here: the record cannot be opened) loses nothing:
// the next one writes the failed batch's changes with its own, in place of
// whatever the failed one left after the good bytes.
TEST(StringChangeLog, FailedAppendIsWrittenAgainWithTheNextBatch) {
  InstallFixture fixture;
  fixture.builder().add_string("a");
  fixture.builder().add_string("b");
  fixture.load();
  GameContext& game = fixture.context().game;
  const StringTableOutputs outputs{"dialog.tlk", std::nullopt};
  StringChangeLog log{real_disk};
  set_string_entry(game, 0, text_entry("first"), text_entry("first"));
  log.append(game, outputs);
  const std::string good = read_file_or_empty(string_changes_name);
  remove_file(string_changes_name);
  make_directory(string_changes_name, 0777);
  set_string_entry(game, 1, text_entry("lost?"), text_entry("lost?"));
  EXPECT_THROW(log.append(game, outputs), Failure);
  remove_directory(string_changes_name);
  // What a write cut short by a full disk leaves.
  write_file_in(".", string_changes_name, good + "batch 2 999 12\n1 7 0 0 0 5\nlos");
  append_strings(game, {{LocalString{"new", "", "new", ""}, 2}});
  log.append(game, outputs);
  std::optional<StringChanges> read = parse_string_changes(read_file_or_empty(string_changes_name));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->batches.size(), 2u);
  ASSERT_TRUE(apply_string_changes(real_disk, string_changes_name, false));
  StringTable saved = table_in("DIALOG.TLK");
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved[0].text, "first");
  EXPECT_EQ(saved[1].text, "lost?");
  EXPECT_EQ(saved[2].text, "new");
}

// A table saved elsewhere than where it was read from is saved there whole
// before the first batch, so the batches apply to it.
TEST(StringChangeLog, OtherOutputIsSavedWholeFirst) {
  InstallFixture fixture;
  fixture.builder().add_string("a");
  fixture.load();
  GameContext& game = fixture.context().game;
  StringChangeLog log{real_disk};
  set_string_entry(game, 0, text_entry("b"), text_entry("b"));
  log.append(game, {"out.tlk", std::nullopt});
  ASSERT_TRUE(exists("out.tlk"));
  EXPECT_EQ(table_in("out.tlk")[0].text, "b");
  set_string_entry(game, 0, text_entry("c"), text_entry("c"));
  log.append(game, {"out.tlk", std::nullopt});
  EXPECT_EQ(table_in("out.tlk")[0].text, "b");
  ASSERT_TRUE(apply_string_changes(real_disk));
  EXPECT_EQ(table_in("out.tlk")[0].text, "c");
  EXPECT_EQ(table_in("DIALOG.TLK")[0].text, "a");
}

// Once the tables are saved at the end of the run, the record goes.
TEST(StringChangeLog, FinishRemovesTheRecord) {
  InstallFixture fixture;
  fixture.builder().add_string("a");
  fixture.load();
  GameContext& game = fixture.context().game;
  StringChangeLog log{real_disk};
  log.finish({"dialog.tlk", std::nullopt});  // nothing written: nothing to do
  set_string_entry(game, 0, text_entry("b"), text_entry("b"));
  log.append(game, {"dialog.tlk", std::nullopt});
  ASSERT_TRUE(exists(string_changes_name));
  save_modified_string_tables(real_disk, game, std::string("dialog.tlk"), std::nullopt);
  log.finish({"dialog.tlk", std::nullopt});
  EXPECT_FALSE(exists(string_changes_name));
  EXPECT_FALSE(log.pending());
  EXPECT_EQ(table_in("DIALOG.TLK")[0].text, "b");
}

// Every component and every removal makes its changes durable; one with
// nothing changed since the last one writes nothing.
TEST(SaveStringTables, UnchangedTablesAddNoBatch) {
  InstallFixture fixture;
  fixture.builder().add_string("a");
  fixture.load();
  TpContext& context = fixture.context();
  fixture.installer().table_outputs.male = "dialog.tlk";
  const StringEntry changed{0, "", 0, 0, "b"};
  set_string_entry(context.game, 0, changed, changed);
  save_string_tables(context);
  const std::string once = read_file_or_empty(string_changes_name);
  ASSERT_EQ(parse_string_changes(once)->batches.size(), 1u);
  save_string_tables(context);
  EXPECT_EQ(read_file_or_empty(string_changes_name), once);
  set_string_entry(context.game, 0, changed, changed);
  save_string_tables(context);
  EXPECT_EQ(parse_string_changes(read_file_or_empty(string_changes_name))->batches.size(), 2u);
}

uint32_t crc32_of(const std::string& bytes) {
  return static_cast<uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// A batch is checked with zlib's crc32 of its text; each table part names
// the size and crc32 of the table file it applies to.
TEST(StringChangesFile, BatchChecksumIsCrc32AndPartsNameTheirTableFile) {
  StringChangeBatch batch;
  batch.male =
      TableChanges{12, {{10, StringEntry{1, "SND", -2, 300, "hi"}}}, TableBase{1234, 4000000000u}};
  const std::string text = string_change_batch_text(3, batch);
  const std::string payload = "m 12 1 1234 4000000000\n10 1 -2 300 3 2\nSNDhi\n";
  EXPECT_EQ(text, "batch 3 " + std::to_string(payload.size()) + " " +
                      std::to_string(crc32_of(payload)) + "\n" + payload + "end\n");
  std::optional<StringChanges> read =
      parse_string_changes(string_changes_header({"dialog.tlk", std::nullopt}) +
                           string_change_batch_text(1, batch));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->batches.size(), 1u);
  EXPECT_EQ(read->batches[0], batch);
}

// Files written by the earlier version (their batches checked with the text
// index's hash, naming no table file) are still read and applied.
TEST(StringChangesFile, EarlierVersionIsReadAndApplied) {
  InstallFixture fixture;
  fixture.builder().add_string("a");
  fixture.builder().add_string("b");
  fixture.load();
  const std::string payload = "m 3 2\n1 7 0 0 0 7\nchanged\n2 7 0 0 0 3\nnew\n";
  const std::string old_file =
      string_record_header("ULVAS STRING CHANGES 1", {"dialog.tlk", std::nullopt}) + "batch 1 " +
      std::to_string(payload.size()) + " " + std::to_string(TextIndex::hash_of(payload)) + "\n" +
      payload + "end\n";
  std::optional<StringChanges> read = parse_string_changes(old_file);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->batches.size(), 1u);
  EXPECT_FALSE(read->batches[0].male->base);
  // A damaged one checks as the earlier version did.
  std::string damaged = old_file;
  damaged[damaged.size() - 6] ^= 1;
  EXPECT_TRUE(parse_string_changes(damaged)->batches.empty());
  write_file_in(".", string_changes_name, old_file);
  ASSERT_TRUE(apply_string_changes(real_disk, string_changes_name, false));
  StringTable saved = table_in("DIALOG.TLK");
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved[0].text, "a");
  EXPECT_EQ(saved[1].text, "changed");
  EXPECT_EQ(saved[2].text, "new");
  EXPECT_FALSE(exists(string_changes_name));
}

// A record applies to the table files it was recorded against, and to
// tables that already hold its changes; against any other table it is set
// aside under the next free name, and nothing is written.
TEST(StringChangeLog, RecordOfOtherTablesIsSetAsideAndNothingIsWritten) {
  InstallFixture fixture;
  fixture.builder().add_string("a");
  fixture.builder().add_string("b");
  fixture.load();
  GameContext& game = fixture.context().game;
  const StringTableOutputs outputs{"dialog.tlk", std::nullopt};
  const std::string pristine = read_file_or_empty("DIALOG.TLK");
  StringChangeLog log{real_disk};
  set_string_entry(game, 1, text_entry("changed"), text_entry("changed"));
  log.append(game, outputs);
  const std::string record = read_file_or_empty(string_changes_name);
  EXPECT_EQ(parse_string_changes(record)->batches[0].male->base,
            (TableBase{pristine.size(), crc32_of(pristine)}));

  const std::string other = testing::tlk_image({text_entry("x"), text_entry("y"), text_entry("z")});
  for (const char* aside : {"Ulvas.strings.set-aside-1", "Ulvas.strings.set-aside-2"}) {
    write_file_in(".", "DIALOG.TLK", other);
    write_file_in(".", string_changes_name, record);
    const testing::CapturedRun run = testing::capture_run([] { apply_string_changes(real_disk); });
    EXPECT_EQ(run.failure,
              "Failure(\"[Ulvas.strings] does not apply to the string tables it names\")");
    EXPECT_NE(run.output.find("ERROR: [Ulvas.strings] holds string changes recorded for other "
                              "tables than the present [dialog.tlk]: it is set aside as [" +
                              std::string(aside) + "] and nothing of it was written\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(read_file_or_empty("DIALOG.TLK"), other);
    EXPECT_FALSE(exists(string_changes_name));
    EXPECT_EQ(read_file_or_empty(aside), record);
  }
  // The table as recorded takes the changes; once it holds them, the record
  // only goes.
  write_file_in(".", "DIALOG.TLK", pristine);
  write_file_in(".", string_changes_name, record);
  ASSERT_TRUE(apply_string_changes(real_disk));
  const std::string changed = read_file_or_empty("DIALOG.TLK");
  EXPECT_EQ(table_in("DIALOG.TLK")[1].text, "changed");
  write_file_in(".", string_changes_name, record);
  ASSERT_TRUE(apply_string_changes(real_disk));
  EXPECT_EQ(read_file_or_empty("DIALOG.TLK"), changed);
  EXPECT_FALSE(exists(string_changes_name));
}

}  // namespace
}  // namespace ulvas
