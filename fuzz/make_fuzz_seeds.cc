// Writes seed files for the targets of the binary file types into a
// directory: a file of each table (a creature of each effect version, a
// projectile with all its parts), every list holding two records and every
// index range one more,
// built with the record editor itself so that their offsets, counts and
// ranges hold together.
//   make_fuzz_seeds DIRECTORY
#include <cstdio>
#include <string>

#include "base/arch.h"
#include "base/fields.h"
#include "game/file_types.h"

namespace {

using ulvas::FileType;

// Whether the records of `l` place other lists (the maps of a world map).
bool holds_lists(const FileType& t, const ulvas::RecordList& l) {
  for (const ulvas::RecordList& other : t.lists) {
    if (other.base_at >= 0 && other.base_at == l.offset_at) return true;
  }
  return false;
}

std::string seed_of(const FileType& t, int effect_version) {
  std::string b(t.signature);
  b.resize(static_cast<size_t>(t.header_size), '\0');
  if (t.family() == "CRE") b[0x33] = static_cast<char>(effect_version);
  for (size_t i = 0; i < t.lists.size(); ++i) {
    const ulvas::RecordList& l = t.lists[i];
    const int list = static_cast<int>(i);
    if (l.offset_at < 0) {  // a part at a fixed place, there from a type on
      if (l.min_type > 0) ulvas::encode_u16_at(b.data() + 0x08, static_cast<uint32_t>(l.min_type));
      const size_t end = static_cast<size_t>(l.fixed_at + ulvas::list_place(b, t, list).record_size);
      if (b.size() < end) b.resize(end, '\0');
      continue;
    }
    const size_t size = static_cast<size_t>(ulvas::list_place(b, t, list).record_size);
    const bool holder = holds_lists(t, l);
    if (l.count_at == -1 || holder) {  // one record, or a block of fixed size, at the end
      ulvas::encode_u32_at(b.data() + l.offset_at, static_cast<uint32_t>(b.size()));
      if (holder) ulvas::encode_u32_at(b.data() + l.count_at, 1);
      b += std::string(size, holder ? '\0' : '\xff');
      continue;
    }
    if (l.count_size > 0) ulvas::insert_records(b, t, list, 0, std::string(2 * size, '\0'));
  }
  for (size_t r = 0; r < t.ranges.size(); ++r) {
    const int owner = t.ranges[r].owner < 0 ? -1 : 0;
    const int target = t.ranges[r].target;
    auto [first, count] = ulvas::range_of(b, t, static_cast<int>(r), owner);
    const size_t size = static_cast<size_t>(ulvas::list_place(b, t, target).record_size);
    ulvas::insert_records(b, t, target, first + count, std::string(size, '\0'), static_cast<int>(r), owner);
  }
  // A second holder, whose lists are not placed yet.
  for (size_t i = 0; i < t.lists.size(); ++i) {
    if (!holds_lists(t, t.lists[i])) continue;
    const size_t size = static_cast<size_t>(ulvas::list_place(b, t, static_cast<int>(i)).record_size);
    ulvas::insert_records(b, t, static_cast<int>(i), 1, std::string(size, '\0'));
  }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds DIRECTORY\n");
    return 2;
  }
  const std::string dir = argv[1];
  // Each table's file: its family, its place among the tables and its
  // effect version (creatures have both) name it, as CRE2-1.CRE.
  int number = 0;
  for (const FileType& t : ulvas::file_types()) {
    const std::string family(t.family());
    for (int version = 0; version <= (family == "CRE" ? 1 : 0); ++version) {
      const std::string name = family + std::to_string(number) + "-" + std::to_string(version) + "." + family;
      ulvas::File file = ulvas::File::open(dir + "/" + name, "wb");
      file.write(seed_of(t, version));
      file.close();
    }
    ++number;
  }
  return 0;
}
