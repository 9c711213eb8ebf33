/*
 * Tests the journal's text form, the log lines for temporarily removed components, and the
 * recovery of interrupted work, all on real files. A recovery test builds the state that a stopped
 * run would leave: changed game files with a closed component record, a log, and a journal entry.
 * It then calls recover_interrupted_work and checks the files, tables, log and journal left
 * behind. The order of that setup matters little, but all of it must be on the disk before
 * recovery is called, because recovery is given only the disk and file names.
 */
#include "install/tp_journal.h"

#include <gtest/gtest.h>

#include "base/disk_real.h"
#include "install/tp_record.h"
#include "install/tp_string_changes.h"
#include "install/tp_test_support.h"

namespace ulvas {
namespace {

// The disk the calls of these tests go through.
RealDisk real_disk;

using testing::InstallFixture;
using testing::read_file_or_empty;
using testing::write_file_in;

// Must match the three lines that install_log_text puts first, byte for byte, since tests below
// compare whole log files with it.
const std::string kHeader =
    "// Log of Currently Installed Ulvas Mods\n"
    "// The top of the file is the 'oldest' mod\n"
    "// ~TP2_File~ #language_number #component_number\n";

TEST(Journal, EntryReadsBackAndDamagedOnesAreNoEntries) {
  // The space in the file name and the two different numbers matter: a reader that split at spaces
  // or swapped language 1 with component 12 would not give back an equal entry.
  JournalEntry entry{JournalEntry::Work::kRemovingTemporarily, "mod/a b.tp2", 1, 12,
                     "mod/backup/12"};
  EXPECT_EQ(parse_journal(journal_text(entry)), entry);
  std::string text = journal_text(entry);
  // A text that lacks just its last character must be refused, so that a cut-off entry is never
  // acted on.
  EXPECT_EQ(parse_journal(text.substr(0, text.size() - 1)), std::nullopt);
  EXPECT_EQ(parse_journal("finishing\na\n0\n0\nb\n"), std::nullopt);
  EXPECT_EQ(parse_journal(""), std::nullopt);
}

TEST(Journal, TemporarilyRemovedComponentsSurviveAWrittenLog) {
  InstallFixture fixture;
  InstallLog log;
  log.list = {{"a.tp2", 0, 0, ComponentState::Installed},
              {"b.tp2", 1, 2, ComponentState::Temporarily_Uninstalled},
              {"c.tp2", 0, 1, ComponentState::Permanently_Uninstalled}};
  // The last argument is keep_temporary. Without it install_log_text would print an internal error
  // for b.tp2 and leave it out of the log.
  write_install_log(real_disk, log, "Ulvas.log", true);
  EXPECT_EQ(read_file_or_empty("Ulvas.log"),
            kHeader + "~a.tp2~ #0 #0\n// Temporarily Uninstalled: ~b.tp2~ #1 #2\n"
                      "// Recently Uninstalled: ~c.tp2~ #0 #1\n");
  InstallLog again;
  read_install_log(real_disk, again, "Ulvas.log");
  // c.tp2 is gone because the reader gives no meaning to "Recently Uninstalled" comments. b.tp2
  // would come after the installed entries wherever its line stood, because read_install_log
  // appends the temporary ones last.
  EXPECT_EQ(again.list, (InstallationList{{"a.tp2", 0, 0, ComponentState::Installed},
                                          {"b.tp2", 1, 2,
                                           ComponentState::Temporarily_Uninstalled}}));
}

// Starts each test with component 0 recorded in backup/0: it has overwritten a.itm and created
// new.itm. The log and the journal are left to the test, as they decide what recovery does with
// that record.
class RecoveryTest : public ::testing::Test {
 protected:
  RecoveryTest() {
    write_file_in(".", "override/a.itm", "old a");
    forget_directory_listings();
    ComponentTransaction transaction(real_disk, "backup/0", 0, {});
    write_whole_file("override/a.itm", "new a", true, &transaction);
    // Nothing stood here before, so undoing this write means deleting the file, while undoing the
    // one above means bringing "old a" back.
    write_whole_file("override/new.itm", "new", true, &transaction);
    transaction.close();
  }
  // Replaces the whole log; `entries` must hold complete lines, each with its line end, or be
  // empty for a log that lists nothing.
  void log_lists(const std::string& entries) {
    write_file_in(".", "Ulvas.log", kHeader + entries);
    forget_directory_listings();
  }

  // As a member it is constructed before the constructor's body writes the first files.
  InstallFixture fixture_;
};

TEST_F(RecoveryTest, UnloggedInstallationIsRolledBack) {
  log_lists("");
  write_journal(real_disk, {JournalEntry::Work::kInstalling, "mod.tp2", 0, 0, "backup/0"});
  // Stands for a temporary file of an unfinished write to a.itm. The component's record does not
  // name it, yet recovery has to remove it too.
  write_file_in(".", "override/.ulvas-a.itm-x1y2z3", "half written");
  forget_directory_listings();
  EXPECT_TRUE(recover_interrupted_work(real_disk));
  EXPECT_NE(fixture_.log().find("Recovery: the interrupted installation of [mod.tp2] component "
                                "0 has been rolled back\n"),
            std::string::npos);
  EXPECT_EQ(read_file_or_empty("override/a.itm"), "old a");
  FileInfo info;
  EXPECT_FALSE(file_info("override/new.itm", &info));
  EXPECT_FALSE(file_info("override/.ulvas-a.itm-x1y2z3", &info));
  EXPECT_FALSE(file_info(journal_name, &info));
  // Nothing is left to do.
  EXPECT_FALSE(recover_interrupted_work(real_disk));
}

TEST_F(RecoveryTest, LoggedInstallationStays) {
  log_lists("~mod.tp2~ #0 #0\n");
  // The same entry as in the rollback test above; only the log line differs, and it alone turns
  // the rollback into keeping the component.
  write_journal(real_disk, {JournalEntry::Work::kInstalling, "mod.tp2", 0, 0, "backup/0"});
  EXPECT_TRUE(recover_interrupted_work(real_disk));
  EXPECT_EQ(read_file_or_empty("override/a.itm"), "new a");
  // The record must survive as well, or the component could not be removed later.
  EXPECT_EQ(read_record(real_disk, "backup/0", 0, true).paths,
            (std::vector<std::string>{"override/a.itm", "override/new.itm"}));
}

TEST_F(RecoveryTest, InterruptedRemovalIsCompletedAndLeavesTheLog) {
  // The older component is there to show that only the one named in the journal leaves the log.
  log_lists("~other.tp2~ #0 #0\n~mod.tp2~ #0 #0\n");
  write_journal(real_disk, {JournalEntry::Work::kRemoving, "mod.tp2", 0, 0, "backup/0"});
  EXPECT_TRUE(recover_interrupted_work(real_disk));
  EXPECT_EQ(read_file_or_empty("override/a.itm"), "old a");
  EXPECT_EQ(read_file_or_empty("Ulvas.log"), kHeader + "~other.tp2~ #0 #0\n");
}

TEST_F(RecoveryTest, InterruptedTemporaryRemovalLeavesTheComponentToBePutBack) {
  log_lists("~other.tp2~ #0 #0\n~mod.tp2~ #0 #0\n");
  write_journal(real_disk, {JournalEntry::Work::kRemovingTemporarily, "mod.tp2", 0, 0, "backup/0"});
  EXPECT_TRUE(recover_interrupted_work(real_disk));
  EXPECT_EQ(read_file_or_empty("override/a.itm"), "old a");
  EXPECT_EQ(read_file_or_empty("Ulvas.log"),
            kHeader + "~other.tp2~ #0 #0\n// Temporarily Uninstalled: ~mod.tp2~ #0 #0\n");
}

// The tables a recovery writes are named by the component's record of
// replaced strings and by the record of string changes: neither may lead
// out of the game, and nothing is written when one does.
TEST_F(RecoveryTest, TablesOutsideTheGameAreNotWritten) {
  {
    // The braces hold the paths of the male and female string tables; this component has no female
    // one.
    ComponentTransaction transaction(real_disk, "backup/1", 1, {"../outside.tlk", std::nullopt});
    write_whole_file("override/b.itm", "new b", true, &transaction);
    transaction.string_replaced({0, {0, "", 0, 0, "old"}, std::nullopt});
    transaction.close();
  }
  log_lists("~mod.tp2~ #0 #1\n");
  write_journal(real_disk, {JournalEntry::Work::kRemoving, "mod.tp2", 0, 1, "backup/1"});
  try {
    recover_interrupted_work(real_disk);
    // Reached only if recovery returns normally. A failure of another type is not caught below and
    // fails the test as well.
    ADD_FAILURE() << "recovered";
  } catch (const UnrecoverableWork& unrecoverable) {
    EXPECT_NE(unrecoverable.message().find("the record [backup/1/UNINSTALL.1.STRINGS] names "
                                           "[../outside.tlk], which is not inside the game"),
              std::string::npos)
        << unrecoverable.message();
  }
  // The component's file is unchanged, so the refusal came before any part of the removal was
  // done.
  EXPECT_EQ(read_file_or_empty("override/b.itm"), "new b");
  // With the journal gone, the second half shows that the record of string changes is enough by
  // itself to make recovery refuse.
  clear_journal(real_disk);

  StringChangeBatch batch;
  batch.male = TableChanges{1, {{0, StringEntry{0, "", 0, 0, "new"}}}};
  write_file_in(".", string_changes_name,
                string_changes_header({"../outside.tlk", std::nullopt}) +
                    string_change_batch_text(1, batch));
  forget_directory_listings();
  EXPECT_THROW(recover_interrupted_work(real_disk), UnrecoverableWork);
  FileInfo info;
  EXPECT_TRUE(file_info(string_changes_name, &info));
}

// The string entries of the interrupted component go back into the tables
// on the disk, which are saved whole. A removal's: some entries may be back
// already (a batch of the interrupted run), the strings it appended stay.
// An installation's: an entry that it appended itself and then replaced is
// beyond the tables as saved, and there is nothing to put back.
TEST_F(RecoveryTest, StringEntriesGoBackIntoTheTablesOnTheDisk) {
  // Entries differ only in their text, so a mismatch in a table image comes from a wrong or
  // misplaced string.
  auto entry = [](const std::string& text) { return StringEntry{0, "", 0, 0, text}; };
  const StringTable pristine_male{entry("zero"), entry("one"), entry("two")};
  const StringTable pristine_female{entry("zero, madam"), entry("one, madam"),
                                    entry("two, madam")};
  const StringTable removed_male{entry("zero"), entry("one"), entry("two"), entry("new")};
  const StringTable removed_female{entry("zero, madam"), entry("one, madam"),
                                   entry("two, madam"), entry("new, madam")};
  struct Case {
    JournalEntry::Work work;
    std::string log;
    StringTable male, female;  // on the disk when the run was interrupted
    StringTable want_male, want_female;
  };
  // In the removal, entry 1 goes from "Changed one" back to "one", entry 2 is "two" already and
  // stays so, and entry 3 goes back to "new" without being cut off. In the installation the tables
  // end at entry 2, so the saved entry 3 has no place and must be skipped without adding to the
  // table.
  const std::vector<Case> cases{
      {JournalEntry::Work::kRemoving, "~mod.tp2~ #0 #1\n",
       StringTable{entry("zero"), entry("Changed one"), entry("two"), entry("Changed new")},
       StringTable{entry("zero, madam"), entry("Changed one, madam"), entry("two, madam"),
                   entry("Changed new, madam")},
       removed_male, removed_female},
      {JournalEntry::Work::kInstalling, "", pristine_male, pristine_female, pristine_male,
       pristine_female},
  };
  for (const Case& c : cases) {
    write_file_in(".", "DIALOG.TLK", string_table_image(c.male));
    write_file_in(".", "DIALOGF.TLK", string_table_image(c.female));
    forget_directory_listings();
    {
      // Made anew for each case, since the recovery of the case before deletes the record.
      ComponentTransaction transaction(real_disk, "backup/1", 1, {"DIALOG.TLK", "DIALOGF.TLK"});
      write_whole_file("override/b.itm", "new b", true, &transaction);
      transaction.string_replaced({1, entry("one"), entry("one, madam")});
      transaction.string_replaced({2, entry("two"), entry("two, madam")});
      transaction.string_replaced({3, entry("new"), entry("new, madam")});
      transaction.close();
    }
    log_lists(c.log);
    write_journal(real_disk, {c.work, "mod.tp2", 0, 1, "backup/1"});
    const std::string what = c.log.empty() ? "installation" : "removal";
    ASSERT_TRUE(recover_interrupted_work(real_disk)) << what;
    EXPECT_EQ(read_file_or_empty("DIALOG.TLK"), string_table_image(c.want_male)) << what;
    EXPECT_EQ(read_file_or_empty("DIALOGF.TLK"), string_table_image(c.want_female)) << what;
    EXPECT_FALSE(testing::exists("override/b.itm")) << what;
    EXPECT_FALSE(testing::exists("backup/1/UNINSTALL.1")) << what;
    // Both cases end with an empty list: the removed component's line is taken out, and the
    // installation never had one.
    EXPECT_EQ(read_file_or_empty("Ulvas.log"), kHeader) << what;
  }
}

// A created file that cannot be deleted (a folder has taken its place): an
// interrupted removal stays installed with its record, to be removed again;
// an interrupted installation keeps its journal for the next run.
TEST_F(RecoveryTest, WorkThatLeavesAFileBehindIsNotTakenAsDone) {
  // The file has to go first, because a folder of the same name cannot be made while it exists.
  // The file inside keeps the folder from being empty.
  remove_file("override/new.itm");
  write_file_in(".", "override/new.itm/inside", "x");
  log_lists("~mod.tp2~ #0 #0\n");
  write_journal(real_disk, {JournalEntry::Work::kRemoving, "mod.tp2", 0, 0, "backup/0"});
  EXPECT_TRUE(recover_interrupted_work(real_disk));
  EXPECT_NE(fixture_.log().find("ERROR: Unable to Unlink [override/new.itm]: "), std::string::npos);
  EXPECT_NE(fixture_.log().find("Recovery: the interrupted removal of [mod.tp2] component 0 could "
                                "not be completed: it stays installed\n"),
            std::string::npos);
  EXPECT_EQ(read_file_or_empty("Ulvas.log"), kHeader + "~mod.tp2~ #0 #0\n");
  EXPECT_TRUE(testing::exists("backup/0/UNINSTALL.0"));
  EXPECT_FALSE(testing::exists(journal_name));

  // The record left by the failed removal serves again here. With no log line, the same obstacle
  // now stops a rollback, which has no installed state to fall back to.
  log_lists("");
  write_journal(real_disk, {JournalEntry::Work::kInstalling, "mod.tp2", 0, 0, "backup/0"});
  EXPECT_THROW(recover_interrupted_work(real_disk), UnfinishedWork);
  EXPECT_TRUE(testing::exists(journal_name));
  EXPECT_TRUE(testing::exists("backup/0/UNINSTALL.0"));
}

}  // namespace
}  // namespace ulvas
