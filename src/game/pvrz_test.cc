/*
 * Checks page shifting, its failures and the page file names on small images from the texture
 * maker. Each shift case compares the kind, the referenced pages, the count of changes and the
 * pages afterwards, then the bytes outside the page fields. The failure cases compare whole
 * messages and require the file to be unchanged.
 */
#include "game/pvrz.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/fields.h"
#include "support/texture_maker.h"

namespace ulvas {
namespace {

using testing::make_mos_v2;
using testing::make_tis_v2;
using testing::page_at;

// Takes only the number of pages from page_references; the values come from page_at, so wrong
// offsets would show as a mismatch with the expected pages.
std::vector<int32_t> pages_of(const std::string& file) {
  PageReferences refs = page_references(file);
  std::vector<int32_t> out;
  for (size_t i = 0; i < refs.offsets.size(); ++i) out.push_back(page_at(file, static_cast<int>(i)));
  return out;
}

// Returns the message of a Failure, or an empty string when nothing is thrown; other exceptions
// pass through and fail the test.
std::string failure_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const Failure& e) {
    return e.message();
  }
  return "";
}

// The cases cover repeated pages, a move down to exactly 0, an empty table, a negative page that
// must stay -1, and a zero shift that must report no change.
TEST(Pvrz, ShiftsEveryPageButTheNegativeOnes) {
  struct Case {
    const char* what;
    std::string file;
    int32_t shift;
    std::vector<int32_t> after;
    std::vector<int32_t> referenced;
    int changed;
  } cases[] = {
      {"a MOS", make_mos_v2({3, 4, 3}), 997, {1000, 1001, 1000}, {3, 4}, 3},
      {"a MOS, down", make_mos_v2({1000, 1002}), -1000, {0, 2}, {1000, 1002}, 2},
      {"a MOS without blocks", make_mos_v2({}), 5, {}, {}, 0},
      {"a tileset", make_tis_v2({0, -1, 1, 0}), 10, {10, -1, 11, 10}, {0, 1}, 3},
      {"no shift", make_tis_v2({2}), 0, {2}, {2}, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    PageReferences refs = page_references(c.file);
    EXPECT_EQ(refs.kind, c.file[0] == 'M' ? PagedKind::kMos : PagedKind::kTis);
    EXPECT_EQ(referenced_pages(c.file, refs), c.referenced);
    // shift_pages works in place, so the copy is needed to compare the untouched bytes.
    std::string before = c.file;
    EXPECT_EQ(shift_pages(c.file, refs, c.shift), c.changed);
    EXPECT_EQ(pages_of(c.file), c.after);
    // Only the page fields change.
    for (size_t i = 0; i < before.size(); ++i) {
      bool page_field = false;
      // A page field takes four bytes from its offset; a byte in none of these ranges must be
      // equal before and after.
      for (int64_t at : refs.offsets) page_field |= i >= static_cast<size_t>(at) && i < static_cast<size_t>(at) + 4;
      if (!page_field) {
        ASSERT_EQ(before[i], c.file[i]) << i;
      }
    }
  }
}

TEST(Pvrz, Errors) {
  std::string palette = make_tis_v2({0});
  // Overwrites the tile size at 0x0c, so the signature still matches and only the size check can
  // refuse the file.
  palette.replace(0x0c, 4, encode_i32(0x1400));
  std::string outside = make_mos_v2({1, 2});
  // Claims three blocks where the image has room for two.
  outside.replace(0x10, 4, encode_i32(3));
  struct Case {
    const char* what;
    std::string file;
    // Held in 64 bits for the last case: 4294967296 is 2 to the 32nd, which would become a shift
    // of 0 if it were cut to 32 bits anywhere on the way.
    int64_t shift;
    std::string message;
  } cases[] = {
      {"another type", "ITM V1  " + std::string(0x20, '\0'), 0,
       "not a MOS V2 or TIS V2 file (it begins with \"ITM V1  \")"},
      {"a MOS V1", "MOS V1  " + std::string(0x20, '\0'), 0, "not a MOS V2 or TIS V2 file (it begins with \"MOS V1  \")"},
      {"too short", "MOS", 0, "not a MOS V2 or TIS V2 file (it begins with \"MOS\")"},
      {"palette tiles", palette, 0, "a tileset of palette tiles, not of texture pages"},
      {"blocks outside", outside, 0, "its data blocks lie outside the file"},
      {"past the last MOS page", make_mos_v2({9000, 9998}), 2, "page 9998 would become 10000, outside 0 to 9999"},
      {"past the last tile page", make_tis_v2({99}), 1, "page 99 would become 100, outside 0 to 99"},
      {"below the first", make_mos_v2({-1, 3}), -4, "page 3 would become -1, outside 0 to 9999"},
      {"far past the last", make_mos_v2({2147483647}), 4294967296, "page 2147483647 would become 6442450943, outside 0 to 9999"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string before = c.file;
    EXPECT_EQ(failure_of([&] { shift_pages(c.file, page_references(c.file), c.shift); }), c.message);
    // In the case of pages 9000 and 9998 shifted by 2, the first alone would fit as 9002. Equality
    // here shows that no page is written before all have been checked.
    EXPECT_EQ(c.file, before);
  }
}

TEST(Pvrz, PageFileNames) {
  EXPECT_EQ(page_file_name(PagedKind::kMos, "", 7), "MOS0007.PVRZ");
  EXPECT_EQ(page_file_name(PagedKind::kMos, "", 1234), "MOS1234.PVRZ");
  EXPECT_EQ(page_file_name(PagedKind::kTis, "ar0100", 3), "A010003.PVRZ");
  EXPECT_EQ(page_file_name(PagedKind::kTis, "AR0100N", 12), "A0100N12.PVRZ");
  // A, 0100NX and two digits make 9 characters, one over the limit.
  EXPECT_EQ(failure_of([] { page_file_name(PagedKind::kTis, "AR0100NX", 0); }),
            "the tileset AR0100NX has too long a name for its pages' names");
}

}  // namespace
}  // namespace ulvas
