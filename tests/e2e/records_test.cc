// End-to-end tests of the installer's own records as they may be found on a
// player's disk: records that another game wrote (a mod folder packed with
// its author's backup), records that are damaged or of the earlier format,
// a journal that cannot be recovered, records that name paths outside the
// game, and destination names that the record format cannot hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e/install_fixture.h"
#include "game/tlk.h"
#include "support/e2e_harness.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

namespace fs = std::filesystem;
using e2e::differences;
using e2e::read_file;
using e2e::RunResult;
using e2e::Snapshot;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

constexpr const char* kModTp2 =
    "BACKUP ~mod/backup~\n"
    "AUTHOR ~someone@example.com~\n"
    "BEGIN ~First~\n"
    "COPY_EXISTING ~OWN0.ITM~ ~override~ WRITE_LONG 0x10 7\n"
    "COPY ~mod/copy~ ~override~\n"
    "STRING_SET ~1~ ~Changed one~\n"
    "BEGIN ~Second~\n"
    "COPY_EXISTING ~OWN1.ITM~ ~override~ WRITE_LONG 0x10 8\n"
    "COPY_EXISTING ~OWN0.ITM~ ~override~ WRITE_LONG 0x14 9\n"
    "STRING_SET ~0~ ~Changed zero~\n";

// A game with the player's own override files OWN0.ITM and OWN1.ITM (their
// bytes made of `fill`) and the mod above in mod/.
void make_game(const std::string& dir, char fill) {
  testing::GameBuilder builder(dir);
  builder.add_string("zero");
  builder.add_string("one");
  for (int i = 0; i < 2; ++i) {
    builder.add_override("OWN" + std::to_string(i) + ".ITM",
                         "ITM V1  " + std::string(56, static_cast<char>(fill + i)));
  }
  builder.write();
  e2e::write_file(dir + "/mod/copy/NEW0.SPL", "new spell");
  e2e::write_file(dir + "/mod/mod.tp2", kModTp2);
  fs::create_directories(dir + "/mod/backup");
}

class RecordsE2eTest : public InstallGameTest {
 protected:
  RecordsE2eTest() {
    make_game(dir_.path(), 'p');
    pristine_ = game_files(dir_.path());
    pristine_override_ = e2e::snapshot(file("override"));
  }

  RunResult install(int expected_exit = 0) {
    return run({"--yes", "mod/mod.tp2"}, "", expected_exit);
  }
  RunResult uninstall(int expected_exit = 0) {
    return run({"--uninstall", "mod/mod.tp2"}, "", expected_exit);
  }
  std::string file(const std::string& relative) const { return dir_.file(relative); }
  std::string text_of(const std::string& relative) const { return read_file(file(relative)); }

  // What differs from the game before the mod (files and string entries);
  // empty when nothing.
  std::string changes_from_pristine() {
    Snapshot now = game_files(dir_.path());
    std::string out = now == pristine_ ? "" : differences(pristine_, now);
    StringTable male = parse_string_table("DIALOG.TLK", text_of("DIALOG.TLK"));
    if (male.size() < 2 || male[0].text != "zero" || male[1].text != "one") {
      out += "DIALOG.TLK entries changed\n";
    }
    return out;
  }

  void forget_log() { e2e::write_file(file("Ulvas.log"), kInstallLogHeader); }

  Snapshot pristine_;
  Snapshot pristine_override_;
};

// ---- Records of another game ---------------------------------------------

// The author installed the mod on their own game and packed the mod folder
// with its backup: the player's files must not become the author's.
TEST_F(RecordsE2eTest, RecordOfAnotherGameIsSetAsideAndNeverReplayed) {
  e2e::TempDir author{"ulvas-author"};
  make_game(author.path(), 'a');
  e2e::RunOptions options;
  options.working_dir = author.path();
  options.args = {"--yes", "mod/mod.tp2"};
  ASSERT_EQ(e2e::run_ulvas(options).exit_code, 0);
  fs::remove_all(file("mod/backup"));
  fs::copy(author.file("mod/backup"), file("mod/backup"), fs::copy_options::recursive);

  RunResult installed = install();
  EXPECT_FALSE(contains(installed.out, "Putting back")) << installed.out;
  EXPECT_TRUE(contains(installed.out,
                       "WARNING: the record [mod/backup/0/UNINSTALL.0] was not written for this "
                       "game: it is not replayed and is kept in [mod/backup/0.set-aside]\n"))
      << installed.out;
  EXPECT_TRUE(e2e::file_exists(file("mod/backup/1.set-aside/UNINSTALL.1")));
  RunResult removed = uninstall();
  EXPECT_TRUE(contains(removed.out, "SUCCESSFULLY REMOVED [First]")) << removed.out;
  EXPECT_EQ(changes_from_pristine(), "");
}

// A mod folder taken from another copy of the game after the player's own
// installation: the log lists the components, but their records are the
// other game's, and the removal refuses them.
TEST_F(RecordsE2eTest, LoggedComponentWithARecordOfAnotherGameIsNotRemoved) {
  e2e::TempDir other{"ulvas-other-copy"};
  make_game(other.path(), 'a');
  e2e::RunOptions options;
  options.working_dir = other.path();
  options.args = {"--yes", "mod/mod.tp2"};
  ASSERT_EQ(e2e::run_ulvas(options).exit_code, 0);
  install();
  const Snapshot installed = game_files(dir_.path());
  fs::remove_all(file("mod/backup"));
  fs::copy(other.file("mod/backup"), file("mod/backup"), fs::copy_options::recursive);
  RunResult r = uninstall(4);
  EXPECT_TRUE(contains(r.out, "ERROR: the record [mod/backup/1/UNINSTALL.1] was not written for "
                              "this game: nothing of [mod/mod.tp2] component 1 is removed\n"))
      << r.out;
  Snapshot now = game_files(dir_.path());
  EXPECT_TRUE(now == installed) << differences(installed, now);
}

// Records that no log lists and that cannot be shown to be this game's
// own, or whose files are no longer what the component wrote, are set
// aside; installation goes on as for a fresh component, and the player's
// files as found are what its removal puts back.
TEST_F(RecordsE2eTest, UnloggedRecordThatCannotBeTrustedIsSetAside) {
  const std::string own0 = text_of("override/OWN0.ITM");
  struct Case {
    const char* name;
    std::function<void()> prepare;
  };
  const std::vector<Case> cases = {
      {"a record of the earlier format, which names no game",
       [&] {
         fs::create_directories(file("mod/backup/0"));
         e2e::write_file(file("mod/backup/0/UNINSTALL.0"), "override/OWN0.ITM\n");
         e2e::write_file(file("mod/backup/0/OWN0.ITM"), "ITM V1  someone else's bytes");
       }},
      {"a record of this game whose file was changed since",
       [&] {
         run({"--yes", "mod/mod.tp2"}, "", 0);
         ASSERT_EQ(run({"--uninstall", "mod/mod.tp2"}, "", 0).exit_code, 0);
         run({"mod/mod.tp2"}, "y\nn\n", 0);
         forget_log();
         e2e::write_file(file("override/OWN0.ITM"), "ITM V1  changed by the player");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(file("mod/backup"));
    fs::create_directories(file("mod/backup"));
    forget_log();
    e2e::write_file(file("override/OWN0.ITM"), own0);
    c.prepare();
    const std::string found = text_of("override/OWN0.ITM");
    RunResult installed = run({"mod/mod.tp2"}, "y\nn\n");
    EXPECT_FALSE(contains(installed.out, "Putting back")) << installed.out;
    EXPECT_TRUE(contains(installed.out, "WARNING: the record [mod/backup/0/UNINSTALL.0] "))
        << installed.out;
    EXPECT_TRUE(e2e::file_exists(file("mod/backup/0.set-aside/UNINSTALL.0")));
    uninstall();
    EXPECT_EQ(text_of("override/OWN0.ITM"), found);
  }
}

// The game's own records that no log lists (the log was lost) are put back
// newest first, as a removal takes components out.
TEST_F(RecordsE2eTest, UnloggedRecordsOfThisGameArePutBackNewestFirst) {
  install();
  forget_log();
  // Only the first component is installed again: the second, newer one,
  // must be taken out before the first is put back, or its changes stay.
  RunResult again = run({"mod/mod.tp2"}, "y\nn\n");
  EXPECT_TRUE(contains(again.out,
                       "Putting back the files of an earlier installation of [mod/mod.tp2] "
                       "component 1 that no log lists\n"))
      << again.out;
  EXPECT_LT(again.out.find("component 1 that no log lists"),
            again.out.find("component 0 that no log lists"));
  EXPECT_EQ(log_entries(), "~mod/mod.tp2~ #0 #0\n");
  uninstall();
  EXPECT_EQ(changes_from_pristine(), "");
}

// ---- Damaged records -------------------------------------------------------

// A damaged record, side file or missing piece fails the removal with an
// ERROR naming it, and nothing is deleted or restored because of it.
TEST_F(RecordsE2eTest, DamagedRecordFailsTheRemovalAndChangesNothing) {
  install();
  const Snapshot installed = game_files(dir_.path());
  const std::string tables = text_of("DIALOG.TLK");
  const std::string log = text_of("Ulvas.log");
  e2e::TempDir saved{"ulvas-saved-backup"};
  fs::copy(file("mod/backup"), saved.file("backup"), fs::copy_options::recursive);
  auto cut_in_half = [this](const std::string& relative) {
    std::string bytes = text_of(relative);
    e2e::write_file(file(relative), bytes.substr(0, bytes.size() / 2));
  };
  auto garble = [this](const std::string& relative) {
    std::string bytes = text_of(relative);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
    e2e::write_file(file(relative), bytes);
  };
  const std::string record = "mod/backup/1/UNINSTALL.1";
  struct Case {
    const char* name;
    std::string damaged;
    std::function<void()> damage;
  };
  const std::vector<Case> cases = {
      {"record cut in half", record, [&] { cut_in_half(record); }},
      {"record garbled", record, [&] { garble(record); }},
      {"record emptied", record, [&] { e2e::write_file(file(record), ""); }},
      {"facts missing and a backup copy missing", record + ".EXISTED",
       [&] {
         fs::remove(file(record + ".EXISTED"));
         fs::remove(file("mod/backup/1/OWN1.ITM"));
       }},
      {"facts cut in half", record + ".EXISTED", [&] { cut_in_half(record + ".EXISTED"); }},
      {"facts garbled", record + ".EXISTED", [&] { garble(record + ".EXISTED"); }},
      {"replaced strings missing", record + ".STRINGS",
       [&] { fs::remove(file(record + ".STRINGS")); }},
      {"replaced strings garbled", record + ".STRINGS", [&] { garble(record + ".STRINGS"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(file("mod/backup"));
    fs::copy(saved.file("backup"), file("mod/backup"), fs::copy_options::recursive);
    c.damage();
    RunResult r = uninstall(4);
    EXPECT_TRUE(contains(r.out, "ERROR: the record [" + c.damaged + "] is damaged")) << r.out;
    EXPECT_FALSE(contains(r.out, "SUCCESSFULLY REMOVED")) << r.out;
    Snapshot now = game_files(dir_.path());
    EXPECT_TRUE(now == installed) << differences(installed, now);
    EXPECT_EQ(text_of("DIALOG.TLK"), tables);
    EXPECT_EQ(text_of("Ulvas.log"), log);
  }
  // With the record whole again, the removal goes through.
  fs::remove_all(file("mod/backup"));
  fs::copy(saved.file("backup"), file("mod/backup"), fs::copy_options::recursive);
  uninstall();
  EXPECT_EQ(changes_from_pristine(), "");
}

// Records written before records carried a format line and a checksum are
// still removed as they say.
TEST_F(RecordsE2eTest, RecordOfTheEarlierFormatIsStillRemoved) {
  const std::string own0 = text_of("override/OWN0.ITM");
  fs::create_directories(file("mod/backup/0"));
  e2e::write_file(file("mod/backup/0/UNINSTALL.0"), "override/OWN0.ITM\noverride/NEW0.SPL\n");
  e2e::write_file(file("mod/backup/0/UNINSTALL.0.EXISTED"),
                  "existed\t644\t64\toverride/OWN0.ITM\ncreated\toverride/NEW0.SPL\n");
  e2e::write_file(file("mod/backup/0/OWN0.ITM"), own0);
  e2e::write_file(file("override/OWN0.ITM"), "ITM V1  patched");
  e2e::write_file(file("override/NEW0.SPL"), "new spell");
  e2e::write_file(file("Ulvas.log"), kInstallLogHeader + "~mod/mod.tp2~ #0 #0\n");
  RunResult r = uninstall();
  EXPECT_TRUE(contains(r.out, "SUCCESSFULLY REMOVED [First]")) << r.out;
  EXPECT_EQ(changes_from_pristine(), "");
}

// A log that cannot be read stops a TP2 run before it writes anything: run
// on it, the installer would take every logged component for uninstalled.
TEST_F(RecordsE2eTest, DamagedLogStopsTheRunBeforeItWritesAnything) {
  install();
  const std::string damaged = "~mod/mod.tp2~ #0 #0\n~mod/mod.tp2~ #0\n";
  e2e::write_file(file("Ulvas.log"), damaged);
  const Snapshot installed = e2e::snapshot(dir_.path());
  RunResult r = uninstall(3);
  EXPECT_TRUE(contains(r.out, "ERROR: [Ulvas.log] cannot be read (Parsing.Parse_error): nothing "
                              "was changed. Restore it, or move it away to start a new log\n"))
      << r.out;
  Snapshot now = e2e::snapshot(dir_.path());
  EXPECT_TRUE(now == installed) << differences(installed, now);
}

// ---- A journal that cannot be recovered ------------------------------------

// The interrupted removal of the second component, in the journal's earlier
// format, with one of the component's side files garbled.
TEST_F(RecordsE2eTest, UnrecoverableJournalLetsReadingRunsGoOnAndNamesTheWayOut) {
  install();
  e2e::write_file(file("Ulvas.journal"), "removing\nmod/mod.tp2\n0\n1\nmod/backup/1\n");
  const std::string strings = "mod/backup/1/UNINSTALL.1.STRINGS";
  const std::string good_strings = text_of(strings);
  std::string garbled = good_strings;
  garbled[garbled.size() / 2] = static_cast<char>(garbled[garbled.size() / 2] ^ 0x01);
  e2e::write_file(file(strings), garbled);
  const Snapshot before = e2e::snapshot(dir_.path());

  const std::string explanation =
      "the interrupted removal of [mod/mod.tp2] component 1 cannot be completed: the record [" +
      strings + "] is damaged";
  const std::string way_out =
      "Restore that file and run Ulvas again, or set the interrupted work aside with "
      "--set-aside-journal";
  for (const std::vector<std::string>& reading :
       {std::vector<std::string>{"--string", "1"}, std::vector<std::string>{"--list-biffs"}}) {
    RunResult r = run(reading);
    EXPECT_TRUE(contains(r.out, "WARNING: " + explanation)) << r.out;
    EXPECT_TRUE(contains(r.out, way_out)) << r.out;
  }
  RunResult writing = uninstall(3);
  EXPECT_TRUE(contains(writing.out, "ERROR: " + explanation)) << writing.out;
  EXPECT_TRUE(contains(writing.out, way_out)) << writing.out;
  EXPECT_FALSE(contains(writing.out, "the next run")) << writing.out;
  Snapshot now = e2e::snapshot(dir_.path());
  now.erase("run.log");
  EXPECT_TRUE(now == before) << differences(before, now);

  // Set aside: the journal is kept under another name, the component stays
  // installed, and with its file restored it is removed.
  RunResult aside = run({"--set-aside-journal"});
  EXPECT_TRUE(contains(aside.out, "[Ulvas.journal] is set aside as [Ulvas.journal.set-aside]"))
      << aside.out;
  EXPECT_FALSE(e2e::file_exists(file("Ulvas.journal")));
  EXPECT_TRUE(e2e::file_exists(file("Ulvas.journal.set-aside")));
  e2e::write_file(file(strings), good_strings);
  uninstall();
  EXPECT_EQ(changes_from_pristine(), "added: Ulvas.journal.set-aside\n");
}

TEST_F(RecordsE2eTest, DamagedJournalIsNamedAndCanBeSetAside) {
  int n = 0;
  for (const std::string& damaged : {std::string("removing\nmod/mod.tp2\n0\n"), std::string()}) {
    SCOPED_TRACE(damaged);
    e2e::write_file(file("Ulvas.journal"), damaged);
    RunResult reading = run({"--string", "1"});
    EXPECT_TRUE(contains(reading.out, "WARNING: the journal [Ulvas.journal] is damaged"))
        << reading.out;
    RunResult writing = install(3);
    EXPECT_TRUE(contains(writing.out, "ERROR: the journal [Ulvas.journal] is damaged"))
        << writing.out;
    EXPECT_TRUE(contains(writing.out, "--set-aside-journal")) << writing.out;
    EXPECT_FALSE(e2e::file_exists(file("Ulvas.log")));
    EXPECT_EQ(e2e::snapshot(file("override")), pristine_override_);
    // Set aside, the run goes on (here with nothing to do).
    RunResult aside = run({"--set-aside-journal"});
    const std::string kept = n++ == 0 ? "Ulvas.journal.set-aside" : "Ulvas.journal.set-aside.2";
    EXPECT_TRUE(contains(aside.out, "[Ulvas.journal] is set aside as [" + kept + "]")) << aside.out;
    EXPECT_EQ(text_of(kept), damaged);
  }
  RunResult installed = install();
  EXPECT_TRUE(contains(installed.out, "SUCCESSFULLY INSTALLED [Second]")) << installed.out;
}

// ---- Paths outside the game --------------------------------------------------

TEST_F(RecordsE2eTest, RecordNamingAPathOutsideTheGameFailsTheRemoval) {
  install();
  e2e::TempDir outside{"ulvas-outside"};
  const std::string victim = outside.file("victim.txt");
  const std::string relative = fs::relative(victim, dir_.path()).generic_string();
  ASSERT_EQ(relative.rfind("../", 0), 0u);
  const Snapshot installed = game_files(dir_.path());
  for (const std::string& path : {victim, relative, "override/../" + relative}) {
    SCOPED_TRACE(path);
    e2e::write_file(victim, "someone else's file");
    fs::remove_all(file("mod/backup/1"));
    e2e::write_file(file("mod/backup/1/UNINSTALL.1"), "override/OWN1.ITM\n" + path + "\n");
    RunResult r = uninstall(4);
    EXPECT_TRUE(contains(r.out, "ERROR: the record [mod/backup/1/UNINSTALL.1] names [" + path +
                                    "], which is not inside the game"))
        << r.out;
    EXPECT_EQ(read_file(victim), "someone else's file");
    Snapshot now = game_files(dir_.path());
    EXPECT_TRUE(now == installed) << differences(installed, now);
  }
}

TEST_F(RecordsE2eTest, JournalNamingAFolderOutsideTheGameIsNotRecovered) {
  install();
  e2e::TempDir outside{"ulvas-outside"};
  e2e::write_file(outside.file("1/UNINSTALL.1"), "override/OWN0.ITM\n");
  e2e::write_file(outside.file("1/OWN0.ITM"), "ITM V1  someone else's bytes");
  e2e::write_file(file("Ulvas.journal"),
                  "removing\nmod/mod.tp2\n0\n1\n" + outside.file("1") + "\n");
  const std::string own0 = text_of("override/OWN0.ITM");
  RunResult r = uninstall(3);
  EXPECT_TRUE(contains(r.out, "ERROR: the journal [Ulvas.journal] names [" + outside.file("1") +
                                  "], which is not inside the game"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "--set-aside-journal")) << r.out;
  EXPECT_EQ(text_of("override/OWN0.ITM"), own0);
  EXPECT_TRUE(e2e::file_exists(outside.file("1/UNINSTALL.1")));
}

// ---- Names the record cannot hold -------------------------------------------

#ifndef _WIN32
TEST_F(RecordsE2eTest, DestinationNameWithAControlCharacterIsRefusedBeforeAnyWrite) {
  const Snapshot override_before = e2e::snapshot(file("override"));
  for (const std::string& name :
       std::vector<std::string>{"BAD\nNAME.SPL", "TAB\tNAME.SPL", "DEL\x7f.SPL"}) {
    SCOPED_TRACE(name);
    fs::remove_all(file("mod/copy"));
    e2e::write_file(file("mod/copy/A.SPL"), "first");
    e2e::write_file(file("mod/copy/" + name), "bad name");
    // The failed component is asked about again: no, and no to the next.
    RunResult r = run({"mod/mod.tp2"}, "y\nn\nn\n", 4);
    EXPECT_TRUE(contains(r.out, "holds a control character")) << r.out;
    Snapshot now = e2e::snapshot(file("override"));
    EXPECT_TRUE(now == override_before) << differences(override_before, now);
    EXPECT_EQ(log_entries(), "");
  }
}
#endif

}  // namespace
}  // namespace ulvas
