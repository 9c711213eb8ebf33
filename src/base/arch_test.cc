#include "base/arch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "support/game_builder.h"

namespace ulvas {
namespace {

// Runs each test in a fresh temporary working directory.
class ArchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::make_unique<testing::TempDir>();
    in_dir_ = std::make_unique<testing::ScopedCurrentDirectory>(dir_->path());
  }
  void TearDown() override {
    in_dir_.reset();
    dir_.reset();
  }
  // Written behind the file layer's back, as another program would.
  static void put_outside(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static void write(const std::string& path, const std::string& bytes) {
    File file = File::open(path, "wb");
    file.write(bytes);
    file.close();
  }
  static bool exists_as_written(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
  }
  static int64_t size_of(const std::string& path) {
    FileInfo info;
    return file_info(path, &info) ? info.size : -1;
  }
  // Names that differ only in case are one name on Windows.
  static constexpr const char* kCaseBlind = "the file system does not tell names apart by case";
  std::unique_ptr<testing::TempDir> dir_;
  std::unique_ptr<testing::ScopedCurrentDirectory> in_dir_;
};

TEST_F(ArchTest, RemovingFilesKeepsTheOthersResolvable) {
  make_directory("Override", 0777);
  for (int i = 0; i < 20; ++i)
    write("Override/F" + std::to_string(i) + ".ITM", std::string(i + 1, 'x'));
  for (int i = 0; i < 20; i += 2) remove_file("override/f" + std::to_string(i) + ".itm");
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(size_of("OVERRIDE/f" + std::to_string(i) + ".Itm"), i % 2 == 0 ? -1 : i + 1);
  }
  // A removed name that comes back in another case is made as now written.
  write("override/f0.itm", "new");
  EXPECT_TRUE(exists_as_written("Override/f0.itm"));
#ifndef _WIN32
  EXPECT_FALSE(exists_as_written("Override/F0.ITM"));
#endif
}

TEST_F(ArchTest, RemovingOneOfTwoNamesOfOneCaseFormUncoversTheOther) {
#ifdef _WIN32
  GTEST_SKIP() << kCaseBlind;
#endif
  put_outside("a.txt", "1");
  put_outside("A.TXT", "22");
  forget_directory_listings();
  // Neither spelling is exact: the lookup takes the first in listing order.
  const int64_t first = size_of("a.Txt");
  ASSERT_TRUE(first == 1 || first == 2);
  remove_file(first == 1 ? "a.txt" : "A.TXT");
  EXPECT_EQ(size_of("a.Txt"), first == 1 ? 2 : 1);
  remove_file("A.txt");
  EXPECT_EQ(size_of("a.Txt"), -1);
}

TEST_F(ArchTest, AFileWrittenTwiceIsOneName) {
#ifdef _WIN32
  GTEST_SKIP() << kCaseBlind;
#endif
  write("new.txt", "a");
  write("new.txt", "b");  // again over itself
  remove_file("NEW.TXT");
  EXPECT_FALSE(exists_as_written("new.txt"));
  // Nothing of the old name is left to resolve to.
  write("NEW.TXT", "c");
  EXPECT_TRUE(exists_as_written("NEW.TXT"));
  EXPECT_FALSE(exists_as_written("new.txt"));
}

TEST_F(ArchTest, RemovedDirectoryForgetsItsListing) {
  make_directory("Sub", 0777);
  write("Sub/one.txt", "1");
  EXPECT_EQ(size_of("SUB/ONE.TXT"), 1);
  remove_file("sub/one.txt");
  remove_directory("SUB");
  make_directory("sub", 0777);
  put_outside("sub/One.txt", "333");
  EXPECT_EQ(size_of("SUB/ONE.TXT"), 3);
}

}  // namespace
}  // namespace ulvas
