/*
 * Runs a component record against a real disk and compares the backup folder, the UNINSTALL record
 * and the written files with expected bytes. Each test starts the record, passes it to
 * write_whole_file as the recorder, so that before_write sees a path ahead of the write, and
 * closes it before reading the results. The fixture gives each test its own current directory,
 * since the paths used are relative. Console output is captured because backing up a file prints a
 * message.
 */
#include "install/component_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "base/disk_real.h"
#include "base/failure.h"
#include "install/record_names.h"
#include "support/platform.h"

namespace ulvas {
namespace {

// The disk the calls of these tests go through.
RealDisk real_disk;

#ifdef _WIN32
// POSIX truncate(): sets the length of an existing file.
int truncate(const char* path, int64_t length) {
  // The error_code overload reports failure without throwing, which lets the result follow the
  // POSIX convention of 0 or -1.
  std::error_code error;
  std::filesystem::resize_file(path, static_cast<uintmax_t>(length), error);
  return error ? -1 : 0;
}
#endif

// Runs each test in a fresh temporary working directory.
class ComponentRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_platform::make_temporary_directory("ulvas-record");
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    // Relative paths now mean other files, so listings remembered from the former directory must
    // not answer for this one.
    forget_directory_listings();
  }
  void TearDown() override {
    // The directory is left before it is removed; Windows refuses to delete a process's current
    // directory.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
    forget_directory_listings();
  }
  // Made behind the file layer's back, as another program would.
  static bool make_dir(const std::string& path) { return std::filesystem::create_directory(path); }
  // The temporary stream closes at the end of the statement, so the bytes are in the file on
  // return. Binary mode keeps line ends as given.
  static void put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // A missing file reads as an empty string, just like an empty one.
  static std::string get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The record the writes of a test go through.
  ComponentRecord record_{real_disk};
  std::string dir_;
  std::filesystem::path old_;
};

TEST_F(ComponentRecordTest, ComponentRecordBacksUpOncePerFile) {
  ASSERT_TRUE(make_dir("override"));
  ASSERT_TRUE(make_dir("backup"));
  put("override/x.dlg", "old");
  testing::internal::CaptureStdout();
  record_.start("backup", 3);
  write_whole_file("override/x.dlg", "first", true, &record_);
  // Case and slash direction vanish in the normalised key, so this counts as the same file and the
  // backup keeps "old" rather than "first".
  write_whole_file("OVERRIDE\\X.DLG", "second", true, &record_);
  // With no old contents there is nothing to copy, but the path is still recorded, which marks the
  // file as made by the component.
  write_whole_file("override/fresh.itm", "new", true, &record_);
  record_.close();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(get("backup/3/UNINSTALL.3"), "override/x.dlg\noverride/fresh.itm\n");
  EXPECT_EQ(get("backup/3/x.dlg"), "old");
  EXPECT_EQ(access("backup/3/fresh.itm", F_OK), -1);
  EXPECT_EQ(get("override/x.dlg"), "second");
  EXPECT_NE(out.find("[override/x.dlg] backed up to [backup/3/x.dlg]\n"), std::string::npos);
}

TEST_F(ComponentRecordTest, SameBaseNameGetsDistinctBackups) {
  ASSERT_TRUE(make_dir("a"));
  ASSERT_TRUE(make_dir("b"));
  ASSERT_TRUE(make_dir("backup"));
  put("a/t.2da", "from a");
  put("b/t.2da", "from b");
  testing::internal::CaptureStdout();
  record_.start("backup", 0);
  write_whole_file("a/t.2da", "x", true, &record_);
  write_whole_file("b/t.2da", "y", true, &record_);
  record_.close();
  testing::internal::GetCapturedStdout();
  // The names are worked out again from the recorded paths in their order, as a restore must do,
  // so the test does not fix how clashes are resolved.
  std::vector<std::string> names = backup_names_for_record({"a/t.2da", "b/t.2da"}, 0);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(get("backup/0/" + names[0]), "from a");
  EXPECT_EQ(get("backup/0/" + names[1]), "from b");
  EXPECT_NE(names[0], names[1]);
}

TEST_F(ComponentRecordTest, MissingBackupRootIsMadeSoTheComponentIsRecorded) {
  put("x.2da", "old");
  testing::internal::CaptureStdout();
  // Parents are made from the top down: "mod", then "mod/backup", then "mod/backup/1".
  record_.start("mod/backup", 1);
  write_whole_file("x.2da", "new", true, &record_);
  record_.close();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(get("mod/backup/1/UNINSTALL.1"), "x.2da\n");
  EXPECT_EQ(get("mod/backup/1/x.2da"), "old");
}

// A file whose old contents cannot be copied is neither recorded nor
// written: a recorded file without a copy would be deleted when the
// component is undone.
TEST_F(ComponentRecordTest, FailedBackupLeavesTheFileUnrecordedAndUnwritten) {
  struct Case {
    const char* name;
    std::function<void()> obstruct;  // makes the copy of "old.bin" fail
    std::function<void()> clear;
  };
  // Growing the file makes the read fail before a copy is opened, and shrinking it to 3 bytes
  // leaves "old" again. A directory at the copy's path makes the opening fail instead.
  const Case cases[] = {
      {"too big to read",
       [] { ASSERT_EQ(truncate("old.bin", kMaxFileSize + 1), 0); },
       [] { ASSERT_EQ(truncate("old.bin", 3), 0); }},
      {"copy path taken by a directory",
       [] { ASSERT_TRUE(make_dir("backup/2/old.bin")); },
       [] { ASSERT_EQ(rmdir("backup/2/old.bin"), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("backup");
    std::filesystem::remove("old.bin");
    forget_directory_listings();
    put("old.bin", "old");
    testing::internal::CaptureStdout();
    // This comes before the obstruction, which may need "backup/2" to exist.
    record_.start("backup", 2);
    c.obstruct();
    int64_t size_before = size_of_file("old.bin");
    forget_directory_listings();
    EXPECT_THROW(write_whole_file("old.bin", "new", true, &record_), Failure);
    EXPECT_EQ(size_of_file("old.bin"), size_before);
    EXPECT_EQ(get("backup/2/UNINSTALL.2"), "");
    // Once the copy can be made, the next write records and backs up.
    c.clear();
    forget_directory_listings();
    // The record is still the same one: the failed attempt gave up both its key and its claimed
    // backup name, otherwise this write would be skipped as already preserved.
    write_whole_file("old.bin", "new", true, &record_);
    record_.close();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(get("backup/2/UNINSTALL.2"), "old.bin\n");
    EXPECT_EQ(get("backup/2/old.bin"), std::string("old", 3));
    EXPECT_EQ(get("old.bin"), "new");
  }
}

TEST_F(ComponentRecordTest, AFileWrittenUnderTwoSpellingsIsRecordedAndBackedUpOnce) {
  ASSERT_TRUE(make_dir("override"));
  put("override/x.itm", "orig");
  testing::internal::CaptureStdout();
  record_.start("backup", 2);
  write_whole_file("./override/x.itm", "first", true, &record_);
  write_whole_file("override//x.itm", "second", true, &record_);
  record_.close();
  testing::internal::GetCapturedStdout();
  // The record holds the first spelling as it was passed, not the normalised key.
  EXPECT_EQ(get("backup/2/UNINSTALL.2"), "./override/x.itm\n");
  EXPECT_EQ(get("backup/2/x.itm"), "orig");
}

}  // namespace
}  // namespace ulvas
