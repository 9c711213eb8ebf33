#include "base/arch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "support/game_builder.h"
#include "support/platform.h"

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

TEST_F(ArchTest, AnEntryExistsWhateverItIsAndALinkAsItself) {
  make_directory("Dir", 0777);
  write("Dir/File.txt", "x");
  write("empty", "");
  EXPECT_TRUE(entry_exists("dir"));
  EXPECT_TRUE(entry_exists("DIR/file.TXT"));
  EXPECT_TRUE(entry_exists("empty"));
  EXPECT_FALSE(entry_exists("Dir/other.txt"));
  EXPECT_FALSE(entry_exists("missing/File.txt"));
  if (!test_platform::make_symbolic_link("nowhere", "dangling")) {
    GTEST_SKIP() << test_platform::kNoSymbolicLinks;
  }
  // A link that leads nowhere is still there (and is what writing would
  // go through).
  EXPECT_TRUE(entry_exists("dangling"));
  FileInfo info;
  EXPECT_FALSE(file_info("dangling", &info));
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

// A read-only file is synced like any other and keeps its mode: a removal
// syncs the files it put back with their modes, and a component's commit
// the files it wrote, some of them read-only again.
TEST_F(ArchTest, AReadOnlyFileIsSyncedAndStaysReadOnly) {
  write("locked.itm", "bytes");
  change_mode("locked.itm", 0444);
  EXPECT_NO_THROW(sync_files({"locked.itm"}));
  unsigned mode = 0;
  ASSERT_TRUE(file_mode("locked.itm", &mode));
  EXPECT_EQ(mode & 0222, 0u);
  change_mode("locked.itm", 0644);
}

TEST_F(ArchTest, NamesThatDifferOnlyInCaseAreTwoFilesWhereBothExist) {
#ifdef _WIN32
  GTEST_SKIP() << kCaseBlind;
#endif
  put_outside("t.2da", "1");
  put_outside("T.2DA", "2");
  put_outside("one.itm", "3");
  forget_directory_listings();
  EXPECT_NE(same_file_key("t.2da"), same_file_key("T.2DA"));
  EXPECT_EQ(same_file_key("./ONE.ITM"), same_file_key("one.itm"));
  EXPECT_FALSE(spelled_ambiguously("t.2da"));
  EXPECT_FALSE(spelled_ambiguously("T.2DA"));
  EXPECT_TRUE(spelled_ambiguously("t.2DA"));
  EXPECT_FALSE(spelled_ambiguously("ONE.ITM"));
  EXPECT_FALSE(spelled_ambiguously("absent.itm"));
}

TEST_F(ArchTest, AFileWithASecondNameIsReplacedNotWrittenThrough) {
  make_directory("game", 0777);
  write("game/x.itm", "original");
  std::error_code error;
  std::filesystem::create_hard_link("game/x.itm", "clean.itm", error);
  if (error) GTEST_SKIP() << "this file system makes no hard links: " << error.message();
  EXPECT_EQ(link_count("game/x.itm"), 2);
  EXPECT_EQ(link_count("missing.itm"), 0);
  File out(open_replacing_file("game/x.itm", "wb"), "game/x.itm");
  out.write("patched");
  out.close();
  EXPECT_EQ(read_text_file("game/x.itm"), "patched");
  EXPECT_EQ(read_text_file("clean.itm"), "original");
  EXPECT_EQ(link_count("clean.itm"), 1);
}

TEST_F(ArchTest, AListingTellsWhichNamesADirectoryLacks) {
#ifdef _WIN32
  GTEST_SKIP() << "no listings are kept on Windows";
#endif
  make_directory("Dir", 0777);
  write("Dir/Kept.dlg", "x");
  EXPECT_FALSE(listed_absent("dir/KEPT.DLG"));  // in any case
  EXPECT_TRUE(listed_absent("DIR/other.dlg"));
  write("dir/other.dlg", "y");  // the process's own changes are known
  EXPECT_FALSE(listed_absent("Dir/OTHER.DLG"));
  remove_file("dir/kept.dlg");
  EXPECT_TRUE(listed_absent("Dir/Kept.dlg"));
  // Without a listing to ask, nothing is known to be absent.
  EXPECT_FALSE(listed_absent("Missing/x.dlg"));
  EXPECT_FALSE(listed_absent("Dir/"));
}

TEST_F(ArchTest, APositionedReadLeavesTheStreamWhereItWas) {
  put_outside("data.bin", "0123456789");
  File file = File::open("data.bin", "rb");
  char first = 0;
  ASSERT_EQ(std::fread(&first, 1, 1, file.get()), 1u);
  char out[4] = {};
  ASSERT_EQ(read_at(file.get(), 3, out, sizeof out), 4);
  EXPECT_EQ(std::string(out, sizeof out), "3456");
  // Past the end: the bytes there are.
  EXPECT_EQ(read_at(file.get(), 8, out, sizeof out), 2);
  EXPECT_EQ(std::string(out, 2), "89");
  char next = 0;
  ASSERT_EQ(std::fread(&next, 1, 1, file.get()), 1u);
  EXPECT_EQ(first, '0');
  EXPECT_EQ(next, '1');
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

TEST(CodePageTest, ConvertsBetweenLegacyCodePagesAndUtf8) {
  struct Case {
    const char* what;
    std::string text;
    unsigned from, to;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"western", "caf\xe9 \x80", 1252, kUtf8CodePage, "caf\xc3\xa9 \xe2\x82\xac"},
      {"central european", "\xb3\xf3" "d\xbf", 1250, kUtf8CodePage, "\xc5\x82\xc3\xb3" "d\xc5\xbc"},
      {"cyrillic", "\xc4\xe0", 1251, kUtf8CodePage, "\xd0\x94\xd0\xb0"},
      {"japanese", "\x93\xfa\x96\x7b", 932, kUtf8CodePage, "\xe6\x97\xa5\xe6\x9c\xac"},
      {"back to cyrillic", "\xd0\x94\xd0\xb0", kUtf8CodePage, 1251, "\xc4\xe0"},
      {"plain text stays", "abc", 1252, kUtf8CodePage, "abc"},
      {"empty", "", 1250, kUtf8CodePage, ""},
      {"invalid UTF-8", "caf\xe9", kUtf8CodePage, kUtf8CodePage, std::nullopt},
      {"no form in the target", "\xd0\x94", kUtf8CodePage, 1252, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(convert_code_page(c.text, c.from, c.to), c.expected);
  }
}

#ifdef _WIN32
// On Windows a program is a file with one of the extensions of PATHEXT.
TEST_F(ArchTest, ProgramsAreFoundInPathOrderAndOnlyWithTheirExtensions) {
  std::filesystem::create_directories("a/tool.exe");  // a directory is no program
  std::filesystem::create_directory("b");
  put_outside("a/tool", "");  // no extension: no program
  put_outside("b/tool.exe", "");
  const std::string a = dir_->path() + "/a";
  const std::string b = dir_->path() + "/b";
  test_platform::ScopedEnvironment path("PATH", a + ";" + b + ";;" + a);
  EXPECT_EQ(find_program_on_path("tool"), b + "\\tool.exe");
  EXPECT_EQ(find_program_on_path("tool.exe"), b + "\\tool.exe");
  EXPECT_EQ(find_program_on_path("b\\tool"), "");  // a path is not a name
  EXPECT_EQ(find_program_on_path("missing"), "");
  EXPECT_EQ(find_program_on_path(""), "");
}

TEST_F(ArchTest, ProgramsRunAndGiveTheirExitStatus) {
  const char* shell = std::getenv("COMSPEC");
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(run_program_and_wait(shell, {"cmd", "/c", "exit 4"}), 4);
  EXPECT_EQ(run_program_and_wait(dir_->path() + "/missing.exe", {"missing"}), -1);
}
#else
TEST_F(ArchTest, ProgramsAreFoundInPathOrderAndOnlyWhenExecutable) {
  ASSERT_EQ(mkdir("a", 0755), 0);
  ASSERT_EQ(mkdir("b", 0755), 0);
  ASSERT_EQ(mkdir("b/tool.d", 0755), 0);  // a directory is no program
  put_outside("a/tool", "#!/bin/sh\n");   // not executable
  put_outside("b/tool", "#!/bin/sh\n");
  ASSERT_EQ(chmod("b/tool", 0755), 0);
  put_outside("c-tool", "#!/bin/sh\n");
  ASSERT_EQ(chmod("c-tool", 0755), 0);
  const std::string a = dir_->path() + "/a";
  const std::string b = dir_->path() + "/b";
  test_platform::ScopedEnvironment path("PATH", a + ":" + b + "::" + a);
  EXPECT_EQ(find_program_on_path("tool"), b + "/tool");
  EXPECT_EQ(find_program_on_path("tool.d"), "");
  EXPECT_EQ(find_program_on_path("c-tool"), "./c-tool");  // the empty entry
  EXPECT_EQ(find_program_on_path("b/tool"), "");          // a path is not a name
  EXPECT_EQ(find_program_on_path("missing"), "");
  EXPECT_EQ(find_program_on_path(""), "");
}

// The arguments reach the program as they are, with no shell in between.
TEST_F(ArchTest, ProgramsRunWithoutAShell) {
  put_outside("echo-args", "#!/bin/sh\nfor a in \"$@\"; do printf '<%s>' \"$a\"; done > out.txt\n"
                           "exit $#\n");
  ASSERT_EQ(chmod("echo-args", 0755), 0);
  const std::string program = dir_->path() + "/echo-args";
  EXPECT_EQ(run_program_and_wait(program, {"echo-args", "a b", "$HOME;", "*", "'q'"}), 4);
  std::ifstream in("out.txt");
  std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, "<a b><$HOME;><*><'q'>");
  // A file the program wrote is seen by the file layer.
  EXPECT_EQ(size_of("out.txt"), static_cast<int64_t>(written.size()));
  EXPECT_EQ(run_program_and_wait(dir_->path() + "/missing", {"missing"}), -1);  // not started
}

// Many files deleted at once: each as remove_file would, the failures in
// the order of the names, and the listings kept in step.
TEST_F(ArchTest, ManyFilesAreDeletedTogetherAndTheFailuresKeepTheirPlaces) {
  make_directory("Override", 0777);
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    write("Override/F" + std::to_string(i) + ".ITM", "x");
    names.push_back("override/f" + std::to_string(i) + ".itm");
  }
  names.insert(names.begin() + 100, "override/missing.itm");
  names.push_back("Override/F7.ITM");  // the same file again: gone by then
  std::vector<std::string> failures = remove_files(names);
  ASSERT_EQ(failures.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    if (i == 100 || i + 1 == names.size()) {
      EXPECT_NE(failures[i].find(names[i]), std::string::npos) << failures[i];
    } else {
      EXPECT_EQ(failures[i], "");
    }
  }
  EXPECT_TRUE(list_directory("Override").empty());
  EXPECT_EQ(size_of("override/f1.itm"), -1);
  write("override/f1.itm", "new");  // made as now written
  EXPECT_TRUE(exists_as_written("Override/f1.itm"));
}

// A restore puts a copy in a file's place under a second name: the file then
// has the copy's bytes, nothing is left beside it, repeating it changes
// nothing, and deleting the copy leaves the file.
TEST_F(ArchTest, ACopyTakesAFilesPlaceUnderASecondName) {
  make_directory("Override", 0777);
  make_directory("backup", 0777);
  write("Override/OWN.ITM", "patched");
  write("backup/own.itm", "original");
  ASSERT_TRUE(replace_with_link("backup/own.itm", "override/own.itm"));
  struct stat st;
  ASSERT_EQ(stat("Override/OWN.ITM", &st), 0);
  EXPECT_EQ(st.st_nlink, 2u);
  EXPECT_EQ(read_text_file("override/own.itm"), "original");
  EXPECT_EQ(list_directory("Override"), std::vector<std::string>{"OWN.ITM"});
  EXPECT_TRUE(replace_with_link("backup/own.itm", "Override/OWN.ITM"));
  EXPECT_EQ(list_directory("Override"), std::vector<std::string>{"OWN.ITM"});
  remove_file("backup/own.itm");
  EXPECT_EQ(read_text_file("Override/OWN.ITM"), "original");

  // A missing file is made; a place that holds no regular file is left.
  write("backup/new.itm", "made");
  EXPECT_TRUE(replace_with_link("backup/new.itm", "Override/NEW.ITM"));
  EXPECT_EQ(size_of("override/new.itm"), 4);
  make_directory("Override/SUB", 0777);
  EXPECT_FALSE(replace_with_link("backup/new.itm", "Override/SUB"));
  EXPECT_TRUE(std::filesystem::is_directory("Override/SUB"));
  EXPECT_FALSE(replace_with_link("backup/missing.itm", "Override/OTHER.ITM"));
  EXPECT_EQ(size_of("Override/OTHER.ITM"), -1);
}

#endif

// What a FileWriter was asked to do.
struct WriterLog {
  std::string text;
  std::vector<std::pair<bool, int>> finished;  // (keep, mode) of each finish
  int finish_error = 0;
};

class RecordingWriter final : public FileWriter {
 public:
  explicit RecordingWriter(WriterLog& log) : log_(log) {}
  void write(std::string_view bytes) override { log_.text += bytes; }
  void flush() override { log_.text += "|flush"; }
  void sync() override { log_.text += "|sync"; }
  int finish(bool keep, int mode) override {
    log_.finished.emplace_back(keep, mode);
    return log_.finish_error;
  }

 private:
  WriterLog& log_;
};

TEST(FileWriterTest, FileHandsEveryWriteAndItsEndToTheWriter) {
  WriterLog log;
  {
    File file(std::make_unique<RecordingWriter>(log), "a.bin");
    EXPECT_TRUE(file.is_open());
    EXPECT_EQ(file.get(), nullptr);
    file.write("ab");
    file.write_through("cd");
    file.flush();
    file.sync();
    EXPECT_THROW(file.read_rest(false), Failure);
    file.set_mode_after_close(0444);
    file.close();
    EXPECT_FALSE(file.is_open());
  }
  EXPECT_EQ(log.text, "abcd|flush|sync");
  EXPECT_EQ(log.finished, (std::vector<std::pair<bool, int>>{{true, 0444}}));

  // Left open while a failure passes: the writer drops what it holds.
  try {
    File file(std::make_unique<RecordingWriter>(log), "b.bin");
    file.write("x");
    throw std::runtime_error("stopped");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(log.finished.back(), (std::pair<bool, int>{false, -1}));

  // A close the writer could not finish fails as the system's would.
  log.finish_error = ENOSPC;
  File file(std::make_unique<RecordingWriter>(log), "c.bin");
  try {
    file.close();
    ADD_FAILURE() << "the close succeeded";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::kSysError);
    EXPECT_EQ(failure.message(), "c.bin: " + std::string(std::strerror(ENOSPC)));
  }
  EXPECT_FALSE(file.is_open());
}

}  // namespace
// A large block starts zeroed, can be written throughout, and goes back.
TEST(LargeBlock, IsZeroedAndWritable) {
  for (size_t size : {size_t{2} << 20, size_t{8} << 20}) {
    char* block = allocate_large_block(size);
    ASSERT_NE(block, nullptr);
    for (size_t at = 0; at < size; at += 4096) {
      EXPECT_EQ(block[at], 0) << at;
      block[at] = 1;
    }
    EXPECT_EQ(block[size - 1], 0);
    block[size - 1] = 2;
    free_large_block(block, size);
  }
}

}  // namespace ulvas
