// make_item_game DIR [COUNT]: writes a game of COUNT item files (default
// 10,000) into DIR (made when missing), for the benchmark of a mod that
// reads and writes fields of every item: CHITIN.KEY over one plain archive
// of items ITM00000.ITM ..., each a 114-byte ITM V1 header with one
// extended header and two effects, and a string table of one entry.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/arch.h"
#include "base/failure.h"
#include "base/fields.h"
#include "base/format.h"
#include "base/util.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

std::string item(int n) {
  std::string out(0x72 + 0x38 + 2 * 0x30, '\0');
  out.replace(0, 8, "ITM V1  ");
  out.replace(0x18, 4, encode_i32(n & 0xff));          // flags
  out.replace(0x1c, 2, encode_u16(n % 30));            // category
  out.replace(0x34, 4, encode_i32(100 + n));           // price
  out.replace(0x38, 2, encode_u16(1 + n % 20));        // stack amount
  out.replace(0x42, 2, encode_u16(n % 100));           // lore
  out.replace(0x4c, 4, encode_i32(n % 50));            // weight
  out.replace(0x64, 4, encode_i32(0x72));              // extended headers
  out.replace(0x68, 2, encode_u16(1));
  out.replace(0x6a, 4, encode_i32(0x72 + 0x38));       // effects
  out.replace(0x70, 2, encode_u16(2));
  return out;
}

}  // namespace
}  // namespace ulvas

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s DIR [COUNT]\n", argc > 0 ? argv[0] : "make_item_game");
    return 2;
  }
  int count = argc == 3 ? std::atoi(argv[2]) : 10000;
  try {
    if (!ulvas::directory_exists(argv[1])) ulvas::make_directory(argv[1], 0777);
    ulvas::testing::GameBuilder builder(argv[1]);
    builder.add_string("An item");
    for (int n = 0; n < count; ++n) {
      builder.add_resource(ulvas::format("ITM%05d", n), "ITM", ulvas::item(n));
    }
    builder.add_override("README.TXT", "the override directory");
    builder.write();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_item_game: %s\n", ulvas::failure_text_of(error).c_str());
    return 1;
  }
  return 0;
}
