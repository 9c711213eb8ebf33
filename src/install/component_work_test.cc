#include "install/component_work.h"

#include <gtest/gtest.h>

#include "base/disk_real.h"
#include "install/game_id.h"
#include "install/tp_test_support.h"

namespace ulvas {
namespace {

// The disk the calls of these tests go through.
RealDisk real_disk;

using testing::exists;
using testing::InstallFixture;
using testing::read_file_or_empty;
using testing::write_file_in;

// A work installing component 0 of mod.tp2 into backup/0, its string
// entries (none here) going nowhere.
class ComponentWorkTest : public ::testing::Test {
 protected:
  ComponentWorkTest() {
    write_file_in(".", "override/a.itm", "old a");
    forget_directory_listings();
  }
  // Made in `w` (a work cannot be moved: it owns the journal).
  ComponentWork& work(std::optional<ComponentWork>& w, JournalEntry::Work kind) {
    return w.emplace(real_disk, JournalEntry{kind, "mod.tp2", 0, 0, "backup/0"}, log_, "Ulvas.log",
                     [](const RecordContents&) {
                       return StringRestorer{[](const ReplacedString&) {}, [] {}};
                     });
  }
  // Installs: a.itm changed, new.itm made.
  void change_files(ComponentWork& w) {
    w.begin_installing({}, game_id_name);
    write_whole_file("override/a.itm", "new a", true, &w.transaction());
    write_whole_file("override/new.itm", "new", true, &w.transaction());
  }

  InstallFixture fixture_;
  InstallLog log_;
};

TEST_F(ComponentWorkTest, TheJournalLastsFromBeginToCommit) {
  std::optional<ComponentWork> w;
  work(w, JournalEntry::Work::kInstalling);
  change_files(*w);
  EXPECT_EQ(read_journal(real_disk), w->entry());
  bool published = false;
  w->commit([&] {
    EXPECT_TRUE(exists(journal_name));  // the log is written before the journal goes
    published = true;
  });
  EXPECT_TRUE(published);
  EXPECT_FALSE(exists(journal_name));
  w.reset();  // a committed work is not undone
  EXPECT_EQ(read_file_or_empty("override/a.itm"), "new a");
  EXPECT_EQ(read_file_or_empty("override/new.itm"), "new");
}

// A work given up while under way is aborted: the installation is undone
// and the journal goes; a failed commit leaves an installation under way.
TEST_F(ComponentWorkTest, AWorkGivenUpIsUndone) {
  for (bool failed_commit : {false, true}) {
    SCOPED_TRACE(failed_commit);
    std::optional<ComponentWork> w;
    work(w, JournalEntry::Work::kInstalling);
    change_files(*w);
    if (failed_commit) {
      EXPECT_THROW(w->commit([] { fail("the log cannot be written"); }), Failure);
      EXPECT_TRUE(w->under_way());
    }
    w.reset();
    forget_directory_listings();
    EXPECT_EQ(read_file_or_empty("override/a.itm"), "old a");
    EXPECT_FALSE(exists("override/new.itm"));
    EXPECT_FALSE(exists(journal_name));
    EXPECT_FALSE(exists("backup/0/UNINSTALL.0"));
  }
}

// What a removal aborted (as recovery does) carries through: the files go
// back and the component leaves the log. A removal whose log cannot be
// written is left to the next run with its journal.
TEST_F(ComponentWorkTest, AnAbortedRemovalIsCarriedThrough) {
  {
    std::optional<ComponentWork> w;
    work(w, JournalEntry::Work::kInstalling);
    change_files(*w);
    w->commit();
  }
  log_.list = {{"mod.tp2", 0, 0, ComponentState::Installed}};
  std::optional<ComponentWork> left;
  work(left, JournalEntry::Work::kRemoving);
  left->begin();
  EXPECT_THROW(left->commit([] { fail("the log cannot be written"); }), Failure);
  EXPECT_FALSE(left->under_way());
  left.reset();
  EXPECT_EQ(read_journal(real_disk),
            (JournalEntry{JournalEntry::Work::kRemoving, "mod.tp2", 0, 0, "backup/0"}));
  EXPECT_EQ(read_file_or_empty("override/a.itm"), "new a");

  std::optional<ComponentWork> w;
  work(w, JournalEntry::Work::kRemoving);
  w->resume();
  const ComponentWork::Aborted aborted = w->abort();
  EXPECT_FALSE(aborted.had_ended);
  EXPECT_EQ(aborted.result, ReplayResult::kDone);
  forget_directory_listings();
  EXPECT_EQ(read_file_or_empty("override/a.itm"), "old a");
  EXPECT_FALSE(exists("override/new.itm"));
  EXPECT_FALSE(exists(journal_name));
  EXPECT_TRUE(log_.list.empty());
}

}  // namespace
}  // namespace ulvas
