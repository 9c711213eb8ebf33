/*
 * Runs remove_from_backup and uninstall_component against real files and checks what is left on
 * disk, in the log and in the installation list. A typical test plants some files, overwrites them
 * under a record so that the old bytes land in the backup folder, then removes the component and
 * compares. Other tests damage the backup or the targets in between, to pin down when a removal
 * refuses, when it stops halfway and what it keeps for a later attempt. The string test does the
 * same for entries of the string table and its text index. UninstallTest stacks three components
 * on one shared file, so the file's contents show how far down the stack a removal went.
 */
#include "install/tp_uninstall.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "base/disk_real.h"
#include "install/tp_test_support.h"

namespace ulvas {
namespace {

// The disk the calls of these tests go through.
RealDisk real_disk;

using testing::exists;
using testing::InstallFixture;
using testing::read_file_or_empty;
using testing::write_file_in;

// Installs a pretend component: its writes go through open_for_writing
// under its record, exactly as actions write.
void record_component(const std::string& backup, int number,
                      const std::vector<std::pair<std::string, std::string>>& writes) {
  // A Failure is swallowed, so a backup folder that is already there does not end the set-up.
  try {
    make_directory(backup, 0777);
  } catch (const Failure&) {
  }
  ComponentRecord record{real_disk};
  // The record has to be started before the first write and closed after the last one, as the
  // removal reads the list it leaves in UNINSTALL.<number>.
  record.start(backup, number);
  // Handing the record to the write is what gets the old bytes saved first. A file planted with
  // write_file_in has no such record and could not be put back.
  for (const auto& [path, bytes] : writes) write_whole_file(path, bytes, true, &record);
  record.close();
}

// A component's number is its position in the list, so a test that removes component 3 has to pass
// four components, even if they are all empty.
Tp2File script_with(const std::string& backup, std::vector<Tp2Component> components) {
  Tp2File tp;
  tp.backup = backup;
  tp.author = "author@example.com";
  tp.components = std::move(components);
  return tp;
}

// The action list can stay empty in tests that look at files alone: restoring works from the
// record in the backup folder, not from what the script's actions say.
Tp2Component component_with(std::vector<Tp2Action> actions) {
  return Tp2Component{LocalString{"Part", "", "Part", ""}, std::move(actions)};
}

// Fixes the script name that the log messages quote and the kind of work, kRemoving. A rollback
// passes kInstalling instead and reports unfinished work differently, so the test for that calls
// remove_from_backup directly.
bool remove(InstallFixture& fixture, const Tp2File& tp, int component, bool interactive) {
  return remove_from_backup(fixture.context(), tp, "mod.tp2", 0, component, interactive,
                            JournalEntry::Work::kRemoving);
}

TEST(RemoveFromBackup, RestoresChangedFilesAndDeletesNewOnes) {
  InstallFixture fixture;
  // The length is given because the text holds a zero byte, at which a plain literal would end: 3
  // + 1 + 5 + 2 = 11 bytes. Together with the line end this shows that the copy is binary.
  write_file_in(".", "override/a.itm", std::string("old\0bytes\r\n", 11));
  write_file_in(".", "data/x.2da", "table\r\n");
  write_file_in(".", "override/empty.itm", "");
  forget_directory_listings();
  // Five writes touch four files: OVERRIDE\A.ITM is override/a.itm in another case and with the
  // other separator. The second write must neither add a line to the record nor replace the saved
  // bytes with "new".
  record_component("backup", 3,
                   {{"override/a.itm", "new"},
                    {"override/new.itm", "created"},
                    {"data/x.2da", "changed"},
                    {"OVERRIDE\\A.ITM", "again"},
                    {"override/empty.itm", "filled"}});
  ASSERT_EQ(read_file_or_empty("backup/3/UNINSTALL.3"),
            "override/a.itm\noverride/new.itm\ndata/x.2da\noverride/empty.itm\n");

  Tp2File tp = script_with("backup", {component_with({}), component_with({}), component_with({}),
                                      component_with({})});
  // new_log returns the text logged since the last call, so this call drops what the set-up wrote.
  fixture.new_log();
  EXPECT_TRUE(remove(fixture, tp, 3, true));
  std::string log = fixture.new_log();

  EXPECT_EQ(read_file_or_empty("override/a.itm"), std::string("old\0bytes\r\n", 11));
  EXPECT_EQ(read_file_or_empty("data/x.2da"), "table\r\n");
  EXPECT_FALSE(exists("override/new.itm"));
  // An empty file has no backup copy: it is deleted rather than restored.
  EXPECT_FALSE(exists("override/empty.itm"));
  // The record and the copies it used are gone.
  EXPECT_FALSE(exists("backup/3/UNINSTALL.3"));
  EXPECT_FALSE(exists("backup/3/a.itm"));
  EXPECT_FALSE(exists("backup/3/x.2da"));

  // The count covers both kinds of work: two files restored (a.itm, x.2da) and two deleted
  // (new.itm, empty.itm).
  EXPECT_NE(log.find("Will uninstall 4 files for [mod.tp2] component 3.\n"), std::string::npos);
  EXPECT_NE(log.find("  Restoring backed-up [backup/3/a.itm]\n"), std::string::npos);
  EXPECT_NE(log.find("  Deleting [override/new.itm] (to restore original game condition)\n"),
            std::string::npos);
  EXPECT_NE(log.find("Uninstalled    4 files for [mod.tp2] component 3.\n"), std::string::npos);
}

// Copies are stored flat under their base name, as override/a.itm became backup/3/a.itm above.
// These three files therefore compete for one name, the second differing in case alone, and a
// clash would give one file the contents of another.
TEST(RemoveFromBackup, FilesSharingABaseNameGetTheirOwnContentsBack) {
  InstallFixture fixture;
  write_file_in(".", "override/x.2da", "override table");
  write_file_in(".", "other/X.2DA", "other table");
  write_file_in(".", "third/x.2da", "third table");
  forget_directory_listings();
  record_component("backup", 0,
                   {{"override/x.2da", "1"}, {"other/X.2DA", "2"}, {"third/x.2da", "3"}});
  EXPECT_TRUE(remove(fixture, script_with("backup", {component_with({})}), 0, false));
  EXPECT_EQ(read_file_or_empty("override/x.2da"), "override table");
  EXPECT_EQ(read_file_or_empty("other/X.2DA"), "other table");
  EXPECT_EQ(read_file_or_empty("third/x.2da"), "third table");
}

TEST(RemoveFromBackup, RunsUninstallCommandsInteractiveOnesOnlyWhenInteractive) {
  // A new fixture is set up for each round because the commands append to commands.txt; leftovers
  // of the first round would spoil the second comparison.
  for (bool interactive : {false, true}) {
    SCOPED_TRACE(interactive);
    InstallFixture fixture;
    record_component("backup", 0, {{"made.txt", "x"}});
    // The interactive command stands between two plain ones, so the appended lines show both that
    // it was skipped or run and that the script's order was kept.
    Tp2File tp = script_with(
        "backup", {component_with({Tp2Action::AtUninstall{"echo plain>>commands.txt"},
                                   Tp2Action::AtInteractiveUninstall{"echo asked>>commands.txt"},
                                   Tp2Action::AtUninstall{"echo last>>commands.txt"}})});
    EXPECT_TRUE(remove(fixture, tp, 0, interactive));
    // commands.txt is created by the shell, not through the program's own writes, so remembered
    // directory listings may not know it yet.
    forget_directory_listings();
    EXPECT_EQ(read_file_or_empty("commands.txt"),
              interactive ? "plain\nasked\nlast\n" : "plain\nlast\n");
  }
}

TEST(RemoveFromBackup, ProblemsAreReportedAndLoseNoFile) {
  // kRefused: the backup is found wanting before anything is touched. kIncomplete: the backup is
  // good but a target cannot be written, which shows only while files are being put back.
  enum class Outcome { kRefused, kIncomplete };
  struct Case {
    const char* name;
    // Damages the installed state before the removal.
    std::function<void()> damage;
    // Text the log must contain. It ends where the system's own wording of the error would begin,
    // as that differs between platforms.
    const char* message;
    Outcome outcome;
  };
  const Case cases[] = {
      {"missing record", [] { remove_file("backup/0/UNINSTALL.0"); },
       "Error Uninstalling [mod.tp2] component 0:\nSys_error(", Outcome::kRefused},
      {"missing backup folder",
       [] {
         testing::remove_tree("backup");
         forget_directory_listings();
       },
       "Error Uninstalling [mod.tp2] component 0:\nSys_error(", Outcome::kRefused},
      {"unreadable copy",
       [] {
         // A folder takes the place of the copy, so the name still exists but cannot be read as a
         // file. A check for mere existence would let this case through.
         remove_file("backup/0/b.itm");
         make_directory("backup/0/b.itm", 0777);
         write_file_in(".", "backup/0/b.itm/inside", "x");
       },
       "ERROR: the backup copy [backup/0/b.itm] of [sub/b.itm] is missing or unreadable: "
       "[sub/b.itm] is left as it is\n",
       Outcome::kRefused},
      {"unwritable target",
       [] {
         // With a plain file named sub, the path sub/b.itm cannot be created, while its backup
         // copy stays intact.
         testing::remove_tree("sub");
         write_file_in(".", "sub", "a file where the folder was");
         forget_directory_listings();
       },
       "ERROR: unable to restore [sub/b.itm]: ", Outcome::kIncomplete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallFixture fixture;
    write_file_in(".", "override/a.itm", "old a");
    write_file_in(".", "sub/b.itm", "old b");
    forget_directory_listings();
    record_component("backup", 0, {{"override/a.itm", "new a"}, {"sub/b.itm", "new b"}});
    // The damage comes after the component is recorded, so it hits a finished installation, and
    // before new_log, so the log that is checked holds the removal alone.
    c.damage();
    fixture.new_log();
    Tp2File tp = script_with("backup", {component_with({})});
    // override/a.itm comes first in the record and its copy is good in the unreadable-copy case.
    // That it still reads "new a" shows that the copies are checked as a whole before the first
    // file is restored.
    if (c.outcome == Outcome::kRefused) {
      // Nothing changes: the component can be removed once its backup is
      // complete again.
      EXPECT_FALSE(remove(fixture, tp, 0, false));
      // new_log has already used up the new text at this point, so the failure message prints the
      // whole log instead.
      EXPECT_NE(fixture.new_log().find(c.message), std::string::npos) << fixture.log();
      EXPECT_EQ(read_file_or_empty("override/a.itm"), "new a");
      EXPECT_FALSE(exists(journal_name));
    } else {
      // A file that cannot be written fails the removal; the others are put
      // back, and the record stays with every copy for the next removal.
      EXPECT_FALSE(remove(fixture, tp, 0, false));
      EXPECT_NE(fixture.new_log().find(c.message), std::string::npos) << fixture.log();
      EXPECT_EQ(read_file_or_empty("override/a.itm"), "old a");
      EXPECT_FALSE(exists(journal_name));
      EXPECT_TRUE(exists("backup/0/UNINSTALL.0"));
    }
    // The case that deletes the backup folder has no copy left to look at. In the others the copy
    // of a.itm must survive, even where a.itm itself was restored, since the next removal starts
    // again from the full record.
    if (exists("backup")) {
      EXPECT_EQ(read_file_or_empty("backup/0/a.itm"), "old a");
    }
  }
}

// override/gone.itm had no earlier version, so removing the component means deleting it. It is
// already gone, which is the state wanted: the failed deletion is logged, the file still counts
// among the 2, and the removal succeeds.
TEST(RemoveFromBackup, FailedDeletionIsReportedAndPassedOver) {
  InstallFixture fixture;
  write_file_in(".", "override/a.itm", "old a");
  forget_directory_listings();
  record_component("backup", 0, {{"override/gone.itm", "new"}, {"override/a.itm", "new a"}});
  remove_file("override/gone.itm");
  fixture.new_log();
  EXPECT_TRUE(remove(fixture, script_with("backup", {component_with({})}), 0, false));
  std::string log = fixture.new_log();
  EXPECT_NE(log.find("Unable to Unlink [override/gone.itm]: Sys_error("), std::string::npos);
  EXPECT_NE(log.find("Uninstalled    2 files"), std::string::npos);
  EXPECT_EQ(read_file_or_empty("override/a.itm"), "old a");
}

// A file that is there but cannot be deleted (here a folder has taken its
// place) fails the removal after the other files are back: the record
// stays for the next removal. A rollback that leaves it keeps its journal.
TEST(RemoveFromBackup, AFileThatCannotBeDeletedFailsTheRemovalAndKeepsTheRecord) {
  // The two kinds of work meet the same obstacle but end differently: kRemoving returns false and
  // leaves no journal, kInstalling throws UnfinishedWork and leaves the journal in place.
  for (JournalEntry::Work work : {JournalEntry::Work::kRemoving, JournalEntry::Work::kInstalling}) {
    SCOPED_TRACE(static_cast<int>(work));
    InstallFixture fixture;
    write_file_in(".", "override/a.itm", "old a");
    forget_directory_listings();
    {
      // The block ends the transaction before the damage below, so what follows acts on a
      // completed record. made.itm is written first and so stands ahead of a.itm, which must be
      // restored in spite of the trouble with made.itm.
      ComponentTransaction transaction(real_disk, "backup/0", 0, {});
      write_whole_file("override/made.itm", "new", true, &transaction);
      write_whole_file("override/a.itm", "new a", true, &transaction);
      transaction.close();
    }
    remove_file("override/made.itm");
    // The file inside keeps the folder from being empty, so it can be removed neither as a file
    // nor as an empty directory.
    write_file_in(".", "override/made.itm/inside", "x");
    forget_directory_listings();
    fixture.new_log();
    Tp2File tp = script_with("backup", {component_with({})});
    if (work == JournalEntry::Work::kRemoving) {
      EXPECT_FALSE(remove_from_backup(fixture.context(), tp, "mod.tp2", 0, 0, false, work));
      EXPECT_FALSE(exists(journal_name));
    } else {
      EXPECT_THROW(remove_from_backup(fixture.context(), tp, "mod.tp2", 0, 0, false, work),
                   UnfinishedWork);
      EXPECT_TRUE(exists(journal_name));
    }
    std::string log = fixture.new_log();
    EXPECT_NE(log.find("ERROR: Unable to Unlink [override/made.itm]: "), std::string::npos) << log;
    // The closing "Uninstalled" line must not appear. The opening line reads "Will uninstall" and
    // does not match this search.
    EXPECT_EQ(log.find("Uninstalled "), std::string::npos) << log;
    EXPECT_EQ(read_file_or_empty("override/a.itm"), "old a");
    EXPECT_TRUE(exists("backup/0/UNINSTALL.0"));
    EXPECT_EQ(read_file_or_empty("backup/0/a.itm"), "old a");
  }
}

// The backup holds a valid record for component 2, but the script has just component 0. The
// refusal must come from the script's list, before the record is followed; otherwise made.txt,
// which is new, would be deleted.
TEST(RemoveFromBackup, MissingComponentIsReportedBeforeAnyFileChanges) {
  InstallFixture fixture;
  record_component("backup", 2, {{"made.txt", "x"}});
  fixture.new_log();
  EXPECT_FALSE(remove(fixture, script_with("backup", {component_with({})}), 2, false));
  std::string log = fixture.new_log();
  EXPECT_NE(log.find("Error Uninstalling [mod.tp2] component 2:\n"), std::string::npos);
  EXPECT_EQ(log.find("Uninstalled "), std::string::npos);
  EXPECT_TRUE(exists("made.txt"));
}

// The references the index gives for `text` whose entries hold that text.
std::vector<int32_t> answers(const TextIndex& index, const StringTable& table,
                             const std::string& text) {
  std::vector<int32_t> out;
  // Returning false turns each candidate down, so the search goes on to the next and the callback
  // sees them all. The index may offer entries whose text has changed since, or numbers beyond the
  // table, hence the check against the table itself.
  index.find_candidate(text, [&](int32_t ref) {
    if (static_cast<size_t>(ref) < table.size() && table[static_cast<size_t>(ref)].text == text)
      out.push_back(ref);
    return false;
  });
  return out;
}

// Three components set strings over each other, as STRING_SET does (the
// index, built at load, does not follow those changes); each removal step
// of a re-installation puts entries back, and the index then answers every
// text as one built afresh over the table.
TEST(RemoveFromBackup, TheTextIndexAnswersAfterEachPutBackAsAFreshOne) {
  InstallFixture fixture;
  // The four texts get the references 0 to 3, which the sets below rely on.
  for (const char* text : {"zero", "Well met, sir.", "two", "three"}) {
    fixture.builder().add_string(text);
  }
  GameContext& game = fixture.load();
  const std::vector<std::string> texts = {"zero", "Well met, sir.", "two", "three", "Good day."};
  auto set_strings = [&](const std::string& backup,
                         const std::vector<std::pair<int32_t, std::string>>& sets) {
    ComponentTransaction transaction(real_disk, component_backup_dir(backup, 0), 0, {});
    for (const auto& [ref, text] : sets) {
      // The old entry must be handed to the transaction before set_string_entry overwrites it; in
      // the other order the removal would put the new text back.
      transaction.string_replaced(
          ReplacedString{ref, game.male_table[static_cast<size_t>(ref)], std::nullopt});
      StringEntry entry{0, "SND", 0, 0, text};
      set_string_entry(game, ref, entry, entry);
    }
    transaction.close();
  };
  // Makes sure that the index answers before anything is changed, so the later comparisons start
  // from a working one.
  ASSERT_FALSE(answers(game.male_table.text_index(), game.male_table, "Well met, sir.").empty());
  // The table goes from zero, Well met, two, three to zero, Good day, zero, Good day. Removing
  // bk_c brings Well met back at 2, where the index built at load never saw it; removing bk_b
  // moves it to 1 and puts two back at 2. bk_a sets the text entry 1 already had.
  set_strings("bk_a", {{1, "Well met, sir."}});
  set_strings("bk_b", {{1, "Good day."}, {2, "Well met, sir."}});
  set_strings("bk_c", {{3, "Good day."}, {2, "zero"}});

  // Newest first, because each component saved the entries as its predecessor had left them. In
  // another order an older text would be covered again by a later one.
  for (const char* backup : {"bk_c", "bk_b", "bk_a"}) {
    SCOPED_TRACE(backup);
    ASSERT_TRUE(remove(fixture, script_with(backup, {component_with({})}), 0, false));
    TextIndex fresh;
    fresh.build(game.male_table);
    for (const std::string& text : texts) {
      // The lists are compared in the order the index gives them, so the updated index must also
      // agree with the fresh one on which reference comes first.
      EXPECT_EQ(answers(game.male_table.text_index(), game.male_table, text),
                answers(fresh, game.male_table, text))
          << text;
    }
  }
  EXPECT_EQ(game.male_table[1].text, "Well met, sir.");
  EXPECT_EQ(answers(game.male_table.text_index(), game.male_table, "Well met, sir."),
            std::vector<int32_t>{1});
}

// Three mods writing the same file one after the other, installed oldest
// first: a.tp2 #0, b.tp2 #0, c.tp2 #2.
class UninstallTest : public ::testing::Test {
 protected:
  UninstallTest() {
    write_file_in(".", "shared.txt", "original");
    forget_directory_listings();
    scripts_["a.tp2"] = script_with("bk_a", {component_with({})});
    scripts_["b.tp2"] = script_with("bk_b", {component_with({})});
    scripts_["c.tp2"] = script_with("bk_c", {component_with({}), component_with({}),
                                             component_with({})});
    // Each component saves what the one before it wrote: bk_a holds "original", bk_b holds "A" and
    // bk_c holds "B", while the disk ends up with "C". The value of shared.txt thus tells which
    // components are still in.
    record_component("bk_a", 0, {{"shared.txt", "A"}, {"a_only.txt", "a"}});
    record_component("bk_b", 0, {{"shared.txt", "B"}});
    record_component("bk_c", 2, {{"shared.txt", "C"}});
    // The entries stand in the order of the writes above. The list order is what decides which
    // components count as newer.
    fixture_.installation_list() = {{"a.tp2", 0, 0, ComponentState::Installed},
                           {"b.tp2", 1, 0, ComponentState::Installed},
                           {"c.tp2", 0, 2, ComponentState::Installed}};
    // Stands in for the parser. It notes each path asked for, so parsed_ gives the order in which
    // scripts were needed, and it fails for a script erased from scripts_, which is how tests make
    // one unreadable.
    callbacks_.parse_tp2_file = [this](const std::string& path) {
      parsed_.push_back(path);
      auto it = scripts_.find(path);
      if (it == scripts_.end()) fail("cannot open " + path);
      return it->second;
    };
  }

  bool uninstall(const std::string& tp2, int component) {
    return uninstall_component(fixture_.context(callbacks_), tp2, component, true);
  }

  InstallFixture fixture_;
  std::map<std::string, Tp2File> scripts_;
  std::vector<std::string> parsed_;
  TpCallbacks callbacks_;
};

// Nothing was installed after c, so no other script is parsed and shared.txt falls back one step,
// from "C" to "B".
TEST_F(UninstallTest, NewestComponentIsRemovedAlone) {
  EXPECT_TRUE(uninstall("c.tp2", 2));
  EXPECT_EQ(read_file_or_empty("shared.txt"), "B");
  InstallationList expected = {{"a.tp2", 0, 0, ComponentState::Installed},
                               {"b.tp2", 1, 0, ComponentState::Installed},
                               {"c.tp2", 0, 2, ComponentState::Permanently_Uninstalled}};
  EXPECT_EQ(fixture_.installation_list(), expected);
  EXPECT_EQ(parsed_, std::vector<std::string>{"c.tp2"});
}

// The file goes from "C" to "B", "A" and "original". Had a been removed first, taking out b and c
// afterwards would have put their saved "A" and "B" over the original.
TEST_F(UninstallTest, OldComponentTakesTheNewerOnesOutNewestFirst) {
  fixture_.new_log();
  EXPECT_TRUE(uninstall("a.tp2", 0));
  std::string log = fixture_.new_log();
  EXPECT_EQ(read_file_or_empty("shared.txt"), "original");
  EXPECT_FALSE(exists("a_only.txt"));
  // The component asked for ends as permanently removed. Those that were merely in the way are
  // marked temporary, which keeps them apart from what the user gave up.
  InstallationList expected = {{"a.tp2", 0, 0, ComponentState::Permanently_Uninstalled},
                               {"b.tp2", 1, 0, ComponentState::Temporarily_Uninstalled},
                               {"c.tp2", 0, 2, ComponentState::Temporarily_Uninstalled}};
  EXPECT_EQ(fixture_.installation_list(), expected);
  EXPECT_EQ(parsed_, (std::vector<std::string>{"c.tp2", "b.tp2", "a.tp2"}));
  // rfind with position 0 can match at the very start alone, so this tests that the log begins
  // with the line.
  EXPECT_EQ(log.rfind("uninstall: a.tp2 0\n", 0), 0u);
  size_t c = log.find("We must temporarily uninstall [c.tp2] component 2\n");
  size_t b = log.find("We must temporarily uninstall [b.tp2] component 0\n");
  ASSERT_NE(c, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  EXPECT_LT(c, b);
}

TEST_F(UninstallTest, TemporarilyRemovedComponentIsMadePermanentWithoutTouchingFiles) {
  // The state is changed by hand while the files stay as installed. If the call went to the backup
  // after all, shared.txt would turn from "C" to "B".
  fixture_.installation_list()[2].state = ComponentState::Temporarily_Uninstalled;
  fixture_.new_log();
  EXPECT_TRUE(uninstall("c.tp2", 2));
  EXPECT_NE(fixture_.new_log().find("uninstall: c.tp2 2 already temporarily uninstalled\n"),
            std::string::npos);
  EXPECT_EQ(fixture_.installation_list()[2].state, ComponentState::Permanently_Uninstalled);
  EXPECT_EQ(read_file_or_empty("shared.txt"), "C");
  EXPECT_TRUE(parsed_.empty());
}

TEST_F(UninstallTest, ComponentThatIsNotInstalledFails) {
  fixture_.new_log();
  EXPECT_FALSE(uninstall("a.tp2", 1));
  // Script names are compared with case: A.TP2 does not find the installed a.tp2.
  EXPECT_FALSE(uninstall("A.TP2", 0));
  EXPECT_NE(
      fixture_.new_log().find(
          "Internal Error: trying to uninstall non-installed mod component [a.tp2] 1\n"),
      std::string::npos);
  EXPECT_EQ(read_file_or_empty("shared.txt"), "C");
}

TEST_F(UninstallTest, UnreadableNewerScriptStopsTheRemoval) {
  // The scripts are parsed one at a time as their turn comes, not all beforehand, so c is already
  // out when b's script turns out to be unreadable.
  scripts_.erase("b.tp2");
  fixture_.new_log();
  EXPECT_FALSE(uninstall("a.tp2", 0));
  EXPECT_NE(fixture_.new_log().find(
                "ERROR: This Mod is too old (or too new) to uninstall that component for you.\n"
                "Upgrade to the newest versions of this mod and that one and try again.\n"
                "[Failure(\"cannot open b.tp2\")]\n"),
            std::string::npos);
  // c was taken out before b failed; b and a are unchanged.
  InstallationList expected = {{"a.tp2", 0, 0, ComponentState::Installed},
                               {"b.tp2", 1, 0, ComponentState::Installed},
                               {"c.tp2", 0, 2, ComponentState::Temporarily_Uninstalled}};
  EXPECT_EQ(fixture_.installation_list(), expected);
  EXPECT_EQ(read_file_or_empty("shared.txt"), "B");
}

TEST_F(UninstallTest, UnreadableOwnScriptLeavesTheEntry) {
  scripts_.erase("c.tp2");
  fixture_.new_log();
  EXPECT_FALSE(uninstall("c.tp2", 2));
  std::string log = fixture_.new_log();
  EXPECT_NE(log.find("Upgrade to the newest versions of this mod and that one and try again.\n"),
            std::string::npos);
  // When the component's own script fails, the advice is logged without the bracketed Failure line
  // that follows it for a newer component's script.
  EXPECT_EQ(log.find("try again.\n["), std::string::npos);
  EXPECT_EQ(fixture_.installation_list()[2].state, ComponentState::Installed);
  EXPECT_EQ(read_file_or_empty("shared.txt"), "C");
}

TEST_F(UninstallTest, AlreadyRemovedEntryIsAnInternalError) {
  // Two entries now name the same component, the first installed and the last removed. The later
  // one decides: the call reports the component as already removed, returns true and leaves the
  // first entry and the files alone.
  fixture_.installation_list().push_back({"a.tp2", 0, 0, ComponentState::Permanently_Uninstalled});
  fixture_.new_log();
  EXPECT_TRUE(uninstall("a.tp2", 0));
  EXPECT_NE(fixture_.new_log().find("Internal Error: mod component [a.tp2] 0 already uninstalled\n"),
            std::string::npos);
  EXPECT_EQ(fixture_.installation_list()[0].state, ComponentState::Installed);
  EXPECT_EQ(read_file_or_empty("shared.txt"), "C");
}

}  // namespace
}  // namespace ulvas
