// The layout of a TLK V1 file, shared by its reader and writer (tlk.cc) and
// by the string table that decodes its entries from the kept file image.
#pragma once

#include <cstdint>
#include <string_view>

namespace ulvas::tlk_layout {

// Header: signature (8 bytes), language (2 bytes, written as 0), the number
// of entries, the offset of the texts.
constexpr std::string_view kSignature = "TLK V1  ";
constexpr int64_t kHeaderCount = 10;
constexpr int64_t kHeaderTextData = 14;
constexpr int64_t kHeaderSize = 18;
// One entry: flags, sound name (8 bytes), volume, pitch, and the text's
// offset (from the start of the texts) and length.
constexpr int64_t kEntryFlags = 0;
constexpr int64_t kEntrySound = 2;
constexpr int64_t kSoundLength = 8;
constexpr int64_t kEntryVolume = 10;
constexpr int64_t kEntryPitch = 14;
constexpr int64_t kEntryTextOffset = 18;
constexpr int64_t kEntryTextLength = 22;
constexpr int64_t kEntrySize = 26;

}  // namespace ulvas::tlk_layout
