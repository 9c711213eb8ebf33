/*
 * Checks how MemoryDisk behaves when a run is cut short, when space runs out, when names differ
 * only in letter case and when a disk is copied. The fault tests share one path: start() gives a
 * durable base, plan() picks the fault and the number of the change it strikes at, the helpers
 * make changes, and restart() shows what is left. Changes are counted from plan(), and a refused
 * change counts too, so the numbers in these tests depend on how many changes the helpers make.
 */
#include "support/memory_disk.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/failure.h"

namespace ulvas::testing {
namespace {

using Files = std::map<std::string, std::string>;
using Fault = MemoryDisk::Fault;

// A disk with one durable file and one durable, empty directory.
MemoryDisk start() {
  // The file is durable at once, but the entry of the new directory is not until its parent is
  // synced. Without that sync a power cut would take D and the files that cases put below it.
  MemoryDisk disk("/game");
  disk.put_durable_file("A.TXT", "old");
  disk.make_directory("D", 0755);
  disk.sync_directory(".");
  return disk;
}

// Overwrites in place: "wb" empties an existing file. Without `sync` the bytes are on the disk
// after the close, but a power cut still takes them.
void write(MemoryDisk& disk, const std::string& path, const std::string& bytes, bool sync) {
  File file = disk.open_file(path, "wb");
  file.write(bytes);
  if (sync) file.sync();
  file.close();
}

// The bytes go to a file under a temporary name, and the close renames it over `path`. A run that
// ends before the close leaves the old file as it was.
void replace(MemoryDisk& disk, const std::string& path, const std::string& bytes, bool sync) {
  File file = disk.open_replacing_file(path, "wb");
  file.write(bytes);
  if (sync) file.sync();
  file.close();
}

// The error text of what `act` throws (empty: nothing).
std::string failure_of(const std::function<void()>& act) {
  // Only Failure is caught; another exception escapes and fails the test.
  try {
    act();
  } catch (const Failure& failure) {
    return failure.message();
  }
  return {};
}

// `act` runs twice, on two fresh disks, so it must make the same changes both times. `after_cut`
// holds files only: a directory that outlives the cut, such as D, is not listed.
struct CutCase {
  const char* name;
  std::function<void(MemoryDisk&)> act;
  Files after_cut;
};

TEST(MemoryDiskTest, APowerCutKeepsOnlyWhatWasSynced) {
  const CutCase cases[] = {
      {"unsynced data of a file is lost", [](MemoryDisk& d) { write(d, "A.TXT", "new", false); },
       {{"A.TXT", "old"}}},
      {"synced data is kept", [](MemoryDisk& d) { write(d, "a.txt", "new", true); },
       {{"A.TXT", "new"}}},
      {"a flushed but unsynced append is lost",
       [](MemoryDisk& d) {
         // The flush moves the bytes from the process to the disk, which is enough for a stop but
         // not for a power cut.
         File file = d.open_file("A.TXT", "ab");
         file.write(" more");
         file.flush();
         file.close();
       },
       {{"A.TXT", "old"}}},
      {"sync_written makes what was written durable",
       [](MemoryDisk& d) {
         write(d, "A.TXT", "new", false);
         d.sync_written({});
       },
       {{"A.TXT", "new"}}},
      {"sync_written makes the names of new and replaced files durable",
       [](MemoryDisk& d) {
         // Two directories are involved: D gains a name, and the root has an entry replaced by a
         // rename. Both entries and both files' data must become durable here.
         write(d, "D/B.TXT", "b", false);
         replace(d, "A.TXT", "new", false);
         d.sync_written({});
       },
       {{"A.TXT", "new"}, {"D/B.TXT", "b"}}},
      {"sync_written leaves what was not written",
       [](MemoryDisk& d) {
         // The removal is not a write, so the second call does not make it durable and the old
         // entry returns.
         d.sync_written({});
         d.remove_file("A.TXT");
         d.sync_written({});
       },
       {{"A.TXT", "old"}}},
      {"sync_files makes the named file durable",
       [](MemoryDisk& d) {
         // The entry of A.TXT is durable already, so syncing its data is enough.
         write(d, "A.TXT", "new", false);
         d.sync_files({"A.TXT"});
       },
       {{"A.TXT", "new"}}},
      {"a new file is lost while its directory is not synced",
       [](MemoryDisk& d) { write(d, "B.TXT", "b", true); }, {{"A.TXT", "old"}}},
      {"a new file's entry synced without its data is empty",
       [](MemoryDisk& d) {
         // The directory sync saves the name but not the bytes, so the file comes back with length
         // zero.
         write(d, "B.TXT", "b", false);
         d.sync_directory(".");
       },
       {{"A.TXT", "old"}, {"B.TXT", ""}}},
      {"a new file synced with its directory is kept",
       [](MemoryDisk& d) {
         write(d, "D/B.TXT", "b", true);
         d.sync_directory("d");
       },
       {{"A.TXT", "old"}, {"D/B.TXT", "b"}}},
      {"an unsynced rename is lost",
       [](MemoryDisk& d) { d.rename_over("A.TXT", "C.TXT"); }, {{"A.TXT", "old"}}},
      {"a synced rename is kept",
       [](MemoryDisk& d) {
         // Both names are in the root, so one sync makes the loss of the old name and the gain of
         // the new one durable together.
         d.rename_over("A.TXT", "C.TXT");
         d.sync_directory(".");
       },
       {{"C.TXT", "old"}}},
      {"an unsynced removal is lost", [](MemoryDisk& d) { d.remove_file("A.TXT"); },
       {{"A.TXT", "old"}}},
      {"a synced removal is kept",
       [](MemoryDisk& d) {
         d.remove_file("A.TXT");
         d.sync_directory(".");
       },
       {}},
      {"a replacement whose rename is not synced is lost",
       [](MemoryDisk& d) { replace(d, "A.TXT", "new", true); }, {{"A.TXT", "old"}}},
      {"a replacement synced with its directory is kept",
       [](MemoryDisk& d) {
         // The order matters: the data is synced before the close renames the file, and the
         // directory after it.
         replace(d, "A.TXT", "new", true);
         d.sync_directory(".");
       },
       {{"A.TXT", "new"}}},
      {"a replacement's rename synced without its data leaves it empty",
       [](MemoryDisk& d) {
         // The durable entry now leads to the new file, whose bytes were never synced, so the old
         // contents are gone as well.
         replace(d, "A.TXT", "new", false);
         d.sync_directory(".");
       },
       {{"A.TXT", ""}}},
      {"a new directory's own entries need its sync",
       [](MemoryDisk& d) {
         // Syncing the root saves E itself. The entry of F belongs to E, which is not synced, so F
         // is lost although its data was synced.
         d.make_directory("E", 0755);
         d.sync_directory(".");
         write(d, "E/F", "f", true);
       },
       {{"A.TXT", "old"}}},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDisk counted = start();
    // A first run without a fault counts the changes of the act.
    counted.plan(Fault::kNone, 0);
    c.act(counted);
    const int64_t changes = counted.changes();
    // An act that changed nothing would make the cut prove nothing.
    ASSERT_GT(changes, 0);
    // Without a cut the changes are all there.
    EXPECT_FALSE(counted.struck());

    MemoryDisk disk = start();
    // One past the count lets the whole act finish: after 3 changes, the cut comes at the 4th,
    // which is the directory made below.
    disk.plan(Fault::kPowerCut, changes + 1);
    c.act(disk);
    EXPECT_FALSE(disk.struck());
    // The power goes at the next change, which does not happen.
    EXPECT_EQ(failure_of([&] { disk.make_directory("Z", 0755); }), "Z: Input/output error");
    EXPECT_TRUE(disk.struck());
    disk.restart();
    EXPECT_EQ(disk.files_below("."), c.after_cut);
    // files_below() lists no directories, so Z needs a check of its own.
    EXPECT_FALSE(disk.entry_exists("Z"));
  }
}

TEST(MemoryDiskTest, AStoppedRunChangesNothingMore) {
  // Stopped at the close of a replacing file: its bytes never reach the
  // file (they were the process's own), the old file stays, the new one is
  // left under its own name, and the cleanup of the failure changes nothing.
  MemoryDisk disk = start();
  disk.plan(Fault::kStop, 3);  // open, write, then the close
  EXPECT_EQ(failure_of([&] { replace(disk, "A.TXT", "new", false); }),
            "A.TXT: Input/output error");
  EXPECT_TRUE(disk.struck());
  // After the stop, later changes are refused too, not just the one it struck.
  EXPECT_EQ(failure_of([&] { disk.remove_file("A.TXT"); }), "A.TXT: Input/output error");
  // Open, write, the struck close and the refused removal make 4; the cleanup after the failed
  // close adds none.
  EXPECT_EQ(disk.changes(), 4);
  disk.restart();
  const Files files = disk.files_below(".");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files.at("A.TXT"), "old");
  // The map is sorted and '.' comes before 'A', so the leftover file is first. rfind from position
  // 0 tests for a prefix, as the rest of the name is not fixed.
  EXPECT_EQ(files.begin()->first.rfind(".ulvas-A.TXT-", 0), 0u);
  EXPECT_EQ(files.begin()->second, "");
  // A stop is no power cut: what was done before it stays.
  MemoryDisk other = start();
  other.plan(Fault::kStop, 5);
  write(other, "B.TXT", "b", false);  // open, write, close
  other.rename_over("B.TXT", "C.TXT");                               // 4
  EXPECT_NE(failure_of([&] { other.remove_file("A.TXT"); }), "");  // 5: refused
  other.restart();
  EXPECT_EQ(other.files_below("."), (Files{{"A.TXT", "old"}, {"C.TXT", "b"}}));
}

TEST(MemoryDiskTest, AFullDiskRefusesWhatNeedsSpace) {
  MemoryDisk disk = start();
  // The open is change 1 and still succeeds; the write is change 2 and finds the disk full.
  disk.plan(Fault::kFull, 2);
  File file = disk.open_file("B.TXT", "wb");
  EXPECT_EQ(failure_of([&] { file.write("b"); }), "B.TXT: No space left on device");
  file.close();
  EXPECT_TRUE(disk.struck());
  // The disk stays full for later changes until restart().
  EXPECT_EQ(failure_of([&] { disk.make_directory("E", 0755); }), "E: No space left on device");
  // Removing, syncing and modes need no space.
  disk.remove_file("B.TXT");
  disk.sync_directory(".");
  disk.change_mode("A.TXT", 0444);
  EXPECT_FALSE(disk.file_may_be_written("A.TXT"));
  // The restart also ends the fault, so the same file can be written again.
  disk.restart();
  write(disk, "B.TXT", "b", true);
  EXPECT_EQ(disk.contents("b.txt"), "b");
}

TEST(MemoryDiskTest, NamesAreFoundInAnyLetterCase) {
  MemoryDisk disk("/game");
  disk.put_durable_file("Override/Sword.ITM", "sword");
  EXPECT_EQ(disk.contents("OVERRIDE\\sword.itm"), "sword");
  // Parts that exist take their stored spelling; in the next check new.itm does not exist and
  // keeps the spelling given.
  EXPECT_EQ(disk.native_path("override\\SWORD.itm"), "Override/Sword.ITM");
  EXPECT_EQ(disk.native_path("./override/new.itm"), "Override/new.itm");
  EXPECT_EQ(disk.same_file_key("override/sword.itm"), disk.same_file_key("OVERRIDE/SWORD.ITM"));
  EXPECT_EQ(disk.resolved_path("override/sword.itm"), "/game/Override/Sword.ITM");
  EXPECT_EQ(disk.contents("/game/override/sword.itm"), "sword");
  EXPECT_TRUE(disk.listed_absent("override/shield.itm"));
  EXPECT_FALSE(disk.listed_absent("override/SWORD.ITM"));
  // A new file goes into the directory as spelled; writing another case of
  // an existing name writes that file, which keeps its spelling.
  write(disk, "OVERRIDE/new.itm", "new", false);
  write(disk, "override/SWORD.itm", "changed", false);
  replace(disk, "override/sword.ITM", "replaced", false);
  // Three writes leave two entries, since two of them went to Sword.ITM. The order ignores case:
  // by bytes, 'S' would come before 'n'.
  EXPECT_EQ(disk.list_directory("override"), (std::vector<std::string>{"new.itm", "Sword.ITM"}));
  EXPECT_EQ(disk.contents("Override/Sword.ITM"), "replaced");
  FileInfo info;
  ASSERT_TRUE(disk.file_info("OVERRIDE", &info));
  EXPECT_TRUE(info.is_directory);
  EXPECT_FALSE(disk.file_info("override/none.itm", &info));
  // The message carries the path as the caller spelled it.
  EXPECT_EQ(failure_of([&] { disk.read_file("override/none.itm", 1); }),
            "override/none.itm: No such file or directory");
  // A root with a drive, as Windows names the current directory.
  MemoryDisk windows("C:\\game");
  windows.put_durable_file("A.TXT", "a");
  EXPECT_EQ(windows.contents("C:\\game\\a.txt"), "a");
  // The resolved path has forward slashes even though the root was given with a backslash.
  EXPECT_EQ(windows.resolved_path("a.txt"), "C:/game/A.TXT");
  EXPECT_FALSE(windows.entry_exists("D:/game/A.TXT"));
}

TEST(MemoryDiskTest, ACopyIsADiskOfItsOwnWithItsLinks) {
  MemoryDisk disk = start();
  disk.put_durable_file("B.TXT", "b");
  ASSERT_TRUE(disk.replace_with_link("B.TXT", "C.TXT"));
  EXPECT_EQ(disk.link_count("C.TXT"), 2);
  MemoryDisk copy(disk);
  // Writing in place keeps the link, so the change shows under both names.
  write(copy, "B.TXT", "changed", false);
  // One file under two names in the copy, the original untouched.
  EXPECT_EQ(copy.contents("C.TXT"), "changed");
  EXPECT_EQ(disk.contents("C.TXT"), "b");
  // A replacing write of a linked file leaves the other name as it was.
  replace(copy, "C.TXT", "own", false);
  EXPECT_EQ(copy.contents("B.TXT"), "changed");
  // The rename gave C.TXT a new file, which leaves B.TXT as the only name of the shared one.
  EXPECT_EQ(copy.link_count("B.TXT"), 1);
}

}  // namespace
}  // namespace ulvas::testing
