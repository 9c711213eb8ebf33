/*
 * Finds the page fields in a MOS V2 or PVRZ-based TIS held in memory, lists and shifts the pages,
 * and builds page file names. The offsets from page_references drive the other passes:
 * referenced_pages reads through them and shift_pages writes through them, so they must come from
 * the same bytes. Table bounds are checked once, when the offsets are made. A shift keeps the
 * length of the bytes, so the offsets stay good afterwards.
 */
#include "game/pvrz.h"

#include <algorithm>

#include "base/case.h"
#include "base/failure.h"
#include "base/fields.h"
#include "base/format.h"

namespace ulvas {
namespace {

constexpr int64_t kMosBlockSize = 0x1c;
constexpr int64_t kTisTileSize = 12;

// The offsets of `count` records of `size` bytes from `offset`, each
// checked to lie inside the bytes.
std::vector<int64_t> records(std::string_view bytes, int64_t count, int64_t offset, int64_t size,
                             const char* what) {
  // The offset is tested before it is subtracted, and the room is divided by the record size
  // rather than the count multiplied, so no value from the file can overflow. With 80 bytes,
  // offset 24 and size 28, 56 / 28 = 2 records fit and a count of 3 fails.
  if (count < 0 || offset < 0 || offset > static_cast<int64_t>(bytes.size()) ||
      (static_cast<int64_t>(bytes.size()) - offset) / size < count) {
    fail(format("its %s lie outside the file", what));
  }
  std::vector<int64_t> out;
  out.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) out.push_back(offset + i * size);
  return out;
}

}  // namespace

PageReferences page_references(std::string_view bytes) {
  std::string_view signature = bytes.substr(0, 8);
  // The header reads below reach up to 0x18, so a shorter file falls through to the final failure.
  if (signature == "MOS V2  " && bytes.size() >= 0x18) {
    return {PagedKind::kMos,
            records(bytes, read_i32_at(bytes, 0x10), read_i32_at(bytes, 0x14), kMosBlockSize, "data blocks")};
  }
  if ((signature == "TIS V1  " || signature == "TIS V2  ") && bytes.size() >= 0x18) {
    if (read_i32_at(bytes, 0x0c) != kTisTileSize) {
      fail("a tileset of palette tiles, not of texture pages");
    }
    return {PagedKind::kTis,
            records(bytes, read_i32_at(bytes, 0x08), read_i32_at(bytes, 0x10), kTisTileSize, "tiles")};
  }
  std::string shown;
  for (char c : signature) shown += (c >= 0x20 && c < 0x7f) ? c : '.';
  fail("not a MOS V2 or TIS V2 file (it begins with \"" + shown + "\")");
}

std::vector<int32_t> referenced_pages(std::string_view bytes, const PageReferences& refs) {
  std::vector<int32_t> pages;
  for (int64_t at : refs.offsets) {
    int32_t page = read_i32_at(bytes, at);
    if (page >= 0) pages.push_back(page);
  }
  // std::unique drops only neighbouring duplicates, hence the sort: 3, 4, 3 becomes 3, 4.
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  return pages;
}

int32_t last_page(PagedKind kind) { return kind == PagedKind::kMos ? 9999 : 99; }

int shift_pages(std::string& bytes, const PageReferences& refs, int64_t shift) {
  // Checked first, so that a failure leaves the bytes as they were.
  for (int32_t page : referenced_pages(bytes, refs)) {
    // The sum is taken in 64 bits, so a page near the 32-bit limit cannot wrap back into the
    // allowed range.
    int64_t moved = static_cast<int64_t>(page) + shift;
    if (moved < 0 || moved > last_page(refs.kind)) {
      fail(format("page %d would become %d, outside 0 to %d", page, moved, last_page(refs.kind)));
    }
  }
  int changed = 0;
  for (int64_t at : refs.offsets) {
    int32_t page = read_i32_at(bytes, at);
    // A shift of 0 counts no page as changed.
    if (page < 0 || shift == 0) continue;
    encode_u32_at(bytes.data() + at, static_cast<uint32_t>(static_cast<int64_t>(page) + shift));
    ++changed;
  }
  return changed;
}

std::string page_file_name(PagedKind kind, std::string_view tileset, int32_t page) {
  if (kind == PagedKind::kMos) return format("MOS%04d.PVRZ", page);
  // The min keeps substr from throwing on a name of fewer than two characters.
  std::string base = latin1_upper(tileset.substr(0, 1)) + latin1_upper(tileset.substr(std::min<size_t>(2, tileset.size())));
  std::string name = base + format("%02d", page);
  // AR0100N gives A, 0100N and two digits, exactly 8 characters; one more letter fails.
  if (name.size() > 8) fail("the tileset " + std::string(tileset) + " has too long a name for its pages' names");
  return name + ".PVRZ";
}

}  // namespace ulvas
