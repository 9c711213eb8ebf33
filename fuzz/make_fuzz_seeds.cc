// Writes seed files for the targets of the binary file types into a
// directory: a creature of each effect version, a store, an area, a world
// map and a projectile, each with records in its lists, so that the fuzzer
// starts from files whose offsets, counts and ranges hold together.
//   make_fuzz_seeds DIRECTORY
#include <cstdio>
#include <string>
#include <vector>

#include "base/arch.h"

namespace {

void put(std::string& b, int32_t at, int32_t size, int32_t v) {
  for (int32_t i = 0; i < size; ++i) b[static_cast<size_t>(at + i)] = static_cast<char>((v >> (8 * i)) & 0xff);
}

std::string named(size_t size, const std::string& name) {
  std::string r(size, '\0');
  r.replace(0, name.size(), name);
  return r;
}

// (offset field, count field, count size, records, count), laid out one
// after another behind the header.
struct ListSpec {
  int32_t offset_at, count_at, count_size;
  std::string records;
  int32_t count;
};

std::string laid_out(std::string b, const std::vector<ListSpec>& lists) {
  for (const ListSpec& l : lists) {
    put(b, l.offset_at, 4, static_cast<int32_t>(b.size()));
    if (l.count_size > 0) put(b, l.count_at, l.count_size, l.count);
    b += l.records;
  }
  return b;
}

std::string creature(int version) {
  std::string head = named(0x2d4, "CRE V1.0");
  put(head, 0x33, 1, version);
  std::string info(0x10, '\0');
  put(info, 2, 2, 1);
  put(info, 0x0c, 4, 2);
  std::string slots(0x50, '\xff');
  put(slots, 9 * 2, 2, 0);
  put(slots, 0x4c, 4, 0);
  std::string effect = version == 1 ? named(0x108, "EFF V2.0") : std::string(0x30, '\0');
  put(effect, version == 1 ? 0x08 : 0, 2, 233);
  return laid_out(head, {{0x2a0, 0x2a4, 4, named(0x0c, "SPWI101"), 1},
                         {0x2a8, 0x2ac, 4, info + std::string(0x10, '\0'), 2},
                         {0x2b0, 0x2b4, 4, named(0x0c, "SPWI101") + named(0x0c, "SPWI102"), 2},
                         {0x2b8, 0, 0, slots, 1},
                         {0x2bc, 0x2c0, 4, named(0x14, "SWORD") + named(0x14, "DAGGER"), 2},
                         {0x2c4, 0x2c8, 4, effect + effect, 2}});
}

std::string store() {
  return laid_out(named(0x9c, "STORV1.0"), {{0x2c, 0x30, 4, std::string(4, '\1'), 1},
                                            {0x34, 0x38, 4, named(0x1c, "AAA") + named(0x1c, "BBB"), 2},
                                            {0x4c, 0x50, 4, "", 0},
                                            {0x70, 0x74, 4, named(0x0c, "SPPR103"), 1}});
}

std::string area() {
  std::string region = named(0xc4, "Exit");
  put(region, 0x2a, 2, 2);
  std::string container = named(0xc0, "Chest");
  put(container, 0x44, 4, 1);
  put(container, 0x50, 4, 2);
  put(container, 0x54, 2, 1);
  std::string door = named(0xc8, "Gate");
  put(door, 0x2c, 4, 3);
  put(door, 0x30, 2, 1);
  std::string vertices(4 * 4, '\1');
  return laid_out(named(0x11c, "AREAV1.0"), {{0x54, 0x58, 2, named(0x110, "Guard"), 1},
                                             {0x5c, 0x5a, 2, region, 1},
                                             {0x60, 0x64, 4, "", 0},
                                             {0x68, 0x6c, 4, named(0x68, "North"), 1},
                                             {0x70, 0x74, 2, container, 1},
                                             {0x78, 0x76, 2, named(0x14, "GOLD"), 1},
                                             {0x7c, 0x80, 2, vertices, 4},
                                             {0x84, 0x82, 2, "", 0},
                                             {0x88, 0x8c, 4, "", 0},
                                             {0xa8, 0xa4, 4, door, 1},
                                             {0xb0, 0xac, 4, "", 0},
                                             {0xb8, 0xb4, 4, "", 0},
                                             {0xbc, 0, 0, std::string(0x90, '\0'), 1},
                                             {0xc0, 0, 0, std::string(0xe4, '\0'), 1},
                                             {0xc4, 0xc8, 4, named(0x34, ""), 1},
                                             {0xcc, 0xd0, 4, "", 0},
                                             {0xa0, 0x9c, 4, "", 0}});
}

std::string worldmap() {
  std::string b = named(0x10, "WMAPV1.0");
  put(b, 8, 4, 1);
  put(b, 0xc, 4, 0x10);
  std::string map(0xb8, '\0');
  put(map, 0x20, 4, 2);
  put(map, 0x24, 4, 0x10 + 0xb8);
  put(map, 0x28, 4, 0x10 + 0xb8 + 2 * 0xf0);
  put(map, 0x2c, 4, 1);
  std::string first = named(0xf0, "AR0100");
  put(first, 0x54, 4, 1);
  return b + map + first + named(0xf0, "AR0200") + std::string(0xd8, '\1');
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds DIRECTORY\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::pair<const char*, std::string> files[] = {
      {"CRE0.CRE", creature(0)}, {"CRE1.CRE", creature(1)}, {"STORE.STO", store()},
      {"AREA.ARE", area()},      {"WORLD.WMP", worldmap()}, {"MISSILE.PRO", named(0x100, "PRO V1.0")},
  };
  for (const auto& [name, bytes] : files) {
    ulvas::File file = ulvas::File::open(dir + "/" + name, "wb");
    file.write(bytes);
    file.close();
  }
  return 0;
}
