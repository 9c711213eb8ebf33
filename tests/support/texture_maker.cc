/*
 * Builds tiny texture files whose page indices the caller chooses, and reads those indices back.
 * The makers write a 0x18-byte header and then fixed-size records that start with the page index,
 * which lets page_at() find one by its position alone.
 */
#include "support/texture_maker.h"

#include "base/fields.h"

namespace ulvas::testing {

std::string make_mos_v2(const std::vector<int32_t>& pages) {
  std::string out = "MOS V2  ";
  append_i32(out, 64);
  append_i32(out, 64 * static_cast<int64_t>(pages.size()));
  append_i32(out, static_cast<int64_t>(pages.size()));
  append_i32(out, 0x18);
  for (size_t i = 0; i < pages.size(); ++i) {
    append_i32(out, pages[i]);
    // With the page index this makes 7 values of 4 bytes, the 0x1c stride of page_at().
    for (int64_t v : {int64_t{0}, int64_t{0}, int64_t{64}, int64_t{64}, int64_t{0}, 64 * static_cast<int64_t>(i)}) append_i32(out, v);
  }
  return out;
}

std::string make_tis_v2(const std::vector<int32_t>& pages) {
  std::string out = "TIS V1  ";
  append_i32(out, static_cast<int64_t>(pages.size()));
  append_i32(out, 12);
  append_i32(out, 0x18);
  append_i32(out, 64);
  for (size_t i = 0; i < pages.size(); ++i) {
    append_i32(out, pages[i]);
    // Four tiles to a row: tile 5 gets 64 and 64.
    append_i32(out, 64 * static_cast<int64_t>(i % 4));
    append_i32(out, 64 * static_cast<int64_t>(i / 4));
  }
  return out;
}

int32_t page_at(const std::string& file, int i) {
  const bool mos = file.compare(0, 3, "MOS") == 0;
  // Block 2 of a MOS file is at 24 + 2 * 28 = 80. `i` must be below the number of pages.
  return read_i32_at(file, 0x18 + static_cast<int64_t>(i) * (mos ? 0x1c : 12));
}

}  // namespace ulvas::testing
