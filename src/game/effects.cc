#include "game/effects.h"

#include <cstdio>

#include "base/failure.h"
#include "base/fields.h"

namespace ulvas {
namespace {

constexpr int64_t kBlockSize = 48;
constexpr int64_t kTableOffsetField = 106;

EffectRecord read_item_block(std::string_view bytes, int64_t offset) {
  EffectRecord record;
  record.opcode = read_u16_at(bytes, offset);
  record.target = read_byte_at(bytes, offset + 2);
  record.parameter1 = read_i32_at(bytes, offset + 4);
  record.parameter2 = read_i32_at(bytes, offset + 8);
  return record;
}

std::vector<EffectRecord> read_item_or_spell_effects(std::string_view bytes) {
  if (bytes.size() < 8) fail("not a valid SPL/ITM file (wrong sig)");
  std::string_view signature = bytes.substr(0, 8);
  if (signature != "SPL V1  " && signature != "ITM V1  ") {
    fail("not a valid SPL/ITM file (wrong sig)");
  }
  const int64_t table = read_i32_at(bytes, kTableOffsetField);
  // A table cannot start before the file; a very negative offset would
  // otherwise stand for tens of millions of unreadable blocks.
  if (table < 0) fail("negative effect table offset");
  // Truncation toward zero: an offset less than one block beyond the end
  // gives no blocks rather than a failure.
  const int64_t count = (static_cast<int64_t>(bytes.size()) - table) / kBlockSize;
  if (count < 0) fail("negative effect count");
  std::vector<EffectRecord> records;
  records.reserve(static_cast<size_t>(count));
  // With a table inside the image every counted block lies inside it too;
  // the guard keeps one bad block from losing the others all the same.
  for (int64_t i = 0; i < count; ++i) {
    try {
      records.push_back(read_item_block(bytes, table + kBlockSize * i));
    } catch (const Failure&) {
      records.push_back(EffectRecord{});
    }
  }
  return records;
}

}  // namespace

std::vector<EffectRecord> parse_effect_file(std::string_view bytes) {
  check_field(bytes, 0, 8);
  if (bytes.substr(0, 8) != "EFF V2.0") fail("not a valid EFF v2.0 file (wrong sig)");
  EffectRecord record;
  record.opcode = read_i32_at(bytes, 16);
  record.target = read_i32_at(bytes, 20);
  record.parameter1 = read_i32_at(bytes, 28);
  record.parameter2 = read_i32_at(bytes, 32);
  return {record};
}

std::vector<EffectRecord> parse_item_or_spell_effects(std::string_view bytes) {
  try {
    return read_item_or_spell_effects(bytes);
  } catch (const Failure&) {
    std::fwrite("oops\n", 1, 5, stdout);
    std::fflush(stdout);
    return {};
  }
}

}  // namespace ulvas
