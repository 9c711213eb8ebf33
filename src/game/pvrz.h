// The texture pages (PVRZ files) that the enhanced editions' MOS V2 images
// and PVRZ-based TIS tilesets draw from: where a file stores its page
// indices, shifting them, and the names of the page files.
//
// A MOS V2 ("MOS V2  ", width, height, block count at 0x10, block offset
// at 0x14) has data blocks of 0x1c bytes whose first field is the page:
// MOSnnnn.PVRZ, four digits. A PVRZ-based tileset ("TIS V1  " or
// "TIS V2  ", tile count at 0x08, tile size 12 at 0x0c, header size at
// 0x10) has tiles of 12 bytes whose first field is the page, named after
// the tileset: its first character, its name from the third character on,
// and two digits (AR0100N.TIS: A0100N00.PVRZ ...). A negative page (a
// solid black tile) refers to no file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ulvas {

// The type code the enhanced editions' index gives PVRZ files.
constexpr uint16_t kPvrzTypeCode = 0x404;

enum class PagedKind { kMos, kTis };

struct PageReferences {
  PagedKind kind = PagedKind::kMos;
  std::vector<int64_t> offsets;  // of every page field, in file order
};

// Where a MOS V2 or PVRZ-based TIS stores its pages; fails with a message
// naming what the bytes are when they are neither, or when a table lies
// outside them.
PageReferences page_references(std::string_view bytes);

// The page indices that refer to files (negative ones left out), each
// once, in ascending order.
std::vector<int32_t> referenced_pages(std::string_view bytes, const PageReferences& refs);

// The highest page index a kind of file can name: 9999 or 99.
int32_t last_page(PagedKind kind);

// Adds `shift` to every page index that refers to a file; fails when one
// would leave 0 .. last_page. Returns the number of indices changed.
int shift_pages(std::string& bytes, const PageReferences& refs, int64_t shift);

// The file name of page `page`: MOSnnnn.PVRZ, or for a tileset named
// `tileset` (without extension) the tileset's page name; fails when that
// name would be longer than 8 characters.
std::string page_file_name(PagedKind kind, std::string_view tileset, int32_t page);

}  // namespace ulvas
