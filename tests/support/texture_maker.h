// Small MOS V2 images and PVRZ-based tilesets for tests: one data block or
// tile per page index given, in that order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ulvas::testing {

// "MOS V2  ", 64x64 per block, the blocks after the 0x18-byte header.
std::string make_mos_v2(const std::vector<int32_t>& pages);
// "TIS V1  " with 12-byte tiles after the 0x18-byte header.
std::string make_tis_v2(const std::vector<int32_t>& pages);
// The page index of block or tile `i` of such a file.
int32_t page_at(const std::string& file, int i);

}  // namespace ulvas::testing
