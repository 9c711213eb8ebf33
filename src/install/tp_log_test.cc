/*
 * Exercises reading and writing Ulvas.log and the queries and changes made on the list it holds.
 * The tests give read_install_log a file on disk or write_install_log a filled list, then compare
 * the file, the list and the run log, mostly word for word. Order matters between calls on one
 * InstallLog: a write that follows a failed read keeps the old file under another name, while
 * later writes simply replace the log. The list functions are tested on lists built in memory,
 * without a log file.
 */
#include "install/tp_log.h"

#include <gtest/gtest.h>

#include "base/disk_real.h"
#include "install/tp_test_support.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

// The disk the calls of these tests go through.
RealDisk real_disk;

using testing::InstallFixture;
using testing::read_file_or_empty;
using testing::write_file_in;

// The writer's output is compared with this text byte for byte, so a change to the header it
// writes has to be made here too.
constexpr const char* kHeader =
    "// Log of Currently Installed Ulvas Mods\n"
    "// The top of the file is the 'oldest' mod\n"
    "// ~TP2_File~ #language_number #component_number\n";

TEST(InstallLog, ReadsEntriesInOrderAndWritesThemBack) {
  InstallFixture fixture;
  InstallLog log;
  // The blank line, the indentation and the wide gap are accepted on reading but not kept: the
  // write below gives each entry its own line with single spaces. The note after the second entry
  // is dropped as well.
  write_file_in(".", "Ulvas.log",
                std::string(kHeader) + "~a.tp2~ #0 #3\n\n  ~b.tp2~   #1 #0 // note\n");
  read_install_log(real_disk, log);
  InstallationList expected = {{"a.tp2", 0, 3, ComponentState::Installed},
                               {"b.tp2", 1, 0, ComponentState::Installed}};
  EXPECT_EQ(log.list, expected);
  EXPECT_NE(fixture.log().find("[Ulvas.log] parsed\n"), std::string::npos);

  write_install_log(real_disk, log);
  EXPECT_EQ(read_file_or_empty("Ulvas.log"),
            std::string(kHeader) + "~a.tp2~ #0 #3\n~b.tp2~ #1 #0\n");
}

TEST(InstallLog, StatesAreWrittenAsSpecifiedAndRecentRemovalsAreForgotten) {
  InstallFixture fixture;
  InstallLog log;
  // One entry for each state, because the writer treats them differently: a permanent removal
  // becomes a comment line, a temporary one is reported and left out, and an installed one is
  // written as a plain entry.
  log.list = {{"a.tp2", 0, 0, ComponentState::Permanently_Uninstalled},
                         {"b.tp2", 2, 1, ComponentState::Temporarily_Uninstalled},
                         {"c.tp2", 0, 4, ComponentState::Installed}};
  // Drops the text logged so far, so that the exact comparison below sees only what the write
  // logs.
  fixture.new_log();
  write_install_log(real_disk, log);
  EXPECT_EQ(read_file_or_empty("Ulvas.log"), std::string(kHeader) +
                                                 "// Recently Uninstalled: ~a.tp2~ #0 #0\n"
                                                 "~c.tp2~ #0 #4\n");
  EXPECT_EQ(fixture.new_log(),
            "Internal Error: saving a log with temporarily uninstalled module [b.tp2] 2 1\n");

  // The removal was written as a comment, which the reader skips, so three entries in memory come
  // back as one.
  read_install_log(real_disk, log);
  InstallationList expected = {{"c.tp2", 0, 4, ComponentState::Installed}};
  EXPECT_EQ(log.list, expected);
}

TEST(InstallLog, NamesWithATildeAreWrittenSoThatTheyReadBack) {
  InstallFixture fixture;
  InstallLog log;
  // A tilde normally delimits the name, so ~MYMOD~1/SETUP.TP2~ would end after MYMOD. Such a name
  // is written in double quotes instead, and the reader has to accept both forms.
  InstallationList list = {{"MYMOD~1/SETUP.TP2", 0, 1, ComponentState::Installed},
                           {"b.tp2", 1, 0, ComponentState::Installed}};
  log.list = list;
  write_install_log(real_disk, log);
  EXPECT_EQ(read_file_or_empty("Ulvas.log"),
            std::string(kHeader) + "\"MYMOD~1/SETUP.TP2\" #0 #1\n~b.tp2~ #1 #0\n");
  // Emptied first, so that the comparison below can only succeed with entries that came from the
  // file.
  log.list.clear();
  read_install_log(real_disk, log);
  EXPECT_EQ(log.list, list);
}

// The comment this system writes after an entry (a newer TP2 file's
// component name and VERSION) reads back with it; one written otherwise
// is forgotten.
TEST(InstallLog, EntryCommentsAsWrittenReadBack) {
  InstallFixture fixture;
  InstallLog log;
  InstallationList list = {{"a.tp2", 0, 3, ComponentState::Installed, "First: v6"},
                           {"MYMOD~1/SETUP.TP2", 1, 0, ComponentState::Installed, "Q: v1"},
                           {"a.tp2", 0, 4, ComponentState::Installed}};
  log.list = list;
  write_install_log(real_disk, log);
  EXPECT_EQ(read_file_or_empty("Ulvas.log"),
            std::string(kHeader) + "~a.tp2~ #0 #3 // First: v6\n\"MYMOD~1/SETUP.TP2\" #1 #0 // Q: v1\n"
                                   "~a.tp2~ #0 #4\n");
  log.list.clear();
  read_install_log(real_disk, log);
  EXPECT_EQ(log.list, list);
  // The first comment has two spaces before its slashes and the second has none after them. Only
  // the comments are lost; both entries are still read.
  write_file_in(".", "Ulvas.log",
                std::string(kHeader) + "~a.tp2~ #0 #3  // spaced\n~a.tp2~ #0 #4 //x\n");
  read_install_log(real_disk, log);
  InstallationList plain = {{"a.tp2", 0, 3, ComponentState::Installed},
                            {"a.tp2", 0, 4, ComponentState::Installed}};
  EXPECT_EQ(log.list, plain);
}

TEST(InstallLog, MissingCommentOnlyOrDamagedLogsGiveAnEmptyList) {
  struct Case {
    const char* name;
    std::optional<std::string> contents;  // none: no log file
    const char* message;                   // expected in the run log
  };
  // A log with only comments is a successful read of no entries, while the last three are parse
  // errors. Only the start of the Sys_error message is compared, as the rest is left open here.
  const Case cases[] = {
      {"missing", std::nullopt, "[Ulvas.log] Sys_error("},
      {"comments only", std::string(kHeader) + "// Recently Uninstalled: ~a.tp2~ #0 #0\n",
       "[Ulvas.log] parsed\n"},
      {"numbers without #", "~a.tp2~ 0 3\n", "[Ulvas.log] Parsing.Parse_error\n"},
      {"truncated entry", "~a.tp2~ #0\n", "[Ulvas.log] Parsing.Parse_error\n"},
      {"unterminated string", "~a.tp2 #0 #1\n", "[Ulvas.log] Parsing.Parse_error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made inside the loop so that each case looks for its message in its own run log.
    InstallFixture fixture;
    InstallLog log;
    if (c.contents) write_file_in(".", "Ulvas.log", *c.contents);
    // An entry from before the read shows that the list is emptied even when reading fails, so
    // stale entries never pass for the log's contents.
    log.list = {{"old.tp2", 0, 0, ComponentState::Installed}};
    read_install_log(real_disk, log);
    EXPECT_TRUE(log.list.empty());
    EXPECT_NE(fixture.log().find(c.message), std::string::npos) << fixture.log();
    // Reading never changes the log file.
    if (c.contents) {
      EXPECT_EQ(read_file_or_empty("Ulvas.log"), *c.contents);
    }
  }
}

TEST(InstallLog, DamagedLogIsKeptWhenTheLogIsWrittenAgain) {
  InstallFixture fixture;
  InstallLog log;
  // The first line is a valid entry, yet the list ends up empty: one bad entry discards the whole
  // log, not just the lines after it.
  const std::string damaged = "~a.tp2~ #0 #0\n~b.tp2~ #0 oops\n";
  write_file_in(".", "Ulvas.log", damaged);
  // Takes the first name for a kept log, so the damaged one must go to the next free name, ending
  // in .2, without overwriting this older copy.
  write_file_in(".", "Ulvas.log.damaged", "an older one");
  read_install_log(real_disk, log);
  EXPECT_TRUE(log.list.empty());
  append_installed(log.list, "c.tp2", 0, 1);
  fixture.new_log();
  write_install_log(real_disk, log);
  EXPECT_EQ(read_file_or_empty("Ulvas.log"), std::string(kHeader) + "~c.tp2~ #0 #1\n");
  EXPECT_EQ(read_file_or_empty("Ulvas.log.damaged.2"), damaged);
  EXPECT_EQ(read_file_or_empty("Ulvas.log.damaged"), "an older one");
  EXPECT_NE(fixture.new_log().find("WARNING: [Ulvas.log] could not be read; its old contents are "
                                   "kept in [Ulvas.log.damaged.2]\n"),
            std::string::npos);

  // Only once: the next write replaces the log it wrote itself.
  write_install_log(real_disk, log);
  // With .damaged and .damaged.2 both taken, .3 is where another kept copy would go.
  EXPECT_FALSE(size_of_file("Ulvas.log.damaged.3") > 0);

  // A good log read later is not kept.
  read_install_log(real_disk, log);
  write_install_log(real_disk, log);
  EXPECT_FALSE(size_of_file("Ulvas.log.damaged.3") > 0);
}

TEST(InstallLog, EmptyListWritesOnlyTheHeader) {
  InstallFixture fixture;
  InstallLog log;
  write_install_log(real_disk, log);
  EXPECT_EQ(read_file_or_empty("Ulvas.log"), kHeader);
}

TEST(InstallLog, UnwritableLogFails) {
  InstallFixture fixture;
  InstallLog log;
  log.list = {{"a.tp2", 0, 0, ComponentState::Installed}};
  // Unlike a failed read, which only logs a message and gives an empty list, a failed write
  // throws, so the caller learns that the list was not saved.
  EXPECT_THROW(write_install_log(real_disk, log, "no-such-dir/Ulvas.log"), Failure);
}

TEST(InstallationList, QueriesCompareFileAndComponentExactly) {
  InstallFixture fixture;
  InstallLog log;
  log.list = {{"Mod.tp2", 1, 0, ComponentState::Installed},
                         {"mod.tp2", 0, 1, ComponentState::Temporarily_Uninstalled},
                         {"mod.tp2", 0, 2, ComponentState::Permanently_Uninstalled}};
  // The language is not compared; letter case of the file is.
  EXPECT_TRUE(is_installed(log.list, "Mod.tp2", 0));
  EXPECT_FALSE(is_installed(log.list, "mod.tp2", 0));
  // A temporarily uninstalled component still counts as installed; only the permanent state makes
  // the query false.
  EXPECT_TRUE(is_installed(log.list, "mod.tp2", 1));
  EXPECT_FALSE(is_installed(log.list, "mod.tp2", 2));
  EXPECT_FALSE(is_temporarily_uninstalled(log.list, "Mod.tp2", 0));
  EXPECT_TRUE(is_temporarily_uninstalled(log.list, "mod.tp2", 1));

  append_installed(log.list, "mod.tp2", 3, 2);
  EXPECT_TRUE(is_installed(log.list, "mod.tp2", 2));
  // The whole entry is compared because the queries ignore the language: only this shows that 3
  // was stored as the language and 2 as the component.
  EXPECT_EQ(log.list.back(),
            (InstalledComponent{"mod.tp2", 3, 2, ComponentState::Installed}));
}

TEST(InstallationList, MakePermanentChangesOnlyTheFirstTemporaryEntry) {
  InstallFixture fixture;
  InstallLog log;
  // All three entries match the file and component number. The installed one is passed over, the
  // first temporary one changes, and the second stays temporary although it matches too.
  log.list = {{"a.tp2", 0, 1, ComponentState::Installed},
                         {"a.tp2", 0, 1, ComponentState::Temporarily_Uninstalled},
                         {"a.tp2", 1, 1, ComponentState::Temporarily_Uninstalled}};
  make_permanent(log.list, "a.tp2", 1);
  EXPECT_EQ(log.list[0].state, ComponentState::Installed);
  EXPECT_EQ(log.list[1].state, ComponentState::Permanently_Uninstalled);
  EXPECT_EQ(log.list[2].state, ComponentState::Temporarily_Uninstalled);
}

TEST(InstallationList, ReportShowsEveryEntryWithItsState) {
  InstallFixture fixture;
  InstallLog log;
  // Language and component differ in every entry, so printing them in the wrong order would fail:
  // the last must read 1 5, not 5 1.
  log.list = {{"a.tp2", 0, 1, ComponentState::Installed},
                         {"b.tp2", 2, 0, ComponentState::Temporarily_Uninstalled},
                         {"c.tp2", 1, 5, ComponentState::Permanently_Uninstalled}};
  fixture.new_log();
  report_installation_list(log.list);
  EXPECT_EQ(fixture.new_log(),
            "a.tp2 0 1 Installed\n"
            "b.tp2 2 0 Temporarily_Uninstalled\n"
            "c.tp2 1 5 Permanently_Uninstalled\n");
}

}  // namespace
}  // namespace ulvas
