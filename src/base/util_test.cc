#include "base/util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/failure.h"
#include "base/fields.h"
#include "support/platform.h"

namespace ulvas {
namespace {

#ifdef _WIN32
// POSIX truncate(): sets the length of an existing file.
int truncate(const char* path, int64_t length) {
  std::error_code error;
  std::filesystem::resize_file(path, static_cast<uintmax_t>(length), error);
  return error ? -1 : 0;
}
#endif

// Runs each test in a fresh temporary working directory.
class UtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_platform::make_temporary_directory("ulvas-util");
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    forget_directory_listings();
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
    forget_directory_listings();
  }
  // Made behind the file layer's back, as another program would.
  static bool make_dir(const std::string& path) { return std::filesystem::create_directory(path); }
  static void put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The recorder the writes of a test go through: it records nothing (the
  // installer's records are tested with their own unit).
  struct NoRecord final : WriteRecorder {
    void before_write(std::string_view) override {}
  } record_;
  std::string dir_;
  std::filesystem::path old_;
};

TEST_F(UtilTest, SplitExtension) {
  struct Case {
    const char* name;
    const char* base;
    // The last row shows that the last dot counts even when a "/" follows it, so a directory name
    // can be split.
    const char* ext;
  } cases[] = {{"a.b.c", "a.b", "c"}, {"noext", "noext", ""}, {"dir.d/file", "dir", "d/file"}};
  for (const Case& c : cases) {
    auto [base, ext] = split_extension(c.name);
    EXPECT_EQ(base, c.base);
    EXPECT_EQ(ext, c.ext);
  }
}

TEST_F(UtilTest, PathsAndViewCommand) {
  EXPECT_EQ(base_name_of("C:\\Games\\x.exe"), "x.exe");
  EXPECT_EQ(base_name_of("a/b:c"), "c");
  EXPECT_EQ(to_backslash_path("override/x.dlg"), "override\\x.dlg");
  EXPECT_EQ(expand_view_command("view readme.txt"), "notepad readme.txt");
  // VIEW is matched as a bare prefix, not as a word: four letters are replaced and "ER x" stays.
  EXPECT_EQ(expand_view_command("VIEWER x"), "notepadER x");
  EXPECT_EQ(expand_view_command("preview x"), "preview x");
}

TEST_F(UtilTest, ReadWholeFileLimitsAndMessages) {
  put("empty", "");
  testing::internal::CaptureStdout();
  EXPECT_EQ(read_whole_file("empty"), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "WARNING: [empty] is a 0 byte file\n[empty] loaded, 0 bytes\n");

  ASSERT_EQ(truncate("big", 0), -1);  // "big" does not exist yet
  put("big", "");
  // Growing a file with truncate fills it with zero bytes, so none need writing here. The limit is
  // inclusive: 16777211 bytes load, and 16777212 are refused below.
  ASSERT_EQ(truncate("big", kMaxFileSize), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(read_whole_file("big").size(), static_cast<size_t>(kMaxFileSize));
  testing::internal::GetCapturedStdout();

  ASSERT_EQ(truncate("big", kMaxFileSize + 1), 0);
  testing::internal::CaptureStdout();
  try {
    read_whole_file("big");
    ADD_FAILURE() << "a file above the limit was read";
  } catch (const Failure& f) {
    EXPECT_EQ(f.text(), "Failure(\"error loading big\")");
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: [big] has size 16777212: TOO BIG FOR ULVAS (max 16777211)\n"
            "ERROR: error loading [big]\n");

  testing::internal::CaptureStdout();
  try {
    read_whole_file("missing");
    ADD_FAILURE() << "a missing file was read";
  } catch (const Failure& f) {
    // A missing file keeps the system's own error text, unlike the oversized one, though both
    // print the "error loading" line.
    EXPECT_EQ(f.text(), "Sys_error(\"missing: No such file or directory\")");
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: error loading [missing]\n");
}

TEST_F(UtilTest, CaseInsensitiveAndBackslashPaths) {
  ASSERT_TRUE(make_dir("Override"));
  put("Override/X.Dlg", "abc");
  EXPECT_EQ(size_of_file("override\\x.dlg"), 3);
  EXPECT_TRUE(directory_exists("OVERRIDE"));
  // A new file goes into the directory that differs only in case.
  write_whole_file("override/new.txt", "n", true, &record_);
  EXPECT_EQ(get("Override/new.txt"), "n");
  EXPECT_EQ(size_of_file("OVERRIDE/NEW.TXT"), 1);
  remove_file("OVERRIDE/NEW.TXT");
  EXPECT_EQ(size_of_file("override/new.txt"), 0);
}



TEST(FieldsTest, ReadersAndWriters) {
  // Bytes 0 to 3 hold -2, 4 and 5 hold 0x1234, and 6 to 10 hold the text, 11 in all. The explicit
  // 5 keeps the text from ending at its NUL.
  std::string bytes = encode_i32(-2) + encode_u16(0x1234) + std::string("ab\0cd", 5);
  EXPECT_EQ(read_i32_at(bytes, 0), -2);
  EXPECT_EQ(read_u32_at(bytes, 0), 0xfffffffeu);
  EXPECT_EQ(read_u16_at(bytes, 4), 0x1234);
  EXPECT_EQ(read_byte_at(bytes, 6), 'a');
  EXPECT_EQ(read_text_field(bytes, 6, 5), "ab");
  EXPECT_EQ(fit_to_length("abc", 5), std::string("abc\0\0", 5));
  EXPECT_EQ(fit_to_length("abcdef", 2), "ab");
  // Needs bytes 8 to 11, one past the last; the text field below fails likewise on bytes 10 and
  // 11.
  EXPECT_THROW(read_i32_at(bytes, 8), Failure);
  EXPECT_THROW(read_byte_at(bytes, -1), Failure);
  EXPECT_THROW(read_text_field(bytes, 10, 2), Failure);
}

}  // namespace
}  // namespace ulvas

namespace ulvas {
namespace {



TEST_F(UtilTest, TextModeReadDropsCarriageReturnsBeforeLineFeeds) {
  put("crlf.tra", "@1 = ~a~\r\n@2 = ~b\rc~\r\n\r");
  // Only a "\r" directly before "\n" goes; the one between b and c and the one ending the text
  // stay.
  EXPECT_EQ(read_text_file("crlf.tra"), "@1 = ~a~\n@2 = ~b\rc~\n\r");
}

// A kept image gives what a whole-file read gives, with the same messages.
TEST_F(UtilTest, FileImageReadsLikeAWholeFileRead) {
  put("data.bin", std::string("ab\0cd", 5));
  put("empty", "");
  put("big", "");
  ASSERT_EQ(truncate("big", 40), 0);
  for (const char* name : {"data.bin", "empty", "big", "missing"}) {
    std::string whole, whole_failure, image_bytes, image_failure;
    testing::internal::CaptureStdout();
    try {
      whole = read_whole_file(name, 20);
    } catch (const Failure& f) {
      whole_failure = f.text();
    }
    const std::string whole_output = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    try {
      image_bytes = std::string(read_file_image(name, 20).bytes());
    } catch (const Failure& f) {
      image_failure = f.text();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), whole_output) << name;
    EXPECT_EQ(image_bytes, whole) << name;
    EXPECT_EQ(image_failure, whole_failure) << name;
  }
}

// Files are written as a new file that replaces the old one: an image read
// before keeps the old bytes, so a table can be written over its own file.
TEST_F(UtilTest, FileImageKeepsItsBytesWhenTheFileIsReplaced) {
  put("table.bin", std::string(100000, 'a'));
  testing::internal::CaptureStdout();
  const FileImage image = read_file_image("table.bin", kMaxFileSize);
  write_whole_file("table.bin", "new", true);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(image.bytes(), std::string(100000, 'a'));
  EXPECT_EQ(get("table.bin"), "new");
}

// What is not a regular file (a pipe here) is read in pieces, however much
// it holds.
TEST_F(UtilTest, PipesAreReadWhole) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no named pipes in the file system (mkfifo)";
#else
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  const std::string text(300000, 'x');
  for (size_t size : {text.size(), size_t{1000}}) {
    std::thread writer([&] { put("pipe", text.substr(0, size)); });
    const std::string got = size == text.size()
                                ? read_text_file("pipe")
                                : std::string(FileImage::of_file("pipe", 1000).bytes());
    writer.join();
    EXPECT_EQ(got, text.substr(0, size));
  }
#endif
}

TEST_F(UtilTest, StringTablesMayExceedTheGeneralLimit) {
  put("big.tlk", "");
  ASSERT_EQ(truncate("big.tlk", kMaxFileSize + 1), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(read_whole_file("big.tlk", kMaxStringTableSize).size(),
            static_cast<size_t>(kMaxFileSize + 1));
  testing::internal::GetCapturedStdout();
}

}  // namespace
}  // namespace ulvas

namespace ulvas {
namespace {

TEST(NormalisedPathTest, OneSpellingPerFile) {
  for (const char* spelling : {"override/x.itm", "OVERRIDE\\X.ITM", "./override/x.itm",
                               "override//x.itm", "override/./X.itm", ".\\override\\\\x.ITM"}) {
    EXPECT_EQ(normalised_path(spelling), "OVERRIDE\\X.ITM") << spelling;
  }
  // The leading separator survives although empty components are dropped; otherwise an absolute
  // path would equal a relative one.
  EXPECT_EQ(normalised_path("/abs/x"), "\\ABS\\X");
  // ".." is kept as it stands, not resolved.
  EXPECT_EQ(normalised_path("../x"), "..\\X");
}

// A copy goes into a folder that exists, and into the override folder
// whether it exists or not; any other destination is the file's own name.
TEST(CopyTargetTest, IntoFoldersAndTheOverrideFolder) {
  struct Case {
    const char* destination;
    bool is_folder;
    const char* target;
  };
  for (const Case& c : {Case{"override", false, "override/a.itm"},
                        Case{"OVERRIDE/", false, "OVERRIDE/a.itm"},
                        Case{".\\Override\\", false, ".\\Override\\a.itm"},
                        Case{"override/sub", false, "override/sub"},
                        Case{"overrides", false, "overrides"},
                        Case{"mod/override", false, "mod/override"},
                        Case{"mod/made", true, "mod/made/a.itm"},
                        Case{"override/new.itm", false, "override/new.itm"}}) {
    EXPECT_EQ(copy_target("mod/files/a.itm", c.destination, c.is_folder), c.target)
        << c.destination;
  }
}


// An existing file is replaced only by a complete new version: a write that
// a failure interrupts leaves the old contents, and nothing stays beside it.
TEST_F(UtilTest, InterruptedWriteKeepsTheOldFile) {
  ASSERT_TRUE(make_dir("Override"));
  put("Override/X.Dlg", "old contents");
#ifndef _WIN32
  ASSERT_EQ(chmod("Override/X.Dlg", 0640), 0);
#endif
  EXPECT_THROW(
      {
        File out = open_for_writing("override\\x.dlg", true, &record_);
        out.write("half");
        fail("stopped");
      },
      Failure);
  EXPECT_EQ(get("Override/X.Dlg"), "old contents");
  // Completed writes land under the file's own spelling, with its mode.
  write_whole_file("OVERRIDE/x.DLG", "new", true, &record_);
  EXPECT_EQ(get("Override/X.Dlg"), "new");
#ifndef _WIN32
  // POSIX modes and symbolic links (which Windows lets only administrators
  // make) are checked where they exist.
  struct stat info;
  ASSERT_EQ(stat("Override/X.Dlg", &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640);  // the file keeps its own mode
  // A read-only file is made writable only for the write.
  ASSERT_EQ(chmod("Override/X.Dlg", 0444), 0);
  write_whole_file("override/x.dlg", "newer", true, &record_);
  EXPECT_EQ(get("Override/X.Dlg"), "newer");
  ASSERT_EQ(stat("Override/X.Dlg", &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0444);
  // A file reached through a link is written in place: the link stays.
  put("target.txt", "t");
  ASSERT_EQ(symlink("../target.txt", "Override/link.txt"), 0);
  write_whole_file("override/link.txt", "through", true, &record_);
  EXPECT_EQ(get("target.txt"), "through");
  struct stat link_info;
  ASSERT_EQ(lstat("Override/link.txt", &link_info), 0);
  EXPECT_TRUE(S_ISLNK(link_info.st_mode));
#endif
  std::vector<std::string> names = list_directory("Override");
  std::sort(names.begin(), names.end());
#ifdef _WIN32
  EXPECT_EQ(names, (std::vector<std::string>{"X.Dlg"}));
#else
  EXPECT_EQ(names, (std::vector<std::string>{"X.Dlg", "link.txt"}));
#endif
}

// Output files are written whole or not at all: a failure at any of them
// leaves every one as it was, and nothing unfinished beside them.
TEST_F(UtilTest, OutputFilesAreWrittenTogetherOrNotAtAll) {
  ASSERT_TRUE(make_dir("out"));
  put("out/old.d", "old");
  const std::string text = "new text";
  EXPECT_THROW(write_output_files({{"out/old.d", text}, {"out/fresh.tra", text},
                                   {"out/no/such/dir.x", text}},
                                  true),
               Failure);
  EXPECT_EQ(get("out/old.d"), "old");
  EXPECT_EQ(list_directory("out"), std::vector<std::string>{"old.d"});
  write_output_files({{"out/old.d", text}, {"out/fresh.tra", text}}, true);
  EXPECT_EQ(get("out/old.d"), text);
  EXPECT_EQ(get("out/fresh.tra"), text);
  std::vector<std::string> names = list_directory("out");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"fresh.tra", "old.d"}));
}

}  // namespace
}  // namespace ulvas
