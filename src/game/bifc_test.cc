/*
 * Checks zlib chunk expansion and the unpacking of both compressed archive forms against images
 * built in memory. The helpers assemble images from compressed pieces, and capture_run turns a
 * thrown failure and the printed text into values that can be compared. Work goes from one raw
 * stream, through the chunk records of a BIFC image, to whole archives. Expected bytes come from
 * the same plain data that was packed, while the failing cases damage one part of an otherwise
 * good image.
 */
#include "game/bifc.h"

#include <gtest/gtest.h>

#include <random>

#include "base/failure.h"
#include "base/fields.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

using ulvas::testing::bifc_chunk;
using ulvas::testing::bifc_image;
using ulvas::testing::biff_image;
using ulvas::testing::capture_run;
using ulvas::testing::CapturedRun;
using ulvas::testing::read_file_or_empty;
using ulvas::testing::TempDir;
using ulvas::testing::zlib_compress;

// Letters a to p drawn from a seeded generator, so each call with the same arguments gives the
// same bytes. Sixteen equally likely values carry about four bits per byte, which lets zlib shrink
// them to roughly half.
std::string noise(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(random() % 16 + 'a');
  return out;
}

TEST(InflateChunk, ExpandsStreamsOfAnyRatio) {
  const std::string cases[] = {
      "x",
      noise(5000, 1),
      std::string(300000, '\0'),  // expands far beyond twice its input
      noise(70000, 2) + std::string(200000, 'z'),
  };
  for (const std::string& plain : cases) {
    // The stream is wrapped in four foreign bytes on each side, so offset 4 and the size less 8
    // select just the stream.
    const std::string packed = "head" + zlib_compress(plain) + "tail";
    EXPECT_EQ(inflate_chunk(packed, 4, static_cast<int64_t>(packed.size()) - 8), plain);
    // A size hint changes nothing but the first buffer.
    EXPECT_EQ(inflate_chunk(packed, 4, static_cast<int64_t>(packed.size()) - 8,
                            static_cast<int64_t>(plain.size())),
              plain);
  }
}

TEST(InflateChunk, ImplausibleHintIsIgnored) {
  const std::string packed = zlib_compress("small");
  // A hint of 2147483647 for a stream of a few bytes must neither size the buffer nor alter the
  // result.
  EXPECT_EQ(inflate_chunk(packed, 0, static_cast<int64_t>(packed.size()), 0x7fffffff), "small");
}

TEST(InflateChunk, BadRangesAndDataFail) {
  const std::string packed = zlib_compress(noise(4000, 3));
  const int64_t n = static_cast<int64_t>(packed.size());
  std::string corrupt = packed;
  // Flipping bits by XOR guarantees that both bytes change. The middle of the stream is compressed
  // data, so the range and the zlib header stay good and zlib itself has to notice.
  corrupt[n / 2] = static_cast<char>(corrupt[n / 2] ^ 0x55);
  corrupt[n / 2 + 1] = static_cast<char>(corrupt[n / 2 + 1] ^ 0x55);
  struct Case {
    const char* what;
    std::string bytes;
    int64_t offset, length;
    // The text separates the two stages: a bad range is refused before zlib sees it, while a good
    // range with bad data fails in zlib. The empty stream is a valid range, so it belongs to the
    // second kind.
    const char* failure;
  } cases[] = {
      {"negative offset", packed, -1, 4, "Failure(\"Gz.uncompress\")"},
      {"negative length", packed, 0, -1, "Failure(\"Gz.uncompress\")"},
      {"past the end", packed, 1, n, "Failure(\"Gz.uncompress\")"},
      {"offset past the end", packed, n + 1, 0, "Failure(\"Gz.uncompress\")"},
      {"truncated stream", packed, 0, n - 5, "Failure(\"uncompress\")"},
      {"empty stream", packed, 0, 0, "Failure(\"uncompress\")"},
      {"not zlib", std::string("plain text, not a zlib stream"), 0, 29, "Failure(\"uncompress\")"},
      {"damaged stream", corrupt, 0, n, "Failure(\"uncompress\")"},
  };
  for (const Case& c : cases) {
    CapturedRun run = capture_run([&] { inflate_chunk(c.bytes, c.offset, c.length); });
    EXPECT_EQ(run.failure, c.failure) << c.what;
  }
}

// Signature and size field take 8 + 4 bytes, which puts the first chunk at offset 12, where
// expand_chunks starts.
std::string bifc_of(const std::vector<std::string>& chunks) {
  std::string out = "BIFCV1.0";
  out += std::string("\x01\x02\x03\x04", 4);  // total size: never consulted
  for (const std::string& chunk : chunks) out += chunk;
  return out;
}

// Expands into a scratch file and returns what landed there, with failure and output in `run`. The
// path is used for messages only.
std::string expand(const std::string& image, const std::string& path, CapturedRun* run) {
  TempDir dir;
  File out = File::open(dir.file("x.biff"), "wb");
  *run = capture_run([&] {
    expand_chunks(path, image, static_cast<int64_t>(image.size()), out);
    // Closing before the file is read back brings buffered bytes to disk. When the expansion
    // throws, this is skipped, so the returned content counts only for successful runs.
    out.close();
  });
  return read_file_or_empty(dir.file("x.biff"));
}

TEST(ExpandChunks, ConcatenatesChunksUpToTheEnd) {
  // The three sizes differ widely, so a slip in stepping from one record to the next would show in
  // the joined result.
  const std::string a = noise(10000, 4), b(50000, 'q'), c = "end";
  CapturedRun run;
  EXPECT_EQ(expand(bifc_of({bifc_chunk(a), bifc_chunk(b), bifc_chunk(c)}), "a.bif", &run),
            a + b + c);
  EXPECT_EQ(run.failure, "");
  EXPECT_EQ(run.output, "");
}

TEST(ExpandChunks, WrongLengthNamesTheCompressedDataOffset) {
  std::string first = bifc_chunk(noise(100, 5));
  std::string second = bifc_chunk(std::string(999, 'w'));
  // The first four bytes of a record announce the expanded length, lowest byte first. 1000 is e8
  // 03, and the two upper bytes are already zero for 999.
  second[0] = static_cast<char>(1000 & 0xff);  // announce 1000 bytes
  second[1] = static_cast<char>(1000 >> 8);
  const int64_t compressed = static_cast<int64_t>(second.size()) - 8;
  // The message gives the position of the compressed data, not of its record: 12 bytes of header,
  // the whole first chunk, then the 8 bytes of the second record's two lengths.
  const int64_t offset = 12 + static_cast<int64_t>(first.size()) + 8;
  CapturedRun run;
  expand(bifc_of({first, second}), "x.bif", &run);
  EXPECT_EQ(run.failure, "Failure(\"BIFC decompression error\")");
  EXPECT_EQ(run.output, "ERROR: [x.bif] chunk at offset " + std::to_string(offset) +
                            " was supposed to have " + std::to_string(compressed) +
                            " bytes of compressed data that expanded to 1000, but in reality "
                            "they expanded to 999");
}

TEST(ExpandChunks, DamagedChunkRecordsFail) {
  const std::string good = bifc_chunk(noise(3000, 6));
  std::string negative = good;
  negative[4] = negative[5] = negative[6] = negative[7] = '\xff';  // compressed length -1
  std::string too_long = good;
  // Byte 5 is the second lowest of the compressed length, so the length becomes at least 0x7f00 =
  // 32512, more than the whole image.
  too_long[5] = '\x7f';  // compressed length beyond the file
  struct Case {
    const char* what;
    std::string image;
  } cases[] = {
      {"chunk header cut", bifc_of({good, good.substr(0, 6)})},
      {"data cut", bifc_of({good.substr(0, good.size() - 3)})},
      {"negative compressed length", bifc_of({negative})},
      {"compressed length beyond the file", bifc_of({too_long})},
      {"garbage after the last chunk", bifc_of({good, "garbage!!!"})},
  };
  for (const Case& c : cases) {
    CapturedRun run;
    expand(c.image, "x.bif", &run);
    EXPECT_NE(run.failure, "") << c.what;
  }
}

// A BIF V1.0 image: signature, the name's length with its NUL, the name,
// both sizes, one zlib stream.
std::string single_stream_image(const std::string& plain) {
  const std::string packed = zlib_compress(plain);
  std::string out = "BIF V1.0";
  // The six letters and the literal's own NUL make the 7 bytes that the length field counts.
  out += encode_i32(7) + std::string("AR.BIF", 7);
  out += encode_i32(static_cast<int64_t>(plain.size())) +
         encode_i32(static_cast<int64_t>(packed.size())) + packed;
  return out;
}

// Both compressed forms expand to the plain archive they hold; an image in
// neither form, or one that holds no plain archive, fails before anything
// is written.
TEST(ExpandArchiveImage, MakesEitherCompressedFormPlain) {
  const std::string plain = biff_image({{noise(20000, 7), 1005}, {"short", 1011}});
  struct Case {
    const char* what;
    std::string image;
    bool expands;
  } cases[] = {
      {"BIFC V1.0", bifc_image(plain, 4096), true},
      {"BIF V1.0", single_stream_image(plain), true},
      {"BIFC V1.0 of something else", bifc_image("not an archive at all", 8), false},
      {"BIF V1.0 of something else", single_stream_image("not an archive"), false},
      {"BIF V1.0 cut", single_stream_image(plain).substr(0, 40), false},
      {"a plain archive", plain, false},
      {"BIFC V1.0 without chunks", "BIFCV1.0" + encode_i32(0), false},
  };
  for (const Case& c : cases) {
    // The form is judged by the signature alone, so cut images and images of something else still
    // count as compressed. The fourth character tells them from a plain archive, which has F
    // there.
    EXPECT_EQ(is_compressed_archive(c.image), c.image.rfind("BIF", 0) == 0 && c.image[3] != 'F')
        << c.what;
    TempDir dir;
    File out = File::open(dir.file("x.bif"), "wb");
    CapturedRun run = capture_run([&] {
      expand_archive_image("x.bif", c.image, out);
      out.close();
    });
    if (c.expands) {
      EXPECT_EQ(run.failure, "") << c.what;
      // Comparing inside EXPECT_TRUE keeps some 20000 bytes out of the test log on a mismatch.
      EXPECT_TRUE(read_file_or_empty(dir.file("x.bif")) == plain) << c.what;
    } else {
      EXPECT_NE(run.failure, "") << c.what;
      // The throw skipped the close above. Letting go of the file here means that bytes still
      // buffered would reach the disk and be seen by the next check.
      out = File();
      EXPECT_EQ(read_file_or_empty(dir.file("x.bif")), "") << c.what;
    }
  }
}

}  // namespace
}  // namespace ulvas
