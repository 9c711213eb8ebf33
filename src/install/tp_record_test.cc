#include "install/tp_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/disk_real.h"
#include "install/game_id.h"
#include "install/record_check.h"
#include "install/tp_test_support.h"
#include "support/fault_disk.h"
#include "support/memory_disk.h"

namespace ulvas {
namespace {

// The disk the calls of these tests go through.
RealDisk real_disk;

using testing::exists;
using testing::InstallFixture;
using testing::read_file_or_empty;
using testing::write_file_in;

// A failed lookup marks the test as failed but does not stop it; the result is then whatever
// file_mode left in the variable, which starts at 0.
unsigned mode_of(const std::string& path) {
  unsigned mode = 0;
  EXPECT_TRUE(file_mode(path, &mode));
  return mode;
}

TEST(RecordFiles, FactsAndReplacedStringsReadBackAsWritten) {
  std::vector<FileFact> facts = {
      {FileFact::Kind::kExisted, 0640, 12, "", "override/a b.itm"},
      {FileFact::Kind::kCreated, 0, 0, "", "override/new.itm"},
      {FileFact::Kind::kLink, 0, 0, "/elsewhere/x.itm", "override/x.itm"},
      {FileFact::Kind::kMadeDirectory, 0, 0, "", "mymod/notes"},
  };
  std::string text;
  for (const FileFact& fact : facts) text += file_fact_line(fact);
  // A line cut short by an interruption is skipped.
  EXPECT_EQ(parse_file_facts(text + "existed\t644"), facts);

  StringTableOutputs tables{"dialog.tlk", std::nullopt};
  ReplacedString with_female{3, {1, "SND", 2, 3, "a\nmulti-line text"},
                             StringEntry{0, "", 0, 0, "female"}};
  ReplacedString male_only{0, {0, "", 0, 0, ""}, std::nullopt};
  std::string strings = replaced_strings_header(tables) + replaced_string_record(with_female) +
                        replaced_string_record(male_only);
  ReplacedStrings read = parse_replaced_strings(strings + "7 1\n0 0 0");
  EXPECT_EQ(read.tables.male, tables.male);
  EXPECT_EQ(read.tables.female, std::nullopt);
  EXPECT_EQ(read.entries, (std::vector<ReplacedString>{with_female, male_only}));
  EXPECT_THROW(parse_replaced_strings("not a record\n"), Failure);
}

TEST(ComponentTransaction, ReplayPutsBackContentsModesEmptyFilesAndCreatedOnes) {
  InstallFixture fixture;
  write_file_in(".", "override/a.itm", "old a");
  write_file_in(".", "override/empty.itm", "");
  write_file_in(".", "override/locked.itm", "old locked");
  ASSERT_EQ(chmod("override/locked.itm", 0444), 0);
  forget_directory_listings();
  {
    ComponentTransaction transaction(real_disk, "backup/0", 0, {});
    for (const char* path :
         {"override/a.itm", "override/empty.itm", "override/locked.itm", "override/new.itm"}) {
      write_whole_file(path, "installed", true, &transaction);
    }
    write_whole_file("OVERRIDE\\A.ITM", "again", true, &transaction);
    transaction.close();
  }
  EXPECT_EQ(read_record(real_disk, "backup/0", 0, true).paths,
            (std::vector<std::string>{"override/a.itm", "override/empty.itm", "override/locked.itm",
                                      "override/new.itm"}));
  EXPECT_EQ(mode_of("override/locked.itm"), 0444u);
  EXPECT_EQ(read_file_or_empty("override/locked.itm"), "installed");

  bool saved = false;
  StringRestorer strings;
  strings.save = [&] { saved = true; };
  EXPECT_EQ(replay_record(real_disk, "backup/0", 0, strings), ReplayResult::kDone);
  EXPECT_TRUE(saved);
  EXPECT_EQ(read_file_or_empty("override/a.itm"), "old a");
  // An empty file that existed is emptied, not deleted.
  ASSERT_TRUE(exists("override/empty.itm"));
  EXPECT_EQ(read_file_or_empty("override/empty.itm"), "");
  EXPECT_EQ(read_file_or_empty("override/locked.itm"), "old locked");
  EXPECT_EQ(mode_of("override/locked.itm"), 0444u);
  EXPECT_FALSE(exists("override/new.itm"));
  // The record, its side files and the copies are gone.
  EXPECT_TRUE(list_directory("backup/0").empty());
}

// A killed installer loses only what it had not handed to the system: the
// copy and the record lines of each file, and each replaced string, are
// there before the component goes on, long before the record is closed.
TEST(ComponentTransaction, RecordIsWithTheSystemBeforeTheNextChange) {
  InstallFixture fixture;
  write_file_in(".", "override/a.itm", "old a");
  forget_directory_listings();
  std::vector<std::string> names = record_file_names(0);
  ComponentTransaction transaction(real_disk, "backup/0", 0, {"dialog.tlk", std::nullopt});
  write_whole_file("override/a.itm", "new a", true, &transaction);
  write_whole_file("override/new.itm", "new", true, &transaction);
  transaction.string_replaced({1, {0, "", 0, 0, "old one"}, std::nullopt});
  EXPECT_EQ(read_file_or_empty("backup/0/a.itm"), "old a");
  EXPECT_EQ(read_file_or_empty("backup/0/" + names[0]),
            "ULVAS UNINSTALL 2\noverride/a.itm\noverride/new.itm\n");
  std::vector<FileFact> facts = parse_file_facts(read_file_or_empty("backup/0/" + names[1]));
  ASSERT_EQ(facts.size(), 2u);
  EXPECT_EQ(facts[0].kind, FileFact::Kind::kExisted);
  EXPECT_EQ(facts[1].kind, FileFact::Kind::kCreated);
  ReplacedStrings strings = parse_replaced_strings(read_file_or_empty("backup/0/" + names[2]));
  ASSERT_EQ(strings.entries.size(), 1u);
  EXPECT_EQ(strings.entries[0].male.text, "old one");
  // Closing makes it all durable, and may be repeated (a rollback does).
  transaction.close();
  transaction.close();
  EXPECT_EQ(read_file_or_empty("backup/0/a.itm"), "old a");
}

TEST(ComponentTransaction, MissingCopyOfAnExistingFileChangesNothing) {
  InstallFixture fixture;
  write_file_in(".", "override/a.itm", "old a");
  write_file_in(".", "override/b.itm", "old b");
  forget_directory_listings();
  {
    ComponentTransaction transaction(real_disk, "backup/0", 0, {});
    write_whole_file("override/a.itm", "new a", true, &transaction);
    write_whole_file("override/b.itm", "new b", true, &transaction);
    write_whole_file("override/c.itm", "new c", true, &transaction);
    transaction.close();
  }
  remove_file("backup/0/b.itm");
  // A copy cut short is as good as none.
  write_file_in(".", "backup/0/a.itm", "old");
  forget_directory_listings();
  fixture.new_log();
  EXPECT_EQ(replay_record(real_disk, "backup/0", 0, {}), ReplayResult::kMissingBackup);
  std::string log = fixture.new_log();
  EXPECT_NE(log.find("[override/b.itm] is left as it is\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[override/a.itm] is left as it is\n"), std::string::npos) << log;
  EXPECT_EQ(read_file_or_empty("override/a.itm"), "new a");
  EXPECT_EQ(read_file_or_empty("override/b.itm"), "new b");
  EXPECT_EQ(read_file_or_empty("override/c.itm"), "new c");
  EXPECT_TRUE(exists("backup/0/UNINSTALL.0"));
}

// A component that ended is removed only from a record that is whole; one
// that failed (its record never closed) is rolled back from what it wrote,
// down to a record of replaced strings cut short in its header, whose
// change never happened.
TEST(ComponentTransaction, OnlyTheRecordOfAFailedComponentMayBeCutShort) {
  InstallFixture fixture;
  write_file_in(".", "override/a.itm", "old a");
  forget_directory_listings();
  {
    ComponentTransaction transaction(real_disk, "backup/0", 0, {"dialog.tlk", std::nullopt});
    write_whole_file("override/a.itm", "new a", true, &transaction);
    transaction.string_replaced({1, {0, "", 0, 0, "old one"}, std::nullopt});
  }
  const std::vector<std::string> names = record_file_names(0);
  write_file_in(".", "backup/0/" + names[2], "ULVAS REPL");
  forget_directory_listings();
  EXPECT_THROW(read_record(real_disk, "backup/0", 0, true), UntrustedRecord);
  RecordContents record = read_record(real_disk, "backup/0", 0, false);
  EXPECT_FALSE(record.complete);
  EXPECT_EQ(record.paths, std::vector<std::string>{"override/a.itm"});
  EXPECT_TRUE(record.replaced.entries.empty());
  EXPECT_EQ(replay_record(real_disk, record, {}), ReplayResult::kDone);
  EXPECT_EQ(read_file_or_empty("override/a.itm"), "old a");

  // Stopped between the facts' first line and the record's: nothing was
  // written yet.
  { ComponentTransaction transaction(real_disk, "backup/0", 0, {}); }
  write_file_in(".", "backup/0/" + names[0], "ULVAS UNI");
  forget_directory_listings();
  EXPECT_TRUE(read_record(real_disk, "backup/0", 0, false).paths.empty());
  EXPECT_THROW(read_record(real_disk, "backup/0", 0, true), UntrustedRecord);
}

// A closed record says what the component left of each file, so that one
// found without a log can be told from one whose files have changed since.
TEST(ComponentTransaction, ClosedRecordTellsWhetherItsFilesChangedSince) {
  InstallFixture fixture;
  write_file_in(".", "override/a.itm", "old a");
  forget_directory_listings();
  {
    ComponentTransaction transaction(real_disk, "backup/0", 0, {}, std::string("Ulvas.id"));
    write_whole_file("override/a.itm", "new a", true, &transaction);
    write_whole_file("override/b.itm", "new b", true, &transaction);
    transaction.close();
  }
  RecordContents record = read_record(real_disk, "backup/0", 0, true);
  EXPECT_TRUE(record.complete);
  EXPECT_EQ(record.game, read_game_id(real_disk, "Ulvas.id"));
  EXPECT_EQ(unlogged_record_distrust(record, read_game_id(real_disk, "Ulvas.id")), std::nullopt);
  EXPECT_EQ(unlogged_record_distrust(record, std::string("another game")),
            "was not written for this game");
  EXPECT_EQ(changed_since_recorded(real_disk, record), std::nullopt);
  write_file_in(".", "override/b.itm", "new B");
  forget_directory_listings();
  EXPECT_EQ(changed_since_recorded(real_disk, record), "override/b.itm");
  remove_file("override/b.itm");
  EXPECT_EQ(changed_since_recorded(real_disk, record), "override/b.itm");
}

TEST(ComponentTransaction, FolderThatCannotBeMadeFailsBeforeAnyWrite) {
  InstallFixture fixture;
  write_file_in(".", "backup", "a file, not a folder");
  forget_directory_listings();
  testing::CapturedRun run =
      testing::capture_run([] { ComponentTransaction transaction(real_disk, "backup/0", 0, {}); });
  EXPECT_EQ(run.failure,
            "Failure(\"cannot create the uninstall record [backup/0/UNINSTALL.0]: nothing was "
            "installed\")");
  EXPECT_EQ(read_file_or_empty("backup"), "a file, not a folder");
}

// A component that made no backup copy (it only made new files) still has
// what it wrote made durable with its record: a power cut right after its
// close loses none of it.
TEST(ComponentTransaction, CloseMakesNewFilesDurableWithoutAnyCopy) {
#ifdef _WIN32
  GTEST_SKIP() << "the durable state is followed through POSIX inodes";
#else
  using test_platform::FaultDisk;
  auto install = [] {
    ComponentTransaction transaction(real_disk, "backup/0", 0, {});
    write_whole_file(real_disk, "override/new.itm", "new item", true, &transaction);
    transaction.close();
  };
  int64_t changes = 0;
  {
    InstallFixture fixture;
    write_file_in(".", "override/old.itm", "old item");
    forget_directory_listings();
    FaultDisk disk(fixture.dir().path(), FaultDisk::Fault::kNone, 0);
    install();
    disk.finish();
    changes = disk.changes();
  }
  InstallFixture fixture;
  write_file_in(".", "override/old.itm", "old item");
  forget_directory_listings();
  FaultDisk disk(fixture.dir().path(), FaultDisk::Fault::kPowerCut, changes + 1);
  install();
  // The power goes at the next change.
  EXPECT_THROW(write_whole_file(real_disk, "override/later.itm", "later", true), Failure);
  disk.finish();
  forget_directory_listings();
  EXPECT_EQ(read_file_or_empty("override/new.itm"), "new item");
  EXPECT_TRUE(read_record(real_disk, "backup/0", 0, true).complete);
#endif
}

// A link out of the game that a component wrote over is made again by its
// removal, and that is durable before the record that could make it again
// goes: a power cut right after the replay keeps the link or the record.
TEST(ComponentTransaction, LinkPutBackIsDurableBeforeTheRecordGoes) {
  using testing::MemoryDisk;
  MemoryDisk disk("/game");
  disk.put_durable_file("override/kept.itm", "kept");
  disk.make_symbolic_link("/elsewhere/x.itm", "override/x.itm");
  disk.sync_directory("override");
  {
    ComponentTransaction transaction(disk, "backup/0", 0, {});
    write_whole_file(disk, "override/x.itm", "installed", true, &transaction);
    transaction.close();
  }
  disk.settle();
  std::string target;
  ASSERT_FALSE(disk.symbolic_link_target("override/x.itm", &target));
  ASSERT_EQ(replay_record(disk, "backup/0", 0, StringRestorer{}), ReplayResult::kDone);
  ASSERT_TRUE(disk.symbolic_link_target("override/x.itm", &target));
  // The power goes at the next change.
  disk.plan(MemoryDisk::Fault::kPowerCut, 1);
  EXPECT_THROW(disk.make_directory("later", 0777), Failure);
  disk.restart();
  ASSERT_FALSE(record_exists(disk, "backup/0", 0));
  ASSERT_TRUE(disk.symbolic_link_target("override/x.itm", &target));
  EXPECT_EQ(target, "/elsewhere/x.itm");
}

// A file put back into a folder removed since the installation makes the
// folder again, and the folder's entry too is durable before the record
// goes: a power cut right after the replay keeps the file or the record.
TEST(ComponentTransaction, FolderMadeAgainByTheReplayIsDurableBeforeTheRecordGoes) {
  using testing::MemoryDisk;
  MemoryDisk disk("/game");
  disk.put_durable_file("mymod/notes/old.txt", "the player's");
  {
    ComponentTransaction transaction(disk, "backup/0", 0, {});
    write_whole_file(disk, "mymod/notes/old.txt", "installed", true, &transaction);
    transaction.close();
  }
  // The player takes the folder away.
  disk.remove_file("mymod/notes/old.txt");
  disk.remove_directory("mymod/notes");
  disk.settle();
  ASSERT_EQ(replay_record(disk, "backup/0", 0, StringRestorer{}), ReplayResult::kDone);
  ASSERT_EQ(disk.contents("mymod/notes/old.txt"), "the player's");
  // The power goes at the next change.
  disk.plan(MemoryDisk::Fault::kPowerCut, 1);
  EXPECT_THROW(disk.make_directory("later", 0777), Failure);
  disk.restart();
  ASSERT_FALSE(record_exists(disk, "backup/0", 0));
  EXPECT_EQ(disk.contents("mymod/notes/old.txt"), "the player's");
}

}  // namespace
}  // namespace ulvas
