/*
 * Exercises opening, reading and closing of archives through real files in scratch directories.
 * Plain and compressed images are built from the same sample entries, so what is extracted can be
 * compared with what went in. Tests of compressed archives redirect the directory for temporary
 * files, which lets them check what an expansion leaves behind after success, failure, closing, a
 * normal exit and a kill. The last part damages images at random and requires that opening and
 * extracting either work or throw Failure.
 */
#include "game/biff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "base/arch.h"
#include "base/failure.h"
#include "support/game_builder.h"
#include "support/platform.h"

namespace ulvas {
namespace {

using ulvas::testing::bifc_chunk;
using ulvas::testing::bifc_image;
using ulvas::testing::biff_image;
using ulvas::testing::BiffImageFile;
using ulvas::testing::BiffImageTileset;
using ulvas::testing::capture_run;
using ulvas::testing::capture_stdout;
using ulvas::testing::CapturedRun;
using ulvas::testing::TempDir;
using ulvas::testing::write_file_in;

// Bytes over the full range of values, which zlib can hardly shrink. The fixed seed makes the
// sample data the same in each run.
std::string noise(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

// Points TMPDIR at a directory of the test's own while it lives, so that the
// expanded archives can be seen and counted.
class ScopedTmpdir {
 public:
  // The old value is copied before the variable is changed, because the pointer from getenv need
  // not stay valid after the change.
  explicit ScopedTmpdir(const std::string& dir) {
    const char* old = std::getenv(test_platform::temporary_directory_variable());
    if (old) previous_ = old;
    had_ = old != nullptr;
    test_platform::set_environment(test_platform::temporary_directory_variable(), dir.c_str());
  }
  // Passes null when the variable was not set before, so an unset variable is not turned into an
  // empty one.
  ~ScopedTmpdir() {
    test_platform::set_environment(test_platform::temporary_directory_variable(),
                             had_ ? previous_.c_str() : nullptr);
  }

 private:
  std::string previous_;
  // Tells a variable that was unset from one that was set to an empty string; previous_ is empty
  // in both cases.
  bool had_ = false;
};

// The second entry has no data, which makes extraction of zero bytes part of the tests that read
// it.
const std::vector<BiffImageFile> kFiles{{"first file", 1011}, {"", 1005}, {noise(3000, 1), 1}};
// Each data size is tile count times tile size: 4 x 5120 = 20480 and 1 x 3 = 3.
const std::vector<BiffImageTileset> kTilesets{{4, 5120, noise(4 * 5120, 2)}, {1, 3, "abc"}};

// Opens an archive without letting its report lines into the test output. The result is handed out
// through the captured variable.
OpenArchive open_quietly(const std::string& path) {
  OpenArchive archive;
  capture_stdout([&] { archive = open_archive(path); });
  return archive;
}

TEST(PlainArchive, OpensTablesAndExtractsOnDemand) {
  TempDir dir;
  const std::string image = biff_image(kFiles, kTilesets);
  write_file_in(dir.path(), "a.bif", image);
  OpenArchive archive;
  std::string output = capture_stdout([&] { archive = open_archive(dir.file("a.bif")); });
  // A plain archive prints one line only, and the size in it is that of the file itself.
  EXPECT_EQ(output, "[" + dir.file("a.bif") + "] " + std::to_string(image.size()) +
                        " bytes, 3 file entries, 2 tileset entries\n");
  EXPECT_EQ(archive.path, dir.file("a.bif"));
  ASSERT_EQ(archive.file_entries.size(), 3u);
  ASSERT_EQ(archive.tileset_entries.size(), 2u);
  EXPECT_EQ(archive.tileset_entries[0].tile_count, 4);
  EXPECT_EQ(archive.tileset_entries[0].tile_size, 5120);
  // Extraction in any order, repeatedly, from the one open handle.
  for (int round = 0; round < 2; ++round) {
    // Entries are taken out of table order, and the second round repeats the reads, so a read that
    // depended on where the previous one ended would return the wrong bytes.
    EXPECT_EQ(extract_file_entry(archive, 2), kFiles[2].data);
    EXPECT_EQ(extract_file_entry(archive, 0), kFiles[0].data);
    EXPECT_EQ(extract_file_entry(archive, 1), "");
    EXPECT_EQ(extract_tileset_entry(archive, 1), "abc");
    std::string tiles = extract_tileset_entry(archive, 0);
    // Only the tiles come back, 4 x 5120 = 20480 bytes, without a header in front of them.
    EXPECT_EQ(tiles.size(), 20480u);
    EXPECT_EQ(tiles, kTilesets[0].data);
  }
}

TEST(PlainArchive, EmptyArchiveOpens) {
  TempDir dir;
  // Without entries the tables add nothing, so the 20 header bytes are the whole file and reading
  // exactly up to its end must succeed.
  write_file_in(dir.path(), "e.bif", biff_image({}, {}));
  std::string output = capture_stdout([&] { open_archive(dir.file("e.bif")); });
  EXPECT_EQ(output, "[" + dir.file("e.bif") + "] 20 bytes, 0 file entries, 0 tileset entries\n");
}

// Overwrites four bytes in place, lowest byte first, so the image keeps its size. For example,
// 1000 becomes e8 03 00 00 and -2 becomes fe ff ff ff.
void put_i32(std::string& image, size_t at, int32_t value) {
  for (int i = 0; i < 4; ++i) image[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

TEST(PlainArchive, BadArchivesCannotBeLoaded) {
  const std::string good = biff_image(kFiles, kTilesets);
  std::string negative = good, huge = good, far_table = good;
  // The header fields patched here are the file count at 8, the tileset count at 12 and the offset
  // of the file table at 16.
  put_i32(negative, 12, -2);
  // 2147483647 entries of 16 bytes would need 34359738352 bytes of table. The size is worked out
  // in 64 bits and compared with the file before memory is taken for it.
  put_i32(huge, 8, 0x7fffffff);
  put_i32(far_table, 16, static_cast<int32_t>(good.size()));
  struct Case {
    const char* what;
    std::optional<std::string> bytes;  // none: the file is missing
    std::string failure;               // "" : any failure
    bool directory = false;            // a directory stands at the path
  } cases[] = {
      {"missing", std::nullopt, ""},
      {"directory", std::nullopt, "", true},
      {"short", std::string("BIFF"), "Failure(\"not a valid BIFF file (wrong sig)\")"},
      {"other signature", std::string("BIFF V1 ") + std::string(12, '\0'),
       "Failure(\"BIFF file signature unsupported: BIFF V1 \")"},
      {"header cut", good.substr(0, 15), ""},
      {"negative tileset count", negative, ""},
      {"huge file count", huge, ""},
      {"tables beyond the end", far_table, ""},
      {"tileset table cut", good.substr(0, 20 + 48 + 25), ""},
  };
  for (const Case& c : cases) {
    // A new directory for each case keeps the file of one case from standing in the way of the
    // next, which matters for the two cases that write no file.
    TempDir dir;
    const std::string path = dir.file("bad.bif");
    if (c.bytes) write_file_in(dir.path(), "bad.bif", *c.bytes);
    if (c.directory) make_directory(path, 0777);
    CapturedRun run = capture_run([&] { open_archive(path); });
    // The later checks build on the failure text, so a case that opened without failing stops the
    // test here.
    ASSERT_NE(run.failure, "") << c.what;
    if (!c.failure.empty()) {
      EXPECT_EQ(run.failure, c.failure) << c.what;
    }
    // A missing file or a directory is the system's error, not a format one.
    if (!c.bytes) {
      // Only the start of the text is compared, since the rest depends on the path and on the
      // system's own wording.
      EXPECT_EQ(run.failure.rfind("Sys_error(", 0), 0u) << c.what << ": " << run.failure;
    }
    // The comparison is exact, so it also shows that the summary line of a successful open was not
    // printed before the failure.
    EXPECT_EQ(run.output, "ERROR: BIFF [" + path + "] cannot be loaded: " + run.failure + "\n")
        << c.what;
  }
}

TEST(PlainArchive, TablesBeyondTheEndFailAsAShortRead) {
  TempDir dir;
  std::string image = biff_image(kFiles, {});
  // Both tables are read in one piece from the start of the file. With the file table 10 bytes
  // before the end, its three entries of 16 bytes reach 48 - 10 = 38 bytes past it, and the
  // message counts from offset 0.
  put_i32(image, 16, static_cast<int32_t>(image.size()) - 10);
  write_file_in(dir.path(), "t.bif", image);
  CapturedRun run = capture_run([&] { open_archive(dir.file("t.bif")); });
  EXPECT_EQ(run.failure, "Failure(\"read " + std::to_string(image.size()) + " of " +
                             std::to_string(image.size() - 10 + 48) + " bytes from [" +
                             dir.file("t.bif") + "]\")");
}

TEST(PlainArchive, BadEntriesCannotBeExtracted) {
  TempDir dir;
  std::string image = biff_image(kFiles, kTilesets);
  // File entry 0 points past the end; tileset 1 has a negative tile count.
  put_i32(image, 20 + 4, static_cast<int32_t>(image.size()) - 2);
  // Skips the header (20), three file entries (48) and the first tileset entry (20) to reach the
  // tile count, 8 bytes into the second entry.
  put_i32(image, 20 + 48 + 20 + 8, -1);
  write_file_in(dir.path(), "x.bif", image);
  const std::string path = dir.file("x.bif");
  // Opening reads the tables without checking the entries against the file size, so this succeeds
  // and each bad entry fails only when it is asked for.
  OpenArchive archive = open_quietly(path);
  struct Case {
    bool tileset;
    int64_t index;
  } cases[] = {{false, 0}, {false, 3}, {false, -1}, {true, 1}, {true, 2}, {true, -1}};
  for (const Case& c : cases) {
    CapturedRun run = capture_run([&] {
      c.tileset ? extract_tileset_entry(archive, c.index) : extract_file_entry(archive, c.index);
    });
    EXPECT_NE(run.failure, "");
    EXPECT_EQ(run.output, "ERROR: BIFF [" + path + "]: unable to extract " +
                              (c.tileset ? "tileset " : "file ") + std::to_string(c.index) + "\n");
  }
  CapturedRun run = capture_run([&] { extract_file_entry(archive, 0); });
  // The entry still claims its 10 bytes but now starts 2 bytes before the end, so the failure
  // reports the 2 that remain.
  EXPECT_EQ(run.failure, "Failure(\"read 2 of 10 bytes from [" + path + "]\")");
  // The archive stays usable after failed extractions.
  EXPECT_EQ(extract_file_entry(archive, 2), kFiles[2].data);
}

TEST(CompressedArchive, ExpandsIntoATemporaryPlainArchive) {
  TempDir dir, tmp;
  // Declared after `tmp`, and so destroyed before it: the variable is restored while the directory
  // still exists.
  ScopedTmpdir scoped(tmp.path());
  const std::string plain = biff_image(kFiles, kTilesets);
  // Chunks of 1000 bytes cut the archive without regard to its entries, so the large entries have
  // to be put together across chunk borders.
  write_file_in(dir.path(), "c.bif", bifc_image(plain, 1000));
  OpenArchive archive;
  std::string output = capture_stdout([&] { archive = open_archive(dir.file("c.bif")); });
  // The archive reads from "Ulvas_" + six hex digits + ".BIFF" in TMPDIR.
  const std::string prefix = tmp.path() + "/Ulvas_";
  ASSERT_EQ(archive.path.substr(0, prefix.size()), prefix);
  const std::string digits = archive.path.substr(prefix.size());
  // Six digits and the five characters of the suffix make 11. The length must hold before the
  // parts are looked at one by one.
  ASSERT_EQ(digits.size(), 11u);
  // The first character that is not a lowercase hexadecimal digit is the dot at position 6, so all
  // six before it are digits.
  EXPECT_EQ(digits.find_first_not_of("0123456789abcdef"), 6u);
  EXPECT_EQ(digits.substr(6), ".BIFF");
  // The file has no name once it is open: only the archive's stream reads it.
  // (On Windows a deleted file that is still open may keep its name until
  // its last handle is closed, by the program or by the system when the
  // process is killed: the tests of closing and killing cover it there.)
#ifndef _WIN32
  EXPECT_FALSE(ulvas::testing::read_file_or_empty(archive.path) == plain);
  // The name is deleted as soon as the file has been created, before the expansion fills it, so
  // the directory is empty although the archive is open.
  EXPECT_TRUE(list_directory(tmp.path()).empty());
#endif
  // Opening has moved the stream's position while measuring the file and reading its header, so
  // the comparison has to go back to the start first.
  ASSERT_EQ(std::fseek(archive.stream->get(), 0, SEEK_SET), 0);
  EXPECT_EQ(archive.stream->read_rest(false), plain);
  // Expansion prints more than one line, so the two expected lines are searched for instead of
  // comparing the whole output.
  EXPECT_NE(output.find("[" + archive.path + "] creating temp file\n"), std::string::npos);
  EXPECT_NE(output.find("[" + archive.path + "] " + std::to_string(plain.size()) +
                        " bytes, 3 file entries, 2 tileset entries\n"),
            std::string::npos);
  EXPECT_EQ(extract_file_entry(archive, 2), kFiles[2].data);
  EXPECT_EQ(extract_tileset_entry(archive, 0), kTilesets[0].data);
  // Extraction errors name the temporary file.
  CapturedRun run = capture_run([&] { extract_file_entry(archive, 9); });
  EXPECT_EQ(run.output, "ERROR: BIFF [" + archive.path + "]: unable to extract file 9\n");
}

// Expansion is bounded by the file's size and not by the total in the header. A chunk that ends
// exactly at the last byte must be accepted, and the false total of 7 must not stop it early.
TEST(CompressedArchive, ChunkEndingAtTheFileEndAndUnusedTotalSize) {
  TempDir dir, tmp;
  ScopedTmpdir scoped(tmp.path());
  const std::string plain = biff_image(kFiles, {});
  std::string image = bifc_image(plain, plain.size());  // one chunk, ends at EOF
  put_i32(image, 8, 7);                                  // wrong total size
  write_file_in(dir.path(), "c.bif", image);
  OpenArchive archive = open_quietly(dir.file("c.bif"));
  EXPECT_EQ(extract_file_entry(archive, 0), "first file");
}

TEST(CompressedArchive, FailedExpansionLeavesNoTemporaryFile) {
  TempDir dir, tmp;
  ScopedTmpdir scoped(tmp.path());
  std::string bad_chunk = bifc_chunk(std::string(999, 'w'));
  // The record now announces 1000 bytes while its stream yields 999, which is found only after the
  // chunk has been expanded.
  put_i32(bad_chunk, 0, 1000);
  std::string corrupt = bifc_chunk(noise(500, 3));
  // The record header takes 8 bytes, so these are bytes 12 and 13 of the stream, behind zlib's own
  // 2-byte header.
  corrupt[20] = static_cast<char>(corrupt[20] ^ 0xff);
  corrupt[21] = static_cast<char>(corrupt[21] ^ 0xff);
  struct Case {
    const char* what;
    std::string chunks;
    std::string failure;
  } cases[] = {
      {"wrong length", bad_chunk, "Failure(\"BIFC decompression error\")"},
      {"corrupt data", corrupt, "Failure(\"uncompress\")"},
      {"cut chunk", bifc_chunk("abc").substr(0, 9), "Failure(\"Gz.uncompress\")"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file("c.bif");
    write_file_in(dir.path(), "c.bif", "BIFCV1.0" + std::string(4, '\0') + c.chunks);
    CapturedRun run = capture_run([&] { open_archive(path); });
    EXPECT_EQ(run.failure, c.failure) << c.what;
    const std::string tail = "ERROR: BIFF [" + path + "] cannot be loaded: " + c.failure + "\n";
    // Guards the subtraction below, which would wrap around if the output were shorter than the
    // expected tail. Only the tail is compared because the expansion has printed its own lines
    // before it failed.
    ASSERT_GE(run.output.size(), tail.size()) << c.what;
    EXPECT_EQ(run.output.substr(run.output.size() - tail.size()), tail) << c.what;
    // The same directory serves all cases, so a file left by one would also show up in those after
    // it.
    EXPECT_TRUE(list_directory(tmp.path()).empty()) << c.what;
  }
}

TEST(CompressedArchive, ClosingClosesTheExpandedFile) {
  TempDir dir, tmp;
  ScopedTmpdir scoped(tmp.path());
  // One archive of each kind, since closing takes two routes: an expanded archive is also listed
  // for removal at program end and has to leave that list, while a plain one is just closed.
  write_file_in(dir.path(), "c.bif", bifc_image(biff_image(kFiles, {}), 64));
  write_file_in(dir.path(), "p.bif", biff_image(kFiles, {}));
  OpenArchive packed = open_quietly(dir.file("c.bif"));
  OpenArchive plain = open_quietly(dir.file("p.bif"));
  EXPECT_EQ(extract_file_entry(packed, 0), "first file");
  close_archive(packed);
  close_archive(plain);
  EXPECT_TRUE(list_directory(tmp.path()).empty());
  // The handle is dropped as well as closed, and it is this null stream that lets a further close
  // return at once.
  EXPECT_FALSE(packed.stream);
  EXPECT_FALSE(plain.stream);
  close_archive(plain);  // a second close does nothing
}

// What killed runs left of their expanded archives goes, and nothing else;
// an archive that is open reads on through its handle.
TEST(CompressedArchive, AbandonedTemporaryFilesAreRemoved) {
  TempDir dir, tmp;
  ScopedTmpdir scoped(tmp.path());
  write_file_in(dir.path(), "c.bif", bifc_image(biff_image(kFiles, {}), 64));
  // Opened before the leftovers are written, because the first expansion in a process removes
  // abandoned files by itself and could otherwise take them before the call under test.
  OpenArchive archive = open_quietly(dir.file("c.bif"));
  // The first two names have the full pattern, with hexadecimal digits in either case. The others
  // each break it in one way: five digits, an x among the digits, an extra ending, and lowercase
  // letters in the fixed parts.
  for (const char* name : {"Ulvas_00a1f2.BIFF", "Ulvas_ABCDEF.BIFF", "Ulvas_00a1f.BIFF",
                           "Ulvas_00a1fx.BIFF", "Ulvas_00a1f2.BIFF.keep", "ulvas_00a1f3.biff"}) {
    write_file_in(tmp.path(), name, "a file");
  }
  forget_directory_listings();
  remove_abandoned_temporary_archives();
  forget_directory_listings();
  std::vector<std::string> left = list_directory(tmp.path());
  // On Windows a deleted file that is still open may keep its name.
  std::erase(left, archive.path.substr(tmp.path().size() + 1));
  // Sorting makes the comparison independent of the listing order. Capital U sorts before small u,
  // which puts the lowercase name last.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Ulvas_00a1f.BIFF", "Ulvas_00a1f2.BIFF.keep",
                                            "Ulvas_00a1fx.BIFF", "ulvas_00a1f3.biff"}));
  EXPECT_EQ(extract_file_entry(archive, 0), "first file");
}

TEST(CompressedArchiveDeathTest, TemporaryFileDoesNotOutliveAKilledProcess) {
  TempDir dir, tmp;
  write_file_in(dir.path(), "c.bif", bifc_image(biff_image(kFiles, {}), 64));
  const std::string tmp_path = tmp.path();
  const std::string archive_path = dir.file("c.bif");
  // The block runs in a child process, so changing the environment there leaves this one as it
  // was. A kill runs no exit actions, which means only the early deletion of the name can leave
  // the directory empty. Wrong data ends the child with code 3, which does not count as being
  // killed.
  EXPECT_EXIT(
      {
        test_platform::set_environment(test_platform::temporary_directory_variable(),
                                       tmp_path.c_str());
        OpenArchive archive = open_archive(archive_path);
        if (extract_file_entry(archive, 0) != "first file") std::_Exit(3);
        test_platform::kill_this_process();
      },
      test_platform::was_killed, "");
  forget_directory_listings();
  EXPECT_TRUE(list_directory(tmp_path).empty());
}

TEST(CompressedArchiveDeathTest, TemporaryFileIsRemovedAtProgramEnd) {
  TempDir dir, tmp;
  write_file_in(dir.path(), "c.bif", bifc_image(biff_image(kFiles, {}), 64));
  const std::string tmp_path = tmp.path();
  const std::string archive_path = dir.file("c.bif");
  // std::exit does not destroy the local archive, so its handle is still open when the exit action
  // runs. That action closes the file through its own share of the handle and removes the name if
  // it is still there.
  EXPECT_EXIT(
      {
        test_platform::set_environment(test_platform::temporary_directory_variable(),
                                       tmp_path.c_str());
        OpenArchive archive = open_archive(archive_path);
        // The expanded file is read while the program runs ...
        if (extract_file_entry(archive, 0) != "first file") std::_Exit(3);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // ... and is gone once it has ended.
  forget_directory_listings();
  EXPECT_TRUE(list_directory(tmp_path).empty());
}

}  // namespace
}  // namespace ulvas

namespace ulvas {
namespace {

// Opens the damaged archive and extracts every entry it lists: each step
// either works or fails with a Failure.
void open_and_extract_all(const std::string& path, int round) {
  try {
    OpenArchive archive = open_quietly(path);
    // Closes the archive at the end of each round, also when an exception passes through.
    // Destroying the OpenArchive alone would not do it for an expanded one, since the list for
    // program end shares the handle and would keep one more file open per round.
    struct Closer {
      OpenArchive& archive;
      ~Closer() { close_archive(archive); }
    } closer{archive};
    // Collects the error lines of the extractions. The inner handlers take each failure
    // separately, so one bad entry does not keep the later ones from being tried.
    capture_run([&] {
      for (size_t i = 0; i < archive.file_entries.size(); ++i) {
        try {
          extract_file_entry(archive, static_cast<int64_t>(i));
        } catch (const Failure&) {
        }
      }
      for (size_t i = 0; i < archive.tileset_entries.size(); ++i) {
        try {
          extract_tileset_entry(archive, static_cast<int64_t>(i));
        } catch (const Failure&) {
        }
      }
    });
  } catch (const Failure&) {
  } catch (...) {
    // A Failure is an accepted outcome of damage; another kind of exception is not. The round
    // number is enough to find the image again, because the generator starts from a fixed seed.
    ADD_FAILURE() << "round " << round;
  }
}

TEST(ArchiveDamage, RandomDamageOnlyFails) {
  TempDir dir, tmp;
  ScopedTmpdir scoped(tmp.path());
  const std::vector<BiffImageFile> files{{"a file", 1}, {noise(300, 4), 1}};
  const std::vector<BiffImageTileset> tilesets{{2, 16, noise(32, 5)}};
  const std::string plain = biff_image(files, tilesets);
  // With 50 bytes per chunk even this small archive has several records, which gives the damage
  // many length fields to hit.
  const std::string packed = bifc_image(plain, 50);
  std::mt19937 random(13);
  for (int round = 0; round < 400; ++round) {
    // Even rounds damage the plain image, odd rounds the compressed one.
    const std::string& good = round % 2 ? packed : plain;
    std::string bytes = good;
    const int flips = 1 + static_cast<int>(random() % 3);
    for (int f = 0; f < flips; ++f) {
      // Positions start at 8 to keep the signature whole; otherwise many rounds would end at the
      // signature check and never reach the tables or chunks. The new byte may happen to equal the
      // old one.
      bytes[8 + random() % (bytes.size() - 8)] = static_cast<char>(random());
    }
    // About one round in four also cuts the image, to a length between 8 and one byte less than
    // the full size, so the signature survives here too.
    if (random() % 4 == 0) bytes.resize(8 + random() % (bytes.size() - 8));
    write_file_in(dir.path(), "x.bif", bytes);
    open_and_extract_all(dir.file("x.bif"), round);
  }
}

}  // namespace
}  // namespace ulvas
