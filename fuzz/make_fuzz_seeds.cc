// Writes seed files for the targets of the binary file types into a
// directory: a file of each type of the tables (a creature of each effect
// version), every list holding two records and every index range one more,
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

std::string seed_of(const FileType& t, int effect_version) {
  std::string b(t.signature);
  b.resize(static_cast<size_t>(t.header_size), '\0');
  if (&t == &ulvas::cre_v10()) b[0x33] = static_cast<char>(effect_version);
  for (size_t i = 0; i < t.lists.size(); ++i) {
    const ulvas::RecordList& l = t.lists[i];
    if (l.offset_at < 0) continue;  // a part of the header
    const int list = static_cast<int>(i);
    const size_t size = static_cast<size_t>(ulvas::list_place(b, t, list).record_size);
    bool holder = false;  // its first record places other lists (a world map's first map)
    for (const ulvas::RecordList& other : t.lists) holder = holder || other.base_at == l.offset_at;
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
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds DIRECTORY\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::pair<const char*, std::string> files[] = {
      {"ITEM.ITM", seed_of(ulvas::itm_v1(), 0)},   {"SPELL.SPL", seed_of(ulvas::spl_v1(), 0)},
      {"CRE0.CRE", seed_of(ulvas::cre_v10(), 0)},  {"CRE1.CRE", seed_of(ulvas::cre_v10(), 1)},
      {"EFFECT.EFF", seed_of(ulvas::eff_v2(), 0)}, {"STORE.STO", seed_of(ulvas::sto_v10(), 0)},
      {"AREA.ARE", seed_of(ulvas::are_v10(), 0)},  {"WORLD.WMP", seed_of(ulvas::wmp_v10(), 0)},
      {"MISSILE.PRO", seed_of(ulvas::pro_v10(), 0)},
  };
  for (const auto& [name, bytes] : files) {
    ulvas::File file = ulvas::File::open(dir + "/" + name, "wb");
    file.write(bytes);
    file.close();
  }
  return 0;
}
